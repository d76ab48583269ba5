#pragma once

// The registration page's state and flows: the panel's guest configuration (whether an e-mail
// code is required and which e-mail domains are accepted), the address composed from the typed
// local part and the chosen domain, the field rules, the code request, the registration, the
// sign-in data it stores (best effort: a machine without a keyring still signs in) and the
// sign-in that follows, which opens the home screen in place of every other route.

#include "model/Json.h"
#include "screens/panel/account/EmailCodeModel.h"

#include <QStringList>

namespace orv {

class RegisterViewModel : public orv::EmailCodeModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoadingConfig READ isLoadingConfig NOTIFY isLoadingConfigChanged)
    Q_PROPERTY(bool isEmailVerify READ isEmailVerify NOTIFY isEmailVerifyChanged)
    Q_PROPERTY(QStringList emailSuffixes READ emailSuffixes NOTIFY emailSuffixesChanged)
    Q_PROPERTY(QString selectedEmailSuffix READ selectedEmailSuffix WRITE setSelectedEmailSuffix NOTIFY selectedEmailSuffixChanged)
    // Where the chosen domain stands in the list; -1 for none.
    Q_PROPERTY(int selectedEmailSuffixIndex READ selectedEmailSuffixIndex NOTIFY selectedEmailSuffixIndexChanged)
    // What the e-mail field shows, as typed.
    Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY emailTextChanged)
    // The address that is sent: the local part joined to the chosen domain, or the typed address.
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY emailCodeChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)
    Q_PROPERTY(QString emailCodeError READ emailCodeError NOTIFY emailCodeErrorChanged)

public:
    explicit RegisterViewModel(QObject* parent = nullptr);

    // Loads the guest configuration; start() does it once as the page opens.
    void refresh() override;
    Q_INVOKABLE void sendEmailVerificationCode();
    // The register button; Enter in a field starts nothing.
    Q_INVOKABLE void registerAccount();

    // The flows, awaitable for tests.
    QCoro::Task<> initConfig();
    QCoro::Task<> register_();

    // Applies the guest configuration's data map.
    void updateConfigFromData(const Json& data);
    // The e-mail rule on the typed text: the message, or empty when valid.
    QString validateEmail(const QString& typed) const;

    bool isLoadingConfig() const { return m_isLoadingConfig; }
    bool isEmailVerify() const { return m_isEmailVerify; }
    QStringList emailSuffixes() const { return m_emailSuffixes; }
    QString selectedEmailSuffix() const { return m_selectedEmailSuffix.value_or(QString()); }
    void setSelectedEmailSuffix(const QString& suffix);
    int selectedEmailSuffixIndex() const { return m_selectedEmailSuffix ? int(m_emailSuffixes.indexOf(*m_selectedEmailSuffix)) : -1; }
    QString emailText() const { return m_emailText; }
    void setEmailText(const QString& typed);
    QString email() const { return m_email; }
    QString password() const { return m_password; }
    void setPassword(const QString& value) { assign(m_password, value, &RegisterViewModel::passwordChanged); }
    QString inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString& value) { assign(m_inviteCode, value, &RegisterViewModel::inviteCodeChanged); }
    QString emailCode() const { return m_emailCode; }
    void setEmailCode(const QString& value) { assign(m_emailCode, value, &RegisterViewModel::emailCodeChanged); }
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool value) { assign(m_obscurePassword, value, &RegisterViewModel::obscurePasswordChanged); }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString emailCodeError() const { return m_emailCodeError; }

signals:
    void isLoadingConfigChanged();
    void isEmailVerifyChanged();
    void emailSuffixesChanged();
    void selectedEmailSuffixChanged();
    void selectedEmailSuffixIndexChanged();
    void emailTextChanged();
    void passwordChanged();
    void inviteCodeChanged();
    void emailCodeChanged();
    void obscurePasswordChanged();
    void emailErrorChanged();
    void passwordErrorChanged();
    void emailCodeErrorChanged();
    void emailChanged();

private:
    bool usesSuffix() const { return !m_emailSuffixes.isEmpty() && m_selectedEmailSuffix.has_value(); }
    void updateEmail(const QString& typed);
    bool validate();
    static QCoro::Task<> storeSignInData(Preferences& store, const QString& email, const QString& password);

    bool m_isLoadingConfig = true;
    bool m_isEmailVerify = false;
    QStringList m_emailSuffixes;
    std::optional<QString> m_selectedEmailSuffix;
    QString m_emailPrefix;
    QString m_emailText;
    QString m_email;
    QString m_password;
    QString m_inviteCode;
    QString m_emailCode;
    bool m_obscurePassword = true;
    QString m_emailError;
    QString m_passwordError;
    QString m_emailCodeError;
};

} // namespace orv
