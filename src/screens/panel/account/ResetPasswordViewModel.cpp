/*
 * Starts the code request and the password reset as detached coroutines. A reset first checks the
 * fields, then sends their values, and on success shows a confirmation and emits the signal the
 * page leaves on.
 */
#include "screens/panel/account/ResetPasswordViewModel.h"

#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>

namespace orv {

ResetPasswordViewModel::ResetPasswordViewModel(QObject* parent) : EmailCodeModel(parent) {}

void ResetPasswordViewModel::sendEmailVerificationCode()
{
    detach(requestCode(m_email, appLocalizations().pleaseInputEmail()));
}

void ResetPasswordViewModel::resetPassword()
{
    detach(reset());
}

bool ResetPasswordViewModel::validate()
{
    // Each error is assigned before the result is worked out, so one attempt marks every empty
    // field and clears the errors of filled ones.
    const AppLocalizations& l = appLocalizations();
    assign(m_emailError, m_email.isEmpty() ? l.pleaseInputEmail() : QString(), &ResetPasswordViewModel::emailErrorChanged);
    assign(m_emailCodeError, m_emailCode.isEmpty() ? l.pleaseInputEmailCode() : QString(),
           &ResetPasswordViewModel::emailCodeErrorChanged);
    assign(m_passwordError, m_password.isEmpty() ? l.newPassword() : QString(), &ResetPasswordViewModel::passwordErrorChanged);
    return m_emailError.isEmpty() && m_emailCodeError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<> ResetPasswordViewModel::reset()
{
    // validate() comes last because it rewrites the visible errors, which a press during a running
    // request must not do.
    if (isLoading() || !active() || !validate())
        co_return;
    QPointer<ResetPasswordViewModel> self(this);
    ApiService& client = api();
    // The captures copy the fields, so typing while the request runs does not change what is sent.
    auto resetting = runRequest([&client, email = m_email, code = m_emailCode, password = m_password]() -> QCoro::Task<> {
        QCoro::Task<> sending = client.resetPassword(email, code, password);
        co_await sending;
    });
    // The page may be gone after the wait, so self is tested before active() touches this object.
    if (co_await resetting && self && active()) {
        showSnackBar(appLocalizations().resetPasswordSuccess());
        emit finished();
    }
}

} // namespace orv
