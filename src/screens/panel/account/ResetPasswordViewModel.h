#pragma once

// The password reset page's state and flows: the e-mail, code and new-password fields with
// their rules, the code request with its countdown, and the reset, which on success goes back
// to the sign-in page with a confirmation. It stores nothing and signs nobody in.

#include "screens/panel/account/EmailCodeModel.h"

namespace orv {

class ResetPasswordViewModel : public orv::EmailCodeModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY emailCodeChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
    Q_PROPERTY(QString emailCodeError READ emailCodeError NOTIFY emailCodeErrorChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)

public:
    explicit ResetPasswordViewModel(QObject* parent = nullptr);

    Q_INVOKABLE void sendEmailVerificationCode();
    // The reset button and submitting the new-password field.
    Q_INVOKABLE void resetPassword();

    QCoro::Task<> reset();

    QString email() const { return m_email; }
    void setEmail(const QString& value) { assign(m_email, value, &ResetPasswordViewModel::emailChanged); }
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString& value) { assign(m_emailCode, value, &ResetPasswordViewModel::emailCodeChanged); }
    QString password() const { return m_password; }
    void setPassword(const QString& value) { assign(m_password, value, &ResetPasswordViewModel::passwordChanged); }
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool value) { assign(m_obscurePassword, value, &ResetPasswordViewModel::obscurePasswordChanged); }
    QString emailError() const { return m_emailError; }
    QString emailCodeError() const { return m_emailCodeError; }
    QString passwordError() const { return m_passwordError; }

signals:
    void emailChanged();
    void emailCodeChanged();
    void passwordChanged();
    void obscurePasswordChanged();
    void emailErrorChanged();
    void emailCodeErrorChanged();
    void passwordErrorChanged();
    // The reset went through: the page goes back to the sign-in page.
    void finished();

private:
    bool validate();

    QString m_email;
    QString m_emailCode;
    QString m_password;
    bool m_obscurePassword = true;
    QString m_emailError;
    QString m_emailCodeError;
    QString m_passwordError;
};

} // namespace orv
