#pragma once

// The whole client in this process, as the host runs it: the host's link and shell (signals,
// launch at login in the test's home) around the composition root; and what a walk through it
// against the demo panel starts from: the deployment and the stored settings in the test's home.

#include "app/Providers.h"
#include "bridge/CoreLink.h"
#include "bridge/SecureStore.h"
#include "host/HostShell.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/ClientSeed.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

namespace orvtest {

struct WholeClient {
    static orv::Composition::Options optionsFor(orv::HostLink& link, orv::CoreLink& core, orv::TimerSource& timers,
                                                orv::TimerSource* carouselClock = nullptr)
    {
        orv::Composition::Options options;
        options.arguments = QCoreApplication::arguments();
        options.version = QStringLiteral("0.1.0");
        options.host = &link;
        options.coreLink = &core;
        options.timers = &timers;
        options.carouselClock = carouselClock;
        return options;
    }

    // `carouselClock`: the dashboard carousel's, none: the client's event-loop timers.
    explicit WholeClient(const ClientHome& home, orv::TimerSource* carouselClock = nullptr)
        : shell(*qGuiApp, link, orv::host::XdgAutostart(QStringLiteral("/opt/Orvane"), home.filePath(QStringLiteral("config/autostart"))))
        , composition(optionsFor(link, core, timers, carouselClock))
    {
        // A keyring that answers slowly on a loaded machine is still a keyring that answers.
        orv::KeychainSecureStore::setLimit(orv::test::scaled(orv::KeychainSecureStore::kDefaultLimit));
    }

    orv::HostLink link;
    orv::host::HostShell shell;
    // This client's own core link: bound and its core started with the client, gone with it.
    orv::QtTimerSource timers;
    orv::CoreLink core{timers};
    orv::Composition composition;
};

// Remote configuration, DNS answers, update manifest and chat page all from the panel at `base`
// (the deployment named in ORVANE_DEPLOYMENT); `extra` adds or replaces keys of the deployment.
inline bool useDeploymentOf(const ClientHome& home, const QString& base, const QJsonObject& extra = {})
{
    QJsonObject deployment = demoPanelDeployment(base);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        deployment.insert(it.key(), it.value());
    const QString path = home.filePath(QStringLiteral("deployment.json"));
    qputenv("ORVANE_DEPLOYMENT", path.toUtf8());
    return writeDeployment(path, deployment);
}

// The settings record the client finds stored when it starts.
inline bool storeSettings(const ClientHome& home, const QJsonObject& config)
{
    return storeSettings(home.preferencesPath(), config);
}

// The settings of a walk in English: no update check, the mixed port given, and the test's own
// application settings and core patch keys over these.
inline QJsonObject englishSettings(int mixedPort, const QJsonObject& appSetting = {}, const QJsonObject& patch = {})
{
    QJsonObject app{{QStringLiteral("autoCheckUpdate"), false}, {QStringLiteral("locale"), QStringLiteral("en")}};
    for (auto it = appSetting.begin(); it != appSetting.end(); ++it)
        app.insert(it.key(), it.value());
    QJsonObject patched{{QStringLiteral("mixed-port"), mixedPort}};
    for (auto it = patch.begin(); it != patch.end(); ++it)
        patched.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("appSetting"), app}, {QStringLiteral("patchClashConfig"), patched}};
}

// The home a walk in English against the demo panel at `base` starts from: its deployment, no
// update check, and a free mixed port.
inline bool prepareEnglishWalk(const ClientHome& home, const QString& base)
{
    return useDeploymentOf(home, base) && storeSettings(home, englishSettings(freePort()));
}

// Runs `walk` inside the client's event loop, then asks the client to quit as the system would;
// the exit code, or -1 when the walk did not get to its end.
inline int runWalk(WholeClient& client, const std::function<void(orv::Composition&)>& walk)
{
    orv::Composition& composition = client.composition;
    bool walked = false;
    QTimer::singleShot(0, &composition, [&] {
        walk(composition);
        walked = true;
        ::raise(SIGTERM);
    });
    const int code = composition.exec();
    return walked ? code : -1;
}

// The walk run in a fresh client; fails the test when the client did not quit cleanly after it.
inline void runWalkToTheEnd(const ClientHome& home, const std::function<void(orv::Composition&)>& walk)
{
    WholeClient client(home);
    const int code = runWalk(client, walk);
    if (!QTest::currentTestFailed())
        QCOMPARE(code, 0);
}

// Runs a whole test (`tests`, QTest::qExec of a test object) inside the event loop of one client
// started from `home`, so that its functions and rows walk the same running client one after the
// other; then asks the client to quit as the system would. The tests' result, else the client's
// exit code.
inline int runTestsInWholeClient(const ClientHome& home, const std::function<int(orv::Composition&)>& tests)
{
    int result = 1;
    WholeClient client(home);
    const int code = runWalk(client, [&](orv::Composition& composition) { result = tests(composition); });
    return result != 0 ? result : code;
}

// A test class's main(), after its QApplication: the class prepares its home (`prepare()`, false
// when something could not be set up, which ends the test saying `setUpFailed`), then its
// functions run in one client (`exec`: QTest::qExec, or the shard runner of a sharded class) with
// the client's composition in the class's `composition`.
template <class Test>
int runClassInWholeClient(Test& test, int argc, char** argv, const char* setUpFailed,
                          int (*exec)(QObject*, int, char**) = [](QObject* tests, int count, char** values) {
                              return QTest::qExec(tests, count, values);
                          })
{
    if (!test.prepare())
        qFatal("%s", setUpFailed);
    return runTestsInWholeClient(test.home, [&](orv::Composition& composition) {
        test.composition = &composition;
        return exec(&test, argc, argv);
    });
}

// True once the core of the composition's link has connected back.
inline std::function<bool()> coreConnected(orv::Composition& composition)
{
    return [&composition] { return composition.coreLink().service().isConnected(); };
}

// The root window once it shows and the core is on the client's socket; null when it did not
// come within `waitMs`.
inline QQuickWindow* shownRootWindow(orv::Composition& composition, const std::function<bool()>& coreConnected, orv::test::ScaledLimit waitMs)
{
    QQuickWindow* window = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            window = composition.rootWindow();
            return window && window->isVisible() && coreConnected();
        },
        waitMs);
    return shown && QTest::qWaitForWindowExposed(window, orv::test::scaled(5000)) ? window : nullptr;
}

// The page stack of the root window has stopped moving (it takes no clicks while a page slides
// or fades in).
inline bool navigatorSettled(QQuickWindow* window)
{
    QQuickItem* navigator = visibleItem(window, QStringLiteral("navigator"));
    return navigator && !navigator->property("busy").toBool();
}

// The item of that name once it shows with the page stack at rest; null (and a warning naming it)
// when it did not within the limit.
inline QQuickItem* shownAtRest(QQuickWindow* window, const QString& name, int limitMs)
{
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = visibleItem(window, name)) != nullptr && navigatorSettled(window); },
                         limitMs))
        qWarning() << "not shown:" << name;
    return item;
}

// The home screen is up and can take a tap: the stack stands still and no subscription import
// holds its loading overlay over it (a home made anew imports under it, and a tap there only
// hides the overlay).
inline bool homeAtRest(QQuickWindow* window)
{
    return visibleItem(window, QStringLiteral("homePage")) && navigatorSettled(window)
        && !visibleItem(window, QStringLiteral("loadingOverlay"));
}

inline int navigatorDepth(QQuickWindow* window)
{
    QQuickItem* navigator = visibleItem(window, QStringLiteral("navigator"));
    return navigator ? navigator->property("depth").toInt() : -1;
}

// The panel's subscription is the current profile and the core reports its group of that name.
inline bool subscriptionImported(const QString& group)
{
    orv::StateProviders& state = orv::stateProviders();
    for (const orv::Group& each : state.groups.state())
        if (each.name == group)
            return state.currentProfileId.state().has_value();
    return false;
}

// The notice the panel's configuration pops up on the home screen, closed by its button as a
// user does once it has come in; false when it never came or never went.
inline bool closeNoticePopup(QQuickWindow* window, orv::test::ScaledLimit waitMs)
{
    QQuickItem* close = nullptr;
    if (!QTest::qWaitFor([&] { return (close = visibleItem(window, QStringLiteral("noticeDialogClose"))) != nullptr; },
                         waitMs))
        return false;
    // Its entrance ends before the tap, as a user's would.
    if (!clickWhenStill(window, close))
        return false;
    return QTest::qWaitFor([&] { return visibleItem(window, QStringLiteral("noticeDialog")) == nullptr; }, waitMs);
}

// Signs in with the demo account by keyboard and waits for the home screen with its
// subscription imported, then closes the notice that pops up there. "" once there; else what
// went wrong.
inline QString signInToHome(QQuickWindow* window, orv::test::ScaledLimit waitMs)
{
    const QString signedIn = signInByKeyboard(window, QStringLiteral("demo@orvane.test"), QStringLiteral("demo-password"), waitMs);
    if (!signedIn.isEmpty())
        return signedIn;
    if (!QTest::qWaitFor([&] { return visibleItem(window, QStringLiteral("homePage")) != nullptr; }, waitMs))
        return QStringLiteral("the home screen never came");
    if (!QTest::qWaitFor([&] { return visibleItem(window, QStringLiteral("loadingOverlay")) == nullptr; }, waitMs))
        return QStringLiteral("the subscription import never ended");
    if (!closeNoticePopup(window, waitMs))
        return QStringLiteral("the notice pop-up did not come and go");
    return {};
}

// Signs in as signInToHome does, with the account remembered (so the password goes to the
// keyring), and waits for the dashboard with the panel's subscription as the current profile.
// "" once there; else what went wrong.
inline QString signInRememberedToDashboard(QQuickWindow* window, orv::test::ScaledLimit waitMs)
{
    QQuickItem* remember = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (remember = visibleItem(window, QStringLiteral("rememberBox"))) != nullptr; }, waitMs))
        return QStringLiteral("no remember box on the sign-in page");
    if (!remember->property("checked").toBool())
        clickItem(window, remember);
    if (!remember->property("checked").toBool())
        return QStringLiteral("the remember box did not take the click");
    if (const QString failed = signInToHome(window, waitMs); !failed.isEmpty())
        return failed;
    if (!QTest::qWaitFor([] { return orv::stateProviders().currentProfileId.state().has_value(); }, waitMs))
        return QStringLiteral("the subscription was not imported");
    if (!visibleItem(window, QStringLiteral("dashboardFragment")))
        return QStringLiteral("the home screen does not show the dashboard");
    return {};
}

} // namespace orvtest
