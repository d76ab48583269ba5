// The sign-in page in a real window against the demo panel process: typing the account and
// pressing the button signs in; the page renders at the three widths in English and Chinese.
#include "PanelPageView.h"
#include "PanelScreenTestSupport.h"
#include "support/AccessibleWalk.h"
#include "support/QuickItems.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "l10n/AppLocalizations.h"
#include "screens/panel/login/LoginViewModel.h"
#include "screens/panel/subscription/SubscriptionCardViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

using orvtest::typeText;

namespace {
// Both pages are loaded from QML resources built into the program, so a moved or renamed page
// breaks these paths when the test runs, not when it compiles.
const QUrl kLoginPage(u"qrc:/qt/qml/Orvane/Screens/Panel/LoginPage.qml"_s);
const QUrl kCard(u"qrc:/qt/qml/Orvane/Screens/Panel/DashboardSubscriptionCard.qml"_s);
} // namespace

// One demo panel process serves the whole class, while init() builds the stores, services and
// ports anew before each test row. A page test makes a view-model, shows the QML page on it,
// drives the window with real mouse and key events, and then checks the view-model, the recording
// ports and the secure store. Members are destroyed in reverse order of declaration, so providers
// goes before the global state it was built on, and the api before its clock.
class TstLoginPageQuick : public QObject {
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

    // The view-model receives raw pointers to fixture members, so it has to be gone before init()
    // replaces them; the tests keep it in a local variable for that reason. start() is not called
    // here or in the page tests, which show the page and then wait for the check to finish.
    std::unique_ptr<LoginViewModel> makeViewModel()
    {
        auto vm = std::make_unique<LoginViewModel>();
        vm->setDeps(LoginDeps{.config = config.get(), .api = api.get(), .preferences = prefs.get(),
                              .providers = providers.get(), .ports = &ports, .timers = &eventLoop});
        return vm;
    }

    // What the pages' own view-models are handed.
    PageContext pageContext;

    // The context is a member because the page is given its address, and a local one would be gone
    // once this method returns. It is filled again on each call since init() replaces api and
    // prefs.
    std::unique_ptr<QQuickView> show(const QUrl& url, QObject* viewModel, int width, int height)
    {
        pageContext = PageContext{.api = api.get(), .preferences = prefs.get()};
        return showPanelPage(url, viewModel, width, height, &pageContext);
    }

    // Searches all descendants of the root item by objectName and type, not the root itself. The
    // result is null when nothing matches, so a renamed object in the QML shows up here as a null
    // pointer.
    template <class T> T* find(QQuickView& view, const char* name)
    {
        return view.rootObject()->findChild<T*>(QString::fromLatin1(name));
    }

    // Without the environment variable the pictures land in the temporary directory and are
    // deleted with it, so set the variable to keep them. Creating a path that already exists
    // counts as success, so repeated calls do no harm.
    QString shotDir() const
    {
        QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR", dir->filePath(u"shots"_s));
        QDir().mkpath(out);
        return out;
    }

private slots:
    // Runs once, before the first test. If the port check fails here, Qt Test runs none of the
    // test functions.
    void initTestCase()
    {
        // No assistive tool is attached during a test run, so Qt is told to behave as if one were;
        // the accessible names are read later through the same interfaces.
        QAccessible::setActive(true);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }

    // Runs before each data row, not just before each function. The language is set back to
    // English because rows of other tests load Japanese or Chinese, and the panel is reset because
    // it outlives the row that set a fault on it.
    void init()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        secure = std::make_unique<InMemorySecureStore>();
        prefs = std::make_unique<Preferences>(dir->filePath(u"shared_preferences.json"_s), *secure);
        api = std::make_unique<ApiService>(ApiService::Options{.timers = &panelClock});
        config = std::make_unique<ConfigService>(
            *api, ConfigService::Options{.sources = {panel->base() + u"/ConFigOss.json"_s}});
        // The two services refer to each other: the configuration service is built on a reference
        // to the api, and the api is then handed a pointer back. The api therefore has to exist
        // first.
        api->setConfig(config.get());
        global = std::make_unique<GlobalState>();
        providers = std::make_unique<StateProviders>(*global);
        // Assigned in place, so the counters start from zero while the object keeps the address
        // that view-models are given.
        ports = RecordingLoginPorts{};
    }

    void signsInThroughTheView_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 400;
        QTest::newRow("wide") << 1200;
    }
    void signsInThroughTheView()
    {
        QFETCH(int, width);
        auto vm = makeViewModel();
        // The view is declared after the view-model, here and in the other tests, so it is
        // destroyed first and no QML binding outlives the object it reads.
        auto view = show(kLoginPage, vm.get(), width, 900);
        QVERIFY(view);
        // The signal belongs to the QML root item and has no C++ member pointer, hence the string
        // form. Its parameter types must match the QML declaration exactly, or the spy does not
        // connect.
        QSignalSpy navigation(view->rootObject(), SIGNAL(navigate(QString, bool)));
        // The configuration comes from another process over HTTP, so this wait gets ten seconds in
        // place of the usual five.
        QTRY_VERIFY_WITH_TIMEOUT(vm->configReady(), 10000);
        auto* button = find<QQuickItem>(*view, "loginButton");
        QVERIFY(button);
        QTRY_VERIFY(button->isEnabled());

        auto* email = find<QQuickItem>(*view, "emailFieldInput");
        auto* password = find<QQuickItem>(*view, "passwordFieldInput");
        QVERIFY(email && password);
        // The click goes to the window, so the point inside the field, 80 in from its left edge
        // and halfway down, is first mapped to scene coordinates.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, email->mapToScene(QPointF(80, email->height() / 2)).toPoint());
        QTRY_VERIFY(email->hasActiveFocus());
        typeText(view.get(), u"demo@orvane.test"_s);
        // Proves that typed text reaches the view-model through the page, not merely that the
        // field displays it.
        QCOMPARE(vm->email(), u"demo@orvane.test"_s);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          password->mapToScene(QPointF(80, password->height() / 2)).toPoint());
        QTRY_VERIFY(password->hasActiveFocus());
        typeText(view.get(), u"demo-password"_s);
        QCOMPARE(vm->password(), u"demo-password"_s);

        // The remember option, by its text.
        auto* remember = find<QQuickItem>(*view, "rememberBoxText");
        QVERIFY(remember);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          remember->mapToScene(QPointF(remember->width() / 2, remember->height() / 2)).toPoint());
        // The click landed on the text and not on the box, so this shows that the label toggles
        // the option too.
        QTRY_VERIFY(vm->rememberAccountChecked());

        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        // The spy listens to the page, not the view-model, so one entry shows that the page passes
        // the request on.
        QTRY_COMPARE_WITH_TIMEOUT(navigation.size(), 1, 10000);
        QCOMPARE(navigation.first().at(0).toString(), u"/home"_s);
        QVERIFY(api->token());
        QCOMPARE(ports.trayUpdates, 1);
        // The other results are checked at once, but the stored password is waited for, as its
        // write may end after the navigation.
        QTRY_COMPARE(secure->entries().value(Preferences::kPassword), u"demo-password"_s);
    }

    // A screen reader finds a name, in the current language, for every control of the page:
    // the fields, both options, the sign-in button, the menus and links.
    void everyControlIsNamed_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("locale");
        QTest::newRow("400 en") << 400 << u"en"_s;
        QTest::newRow("1200 en") << 1200 << u"en"_s;
        QTest::newRow("800 ja") << 800 << u"ja"_s;
    }
    void everyControlIsNamed()
    {
        QFETCH(int, width);
        QFETCH(QString, locale);
        // Loaded before the page is built, so the names are created in the row's language from the
        // start.
        AppLocalizations::load(*LocaleId::fromTag(locale));
        auto vm = makeViewModel();
        auto view = show(kLoginPage, vm.get(), width, 900);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(vm->configReady(), 10000);
        QVERIFY2(orvtest::windowQuiet(view.get()), "the page kept drawing"); // its controls have come in
        int operable = 0;
        const QStringList unnamed = orvtest::unnamedControls(view.get(), &operable);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        // Guards the check above: a walk that found no controls at all would also return an empty
        // list of unnamed ones.
        QVERIFY(operable >= 5);
        // The fields are named by their titles at every width (above them on wide windows, their
        // labels on narrow ones); the hint describes them.
        QAccessibleInterface* email = QAccessible::queryAccessibleInterface(find<QQuickItem>(*view, "emailFieldInput"));
        QVERIFY(email);
        // The expected text comes from the loaded localization, so the same comparison serves the
        // English and the Japanese rows.
        QCOMPARE(email->text(QAccessible::Name), appLocalizations().email());
        QCOMPARE(email->text(QAccessible::Description), appLocalizations().pleaseInputYourEmail());
        QAccessibleInterface* password = QAccessible::queryAccessibleInterface(find<QQuickItem>(*view, "passwordFieldInput"));
        QVERIFY(password);
        QCOMPARE(password->text(QAccessible::Name), appLocalizations().password());
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(find<QQuickItem>(*view, "loginButton"));
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), appLocalizations().login());
    }

    // The e-mail is set on the view-model and the password is typed, so the Return key is what
    // submits the form. A wrong password gives a visible result: the panel's refusal proves that
    // the request was sent.
    void enterInThePasswordFieldSignsIn()
    {
        auto vm = makeViewModel();
        auto view = show(kLoginPage, vm.get(), 800, 900);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(vm->configReady(), 10000);
        vm->setEmail(u"demo@orvane.test"_s);
        auto* password = find<QQuickItem>(*view, "passwordFieldInput");
        password->forceActiveFocus();
        typeText(view.get(), u"wrong"_s);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasError(), 10000);
        auto* errorText = find<QQuickItem>(*view, "errorText");
        QVERIFY(errorText);
        // English is loaded, yet the prefix is expected in Chinese; the part after the colon is
        // the panel's own message.
        QCOMPARE(errorText->property("text").toString(), u"登录失败: Wrong e-mail or password"_s);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("available");
        QTest::newRow("en") << u"en"_s << true;
        QTest::newRow("zh_CN") << u"zh_CN"_s << true;
        QTest::newRow("en unavailable") << u"en"_s << false;
    }
    void screenshots()
    {
        QFETCH(QString, locale);
        QFETCH(bool, available);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        // The fault has no "times" limit because each of the three widths builds its own page and
        // fetches the configuration again.
        if (!available)
            panel->fault({{"path", "/ConFigOss.json"}, {"status", 500}, {"body", "{}"}});
        for (const int width : {400, 800, 1200}) {
            auto vm = makeViewModel();
            auto view = show(kLoginPage, vm.get(), width, 800);
            QVERIFY(view);
            // Nothing is saved in this test, so the automatic sign-in settles even in the
            // unavailable row. With a saved sign-in pending it would stay unsettled until a retry
            // succeeds.
            QTRY_VERIFY_WITH_TIMEOUT(!vm->isCheckingConfig() && vm->autoLoginSettled(), 10000);
            if (available) {
                QVERIFY2(orvtest::windowQuiet(view.get()), "the page kept drawing");
            } else {
                // The retry button's spinner turns for ever: the picture once the button stands.
                QQuickItem* retry = nullptr;
                // The assignment sits inside the condition so that each poll looks the item up
                // again; the button may not exist at the first try.
                QTRY_VERIFY((retry = orvtest::visibleItem(view.get(), u"retryButton"_s)) != nullptr);
                QVERIFY(orvtest::itemStill(view.get(), retry));
            }
            const QImage image = view->grabWindow();
            // The first arg() call fills %1 and %2 together and the second fills %3, giving names
            // such as login-en-unavailable-400.png or login-zh_CN-800.png.
            const QString file = QDir(shotDir()).filePath(
                u"login-%1%2-%3.png"_s.arg(locale, available ? QString() : u"-unavailable"_s).arg(width));
            QVERIFY(image.save(file));
            // The grabbed image is measured in device pixels: at a ratio of 2 a window 400 wide
            // gives an image 800 wide, and the division brings it back to 400.
            QCOMPARE(image.width() / int(image.devicePixelRatio()), width);
            // A blank page would still save as a valid picture, so colours are sampled on a coarse
            // grid. At 400 by 800 and ratio 1 that is 31 columns by 48 rows, 1488 points, which
            // must show more than ten colours.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 17)
                for (int x = 0; x < image.width(); x += 13)
                    colours.insert(image.pixel(x, y));
            QVERIFY(colours.size() > 10);
        }
    }

    void subscriptionCardShowsTheAccount()
    {
        // No sign-in page runs its availability check here, so the host is selected by hand before
        // the direct sign-in.
        selectHost(*api, *config, panel->base());
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
        // Both notifiers live outside the loop and serve both languages, while the view-model is
        // new each time, so the address starts masked again.
        SubscribeInfoNotifier subscribeInfo(*api);
        UserInfoNotifier userInfo;
        for (const QString& locale : {u"en"_s, u"zh_CN"_s}) {
            AppLocalizations::load(*LocaleId::fromTag(locale));
            SubscriptionCardViewModel vm;
            vm.setDeps(SubscriptionCardDeps{.api = api.get(), .subscribeInfo = &subscribeInfo, .userInfo = &userInfo,
                                            .nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); }});
            auto view = show(kCard, &vm, 400, 260);
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), 10000);
            auto* email = find<QQuickItem>(*view, "subscriptionEmail");
            QVERIFY(email);
            QCOMPARE(email->property("text").toString(), u"d****e.test"_s);
            auto* mask = find<QQuickItem>(*view, "emailMaskButton");
            QTest::mouseClick(view.get(), Qt::LeftButton, {},
                              mask->mapToScene(QPointF(mask->width() / 2, mask->height() / 2)).toPoint());
            QTRY_COMPARE(email->property("text").toString(), u"demo@orvane.test"_s);
            QVERIFY2(orvtest::windowQuiet(view.get()), "the card kept drawing");
            QVERIFY(view->grabWindow().save(QDir(shotDir()).filePath(u"subscription-card-%1-400.png"_s.arg(locale))));
        }
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc file has to be included below,
// after the full class definition.
QTEST_MAIN(TstLoginPageQuick)
#include "tst_LoginPageQuick.moc"
