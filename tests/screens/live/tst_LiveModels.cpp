// The live views without a window: the row and filter rules, the keyed row models (under the
// item model tester), the connections page's refresh loop against ports of the test's own, the
// throttled copy and height caches of the requests and logs pages, and the log export's outcome.
#include "LiveTestSupport.h"

#include "screens/client/live/ConnectionsModel.h"
#include "screens/client/live/LiveRules.h"
#include "screens/client/live/LogsModel.h"
#include "screens/client/live/RequestsModel.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "model/Timing.h"
#include "widgets/Measure.h"
#include "widgets/PendingResult.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace orv;
using namespace orvtest;
using namespace Qt::Literals::StringLiterals;

namespace {

// The members are built in this order and each takes a reference to an earlier one, so the order
// must stay: selectors read providers, providers read global, and throttle runs on eventLoop.
// Destruction goes the other way round. eventLoop runs on real time, so tests that count
// milliseconds bring their own ManualTimerSource.
struct State {
    GlobalState global;
    StateProviders providers{global};
    Selectors selectors{providers};
    QtTimerSource eventLoop;
    Throttler throttle{eventLoop};
};

// A payload of std::nullopt makes a record with a level and no text, which is a different input
// from an empty string.
Log line(LogLevel level, std::optional<QString> payload)
{
    Log log;
    log.logLevel = level;
    log.payload = std::move(payload);
    return log;
}

// Reads through index() and data(), the way a view does, so the role lookup is tested along with
// the stored rows.
QStringList titles(const ConnectionRowModel& rows)
{
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out << rows.index(i).data(ConnectionRowModel::TitleRole).toString();
    return out;
}

// Ids in list order, so one comparison checks both which records are there and how they are
// sorted.
QStringList keys(const QList<Connection>& list)
{
    QStringList out;
    for (const Connection& c : list)
        out << c.id;
    return out;
}

// A list from short forms "id", "id=host" (another host), "id+chain" (another chain) and
// "id!process".
QList<Connection> connectionsOf(const QStringList& shortForms, const QDateTime& now)
{
    // A form carries one mark at most: section() takes all that follows the mark, so "a=x+HK"
    // would give the host "x+HK" as well as the chain "HK". Plain "a" gets the host "a.org", while
    // "a=x" gets "x" with nothing added.
    QList<Connection> out;
    for (const QString& form : shortForms) {
        // Cuts at the first mark of any kind, so "b+HK" and "b!curl" both keep the id "b" and
        // count as the same row in a later list.
        const QString id = form.section(QRegularExpression(u"[=+!]"_s), 0, 0);
        Connection c = connection(id, id + u".org"_s);
        // Replaces the time stamped by connection(), so the same id has the same age in each list
        // and its source text differs just when the process does.
        c.start = now;
        if (form.contains(u'='))
            c.metadata.host = form.section(u'=', 1);
        if (form.contains(u'+'))
            c.chains = {form.section(u'+', 1)};
        if (form.contains(u'!'))
            c.metadata.process = form.section(u'!', 1);
        out << c;
    }
    return out;
}

// Flattens each row to one string, so two models can be compared whole and a mismatch prints
// readably. The extent is left out.
QStringList shown(const ConnectionRowModel& rows)
{
    QStringList out;
    for (const ConnectionRow& row : rows.rows())
        out << row.key + u' ' + row.title + u' ' + row.source + u' ' + row.chains.join(u',');
    return out;
}

// What a row model tells its views, in order.
struct Told : QObject {
    // Plain text steps such as "remove 2-2", in the order of the signals. Row numbers are those at
    // the moment of the signal, so a later step counts on the earlier ones having been made.
    QStringList steps;
    explicit Told(QAbstractItemModel& model)
    {
        // Passing this as the context ends the connection when the recorder is destroyed. A test
        // can therefore make a fresh recorder for each list on the same model without the old ones
        // still collecting.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int a, int b) {
            steps << u"remove %1-%2"_s.arg(a).arg(b);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int a, int b) {
            steps << u"insert %1-%2"_s.arg(a).arg(b);
        });
        // Qt gives the target as the row before which the block is put, counted before the move.
        // Taking the last of three rows to the front reads "move 2>0". The end of the moved block
        // is not recorded.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         this, [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                             steps << u"move %1>%2"_s.arg(a).arg(to);
                         });
        // Roles are written by name in the order the model sends them, so a test also fails when a
        // change names more roles than really differ.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         this, [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                             QStringList names;
                             for (int role : roles)
                                 names << QString::fromLatin1(ConnectionRowModel().roleNames().value(role));
                             steps << u"change %1-%2 %3"_s.arg(a.row()).arg(b.row()).arg(names.join(u','));
                         });
        // None of the expected lists contains this step, so a model that falls back to a reset
        // shows up as a mismatch.
        QObject::connect(&model, &QAbstractItemModel::modelReset, this, [this] { steps << u"reset"_s; });
    }
};

// Turns of the event loop until the frames the pages wait for (none without a window) passed
// and the rows built on a worker are in.
void settle()
{
    // One pass is not enough: delivering events can start a worker, and what the worker hands back
    // arrives as another event. Waiting for the pool between deliveries makes that order certain
    // without sleeping. The closing processEvents() delivers what the last wait left behind.
    // Manual clocks do not move here; tests advance them before calling this.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
    }
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table whose rows
// its namesake runs through. The class has no fields: State, ports and clocks are locals of each
// test, so nothing carries over from one to the next.
class tst_LiveModels : public QObject {
    Q_OBJECT

private slots:
    void title_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("title");
        QTest::newRow("host and address") << u"example.org"_s << u"1.2.3.4"_s << u"tcp://example.org/1.2.3.4:443"_s;
        QTest::newRow("no host") << u""_s << u"1.2.3.4"_s << u"tcp://1.2.3.4:443"_s;
        QTest::newRow("host is the address") << u"1.2.3.4"_s << u"1.2.3.4"_s << u"tcp://1.2.3.4:443"_s;
        QTest::newRow("neither") << u""_s << u""_s << u"tcp://:443"_s;
    }
    void title()
    {
        QFETCH(QString, host);
        QFETCH(QString, ip);
        QFETCH(QString, title);
        QCOMPARE(LiveRules::connectionTitle(connection(u"1"_s, host, ip)), title);
    }

    // The age is worked out against the passed now, not the clock, so 120 seconds read as two
    // minutes however slowly the test runs. A process name goes in front, parted by a middle dot;
    // without one the dot is missing too.
    void sourceLine()
    {
        const QDateTime now = QDateTime::currentDateTime();
        Connection c = connection(u"1"_s, u"a"_s);
        c.start = now.addSecs(-120);
        QCOMPARE(LiveRules::sourceLine(c, now), u"2 Minutes Ago"_s);
        c.metadata.process = u"curl"_s;
        QCOMPARE(LiveRules::sourceLine(c, now), u"curl · 2 Minutes Ago"_s);
    }

    // Keywords are compared as written with the chains and the process name. The query is trimmed,
    // ignores case and looks through network, host, address and chains.
    void filter_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("nothing asked") << QStringList{} << u""_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("two keywords of one chain") << QStringList{u"Auto"_s, u"HK"_s} << u""_s << QStringList{u"a"_s};
        QTest::newRow("a process name") << QStringList{u"curl"_s} << u""_s << QStringList{u"b"_s};
        QTest::newRow("capitals with blanks") << QStringList{} << u"  TCP "_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("blanks around an address") << QStringList{} << u" 9.9.9.9 "_s << QStringList{u"c"_s};
        // The chains are joined without a separator before the search: Auto and HK become
        // "autohk", which neither name contains alone.
        QTest::newRow("joined chains") << QStringList{} << u"autohk"_s << QStringList{u"a"_s};
        // Both parts must hold: DIRECT leaves b and c, and of these udp leaves c.
        QTest::newRow("keyword and query") << QStringList{u"DIRECT"_s} << u"udp"_s << QStringList{u"c"_s};
        QTest::newRow("no match") << QStringList{u"JP"_s} << u""_s << QStringList{};
        QTest::newRow("keywords are case-sensitive") << QStringList{u"direct"_s} << u""_s << QStringList{};
        QTest::newRow("a keyword among the chains") << QStringList{u"DIRECT"_s} << u""_s << QStringList{u"b"_s, u"c"_s};
        // Trimmed to nothing, a blank counts as no query. Searched for as it stands, it would
        // match none of the three records.
        QTest::newRow("one blank passes all") << QStringList{} << u" "_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("host in any case") << QStringList{} << u"X.ORG"_s << QStringList{u"a"_s};
    }
    void filter()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        // Each record differs in a way some row relies on: a has two chains, b a process name, and
        // c no host and another network, so c can be found by its address but not by a host.
        const QList<Connection> all{connection(u"a"_s, u"x.org"_s, u"1.1.1.1"_s, {u"Auto"_s, u"HK"_s}),
                                    connection(u"b"_s, u"y.org"_s, u"2.2.2.2"_s, {u"DIRECT"_s}, u"curl"_s),
                                    connection(u"c"_s, u""_s, u"9.9.9.9"_s, {u"DIRECT"_s}, u""_s, u"udp"_s)};
        const LiveRules::ConnectionFilter filter(keywords, query);
        QList<Connection> shown;
        for (const Connection& c : all)
            if (filter.matches(c))
                shown.append(c);
        QCOMPARE(keys(shown), kept);
    }

    void extents()
    {
        // One chain that fits one line (its height is the one-line height M).
        const double m = 20, t = 24;
        // With these numbers the extent is 24 + 2 * 20 + 56 = 120, and the row inside it is 120 -
        // 20 - 32 = 68, which is also 24 + 20 + 24. The two checks that follow fix the same value
        // from both sides.
        const double extent = LiveRules::requestExtent(m, t, m);
        QCOMPARE(extent - m - 32, t + m + 24); // the row's height
        QCOMPARE(extent, t + 2 * m + 56);
        // Chains that need a second line cost more than that line: 164 against 120, so 20 for the
        // text and 24 on top.
        QCOMPARE(LiveRules::requestExtent(m, t, 2 * m), t + 3 * m + 56 + 24);
        // 316 of the 400 remain for the chains once the fixed 12 and the 72 that three chains take
        // are gone.
        QCOMPARE(LiveRules::chainsWidth(400, 3), 400 - 12 - 72.0);
        QCOMPARE(LiveRules::logExtent(30, 16, 20), 30 + 16 + 8 + 20 + 40.0);
        // Single digits are chosen so that missing padding shows: month 3 must read 03 and 7
        // milliseconds must read 007.
        const QDateTime time(QDate(2025, 3, 5), QTime(14, 2, 9, 7), Qt::LocalTime);
        QCOMPARE(LiveRules::logTime(time), u"2025-03-05 14:02:09.007"_s);
    }

    // Rows follow new lists in place: a kept id keeps its row (and so its delegate).
    void rowsChangeInPlace()
    {
        ConnectionRowModel rows;
        // The tester checks the model's structure and signals at each change and reports a breach
        // as a failure of this test, so wrong begin and end calls are caught even where the final
        // rows look right.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        const QDateTime now = QDateTime::currentDateTime();
        const auto list = [](const QStringList& ids) {
            QList<Connection> out;
            for (const QString& id : ids)
                out << connection(id, id + u".org"_s);
            return out;
        };
        rows.setConnections(list({u"a"_s, u"b"_s, u"c"_s, u"d"_s}), now);
        // A persistent index follows its row through removals and moves. It starts at 2, falls to
        // 1 when b goes, and is back at 2 when d moves to the front. Removing the row and
        // inserting it anew would leave it invalid, with row -1.
        const QPersistentModelIndex c = rows.index(2);
        rows.setConnections(list({u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}), now); // one gone, two new
        QCOMPARE(c.row(), 1);
        rows.setConnections(list({u"d"_s, u"a"_s, u"c"_s, u"e"_s, u"f"_s}), now); // moved
        QCOMPARE(c.row(), 2);
        QCOMPARE(titles(rows), (QStringList{u"tcp://d.org/1.2.3.4:443"_s, u"tcp://a.org/1.2.3.4:443"_s,
                                            u"tcp://c.org/1.2.3.4:443"_s, u"tcp://e.org/1.2.3.4:443"_s,
                                            u"tcp://f.org/1.2.3.4:443"_s}));
        // Rows that merely changed place, or were just inserted, must not be reported as changed,
        // or views would redraw them for nothing.
        QCOMPARE(changes.count(), 0);
        // Counters change every second and are not shown: no change; a new chain is one.
        QList<Connection> next = list({u"d"_s, u"a"_s, u"c"_s, u"e"_s, u"f"_s});
        for (Connection& n : next)
            n.download = 1000;
        // Index 2 is c in the order d, a, c, e, f. It is the one row whose visible content
        // differs, so exactly one signal is due although all five downloads changed.
        next[2].chains = {u"HK"_s};
        rows.setConnections(next, now);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(c.data(ConnectionRowModel::ChainsRole).toStringList(), QStringList{u"HK"_s});
        // Rows remember their titles by id, yet a host learnt later still shows.
        next[0].metadata.host = u"late.org"_s;
        rows.setConnections(next, now);
        QCOMPARE(titles(rows).first(), u"tcp://late.org/1.2.3.4:443"_s);
        // Emptying the list takes rows out one way or another but must not reset. The count below
        // covers the whole test from the first list on.
        rows.setConnections({}, now);
        QCOMPARE(rows.rowCount(), 0);
        QCOMPARE(resets.count(), 0);
    }

    // Connection ids come from the core: a list that repeats one shows its first row once.
    void duplicateKeys_data()
    {
        QTest::addColumn<QList<QStringList>>("lists");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("firstTitleOfA");
        using L = QList<QStringList>;
        // The last column is the host of row a without ".org": the id followed by the number of
        // the list it came from. "a0" means the first list and "a1" the second, so a row that kept
        // a stale title is noticed.
        QTest::newRow("new key twice") << L{{u"a"_s, u"b"_s, u"a"_s}} << QStringList{u"a"_s, u"b"_s} << u"a0"_s;
        QTest::newRow("shown key twice") << L{{u"a"_s, u"b"_s}, {u"b"_s, u"a"_s, u"b"_s, u"a"_s}}
                                         << QStringList{u"b"_s, u"a"_s} << u"a1"_s;
        QTest::newRow("shown key repeated at the end") << L{{u"a"_s, u"b"_s, u"c"_s}, {u"a"_s, u"b"_s, u"c"_s, u"a"_s}}
                                                       << QStringList{u"a"_s, u"b"_s, u"c"_s} << u"a1"_s;
        QTest::newRow("only repeats") << L{{u"a"_s, u"a"_s, u"a"_s}, {u"a"_s, u"a"_s}} << QStringList{u"a"_s} << u"a1"_s;
        // From c, b, a to a, c, a, b, c: the first a moves to the top, c and b follow, and the
        // second a and second c are skipped. Counting the repeats as rows would shift b to the
        // wrong place.
        QTest::newRow("repeat moves past shown") << L{{u"c"_s, u"b"_s, u"a"_s}, {u"a"_s, u"c"_s, u"a"_s, u"b"_s, u"c"_s}}
                                                 << QStringList{u"a"_s, u"c"_s, u"b"_s} << u"a1"_s;
        QTest::newRow("then without repeats") << L{{u"a"_s, u"a"_s, u"b"_s}, {u"b"_s, u"a"_s}}
                                              << QStringList{u"b"_s, u"a"_s} << u"a1"_s;
    }
    void duplicateKeys()
    {
        QFETCH(QList<QStringList>, lists);
        QFETCH(QStringList, shown);
        QFETCH(QString, firstTitleOfA);
        ConnectionRowModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime now = QDateTime::currentDateTime();
        for (qsizetype step = 0; step < lists.size(); ++step) {
            // Each row's host tells which list and which place it came from.
            QList<Connection> list;
            QSet<QString> seen;
            for (const QString& id : lists[step]) {
                // For the list b, a, b, a at step 1 the hosts are b1, a1, b1-repeat and a1-repeat.
                // Whichever record a row was built from can then be read off its title.
                const bool first = !seen.contains(id);
                seen.insert(id);
                list << connection(id, id + QString::number(step) + (first ? u""_s : u"-repeat"_s) + u".org"_s);
            }
            rows.setConnections(list, now);
        }
        QCOMPARE(rows.keys(), shown);
        QVERIFY(!titles(rows).join(u' ').contains(u"-repeat"_s));
        // indexOf() gives -1 for a missing id, so the check comes before the row is used.
        const int a = int(shown.indexOf(u"a"_s));
        QVERIFY(a >= 0);
        QCOMPARE(rows.index(a).data(ConnectionRowModel::TitleRole).toString(),
                 u"tcp://"_s + firstTitleOfA + u".org/1.2.3.4:443"_s);
    }

    // The connections page works a change out on a worker, from a copy of the rows shown, and
    // the model only makes it: the rows and what the views are told are those of the change made
    // in place, and only the roles that read differently are named.
    void changesWorkedOutElsewhere_data()
    {
        QTest::addColumn<QList<QStringList>>("lists");
        QTest::addColumn<QStringList>("told"); // by the last list
        using L = QList<QStringList>;
        // Removal runs from the end: c at 2 goes first, then a at 0, so the first removal does not
        // shift the number of the second. That leaves b, d, and the neighbours e, f arrive in one
        // insert at 2-3.
        QTest::newRow("gone and new") << L{{u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {u"b"_s, u"d"_s, u"e"_s, u"f"_s}}
                                      << QStringList{u"remove 2-2"_s, u"remove 0-0"_s, u"insert 2-3"_s};
        QTest::newRow("moved") << L{{u"a"_s, u"b"_s, u"c"_s}, {u"c"_s, u"a"_s, u"b"_s}} << QStringList{u"move 2>0"_s};
        // b and c are neighbours and differ in the same role, so one signal covers both.
        QTest::newRow("process only") << L{{u"a"_s, u"b"_s, u"c"_s}, {u"a"_s, u"b!curl"_s, u"c!curl"_s}}
                                      << QStringList{u"change 1-2 source"_s};
        // Neighbours with different roles are not joined: a and b changed their titles, c its
        // chains. The extent is named both times because the height depends on title and chains
        // alike.
        QTest::newRow("two ways") << L{{u"a"_s, u"b"_s, u"c"_s}, {u"a=x"_s, u"b=x"_s, u"c+HK"_s}}
                                  << QStringList{u"change 0-1 title,extent"_s, u"change 2-2 chains,extent"_s};
        // The second a has another host but is a repeat, so its "x" must not count as a changed
        // title. The move is all that remains.
        QTest::newRow("repeats") << L{{u"a"_s, u"b"_s}, {u"b"_s, u"a"_s, u"b"_s, u"a=x"_s}} << QStringList{u"move 1>0"_s};
        // Traced: removing a leaves b, c, d; moving 2 to 0 gives d, b, c; d changes its source; e
        // goes in at 1; b, now at 2, changes its chains. c ends at 3 unchanged and is not
        // mentioned. Changes and inserts come in row order, not grouped by kind.
        QTest::newRow("all at once") << L{{u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {u"d!curl"_s, u"e"_s, u"b+HK"_s, u"c"_s}}
                                     << QStringList{u"remove 0-0"_s, u"move 2>0"_s, u"change 0-0 source"_s,
                                                    u"insert 1-1"_s, u"change 2-2 chains,extent"_s};
        QTest::newRow("to none") << L{{u"a"_s, u"b"_s}, {}} << QStringList{u"remove 0-1"_s};
    }
    void changesWorkedOutElsewhere()
    {
        QFETCH(QList<QStringList>, lists);
        QFETCH(QStringList, told);
        ConnectionRowModel inPlace;
        ConnectionRowModel elsewhere;
        QAbstractItemModelTester inPlaceTester(&inPlace, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester elsewhereTester(&elsewhere, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime now = QDateTime::currentDateTime();
        for (const QStringList& forms : lists) {
            const QList<Connection> list = connectionsOf(forms, now);
            // New recorders for each list, so the steps compared below belong to this list alone.
            // They must exist before either model changes.
            Told toldInPlace(inPlace);
            Told toldElsewhere(elsewhere);
            inPlace.setConnections(list, now);
            // Here the two halves run one after the other on the test's thread. Building the rows
            // and working out the script leave the rows shown by elsewhere as they are; setRows()
            // is the one step that changes them.
            ConnectionRows built = connectionRows(list, {}, {}, elsewhere.takeFaces(), now.toMSecsSinceEpoch(),
                                                  RelativeTimeTexts::current());
            // The exchange hands the new rows over to the script and leaves built.rows empty, so
            // built carries the script onward without a second hold on the same rows.
            built.script = ConnectionRowModel::script(elsewhere.rows(), std::exchange(built.rows, {}));
            elsewhere.setRows(std::move(built));
            QCOMPARE(shown(elsewhere), shown(inPlace));
            QCOMPARE(toldElsewhere.steps, toldInPlace.steps);
            // Compares addresses, not contents, so an earlier list with equal contents would not
            // be taken for the last. The earlier lists set up the rows, and both models are still
            // compared after each of them.
            if (&forms == &lists.last())
                QCOMPARE(toldElsewhere.steps, told);
            // The copy the change was worked out from is let go of: the model's rows are its own.
            QVERIFY(elsewhere.rowCount() == 0 || elsewhere.rows().isDetached());
        }
    }

    // The connections page is current under its own label, and also under tools while the view is
    // narrow: 400 counts as narrow, 1200 does not. A narrow view alone is not enough, as the last
    // row shows.
    void activation_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("current");
        QTest::newRow("its own page") << int(PageLabel::connections) << 1200.0 << true;
        QTest::newRow("tools, mobile") << int(PageLabel::tools) << 400.0 << true;
        QTest::newRow("tools, desktop") << int(PageLabel::tools) << 1200.0 << false;
        QTest::newRow("another page") << int(PageLabel::dashboard) << 400.0 << false;
    }
    void activation()
    {
        QFETCH(int, page);
        QFETCH(double, width);
        QFETCH(bool, current);
        State s;
        // The model keeps a pointer to the ports, so they are declared before it and outlive it.
        // The other tests with ports keep the same order.
        FakeLivePorts ports;
        // The width is set before the model exists and the label after the spy is attached, so the
        // label change is what the spy hears.
        s.providers.viewWidth.setState(width);
        ConnectionsModel model(s.selectors, &ports, s.eventLoop);
        QSignalSpy activated(&model, &LivePage::activated);
        s.providers.currentPageLabel.setState(PageLabel(page));
        settle();
        QCOMPARE(activated.count(), current ? 1 : 0);
        QCOMPARE(model.isCurrent(), current);
    }

    // After a frame the core is asked, then again one second after each answer; a missing
    // answer keeps the list and the loop goes on; the end of the page ends it.
    void refreshLoop()
    {
        ManualTimerSource clock;
        State s;
        FakeLivePorts ports;
        ports.reply = QList<Connection>{connection(u"1"_s, u"a.org"_s), connection(u"2"_s, u"b.org"_s)};
        // Built on the manual clock, not on the event loop of State, so rounds come when the test
        // advances time.
        auto model = std::make_unique<ConnectionsModel>(s.selectors, &ports, clock);
        QAbstractItemModelTester tester(model->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model->empty());
        settle();
        QCOMPARE(ports.asked, 1);
        QCOMPARE(model->rows()->rowCount(), 2);
        QVERIFY(!model->empty());

        // One millisecond short of the second, so no question may be asked yet. The single
        // millisecond below completes it.
        clock.advance(Millis(999));
        settle();
        QCOMPARE(ports.asked, 1);
        // No answer is not the same as an empty answer: std::nullopt keeps the two rows, while an
        // empty list would clear them.
        ports.reply.reset(); // the core says nothing
        clock.advance(Millis(1));
        settle();
        QCOMPARE(ports.asked, 2);
        QCOMPARE(model->rows()->rowCount(), 2);

        ports.reply = QList<Connection>{connection(u"2"_s, u"b.org"_s)};
        clock.advance(Millis(1000));
        settle();
        QCOMPARE(ports.asked, 3);
        QCOMPARE(model->rows()->rowCount(), 1);

        // Held while the page goes: no answer is shown and no round follows.
        ports.hold = true;
        // hold is read when the question arrives, so it must be set before the clock moves. The
        // fourth question is then counted in asked but stays out of answered.
        clock.advance(Millis(1000));
        settle();
        QCOMPARE(ports.asked, 4);
        // Ends the page while its question is still waiting at the gate. The object lives on, so
        // its rows can still be checked afterwards.
        model->dispose();
        // The held call reads reply after the gate opens, so it brings back this empty list. If
        // the page took it, the row count would fall from 1 to 0.
        ports.reply = QList<Connection>{};
        ports.gate.open();
        settle();
        // Proves that the late answer really came, so the unchanged row count means it was ignored
        // and not merely still on its way.
        QCOMPARE(ports.answered, 4);
        QCOMPARE(model->rows()->rowCount(), 1);
        // Time for five more rounds. asked stays at 4, and no timer is left on the clock that
        // could start one later.
        clock.advance(Millis(5000));
        settle();
        QCOMPARE(ports.asked, 4);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void deletedWhileAsking()
    {
        ManualTimerSource clock;
        State s;
        FakeLivePorts ports;
        ports.hold = true;
        auto model = std::make_unique<ConnectionsModel>(s.selectors, &ports, clock);
        settle();
        QCOMPARE(ports.asked, 1);
        // Destroys the model while the call is suspended. Opening the gate then resumes the call
        // with its caller gone, and nothing that follows may touch the model or start a new round.
        model.reset();
        ports.gate.open();
        settle();
        clock.advance(Millis(2000));
        settle();
        QCOMPARE(ports.asked, 1);
    }

    void closeOneAndAll()
    {
        ManualTimerSource clock;
        State s;
        FakeLivePorts ports;
        ports.reply = QList<Connection>{connection(u"1"_s, u"a.org"_s), connection(u"2"_s, u"b.org"_s)};
        ConnectionsModel model(s.selectors, &ports, clock);
        settle();
        // Set before closing, because closing asks the core again at once: asked reaches 2
        // although the clock has not moved.
        ports.reply = QList<Connection>{connection(u"2"_s, u"b.org"_s)};
        model.closeConnection(u"1"_s);
        settle();
        QCOMPARE(ports.closed, QStringList{u"1"_s});
        QCOMPARE(ports.asked, 2);
        QCOMPARE(keys(model.connections()), QStringList{u"2"_s});
        ports.reply = QList<Connection>{};
        model.closeAll();
        settle();
        QCOMPARE(ports.closedAll, 1);
        QVERIFY(model.empty());
        // The filter keeps working on what is there.
        ports.reply = QList<Connection>{connection(u"3"_s, u"c.org"_s, u"3.3.3.3"_s, {u"HK"_s})};
        clock.advance(Millis(1000));
        settle();
        // The filter works on the list already held, so the effect is there without another
        // answer. JP hides the record but does not drop it, since HK brings it back.
        model.setKeywords({u"JP"_s});
        QVERIFY(model.empty());
        model.setKeywords({u"HK"_s});
        QVERIFY(!model.empty());
    }

    // A burst reaches the view once, 300 ms after its first request, holding all of it; an
    // unchanged list changes nothing.
    void requestsBurst()
    {
        ManualTimerSource clock;
        // A throttler on the manual clock replaces the one in State, so the window of 300 ms can
        // be hit to the millisecond.
        Throttler throttle(clock);
        State s;
        RequestsModel model(s.selectors, throttle);
        QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.empty());
        for (int i = 0; i < 50; ++i) {
            s.providers.requests.addRequest(connection(QString::number(i), u"h%1.org"_s.arg(i)));
            // Runs after requests 9, 19, 29, 39 and 49, so the burst spreads over 100 ms. Together
            // with the 199 ms below that makes 299, still inside the window, and the last
            // millisecond closes it. A window restarted by each request would still be open then.
            if (i % 10 == 9)
                clock.advance(Millis(20));
        }
        settle();
        QCOMPARE(model.updateCount(), 0);
        clock.advance(Millis(199));
        settle();
        QCOMPARE(model.updateCount(), 0);
        clock.advance(Millis(1));
        settle();
        QCOMPARE(model.updateCount(), 1);
        QCOMPARE(model.rows()->rowCount(), 50);
        // In arrival order: the list lays the first at the bottom, the newest on top.
        QCOMPARE(model.rows()->index(49).data(ConnectionRowModel::IdRole).toString(), u"49"_s);

        // copyWith() without arguments gives a new state of equal content, so the window runs but
        // the update count must stay at 1.
        s.providers.requests.setState(s.providers.requests.state().copyWith()); // same content
        clock.advance(Millis(300));
        settle();
        QCOMPARE(model.updateCount(), 1);

        // A query acts at once, without the throttle. Of h0 to h49 just h7 contains "h7"; h17 and
        // its like have another digit between.
        model.setQuery(u"h7"_s);
        QCOMPARE(model.rows()->rowCount(), 1);
        model.setQuery(u"nothing"_s);
        QVERIFY(model.empty());
    }

    // Heights are measured once per id and content width; any change of width forgets them.
    void requestHeights()
    {
        State s;
        s.providers.requests.addRequest(connection(u"a"_s, u"a.org"_s, u"1.1.1.1"_s, {u"Auto"_s, u"HK"_s}));
        s.providers.requests.addRequest(connection(u"b"_s, u"b.org"_s));
        RequestsModel model(s.selectors, s.throttle);
        QSignalSpy extents(model.rows(), &QAbstractItemModel::dataChanged);
        model.setContentWidth(400);
        QCOMPARE(extents.count(), 1);
        const QModelIndex first = model.rows()->index(0);
        const double extent = first.data(ConnectionRowModel::ExtentRole).toDouble();
        // Taken after the first read, so the second read shows whether the height came from the
        // cache: the count may not move.
        const int measured = model.measureCount();
        QCOMPARE(first.data(ConnectionRowModel::ExtentRole).toDouble(), extent);
        QCOMPARE(model.measureCount(), measured);
        const double m = Measure::instance()->bodyMediumHeight();
        // From the rule in extents the row is t + 2m + 56 high, and a title takes at least one
        // line m, which gives 3m + 56 as the lower bound whatever the font.
        QVERIFY2(extent >= 3 * m + 56, qPrintable(QString::number(extent)));

        // One pixel more leaves the height the same but still drops the cache. Reading the one row
        // again costs two measurements.
        model.setContentWidth(401);
        QCOMPARE(extents.count(), 2);
        QCOMPARE(first.data(ConnectionRowModel::ExtentRole).toDouble(), extent);
        QCOMPARE(model.measureCount(), measured + 2);
        // A narrow width wraps the title: the row grows.
        model.setContentWidth(60);
        QVERIFY(first.data(ConnectionRowModel::ExtentRole).toDouble() > extent);
    }

    void logsFilter_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{u"started"_s, u"INFO line"_s, u"disk low"_s, u""_s};
        QTest::newRow("all") << QStringList{} << u""_s << all;
        QTest::newRow("warning chip") << QStringList{u"warning"_s} << u""_s << QStringList{u"disk low"_s};
        // Keywords must all hold. A line has one level, so asking for two levels leaves nothing.
        QTest::newRow("warning and error") << QStringList{u"warning"_s, u"error"_s} << u""_s << QStringList{};
        // The query looks at the level's name as well as the text and ignores case: "started" is
        // found by its level info, "INFO line" by its text though its level is debug.
        QTest::newRow("INFO") << QStringList{} << u"INFO"_s << QStringList{u"started"_s, u"INFO line"_s};
        // The line without text is found through its level error, and its payload role reads as an
        // empty string.
        QTest::newRow("no payload, by level") << QStringList{} << u"err"_s << QStringList{u""_s};
    }
    void logsFilter()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        State s;
        // The lines are stored before the model is built, and the model shows them from the start
        // without waiting for the throttle.
        s.providers.logs.addLog(line(LogLevel::info, u"started"_s));
        s.providers.logs.addLog(line(LogLevel::debug, u"INFO line"_s));
        s.providers.logs.addLog(line(LogLevel::warning, u"disk low"_s));
        s.providers.logs.addLog(line(LogLevel::error, std::nullopt));
        // No ports are needed here, since they serve the export, which this test does not call.
        LogsModel model(s.selectors, nullptr, s.throttle);
        QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setKeywords(keywords);
        model.setQuery(query);
        QStringList payloads;
        for (int i = 0; i < model.rows()->rowCount(); ++i)
            payloads << model.rows()->index(i).data(LogRowModel::PayloadRole).toString();
        QCOMPARE(payloads, shown);
        QCOMPARE(model.empty(), shown.isEmpty());
    }

    // The stream reaches the view once per window; equal payloads share one measured height.
    void logsStream()
    {
        ManualTimerSource clock;
        Throttler throttle(clock);
        State s;
        LogsModel model(s.selectors, nullptr, throttle);
        QAbstractItemModelTester tester(model.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setContentWidth(500);
        for (int i = 0; i < 20; ++i)
            s.providers.logs.addLog(line(LogLevel::info, i % 2 ? u"same text"_s : u"line %1"_s.arg(i)));
        clock.advance(Millis(300));
        settle();
        QCOMPARE(model.updateCount(), 1);
        QCOMPARE(model.rows()->rowCount(), 20);
        const int before = model.measureCount();
        for (int i = 0; i < 20; ++i)
            (void)model.rows()->index(i).data(LogRowModel::ExtentRole);
        QCOMPARE(model.measureCount() - before, 11);
        // A subscription address in a line keeps scheme and host only.
        s.providers.logs.addLog(line(LogLevel::info, u"fetch https://panel.example/api/v1/client/subscribe?token=abc"_s));
        // Read from the provider, not the model: the address is already cut when the line is
        // stored, so path and token do not reach the log list at all.
        QCOMPARE(s.providers.logs.state().list().last().payload, u"fetch https://panel.example"_s);
    }

    void exportOutcome_data()
    {
        QTest::addColumn<int>("mode"); // 0 written, 1 cancelled, 2 failed
        QTest::newRow("written") << 0;
        QTest::newRow("cancelled") << 1;
        QTest::newRow("failed") << 2;
    }
    void exportOutcome()
    {
        QFETCH(int, mode);
        State s;
        FakeLivePorts ports;
        // The lambda runs inside the coroutine of the ports, so the exception reaches the model
        // through the awaited task, as a failed write would.
        ports.exporting = [mode]() -> bool {
            if (mode == 2)
                throw std::runtime_error("disk full");
            return mode == 0;
        };
        LogsModel model(s.selectors, &ports, s.throttle);
        // The result object comes back at once and is filled in later, so the test runs the event
        // loop until done() holds.
        PendingResult* pending = model.exportLogs();
        QTRY_VERIFY(pending->done());
        const QVariantMap outcome = pending->value().toMap();
        // The three outcomes stay apart by their keys: a failure carries the exception's text
        // under error, while cancelling gives written as false and no error, so it need not be
        // shown as one.
        if (mode == 2) {
            QCOMPARE(outcome.value(u"error"_s).toString(), u"disk full"_s);
        } else {
            QCOMPARE(outcome.value(u"written"_s).toBool(), mode == 0);
            QVERIFY(!outcome.contains(u"error"_s));
        }
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the generated moc file has to be included
// after it; without that the build fails at link time.
QTEST_MAIN(tst_LiveModels)
#include "tst_LiveModels.moc"
