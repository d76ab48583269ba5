/*
 * Runs the sign-in page as a set of coroutines that meet through a few flags. start() launches the
 * availability check and, one event-loop turn later, the reading of saved data; whichever finishes
 * last finds both m_configReady and m_autoLoginWanted set and starts the automatic attempt, which
 * m_autoLoginSettled keeps from happening again. Manual and automatic attempts share signIn(),
 * which ends in navigateRequested. A coroutine may resume after the page is gone, so it tests a
 * QPointer and m_life before going on with the page's state. The menu setters write to the shared
 * settings and showMenus() reads them back. The services must be in place, through classBegin() or
 * setDeps(), before start().
 */
#include "screens/panel/login/LoginViewModel.h"

#include "app/PageContext.h"
#include "widgets/EngineContext.h"

#include "app/Providers.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/CommonPrint.h"
#include "model/EnumTable.h"
#include "model/Other.h"
#include "model/SettingsProps.h"
#include "model/ViewState.h"
#include "screens/panel/login/LoginPorts.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// Error-box glyphs by availability code.
constexpr int kIconConfigError = 0xe590;
constexpr int kIconApiHostError = 0xe173;
constexpr int kIconOtherError = 0xe238;

// The menus' properties read the settings, which the page has only once it is handed its
// services; the fields tell of their own changes.
const std::initializer_list<const char*> kMenuProperties = {"themeMode",  "pureBlack",         "primaryColor",
                                                            "selectedColorIndex", "localeText", "localeDisplayName"};
const std::initializer_list<const char*> kUnwatched = {"email",      "password",          "themeMode", "pureBlack",
                                                       "primaryColor", "selectedColorIndex", "localeText",
                                                       "localeDisplayName"};

} // namespace

LoginViewModel::LoginViewModel(QObject* parent)
    : QObject(parent)
    , m_colorRows(new KeyedListModel(u"index"_s, {"index", "argb", "selected"}, this))
    , m_languageRows(new KeyedListModel(u"value"_s, {"value", "text", "current"}, this))
{
    // The excluded names are either signalled by their own setters or read from settings that are
    // not reachable yet in the constructor; m_menus takes over the latter in start().
    m_notifier.watch(this, kUnwatched);
    // Texts built here follow a change of language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] { showMenus(); });
}

void LoginViewModel::showMenus()
{
    // The rows are rebuilt before the properties are published, so a handler of a menu signal
    // already finds matching rows. Without providers both builders return early, which lets a
    // language change arrive before the services do.
    colorChoices();
    languageEntries();
    m_menus.publish();
}

LoginViewModel::~LoginViewModel()
{
    // Ends the lifetime for a page that is destroyed without dispose() having been called.
    m_life.dispose();
}

ConfigService& LoginViewModel::config() const
{
    return engine::required(m_deps.config, *this, "remote configuration");
}

void LoginViewModel::classBegin()
{
    // QML calls this before it assigns the element's properties. The whole of m_deps is replaced
    // here, so a later setDeps() wins and an earlier one is lost.
    const auto& context = engine::contextOf<PageContext>(*this);
    m_deps = LoginDeps{.config = context.config,
                       .api = context.api,
                       .preferences = context.preferences,
                       .providers = context.providers,
                       .ports = context.login,
                       .timers = context.timers};
}

ApiService& LoginViewModel::api() const
{
    return engine::required(m_deps.api, *this, "panel client");
}

Preferences& LoginViewModel::prefs() const
{
    return engine::required(m_deps.preferences, *this, "preferences");
}

StateProviders& LoginViewModel::providers() const
{
    return engine::required(m_deps.providers, *this, "state containers");
}

LoginPorts& LoginViewModel::ports() const
{
    return engine::required(m_deps.ports, *this, "sign-in ports");
}

TimerSource& LoginViewModel::timers() const
{
    return engine::required(m_deps.timers, *this, "timer source");
}

void LoginViewModel::start()
{
    // Nothing below runs for a disposed page or when m_life.start() refuses, which keeps the
    // connections and the two loads from being set up again.
    if (!m_life.active() || !m_life.start())
        return;
    // The menus follow the settings also when another screen changes them.
    m_menus.watchOnly(this, kMenuProperties);
    // Fills the rows and properties with the current settings; the two connections below only
    // report later changes.
    showMenus();
    connect(&providers().themeSetting, &Observable::changed, this, [this] { showMenus(); });
    connect(&providers().appSetting, &Observable::changed, this, [this] { showMenus(); });
    detach(loadOssConfig());
    QPointer<LoginViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_life.active())
            detach(self->loadSavedCredentials());
    });
}

void LoginViewModel::dispose()
{
    m_life.dispose();
}

void LoginViewModel::checkApiAvailability()
{
    detach(loadOssConfig());
}

void LoginViewModel::login()
{
    detach(signIn(false));
}

// --- availability -------------------------------------------------------------------------

QCoro::Task<> LoginViewModel::loadOssConfig()
{
    // The flag is set before the first co_await, so a retry pressed during a running check returns
    // here instead of starting a second one.
    if (m_isCheckingConfig)
        co_return;
    // The coroutine can resume after the object has been deleted. self turns null then, and it has
    // to be tested before a member is read.
    QPointer<LoginViewModel> self(this);
    // Withdrawing m_configReady during a repeated check puts the button into ConfigLoading and
    // makes signIn() refuse until the new answer is in.
    change([this] {
        m_isCheckingConfig = true;
        m_configReady = false;
    });
    m_life.setError(std::nullopt);
    try {
        ConfigService& service = config();
        auto check = service.checkAvailability();
        const bool ok = co_await check;
        if (!self || !m_life.active())
            co_return;
        if (ok) {
            change([this] {
                m_showConfigRetry = false;
                m_configReady = true;
            });
            // True when loadSavedCredentials() finished first and left the attempt to this check.
            // m_configReady has to be set before this point, since the attempt returns at once
            // without it. After a retry on a settled page nothing is started.
            if (m_autoLoginWanted && !m_autoLoginSettled)
                detach(attemptAutoLoginIfNeeded());
        } else {
            // The code picks the text here and the glyph in errorIcon(). With "API_HOST_ERROR" the
            // page shows cannotConnectApiHost(); a code that is neither of the two keeps the
            // general message set first.
            const auto& code = config().availabilityErrorCode;
            const AppLocalizations& l = appLocalizations();
            QString message = l.cannotGetConfigError();
            if (code == u"CONFIG_ERROR"_s)
                message = l.cannotGetConfig();
            else if (code == u"API_HOST_ERROR"_s)
                message = l.cannotConnectApiHost();
            m_life.setError(message);
            change([this] {
                m_showConfigRetry = true;
                m_configReady = false;
            });
        }
    } catch (...) {
        // An exception is shown like a failed check, with the retry button, but with its own text
        // instead of a coded one.
        const QString text = panel::failureText(std::current_exception());
        if (self && m_life.active()) {
            m_life.setError(text);
            change([this] {
                m_showConfigRetry = true;
                m_configReady = false;
            });
        }
    }
    // Reached after success and failure alike. The early co_return above skips it only when the
    // page is gone or inactive, where change() would do nothing anyway.
    if (self)
        change([this] { m_isCheckingConfig = false; });
}

int LoginViewModel::errorIcon() const
{
    // Drawn with the page, possibly before a test hands its services in.
    if (!m_deps.config)
        return kIconOtherError;
    const auto& code = m_deps.config->availabilityErrorCode;
    if (code == u"CONFIG_ERROR"_s)
        return kIconConfigError;
    if (code == u"API_HOST_ERROR"_s)
        return kIconApiHostError;
    return kIconOtherError;
}

LoginViewModel::ButtonState LoginViewModel::buttonState() const
{
    // The order matters: a running sign-in shows Loading even if the configuration is not ready at
    // that moment. Action is left only when nothing runs and the check has succeeded.
    if (m_life.isLoading() || m_isAutoLoggingIn)
        return Loading;
    if (!m_configReady)
        return ConfigLoading;
    return Action;
}

// --- saved sign-in data -------------------------------------------------------------------

QCoro::Task<> LoginViewModel::loadSavedCredentials()
{
    // Saved data is not read once an automatic attempt runs or is settled, so it cannot replace
    // the fields in the middle of a sign-in.
    if (m_isAutoLoggingIn || m_autoLoginSettled || !m_life.active())
        co_return;
    QPointer<LoginViewModel> self(this);
    try {
        Preferences& store = prefs();
        const bool autoLogin = store.getBool(Preferences::kAutoLogin).value_or(false);
        const bool remember = store.getBool(Preferences::kRememberAccount).value_or(false);
        auto readEmail = store.getString(Preferences::kEmail);
        const QString email = (co_await readEmail).value_or(QString());
        if (!self || !m_life.active())
            co_return;
        // The password comes only from the secure store.
        auto readPassword = store.getString(Preferences::kPassword);
        const QString password = (co_await readPassword).value_or(QString());
        if (!self || !m_life.active())
            co_return;
        if (!email.isEmpty()) {
            setEmail(email);
            // Automatic sign-in wins if both flags are stored. Both fields are written in one
            // change() because the setters would refuse to tick one option while the other is
            // still ticked.
            if (autoLogin) {
                change([this] {
                    m_autoLoginChecked = true;
                    m_rememberAccountChecked = false;
                });
            } else if (remember) {
                change([this] {
                    m_rememberAccountChecked = true;
                    m_autoLoginChecked = false;
                });
            }
        }
        // The password is filled in only if a saved option asks for it. An e-mail with such an
        // option but an empty password raises the notice instead.
        if (!password.isEmpty() && (autoLogin || remember))
            setPassword(password);
        else if (!email.isEmpty() && (autoLogin || remember))
            change([this] { m_passwordNotKept = true; });
        // An attempt needs the flag and both values. With the flag and an e-mail but no password,
        // the else branch settles the page, and a later successful check starts nothing.
        if (autoLogin && !email.isEmpty() && !password.isEmpty()) {
            m_autoLoginWanted = true;
            // If the check is still running, m_autoLoginWanted stays set and loadOssConfig()
            // starts the attempt when it succeeds.
            if (m_configReady)
                detach(attemptAutoLoginIfNeeded());
        } else {
            change([this] { m_autoLoginSettled = true; });
        }
    } catch (...) {
        // A store that fails to answer counts as no automatic sign-in: the page is settled and the
        // user signs in by hand.
        if (self)
            change([this] {
                m_isAutoLoggingIn = false;
                m_autoLoginSettled = true;
            });
    }
}

QCoro::Task<> LoginViewModel::saveCredentials()
{
    // The values are copied before the first co_await, so edits made while a write is pending
    // cannot mix two states. After that only these locals and the store are used, which is why no
    // check of the page's life is needed between the writes.
    Preferences& store = prefs();
    const bool autoLogin = m_autoLoginChecked;
    const bool remember = m_rememberAccountChecked;
    const QString email = m_email;
    const QString password = m_password;
    // Each write on its own: a failing one does not keep the others from happening.
    try {
        // With neither option ticked the stored e-mail is overwritten with an empty text and the
        // password entry is removed, so data from an earlier sign-in does not stay behind.
        auto write = store.setString(Preferences::kEmail, autoLogin || remember ? email : QString());
        co_await write;
    } catch (...) {
    }
    try {
        if (autoLogin || remember) {
            auto write = store.setString(Preferences::kPassword, password);
            co_await write;
        } else {
            store.remove(Preferences::kPassword);
        }
    } catch (...) {
    }
    try {
        store.setBool(Preferences::kAutoLogin, autoLogin);
    } catch (...) {
    }
    try {
        // At most one flag is stored as true: with both options on, automatic sign-in is saved as
        // true and this one as false, the same precedence that loadSavedCredentials() applies.
        store.setBool(Preferences::kRememberAccount, !autoLogin && remember);
    } catch (...) {
    }
}

// --- automatic sign-in --------------------------------------------------------------------

QCoro::Task<> LoginViewModel::attemptAutoLoginIfNeeded()
{
    // Both loadOssConfig() and loadSavedCredentials() may call this. The guard lets one call
    // through, because m_isAutoLoggingIn is raised before the first co_await and
    // m_autoLoginSettled follows at the end.
    if (m_isAutoLoggingIn || m_autoLoginSettled || !m_configReady || !m_life.active())
        co_return;
    QPointer<LoginViewModel> self(this);
    // While this is set the button shows Loading and signIn() turns manual calls away.
    change([this] { m_isAutoLoggingIn = true; });
    try {
        auto update = checkForUpdate();
        const bool updateFound = co_await update;
        // A found update cancels the automatic sign-in, since its dialog is about to open on this
        // page. Otherwise the attempt follows after a pause of 300 ms, and the page is tested
        // again because it may have closed meanwhile.
        if (!updateFound && self && m_life.active()) {
            auto pause = panel::waitFor(timers(), Millis(300));
            co_await pause;
            if (self && m_life.active()) {
                auto attempt = signIn(true);
                co_await attempt;
            }
        }
    } catch (...) {
        // An automatic attempt never leaves a message on the page.
        if (self)
            m_life.setError(std::nullopt);
    }
    // Settles the page whether the attempt succeeded, failed or gave way to an update. From then
    // on only a manual sign-in is possible.
    if (self)
        change([this] {
            m_isAutoLoggingIn = false;
            m_autoLoginSettled = true;
        });
}

QCoro::Task<bool> LoginViewModel::checkForUpdate()
{
    // Returns true when the automatic sign-in must not go on. No newer version and a failed check
    // both give false, so an unreachable update service does not hold the sign-in back.
    LoginPorts& target = ports();
    QPointer<LoginViewModel> self(this);
    try {
        auto check = target.checkForUpdate();
        const std::optional<QVariantMap> record = co_await check;
        if (!record)
            co_return false;
        auto pause = panel::waitFor(timers(), Millis(800));
        co_await pause;
        // The page closed during the 800 ms pause: no dialog is opened, and true still stops the
        // caller from signing in.
        if (!self || !m_life.active())
            co_return true;
        change([this] { m_autoLoginSettled = true; });
        // The dialog opens on the next event-loop turn, after this coroutine has returned. The
        // manifest is copied into the lambda because record lives in the coroutine and is gone by
        // then.
        QTimer::singleShot(0, this, [self, data = *record] {
            if (!self)
                return;
            self->ports().checkUpdateResultHandle(data, false);
        });
        co_return true;
    } catch (...) {
        commonPrint().log(u"检查更新失败: "_s + panel::failureText(std::current_exception()));
    }
    co_return false;
}

// --- sign-in ------------------------------------------------------------------------------

bool LoginViewModel::validate()
{
    // Both fields are checked before publishing, so two empty fields show their messages together.
    // Only emptiness is tested, and a field that is filled in has its earlier message cleared.
    const AppLocalizations& l = appLocalizations();
    m_emailError = m_email.isEmpty() ? l.pleaseInputEmail() : QString();
    m_passwordError = m_password.isEmpty() ? l.pleaseInputPassword() : QString();
    m_notifier.publish();
    return m_emailError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<> LoginViewModel::signIn(bool isAutoLogin)
{
    // A manual call is refused while the automatic attempt runs; the automatic call has to pass
    // although m_isAutoLoggingIn is set, because its own caller set it.
    if (!m_configReady || (m_isAutoLoggingIn && !isAutoLogin) || !m_life.active())
        co_return;
    // Stops a second press of the button while the first request is pending.
    if (!isAutoLogin && m_life.isLoading())
        co_return;
    if (!validate())
        co_return;
    QPointer<LoginViewModel> self(this);
    // Only a manual call uses the loading state of m_life; the automatic one is already shown
    // through m_isAutoLoggingIn.
    if (!isAutoLogin)
        m_life.beginLoading();
    std::exception_ptr failure;
    try {
        ApiService& client = api();
        auto request = client.login(m_email, m_password);
        co_await request;
        // Saving follows a successful manual request, so rejected data is never stored; an
        // automatic call used what the store already holds. It is awaited before navigation, which
        // may drop this page.
        if (!isAutoLogin && self && m_life.active()) {
            auto save = saveCredentials();
            co_await save;
        }
        if (self && m_life.active()) {
            ports().updateTray();
            // The dashboard becomes the current page only if the navigation items contain it;
            // otherwise the label stays as it was.
            for (const auto& item : navigationItems()) {
                if (item.label == PageLabel::dashboard) {
                    providers().currentPageLabel.setState(PageLabel::dashboard);
                    break;
                }
            }
            emit navigateRequested(u"/home"_s, true);
        }
    } catch (...) {
        // Kept for after the block, so that loading ends before the message is set and the failure
        // is passed on.
        failure = std::current_exception();
    }
    // Tested again because a receiver of navigateRequested may have closed the page. A failure on
    // a closed page is dropped here and not thrown.
    if (!self || !m_life.active())
        co_return;
    if (!isAutoLogin)
        m_life.setLoading(false);
    if (failure) {
        if (!isAutoLogin)
            m_life.setError(panel::failureTextPlain(failure));
        // An automatic failure sets no message here, but is thrown as well;
        // attemptAutoLoginIfNeeded() catches it and clears the error.
        std::rethrow_exception(failure);
    }
}

// --- fields -------------------------------------------------------------------------------

void LoginViewModel::setEmail(const QString& value)
{
    // An equal value emits nothing, which ends the round trip of a two-way binding with the text
    // field. The signal is sent directly because m_notifier does not watch this property.
    if (m_email == value)
        return;
    m_email = value;
    emit emailChanged();
}

void LoginViewModel::setPassword(const QString& value)
{
    if (m_password == value)
        return;
    m_password = value;
    emit passwordChanged();
}

void LoginViewModel::setObscurePassword(bool value)
{
    if (m_obscurePassword != value)
        change([this, value] { m_obscurePassword = value; });
}

void LoginViewModel::setAutoLoginChecked(bool value)
{
    // Locked while the other option is ticked.
    if (m_autoLoginChecked == value || (value && m_rememberAccountChecked))
        return;
    change([this, value] { m_autoLoginChecked = value; });
}

void LoginViewModel::setRememberAccountChecked(bool value)
{
    // The mirror of the rule above: ticking is refused while automatic sign-in is ticked,
    // unticking always passes. The user has to clear one option before choosing the other.
    if (m_rememberAccountChecked == value || (value && m_autoLoginChecked))
        return;
    change([this, value] { m_rememberAccountChecked = value; });
}

// --- menus --------------------------------------------------------------------------------

const QList<quint32>& LoginViewModel::themeColors()
{
    // A colour's position is its row key and the value of selectedColorIndex(). The 0 in first
    // place is a marker for the built-in colour, not a colour to paint, and has to stay there.
    static const QList<quint32> colors{0,          0xFF03A9F4, 0xFF2196F3, 0xFFE91E63, 0xFFE84393,
                                       0xFF009688, 0xFF673AB7, 0xFF3F51B5, 0xFF4CAF50, 0xFF2ECC71,
                                       0xFFFFC107, 0xFFFF5722, 0xFFE67E22, 0xFFF44336, 0xFFE74C3C,
                                       0xFF00BCD4, 0xFF1ABC9C, 0xFF3498DB, 0xFF273C75, 0xFF34495E};
    return colors;
}

const QStringList& LoginViewModel::languageValues()
{
    // Each value but "system" is also the message key of its menu text, and it is compared
    // literally with localeText(), so the spelling has to match both.
    static const QStringList values{u"system"_s, u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s,
                                    u"ru"_s,     u"vi"_s, u"zh_CN"_s, u"zh_TW"_s};
    return values;
}

QString LoginViewModel::themeMode() const
{
    const auto name = enumName(providers().themeSetting.state().themeMode);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

bool LoginViewModel::pureBlack() const
{
    return providers().themeSetting.state().pureBlack;
}

QVariant LoginViewModel::primaryColor() const
{
    const auto& color = providers().themeSetting.state().primaryColor;
    return color ? QVariant::fromValue(*color) : QVariant();
}

int LoginViewModel::selectedColorIndex() const
{
    const auto& color = providers().themeSetting.state().primaryColor;
    // No stored colour means the built-in one, index 0. The search starts at 1 to pass over that
    // marker: 0xFF2196F3 gives 2, and a colour outside the list gives -1, so no row is marked.
    if (!color)
        return 0;
    const auto& colors = themeColors();
    for (int i = 1; i < colors.size(); ++i)
        if (colors[i] == *color)
            return i;
    return -1;
}

KeyedListModel* LoginViewModel::colorChoices() const
{
    // The view can ask for the rows before the services are there; it then gets the model as it
    // is, and showMenus() fills it later.
    if (!m_deps.providers)
        return m_colorRows;
    QList<QVariantMap> out;
    const int selected = selectedColorIndex();
    const auto& colors = themeColors();
    for (int i = 0; i < colors.size(); ++i) {
        QVariantMap entry;
        entry[u"index"_s] = i;
        entry[u"argb"_s] = i == 0 ? QVariant() : QVariant::fromValue(colors[i]);
        entry[u"selected"_s] = i == selected;
        out.append(entry);
    }
    // Reading the property refreshes the shared model in place, so the pointer handed to QML stays
    // the same for the page's life.
    m_colorRows->assign(out);
    return m_colorRows;
}

void LoginViewModel::setThemeMode(const QString& mode)
{
    const auto value = enumFromName<ThemeMode>(mode.toStdString());
    // A name that is no ThemeMode leaves the setting as it is.
    if (!value)
        return;
    providers().themeSetting.updateState([&](const ThemeProps& old) {
        ThemeProps next = old;
        next.themeMode = *value;
        return next;
    });
    // After start() the change signal leads here too; the direct call also covers a view model
    // that has not been started.
    showMenus();
}

void LoginViewModel::togglePureBlack()
{
    setPureBlack(!pureBlack());
}

void LoginViewModel::setPureBlack(bool value)
{
    providers().themeSetting.updateState([&](const ThemeProps& old) {
        ThemeProps next = old;
        next.pureBlack = value;
        return next;
    });
    showMenus();
}

void LoginViewModel::setPrimaryColor(const QVariant& argb)
{
    std::optional<quint32> value;
    if (argb.isValid() && !argb.isNull()) {
        bool ok = false;
        // Read as 64 bits because an opaque ARGB value exceeds a signed 32-bit integer: 0xFF03A9F4
        // is 4278430196. Undefined, null, text that is no number, zero and negative values leave
        // the option empty, which selects the built-in colour.
        const qint64 number = argb.toLongLong(&ok);
        if (ok && number > 0)
            value = quint32(number);
    }
    providers().themeSetting.updateState([&](const ThemeProps& old) {
        ThemeProps next = old;
        next.primaryColor = value;
        return next;
    });
    showMenus();
}

void LoginViewModel::setLocale(const QString& value)
{
    std::optional<QString> locale;
    // "system" and an empty text are stored as no locale at all, which localeText() gives back as
    // "".
    if (value != u"system"_s && !value.isEmpty())
        locale = value;
    providers().appSetting.updateState([&](const AppSettingProps& old) {
        AppSettingProps next = old;
        next.locale = locale;
        return next;
    });
    showMenus();
}

QString LoginViewModel::localeText() const
{
    const auto parts = Other::getLocaleForString(providers().appSetting.state().locale);
    if (!parts)
        return {};
    // Parts that are absent leave no separator behind: language zh with country CN gives "zh_CN",
    // language en alone gives "en".
    QString text = parts->languageCode;
    if (parts->scriptCode) {
        text += QLatin1Char('_');
        text += *parts->scriptCode;
    }
    if (parts->countryCode) {
        text += QLatin1Char('_');
        text += *parts->countryCode;
    }
    return text;
}

QString LoginViewModel::localeDisplayNameFor(const QString& text)
{
    const auto parts = Other::getLocaleForString(text);
    if (!parts)
        return text;
    const QString language = parts->languageCode;
    const QString country = parts->countryCode.value_or(QString());
    const AppLocalizations& l = appLocalizations();
    // Chinese is told apart by country, so "zh" with any other country or none falls through to
    // the raw text. The other languages match on the language alone: en with country US still
    // gives the English name.
    if (language == u"zh"_s && country == u"CN"_s)
        return l.zh_CN();
    if (language == u"zh"_s && country == u"TW"_s)
        return l.zh_TW();
    if (language == u"en"_s)
        return l.en();
    if (language == u"ja"_s)
        return l.ja();
    if (language == u"ru"_s)
        return l.ru();
    if (language == u"vi"_s)
        return l.vi();
    if (language == u"fa"_s)
        return l.fa();
    if (language == u"ko"_s)
        return l.ko();
    return text;
}

QString LoginViewModel::localeDisplayName() const
{
    const QString text = localeText();
    return text.isEmpty() ? QString() : localeDisplayNameFor(text);
}

KeyedListModel* LoginViewModel::languageEntries() const
{
    if (!m_deps.providers)
        return m_languageRows;
    const QString current = localeText();
    const AppLocalizations& l = appLocalizations();
    QList<QVariantMap> out;
    for (const auto& value : languageValues()) {
        QVariantMap entry;
        entry[u"value"_s] = value;
        entry[u"text"_s] = value == u"system"_s ? l.defaultText() : AppLocalizations::messageByKey(value);
        // With no stored locale the "system" row is the current one. Otherwise the text has to
        // match exactly, and a locale outside the menu leaves every row unmarked.
        entry[u"current"_s] = current.isEmpty() ? value == u"system"_s : value == current;
        out.append(entry);
    }
    m_languageRows->assign(out);
    return m_languageRows;
}

} // namespace orv
