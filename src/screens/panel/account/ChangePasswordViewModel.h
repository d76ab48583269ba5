#pragma once

// The change-password page's state and flow: the current password and the new one twice, the
// local rules in their order, and after the panel accepted the change the sign-out: token,
// automatic sign-in, saved e-mail and password cleared, the tray updated and the sign-in page
// in place of every route. The sign-out happens even when the page was left meanwhile, since
// the account's old session is over either way; only the snack bar needs the page.

#include "screens/panel/PanelPage.h"

namespace orv {

class ChangePasswordViewModel : public orv::PanelPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY currentPasswordChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY confirmPasswordChanged)
    Q_PROPERTY(bool obscureCurrentPassword READ obscureCurrentPassword WRITE setObscureCurrentPassword NOTIFY obscureCurrentPasswordChanged)
    Q_PROPERTY(bool obscureNewPassword READ obscureNewPassword WRITE setObscureNewPassword NOTIFY obscureNewPasswordChanged)
    Q_PROPERTY(bool obscureConfirmPassword READ obscureConfirmPassword WRITE setObscureConfirmPassword NOTIFY obscureConfirmPasswordChanged)
    Q_PROPERTY(QString currentPasswordError READ currentPasswordError NOTIFY currentPasswordErrorChanged)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY newPasswordErrorChanged)
    Q_PROPERTY(QString confirmPasswordError READ confirmPasswordError NOTIFY confirmPasswordErrorChanged)

public:
    explicit ChangePasswordViewModel(QObject* parent = nullptr);

    // The confirm button.
    Q_INVOKABLE void submit();
    QCoro::Task<> handleSubmit();

    QString currentPassword() const { return m_current; }
    void setCurrentPassword(const QString& value) { assign(m_current, value, &ChangePasswordViewModel::currentPasswordChanged); }
    QString newPassword() const { return m_new; }
    void setNewPassword(const QString& value) { assign(m_new, value, &ChangePasswordViewModel::newPasswordChanged); }
    QString confirmPassword() const { return m_confirm; }
    void setConfirmPassword(const QString& value) { assign(m_confirm, value, &ChangePasswordViewModel::confirmPasswordChanged); }
    bool obscureCurrentPassword() const { return m_obscureCurrent; }
    void setObscureCurrentPassword(bool value) { assign(m_obscureCurrent, value, &ChangePasswordViewModel::obscureCurrentPasswordChanged); }
    bool obscureNewPassword() const { return m_obscureNew; }
    void setObscureNewPassword(bool value) { assign(m_obscureNew, value, &ChangePasswordViewModel::obscureNewPasswordChanged); }
    bool obscureConfirmPassword() const { return m_obscureConfirm; }
    void setObscureConfirmPassword(bool value) { assign(m_obscureConfirm, value, &ChangePasswordViewModel::obscureConfirmPasswordChanged); }
    QString currentPasswordError() const { return m_currentError; }
    QString newPasswordError() const { return m_newError; }
    QString confirmPasswordError() const { return m_confirmError; }

signals:
    void currentPasswordChanged();
    void newPasswordChanged();
    void confirmPasswordChanged();
    void obscureCurrentPasswordChanged();
    void obscureNewPasswordChanged();
    void obscureConfirmPasswordChanged();
    void currentPasswordErrorChanged();
    void newPasswordErrorChanged();
    void confirmPasswordErrorChanged();

private:
    bool validate();
    // Needs nothing of the page, which may already be gone.
    static QCoro::Task<> signOut(ApiService& client, Preferences& store, PagePorts* ports);

    QString m_current;
    QString m_new;
    QString m_confirm;
    bool m_obscureCurrent = true;
    bool m_obscureNew = true;
    bool m_obscureConfirm = true;
    QString m_currentError;
    QString m_newError;
    QString m_confirmError;
};

} // namespace orv
