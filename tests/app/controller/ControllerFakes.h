/*
 * Lets tests drive an AppController through whole asynchronous runs in virtual time. Each fake
 * port notes what it was asked and answers from public members that a test fills in beforehand.
 * The runner starts a coroutine, spins the Qt event loop until the work is idle, and only then
 * advances the manual clock, which the fixture also hands to the controller and its services. The
 * fixture owns everything the controller points to, so the controller is built last and destroyed
 * first.
 */
#pragma once

// Recording fakes of the controller's ports and a fixture that builds a controller over its own
// global state, containers, preference store and data folder.

#include "app/AppController.h"
#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"

#include "bridge/AppPath.h"
#include "bridge/Picker.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "bridge/SystemProxy.h"

#include "model/Future.h"
#include "model/TimerSource.h"

#include "support/TestTime.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvtest {

using namespace orv;
using namespace std::chrono_literals;

// A value-less task as a bool, so one runner serves both.
inline QCoro::Task<bool> asBool(QCoro::Task<> task)
{
    // The local owns the awaited task for as long as this coroutine is suspended on it. A failure
    // passes through the await, so true is returned for success alone.
    QCoro::Task<> held = std::move(task);
    co_await held;
    co_return true;
}

// The outcome of a task: once done is set, either error or value is filled. The value is optional,
// so T needs no default constructor.
template <class T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Awaits the task and stores its outcome instead of letting a failure escape, so the loop that
// polls for the end can rethrow it outside the coroutine.
template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, Settled<T>* out)
{
    QCoro::Task<T> held = std::move(task);
    try {
        T value = co_await held;
        out->value = std::move(value);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last: whoever sees done may read the value or the error.
    out->done = true;
}

// The generous ceiling of a run on real time: only a fault reaches it.
inline QDeadlineTimer realBound()
{
    // 180000 ms before scaling. The count starts at this call, so each run gets its own full span.
    return QDeadlineTimer(orv::test::scaled(std::chrono::milliseconds(std::chrono::minutes(3))));
}

// Runs the event loop until the code under test has nothing left to do but wait: no event is
// due and no worker of Qt's pool is busy (a worker's answer is posted before it goes idle, so
// the pool is asked first), or until done holds. False when the bound passed before either.
inline bool runUntilIdle(const QDeadlineTimer& bound, const std::function<bool()>& done = [] { return false; })
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (;;) {
        // Read before events are handled: asked afterwards, a worker that posted its answer in
        // between would look idle while that answer still waited in the queue.
        const bool workersIdle = QThreadPool::globalInstance()->activeThreadCount() == 0;
        QCoreApplication::sendPostedEvents();
        const bool didWork = dispatcher->processEvents(QEventLoop::AllEvents);
        // Tested after a round of events, so even a condition that holds from the start lets
        // queued work be delivered once.
        if ((workersIdle && !didWork) || done())
            return true;
        if (bound.hasExpired())
            return false;
        // Getting here without work means the pool was busy. Waiting up to 5 ms avoids spinning,
        // and the wait ends sooner when the pool empties.
        if (!didWork)
            QThreadPool::globalInstance()->waitForDone(5); // a worker is busy: let it finish
    }
}

// Waits until the event loop has something to do (a reply from a process, a socket), or the
// bound passes. A short wake-up keeps a condition that no event announces from hanging it.
inline void waitForEvents(const QDeadlineTimer& bound)
{
    QTimer wake;
    wake.setSingleShot(true);
    // With minutes left this is 20 ms, with 5 ms left it is 5. The lower limit matters for a
    // deadline that never expires, whose remaining time is -1, a negative interval for the timer.
    wake.start(std::min<qint64>(20, std::max<qint64>(0, bound.remainingTime())));
    // Returns after one batch of events, whether or not it was the awaited one, so the caller has
    // to test its condition again.
    QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs a task to its end and rethrows its failure; fails the test when it does not end. With a
// manual clock, virtual time moves (by `step`, at most `maxSteps` times) only when the code
// under test waits on it: when the event loop and the workers are idle and a timer of that clock
// is pending. A worker or a process that answers late therefore answers before a virtual
// time-out, however loaded the machine. Real waiting is bounded by a generous span of wall time.
template <class T>
T runTask(QCoro::Task<T> task, ManualTimerSource* clock = nullptr, Millis step = 50ms, int maxSteps = 4000)
{
    auto out = std::make_shared<Settled<T>>();
    // QCoro tasks start at once, so the code under test has already run to its first suspension
    // when this returns. A task that never suspends is done before the loop begins.
    auto driver = settle<T>(std::move(task), out.get());
    const QDeadlineTimer bound = realBound();
    int steps = 0;
    while (!out->done && !bound.hasExpired()) {
        // Leaves the loop both when the real-time bound has passed and when the task ended while
        // events were handled; the checks below tell the two apart.
        if (!runUntilIdle(bound, [&out] { return out->done; }) || out->done)
            break;
        if (clock && clock->pendingCount() > 0) {
            // The default budget is 4000 steps of 50 ms, or 200 s of virtual time. A task that
            // keeps starting timers without ending stops here instead of using up the real-time
            // bound.
            if (steps++ >= maxSteps)
                break;
            clock->advance(step);
        } else {
            // Nothing waits on the clock, so moving it would not help; the answer has to come from
            // a real event.
            waitForEvents(bound);
        }
    }
    if (!out->done)
        throw std::runtime_error("task did not finish");
    // Rethrows the stored exception itself, so a test can still catch it by its own type.
    if (out->error)
        std::rethrow_exception(out->error);
    return std::move(*out->value);
}

// The dummy result is dropped, but a failure of the task still reaches the caller.
inline void runVoid(QCoro::Task<> task, ManualTimerSource* clock = nullptr, Millis step = 50ms, int maxSteps = 4000)
{
    (void)runTask<bool>(asBool(std::move(task)), clock, step, maxSteps);
}

// Moves the clock by total, in steps, letting queued work (workers, fire-and-forget tasks)
// finish before each step. Without a clock, waits until the event loop and the workers are idle.
inline void settleFor(ManualTimerSource* clock, Millis total, Millis step = 50ms)
{
    const QDeadlineTimer bound = realBound();
    if (!clock) {
        runUntilIdle(bound);
        return;
    }
    // Whole steps only, so the total is rounded up: 120 ms in steps of 50 moves the clock three
    // times, by 150 ms. A total of zero only lets queued work finish.
    for (Millis t{0}; t < total; t += step) {
        runUntilIdle(bound);
        clock->advance(step);
    }
    // Lets the work set off by the last step finish as well.
    runUntilIdle(bound);
}

// Answers each message at once with the preset answer, so a flow that asks the user runs on
// without suspending here.
class RecordingInteraction final : public Interaction {
public:
    struct Message {
        QString title;
        QString message;
        std::optional<QString> confirm;
    };
    QList<Message> messages;
    QStringList notices;
    QStringList launched;
    // Given to every message; while unset, the caller receives no value.
    std::optional<bool> answer;

    QCoro::Task<std::optional<bool>> showMessage(
        const QString& title, const QString& message, const std::optional<QString>& confirmText) override
    {
        messages.append({title, message, confirmText});
        co_return answer;
    }
    void showNotice(const QString& text) override { notices.append(text); }
    void launchUrl(const QString& url) override { launched.append(url); }
    // The key in angle brackets stands for its text, "save" becoming "<save>", so tests can check
    // which key was used without a catalog.
    QString catalogText(const QString& key) override { return QStringLiteral("<") + key + QStringLiteral(">"); }
};

// Logs each operation by name in one list, to which the fixture's listener services also add, so a
// test can check the order across both. Arguments worth checking are kept in lists of their own.
class FakeCore final : public CoreControl {
public:
    // Set by init() and left alone by shutdown(), so a test of a restart has to clear it itself.
    bool initialised = false;
    QStringList calls;
    QList<CoreState> states;
    QList<UpdateConfigParams> pushes;
    std::deque<QString> replies;             // updateConfig replies, "" when used up
    std::deque<QList<Group>> groupAnswers;   // one per getProxiesGroups, the last repeats
    QList<ExternalProvider> providers;
    QList<ChangeProxyParams> changes;
    Traffic traffic = sample(1, 2);
    Traffic total = sample(10, 20);

    // Sets the two amounts and leaves the other parts of Traffic at their defaults.
    static Traffic sample(qint64 up, qint64 down)
    {
        Traffic t;
        t.up.value = up;
        t.down.value = down;
        return t;
    }
    bool hangShutdown = false;               // a dead core: shutdown never answers
    bool throwShutdown = false;
    bool service = true;

    QCoro::Task<bool> isInit() override
    {
        calls << QStringLiteral("isInit");
        co_return initialised;
    }
    QCoro::Task<bool> init() override
    {
        calls << QStringLiteral("init");
        initialised = true;
        co_return true;
    }
    QCoro::Task<bool> setState(const CoreState& state) override
    {
        calls << QStringLiteral("setState");
        states.append(state);
        co_return true;
    }
    void requestGc() override { calls << QStringLiteral("requestGc"); }
    void startLog() override { calls << QStringLiteral("startLog"); }
    void stopLog() override { calls << QStringLiteral("stopLog"); }
    QCoro::Task<QString> updateConfig(const UpdateConfigParams& params) override
    {
        calls << QStringLiteral("updateConfig");
        pushes.append(params);
        QString reply;
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        co_return reply;
    }
    QCoro::Task<QList<Group>> getProxiesGroups() override
    {
        calls << QStringLiteral("getProxiesGroups");
        QList<Group> groups;
        // With answers A and B queued, three calls return A, B and B; with none queued the result
        // is an empty list.
        if (!groupAnswers.empty()) {
            groups = groupAnswers.front();
            if (groupAnswers.size() > 1)
                groupAnswers.pop_front();
        }
        co_return groups;
    }
    QCoro::Task<QList<ExternalProvider>> getExternalProviders() override
    {
        calls << QStringLiteral("getExternalProviders");
        co_return providers;
    }
    QCoro::Task<QString> changeProxy(const ChangeProxyParams& params) override
    {
        calls << QStringLiteral("changeProxy");
        changes.append(params);
        co_return QString();
    }
    void closeConnections() override { calls << QStringLiteral("closeConnections"); }
    void resetTraffic() override { calls << QStringLiteral("resetTraffic"); }
    QCoro::Task<Traffic> getTraffic() override
    {
        calls << QStringLiteral("getTraffic");
        co_return traffic;
    }
    QCoro::Task<Traffic> getTotalTraffic() override
    {
        calls << QStringLiteral("getTotalTraffic");
        co_return total;
    }
    QCoro::Task<> shutdown() override
    {
        // Logged before failing or hanging, so the attempt can be checked in those cases too. When
        // both switches are set, the failure wins.
        calls << QStringLiteral("shutdown");
        if (throwShutdown)
            throw std::runtime_error("core is gone");
        if (hangShutdown) {
            Future<bool> never = m_never.future();
            // No timer stands behind this wait, so the clock cannot end it; only a time-out on the
            // caller's side gets past it.
            co_await never;
        }
    }
    bool hasService() const override { return service; }
    QCoro::Task<bool> reStart() override
    {
        calls << QStringLiteral("reStart");
        co_return true;
    }
    QCoro::Task<bool> destroyService() override
    {
        calls << QStringLiteral("destroyService");
        co_return true;
    }

private:
    // Never completed here; a shutdown told to hang waits on its future.
    Completer<bool> m_never;
};

// Records a request to exit without ending the process, so the test goes on and can inspect what
// happened before it.
class FakeSystem final : public SystemControl {
public:
    std::deque<AuthorizeCode> codes; // answers of authorizeCore, none when used up
    QStringList calls;
    bool hangExit = false; // the process-ending call never comes back
    QCoro::Task<AuthorizeCode> authorizeCore() override
    {
        calls << QStringLiteral("authorizeCore");
        AuthorizeCode code = AuthorizeCode::none;
        // Answers are used in order, one for each call; after the last one the code falls back to
        // none.
        if (!codes.empty()) {
            code = codes.front();
            codes.pop_front();
        }
        co_return code;
    }
    QCoro::Task<> exit() override
    {
        calls << QStringLiteral("exit");
        if (hangExit) {
            // The same kind of endless wait as in the core's shutdown.
            Future<bool> never = m_never.future();
            co_await never;
        }
    }
    QCoro::Task<> back() override
    {
        calls << QStringLiteral("back");
        co_return;
    }

private:
    Completer<bool> m_never;
};

// Runs the action for real and passes its failure to the global state, so the reporting path is
// exercised without a window.
class FakeScaffold final : public HomeScaffold {
public:
    explicit FakeScaffold(GlobalState& state) : m_state(state) {}
    bool mounted = true;
    int runs = 0;
    QList<std::optional<QString>> titles;
    QStringList errors;

    bool isMounted() const override { return mounted; }
    // Holds the last callback given to whenShown(). It is not run here, so a test decides when the
    // scaffold counts as shown.
    std::function<void()> onShown;
    void whenShown(std::function<void()> fn) override { onShown = std::move(fn); }
    QCoro::Task<bool> loadingRun(const std::function<QCoro::Task<void>()>& action, const std::optional<QString>& title) override
    {
        // The parameters are references that may be gone once this coroutine suspends, so both are
        // copied before the first await. The copy also keeps the action's captures alive while its
        // task runs.
        const auto run = action;
        const auto heading = title;
        ++runs;
        titles.append(heading);
        std::exception_ptr failure;
        try {
            QCoro::Task<> task = run();
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            errors.append(GlobalState::errorText(failure));
            m_state.reportFailure(failure, heading, false);
        }
        // A failure is turned into false and not rethrown, so callers have to look at the result.
        co_return !failure;
    }

private:
    GlobalState& m_state;
};

// Page changes and messages are only recorded, and the public flags decide what the controller is
// told about the view.
class FakeView final : public ControllerView {
public:
    bool mounted = true;
    bool poppable = false;
    bool pageController = true;
    int pops = 0;
    QList<int> animated;
    QList<int> jumped;
    QStringList snackBars;
    bool mountedCheck() const { return mounted; }
    bool isMounted() const override { return mounted; }
    bool canPop() const override { return poppable; }
    void popToFirst() override
    {
        ++pops;
        // After the pop there is nothing left to close, so canPop() answers false until a test
        // sets the flag again.
        poppable = false;
    }
    void showSnackBar(const QString& text, Millis) override { snackBars.append(text); }
    bool hasPageController() const override { return pageController; }
    void animateToPage(int index) override { animated.append(index); }
    void jumpToPage(int index) override { jumped.append(index); }
    // There are no frames here, so the callback runs before this call returns, not later as its
    // name suggests.
    void addPostFrameCallback(std::function<void()> fn) override { fn(); }
    QString primaryColorName() const override { return QStringLiteral("#6750a4"); }
};

// show() and hide() are logged but leave `visible` alone; a test that needs the new visibility
// sets it itself.
class FakeWindow final : public WindowControl {
public:
    std::optional<bool> visible;
    QStringList calls;
    QCoro::Task<std::optional<bool>> isVisible() override { co_return visible; }
    QCoro::Task<> show() override
    {
        calls << QStringLiteral("show");
        co_return;
    }
    QCoro::Task<> hide() override
    {
        calls << QStringLiteral("hide");
        co_return;
    }
};

class FakeTray final : public TrayControl {
public:
    // Each update is kept in order, so tests can count them as well as look at the last state.
    QList<TrayState> updates;
    QCoro::Task<> update(const TrayState& state) override
    {
        updates.append(state);
        co_return;
    }
};

class FakeAutoLaunch final : public AutoLaunchControl {
public:
    QList<bool> statuses;
    QCoro::Task<> updateStatus(bool isAutoLaunch) override
    {
        statuses.append(isAutoLaunch);
        co_return;
    }
};

class FakeUpdateChecker final : public UpdateChecker {
public:
    // While unset, a check answers with no value; it is counted all the same.
    std::optional<QVariantMap> manifest;
    int checks = 0;
    QCoro::Task<std::optional<QVariantMap>> checkForUpdate() override
    {
        ++checks;
        co_return manifest;
    }
};

// The two answers are independent: launchUrl() records and succeeds even while `can` is false, so
// a recorded address shows that the caller went on.
class FakeLauncher final : public UrlLauncher {
public:
    bool can = true;
    QList<QUrl> launched;
    QCoro::Task<bool> canLaunchUrl(const QUrl&) override { co_return can; }
    QCoro::Task<bool> launchUrl(const QUrl& url) override
    {
        launched.append(url);
        co_return true;
    }
};

// Logs a switch in `calls` when it begins and in `done` when it ends. With a slow stop, a start
// that does not wait for it shows up as stop, start in `calls` but start, stop in `done`.
class FakeSystemProxy final : public systemproxy::ProxyPlatform {
public:
    QStringList calls;
    QStringList done;   // switches that have finished
    Millis stopTakes{0}; // a tool slowed by an earlier call that still has to be ended
    // Needed only while stopTakes is above zero; deps() sets it before a controller is built.
    TimerSource* clock = nullptr; // what stopTakes runs on: the fixture's
    QCoro::Task<bool> startProxy(int port, const QStringList&) override
    {
        calls << QStringLiteral("start:%1").arg(port);
        done << QStringLiteral("start:%1").arg(port);
        co_return true;
    }
    QCoro::Task<bool> stopProxy() override
    {
        calls << QStringLiteral("stop");
        if (stopTakes.count() > 0) {
            Completer<bool> finished;
            // The wait ends in virtual time, when the test moves the clock far enough. The
            // callback carries its own copy of the completer and finishes the result awaited
            // below.
            clock->start(stopTakes, [finished] { finished.complete(true); });
            Future<bool> waiting = finished.future();
            co_await waiting;
        }
        done << QStringLiteral("stop");
        co_return true;
    }
};

// Each dialog answers at once with its preset path, or with no value while that is unset.
class FakeDialogs final : public FileDialogs {
public:
    std::optional<QString> openPath;
    std::optional<QString> savePath;
    std::optional<QString> imagePath;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> openFile(const QString&) override { co_return openPath; }
    QCoro::Task<std::optional<QString>> saveFile(const QString&, const QString& suggestedName) override
    {
        // Recorded before the answer, so the proposed name can be checked even when no path is
        // set.
        suggested.append(suggestedName);
        co_return savePath;
    }
    QCoro::Task<std::optional<QString>> pickImage() override { co_return imagePath; }
};

// Profile downloads and checks without a network: URL → body, every text accepted unless
// listed as refused.
class FakeDownloader final : public SubscriptionDownloader {
public:
    QHash<QString, QByteArray> bodies;
    QStringList requested;
    QCoro::Task<DownloadResponse> getFileResponseForUrl(const QString& urlRef) override
    {
        const QString url = urlRef;
        // Recorded before the lookup, so failed downloads are listed too.
        requested.append(url);
        // Tests for the key, not for an empty body, so an empty download can be told apart from a
        // missing one.
        if (!bodies.contains(url))
            throw std::runtime_error("download failed");
        DownloadResponse response;
        response.body = bodies.value(url);
        co_return response;
    }
};

// A text containing the word "invalid" anywhere is refused with a fixed message; an empty reply
// means it was accepted.
class FakeValidator final : public ConfigValidator {
public:
    QCoro::Task<QString> validateConfig(const QString& text) override
    {
        const bool bad = text.contains(QStringLiteral("invalid"));
        co_return bad ? QStringLiteral("bad profile") : QString();
    }
};

// A controller over a fresh global state and data folder, with every port faked.
struct ControllerFixture {
    // Members are destroyed in reverse order, so what others refer to is declared first: the
    // clock, the folder and the state outlive the providers, the fakes and the controller.
    ManualTimerSource clock;
    QTemporaryDir dir;
    GlobalState state;
    RecordingInteraction interaction;
    InMemorySecureStore secure;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AppPath> paths;
    std::unique_ptr<StateProviders> providers;
    std::unique_ptr<Selectors> selectors;
    FakeCore core;
    FakeSystem system;
    FakeScaffold scaffold{state};
    FakeView view;
    FakeWindow window;
    FakeTray tray;
    FakeAutoLaunch autoLaunch;
    FakeUpdateChecker updates;
    FakeLauncher launcher;
    FakeSystemProxy systemProxy;
    FakeDialogs dialogs;
    FakeDownloader downloader;
    FakeValidator validator;
    std::unique_ptr<AppPathProfilePaths> profilePaths;
    // Counts the calls of the forced exit, which would otherwise end the test process.
    int forcedExits = 0;
    QList<Config> saved;
    std::unique_ptr<AppController> controller;

    explicit ControllerFixture(Config config = {})
    {
        state.setInteraction(&interaction);
        GlobalStateServices services;
        services.startListener = [this]() -> QCoro::Task<bool> {
            // Written to the core's list so that a test can check, for example, whether the
            // listener started before or after a core call.
            core.calls << QStringLiteral("startListener");
            co_return true;
        };
        services.stopListener = [this]() -> QCoro::Task<bool> {
            core.calls << QStringLiteral("stopListener");
            co_return true;
        };
        // Wall time is derived from the manual clock, so timestamps and timers move together.
        services.now = [this] { return now(); };
        services.userAgent = [](const PackageInfo&) { return QStringLiteral("Orvane/test"); };
        services.timers = &clock;
        state.setServices(services);
        state.config = config;
        state.appState = AppState::initial(0, 400);
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("home/shared_preferences.json")), secure);
        paths = std::make_unique<AppPath>(dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("downloads")));
        profilePaths = std::make_unique<AppPathProfilePaths>(*paths);
        providers = std::make_unique<StateProviders>(state);
        selectors = std::make_unique<Selectors>(*providers);
        // The picker is a single instance for the whole process, so fixtures alive at the same
        // time would replace each other's dialogs.
        Picker::instance().setDialogs(&dialogs);
        Picker::instance().setDownloadFolder([this] { return dir.filePath(QStringLiteral("downloads")); });
        // Comes last, because deps() hands out pointers to the objects made above.
        makeController();
    }

    ~ControllerFixture()
    {
        // Destroyed while all its ports still exist and the picker still has its dialogs.
        controller.reset();
        Picker::instance().setDialogs(nullptr);
    }

    // After the clock has advanced by 90000 ms this is exactly 90 s past the base, however long
    // the test really took.
    QDateTime now() const { return base.addMSecs(clock.now().count()); }

    // Collects plain pointers to the fixture's members and gives no ownership away, so a
    // controller built from them must not outlive the fixture.
    AppControllerDeps deps()
    {
        AppControllerDeps d;
        d.core = &core;
        d.system = &system;
        d.preferences = preferences.get();
        d.appPath = paths.get();
        d.homeScaffold = &scaffold;
        d.view = &view;
        d.proxy = &systemProxy;
        // Done here because each controller of the fixture is built through deps(), so the proxy
        // has its clock before the first stop.
        systemProxy.clock = &clock;
        d.window = &window;
        d.tray = &tray;
        d.autoLaunch = &autoLaunch;
        d.updateChecker = &updates;
        d.urlLauncher = &launcher;
        d.picker = &Picker::instance();
        d.profileServices.downloader = &downloader;
        d.profileServices.validator = &validator;
        d.profileServices.paths = profilePaths.get();
        d.profileServices.timers = &clock;
        // The same clock as for the profile services and the global state, so all their delays
        // fall on one virtual timeline.
        d.timers = &clock;
        d.exitTimeouts = {2s, 10s};
        d.forceExit = [this] { ++forcedExits; };
        d.now = [this] { return now(); };
        d.catalogText = [](const QString& key) -> QString { return QStringLiteral("<") + key + QStringLiteral(">"); };
        return d;
    }

    // Also serves tests that need a second controller, as after a restart: state, preferences and
    // files are kept, only the controller is new.
    void makeController(std::function<void(AppControllerDeps&)> adjust = {})
    {
        // The old controller goes first, so two never work on the same state at once.
        controller.reset();
        AppControllerDeps d = deps();
        if (adjust)
            adjust(d);
        controller = std::make_unique<AppController>(*providers, *selectors, d);
    }

    // Passes the fixture's clock, so delays inside the task elapse virtually instead of holding up
    // the test.
    void run(QCoro::Task<> task) { runVoid(std::move(task), &clock); }
    template <class T>
    T get(QCoro::Task<T> task)
    {
        return runTask<T>(std::move(task), &clock);
    }
    // Moves in steps of 50 ms, so even advance(10ms) moves the clock by a full 50.
    void advance(Millis by) { settleFor(&clock, by); }

    // A profile whose file exists in the profiles folder.
    Profile storedProfile(const QString& id, const QByteArray& body = "proxies: []\n", const QString& url = {})
    {
        Profile p;
        p.id = id;
        p.label = id;
        p.url = url;
        QDir().mkpath(paths->profilesPath());
        QFile f(paths->getProfilePath(id));
        if (f.open(QIODevice::WriteOnly))
            f.write(body);
        // The file is closed as the function returns, so its content is written out by the time
        // the caller uses the profile.
        return p;
    }

    // Declared last, yet initialised before the constructor's body runs, so now() is already valid
    // when the controller is built there.
    QDateTime base = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.000Z"), Qt::ISODateWithMs);
};

} // namespace orvtest
