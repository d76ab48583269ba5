// The controller's lifecycle on fakes and a manual clock: start-up (also with an unreadable
// store), profile application with and without the home screen, TUN authorisation, log switching,
// the core's refusal, group refresh with retries, start/stop, quitting with a dead core and the
// watchdog, closing the window.

#include "ControllerFakes.h"

#include "model/Other.h"

#include <QSignalSpy>

// Runs an AppController against fakes that record what they are asked, and judges it by those
// records and by the state left in the providers. A test prepares the fixture's answers and config
// first, then finishes a controller task with fx.run, or calls a method that returns early and
// moves the manual clock with fx.advance so that delayed work falls due. Tests build their own
// fixture, so nothing carries over from one to the next. Where a dependency has to change,
// makeController builds the controller again before it is used. The declarations here let both
// types serve as columns of the data tables.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(orv::AuthorizeCode)

using namespace orv;
using namespace orvtest;
using namespace std::chrono_literals;

namespace {

// Only the name is filled in, which is enough because the tests tell groups apart by name or by
// how many there are.
Group group(const QString& name)
{
    Group g;
    g.name = name;
    return g;
}

// The id doubles as the label, so a test that uses "p1" can expect "p1" as the current profile's
// name too. This makes only the record in the config; the profile's file comes from the fixture's
// storedProfile.
Config withProfile(const QString& id)
{
    Config c;
    Profile p;
    p.id = id;
    p.label = id;
    c.profiles = {p};
    c.currentProfileId = id;
    return c;
}

} // namespace

class TestAppControllerLifecycle : public QObject {
    Q_OBJECT

private slots:
    // The optional keeps three outcomes apart: agreed, refused, and closed without an answer. Only
    // an explicit true may delete the user's data, so the empty answer is expected to behave like
    // false.
    void unreadableStoreAsksAndQuits_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed") << std::optional<bool>(true) << true;
        QTest::newRow("cancelled") << std::optional<bool>(false) << false;
        QTest::newRow("dismissed") << std::optional<bool>() << false;
    }
    void unreadableStoreAsksAndQuits()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, deleted);
        ControllerFixture fx;
        const QString store = fx.dir.filePath(QStringLiteral("home/shared_preferences.json"));
        QDir().mkpath(QFileInfo(store).absolutePath());
        QFile f(store);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        // Closing flushes the damaged text to disk, so it is there when the new Preferences reads
        // the path.
        f.close();
        fx.preferences = std::make_unique<Preferences>(store, fx.secure);
        // The controller is built after the swap because its dependencies refer to the Preferences
        // object by pointer; one built earlier would still refer to the object just replaced.
        fx.makeController();
        fx.interaction.answer = answer;

        fx.run(fx.controller->init());

        QCOMPARE(fx.interaction.messages.size(), 1);
        QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<tip>"));
        QCOMPARE(fx.interaction.messages[0].message, QStringLiteral("<cacheCorrupt>"));
        // A deleted store is written afresh by the save on the way out; a kept one is never
        // overwritten.
        QFile after(store);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // One comparison serves all rows: a kept store must still equal the damaged text, a
        // deleted one must differ from it. The open above also demands that a file exists in both
        // cases, so a store deleted and never rewritten fails there.
        QCOMPARE(after.readAll() == "{ not json", !deleted);
        QVERIFY(fx.system.calls.contains(QStringLiteral("exit")));
        QVERIFY(!fx.core.calls.contains(QStringLiteral("isInit"))); // nothing else of start-up ran
        QVERIFY(!fx.providers->init.state());
    }

    void startUpSequence_data()
    {
        QTest::addColumn<bool>("silentLaunch");
        QTest::addColumn<bool>("autoRun");
        // The two flags move together but are checked apart: silentLaunch decides whether the
        // window gets "hide" or "show", autoRun whether the run time is started once start-up is
        // over.
        QTest::newRow("shown, stopped") << false << false;
        QTest::newRow("silent, auto run") << true << true;
    }
    void startUpSequence()
    {
        QFETCH(bool, silentLaunch);
        QFETCH(bool, autoRun);
        Config config = withProfile(QStringLiteral("p1"));
        config.appSetting.silentLaunch = silentLaunch;
        config.appSetting.autoRun = autoRun;
        config.appSetting.autoLaunch = true;
        ControllerFixture fx(config);
        fx.storedProfile(QStringLiteral("p1"));

        fx.run(fx.controller->init());

        const QStringList expectedStart{QStringLiteral("isInit"), QStringLiteral("setState"), QStringLiteral("init"),
                                        QStringLiteral("requestGc")};
        // Only the first four calls are pinned, in this exact order: the core is asked whether it
        // is initialised, gets its state and is then initialised. Calls that come later may change
        // without breaking this check.
        QCOMPARE(fx.core.calls.mid(0, 4), expectedStart);
        QCOMPARE(fx.core.states.first().currentProfileName, QStringLiteral("p1"));
        QCOMPARE(fx.core.pushes.size(), 1);
        QCOMPARE(fx.core.pushes[0].profileId, QStringLiteral("p1"));
        // Start-up sends one push and it is a full one, not a patch. A second push here would mean
        // that two paths of start-up both apply the profile.
        QCOMPARE(fx.core.pushes[0].params.isPatch, false);
        QCOMPARE(fx.providers->runTime.isStart(), autoRun);
        QCOMPARE(fx.tray.updates.size(), 1);
        QCOMPARE(fx.autoLaunch.statuses, QList<bool>{true});
        QCOMPARE(fx.window.calls, QStringList{silentLaunch ? QStringLiteral("hide") : QStringLiteral("show")});
        QVERIFY(fx.providers->init.state());
        // Start-up leaves some work to timers, so the clock is moved before the update check and
        // the IP check are counted.
        fx.advance(700ms);
        QCOMPARE(fx.updates.checks, 1);
        QVERIFY(fx.controller->lastProfileModified.has_value());
        QVERIFY(fx.providers->checkIpNum.state() >= 1);
    }

    // The scaffold's mounted flag stands for the home screen being there. Without it start-up
    // still runs to its end, but the full apply is skipped, which shows as neither a requestGc nor
    // a push.
    void nothingAppliedWithoutHomeScreen()
    {
        ControllerFixture fx(withProfile(QStringLiteral("p1")));
        fx.storedProfile(QStringLiteral("p1"));
        fx.scaffold.mounted = false;
        fx.run(fx.controller->init());
        QVERIFY(!fx.core.calls.contains(QStringLiteral("requestGc")));
        QVERIFY(fx.core.pushes.isEmpty());

        // The next apply made while the home screen is shown reaches the core.
        fx.scaffold.mounted = true;
        fx.controller->handleChangeProfile();
        // handleChangeProfile returns before the apply is done, so 100 ms are let pass. The
        // expected total is 1 because the start-up above pushed nothing.
        fx.advance(100ms);
        QCOMPARE(fx.core.pushes.size(), 1);

        // A silent apply without the home screen refreshes groups but pushes nothing.
        fx.scaffold.mounted = false;
        // Groups were already fetched by the earlier applies, so the count is taken now and only
        // an increase proves that the silent apply fetched them again.
        const int groupCalls = int(fx.core.calls.count(QStringLiteral("getProxiesGroups")));
        fx.run(fx.controller->applyProfile(true));
        QCOMPARE(fx.core.pushes.size(), 1);
        QVERIFY(fx.core.calls.count(QStringLiteral("getProxiesGroups")) > groupCalls);
    }

    // The columns follow one decision. On success the core is restarted, on none it already had
    // the right and is left running, and on error the push goes ahead regardless. Only error
    // leaves lastTunEnable false, and that is what makes the next push ask again.
    void tunAuthorisation_data()
    {
        QTest::addColumn<AuthorizeCode>("code");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<bool>("lastTun");
        QTest::addColumn<int>("asksOnNextPush");
        QTest::newRow("success restarts") << AuthorizeCode::success << true << true << 0;
        QTest::newRow("error goes ahead, asks again") << AuthorizeCode::error << false << false << 1;
        QTest::newRow("already authorised") << AuthorizeCode::none << false << true << 0;
    }
    void tunAuthorisation()
    {
        QFETCH(AuthorizeCode, code);
        QFETCH(bool, restarted);
        QFETCH(bool, lastTun);
        QFETCH(int, asksOnNextPush);
        Config config;
        config.patchClashConfig.tun.enable = true;
        ControllerFixture fx(config);
        fx.core.initialised = true;
        fx.system.codes = {code};

        fx.run(fx.controller->updateClashConfig());

        QCOMPARE(fx.system.calls.count(QStringLiteral("authorizeCore")), 1);
        QCOMPARE(fx.core.calls.contains(QStringLiteral("reStart")), restarted);
        QCOMPARE(fx.controller->lastTunEnable, lastTun);
        // The restart's own apply pushes once and does not ask a second time.
        QCOMPARE(fx.core.pushes.size(), 1);
        // TUN stays on in the pushed config even in the error row: a failed authorisation does not
        // switch the setting off.
        QCOMPARE(fx.core.pushes[0].config.tun.enable, true);

        fx.run(fx.controller->updateClashConfig(true));
        // The total includes the first request. After success or none it stays 1 + 0 = 1, because
        // lastTunEnable is already true; after an error it becomes 1 + 1 = 2.
        QCOMPARE(fx.system.calls.count(QStringLiteral("authorizeCore")), 1 + asksOnNextPush);
    }

    void logSwitching_data()
    {
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<QString>("call");
        QTest::newRow("on") << true << QStringLiteral("startLog");
        QTest::newRow("off") << false << QStringLiteral("stopLog");
    }
    void logSwitching()
    {
        QFETCH(bool, openLogs);
        QFETCH(QString, call);
        Config config;
        config.appSetting.openLogs = openLogs;
        ControllerFixture fx(config);
        fx.run(fx.controller->updateClashConfig());
        QVERIFY(fx.core.calls.contains(call));
        // Logging has to be switched before the config goes out. The contains check above is
        // needed for this comparison, since a call that was never made has index -1 and would
        // count as earlier. A missing updateConfig fails here, as no index is below -1.
        QCOMPARE(fx.core.calls.indexOf(call) < fx.core.calls.indexOf(QStringLiteral("updateConfig")), true);
    }

    void coreRefusalIsShownAndGroupsStillRefresh()
    {
        ControllerFixture fx(withProfile(QStringLiteral("p1")));
        fx.storedProfile(QStringLiteral("p1"));
        // The core answers a push with text, and a text that is not empty is a refusal. The same
        // text must turn up both in the scaffold's errors and in a message to the user.
        fx.core.replies = {QStringLiteral("proxy group \"x\" is unknown")};
        fx.core.groupAnswers = {{group(QStringLiteral("G"))}};

        fx.run(fx.controller->applyProfile());

        QCOMPARE(fx.scaffold.errors, QStringList{QStringLiteral("proxy group \"x\" is unknown")});
        QCOMPARE(fx.interaction.messages.size(), 1);
        QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<tip>"));
        QCOMPARE(fx.interaction.messages[0].message, QStringLiteral("proxy group \"x\" is unknown"));
        QVERIFY(!fx.controller->lastProfileModified); // fields stay as before the push
        // The refusal does not end the apply: groups and external providers are still fetched, so
        // the screen shows what the core has now.
        QCOMPARE(fx.providers->groups.state().size(), 1);
        QVERIFY(fx.core.calls.contains(QStringLiteral("getExternalProviders")));
    }

    // A refresh asks at most three times. With two empty answers the third attempt brings the new
    // group; with five it gives up after three calls and the old groups stay.
    void groupRefreshRetries_data()
    {
        QTest::addColumn<int>("emptyAnswers");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("updated");
        QTest::newRow("third attempt") << 2 << 3 << true;
        QTest::newRow("always empty") << 5 << 3 << false;
    }
    void groupRefreshRetries()
    {
        QFETCH(int, emptyAnswers);
        QFETCH(int, calls);
        QFETCH(bool, updated);
        ControllerFixture fx;
        fx.providers->groups.setState({group(QStringLiteral("old"))});
        for (int i = 0; i < emptyAnswers; ++i)
            fx.core.groupAnswers.push_back({});
        // The useful answer is queued behind the empty ones. In the first row it is answer 3 and
        // is reached; in the second it is answer 6, which three calls never get to.
        fx.core.groupAnswers.push_back({group(QStringLiteral("new"))});
        const qsizetype logsBefore = fx.providers->logs.state().size();

        fx.run(fx.controller->updateGroups());

        QCOMPARE(int(fx.core.calls.count(QStringLiteral("getProxiesGroups"))), calls);
        QCOMPARE(fx.providers->groups.state().first().name, updated ? QStringLiteral("new") : QStringLiteral("old"));
        if (!updated) {
            // Giving up adds exactly one error entry to the log and shows no dialog, so a failed
            // refresh stays in the background. The count is compared with the one taken before the
            // call, so entries already there do not matter.
            QCOMPARE(fx.providers->logs.state().size(), logsBefore + 1);
            const Log last = fx.providers->logs.state().list().last();
            QCOMPARE(last.logLevel, LogLevel::error);
            QCOMPARE(*last.payload, QStringLiteral("更新代理组失败: unknown error"));
            QVERIFY(fx.interaction.messages.isEmpty());
        }
    }

    void startReappliesOnlyANewerFile_data()
    {
        QTest::addColumn<int>("appliedOffsetUs"); // lastProfileModified relative to the file's time
        QTest::addColumn<bool>("hasApplied");
        QTest::addColumn<int>("pushes");
        QTest::newRow("nothing applied yet") << 0 << false << 0;
        QTest::newRow("file unchanged") << 0 << true << 0;
        // The offset is in microseconds and moves the recorded time, not the file. With -1000 the
        // record lies 1 ms before the file's time, so the file looks newer and is pushed once;
        // with +1000 the file looks older and is left alone.
        QTest::newRow("file rewritten") << -1000 << true << 1;
        QTest::newRow("file older") << 1000 << true << 0;
    }
    void startReappliesOnlyANewerFile()
    {
        QFETCH(int, appliedOffsetUs);
        QFETCH(bool, hasApplied);
        QFETCH(int, pushes);
        ControllerFixture fx(withProfile(QStringLiteral("p1")));
        fx.storedProfile(QStringLiteral("p1"));
        // Without an earlier push there is no recorded time to compare with, and starting then
        // pushes nothing. With one, the record comes from a real push, and that push is cleared so
        // that only those caused by starting are counted.
        if (hasApplied) {
            // What a successful push records, then moved.
            fx.run(fx.controller->updateClashConfig());
            QVERIFY(fx.controller->lastProfileModified);
            *fx.controller->lastProfileModified += appliedOffsetUs;
            fx.core.pushes.clear();
        }
        const int ipChecks = fx.providers->checkIpNum.state();

        fx.run(fx.controller->updateStatus(true));
        fx.advance(1400ms); // the debounced apply, then its own debounced IP check

        QVERIFY(fx.providers->runTime.isStart());
        QVERIFY(fx.core.calls.contains(QStringLiteral("startListener")));
        QVERIFY(fx.core.calls.contains(QStringLiteral("getTraffic")));
        QCOMPARE(fx.providers->totalTraffic.state().up.value, 10);
        QCOMPARE(fx.providers->totalTraffic.state().down.value, 20);
        QCOMPARE(fx.core.pushes.size(), pushes);
        // Only growth is asked for, because the rows reach the IP check in different ways.
        // Comparing with the earlier value leaves out checks made during preparation.
        QVERIFY(fx.providers->checkIpNum.state() > ipChecks); // the IP check, or the apply's
    }

    void stopClearsTheRunningState()
    {
        ControllerFixture fx;
        fx.run(fx.controller->updateStatus(true));
        // The loop runs once a second, so 2100 ms takes in the passes at 1000 ms and 2000 ms. That
        // gives at least two traffic samples and a run time of at least 2000 ms to be cleared by
        // the stop.
        fx.advance(2100ms); // two more passes of the update loop
        QVERIFY(fx.providers->traffics.state().size() >= 2);
        QVERIFY(*fx.providers->runTime.state() >= 2000);

        fx.run(fx.controller->updateStatus(false));

        QVERIFY(!fx.providers->runTime.isStart());
        QVERIFY(fx.providers->traffics.state().isEmpty());
        QCOMPARE(fx.providers->totalTraffic.state().up.value, 0);
        QCOMPARE(fx.providers->totalTraffic.state().down.value, 0);
        QVERIFY(fx.core.calls.contains(QStringLiteral("stopListener")));
        QVERIFY(fx.core.calls.contains(QStringLiteral("resetTraffic")));
        QVERIFY(!fx.state.startTime);
        // The length of the call list marks the moment after the stop. Counting getTraffic in the
        // whole list and in the part up to this mark gives the same number only if the loop asked
        // nothing more in the next 3 s.
        const qsizetype calls = fx.core.calls.size();
        fx.advance(3s);
        QCOMPARE(fx.core.calls.count(QStringLiteral("getTraffic")),
                 fx.core.calls.mid(0, calls).count(QStringLiteral("getTraffic"))); // loop stopped
    }

    // The run time is the clock minus startTime, and is null while there is no startTime. As
    // fx.now() is the manual clock, a start 1000 ms back gives exactly 1000.
    void runTime()
    {
        ControllerFixture fx;
        fx.controller->updateRunTime();
        QCOMPARE(fx.providers->runTime.state(), std::nullopt);
        fx.state.startTime = fx.now().addMSecs(-1000);
        fx.controller->updateRunTime();
        QCOMPARE(fx.providers->runTime.state(), std::optional<qint64>(1000));
    }

    // updateStart looks at the present state to choose between starting and stopping. It hands
    // back nothing to wait for, so 100 ms pass after each call; without that the second call could
    // still see the first one's old state.
    void updateStartToggles()
    {
        ControllerFixture fx;
        fx.controller->updateStart();
        fx.advance(100ms);
        QVERIFY(fx.providers->runTime.isStart());
        fx.controller->updateStart();
        fx.advance(100ms);
        QVERIFY(!fx.providers->runTime.isStart());
    }

    // The rows differ only in how the core takes its shutdown: it answers, stays silent or throws.
    // The expectations are shared, so a dead core may cost time but must not drop a later step.
    void quitRestoresProxyAndSavesEvenWithADeadCore_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("fail");
        QTest::newRow("healthy core") << false << false;
        QTest::newRow("core never answers") << true << false;
        QTest::newRow("core request fails") << false << true;
    }
    void quitRestoresProxyAndSavesEvenWithADeadCore()
    {
        QFETCH(bool, hang);
        QFETCH(bool, fail);
        ControllerFixture fx;
        fx.core.hangShutdown = hang;
        fx.core.throwShutdown = fail;
        fx.run(fx.controller->updateStatus(true));
        // The setting is changed right before quitting, so the file can hold this value only if
        // the latest state was written on the way out.
        fx.providers->appSetting.updateState([](AppSettingProps p) {
            p.testUrl = QStringLiteral("https://example.test/check");
            return p;
        });

        fx.run(fx.controller->handleExit());

        QCOMPARE(fx.systemProxy.calls, QStringList{QStringLiteral("stop")});
        QVERIFY(fx.core.calls.contains(QStringLiteral("destroyService")));
        QCOMPARE(fx.system.calls, QStringList{QStringLiteral("exit")});
        QVERIFY(!fx.providers->runTime.isStart());
        QCOMPARE(fx.forcedExits, 0);
        QVERIFY(fx.controller->exitRequested());
        // A second Preferences on the same path reads what is on disk; the first could answer from
        // what it holds in memory.
        Preferences reread(fx.preferences->filePath(), fx.secure);
        const auto stored = fx.get(reread.getConfig());
        QVERIFY(stored);
        QCOMPARE(stored->appSetting.testUrl, QStringLiteral("https://example.test/check"));
    }

    void watchdogEndsAStalledQuit()
    {
        ControllerFixture fx;
        // A watchdog set shorter than the steps is stretched to let every step have its limit.
        fx.makeController([](AppControllerDeps& d) { d.exitTimeouts = {5s, 3s}; });
        fx.core.hangShutdown = true;
        fx.system.hangExit = true; // nothing ends the process but the watchdog
        fx.providers->appSetting.updateState([](AppSettingProps p) {
            p.testUrl = QStringLiteral("https://example.test/stalled");
            return p;
        });
        fx.run(fx.controller->handleExit());
        QCOMPARE(fx.forcedExits, 0);
        // The wait comes from the same calculation the controller uses, so it follows any change
        // of the limits. It starts after the sequence has run, which makes it long enough for a
        // watchdog armed at the beginning.
        fx.advance(ExitTimeouts{5s, 3s}.watchdogFor(5));
        QCOMPARE(fx.forcedExits, 1);
        // The rest of the sequence still ran, before the watchdog.
        QCOMPARE(fx.systemProxy.done, QStringList{QStringLiteral("stop")});
        QCOMPARE(fx.system.calls, QStringList{QStringLiteral("exit")});
        Preferences reread(fx.preferences->filePath(), fx.secure);
        QCOMPARE(fx.get(reread.getConfig())->appSetting.testUrl, QStringLiteral("https://example.test/stalled"));
    }

    void aSlowSystemProxyStillEndsBeforeTheWatchdog()
    {
        // The core hangs and the tool only answers once a hung earlier call has been ended:
        // slower than an ordinary step, within its own limit.
        ControllerFixture fx;
        // The controller is rebuilt with the default limits, so the 8 s proxy stop is measured
        // against those and not against limits chosen for a test.
        fx.makeController([](AppControllerDeps& d) { d.exitTimeouts = ExitTimeouts{}; });
        fx.core.hangShutdown = true;
        fx.systemProxy.stopTakes = 8s;
        fx.providers->appSetting.updateState([](AppSettingProps p) {
            p.testUrl = QStringLiteral("https://example.test/slow");
            return p;
        });
        fx.run(fx.controller->handleExit());
        QCOMPARE(fx.systemProxy.done, QStringList{QStringLiteral("stop")});
        QCOMPARE(fx.forcedExits, 0);
        QCOMPARE(fx.system.calls, QStringList{QStringLiteral("exit")});
        Preferences reread(fx.preferences->filePath(), fx.secure);
        QCOMPARE(fx.get(reread.getConfig())->appSetting.testUrl, QStringLiteral("https://example.test/slow"));
        // Whatever the watchdog is set to, it gives every step its whole limit.
        const ExitTimeouts defaults;
        // The sum is the longest a quit may take: five ordinary steps at their limit plus the
        // proxy's own, longer one. The watchdog must lie strictly above it, or it could fire just
        // as the last step ends.
        QVERIFY(defaults.watchdogFor(5) > defaults.step * 5 + defaults.systemProxy);
    }

    // One setting decides what closing means. Minimising asks the system for "back" and leaves
    // saving to a delayed write, so the file is missing at first; otherwise the full quit runs.
    void closingTheWindow_data()
    {
        QTest::addColumn<bool>("minimizeOnExit");
        QTest::newRow("only hides") << true;
        QTest::newRow("quits") << false;
    }
    void closingTheWindow()
    {
        QFETCH(bool, minimizeOnExit);
        Config config;
        config.appSetting.minimizeOnExit = minimizeOnExit;
        ControllerFixture fx(config);
        fx.run(fx.controller->handleBackOrExit());
        QCOMPARE(fx.system.calls,
                 QStringList{minimizeOnExit ? QStringLiteral("back") : QStringLiteral("exit")});
        if (minimizeOnExit) {
            QVERIFY(!QFile::exists(fx.preferences->filePath()));
            fx.advance(700ms); // saved 600 ms later
            QVERIFY(QFile::exists(fx.preferences->filePath()));
        }
    }

    void restartOfARunningCore()
    {
        ControllerFixture fx;
        fx.core.initialised = true;
        fx.run(fx.controller->updateStatus(true));
        // Starting has already opened a listener, so the count is kept and the restart must add
        // exactly one. A controller that was running has to listen again after the core is
        // replaced.
        const int listeners = int(fx.core.calls.count(QStringLiteral("startListener")));
        fx.core.initialised = false; // a new core process knows nothing

        fx.controller->coreErrorSink().showNotice(QStringLiteral("The core crashed"));
        fx.controller->coreErrorSink().restartCore();
        // The sink's restartCore gives nothing to wait on, so the clock is moved to let the
        // restart finish. The single push counted below is the restart's own, as starting with
        // nothing applied pushes nothing.
        fx.advance(200ms);

        QCOMPARE(fx.interaction.notices, QStringList{QStringLiteral("The core crashed")});
        QVERIFY(fx.core.calls.contains(QStringLiteral("reStart")));
        QVERIFY(fx.core.calls.contains(QStringLiteral("init")));
        QCOMPARE(fx.core.pushes.size(), 1);
        QCOMPARE(int(fx.core.calls.count(QStringLiteral("startListener"))), listeners + 1);
    }

    // A push still waiting when the core restarts goes with the restart's own push.
    void restartTakesOverAPendingPush()
    {
        ControllerFixture fx;
        fx.core.initialised = true;
        fx.controller->updateClashConfigDebounce();
        fx.run(fx.controller->restartCore());
        // 700 ms is enough for the delayed push to go out had it survived the restart; the count
        // would then be 2.
        fx.advance(700ms);
        QCOMPARE(fx.core.pushes.size(), 1);
    }

    void localAddressIsClearedThenRead()
    {
        ControllerFixture fx;
        fx.makeController([](AppControllerDeps& deps) {
            deps.interfaces = []() -> QCoro::Task<QList<NetworkInterfaceInfo>> {
                co_return QList<NetworkInterfaceInfo> { { QStringLiteral("en0"),
                    { { QStringLiteral("192.168.1.5"), true } } } };
            };
        });
        fx.providers->localIp.setState(QStringLiteral("10.0.0.1"));
        // A QCoro task runs up to its first suspension as soon as it is called. The old address
        // must therefore be gone here, before the task has finished, so that a stale one is not
        // shown while the interfaces are read.
        auto task = fx.controller->updateLocalIp();
        QCOMPARE(fx.providers->localIp.state(), std::nullopt);
        fx.run(std::move(task));
        QCOMPARE(fx.providers->localIp.state(), std::optional<QString>(QStringLiteral("192.168.1.5")));
    }

    // The entry is stored without the changed signal, so whoever shows the logs cannot rely on
    // that signal to learn of new entries added this way.
    void addLogDoesNotNotify()
    {
        ControllerFixture fx;
        QSignalSpy spy(&fx.providers->logs, &Observable::changed);
        Log log;
        log.payload = QStringLiteral("hello");
        fx.controller->addLog(log);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(fx.providers->logs.state().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAppControllerLifecycle)
#include "tst_AppControllerLifecycle.moc"
