/*
 * Requests an e-mail code and then holds the button back through a chain of one-second timers.
 * Each tick schedules the next until 0 has been shown, and m_tick keeps the pending one so that
 * dispose() or the destructor can cancel it. The button's state is derived from the countdown and
 * loading flags and stored, so its signal goes out on a real change only.
 */
#include "screens/panel/account/EmailCodeModel.h"

#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"

#include <QPointer>

namespace orv {

EmailCodeModel::EmailCodeModel(QObject* parent) : PanelPage(parent)
{
    // Loading is kept in the base class, so its signal is the way to learn that the button's state
    // must be worked out again.
    connect(this, &PanelPage::isLoadingChanged, this, &EmailCodeModel::updateCodeButton);
}

EmailCodeModel::~EmailCodeModel()
{
    stopTicking();
}

void EmailCodeModel::dispose()
{
    stopTicking();
    PanelPage::dispose();
}

void EmailCodeModel::setCountingDown(bool value)
{
    if (assign(m_isCountingDown, value, &EmailCodeModel::isCountingDownChanged))
        updateCodeButton();
}

void EmailCodeModel::setCountdown(int value)
{
    assign(m_countdown, value, &EmailCodeModel::countdownChanged);
}

void EmailCodeModel::updateCodeButton()
{
    assign(m_codeButtonEnabled, !m_isCountingDown && !isLoading(), &EmailCodeModel::codeButtonEnabledChanged);
}

QCoro::Task<> EmailCodeModel::requestCode(const QString& email, const QString& emptyMessage)
{
    if (m_isCountingDown || isLoading() || !active())
        co_return;
    if (email.isEmpty()) {
        setError(emptyMessage);
        co_return;
    }
    QPointer<EmailCodeModel> self(this);
    ApiService& client = api();
    auto sending = runRequest([&client, email]() -> QCoro::Task<> {
        auto verifying = client.sendEmailVerify(email);
        co_await verifying;
    });
    if (co_await sending && self && active()) {
        // Set before the flag: after an earlier round the number stands at 0, and a reader told of
        // isCountingDown must find 60.
        setCountdown(kCountdownSeconds);
        setCountingDown(true);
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
    m_tick.reset();
    if (!active())
        return;
    if (m_countdown > 0) {
        setCountdown(m_countdown - 1);
        scheduleTick();
    } else {
        setCountingDown(false);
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
