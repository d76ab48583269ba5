// The global state: start-up with a stored or legacy configuration, the update loop on a manual
// clock, the records pushed to the core, and the guarded run.
#include "app/GlobalState.h"

#include "bridge/Preferences.h"
#include "model/Future.h"
#include "model/TimerSource.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Plays the user interface: it records what would be shown and answers each dialog with a preset
// value. Catalogue texts come back as their key in angle brackets, so "<tip>" in an assertion
// proves which key was looked up without loading a catalogue.
class RecordingInteraction : public Interaction {
public:
    struct Message {
        QString title;
        QString message;
        std::optional<QString> confirm;
    };
    QList<Message> messages;
    QStringList notices;
    QStringList launched;
    // Three outcomes are possible: true for confirm, false for cancel, and empty for a dialog
    // dismissed without an answer, which is the default.
    std::optional<bool> answer;

    // Finishes without suspending, so a caller waiting for the answer carries on within the same
    // call and the test can assert straight away.
    QCoro::Task<std::optional<bool>> showMessage(
        const QString& title, const QString& message, const std::optional<QString>& confirmText) override
    {
        messages.append({ title, message, confirmText });
        co_return answer;
    }
    void showNotice(const QString& text) override { notices.append(text); }
    void launchUrl(const QString& url) override { launched.append(url); }
    QString catalogText(const QString& key) override { return u"<"_qs + key + u">"_qs; }
};

// Holds what the services from servicesFor read and write. They refer back to it, so it must
// outlive the GlobalState using them; the tests declare it first for that reason.
struct FakeStore {
    // The update loop's pace, on the event loop.
    QtTimerSource timers;
    // Empty stands for a start with nothing stored.
    std::optional<Config> stored;
    std::optional<ClashConfig> legacy;
    QList<Config> saved;
    int clears = 0;
    QList<QLocale> catalogs;
};

// Gives a working set of services over the store. A test that needs other behaviour replaces
// single entries, such as the timers or getConfig, before passing the set to setServices.
GlobalStateServices servicesFor(FakeStore& store)
{
    GlobalStateServices s;
    s.timers = &store.timers;
    s.packageInfo = [] { return PackageInfo { u"Orvane"_qs, u"orvane"_qs, u"1.2.3"_qs, u"45"_qs }; };
    s.getConfig = [&store]() -> QCoro::Task<std::optional<Config>> { co_return store.stored; };
    s.getClashConfig = [&store] { return store.legacy; };
    s.clearClashConfig = [&store] {
        // Counts the call and also drops the record, so a test can tell a single clear from a
        // repeated one and see that nothing is left to migrate.
        ++store.clears;
        store.legacy.reset();
    };
    s.saveConfig = [&store](Config config) -> QCoro::Task<bool> {
        store.saved.append(config);
        co_return true;
    };
    s.loadCatalog = [&store](QLocale locale) -> QCoro::Task<void> {
        store.catalogs.append(locale);
        co_return;
    };
    s.userAgent = [](const PackageInfo& info) -> QString { return u"Orvane/"_qs + info.version; };
    s.screenSize = [] { return QSizeF(1280, 800); };
    return s;
}

// Runs a task to its end and gives what it threw, if anything.
template <class T> QCoro::Task<void> drive(QCoro::Task<T> task, bool& done, QString& error)
{
    // A QCoro task starts running at once, so with fakes that never suspend, done is already set
    // when drive returns. With a real store the test has to run the event loop until it is. The
    // flag and the error text are references and must outlive the task.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Set after a failure as well: done says that the task ended, and error says whether it threw.
    done = true;
}

quint32 ipv4(const QString& text)
{
    const auto parts = text.split(u'.');
    quint32 out = 0;
    for (const auto& part : parts)
        out = (out << 8) | part.toUInt();
    return out;
}

} // namespace

class TestGlobalState : public QObject {
    Q_OBJECT
private slots:
    void initReadsStoredSettingsAndLoadsItsLocale()
    {
        FakeStore store;
        Config stored;
        stored.appSetting.locale = u"zh_CN"_qs;
        stored.overrideDns = true;
        store.stored = stored;
        GlobalState gs;
        gs.setServices(servicesFor(store));
        bool done = false;
        QString error;
        drive(gs.initApp(14), done, error);
        QVERIFY(done);
        QVERIFY(error.isEmpty());
        QCOMPARE(gs.config, stored);
        QCOMPARE(gs.appState.version, 14);
        QCOMPARE(gs.appState.viewWidth, 1280.0);
        QCOMPARE(gs.appState.logs.maxLength(), 1000);
        QCOMPARE(gs.appState.requests.maxLength(), 1000);
        QCOMPARE(gs.appState.traffics.maxLength(), 30);
        QCOMPARE(gs.packageInfo.version, u"1.2.3"_qs);
        QCOMPARE(store.catalogs.size(), 1);
        // The stored text zh_CN has to be turned into a QLocale before the catalogue is requested;
        // one request is expected, for Chinese.
        QCOMPARE(store.catalogs.first().language(), QLocale::Chinese);
        // With no legacy record there is nothing to migrate, so start-up must not write to the
        // store.
        QVERIFY(store.saved.isEmpty());
    }

    void initWithoutStoredSettingsUsesDefaults()
    {
        FakeStore store;
        GlobalState gs;
        gs.setServices(servicesFor(store));
        bool done = false;
        QString error;
        drive(gs.initApp(1), done, error);
        QVERIFY(done);
        // An empty result from getConfig is a normal first start, not an error, and leaves a
        // default configuration in place.
        QCOMPARE(gs.config, Config {});
    }

    void legacyCoreConfigurationIsMigratedOnce()
    {
        FakeStore store;
        store.stored = Config {};
        ClashConfig legacy;
        legacy.mixedPort = 7999;
        legacy.mode = Mode::global;
        store.legacy = legacy;
        GlobalState gs;
        gs.setServices(servicesFor(store));
        bool done = false;
        QString error;
        drive(gs.initApp(1), done, error);
        QVERIFY(done);
        // Both records exist here, and the legacy one replaces the core part of the stored
        // settings.
        QCOMPARE(gs.config.patchClashConfig, legacy);
        // The old record is cleared once and the merged settings are saved, so the migrated port
        // 7999 and global mode are not lost with it.
        QCOMPARE(store.clears, 1);
        QVERIFY(!store.legacy);
        QCOMPARE(store.saved.size(), 1);
        QCOMPARE(store.saved.first().patchClashConfig, legacy);
    }

    void unreadableStoredSettingsFailInit()
    {
        FakeStore store;
        GlobalState gs;
        auto services = servicesFor(store);
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of being delivered when the
        // task is awaited.
        services.getConfig = []() -> QCoro::Task<std::optional<Config>> {
            throw std::runtime_error("bad settings");
            co_return std::nullopt;
        };
        gs.setServices(services);
        bool done = false;
        QString error;
        drive(gs.init(), done, error);
        QVERIFY(done);
        // The exception passes through init unchanged, so the caller sees the original text.
        QCOMPARE(error, u"bad settings"_qs);
    }

    void damagedStoredSettingsStartWithDefaultsAndStayKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_qs);
        Config mine;
        mine.overrideDns = true;
        mine.currentProfileId = u"1700000000000000abcdefgh"_qs;
        Json record = toJson(mine);
        // Text where a number belongs gives a record that is valid JSON but has the wrong shape.
        // The clash_config entry below is broken in another way: it does not even parse.
        record["windowProps"]["width"] = "wide";
        Json content = Json::object();
        // Each record is kept as JSON text inside the outer object, hence the dump before it is
        // assigned.
        content["config"] = record.dump();
        content["clash_config"] = "{";
        const QByteArray original = QByteArray::fromStdString(content.dump());
        {
            // The block closes the file, and so flushes it, before Preferences opens the same
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }

        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        FakeStore unused;
        GlobalStateServices services = servicesFor(unused);
        services.getConfig = [&prefs] { return prefs.getConfig(); };
        // A legacy record that cannot be read counts as none, so it cannot be the cause of the
        // error expected below.
        services.getClashConfig = [&prefs]() -> std::optional<ClashConfig> {
            try {
                return prefs.getClashConfig();
            } catch (...) {
                return std::nullopt;
            }
        };
        services.saveConfig = [&prefs](const Config& config) { return prefs.saveConfig(config); };
        GlobalState gs;
        gs.setServices(services);
        bool done = false;
        QString error;
        drive(gs.initApp(1), done, error);
        // Preferences does real file work and may finish through the event loop, so done cannot be
        // expected as soon as drive returns.
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        // The failure is reported, yet the state is still usable, with the default configuration.
        QVERIFY(!error.isEmpty());
        QCOMPARE(gs.config, Config {});

        // Quitting saves the defaults over the record; the copy made at start-up still holds it.
        const QString kept = prefs.keptCopyPath();
        QVERIFY(!kept.isEmpty());
        // The flag is shared with the first run; left at true, the next wait would end before the
        // save had finished.
        done = false;
        drive(prefs.saveConfig(gs.config), done, error);
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the copy must be the file as it was found and not a record
        // written out again after parsing.
        QCOMPARE(copy.readAll(), original);
        // Two files are the settings and one copy: saving the defaults must not leave a further
        // copy or a temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void updateLoopRunsEverySecondAfterAPass()
    {
        // Time moves only through advance, so the interval can be checked to the millisecond
        // without waiting.
        ManualTimerSource clock;
        FakeStore store;
        GlobalState gs;
        GlobalStateServices services = servicesFor(store);
        services.timers = &clock;
        gs.setServices(services);
        QStringList calls;
        QList<GlobalState::UpdateTask> tasks {
            [&]() -> QCoro::Task<void> {
                calls.append(u"runTime"_qs);
                co_return;
            },
            [&]() -> QCoro::Task<void> {
                calls.append(u"traffic"_qs);
                co_return;
            },
        };
        (void)gs.handleStart(tasks);
        // The first pass runs inside handleStart, in list order and before any time has passed.
        // Only the next pass waits for the timer.
        QCOMPARE(calls, (QStringList { u"runTime"_qs, u"traffic"_qs }));
        QVERIFY(gs.startTime);
        const QDateTime firstStart = *gs.startTime;
        QCOMPARE(clock.pendingCount(), 1);
        // One millisecond short of the interval: still the two calls of the first pass. The next
        // millisecond completes the second and brings them to four.
        clock.advance(999ms);
        QCOMPARE(calls.size(), 2);
        clock.advance(1ms);
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls.last(), u"traffic"_qs);

        // A second start keeps the first start time and the one loop.
        (void)gs.handleStart(QList<GlobalState::UpdateTask> {});
        QCOMPARE(*gs.startTime, firstStart);
        QCOMPARE(clock.pendingCount(), 1);
        QCOMPARE(calls.size(), 4);
        // The empty list passed to the second start did not replace the tasks. The first two run
        // again, taking the count from 4 to 6.
        clock.advance(1s);
        QCOMPARE(calls.size(), 6);

        (void)gs.handleStop();
        QVERIFY(!gs.startTime);
        QVERIFY(!gs.isStart());
        // Stopping also cancels the timer already armed, so ten more seconds add no calls.
        QCOMPARE(clock.pendingCount(), 0);
        clock.advance(10s);
        QCOMPARE(calls.size(), 6);
    }

    void aFailingTaskIsLoggedAndTheLoopGoesOn()
    {
        ManualTimerSource clock;
        GlobalState gs;
        // Only the timer source is set, as the update loop needs none of the other services in
        // this test.
        gs.setServices(GlobalStateServices{.timers = &clock});
        int runs = 0;
        int after = 0;
        QList<GlobalState::UpdateTask> tasks {
            [&]() -> QCoro::Task<void> {
                ++runs;
                // Fails on the first pass alone, so the same list shows both the pass that breaks
                // off and the one that recovers.
                if (runs == 1)
                    throw std::runtime_error("core gone");
                co_return;
            },
            [&]() -> QCoro::Task<void> {
                ++after;
                co_return;
            },
        };
        (void)gs.startUpdateTasks(tasks);
        QCOMPARE(runs, 1);
        QCOMPARE(after, 0); // the failure ended that pass
        // The timer is armed even though the pass ended in an exception; otherwise one failed call
        // would end the updates for good.
        QVERIFY(gs.updateTimerPending());
        clock.advance(1s);
        // The second pass starts again from the first task, so runs reaches 2 while after has only
        // its first call.
        QCOMPARE(runs, 2);
        QCOMPARE(after, 1);
    }

    void aStopDuringAPassArmsNoNextPass_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("stop") << false;
        QTest::newRow("stop then start") << true;
    }
    void aStopDuringAPassArmsNoNextPass()
    {
        QFETCH(bool, restart);
        ManualTimerSource clock;
        GlobalState gs;
        gs.setServices(GlobalStateServices{.timers = &clock});
        // Keeps the pass suspended until the test completes it, which opens a window for stopping
        // and restarting the loop in the middle of a pass.
        Completer<bool> gate;
        int runs = 0;
        QList<GlobalState::UpdateTask> tasks { [&]() -> QCoro::Task<void> {
            ++runs;
            co_await gate.future();
        } };
        (void)gs.startUpdateTasks(tasks);
        QCOMPARE(runs, 1);
        // The pass has not ended, so there is no armed timer to cancel yet. The stop has to be
        // noticed later, when the pass finishes.
        gs.stopUpdateTasks();
        if (restart)
            (void)gs.startUpdateTasks(); // the pass under way keeps running; no second pass
        QCOMPARE(runs, 1);
        // Lets the suspended pass run to its end. Whether it arms a timer depends on the loop
        // being wanted at that moment, not when the pass began: yes after a restart, no after a
        // plain stop.
        gate.complete(true);
        QCOMPARE(gs.updateTimerPending(), restart);
    }

    void bypassPrivateRoutesAreThePublicBlocks()
    {
        const auto& routes = GlobalState::bypassPrivateRouteAddress();
        // The 74 IPv4 blocks come first and the 8 IPv6 blocks after them; the indexes below rely
        // on that split.
        QCOMPARE(routes.size(), 82);
        QCOMPARE(routes.first(), u"1.0.0.0/8"_qs);
        QCOMPARE(routes.at(73), u"255.255.255.254/32"_qs);
        QCOMPARE(routes.mid(74),
            (QStringList { u"::/1"_qs, u"8000::/2"_qs, u"c000::/3"_qs, u"e000::/4"_qs, u"f000::/5"_qs, u"f800::/6"_qs,
                u"fe00::/9"_qs, u"fec0::/10"_qs }));
        // The IPv4 blocks are aligned, ascending, disjoint and cover exactly the public space.
        const QList<std::pair<quint32, int>> excluded { { ipv4(u"0.0.0.0"_qs), 8 }, { ipv4(u"10.0.0.0"_qs), 8 },
            { ipv4(u"127.0.0.0"_qs), 8 }, { ipv4(u"169.254.0.0"_qs), 16 }, { ipv4(u"172.16.0.0"_qs), 12 },
            { ipv4(u"192.168.0.0"_qs), 16 }, { ipv4(u"224.0.0.0"_qs), 4 }, { ipv4(u"255.255.255.255"_qs), 32 } };
        auto size = [](int prefix) { return quint64(1) << (32 - prefix); };
        quint64 covered = 0;
        quint64 end = 0;
        for (const auto& route : routes.mid(0, 74)) {
            const auto parts = route.split(u'/');
            const quint64 start = ipv4(parts[0]);
            const int prefix = parts[1].toInt();
            QVERIFY2(start % size(prefix) == 0, qPrintable(route));
            // Here end is one past the previous block, so this single check covers both ascending
            // order and overlap. Gaps are allowed and are accounted for by the total at the end.
            QVERIFY2(start >= end, qPrintable(route));
            end = start + size(prefix);
            covered += size(prefix);
            for (const auto& [base, len] : excluded)
                QVERIFY2(end <= base || start >= base + size(len), qPrintable(route));
        }
        quint64 excludedSize = 0;
        for (const auto& [base, len] : excluded)
            excludedSize += size(len);
        // The blocks neither overlap nor touch an excluded range, so matching totals prove that no
        // address is missing. The excluded ranges hold 319946753 addresses, which leaves
        // 3975020543 of 2^32 to be covered.
        QCOMPARE(covered, (quint64(1) << 32) - excludedSize);
    }

    void updateConfigParams_data()
    {
        QTest::addColumn<RouteMode>("routeMode");
        QTest::addColumn<std::optional<QString>>("globalUa");
        QTest::addColumn<bool>("withProfile");
        QTest::newRow("bypass private, package agent, no profile")
            << RouteMode::bypassPrivate << std::optional<QString>() << false;
        QTest::newRow("stored routes, own agent, profile")
            << RouteMode::config << std::optional<QString>(u"agent/9"_qs) << true;
    }
    void updateConfigParams()
    {
        QFETCH(RouteMode, routeMode);
        QFETCH(std::optional<QString>, globalUa);
        QFETCH(bool, withProfile);
        FakeStore store;
        GlobalState gs;
        gs.setServices(servicesFor(store));
        // Filled in by hand because this test does not run the start-up that would otherwise set
        // it.
        gs.packageInfo = PackageInfo { u"Orvane"_qs, u"orvane"_qs, u"1.2.3"_qs, u"45"_qs };
        gs.config.networkProps.routeMode = routeMode;
        // This one stored route must come through in config mode and give way to the built-in list
        // in bypassPrivate mode.
        gs.config.patchClashConfig.tun.routeAddress = { u"10.1.0.0/16"_qs };
        gs.config.patchClashConfig.globalUa = globalUa;
        gs.config.overrideDns = true;
        gs.config.appSetting.testUrl = u"https://probe.test/204"_qs;
        if (withProfile) {
            Profile profile;
            profile.id = u"p1"_qs;
            profile.selectedMap.insert(u"G"_qs, u"A"_qs);
            gs.config.profiles = { profile };
            gs.config.currentProfileId = u"p1"_qs;
        }
        // Taken before the call, so the last check can show that the replaced routes and agent
        // exist only in the returned record.
        const Config before = gs.config;
        const auto params = gs.getUpdateConfigParams(true);
        QCOMPARE(params.profileId, withProfile ? u"p1"_qs : QString());
        QCOMPARE(params.config.tun.routeAddress,
            routeMode == RouteMode::bypassPrivate ? GlobalState::bypassPrivateRouteAddress()
                                                  : QStringList { u"10.1.0.0/16"_qs });
        // A stored agent wins. Without one, the userAgent service builds the text from the package
        // version, here Orvane/1.2.3.
        QCOMPARE(params.config.globalUa, std::optional<QString>(globalUa.value_or(u"Orvane/1.2.3"_qs)));
        QCOMPARE(params.config.mixedPort, before.patchClashConfig.mixedPort);
        QVERIFY(params.params.isPatch);
        QCOMPARE(params.params.selectedMap.size(), withProfile ? 1 : 0);
        QVERIFY(params.params.overrideDns);
        QCOMPARE(params.params.testUrl, u"https://probe.test/204"_qs);
        QVERIFY(!gs.getUpdateConfigParams().params.isPatch);
        QCOMPARE(gs.config, before); // nothing stored changes
    }

    void coreStateName_data()
    {
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no profile") << false << std::optional<QString>() << QString();
        // Only a missing label falls back to the profile's id. The next row holds an empty label,
        // which is still a value and is kept as it is.
        QTest::newRow("no label gives the id") << true << std::optional<QString>() << u"p7"_qs;
        QTest::newRow("empty label stays") << true << std::optional<QString>(QString()) << QString();
        QTest::newRow("label") << true << std::optional<QString>(u"Work"_qs) << u"Work"_qs;
    }
    void coreStateName()
    {
        QFETCH(bool, withProfile);
        QFETCH(std::optional<QString>, label);
        QFETCH(QString, expected);
        GlobalState gs;
        if (withProfile) {
            Profile profile;
            profile.id = u"p7"_qs;
            profile.label = label;
            gs.config.profiles = { profile };
            gs.config.currentProfileId = u"p7"_qs;
        }
        gs.config.networkProps.bypassDomain = { u"corp.test"_qs };
        gs.config.appSetting.onlyStatisticsProxy = true;
        const auto state = gs.getCoreState();
        QCOMPARE(state.currentProfileName, expected);
        QCOMPARE(state.bypassDomain, QList<QString> { u"corp.test"_qs });
        QVERIFY(state.onlyStatisticsProxy);
        QCOMPARE(state.vpnProps, gs.config.vpnProps);
    }

    void safeRunReportsFailures_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("silence");
        QTest::addColumn<std::optional<QString>>("title");
        // In these rows silence picks the channel for a failure: a notice when true, a dialog when
        // false. After a success neither is used.
        QTest::newRow("success") << false << true << std::optional<QString>();
        QTest::newRow("notice") << true << true << std::optional<QString>();
        QTest::newRow("dialog titled tip") << true << false << std::optional<QString>();
        QTest::newRow("dialog with title") << true << false << std::optional<QString>(u"Import"_qs);
    }
    void safeRunReportsFailures()
    {
        QFETCH(bool, fails);
        QFETCH(bool, silence);
        QFETCH(std::optional<QString>, title);
        GlobalState gs;
        RecordingInteraction ui;
        gs.setInteraction(&ui);
        // The outer optional tells whether run got to its end. The inner one is safeRun's own
        // result, which is empty after a failure, so a failed operation still passes the first
        // check below.
        std::optional<std::optional<int>> result;
        // Named rather than called in place, because a coroutine lambda reaches its captures
        // through the closure, which must live as long as the coroutine does.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await gs.safeRun(
                [fails]() -> QCoro::Task<int> {
                    if (fails)
                        throw std::runtime_error("no route");
                    co_return 42;
                },
                title, silence);
        };
        run();
        QVERIFY(result);
        QCOMPARE(*result, fails ? std::optional<int>() : std::optional<int>(42));
        QCOMPARE(ui.notices, (fails && silence) ? QStringList { u"no route"_qs } : QStringList {});
        QCOMPARE(ui.messages.size(), (fails && !silence) ? 1 : 0);
        if (fails && !silence) {
            // Without a title of its own the dialog falls back to the catalogue text for the key
            // tip.
            QCOMPARE(ui.messages.first().title, title.value_or(u"<tip>"_qs));
            QCOMPARE(ui.messages.first().message, u"no route"_qs);
        }
    }

    void safeRunOfAVoidOperationTellsWhetherItWorked()
    {
        GlobalState gs;
        RecordingInteraction ui;
        gs.setInteraction(&ui);
        std::optional<bool> ok;
        auto run = [&]() -> QCoro::Task<void> {
            // A void operation has no value to hand back, so safeRun gives a bool instead of an
            // optional: false after an exception, true otherwise.
            ok = co_await gs.safeRun([]() -> QCoro::Task<void> {
                throw std::runtime_error("denied");
                co_return;
            });
        };
        run();
        // Compared with a set false, since an empty ok would mean that run never finished.
        QCOMPARE(ok, std::optional<bool>(false));
        QCOMPARE(ui.notices, QStringList { u"denied"_qs });

        // Plain functions are guarded the same way.
        std::optional<std::optional<QString>> text;
        auto runPlain = [&]() -> QCoro::Task<void> {
            text = co_await gs.safeRun([]() -> QString { throw std::runtime_error("plain failure"); });
            // ok still holds false from the run above, so the true expected below can only come
            // from this call.
            ok = co_await gs.safeRun([] {});
        };
        runPlain();
        QVERIFY(text && !*text);
        QCOMPARE(ok, std::optional<bool>(true));
        QCOMPARE(ui.notices.last(), u"plain failure"_qs);
    }

    void notifierIgnoresEmptyTextAndAMissingInterface()
    {
        GlobalState gs;
        // The text is dropped, not queued: an interface set afterwards never receives it, as the
        // final list shows.
        gs.showNotifier(u"nobody listens"_qs); // no interface yet: nothing happens
        RecordingInteraction ui;
        gs.setInteraction(&ui);
        gs.showNotifier(QString());
        gs.showNotifier(u"saved"_qs);
        QCOMPARE(ui.notices, QStringList { u"saved"_qs });
    }

    void openUrlOnlyOnConfirm_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("opened");
        QTest::newRow("confirm") << std::optional<bool>(true) << true;
        QTest::newRow("cancel") << std::optional<bool>(false) << false;
        QTest::newRow("dismissed") << std::optional<bool>() << false;
    }
    void openUrlOnlyOnConfirm()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, opened);
        GlobalState gs;
        RecordingInteraction ui;
        // The answer has to be set before openUrl, because the fake dialog replies at once.
        ui.answer = answer;
        gs.setInteraction(&ui);
        (void)gs.openUrl(u"https://help.test/"_qs);
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages.first().title, u"<externalLink>"_qs);
        QCOMPARE(ui.messages.first().confirm, std::optional<QString>(u"<go>"_qs));
        // The link opens only for an answer that is both present and true. Cancel is a present
        // false, so testing for presence alone would open the link there too.
        QCOMPARE(ui.launched.size(), opened ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestGlobalState)
#include "tst_globalstate.moc"
