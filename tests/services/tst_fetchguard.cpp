// The fetch guard of the pages: the newest fetch wins whatever order the replies arrive in,
// failures of superseded fetches are dropped too, and nothing is delivered once the page (the
// guard's owner) is gone or its fetches were cancelled.
#include "services/FetchGuard.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace orv;

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

namespace {

// A reply that arrives when its gate opens.
QCoro::Task<int> replyAt(Gate& gate, int value, bool fails = false)
{
    co_await qCoro(&gate, &Gate::opened);
    if (fails)
        throw std::runtime_error("panel down");
    co_return value;
}

QCoro::Task<> doneAt(Gate& gate)
{
    co_await qCoro(&gate, &Gate::opened);
}

// Lets every reply that has arrived be handed on (an awaited signal resumes from the event loop).
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A page that writes what its fetches deliver.
struct Page {
    FetchGuard fetch;
    QList<int>& written;
    QStringList& failures;
    void load(QCoro::Task<int>&& reply)
    {
        (void)fetch.run(std::move(reply), [this](int value) { written.append(value); },
                        [this](const std::exception_ptr& error) {
                            try {
                                std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                                failures.append(QString::fromUtf8(e.what()));
                            }
                        });
    }
};

} // namespace

class tst_FetchGuard : public QObject {
    Q_OBJECT

private slots:
    void theNewestFetchWins_data()
    {
        QTest::addColumn<bool>("olderFirst");
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("the newer reply first") << false << false;
        QTest::newRow("the older reply first") << true << false;
        QTest::newRow("the older one fails first") << true << true;
        QTest::newRow("the older one fails last") << false << true;
    }
    void theNewestFetchWins()
    {
        QFETCH(bool, olderFirst);
        QFETCH(bool, olderFails);
        QList<int> written;
        QStringList failures;
        Page page{{}, written, failures};
        Gate older, newer;
        page.load(replyAt(older, 1, olderFails));
        page.load(replyAt(newer, 2));
        if (olderFirst)
            emit older.opened();
            settle();
        emit newer.opened();
        settle();
        if (!olderFirst)
            emit older.opened();
            settle();
        QCOMPARE(written, QList<int>{2});
        QVERIFY(failures.isEmpty());
    }

    void theCurrentFailureIsDelivered()
    {
        QList<int> written;
        QStringList failures;
        Page page{{}, written, failures};
        Gate gate;
        page.load(replyAt(gate, 1, true));
        emit gate.opened();
        settle();
        QVERIFY(written.isEmpty());
        QCOMPARE(failures, QStringList{QStringLiteral("panel down")});
    }

    void nothingIsWrittenAfterThePageIsGone()
    {
        QList<int> written;
        QStringList failures;
        std::unique_ptr<Page> page(new Page{{}, written, failures});
        Gate gate, failing;
        page->load(replyAt(gate, 1));
        page->load(replyAt(failing, 2, true));
        page.reset();
        emit gate.opened();
        settle();
        emit failing.opened();
        settle();
        QVERIFY(written.isEmpty());
        QVERIFY(failures.isEmpty());
    }

    void cancelledFetchesDeliverNothing()
    {
        QList<int> written;
        QStringList failures;
        Page page{{}, written, failures};
        Gate gate;
        page.load(replyAt(gate, 1));
        page.fetch.cancel();
        emit gate.opened();
        settle();
        QVERIFY(written.isEmpty());
        // A fetch begun after the cancel is delivered as usual.
        Gate again;
        page.load(replyAt(again, 3));
        emit again.opened();
        settle();
        QCOMPARE(written, QList<int>{3});
    }

    void ticketsAndFetchesWithoutAResult()
    {
        auto guard = std::make_unique<FetchGuard>();
        const FetchGuard::Ticket first = guard->begin();
        QVERIFY(first.isCurrent());
        const FetchGuard::Ticket second = guard->begin();
        QVERIFY(!first.isCurrent());
        QVERIFY(second.isCurrent());
        QVERIFY(!FetchGuard::Ticket().isCurrent());

        int done = 0;
        Gate gate;
        (void)guard->run(doneAt(gate), [&done] { ++done; }, [](const std::exception_ptr&) {});
        QVERIFY(!second.isCurrent());
        emit gate.opened();
        settle();
        QCOMPARE(done, 1);

        // A ticket outlives its guard and then reads as not current.
        const FetchGuard::Ticket last = guard->begin();
        guard.reset();
        QVERIFY(!last.isCurrent());
    }
};

QTEST_GUILESS_MAIN(tst_FetchGuard)
#include "tst_fetchguard.moc"
