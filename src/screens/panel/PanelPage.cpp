#include "screens/panel/PanelPage.h"

#include "services/ScreenSupport.h"
#include "widgets/EngineContext.h"

#include <QPointer>

namespace orv {

PanelPage::PanelPage(QObject* parent, Opens opens) : QObject(parent), m_isLoading(opens == Opens::loading) {}

PanelPage::~PanelPage()
{
    m_active = false;
}

void PanelPage::setContext(PageContext context)
{
    m_context = std::move(context);
    m_guard.setClock(m_context.nowMs);
}

void PanelPage::classBegin()
{
    setContext(engine::contextOf<PageContext>(*this));
}

void PanelPage::start()
{
    if (m_started)
        return;
    m_started = true;
    refresh();
}

void PanelPage::dispose()
{
    m_active = false;
    m_fetch.cancel();
}

ApiService& PanelPage::api() const
{
    return engine::required(m_context.api, *this, "panel client");
}

Preferences& PanelPage::prefs() const
{
    return engine::required(m_context.preferences, *this, "preferences");
}

PagePorts* PanelPage::ports() const
{
    return &engine::required(m_context.ports, *this, "page ports");
}

DialogPresenter& PanelPage::dialogs() const
{
    return engine::required(m_context.dialogs, *this, "dialogs");
}

TimerSource& PanelPage::timers() const
{
    return engine::required(m_context.timers, *this, "timer source");
}

void PanelPage::setLoading(bool value)
{
    if (m_active)
        assign(m_isLoading, value, &PanelPage::isLoadingChanged);
}

void PanelPage::setError(std::optional<QString> message)
{
    if (m_active)
        assign(m_errorMessage, message, &PanelPage::errorChanged);
}

void PanelPage::beginLoading()
{
    setLoading(true);
    setError(std::nullopt);
}

void PanelPage::finishLoading(std::optional<QString> error)
{
    setLoading(false);
    setError(std::move(error));
}

QCoro::Task<bool> PanelPage::runRequest(std::function<QCoro::Task<>()> action)
{
    QPointer<PanelPage> self(this);
    setLoading(true);
    setError(std::nullopt);
    bool done = false;
    try {
        auto running = action();
        co_await running;
        done = true;
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (self)
            setError(text);
    }
    if (self)
        setLoading(false);
    co_return done;
}

void PanelPage::showSnackBar(const QString& text, SnackTone tone)
{
    if (!m_active)
        return;
    ports()->showSnackBar(text, Millis(4000), tone);
}

} // namespace orv
