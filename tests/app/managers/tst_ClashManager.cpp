// The core event manager with the event stream fed by hand and a link that only records: which
// events are stored, which raise a notice, and what the watched states push to the core.

#include "app/ClashManager.h"

#include "ManagerTestSupport.h"

#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "model/Timing.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Messages are written as JSON text and put into ClashMessage, which hands them to the
// ClashManager under test only once the event loop runs, hence the flush after adding them. Other
// tests skip the stream and change a provider state directly, since the manager also watches
// those. Results are read from the log and request states, the recorded hooks, the notices, and
// the lines the link would have sent. Rig ties these parts together, and each test makes its own.
QString logEvent(const QString& level, const QString& payload)
{
    return uR"({"type":"log","data":{"LogLevel":")"_s + level + uR"(","Payload":")"_s + payload + u"\"}}"_s;
}

// The value goes in as a bare JSON number. The name is inserted unescaped, so it must not contain
// quotes or backslashes.
QString delayEvent(const QString& name, int value)
{
    return uR"({"type":"delay","data":{"name":")"_s + name + uR"(","url":"http://t/","value":)"_s
        + QString::number(value) + u"}}"_s;
}

// Only the id varies, as "c" plus n, so a test can tell from the ids which requests were kept.
QString requestEvent(int n)
{
    return uR"({"type":"request","data":{"id":"c)"_s + QString::number(n)
        + uR"(","start":"2026-01-01T00:00:00.000Z","metadata":{"uid":0,"network":"tcp",)"_s
        + uR"("sourceIP":"127.0.0.1","sourcePort":"5000","destinationIP":"192.0.2.1","destinationPort":"80",)"_s
        + uR"("host":"example.org","process":"","remoteDestination":""},"chains":["DIRECT"]}})"_s;
}

// Members are built from top to bottom, and each uses only those above it: the link takes messages
// and eventLoop, and the core takes the link. The manager comes last and is therefore destroyed
// first, while everything it was given is still alive.
struct Rig {
    test::StateFixture state;
    test::HookRecorder recorder;
    test::RecordingInteraction interaction;
    ClashMessage messages;
    QtTimerSource eventLoop;
    test::RecordingLink link{messages, eventLoop};
    ClashCore core{link};
    std::unique_ptr<ClashManager> manager;

    Rig()
    {
        state.gs.setInteraction(&interaction);
        manager = std::make_unique<ClashManager>(state.s, recorder.hooks(), core, messages, eventLoop);
    }
    // Delivers the queued events.
    void flush() { QCoreApplication::processEvents(); }
};

} // namespace

class TestClashManager : public QObject {
    Q_OBJECT
private slots:
    // A notice needs both the error level and a text. An error without text is logged like the
    // others but raises none.
    void logLevelsAndNotices_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("notice");
        QTest::newRow("error") << u"error"_s << u"mixed port: in use"_s << true;
        QTest::newRow("error without text") << u"error"_s << QString() << false;
        QTest::newRow("warning") << u"warning"_s << u"w"_s << false;
        QTest::newRow("info") << u"info"_s << u"i"_s << false;
        QTest::newRow("debug") << u"debug"_s << u"d"_s << false;
    }
    void logLevelsAndNotices()
    {
        QFETCH(QString, level);
        QFETCH(QString, payload);
        QFETCH(bool, notice);
        Rig rig;
        QSignalSpy logsChanged(&rig.state.p.logs, &Observable::changed);
        rig.messages.addMessage(logEvent(level, payload));
        rig.flush();
        // One event must cause one change of the log state, not several.
        QCOMPARE(logsChanged.count(), 1);
        QCOMPARE(rig.state.p.logs.state().list().size(), 1);
        QCOMPARE(rig.state.p.logs.state().list().first().payload.value_or(QString()), payload);
        QCOMPARE(rig.interaction.notices, notice ? QStringList{payload} : QStringList{});
    }

    // Sends c0 to c1000, one more than the limit. The oldest, c0, drops out, leaving c1 to c1000
    // in order of arrival.
    void requestsKeepTheLatestThousand()
    {
        Rig rig;
        for (int i = 0; i < 1001; ++i)
            rig.messages.addMessage(requestEvent(i));
        rig.flush();
        const auto list = rig.state.p.requests.state().list();
        QCOMPARE(list.size(), 1000);
        QCOMPARE(list.first().id, u"c1"_s);
        QCOMPARE(list.last().id, u"c1000"_s);
    }

    // Two delays add up here: the manager waits 5000 ms after the last result before calling the
    // hook, and the hook's own debounce adds 600 ms.
    void delayBurstRefreshesGroupsOnce()
    {
        ManualTimerSource clock;
        Rig rig;
        // The controller's own refresh is debounced for 600 ms; the recorder does the same.
        Debouncer controllerDebounce(clock);
        int refreshes = 0;
        ManagerHooks hooks = rig.recorder.hooks();
        hooks.updateGroupsDebounce = [&] {
            controllerDebounce.call(DebounceTag::updateGroups, [&] { ++refreshes; });
        };
        // The timer source is fixed at construction, so the Rig's manager is replaced by one that
        // runs on the manual clock and uses the changed hook.
        rig.manager = std::make_unique<ClashManager>(rig.state.s, hooks, rig.core, rig.messages, clock);

        for (int i = 0; i < 10; ++i) {
            rig.manager->onDelay(Delay{u"p"_s + QString::number(i), u"http://t/"_s, 100 + i});
            clock.advance(Millis(100));
        }
        // Each result is passed on immediately; only the refresh of the groups is held back. The
        // tenth has i = 9 and so the value 109.
        QCOMPARE(rig.recorder.count(u"setDelay"_s), 10);
        QCOMPARE(rig.recorder.delays.last().value, std::optional<qint64>(109));
        // The last result came at 900 ms: the refresh is due at 900 + 5000 + 600.
        clock.advance(Millis(5000 + 600 - 100 - 1));
        QCOMPARE(refreshes, 0);
        // Moves the clock from 6499 to 6500 ms, the exact moment the refresh is due.
        clock.advance(Millis(1));
        QCOMPARE(refreshes, 1);
        // Another minute without results brings no second refresh.
        clock.advance(Millis(60'000));
        QCOMPARE(refreshes, 1);
    }

    // The burst test calls onDelay directly, so this one covers the way there: the JSON text must
    // arrive as a Delay with its name and number intact.
    void delayEventsArriveThroughTheStream()
    {
        Rig rig;
        rig.messages.addMessage(delayEvent(u"JP"_s, 42));
        rig.flush();
        QCOMPARE(rig.recorder.delays.size(), 1);
        QCOMPARE(rig.recorder.delays.first().name, u"JP"_s);
        QCOMPARE(rig.recorder.delays.first().value, std::optional<qint64>(42));
    }

    // Setting "B" twice counts once, because an equal value is no change. Clearing the id is a
    // change, which makes the third call.
    void profileChangeAppliesOncePerNewId()
    {
        Rig rig;
        auto& id = rig.state.p.currentProfileId;
        id.setState(u"A"_s);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 1);
        id.setState(u"B"_s);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 2);
        id.setState(u"B"_s);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 2);
        id.setState(std::nullopt);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 3);
    }

    void configOverridesScheduleAPushPerChange()
    {
        Rig rig;
        QCOMPARE(rig.recorder.count(u"updateClashConfigDebounce"_s), 0); // not for the present value
        rig.state.p.patchClashConfig.updateState([](const ClashConfig& c) {
            ClashConfig next = c;
            next.mode = Mode::global;
            return std::optional<ClashConfig>(next);
        });
        QCOMPARE(rig.recorder.count(u"updateClashConfigDebounce"_s), 1);
        // An equal copy is no change of the derived state.
        rig.state.p.patchClashConfig.setState(ClashConfig(rig.state.p.patchClashConfig.state()));
        QCOMPARE(rig.recorder.count(u"updateClashConfigDebounce"_s), 1);
        // The DNS override is a separate provider, yet it feeds the same derived state and so
        // schedules a push as well.
        rig.state.p.overrideDns.setState(true);
        QCOMPARE(rig.recorder.count(u"updateClashConfigDebounce"_s), 2);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 0);
    }

    // Only a setting that belongs to the core state may cause a message: flipping
    // onlyStatisticsProxy sends one setState line, flipping autoLaunch sends none.
    void coreStateChangesAreSentToTheCore()
    {
        Rig rig;
        QVERIFY(rig.link.linesOf(u"setState"_s).isEmpty()); // not for the present value
        rig.state.p.appSetting.updateState([](const AppSettingProps& a) {
            AppSettingProps next = a;
            next.onlyStatisticsProxy = !a.onlyStatisticsProxy;
            return next;
        });
        const QStringList sent = rig.link.linesOf(u"setState"_s);
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.first().contains(u"only-statistics-proxy"_s), qPrintable(sent.first()));
        // A settings change that leaves the core state equal sends nothing.
        rig.state.p.appSetting.updateState([](const AppSettingProps& a) {
            AppSettingProps next = a;
            next.autoLaunch = !a.autoLaunch;
            return next;
        });
        QCOMPARE(rig.link.linesOf(u"setState"_s).size(), 1);
    }

    // Covers both ways into the manager after its end: an event that was already queued, and a
    // state change made later. Neither may reach the logs, the notices or the hooks.
    void nothingIsStoredOnceGone()
    {
        Rig rig;
        rig.messages.addMessage(logEvent(u"error"_s, u"late"_s));
        rig.manager.reset(); // before the queued event is delivered
        rig.flush();
        QVERIFY(rig.state.p.logs.state().list().isEmpty());
        QVERIFY(rig.interaction.notices.isEmpty());
        rig.state.p.currentProfileId.setState(u"X"_s);
        QCOMPARE(rig.recorder.count(u"handleChangeProfile"_s), 0);
    }
};

// The QCoreApplication made here is what processEvents in flush works on.
QTEST_GUILESS_MAIN(TestClashManager)
#include "tst_ClashManager.moc"
