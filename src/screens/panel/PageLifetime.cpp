/*
 * Tracks a page's loading flag and error text and calls back when either really changes. Once the
 * object is inactive, changes are ignored. runRequest wraps one asynchronous action in that state
 * and returns whether it finished without an exception.
 */
#include "screens/panel/PageLifetime.h"

#include "services/ScreenSupport.h"

#include <QPointer>

namespace orv {

// One callback serves both changes. The copy must be taken before the move, so m_loadingChanged
// has to be declared ahead of m_errorChanged.
PageLifetime::PageLifetime(std::function<void()> changed, bool loading)
    : m_loadingChanged(changed)
    , m_errorChanged(std::move(changed))
    , m_isLoading(loading)
{
}

PageLifetime::PageLifetime(std::function<void()> loadingChanged, std::function<void()> errorChanged, bool loading)
    : m_loadingChanged(std::move(loadingChanged))
    , m_errorChanged(std::move(errorChanged))
    , m_isLoading(loading)
{
}

// True for the first call only, so a caller can run its start-up work once.
bool PageLifetime::start()
{
    if (m_started)
        return false;
    m_started = true;
    return true;
}

void PageLifetime::setLoading(bool value)
{
    if (!m_active || m_isLoading == value)
        return;
    m_isLoading = value;
    if (m_loadingChanged)
        m_loadingChanged();
}

void PageLifetime::setError(std::optional<QString> message)
{
    if (!m_active || m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    if (m_errorChanged)
        m_errorChanged();
}

void PageLifetime::beginLoading()
{
    // An error from an earlier run is cleared as the new one begins.
    setLoading(true);
    setError(std::nullopt);
}

void PageLifetime::finishLoading(std::optional<QString> error)
{
    setLoading(false);
    setError(std::move(error));
}

QCoro::Task<bool> PageLifetime::runRequest(QObject& owner, const std::function<QCoro::Task<>()>& action,
                                            FailureText text)
{
    const QPointer<QObject> self(&owner);
    const std::function<QCoro::Task<>()> run = action; // before the first wait: the caller's may go
    beginLoading();
    bool done = false;
    try {
        auto running = run();
        co_await running;
        done = true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString shown = text == FailureText::plain ? panel::failureTextPlain(failure) : panel::failureText(failure);
        // The owner may be destroyed during the wait, so state is touched only while it exists;
        // the result is returned either way.
        if (self)
            setError(shown);
    }
    if (self)
        setLoading(false);
    co_return done;
}

} // namespace orv
