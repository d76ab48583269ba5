// The sign-in view-model against the demo panel process: the availability check and its coded
// messages, the saved sign-in data (password only in the secure store), the automatic sign-in
// after the update check, the manual sign-in with its saving table and failure text, and the
// theme and language menus.
#include "support/NotifyRecord.h"
#include "PanelScreenTestSupport.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "l10n/AppLocalizations.h"
#include "screens/panel/login/LoginViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "support/TestTime.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {
// The demo panel accepts this pair. The refusal tests keep the e-mail and change the password
// alone, so the password is what causes the failure.
const QString kEmail = u"demo@orvane.test"_s;
const QString kPassword = u"demo-password"_s;
} // namespace

// Drives the view-model without any window. A test first arranges the world, by storing saved
// data, setting faults on the panel or choosing a configuration source, then creates the
// view-model, and then reads four places: the view-model's properties, the requests the panel
// process received, the recording ports and the stores. The order matters, because the view-model
// takes raw pointers when it is made and reads saved data when it starts. init() and cleanup()
// give each row fresh objects; the panel process alone is shared.
class TstLoginViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<InMemorySecureStore> secure;
    std::unique_ptr<Preferences> prefs;
    QtTimerSource panelClock;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<StateProviders> providers;
    RecordingLoginPorts ports;
    QtTimerSource eventLoop;

    // Used both to build the preferences and to read the file back, so prefsFile() looks at the
    // very file the preferences were given.
    QString prefsPath() const { return dir->filePath(u"shared_preferences.json"_s); }
    // The path is appended to the base address as it is, so it needs its leading slash. Tests that
    // want a broken configuration under another name pass a path for which they have set a fault.
    QString configUrl(const char* path = "/ConFigOss.json") const { return panel->base() + QString::fromLatin1(path); }

    // Call this before makeViewModel(), which copies the raw config pointer; a view-model made
    // earlier would keep pointing at the replaced service. The api is given the new pointer
    // straight away for the same reason.
    void useSource(const QString& url)
    {
        config = std::make_unique<ConfigService>(*api, ConfigService::Options{.sources = {url}});
        api->setConfig(config.get());
    }

    // Hands over the dependencies but does not start the page, so a test can attach spies before
    // start(), or use the menus with no availability check at all.
    std::unique_ptr<LoginViewModel> makeViewModel()
    {
        auto vm = std::make_unique<LoginViewModel>();
        vm->setDeps(LoginDeps{.config = config.get(), .api = api.get(), .preferences = prefs.get(),
                              .providers = providers.get(), .ports = &ports, .timers = &eventLoop});
        return vm;
    }

    // Starts the page and waits until the check and the saved-data step have both settled.
    std::unique_ptr<LoginViewModel> startPage()
    {
        auto vm = makeViewModel();
        vm->start();
        // The last condition covers the time while the automatic sign-in request is still under
        // way. The wait does not fit a page whose check fails while an automatic sign-in is
        // pending: that one stays unsettled, so such a test must wait on its own conditions.
        const bool settled = QTest::qWaitFor(
            [&] { return !vm->isCheckingConfig() && vm->autoLoginSettled() && !vm->isAutoLoggingIn(); }, 15000);
        // QVERIFY cannot be used in a function that returns a value, so a timeout is only logged
        // and the caller's own checks then fail on the state reached.
        if (!settled)
            qWarning("the page did not settle");
        return vm;
    }

    // Counts what arrived at the panel, not what the view-model says it sent. The cast keeps both
    // sides of QCOMPARE an int.
    int loginRequests() { return int(panel->requestsTo("/api/v1/passport/auth/login").size()); }

    // Fills the stores as an earlier run would have left them, so call it before start(). An empty
    // optional or an empty string writes nothing, which is not the same as storing false:
    // store(true, false, kEmail, QString()) leaves two flags and an e-mail but no password entry.
    void store(std::optional<bool> autoLogin, std::optional<bool> remember, const QString& email,
               const QString& password)
    {
        if (autoLogin)
            prefs->setBool(Preferences::kAutoLogin, *autoLogin);
        if (remember)
            prefs->setBool(Preferences::kRememberAccount, *remember);
        if (!email.isEmpty())
            run(prefs->setString(Preferences::kEmail, email));
        if (!password.isEmpty())
            run(prefs->setString(Preferences::kPassword, password));
    }

    // Reads the raw bytes from disk, past the Preferences object, so that a test sees what is
    // really in the file. A file that cannot be opened gives an empty array.
    QByteArray prefsFile() const
    {
        QFile file(prefsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }

    // The order follows the dependencies: the preferences need the directory and the secure store,
    // and useSource() needs the api. Each row begins with empty stores, the working configuration
    // source and counters at zero.
    void init()
    {
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        secure = std::make_unique<InMemorySecureStore>();
        prefs = std::make_unique<Preferences>(prefsPath(), *secure);
        api = std::make_unique<ApiService>(ApiService::Options{.timers = &panelClock});
        useSource(configUrl());
        global = std::make_unique<GlobalState>();
        providers = std::make_unique<StateProviders>(*global);
        ports = RecordingLoginPorts{};
    }

    // Takes things down before what they were built on: providers before the global state, config
    // before the api, preferences before the secure store, and the directory last. View-models are
    // locals of the tests and are already gone by now.
    void cleanup()
    {
        providers.reset();
        global.reset();
        config.reset();
        api.reset();
        prefs.reset();
        secure.reset();
        dir.reset();
    }

    // --- availability --------------------------------------------------------------------

    void availabilityCodes_data()
    {
        // The source picks where the fault lies, and the failing rows are named after the code
        // they stand for. An icon of 0 means that the icon is not compared.
        QTest::addColumn<QString>("source"); // "good", "missing" or "deadHosts"
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("available") << u"good"_s << true << QString() << 0;
        QTest::newRow("CONFIG_ERROR") << u"missing"_s << false << u"Cannot get config, please check your network"_s
                                      << 0xe590;
        QTest::newRow("API_HOST_ERROR") << u"deadHosts"_s << false
                                        << u"Cannot connect to API, all hosts are unavailable"_s << 0xe173;
    }
    void availabilityCodes()
    {
        QFETCH(QString, source);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        QFETCH(int, icon);
        // The fault is set on a path of its own and the service is then pointed at it. The "good"
        // row takes neither branch and keeps the source from init().
        if (source == u"missing"_s) {
            panel->fault({{"path", "/missing.json"}, {"status", 404}, {"body", "{}"}});
            useSource(configUrl("/missing.json"));
        } else if (source == u"deadHosts"_s) {
            // The configuration itself arrives with status 200, but its one host is port 1 of the
            // local machine, where no server is expected. The download succeeds and the failure
            // comes from the host check, which is what separates this row from the missing
            // configuration.
            const Json body = remoteConfigWithHosts(*panel, Json::array({"http://127.0.0.1:1"}));
            panel->fault({{"path", "/dead.json"}, {"status", 200}, {"body", body.dump()}});
            useSource(configUrl("/dead.json"));
        }
        auto vm = startPage();
        QCOMPARE(vm->configReady(), ready);
        QCOMPARE(vm->showConfigRetry(), !ready);
        QCOMPARE(vm->isCheckingConfig(), false);
        QCOMPARE(vm->errorMessage(), message);
        QCOMPARE(vm->hasError(), !message.isEmpty());
        // After a failed check the button stays in its loading state although no check is running;
        // the way forward is the retry, not the sign-in button.
        QCOMPARE(vm->buttonState(), ready ? LoginViewModel::Action : LoginViewModel::ConfigLoading);
        if (icon)
            QCOMPARE(vm->errorIcon(), icon);
    }

    // The code is written straight into the service, with no check started. An unlisted code and
    // no code at all must give the same fallback icon.
    void otherCodesShowTheGenericMessageIcon()
    {
        config->availabilityErrorCode = u"UNKNOWN_ERROR"_s;
        auto vm = makeViewModel();
        QCOMPARE(vm->errorIcon(), 0xe238);
        config->availabilityErrorCode.reset();
        QCOMPARE(vm->errorIcon(), 0xe238);
    }

    void retryClearsTheErrorAndThenHidesTheButton()
    {
        // With "times" at 1 the first fetch gets the 500 and the next one is answered normally, so
        // the retry in the same test can succeed.
        panel->fault({{"path", "/ConFigOss.json"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
        auto vm = startPage();
        QVERIFY(vm->hasError());
        QVERIFY(vm->showConfigRetry());
        QSignalSpy errors(vm.get(), &LoginViewModel::errorMessageChanged);
        vm->checkApiAvailability();
        // The box goes at the start of the retry, before any answer.
        QVERIFY(!vm->hasError());
        QVERIFY(vm->isCheckingConfig());
        // A second press while the check runs does nothing.
        vm->checkApiAvailability();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isCheckingConfig(), 10000);
        QVERIFY(vm->configReady());
        QVERIFY(!vm->showConfigRetry());
        QVERIFY(!vm->hasError());
        // One fetch from the start and one from the retry. A third would mean that the second
        // press was not ignored.
        QCOMPARE(int(panel->requestsTo("/ConFigOss.json").size()), 2);
    }

    // startPage() would not do here: with a sign-in pending and the check failed, it would wait
    // its full 15 seconds and then warn.
    void retrySuccessStartsThePendingAutomaticSignIn()
    {
        store(true, false, kEmail, kPassword);
        panel->fault({{"path", "/ConFigOss.json"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
        auto vm = makeViewModel();
        QSignalSpy navigation(vm.get(), &LoginViewModel::navigateRequested);
        vm->start();
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasError() && !vm->isCheckingConfig(), 10000);
        // The saved sign-in is still waiting for a usable configuration, and it has to be neither
        // sent nor given up; the retry below relies on it.
        QCOMPARE(vm->autoLoginSettled(), false);
        QCOMPARE(loginRequests(), 0);
        vm->checkApiAvailability();
        QTRY_COMPARE_WITH_TIMEOUT(navigation.size(), 1, 10000);
        QCOMPARE(navigation.first().at(0).toString(), u"/home"_s);
        QCOMPARE(loginRequests(), 1);
        // Waited for, since the navigation may be announced before the automatic sign-in is marked
        // as settled.
        QTRY_VERIFY(vm->autoLoginSettled());
    }

    // --- saved sign-in data --------------------------------------------------------------

    void savedCredentials_data()
    {
        // The first four columns are what is stored, the next five what the page must show and do,
        // and the last whether it says that the password was not kept. For example, "automatic"
        // stores both texts with the automatic flag, shows both, ticks that box and sends one
        // sign-in.
        QTest::addColumn<QVariant>("autoLogin"); // bool or invalid (nothing stored)
        QTest::addColumn<QVariant>("remember");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shownEmail");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<bool>("autoTicked");
        QTest::addColumn<bool>("rememberTicked");
        QTest::addColumn<bool>("signsIn");
        QTest::addColumn<bool>("notKept");
        QTest::newRow("nothing saved") << QVariant() << QVariant() << QString() << QString() << QString() << QString()
                                       << false << false << false << false;
        // A password is in the store, but neither flag is on, so the field stays empty and the
        // page does not mention it.
        QTest::newRow("e-mail, both flags off") << QVariant(false) << QVariant(false) << kEmail << kPassword << kEmail
                                                << QString() << false << false << false << false;
        QTest::newRow("remember") << QVariant(false) << QVariant(true) << kEmail << kPassword << kEmail << kPassword
                                  << false << true << false << false;
        // The keyring did not answer when the password was saved: the page says why it is empty.
        QTest::newRow("remember, the password not kept") << QVariant(false) << QVariant(true) << kEmail << QString()
                                                         << kEmail << QString() << false << true << false << true;
        // The flag alone is not enough to sign in: the box is ticked, nothing is sent and the page
        // tells that the password is missing.
        QTest::newRow("automatic without password") << QVariant(true) << QVariant(false) << kEmail << QString()
                                                    << kEmail << QString() << true << false << false << true;
        QTest::newRow("automatic") << QVariant(true) << QVariant(false) << kEmail << kPassword << kEmail << kPassword
                                   << true << false << true << false;
        // Without an e-mail the password is still shown, but the box stays clear although the
        // stored flag is true.
        QTest::newRow("password without e-mail") << QVariant(false) << QVariant(true) << QString() << kPassword
                                                 << QString() << kPassword << false << false << false << false;
    }
    void savedCredentials()
    {
        QFETCH(QVariant, autoLogin);
        QFETCH(QVariant, remember);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, shownEmail);
        QFETCH(QString, shownPassword);
        QFETCH(bool, autoTicked);
        QFETCH(bool, rememberTicked);
        QFETCH(bool, signsIn);
        QFETCH(bool, notKept);
        // An invalid QVariant would turn into false, so validity is tested first to keep "nothing
        // stored" apart from "stored as off".
        store(autoLogin.isValid() ? std::optional<bool>(autoLogin.toBool()) : std::nullopt,
              remember.isValid() ? std::optional<bool>(remember.toBool()) : std::nullopt, email, password);
        auto vm = makeViewModel();
        // The spy has to be connected before start(), because the automatic sign-in may navigate
        // while the page is settling. That is why startPage() is not used here.
        QSignalSpy navigation(vm.get(), &LoginViewModel::navigateRequested);
        vm->start();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isCheckingConfig() && vm->autoLoginSettled() && !vm->isAutoLoggingIn(), 15000);
        QCOMPARE(vm->email(), shownEmail);
        QCOMPARE(vm->password(), shownPassword);
        QCOMPARE(vm->autoLoginChecked(), autoTicked);
        QCOMPARE(vm->rememberAccountChecked(), rememberTicked);
        QCOMPARE(vm->passwordNotKept(), notKept);
        // The update check belongs to the automatic sign-in: rows that do not sign in expect no
        // check either. In the one row that does, the check, the request, the navigation and the
        // tray update each happen exactly once.
        QCOMPARE(ports.updateChecks, signsIn ? 1 : 0);
        QCOMPARE(loginRequests(), signsIn ? 1 : 0);
        QCOMPARE(navigation.size(), signsIn ? 1 : 0);
        QCOMPARE(ports.trayUpdates, signsIn ? 1 : 0);
        QVERIFY(!vm->hasError());
        if (signsIn) {
            QVERIFY(api->token());
            QCOMPARE(providers->currentPageLabel.state(), PageLabel::dashboard);
        }
    }

    void failedAutomaticSignInLeavesNoMessage()
    {
        // The panel refuses this password. One request goes out, and the page then becomes an
        // ordinary form with both fields filled in and the button ready for use.
        store(true, false, kEmail, u"stale-password"_s);
        auto vm = startPage();
        QCOMPARE(loginRequests(), 1);
        QVERIFY(!vm->hasError());
        QVERIFY(vm->autoLoginSettled());
        QCOMPARE(vm->email(), kEmail);
        QCOMPARE(vm->password(), u"stale-password"_s);
        QCOMPARE(vm->buttonState(), LoginViewModel::Action);
        QVERIFY(!api->token());
    }

    void anUpdateReplacesTheAutomaticSignIn()
    {
        store(true, false, kEmail, kPassword);
        // This is the answer that the recording port gives to the update check; its content has to
        // reach the dialog unchanged.
        ports.update = QVariantMap{{u"tag_name"_s, u"v9.9.9"_s}};
        auto vm = startPage();
        QTRY_COMPARE(ports.dialogs.size(), 1);
        QCOMPARE(ports.dialogs.first().value(u"tag_name"_s).toString(), u"v9.9.9"_s);
        QCOMPARE(loginRequests(), 0);
        QVERIFY(vm->autoLoginSettled());
        // Never again on this page.
        run(asDone(vm->attemptAutoLoginIfNeeded()));
        // Both counts are the same as before the second attempt, so that call neither looked for
        // updates again nor signed in.
        QCOMPARE(ports.updateChecks, 1);
        QCOMPARE(loginRequests(), 0);
    }

    void aFailingUpdateCheckStillSignsIn()
    {
        store(true, false, kEmail, kPassword);
        // The update port throws, and the exception must not leave the automatic sign-in: exactly
        // one request still follows.
        ports.updateThrows = true;
        auto vm = startPage();
        QCOMPARE(loginRequests(), 1);
        QVERIFY(api->token());
    }

    // --- manual sign-in ------------------------------------------------------------------

    void manualSignInSaves_data()
    {
        // Both boxes at once is not a case, because a ticked box locks the other. Either box saves
        // the e-mail and the password; they differ only in which flag is stored as true.
        QTest::addColumn<bool>("autoBox");
        QTest::addColumn<bool>("rememberBox");
        QTest::addColumn<QString>("savedEmail");
        QTest::addColumn<QString>("savedPassword"); // in the secure store; empty = removed
        QTest::addColumn<bool>("savedAuto");
        QTest::addColumn<bool>("savedRemember");
        QTest::newRow("automatic box") << true << false << kEmail << kPassword << true << false;
        QTest::newRow("remember box") << false << true << kEmail << kPassword << false << true;
        QTest::newRow("neither") << false << false << QString() << QString() << false << false;
    }
    void manualSignInSaves()
    {
        QFETCH(bool, autoBox);
        QFETCH(bool, rememberBox);
        QFETCH(QString, savedEmail);
        QFETCH(QString, savedPassword);
        QFETCH(bool, savedAuto);
        QFETCH(bool, savedRemember);
        // Earlier data that "neither" must clear.
        store(false, true, u"old@orvane.test"_s, u"old-password"_s);
        auto vm = startPage();
        QVERIFY(vm->configReady());
        vm->setEmail(u"  "_s + kEmail + u" "_s); // the panel client trims
        vm->setPassword(kPassword);
        // The stored flag ticked the remember box at start-up, and while it is ticked the
        // automatic box cannot be set. Without this line the "automatic box" row would leave its
        // box clear.
        vm->setRememberAccountChecked(false);
        vm->setAutoLoginChecked(autoBox);
        vm->setRememberAccountChecked(rememberBox);
        QSignalSpy navigation(vm.get(), &LoginViewModel::navigateRequested);
        vm->login();
        // Checked with no wait: login() has to enter the loading state before it returns.
        QCOMPARE(vm->buttonState(), LoginViewModel::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(navigation.size(), 1, 10000);
        QCOMPARE(navigation.first().at(0).toString(), u"/home"_s);
        QCOMPARE(navigation.first().at(1).toBool(), true);
        QTRY_VERIFY(!vm->isLoading());
        QVERIFY(!vm->hasError());
        QCOMPARE(ports.trayUpdates, 1);
        QCOMPARE(providers->currentPageLabel.state(), PageLabel::dashboard);

        // The e-mail is saved as typed, with its two leading spaces and one trailing space,
        // although the panel received it trimmed.
        const QString expectedEmail = savedEmail.isEmpty() ? QString() : u"  "_s + kEmail + u" "_s;
        // The "?" stands for a missing entry. In the "neither" row the e-mail must therefore be
        // stored as an empty text, not removed.
        QCOMPARE(run(prefs->getString(Preferences::kEmail)).value->value_or(u"?"_s), expectedEmail);
        QCOMPARE(prefs->getBool(Preferences::kAutoLogin), std::optional<bool>(savedAuto));
        QCOMPARE(prefs->getBool(Preferences::kRememberAccount), std::optional<bool>(savedRemember));
        QTRY_COMPARE(secure->entries().value(Preferences::kPassword), savedPassword);
        // value() returns an empty string for a missing key as well, so this line tells a removed
        // password from one stored as empty.
        QCOMPARE(secure->entries().contains(Preferences::kPassword), !savedPassword.isEmpty());
        // Never in the preference file.
        QVERIFY(!prefsFile().contains("password\""));
        // The check above looks for a key whose name ends in "password"; this one looks for the
        // secret itself, under whatever key it might have been written.
        QVERIFY(!prefsFile().contains(kPassword.toUtf8()));
    }

    void refusedSignInShowsThePanelTextAndStoresNothing()
    {
        auto vm = startPage();
        vm->setEmail(kEmail);
        vm->setPassword(u"wrong-password"_s);
        vm->setAutoLoginChecked(true);
        vm->login();
        // Waits for both, so that the checks below run on the finished state: loading over and the
        // message in place.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading() && vm->hasError(), 10000);
        QCOMPARE(vm->errorMessage(), u"登录失败: Wrong e-mail or password"_s);
        QCOMPARE(vm->buttonState(), LoginViewModel::Action);
        QCOMPARE(vm->password(), u"wrong-password"_s);
        // An empty optional, not false: the box was ticked, but the flags are written after a
        // successful sign-in and nothing was stored before.
        QCOMPARE(prefs->getBool(Preferences::kAutoLogin), std::optional<bool>());
        QVERIFY(secure->entries().isEmpty());
        QCOMPARE(ports.trayUpdates, 0);
        // The user may try again at once.
        vm->setPassword(kPassword);
        QSignalSpy navigation(vm.get(), &LoginViewModel::navigateRequested);
        vm->login();
        // The old message must go as soon as the new attempt begins, before the panel has
        // answered.
        QVERIFY(!vm->hasError());
        QTRY_COMPARE_WITH_TIMEOUT(navigation.size(), 1, 10000);
    }

    void nothingHappensBeforeTheConfigurationIsReady()
    {
        // No "times" limit, so the configuration stays out of reach for the whole test.
        panel->fault({{"path", "/ConFigOss.json"}, {"status", 500}, {"body", "{}"}});
        auto vm = startPage();
        QVERIFY(!vm->configReady());
        vm->setEmail(kEmail);
        vm->setPassword(kPassword);
        vm->login(); // Enter in the password field
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a sign-in sent anyway would reach the panel by now
        // The view-model itself has to hold the request back. The Enter key calls login()
        // directly, so a disabled button would not be enough.
        QCOMPARE(loginRequests(), 0);
        QVERIFY(!vm->isLoading());
    }

    void emptyFieldsAreRefusedWithTheirMessages_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        // One press reports both fields; the check does not stop at the first empty one.
        QTest::newRow("both") << QString() << QString() << u"Please enter a valid email address"_s
                              << u"Please input password"_s;
        QTest::newRow("password") << kEmail << QString() << QString() << u"Please input password"_s;
        QTest::newRow("e-mail") << QString() << kPassword << u"Please enter a valid email address"_s << QString();
    }
    void emptyFieldsAreRefusedWithTheirMessages()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        auto vm = startPage();
        QVERIFY(vm->configReady());
        QCOMPARE(vm->emailError(), QString()); // never validated by itself
        vm->setEmail(email);
        vm->setPassword(password);
        vm->login();
        QCOMPARE(vm->emailError(), emailError);
        QCOMPARE(vm->passwordError(), passwordError);
        // The refusal happens inside login(), so the loading state is not left switched on.
        QVERIFY(!vm->isLoading());
        QTest::qWait(orv::test::scaled(100)); // fixed on purpose: a sign-in sent anyway would reach the panel by now
        QCOMPARE(loginRequests(), 0);
    }

    void disposedPageChangesNothing()
    {
        // The delay keeps the check open long enough for dispose() to be called while the request
        // is still under way.
        panel->fault({{"path", "/ConFigOss.json"}, {"delay_ms", 400}});
        auto vm = makeViewModel();
        vm->start();
        QVERIFY(vm->isCheckingConfig());
        vm->dispose();
        // Fixed on purpose: it proves nothing follows. The panel holds its answer 400 ms; the span
        // outlasts that, scaled with the machine's pace.
        QTest::qWait(orv::test::scaled(900));
        // The flag staying true is the proof: the late answer would have cleared it, so after
        // dispose() the answer no longer changes the view-model.
        QVERIFY(vm->isCheckingConfig());
        QVERIFY(!vm->configReady());
    }

    // --- boxes and menus -----------------------------------------------------------------

    void oneTickedBoxLocksTheOther()
    {
        // A tick is ignored while the other box is ticked; the two do not swap. The steps go
        // through both directions: automatic blocks remember, then, once automatic is cleared,
        // remember blocks automatic.
        auto vm = makeViewModel();
        vm->setAutoLoginChecked(true);
        vm->setRememberAccountChecked(true);
        QVERIFY(!vm->rememberAccountChecked());
        vm->setAutoLoginChecked(false);
        vm->setRememberAccountChecked(true);
        QVERIFY(vm->rememberAccountChecked());
        vm->setAutoLoginChecked(true);
        QVERIFY(!vm->autoLoginChecked());
    }

    void themeMenuWritesTheThemeSettings()
    {
        auto vm = makeViewModel();
        vm->setThemeMode(u"system"_s);
        QCOMPARE(vm->themeMode(), u"system"_s);
        vm->setThemeMode(u"dark"_s);
        QCOMPARE(vm->themeMode(), u"dark"_s);
        // The choice has to arrive in the provider's state and, through it, in the global
        // configuration, so both are read.
        QCOMPARE(providers->themeSetting.state().themeMode, ThemeMode::dark);
        QCOMPARE(global->config.themeProps.themeMode, ThemeMode::dark);
        vm->togglePureBlack();
        QVERIFY(providers->themeSetting.state().pureBlack);
        vm->setPureBlack(false);
        QVERIFY(!providers->themeSetting.state().pureBlack);

        // No custom colour: the first cell is the selected one.
        QAbstractItemModelTester tester(vm->colorChoices(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // An invalid QVariant means no custom colour. It is a choice of its own, the first of the
        // twenty cells, so the selected index is 0 and not -1.
        vm->setPrimaryColor(QVariant());
        QCOMPARE(vm->selectedColorIndex(), 0);
        QCOMPARE(vm->colorChoices()->count(), 20);
        QVERIFY(vm->colorChoices()->get(0).value(u"selected"_s).toBool());
        // The value is ARGB with full opacity and sits in the third cell, so index 2 is expected.
        // The model tester above stays attached while the selection moves and reports any
        // inconsistent model behaviour as a test failure.
        vm->setPrimaryColor(QVariant::fromValue(quint32(0xFF2196F3)));
        QCOMPARE(providers->themeSetting.state().primaryColor, std::optional<quint32>(0xFF2196F3));
        QCOMPARE(vm->selectedColorIndex(), 2);
        QCOMPARE(vm->colorChoices()->get(2).value(u"argb"_s).toUInt(), 0xFF2196F3u);
        vm->setPrimaryColor(QVariant());
        QCOMPARE(providers->themeSetting.state().primaryColor, std::optional<quint32>());
        QCOMPARE(vm->selectedColorIndex(), 0);
    }

    void languageMenu_data()
    {
        QTest::addColumn<QVariant>("stored"); // text or invalid (system)
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("marked"); // the marked entry's value, "" for none
        QTest::newRow("system") << QVariant() << QString() << u"system"_s;
        QTest::newRow("zh_CN") << QVariant(u"zh_CN"_s) << u"中文简体"_s << u"zh_CN"_s;
        QTest::newRow("zh_TW") << QVariant(u"zh_TW"_s) << u"中文繁體"_s << u"zh_TW"_s;
        QTest::newRow("en") << QVariant(u"en"_s) << u"English"_s << u"en"_s;
        QTest::newRow("ja") << QVariant(u"ja"_s) << u"日本語"_s << u"ja"_s;
        // The name and the mark follow different rules. "en_US" is shown as English, but no entry
        // has exactly that value, so none is marked.
        QTest::newRow("en_US") << QVariant(u"en_US"_s) << u"English"_s << QString();
        // "zh" alone fits neither Chinese entry, so the code itself is shown and nothing is
        // marked. The same happens with "de", which the menu does not offer.
        QTest::newRow("zh alone") << QVariant(u"zh"_s) << u"zh"_s << QString();
        QTest::newRow("de") << QVariant(u"de"_s) << u"de"_s << QString();
    }
    void languageMenu()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(QString, marked);
        auto vm = makeViewModel();
        // The update function gets the old settings and returns a changed copy, so everything but
        // the locale stays as it was. An empty locale stands for following the system.
        providers->appSetting.updateState([&](const AppSettingProps& old) {
            AppSettingProps next = old;
            next.locale = stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt;
            return next;
        });
        QCOMPARE(vm->localeDisplayName(), shown);
        QStringList values, markedValues;
        for (const QVariantMap& entry : vm->languageEntries()->maps()) {
            values << entry.value(u"value"_s).toString();
            if (entry.value(u"current"_s).toBool())
                markedValues << entry.value(u"value"_s).toString();
        }
        // The order is part of the check: the system entry first, then the languages sorted by
        // code.
        QCOMPARE(values, (QStringList{u"system"_s, u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s,
                                      u"zh_TW"_s}));
        // Marked entries are gathered in a list, so a second marked entry would fail here too, not
        // just a wrong one.
        QCOMPARE(markedValues, marked.isEmpty() ? QStringList() : QStringList{marked});
        QCOMPARE(vm->languageEntries()->get(0).value(u"text"_s).toString(), u"Default"_s);
    }

    // Each step tells of exactly the properties it changes, each through its own signal.
    void eachPropertyTellsOfItsOwnChange_data()
    {
        // The lists are compared whole and in order, so a property that is announced without need
        // fails the row just as a missing one does. "colour", for example, must tell of the colour
        // and of the selected index, and of nothing else.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("eye") << u"eye"_s << QStringList{u"obscurePassword"_s};
        QTest::newRow("remember box") << u"remember"_s << QStringList{u"rememberAccountChecked"_s};
        QTest::newRow("auto box") << u"auto"_s << QStringList{u"autoLoginChecked"_s};
        // The e-mail is filled in and the password is empty, so login() stops at the check: the
        // password message changes, while the e-mail message and the loading state stay silent.
        QTest::newRow("no password") << u"sign in"_s << QStringList{u"passwordError"_s};
        QTest::newRow("theme mode") << u"dark"_s << QStringList{u"themeMode"_s};
        QTest::newRow("pure black") << u"black"_s << QStringList{u"pureBlack"_s};
        QTest::newRow("colour") << u"colour"_s
                                << QStringList{u"primaryColor"_s, u"selectedColorIndex"_s};
        QTest::newRow("language") << u"language"_s
                                  << QStringList{u"localeText"_s, u"localeDisplayName"_s};
        // Setting the value it already has must announce nothing.
        QTest::newRow("same theme mode again") << u"same mode"_s << QStringList{};
    }
    void eachPropertyTellsOfItsOwnChange()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, told);
        // The page is settled and the fields are filled before the recorder is attached, so that
        // their own notifications do not end up in the record.
        auto vm = startPage();
        QVERIFY(vm->configReady());
        vm->setEmail(kEmail);
        vm->setPassword(QString());
        // Kept so that the "dark" step picks a mode other than the current one, and "same mode"
        // exactly the current one, whatever the default is.
        const QString mode = vm->themeMode();
        NotifyRecord record(vm.get());
        if (step == u"eye"_s)
            vm->setObscurePassword(false);
        else if (step == u"remember"_s)
            vm->setRememberAccountChecked(true);
        else if (step == u"auto"_s)
            vm->setAutoLoginChecked(true);
        else if (step == u"sign in"_s)
            vm->login();
        else if (step == u"dark"_s)
            vm->setThemeMode(mode == u"dark"_s ? u"light"_s : u"dark"_s);
        else if (step == u"black"_s)
            vm->togglePureBlack();
        else if (step == u"colour"_s)
            vm->setPrimaryColor(QVariant::fromValue(quint32(0xFF2196F3)));
        else if (step == u"language"_s)
            vm->setLocale(u"zh_CN"_s);
        else if (step == u"same mode"_s)
            vm->setThemeMode(mode);
        QVERIFY2(record.faults().isEmpty(), qPrintable(record.faults().join(u"; "_s)));
        QCOMPARE(record.told(), told);
    }

    void languageChoicesWriteTheLocale()
    {
        auto vm = makeViewModel();
        vm->setLocale(u"zh_CN"_s);
        QCOMPARE(providers->appSetting.state().locale, std::optional<QString>(u"zh_CN"_s));
        QCOMPARE(global->config.appSetting.locale, std::optional<QString>(u"zh_CN"_s));
        // "system" is a menu value, not a locale: choosing it clears the stored locale, and the
        // word itself is not saved.
        vm->setLocale(u"system"_s);
        QCOMPARE(providers->appSetting.state().locale, std::optional<QString>());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this .cpp file; it has
// to come after the class.
QTEST_MAIN(TstLoginViewModel)
#include "tst_LoginViewModel.moc"
