// The tray's state side, the lifecycle manager and the connectivity manager with recording
// hooks and fake platform sources.

#include "app/AppStateManager.h"
#include "app/ConnectivityManager.h"
#include "app/TrayManager.h"

#include "ManagerTestSupport.h"

#include "model/CommonPrint.h"
#include "support/CiSkip.h"

#include <QTest>

#include <memory>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the platform's tray. It keeps the registered listeners and records the calls made
// to it, so a test can play the platform by calling a listener directly.
class FakeTray final : public TrayEvents {
public:
    // Borrowed pointers: the fake never deletes a listener, so a test may use one only while the
    // object that registered it lives.
    QList<TrayListener*> listeners;
    QList<int> menuIds{1, 2, 3};
    QStringList calls;

    void addListener(TrayListener* l) override { listeners.append(l); }
    void removeListener(TrayListener* l) override { listeners.removeOne(l); }
    void popUpContextMenu() override { calls.append(u"popUp"_s); }
    // Records the request before looking up the id, so a refused click shows in calls too. The
    // result alone tells the caller whether the id belongs to the menu.
    bool runMenuItem(int id) override
    {
        calls.append(u"run "_s + QString::number(id));
        return menuIds.contains(id);
    }
};

class FakeConnectivity final : public ConnectivitySource {
public:
    void notify() { emit connectivityChanged(); }
};

// Replaces the whole configuration with a changed copy, as a normal update does. Setting the mode
// already held gives an equal configuration, which the rebuild test uses as its no-change case.
void setMode(test::StateFixture& f, Mode mode)
{
    f.p.patchClashConfig.updateState([mode](const ClashConfig& c) {
        ClashConfig next = c;
        next.mode = mode;
        return std::optional<ClashConfig>(next);
    });
}

} // namespace

class TestShellManagers : public QObject {
    Q_OBJECT
private slots:
    // First: no backend may be loaded in this process yet.
    void withoutABackendItLogsOnceAndStaysQuiet()
    {
        QStringList lines;
        commonPrint().attachSink([&](const QString& line) { lines.append(line); });
        // Drops whatever arrived while the sink was being attached, so the count below covers the
        // two constructors alone.
        lines.clear();
        NetworkInformationSource first(u"no-such-backend"_s);
        NetworkInformationSource second(u"no-such-backend"_s);
        // The sink refers to the local list, so it is detached before a failing check can leave
        // the function early.
        commonPrint().detachSink();
        QVERIFY(!first.isAvailable());
        QVERIFY(!second.isAvailable());
        QCOMPARE(lines.filter(u"network information backend"_s).size(), 1);
    }

    void theSystemBackendIsUsedWhereOneRuns()
    {
        NetworkInformationSource source;
        if (!source.isAvailable())
            ORV_SKIP_OUTSIDE_CI("no network information backend runs here");
        int calls = 0;
        ConnectivityManager manager(source, [&] { ++calls; });
        QCOMPARE(calls, 0); // nothing at subscription
    }

    void trayIsRebuiltOnEveryTrayStateChange()
    {
        test::StateFixture f;
        test::HookRecorder recorder;
        FakeTray tray;
        {
            // The inner block ends the manager's life while the fixture, recorder and tray still
            // exist, so its clean-up can be observed afterwards.
            TrayManager manager(f.s, recorder.hooks(), &tray);
            QCOMPARE(tray.listeners.size(), 1);
            QCOMPARE(recorder.count(u"updateTray"_s), 0); // not for the present state

            setMode(f, Mode::global);
            QCOMPARE(recorder.count(u"updateTray"_s), 1);
            // Zero is a set run time and counts as running. What matters is whether a value is
            // present, so going on to 1000 below changes nothing for the tray.
            f.p.runTime.setState(std::optional<qint64>(0));
            QCOMPARE(recorder.count(u"updateTray"_s), 2);
            f.p.runTime.setState(std::optional<qint64>(1000)); // still running: same tray
            setMode(f, Mode::global);                          // same mode
            QCOMPARE(recorder.count(u"updateTray"_s), 2);
            f.p.appBrightness.setState(Brightness::dark);
            QCOMPARE(recorder.count(u"updateTray"_s), 3);
        }
        // Destruction has to unregister the listener, or the tray would keep a dangling pointer.
        // It also has to end the state subscription: the change to direct below leaves the count
        // at 3.
        QVERIFY(tray.listeners.isEmpty());
        setMode(f, Mode::direct);
        QCOMPARE(recorder.count(u"updateTray"_s), 3);
    }

    void trayEvents()
    {
        test::StateFixture f;
        test::HookRecorder recorder;
        FakeTray tray;
        TrayManager manager(f.s, recorder.hooks(), &tray);
        // The constructor has registered the manager, so the test can reach it through the
        // interface the platform would call.
        TrayListener& listener = *tray.listeners.first();

        listener.onTrayIconMouseDown();
        QCOMPARE(recorder.calls, QStringList{u"window.show"_s});
        listener.onTrayIconRightMouseDown();
        QCOMPARE(tray.calls, QStringList{u"popUp"_s});
        // Releasing either button does nothing. Both counts stay at 1, so a full click shows the
        // window or opens the menu once, not twice.
        listener.onTrayIconMouseUp();
        listener.onTrayIconRightMouseUp();
        QCOMPARE(tray.calls.size(), 1);
        QCOMPARE(recorder.calls.size(), 1);

        // Id 2 is in the menu, so running it succeeds and the render hook follows. 99 fails the
        // lookup and must not add a second render.active.
        listener.onTrayMenuItemClick(2);
        QCOMPARE(tray.calls.last(), u"run 2"_s);
        QCOMPARE(recorder.calls.last(), u"render.active"_s);
        listener.onTrayMenuItemClick(99); // not in the current menu: ignored
        QCOMPARE(recorder.count(u"render.active"_s), 1);
    }

    void lifecycle_data()
    {
        QTest::addColumn<AppLifecycleState>("state");
        QTest::addColumn<QStringList>("calls");
        // The lists are compared in order, so preferences must be saved before rendering is
        // paused.
        const QStringList background{u"savePreferences"_s, u"render.pause"_s};
        QTest::newRow("paused") << AppLifecycleState::paused << background;
        QTest::newRow("inactive") << AppLifecycleState::inactive << background;
        QTest::newRow("resumed") << AppLifecycleState::resumed << QStringList{u"render.resume"_s};
        // Hidden takes the same path as resumed, and so does detached; only paused and inactive
        // count as background.
        QTest::newRow("hidden") << AppLifecycleState::hidden << QStringList{u"render.resume"_s};
        QTest::newRow("detached") << AppLifecycleState::detached << QStringList{u"render.resume"_s};
    }
    void lifecycle()
    {
        QFETCH(AppLifecycleState, state);
        QFETCH(QStringList, calls);
        test::HookRecorder recorder;
        AppStateManager manager(recorder.hooks());
        manager.didChangeAppLifecycleState(state);
        QCOMPARE(recorder.calls, calls);
    }

    void backgroundThenBackKeepsRendering()
    {
        test::HookRecorder recorder;
        AppStateManager manager(recorder.hooks());
        // Goes through the mapping from Qt's application state, so this also checks that inactive
        // maps to a state that pauses and active to one that resumes.
        manager.didChangeAppLifecycleState(AppStateManager::lifecycleStateOf(Qt::ApplicationInactive));
        manager.didChangeAppLifecycleState(AppStateManager::lifecycleStateOf(Qt::ApplicationActive));
        QCOMPARE(recorder.calls, (QStringList{u"savePreferences"_s, u"render.pause"_s, u"render.resume"_s}));
        manager.onPointerHover();
        QCOMPARE(recorder.calls.last(), u"render.resume"_s);
    }

    void brightnessReachesTheController()
    {
        test::HookRecorder recorder;
        AppStateManager manager(recorder.hooks());
        manager.didChangePlatformBrightness(Brightness::dark);
        manager.didChangePlatformBrightness(Brightness::light);
        QCOMPARE(recorder.brightness, (QList<std::optional<Brightness>>{Brightness::dark, Brightness::light}));
    }

    void unsetHooksAreSkippedAndTheSetOnesStillRun()
    {
        // Of the two hooks a pause calls, only the second is set.
        QStringList calls;
        ManagerHooks hooks;
        hooks.render.pause = [&calls] { calls << u"pause"_s; };
        AppStateManager manager(hooks);
        manager.didChangeAppLifecycleState(AppLifecycleState::paused);
        // No hook is set for this call or the next, so both must pass without failing or adding to
        // the list.
        manager.didChangePlatformBrightness(Brightness::dark);
        manager.onPointerHover();
        QCOMPARE(calls, QStringList{u"pause"_s});
    }

    void everyConnectivityNotificationCalls()
    {
        FakeConnectivity source;
        int calls = 0;
        // Held by pointer so that the manager can be destroyed while the source lives on. A later
        // notification must not reach the callback.
        auto manager = std::make_unique<ConnectivityManager>(source, [&] { ++calls; });
        // The signal carries no value to compare, and repeats are not filtered: three signals give
        // three calls.
        source.notify(); // Wi-Fi to Ethernet
        source.notify();
        source.notify();
        QCOMPARE(calls, 3);
        manager.reset();
        source.notify();
        QCOMPARE(calls, 3);
    }

    void shellCallbackReadsTheAddressThenSchedulesTheCheck()
    {
        test::HookRecorder recorder;
        FakeConnectivity source;
        // The callback writes into the recorder, which is declared first and therefore destroyed
        // after the manager.
        ConnectivityManager manager(source, ConnectivityManager::shellCallback(recorder.hooks()));
        source.notify();
        QCOMPARE(recorder.calls, (QStringList{u"updateLocalIp"_s, u"addCheckIpNumDebounce"_s}));
    }
};

QTEST_GUILESS_MAIN(TestShellManagers)
#include "tst_ShellManagers.moc"
