// The frame-rendering pause as a state machine over a counting frame gate and a manual clock.
#include "model/CommonPrint.h"
#include "widgets/Render.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace orv;

namespace {

// Keeps counts beside the current state, so a test can tell a gate that was never touched from one
// that was stopped and restored again.
struct CountingGate final : FrameGate {
    int stops = 0, restores = 0, frames = 0;
    bool stopped = false;
    void stopFrames() override { ++stops; stopped = true; }
    void restoreFrames() override { ++restores; stopped = false; }
    void scheduleFrame() override { ++frames; }
};

} // namespace

class TstRender : public QObject {
    Q_OBJECT

    QStringList m_log;

private slots:
    void init()
    {
        m_log.clear();
        commonPrint().attachSink([this](const QString& line) { m_log << line; });
        // Lines that arrive while the sink is being attached must not count, since the tests
        // compare the whole log.
        m_log.clear();
    }
    // The sink captures this object, so it is removed after each test, passed or failed.
    void cleanup() { commonPrint().detachSink(); }

    void hideAndShowWithinDelay()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.pause();
        // Four seconds lie inside the five-second wait, so resume() has to cancel the pending
        // pause; the ten seconds after it show that no late stop fires.
        clock.advance(4s);
        render.resume();
        clock.advance(10s);
        QCOMPARE(gate.stops, 0);
        QCOMPARE(gate.frames, 0);
        QVERIFY(m_log.isEmpty());
    }

    void pauseThenResume()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.pause();
        // 4999 ms and then 1 ms more pin the limit at exactly 5000 ms.
        clock.advance(4999ms);
        QVERIFY(!render.isPaused());
        clock.advance(1ms);
        QVERIFY(render.isPaused());
        QVERIFY(gate.stopped);
        QCOMPARE(m_log, QStringList{u"[Client] pause"_s});
        render.resume();
        QVERIFY(!gate.stopped);
        QCOMPARE(gate.frames, 1);
        QCOMPARE(m_log.last(), u"[Client] resume"_s);
    }

    void secondPauseRestartsWait()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.pause();
        clock.advance(3s);
        render.pause();
        // Seven seconds after the first pause() but only four after the second, so the gate still
        // runs; one more second completes the new wait.
        clock.advance(4s);
        QVERIFY(!render.isPaused());
        clock.advance(1s);
        QVERIFY(render.isPaused());
        QCOMPARE(gate.stops, 1);
    }

    void resumeWhileRunningDoesNothing()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.resume();
        QCOMPARE(gate.restores, 0);
        QCOMPARE(gate.frames, 0);
        QVERIFY(m_log.isEmpty());
    }

    void activeWhilePaused()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.pause();
        clock.advance(5s);
        // active() resumes at once and starts a new wait, so five more quiet seconds pause again.
        render.active();
        QVERIFY(!render.isPaused());
        clock.advance(5s);
        QVERIFY(render.isPaused());
        QCOMPARE(m_log, (QStringList{u"[Client] pause"_s, u"[Client] resume"_s, u"[Client] pause"_s}));
    }

    void pauseWhilePausedStaysQuiet()
    {
        ManualTimerSource clock;
        Debouncer debouncer(clock);
        CountingGate gate;
        Render render(gate, debouncer);
        render.pause();
        clock.advance(5s);
        render.pause();
        clock.advance(5s);
        // The second pause() must neither stop the gate nor write its line again, even after a
        // full wait.
        QCOMPARE(gate.stops, 1);
        QCOMPARE(m_log.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstRender)
#include "tst_Render.moc"
