// The keyed list a page shows: a new list is brought in place (rows moved, inserted, removed
// and changed, never a reset), a repeated key loses no row, and the count tells of itself.
#include "model/KeyedListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Rows "a:1" … : key a, value 1.
QList<QVariantMap> rowsOf(const QStringList& texts)
{
    // Texts are split at the colon, so keys and values in these tests must not contain one. A text
    // without a colon gets an empty value, as value(1) returns a default when there is no second
    // piece.
    QList<QVariantMap> out;
    for (const QString& text : texts) {
        const QStringList keyAndValue = text.split(u':');
        out.append(QVariantMap{{u"id"_s, keyAndValue.at(0)}, {u"text"_s, keyAndValue.value(1)}});
    }
    return out;
}

QStringList textsOf(const KeyedListModel& model)
{
    QStringList out;
    // Reads through index and data, the way a view does, so the roles are exercised together with
    // the rows. The first two roles after UserRole are id and text, in the order given to the
    // constructor.
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        out << model.data(at, Qt::UserRole + 1).toString() + u':' + model.data(at, Qt::UserRole + 2).toString();
    }
    return out;
}

} // namespace

// Every case fills a model, attaches spies and assigns a second list, so the signals counted are
// those of the step from one list to the next.
class TstKeyedListModel : public QObject {
    Q_OBJECT

private slots:
    void bringsTheListInPlace_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        // The four numbers count signals, not rows; a run of neighbouring rows is reported by a
        // single signal.
        QTest::addColumn<int>("changed");
        const QStringList abc{u"a:1"_s, u"b:1"_s, u"c:1"_s};
        QTest::newRow("same") << abc << abc << 0 << 0 << 0 << 0;
        QTest::newRow("one added at the end") << abc << (abc + QStringList{u"d:1"_s}) << 1 << 0 << 0 << 0;
        // The rows behind the new one shift down, but that must not be reported as moves or
        // changes.
        QTest::newRow("one added first") << abc << (QStringList{u"z:1"_s} + abc) << 1 << 0 << 0 << 0;
        QTest::newRow("middle gone") << abc << QStringList{u"a:1"_s, u"c:1"_s} << 0 << 1 << 0 << 0;
        QTest::newRow("one text changed") << abc << QStringList{u"a:1"_s, u"b:2"_s, u"c:1"_s} << 0 << 0 << 0 << 1;
        // Taking c to the front is one move. Reporting it as a removal and an insertion would make
        // a view rebuild the row's delegate.
        QTest::newRow("last moved first") << abc << QStringList{u"c:1"_s, u"a:1"_s, u"b:1"_s} << 0 << 0 << 1 << 0;
        // Three rows go in one removal, covering the whole range, and still without a reset.
        QTest::newRow("emptied") << abc << QStringList{} << 0 << 1 << 0 << 0;
        QTest::newRow("from empty") << QStringList{} << abc << 1 << 0 << 0 << 0;
    }
    void bringsTheListInPlace()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, next);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(int, changed);
        KeyedListModel model(u"id"_s, {"id", "text"});
        // The tester listens to the model's signals and checks that rows and indexes agree with
        // them; a contradiction fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Filled before the spies exist, so the insertions of the starting list are not counted.
        model.assign(rowsOf(shown));
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&model, &KeyedListModel::countChanged);
        model.assign(rowsOf(next));
        QCOMPARE(textsOf(model), next);
        QCOMPARE(inserts.size(), inserted);
        QCOMPARE(removes.size(), removed);
        QCOMPARE(moves.size(), moved);
        QCOMPARE(changes.size(), changed);
        QCOMPARE(resets.size(), 0);
        // The count is announced once, and only if it differs: three rows reordered give no
        // signal, three rows reduced to two give one.
        QCOMPARE(counts.size(), shown.size() == next.size() ? 0 : 1);
        QCOMPARE(model.count(), next.size());
    }

    // Two rows of one key are both shown, each known by its place among them.
    void repeatedKeysKeepEveryRow()
    {
        KeyedListModel model(u"id"_s, {"id", "text"});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.assign(rowsOf({u"a:1"_s, u"a:2"_s, u"b:1"_s}));
        QCOMPARE(textsOf(model), (QStringList{u"a:1"_s, u"a:2"_s, u"b:1"_s}));
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        // Only the second row of key a goes. The first keeps its place and b is recognised by its
        // own key, so a single removal is enough.
        model.assign(rowsOf({u"a:1"_s, u"b:1"_s}));
        QCOMPARE(textsOf(model), (QStringList{u"a:1"_s, u"b:1"_s}));
        QCOMPARE(removes.size(), 1);
    }

    // A delegate reads a value by its name, or the whole row as modelData.
    void rolesNameEachValueAndTheRow()
    {
        KeyedListModel model(u"id"_s, {"id", "text"});
        model.assign(rowsOf({u"a:1"_s}));
        const QHash<int, QByteArray> names = model.roleNames();
        // UserRole itself carries the entire row as a map, and the named values follow from
        // UserRole + 1 onwards.
        QCOMPARE(names.value(Qt::UserRole), QByteArray("modelData"));
        QCOMPARE(names.value(Qt::UserRole + 2), QByteArray("text"));
        QCOMPARE(model.data(model.index(0), Qt::UserRole).toMap(), rowsOf({u"a:1"_s}).first());
        QCOMPARE(model.get(0), rowsOf({u"a:1"_s}).first());
        // A row past the end gives an empty map, so a caller has to check for emptiness and not
        // expect an error.
        QVERIFY(model.get(1).isEmpty());
        // A role beyond the named ones yields an invalid QVariant.
        QVERIFY(!model.data(model.index(0), Qt::UserRole + 9).isValid());
    }
};

QTEST_GUILESS_MAIN(TstKeyedListModel)
#include "tst_keyedlistmodel.moc"
