// Bounded collections: eviction order, shared backing lists, identity and batching.
#include "model/FixedList.h"

#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

// QTest runs each private slot as one test, and every slot builds its own containers, so no state
// passes between them. A slot named with `_data` fills the table for the slot of the same name
// without that ending.
class TestCollections : public QObject {
    Q_OBJECT
private slots:
    void fixedListDropsOldest()
    {
        FixedList<QString> list(3);
        // Four adds into room for three push out "a", so index 0 then means the oldest element
        // left, not the first one ever added.
        for (auto s : {"a", "b", "c", "d"})
            list.add(QString::fromLatin1(s));
        QCOMPARE(list.list(), (QStringList{u"b"_s, u"c"_s, u"d"_s}));
        QCOMPARE(list[0], QStringLiteral("b"));

        FixedList<int> samples(30);
        // Values 0 to 30 are 31 adds into room for 30. Only 0 falls out, so index 0 holds 1 and
        // index 29 holds 30.
        for (int i = 0; i < 31; ++i)
            samples.add(i);
        QCOMPARE(samples.size(), 30);
        QCOMPARE(samples[0], 1);
        QCOMPARE(samples[29], 30);
        // The 3 is a limit, not a size: a new list is empty, so even index 0 is out of range.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, FixedList<int>(3)[0]);
    }

    void copyWithSharesElementsButNotIdentity()
    {
        FixedList<int> first(3);
        first.add(1);
        const QList<int> snapshot = first.list();
        // `copyWith` gives a new list object over the same elements, so the add through `copy`
        // shows up in `first` as well.
        FixedList<int> copy = first.copyWith();
        copy.add(2);
        QCOMPARE(first.list(), (QList<int>{1, 2}));
        QCOMPARE(snapshot, (QList<int>{1})); // `list` is a copy
        // Both lists hold 1 and 2 here and still differ, because `==` asks whether they are the
        // same list, not whether the contents match.
        QVERIFY(!(first == copy));
        FixedList<int> sameObject = first; // a C++ copy stands for the same list
        QVERIFY(sameObject == first);
        copy.clear();
        QVERIFY(first.isEmpty());
    }

    void fixedListTrimsLongStart()
    {
        // A start list over the limit loses its front elements, just as if they had been added one
        // by one.
        FixedList<int> list(2, QList<int>{1, 2, 3});
        QCOMPARE(list.list(), (QList<int>{2, 3}));
    }

    void fixedMapEvictsEarliest()
    {
        // Without an argument the map holds 1000 entries. Keys 0 to 999 fill it, and key 1000 then
        // pushes out key 0, the earliest put.
        FixedMap<int, int> map;
        for (int i = 0; i < 1000; ++i)
            map.put(i, i * 10);
        map.put(1000, 1);
        QCOMPARE(map.size(), 1000);
        QCOMPARE(map.get(0), std::nullopt);
        QCOMPARE(map.get(1), std::optional<int>(10));
        QCOMPARE(map.map().constLast().first, 1000);
        map.put(5, 7); // present: replaced in place, nothing evicted
        QCOMPARE(map.get(1), std::optional<int>(10));
        QCOMPARE(map.get(5), std::optional<int>(7));
        map.clear();
        QCOMPARE(map.size(), 0);
    }

    void batches_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << 0 << QList<int>{};
        QTest::newRow("100") << 100 << QList<int>{100};
        QTest::newRow("101") << 101 << QList<int>{100, 1};
        QTest::newRow("250") << 250 << QList<int>{100, 100, 50};
    }
    void batches()
    {
        QFETCH(int, length);
        QFETCH(QList<int>, sizes);
        QList<int> items;
        for (int i = 0; i < length; ++i)
            items.append(i);
        // Without a size argument `batch` cuts chunks of 100 and leaves the rest in the last one.
        // Empty input gives no chunks at all, not one empty chunk.
        const auto chunks = batch(items);
        QList<int> actual;
        QList<int> joined;
        for (const auto& c : chunks) {
            actual.append(int(c.size()));
            // Joining the chunks again shows that no element is lost, repeated or moved, which the
            // sizes alone would not tell.
            joined += c;
        }
        QCOMPARE(actual, sizes);
        QCOMPARE(joined, items);
    }
};

// The guiless main needs no display. The moc include below it is required because the `Q_OBJECT`
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCollections)
#include "tst_collections.moc"
