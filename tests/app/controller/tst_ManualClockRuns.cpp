// The runner the controller's tests drive their tasks with: on a manual clock, virtual time
// moves only while the code under test waits on that clock, so a worker that answers late on a
// loaded machine still answers before a virtual time-out.

#include "ControllerFakes.h"

#include "model/Future.h"
#include "model/Worker.h"

#include <QtTest>

#include <thread>

using namespace orvtest;

namespace {

// What a request with a time-out of two seconds on clock gets when its answer comes from a
// worker that takes work of real time (-1: the time-out), or never comes (work < 0).
QCoro::Task<int> answerWithin2s(ManualTimerSource& clock, const Millis& workRef)
{
    const Millis work = workRef;
    Completer<int> answer;
    const Future<int> limited = FutureExt::withTimeout(answer.future(), 2s, std::function<int()>([] { return -1; }), clock);
    if (work >= 0ms) {
        // The worker's own slowness, as a loaded machine makes it; nothing waits on this span.
        const auto job = [work] {
            std::this_thread::sleep_for(work);
            return 7;
        };
        QCoro::Task<int> working = onWorker<int>(job);
        answer.complete(co_await working);
    }
    co_return co_await limited;
}

} // namespace

class TestManualClockRuns : public QObject {
    Q_OBJECT

private slots:
    void aLateWorkerAnswersBeforeAVirtualTimeOut_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::newRow("quick") << 0;
        QTest::newRow("slow") << 300;
    }
    void aLateWorkerAnswersBeforeAVirtualTimeOut()
    {
        QFETCH(int, workMs);
        ManualTimerSource clock;
        QCOMPARE(runTask(answerWithin2s(clock, Millis(workMs)), &clock), 7);
        QCOMPARE(clock.now(), 0ms);
    }

    void virtualTimeMovesWhenTheCodeWaitsOnIt()
    {
        ManualTimerSource clock;
        QCOMPARE(runTask(answerWithin2s(clock, Millis(-1)), &clock), -1);
        QCOMPARE(clock.now(), 2s);
    }

    void settlingMovesTheClockByTheSpanAsked()
    {
        ManualTimerSource clock;
        int fired = 0;
        clock.start(1s, [&fired] { ++fired; });
        clock.start(3s, [&fired] { ++fired; });
        settleFor(&clock, 2s);
        QCOMPARE(fired, 1);
        QCOMPARE(clock.now(), 2s);
    }
};

QTEST_GUILESS_MAIN(TestManualClockRuns)
#include "tst_ManualClockRuns.moc"
