/*
 * Drives the tray menu, refresh timers, toast list and window events with no window on screen, and
 * checks what reaches a recording controller. Time comes from a ManualTimerSource where timing
 * matters, so delays elapse only when a test advances the clock, and both sides of a deadline can
 * be checked to the millisecond. Each test builds its own objects. The helpers write callbacks
 * into string lists, so one comparison covers which calls were made, how many and in what order.
 */
#include "FakeShellController.h"

#include "app/Providers.h"
#include "bridge/WindowExtManager.h"
#include "l10n/AppLocalizations.h"
#include "shell/MessageManager.h"
#include "shell/RefreshTimers.h"
#include "shell/Tray.h"
#include "shell/WindowManager.h"
#include "widgets/Render.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::FakeShellController;

namespace {

// Ties a tray model to a recording controller and an environment whose callbacks write to
// `events`. The callbacks capture `this`, so a rig has to stay where it was built: in a copy they
// would still point at the original.
struct TrayRig {
    FakeShellController controller;
    bool signedIn = false;
    QStringList events;
    // Declared last because its initializer needs the controller's address and calls
    // environment(), whose callbacks use the members above.
    TrayMenuModel model{&controller, environment()};

    TrayEnvironment environment()
    {
        TrayEnvironment env;
        // Read through the rig at each call, so a test can set signedIn after the model has been
        // constructed.
        env.isSignedIn = [this] { return signedIn; };
        env.showWindow = [this] { events.append(u"show"_s); };
        env.copyText = [this](const QString& text) { events.append(u"copy "_s + text); };
        env.wakeRendering = [this] { events.append(u"wake"_s); };
        env.text = [](const QString& key) { return AppLocalizations::messageByKey(key); };
        return env;
    }
};

// Flattens a menu to its labels, with "-" for a separator, so that one comparison checks content,
// order and grouping together.
QStringList labels(const QList<TrayItem>& items)
{
    QStringList out;
    for (const TrayItem& i : items)
        out.append(i.kind == TrayItem::Kind::separator ? u"-"_s : i.label);
    return out;
}

// Returns the first match, or null when no item has the label. The pointer goes into `items`, so
// that list must outlive it unchanged; the tests keep the built list in a local for this reason.
const TrayItem* itemLabelled(const QList<TrayItem>& items, const QString& label)
{
    for (const TrayItem& i : items)
        if (i.label == label)
            return &i;
    return nullptr;
}

// Reduces frame control to one flag, so a test can read whether rendering is stopped without a
// window.
class FakeGate final : public FrameGate {
public:
    bool stopped = false;
    void stopFrames() override { stopped = true; }
    void restoreFrames() override { stopped = false; }
    void scheduleFrame() override {}
};

// Prefixes each event with its own name, which lets several listeners share one log and show the
// order they were called in. The log is held by reference and must outlive the listener.
class Listener final : public WindowExtListener {
public:
    Listener(QStringList& log, QString name) : m_log(log), m_name(std::move(name)) {}
    void onTaskbarCreated() override { m_log.append(m_name + u" taskbar"_s); }
    void onShouldTerminate() override { m_log.append(m_name + u" terminate"_s); }

private:
    QStringList& m_log;
    QString m_name;
};

} // namespace

class tst_ShellLogic : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the first test. The tray tests compare English labels, so the
    // catalog has to be loaded by then.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    // Tray menu.

    void traySignedOut()
    {
        TrayRig rig;
        TrayState state;
        state.mode = Mode::rule;
        const auto items = rig.model.build(state);
        // Nine entries: while not started, the menu has no TUN or System proxy and lacks the
        // separator that follows them.
        QCOMPARE(labels(items), QStringList({u"Show"_s, u"Start"_s, u"-"_s, u"Rule"_s, u"Global"_s, u"Auto launch"_s,
                                             u"Copying environment variables"_s, u"-"_s, u"Exit"_s}));
        // Starting and changing the mode need an account, so these entries stay visible but
        // disabled.
        for (const QString& gated : {u"Start"_s, u"Rule"_s, u"Global"_s})
            QVERIFY2(!itemLabelled(items, gated)->enabled, qPrintable(gated));
        for (const QString& open : {u"Show"_s, u"Auto launch"_s, u"Copying environment variables"_s, u"Exit"_s})
            QVERIFY2(itemLabelled(items, open)->enabled, qPrintable(open));
        QVERIFY(itemLabelled(items, u"Rule"_s)->checked); // current checks still shown

        // Signed out, the enabled account items only bring the window forward.
        QVERIFY(rig.model.click(itemLabelled(items, u"Auto launch"_s)->id));
        QVERIFY(rig.model.click(itemLabelled(items, u"Copying environment variables"_s)->id));
        QVERIFY(rig.controller.calls.isEmpty());
        // Each click leaves a pair, the window first and then the wake of rendering; two clicks
        // give four events.
        QCOMPARE(rig.events, QStringList({u"show"_s, u"wake"_s, u"show"_s, u"wake"_s}));
    }

    void trayRunningGlobalWithTun()
    {
        TrayRig rig;
        rig.signedIn = true;
        TrayState state;
        state.isStart = true;
        state.mode = Mode::global;
        state.tunEnable = true;
        const auto items = rig.model.build(state);
        // Running adds TUN, System proxy and one separator to the nine entries of the stopped
        // menu, which makes twelve.
        QCOMPARE(labels(items), QStringList({u"Show"_s, u"Stop"_s, u"-"_s, u"Rule"_s, u"Global"_s, u"TUN"_s,
                                             u"System proxy"_s, u"-"_s, u"Auto launch"_s,
                                             u"Copying environment variables"_s, u"-"_s, u"Exit"_s}));
        QCOMPARE(items.size(), 12);
        QVERIFY(itemLabelled(items, u"Stop"_s)->checked);
        QVERIFY(itemLabelled(items, u"Global"_s)->checked);
        QVERIFY(!itemLabelled(items, u"Rule"_s)->checked);
        QVERIFY(itemLabelled(items, u"TUN"_s)->checked);
        QVERIFY(!itemLabelled(items, u"System proxy"_s)->checked);
        for (const TrayItem& i : items)
            QVERIFY(i.enabled);

        // Show and the copy entry are left out because they act through the environment and not
        // the controller. The ids of one build stay usable from click to click, and Global reports
        // its mode although it is already checked.
        const QStringList order{u"Stop"_s, u"Rule"_s, u"Global"_s, u"TUN"_s, u"System proxy"_s, u"Auto launch"_s, u"Exit"_s};
        for (const QString& label : order)
            QVERIFY(rig.model.click(itemLabelled(items, label)->id));
        QCOMPARE(rig.controller.calls, QStringList({u"updateStart"_s, u"changeMode rule"_s, u"changeMode global"_s,
                                                    u"updateTun"_s, u"updateSystemProxy"_s, u"updateAutoLaunch"_s,
                                                    u"handleExit"_s}));
    }

    void trayCopiesTheEnvironmentLine()
    {
        TrayRig rig;
        rig.signedIn = true;
        TrayState state;
        state.port = 7890;
        const auto items = rig.model.build(state);
        QVERIFY(rig.model.click(itemLabelled(items, u"Copying environment variables"_s)->id));
        // Only the first event is compared, so this holds the copied text, with the state's port
        // in it, and leaves open what follows the copy.
        QCOMPARE(rig.events.first(), u"copy export all_proxy=http://127.0.0.1:7890"_s);
    }

    void trayIdsAreFreshAndOldOnesIgnored()
    {
        TrayRig rig;
        rig.signedIn = true;
        const QList<TrayItem> first = rig.model.build(TrayState{});
        const QList<TrayItem> second = rig.model.build(TrayState{});
        QSet<int> ids;
        for (const TrayItem& i : first + second)
            ids.insert(i.id);
        // Equal sizes mean that no id occurs twice, neither within a menu nor across the two
        // builds. Separators are counted too, so they also need ids of their own.
        QCOMPARE(ids.size(), first.size() + second.size());
        // Building the second menu retires the ids of the first. A late click from a menu already
        // replaced is refused with false and has no effect.
        QVERIFY(!rig.model.click(first.first().id)); // from the menu before
        QVERIFY(!rig.model.click(-1));
        QVERIFY(rig.events.isEmpty());
        QVERIFY(rig.model.click(second.first().id));
        QCOMPARE(rig.events, QStringList({u"show"_s, u"wake"_s}));
    }

    void trayMenuFollowsTheModelAndKeepsChecks()
    {
        FakeShellController controller;
        TrayEnvironment env;
        env.isSignedIn = [] { return true; };
        Tray tray(&controller, env);
        TrayState state;
        state.isStart = true;
        tray.apply(state);
        const QList<QAction*> actions = tray.menu()->actions();
        QCOMPARE(actions.size(), 12);
        QAction* stop = actions.at(1);
        QVERIFY(stop->isCheckable());
        QVERIFY(stop->isChecked());
        // Qt toggles a checkable action when it is triggered, so the mark has to be put back. It
        // follows the applied state, and the click only asks the controller for a change.
        stop->trigger(); // the click itself does not change the mark
        QVERIFY(stop->isChecked());
        QCOMPARE(controller.calls, QStringList{u"updateStart"_s});
        state.isStart = false;
        tray.apply(state);
        // The menu is read afresh after the second apply. Stopping takes away the same three
        // entries as in the model, 12 down to 9.
        QCOMPARE(tray.menu()->actions().size(), 9);
    }

    // Refresh timers.

    void groupRefreshWaitsForAFrame()
    {
        ManualTimerSource clock;
        FakeShellController controller;
        QList<std::function<void()>> frames;
        // The frame scheduler only stores the callback, so the test decides when, or whether, a
        // frame is drawn.
        RefreshTimers timers(controller, [&](std::function<void()> fn) { frames.append(std::move(fn)); }, clock);
        timers.start();
        clock.advance(Millis(19'999));
        QVERIFY(frames.isEmpty());
        clock.advance(Millis(1));
        QCOMPARE(frames.size(), 1);
        // No frame is drawn (hidden window): nothing runs and nothing is armed meanwhile.
        clock.advance(Millis(60'000));
        QCOMPARE(frames.size(), 1);
        // The timer is armed again by the frame's callback and not when it fires. A window hidden
        // for a long time therefore leaves one waiting callback instead of one per 20 seconds.
        QVERIFY(!timers.groupTimerPending());
        QVERIFY(!controller.calls.contains(u"updateGroupsDebounce"_s));
        frames.takeFirst()();
        QCOMPARE(controller.calls.count(u"updateGroupsDebounce"_s), 1);
        // The next 20 seconds count from the frame that ran the refresh, not from the earlier
        // firing.
        clock.advance(Millis(20'000));
        QCOMPARE(frames.size(), 1);
        timers.cancel();
        // The second callback was queued before cancel(), so it must check for itself that the
        // timers were cancelled; the count stays at 1.
        frames.takeFirst()(); // a frame after cancelling runs nothing
        QCOMPARE(controller.calls.count(u"updateGroupsDebounce"_s), 1);
    }

    void profileUpdateEveryTwentyMinutes()
    {
        ManualTimerSource clock;
        FakeShellController controller;
        // Frames run their callback at once here, so the group timer is rearmed without delay and
        // its period stays exactly 20 seconds.
        RefreshTimers timers(controller, [](std::function<void()> fn) { fn(); }, clock);
        timers.start();
        clock.advance(Millis(20 * 60'000 - 1));
        QCOMPARE(controller.profileRuns, 0);
        clock.advance(Millis(1));
        QCOMPARE(controller.profileRuns, 1);
        QVERIFY(timers.profilesTimerPending());
        clock.advance(Millis(20 * 60'000));
        QCOMPARE(controller.profileRuns, 2);
        // 40 minutes of group refreshes meanwhile, one every 20 seconds.
        QCOMPARE(controller.calls.count(u"updateGroupsDebounce"_s), 120);
    }

    // Toasts.

    void toastsLiveThreeSecondsFromTheirShowing()
    {
        ManualTimerSource clock;
        MessageManagerState messages(clock);
        // Checks the model's signals and indexes on every change, so a row inserted or removed
        // without proper notification fails the test.
        QAbstractItemModelTester tester(&messages, QAbstractItemModelTester::FailureReportingMode::QtTest);
        messages.message(u"same"_s);
        messages.message(u"same"_s);
        QCOMPARE(messages.rowCount(), 2);
        const QString a = messages.messages().at(0).id;
        const QString b = messages.messages().at(1).id;
        // Equal texts are not merged. Each toast gets its own id, and the later calls tell them
        // apart by it.
        QVERIFY(a != b);
        QVERIFY(messages.messages().at(0).duration == std::chrono::seconds(3));

        // Not shown yet (no layer): the time does not run.
        clock.advance(Millis(10'000));
        QCOMPARE(messages.rowCount(), 2);

        messages.itemShown(a);
        clock.advance(Millis(1000));
        messages.itemShown(b);
        messages.itemShown(b); // a second report changes nothing
        // Now 3000 ms since `a` was shown but only 2000 ms since `b`, so just `a` starts to leave.
        clock.advance(Millis(2000));
        QVERIFY(messages.isLeaving(a));
        QCOMPARE(messages.index(0).data(MessageManagerState::LeavingRole), QVariant(true));
        QVERIFY(!messages.isLeaving(b));
        // A leaving toast keeps its row for another 450 ms, marked by LeavingRole, and is removed
        // only then.
        clock.advance(Millis(450));
        QCOMPARE(messages.rowCount(), 1);
        QCOMPARE(messages.messages().first().id, b); // the oldest went first
        // `b` stood at 2450 ms; 550 more bring it to its own 3000 ms.
        clock.advance(Millis(550));
        QVERIFY(messages.isLeaving(b));
        clock.advance(Millis(450));
        QCOMPARE(messages.rowCount(), 0);
        // No timer may outlive the toasts, including one from the repeated itemShown(b).
        QCOMPARE(clock.pendingCount(), 0);
    }

    void toastLayerWidth() { QCOMPARE(MessageManagerState::toastWidth(1000), 516.0); }

    // Window manager.

    void windowEventsReachControllerAndSettings()
    {
        ManualTimerSource clock;
        GlobalState global;
        StateProviders providers(global);
        MethodChannel channel(WindowExtManager::kChannel);
        WindowExtManager ext(channel);
        FakeShellController controller;
        Debouncer debouncer(clock);
        QList<bool> launches;
        // The coroutine never suspends and QCoro tasks start eagerly, so the value is recorded
        // during the call itself.
        auto update = [&launches](bool value) -> QCoro::Task<> {
            launches.append(value);
            co_return;
        };
        WindowManager manager(controller, providers, ext, update, debouncer);

        // x goes to left and y to top. A move leaves the size alone, and the resize below leaves
        // the position alone.
        manager.onMoved(QPoint(120, 80));
        QCOMPARE(providers.windowSetting.state().top, std::optional<double>(80));
        QCOMPARE(providers.windowSetting.state().left, std::optional<double>(120));
        QCOMPARE(providers.windowSetting.state().width, 900.0);
        QCOMPARE(global.config.windowProps.top, std::optional<double>(80)); // written back
        manager.onResized(QSize(1000, 700));
        QCOMPARE(providers.windowSetting.state().width, 1000.0);
        QCOMPARE(providers.windowSetting.state().height, 700.0);
        QCOMPARE(providers.windowSetting.state().top, std::optional<double>(80));

        manager.onClose();
        manager.onMinimize();
        QCOMPARE(channel.invokeMethod(u"shouldTerminate"_s).kind, MethodReply::Kind::success);
        QCOMPARE(channel.invokeMethod(u"taskbarCreated"_s).kind, MethodReply::Kind::success);
        // An unknown method is answered as not implemented and adds nothing to the calls compared
        // next. That comparison covers the whole list, so it also shows that moving and resizing
        // made no controller call.
        QCOMPARE(channel.invokeMethod(u"somethingElse"_s).kind, MethodReply::Kind::notImplemented);
        QCOMPARE(controller.calls, QStringList({u"handleBackOrExit"_s, u"savePreferencesDebounce"_s, u"handleExit"_s,
                                                u"updateTray"_s}));

        // On and off again within 600 ms: one update, with the last value.
        auto setAutoLaunch = [&](bool on) {
            providers.appSetting.updateState([on](const AppSettingProps& p) {
                AppSettingProps next = p;
                next.autoLaunch = on;
                return next;
            });
        };
        setAutoLaunch(true);
        clock.advance(Millis(300));
        setAutoLaunch(false);
        // The second change restarts the wait: it came at 300 ms, so the update is due at 900 ms.
        // At 899 ms nothing has run, although 600 ms have passed since the first change.
        clock.advance(Millis(599));
        QVERIFY(launches.isEmpty());
        clock.advance(Millis(1));
        QCOMPARE(launches, QList<bool>{false});
        // Another setting changing leaves launch at login alone.
        providers.appSetting.updateState([](const AppSettingProps& p) {
            AppSettingProps next = p;
            next.silentLaunch = !p.silentLaunch;
            return next;
        });
        clock.advance(Millis(1000));
        QCOMPARE(launches, QList<bool>{false});
        setAutoLaunch(true);
        clock.advance(Millis(600));
        QCOMPARE(launches, QList<bool>({false, true}));
    }

    void focusAndBlurSwitchRendering()
    {
        ManualTimerSource clock;
        GlobalState global;
        StateProviders providers(global);
        MethodChannel channel(WindowExtManager::kChannel);
        WindowExtManager ext(channel);
        FakeShellController controller;
        Debouncer debouncer(clock);
        FakeGate gate;
        Render render(gate, debouncer);
        // No launch update is given, since this test never changes that setting. The manager is
        // declared after `render`, so it is destroyed before the object it points to.
        WindowManager manager(controller, providers, ext, {}, debouncer);
        manager.setRender(&render);
        manager.onBlur();
        // Blur stops the frames only after the pause delay, while focus restores them at once,
        // without the clock moving.
        clock.advance(Render::kPauseDelay);
        QVERIFY(gate.stopped);
        manager.onFocus();
        QVERIFY(!gate.stopped);
    }

    void windowEventsReachListenersInOrder()
    {
        MethodChannel channel(WindowExtManager::kChannel);
        QStringList log;
        Listener a(log, u"a"_s), b(log, u"b"_s), c(log, u"c"_s);
        {
            // The inner scope ends the manager before the channel, so the handler's removal can be
            // checked on a channel that is still alive.
            WindowExtManager ext(channel);
            ext.addListener(&a);
            ext.addListener(&b);
            ext.addListener(&c);
            // Adding `a` again neither doubles its events nor moves it behind `c`: a, b, c becomes
            // a, c once `b` is removed.
            ext.addListener(&a); // once only
            ext.removeListener(&b);
            channel.invokeMethod(u"shouldTerminate"_s);
            channel.invokeMethod(u"taskbarCreated"_s);
        }
        QCOMPARE(log, QStringList({u"a terminate"_s, u"c terminate"_s, u"a taskbar"_s, u"c taskbar"_s}));
        QVERIFY(!channel.hasHandler()); // gone with its manager
    }
};

// Supplies main() with the Qt application object that the tray's QMenu needs.
QTEST_MAIN(tst_ShellLogic)
#include "tst_ShellLogic.moc"
