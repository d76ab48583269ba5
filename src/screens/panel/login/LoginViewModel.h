#pragma once

// The sign-in page's state and flows: the availability check of the service (remote
// configuration and a working panel host) with its coded messages and retry, the saved sign-in
// data (e-mail and flags in the preference store, the password only in the secure store), the
// one automatic sign-in per page (after the update check), the manual sign-in, and the theme and
// language menus, which write the same settings as the settings screens.

#include "model/KeyedListModel.h"
#include "model/PropertyNotifier.h"
#include "model/TimerSource.h"
#include "screens/panel/PageLifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ApiService;
class ConfigService;
class LoginPorts;
class Preferences;
class StateProviders;

// Every member is required; QML: its engine's PageContext's.
struct LoginDeps {
    ConfigService* config = nullptr;
    ApiService* api = nullptr;
    Preferences* preferences = nullptr;
    StateProviders* providers = nullptr;
    LoginPorts* ports = nullptr;
    TimerSource* timers = nullptr;
};

class LoginViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isCheckingConfig READ isCheckingConfig NOTIFY isCheckingConfigChanged)
    Q_PROPERTY(bool showConfigRetry READ showConfigRetry NOTIFY showConfigRetryChanged)
    Q_PROPERTY(bool configReady READ configReady NOTIFY configReadyChanged)
    Q_PROPERTY(bool isAutoLoggingIn READ isAutoLoggingIn NOTIFY isAutoLoggingInChanged)
    Q_PROPERTY(bool autoLoginSettled READ autoLoginSettled NOTIFY autoLoginSettledChanged)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged)
    Q_PROPERTY(bool autoLoginChecked READ autoLoginChecked WRITE setAutoLoginChecked NOTIFY autoLoginCheckedChanged)
    Q_PROPERTY(bool rememberAccountChecked READ rememberAccountChecked WRITE setRememberAccountChecked NOTIFY rememberAccountCheckedChanged)
    // The saved options asked for the password, and the secure store gave none back (it did
    // not answer when the password was saved, or does not now): the page says why it is empty.
    Q_PROPERTY(bool passwordNotKept READ passwordNotKept NOTIFY passwordNotKeptChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int errorIcon READ errorIcon NOTIFY errorIconChanged)
    Q_PROPERTY(ButtonState buttonState READ buttonState NOTIFY buttonStateChanged)
    // Menus.
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool pureBlack READ pureBlack NOTIFY pureBlackChanged)
    Q_PROPERTY(QVariant primaryColor READ primaryColor NOTIFY primaryColorChanged)
    // A row per colour in grid order: index, argb (none for the built-in colour), selected.
    Q_PROPERTY(orv::KeyedListModel* colorChoices READ colorChoices CONSTANT)
    Q_PROPERTY(int selectedColorIndex READ selectedColorIndex NOTIFY selectedColorIndexChanged)
    Q_PROPERTY(QString localeText READ localeText NOTIFY localeTextChanged)
    Q_PROPERTY(QString localeDisplayName READ localeDisplayName NOTIFY localeDisplayNameChanged)
    // A row per language menu entry: value, text, current.
    Q_PROPERTY(orv::KeyedListModel* languageEntries READ languageEntries CONSTANT)

public:
    enum ButtonState { Loading, ConfigLoading, Action };
    Q_ENUM(ButtonState)

    explicit LoginViewModel(QObject* parent = nullptr);
    // Made by QML: its services are its engine's PageContext's; one made in C++ is handed them.
    void classBegin() override;
    void componentComplete() override {}
    ~LoginViewModel() override;

    // Before start().
    void setDeps(const LoginDeps& deps) { m_deps = deps; }

    // initState: the availability check at once, the saved data right after (next turn of the
    // event loop, as after the first frame).
    Q_INVOKABLE void start();
    // dispose: no pending continuation changes anything afterwards.
    Q_INVOKABLE void dispose();
    // The retry button.
    Q_INVOKABLE void checkApiAvailability();
    // The sign-in button and submitting the password field; the result is not awaited.
    Q_INVOKABLE void login();
    Q_INVOKABLE void navigateToRegister() { emit navigateRequested(QStringLiteral("/register"), false); }
    Q_INVOKABLE void navigateToResetPassword() { emit navigateRequested(QStringLiteral("/reset_password"), false); }

    // Menus: "system", "light", "dark".
    Q_INVOKABLE void setThemeMode(const QString& mode);
    Q_INVOKABLE void togglePureBlack();
    Q_INVOKABLE void setPureBlack(bool value);
    // An ARGB number, or undefined/null for the built-in colour.
    Q_INVOKABLE void setPrimaryColor(const QVariant& argb);
    // A language menu value: "system" or a locale text such as "zh_CN".
    Q_INVOKABLE void setLocale(const QString& value);

    // The flows, awaitable for tests.
    QCoro::Task<> loadOssConfig();
    QCoro::Task<> loadSavedCredentials();
    QCoro::Task<> attemptAutoLoginIfNeeded();
    QCoro::Task<bool> checkForUpdate();
    // Throws the sign-in failure (manual and automatic calls alike).
    QCoro::Task<> signIn(bool isAutoLogin = false);
    QCoro::Task<> saveCredentials();

    QString email() const { return m_email; }
    void setEmail(const QString& value);
    QString password() const { return m_password; }
    void setPassword(const QString& value);
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    bool isLoading() const { return m_life.isLoading(); }
    bool isCheckingConfig() const { return m_isCheckingConfig; }
    bool showConfigRetry() const { return m_showConfigRetry; }
    bool configReady() const { return m_configReady; }
    bool isAutoLoggingIn() const { return m_isAutoLoggingIn; }
    bool autoLoginSettled() const { return m_autoLoginSettled; }
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool value);
    bool autoLoginChecked() const { return m_autoLoginChecked; }
    void setAutoLoginChecked(bool value);
    bool rememberAccountChecked() const { return m_rememberAccountChecked; }
    bool passwordNotKept() const { return m_passwordNotKept; }
    void setRememberAccountChecked(bool value);
    bool hasError() const { return m_life.hasError(); }
    QString errorMessage() const { return m_life.errorMessage(); }
    // Follows the recorded availability code, whatever the message.
    int errorIcon() const;
    ButtonState buttonState() const;
    bool active() const { return m_life.active(); }

    QString themeMode() const;
    bool pureBlack() const;
    QVariant primaryColor() const;
    // Brought up to date with the settings, then handed out.
    KeyedListModel* colorChoices() const;
    int selectedColorIndex() const;
    // The stored locale's text form ("" for the system language).
    QString localeText() const;
    QString localeDisplayName() const;
    KeyedListModel* languageEntries() const;

    // The theme colour choices in grid order; 0 is the built-in colour.
    static const QList<quint32>& themeColors();
    // The language menu's values in order, "system" first.
    static const QStringList& languageValues();
    // The display name of a locale text (language, then "_" and the country).
    static QString localeDisplayNameFor(const QString& localeText);

signals:
    void emailChanged();
    void passwordChanged();
    void emailErrorChanged();
    void passwordErrorChanged();
    void isLoadingChanged();
    void isCheckingConfigChanged();
    void showConfigRetryChanged();
    void configReadyChanged();
    void isAutoLoggingInChanged();
    void autoLoginSettledChanged();
    void obscurePasswordChanged();
    void autoLoginCheckedChanged();
    void rememberAccountCheckedChanged();
    void passwordNotKeptChanged();
    void hasErrorChanged();
    void errorMessageChanged();
    void errorIconChanged();
    void buttonStateChanged();
    void themeModeChanged();
    void pureBlackChanged();
    void primaryColorChanged();
    void selectedColorIndexChanged();
    void localeTextChanged();
    void localeDisplayNameChanged();
    // A route to open; `replace` drops this page (push-replacement).
    void navigateRequested(const QString& route, bool replace);

private:
    ConfigService& config() const;
    ApiService& api() const;
    Preferences& prefs() const;
    StateProviders& providers() const;
    LoginPorts& ports() const;
    TimerSource& timers() const;
    bool validate();
    // The menus' rows and properties after a change of the settings or the language.
    void showMenus();
    template <class F> void change(F&& apply)
    {
        if (!m_life.active())
            return;
        apply();
        m_notifier.publish();
    }

    LoginDeps m_deps;
    // The page's own state, and the menus' (read off the settings, so watched from start()).
    PropertyNotifier m_notifier;
    PropertyNotifier m_menus;
    PageLifetime m_life{[this] { m_notifier.publish(); }};
    KeyedListModel* const m_colorRows;
    KeyedListModel* const m_languageRows;
    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
    bool m_isCheckingConfig = false;
    bool m_showConfigRetry = true;
    bool m_obscurePassword = true;
    bool m_autoLoginChecked = false;
    bool m_rememberAccountChecked = false;
    bool m_passwordNotKept = false;
    bool m_isAutoLoggingIn = false;
    bool m_autoLoginSettled = false;
    bool m_configReady = false;
    // The saved data has been read and asks for an automatic attempt.
    bool m_autoLoginWanted = false;
};

} // namespace orv
