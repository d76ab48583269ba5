/*
 * Runs the account forms' panel requests and, on top of them, the e-mail code countdown. The
 * loading flag, the countdown and the error are written through change() or setError(), which drop
 * the write once m_active is cleared. runRequest() brackets an action with the loading flag and
 * turns its exception into the error text; requestCode() starts the timer chain only after that
 * reports success.
 */
#include "screens/panel/account/AccountFormModel.h"

#include "app/PagePorts.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>

namespace orv {

AccountFormModel::AccountFormModel(QObject* parent) : QObject(parent) {}

AccountFormModel::~AccountFormModel()
{
    m_active = false;
}

void AccountFormModel::dispose()
{
    m_active = false;
}

ApiService& AccountFormModel::api() const
{
    return m_deps.api ? *m_deps.api : apiService();
}

Preferences& AccountFormModel::prefs() const
{
    return m_deps.preferences ? *m_deps.preferences : preferences();
}

PagePorts* AccountFormModel::ports() const
{
    return m_deps.ports ? m_deps.ports : PagePorts::current();
}

TimerSource& AccountFormModel::timers() const
{
    return m_deps.timers ? *m_deps.timers : TimerSource::current();
}

void AccountFormModel::setLoading(bool value)
{
    if (m_isLoading != value)
        change([this, value] { m_isLoading = value; });
}

void AccountFormModel::setError(std::optional<QString> message)
{
    // None and an empty text compare as different, so setting an empty message over none still
    // emits.
    if (!m_active || m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorChanged();
}

QCoro::Task<bool> AccountFormModel::runRequest(std::function<QCoro::Task<>()> action)
{
    // The model may be destroyed while the action waits, so its members are touched afterwards
    // only behind this pointer's check. The action was taken by value and lives in the coroutine's
    // frame, which keeps its captures alive.
    QPointer<AccountFormModel> self(this);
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

void AccountFormModel::showSnackBar(const QString& text)
{
    if (!m_active)
        return;
    if (PagePorts* p = ports())
        p->showSnackBar(text, Millis(4000));
}

// --- e-mail code ----------------------------------------------------------------------------

EmailCodeModel::EmailCodeModel(QObject* parent) : AccountFormModel(parent) {}

EmailCodeModel::~EmailCodeModel()
{
    stopTicking();
}

void EmailCodeModel::dispose()
{
    stopTicking();
    AccountFormModel::dispose();
}

QCoro::Task<> EmailCodeModel::requestCode(QString email, QString emptyMessage)
{
    if (m_isCountingDown || isLoading() || !active())
        co_return;
    if (email.isEmpty()) {
        setError(emptyMessage);
        co_return;
    }
    QPointer<EmailCodeModel> self(this);
    ApiService& client = api();
    auto sending = runRequest([&client, email]() -> QCoro::Task<> { co_await client.sendEmailVerify(email); });
    // The order of the tests matters: true says only that the request went through, and active()
    // reads a member, so self is checked before it.
    if (co_await sending && self && active()) {
        // One change() for both fields, so stateChanged goes out once and its readers find 60
        // together with the flag.
        change([this] {
            m_isCountingDown = true;
            m_countdown = kCountdownSeconds;
        });
        scheduleTick();
        showSnackBar(appLocalizations().emailCodeSendSuccess());
    }
}

void EmailCodeModel::scheduleTick()
{
    QPointer<EmailCodeModel> self(this);
    m_tick = timers().start(Millis(1000), [self] {
        if (self)
            self->tick();
    });
}

// One step of the countdown: 60, 59, … 0, each shown for a second, then the button is usable.
void EmailCodeModel::tick()
{
    // The timer behind this id has fired, so stopTicking() must not find it any more.
    m_tick.reset();
    if (!active())
        return;
    // Ticks 1 to 60 take the number from 60 to 0 and the 61st ends the countdown, so the button is
    // held for about 61 seconds.
    if (m_countdown > 0) {
        change([this] { --m_countdown; });
        scheduleTick();
    } else {
        change([this] { m_isCountingDown = false; });
    }
}

void EmailCodeModel::stopTicking()
{
    if (m_tick) {
        timers().cancel(*m_tick);
        m_tick.reset();
    }
}

} // namespace orv
