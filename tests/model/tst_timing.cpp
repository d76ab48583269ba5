// Debouncer, throttler, retry and the time-limited futures, on a manual clock.
#include "model/Future.h"
#include "model/Timing.h"
#include "model/TimerSource.h"

#include <QCoroTask>
#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The outcome of a coroutine that only awaits ready values: QCoro tasks start at once, so it has
// finished when this returns. The value's text, or the error's.
template <class T>
QString outcomeOf(std::function<QCoro::Task<T>()> start)
{
    QString outcome = QStringLiteral("not finished");
    auto driver = [&]() -> QCoro::Task<> {
        try {
            outcome = QString::number(co_await start());
        } catch (const std::exception& e) {
            outcome = QString::fromUtf8(e.what());
        }
    };
    driver();
    return outcome;
}
} // namespace

class TestTiming : public QObject {
    Q_OBJECT
private slots:
    void debounceRunsTheLastCallOfABurst()
    {
        ManualTimerSource clock;
        Debouncer d(clock);
        QStringList ran;
        for (auto name : {"first", "second", "third"}) {
            d.call(DebounceTag::applyProfile, [&ran, name] { ran << QString::fromLatin1(name); });
            clock.advance(100ms);
        }
        clock.advance(499ms);
        QVERIFY(ran.isEmpty());
        clock.advance(1ms); // 600 ms after the third call
        QCOMPARE(ran, QStringList{u"third"_s});
        clock.advance(10s);
        QCOMPARE(ran.size(), 1);
    }

    void debounceTagsAreIndependentAndCancelable()
    {
        ManualTimerSource clock;
        Debouncer d(clock);
        int a = 0, b = 0;
        d.cancel(DebounceTag::updateGroups); // idle: nothing happens
        d.call(DebounceTag::updateGroups, [&] { ++a; });
        d.call(DebounceTag::savePreferences, [&] { ++b; });
        clock.advance(600ms);
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
        d.call(DebounceTag::updateGroups, [&] { ++a; });
        d.cancel(DebounceTag::updateGroups);
        clock.advance(1s);
        QCOMPARE(a, 1);
        d.call(DebounceTag::updateGroups, [&] { ++a; });
        clock.advance(599ms);
        QCOMPARE(a, 1);
        d.call(DebounceTag::updateDelay, [&] { ++b; }, 5s);
        clock.advance(4999ms);
        QCOMPARE(a, 2);
        QCOMPARE(b, 1);
        clock.advance(1ms);
        QCOMPARE(b, 2);
    }

    void throttleRunsTheFirstCallAtTheWindowsEnd()
    {
        ManualTimerSource clock;
        Throttler t(clock);
        QStringList ran;
        QCOMPARE(t.call(QStringLiteral("logs"), [&] { ran << QStringLiteral("first"); }, 300ms), false);
        clock.advance(100ms);
        QCOMPARE(t.call(QStringLiteral("logs"), [&] { ran << QStringLiteral("second"); }, 300ms), true);
        QCOMPARE(t.call(QStringLiteral("request"), [&] { ran << QStringLiteral("other"); }, 300ms), false);
        clock.advance(199ms);
        QVERIFY(ran.isEmpty());
        clock.advance(1ms);
        QCOMPARE(ran, (QStringList{u"first"_s}));
        clock.advance(100ms);
        QCOMPARE(ran, (QStringList{u"first"_s, u"other"_s}));
        QCOMPARE(t.call(QStringLiteral("logs"), [&] { ran << QStringLiteral("third"); }, 300ms), false);
        clock.advance(300ms);
        QCOMPARE(ran.last(), QStringLiteral("third"));
    }

    void retryAttempts_data()
    {
        QTest::addColumn<int>("flaggedResults"); // how many results in a row are flagged
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("accepted at once") << 0 << 1 << "42";
        QTest::newRow("accepted on the third") << 2 << 3 << "42";
        QTest::newRow("flagged three times") << 3 << 3 << "unknown error";
    }
    void retryAttempts()
    {
        QFETCH(int, flaggedResults);
        QFETCH(int, calls);
        QFETCH(QString, outcome);
        int called = 0;
        auto task = [&]() -> QCoro::Task<int> {
            ++called;
            co_return called <= flaggedResults ? 0 : 42;
        };
        const QString actual = outcomeOf<int>([&] { return retry<int>(task, [](const int& v) { return v == 0; }); });
        QCOMPARE(actual, outcome);
        QCOMPARE(called, calls);
    }

    void retryPassesTaskErrorsThrough()
    {
        int called = 0;
        auto task = [&]() -> QCoro::Task<int> {
            ++called;
            throw std::runtime_error("socket closed");
            co_return 0;
        };
        QCOMPARE(outcomeOf<int>([&] { return retry<int>(task, [](const int&) { return true; }); }),
                 QStringLiteral("socket closed"));
        QCOMPARE(called, 1);
    }

    void safeFutureTimesOutAndAlwaysCleansUp()
    {
        ManualTimerSource clock;
        {
            Completer<QString> c;
            int cleaned = 0;
            auto f = CompleterExt::safeFuture<QString>(c, std::nullopt, [&] { ++cleaned; },
                                                       [] { return QStringLiteral("default"); }, clock);
            clock.advance(29'999ms);
            QVERIFY(!f.isReady());
            clock.advance(1ms);
            QCOMPARE(f.result(), QStringLiteral("default"));
            c.complete(QStringLiteral("late")); // ignored
            QCOMPARE(f.result(), QStringLiteral("default"));
            clock.advance(299ms);
            QCOMPARE(cleaned, 0);
            clock.advance(1ms);
            QCOMPARE(cleaned, 1);
        }
        {
            Completer<QString> c;
            int cleaned = 0;
            bool timedOut = false;
            auto f = CompleterExt::safeFuture<QString>(c, 2s, [&] { ++cleaned; },
                                                       [&] { timedOut = true; return QString(); }, clock);
            c.complete(QStringLiteral("reply"));
            QCOMPARE(f.result(), QStringLiteral("reply"));
            clock.advance(2299ms);
            QCOMPARE(cleaned, 0);
            clock.advance(1ms);
            QCOMPARE(cleaned, 1); // even though the reply came at once
            QVERIFY(!timedOut);
        }
    }

    void withTimeoutPassesFailuresOn()
    {
        ManualTimerSource clock;
        Completer<int> c;
        bool timedOut = false;
        auto f = FutureExt::withTimeout<int>(c.future(), 1s, [&] { timedOut = true; return -1; }, clock);
        c.completeError(std::make_exception_ptr(std::runtime_error("broken")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.result());
        clock.advance(5s);
        QVERIFY(!timedOut);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void futuresAreAwaitable()
    {
        ManualTimerSource clock;
        Completer<int> c;
        bool done = false;
        int got = 0;
        auto coroutine = [&]() -> QCoro::Task<> {
            got = co_await FutureExt::withTimeout<int>(c.future(), 1s, [] { return -1; }, clock);
            done = true;
        };
        auto task = coroutine();
        QVERIFY(!done);
        c.complete(7);
        QVERIFY(done);
        QCOMPARE(got, 7);
    }

    // The event loop's source keeps its timers in one queue behind one Qt timer: order, cancel,
    // timers started and cancelled from a firing one, and a crowd of long ones all behave.
    void eventLoopTimersFireInOrderAndCancel()
    {
        QtTimerSource clock;
        QStringList fired;
        for (int i = 0; i < 20000; ++i) // the half-minute clean-ups of a busy link
            clock.start(30s, [&fired] { fired << u"late"_s; });
        const Millis bStarted = clock.now();
        Millis bFired{};
        clock.start(40ms, [&] {
            fired << u"b"_s;
            bFired = clock.now();
        });
        clock.start(20ms, [&fired] { fired << u"a"_s; });
        const auto dropped = clock.start(30ms, [&fired] { fired << u"dropped"_s; });
        TimerSource::Id cancelledFromA = 0;
        clock.start(20ms, [&] {
            fired << u"a2"_s;
            clock.cancel(cancelledFromA);
            clock.start(0ms, [&fired] { fired << u"from a2"_s; });
        });
        cancelledFromA = clock.start(45ms, [&fired] { fired << u"cancelled from a2"_s; });
        clock.start(40ms, [&fired] { fired << u"b2"_s; });
        clock.cancel(dropped);
        clock.cancel(dropped); // a second cancel, and an unknown id, are ignored
        clock.cancel(999999);
        QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 5, 60000);
        // Timers due at the same moment fire in the order they were started. Where "from a2" falls
        // against "b" depends on how late a2 ran: on a loaded machine a2 can run after b is due,
        // and then b, due earlier than a timer started at that moment, comes first.
        const auto at = [&fired](const QString& name) { return fired.indexOf(name); };
        QCOMPARE(fired.mid(0, 2), (QStringList{u"a"_s, u"a2"_s}));
        QVERIFY(at(u"from a2"_s) > at(u"a2"_s));
        QVERIFY(at(u"b2"_s) == at(u"b"_s) + 1 || (at(u"b2"_s) == at(u"b"_s) + 2 && at(u"from a2"_s) == at(u"b"_s) + 1));
        QVERIFY(!fired.contains(u"dropped"_s));
        QVERIFY(!fired.contains(u"cancelled from a2"_s));
        QVERIFY(bFired - bStarted >= 40ms); // never early
        QCOMPARE(clock.pendingCount(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
