// The change-notification rules of state containers and derived selectors.
#include "app/StateContainer.h"

#include <QSignalSpy>
#include <QTest>

using namespace orv;

// In each test a local variable plays the owner of the value: the first lambda handed to a
// container reads it and the second writes it back, so the tests can check the stored value and
// the signal separately.
class TestStateContainer : public QObject {
    Q_OBJECT
private slots:
    void scalarsCompareByValue()
    {
        std::optional<qint64> owner = 5;
        int writes = 0;
        StateContainer<std::optional<qint64>> runTime(
            QStringLiteral("runTimeProvider"), [&] { return owner; },
            [&](const std::optional<qint64>& v) {
                owner = v;
                ++writes;
            });
        QSignalSpy spy(&runTime, &Observable::changed);
        // 5 equals the owner's value, so setState returns false and neither the write lambda nor
        // the signal runs. The move to nullopt below differs and does both, once.
        QVERIFY(!runTime.setState(5));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(writes, 0);
        QVERIFY(runTime.setState(std::nullopt));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(owner, std::nullopt); // written back before watchers ran
    }

    void otherValuesNotifyOnEveryNewObject()
    {
        QList<int> owner{1, 2};
        StateContainer<QList<int>> groups(QStringLiteral("groupsProvider"), [&] { return owner; },
                                          [&](const QList<int>& v) { owner = v; });
        QSignalSpy spy(&groups, &Observable::changed);
        // For a list, sameness means the same shared object and not equal content: handing back
        // state() is silent, while a separately built {1, 2} counts as a change although it
        // compares equal.
        QVERIFY(!groups.setState(groups.state())); // the very object
        QVERIFY(groups.setState(QList<int>{1, 2})); // a new list with the same content
        QCOMPARE(spy.count(), 1);
        // updateState passes the current list to the function and stores what it returns, so {1,
        // 2} becomes {1, 2, 3} in the owner.
        groups.updateState([](const QList<int>& l) { return l + QList<int>{3}; });
        QCOMPARE(owner, (QList<int>{1, 2, 3}));
    }

    void containersStartFromTheOwnersValue()
    {
        QString owner = QStringLiteral("10.0.0.2");
        auto make = [&] {
            return std::make_unique<StateContainer<QString>>(QStringLiteral("localIpProvider"), [&] { return owner; },
                                                             [&](const QString& v) { owner = v; });
        };
        make()->setState(QStringLiteral("10.0.0.3"));
        QCOMPARE(make()->state(), QStringLiteral("10.0.0.3"));
    }

    void selectorsNotifyOnlyOnAnUnequalResult()
    {
        QList<int> owner{1, 2, 3};
        StateContainer<QList<int>> list(QStringLiteral("listProvider"), [&] { return owner; },
                                        [&](const QList<int>& v) { owner = v; });
        int computed = 0;
        Selector<int> count([&] { ++computed; return int(list.state().size()); }, {&list});
        QSignalSpy spy(&count, &Observable::changed);
        // A selector without a first reading has no result to compare, so this change neither runs
        // the function nor signals. The later spy count of 0 covers this step too.
        list.setState(QList<int>{4, 5, 6}); // nobody read it yet: not computed
        QCOMPARE(computed, 0);
        QCOMPARE(count.value(), 3);
        list.setState(QList<int>{7, 8, 9}); // recomputed, same result: silent
        // The first run came from value() above and the second from the change just made. Both
        // gave 3, so the spy still stands at 0.
        QCOMPARE(computed, 2);
        QCOMPARE(spy.count(), 0);
        list.setState(QList<int>{1});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(count.value(), 1);

        // Selectors feed selectors.
        Selector<bool> empty([&] { return count.value() == 0; }, {&count});
        // At this point count is 1, so empty reads false. That reading matters, since it gives the
        // selector a result to compare with; clearing the list then takes count from 1 to 0 and
        // empty from false to true, one signal.
        QSignalSpy emptySpy(&empty, &Observable::changed);
        QCOMPARE(empty.value(), false);
        list.setState(QList<int>{});
        QCOMPARE(emptySpy.count(), 1);
        QCOMPARE(empty.value(), true);
    }

    void aChangeReachesEachSelectorOnceWithSettledInputs()
    {
        int owner = 1;
        StateContainer<int> width(QStringLiteral("viewWidthProvider"), [&] { return owner; },
                                  [&](const int& v) { owner = v; });
        Selector<int> doubled([&] { return width.state() * 2; }, {&width});
        Selector<int> tripled([&] { return width.state() * 3; }, {&width});
        using Pair = std::pair<int, int>;
        // The inputs form a diamond: width feeds doubled and tripled, and both depend on the two.
        // Telling the far end after only one input had moved would show a mixed pair such as (4,
        // 3).
        Selector<Pair> both([&] { return Pair{doubled.value(), tripled.value()}; }, {&doubled, &tripled});
        QList<Pair> told;
        connect(&both, &Observable::changed, this, [&] { told.append(both.value()); });
        // A watcher of the container that reads the far end finds it settled already.
        std::optional<Pair> seenByWatcher;
        // This slot hangs on the container itself, yet reads two selectors further on, so it needs
        // the whole chain to be up to date before width signals.
        connect(&width, &Observable::changed, this, [&] { seenByWatcher = both.value(); });
        QCOMPARE(both.value(), Pair(2, 3));

        width.setState(2);
        // One entry proves two things: the selector fired once although both its inputs changed,
        // and the pair it gave was the settled 2*2 and 2*3.
        QCOMPARE(told, (QList<Pair>{{4, 6}}));
        QVERIFY(seenByWatcher == Pair(4, 6));
        width.setState(2); // unchanged: nobody is told
        QCOMPARE(told.size(), 1);
    }

    void familiesCachePerArgument()
    {
        int made = 0;
        // The selector returned here outlives this call, so it captures key by value. The
        // reference to made is fine because the counter is declared before the family.
        SelectorFamily<QString, int> length([&](const QString& key) {
            ++made;
            return std::make_unique<Selector<int>>([key] { return int(key.size()); }, std::vector<Observable*>{});
        });
        QCOMPARE(length(QStringLiteral("abc")).value(), 3);
        QCOMPARE(length(QStringLiteral("abc")).value(), 3);
        QCOMPARE(length(QStringLiteral("de")).value(), 2);
        // Three lookups with two distinct keys build two selectors; the second "abc" reuses the
        // first one.
        QCOMPARE(made, 2);
    }
};

QTEST_GUILESS_MAIN(TestStateContainer)
#include "tst_statecontainer.moc"
