// What the notice and ticket screens read of the panel's records: level and status texts, time
// texts, which notices are shown and what their cards say, the markup rule, the two-second
// guard, and the rows that follow a new list in place.
#include "l10n/AppLocalizations.h"
#include "model/PressGuard.h"
#include "screens/panel/support/SupportRows.h"
#include "screens/panel/support/SupportRules.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {
// Table cells carry JSON as text.
Json parsed(const QString& text)
{
    // Cells have to be valid JSON. parse throws a std::exception subclass on malformed text, and
    // noticeTypeErrors could not tell that from the type error it expects.
    return Json::parse(text.toStdString());
}
} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row of that
// table. The level, status and fallback title texts are expected in Chinese although initTestCase
// loads the "en" strings, so these expectations do not follow the loaded locale.
class TstSupportRules : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots; timeTexts needs the strings loaded because it compares
    // against appLocalizations().
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void levelAndStatusTexts_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("status");
        QTest::newRow("0") << qint64(0) << u"低"_s << u"待处理"_s;
        QTest::newRow("1") << qint64(1) << u"中"_s << u"已关闭"_s;
        QTest::newRow("2") << qint64(2) << u"高"_s << u"已处理"_s;
        // Values outside 0 to 2, above or below, fall to the unknown text instead of failing.
        QTest::newRow("5") << qint64(5) << u"未知"_s << u"未知"_s;
        QTest::newRow("-1") << qint64(-1) << u"未知"_s << u"未知"_s;
    }
    void levelAndStatusTexts()
    {
        QFETCH(qint64, value);
        QFETCH(QString, level);
        QFETCH(QString, status);
        QCOMPARE(support::levelText(value), level);
        QCOMPARE(support::statusText(value), status);
    }

    void timeTexts()
    {
        const qint64 at = 1'700'000'000;
        // The expected texts are built in the machine's own time zone, so the comparison holds
        // wherever the test runs.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(at).toLocalTime();
        QCOMPARE(support::listTime(at), local.toString(u"yyyy-MM-dd HH:mm"_s));
        QCOMPARE(support::detailTime(at), support::listTime(at));
        QCOMPARE(support::noticeDate(at), local.toString(u"yyyy-MM-dd"_s));
        // The list shows the epoch for 0; the thread says the time is unknown.
        QCOMPARE(support::listTime(0), QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s));
        QCOMPARE(support::detailTime(0), appLocalizations().unknownTime());
        // A negative time counts as unknown, just as 0 does.
        QCOMPARE(support::detailTime(-5), appLocalizations().unknownTime());
    }

    void showFilter_data()
    {
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("shown"); // 1 shown, 0 hidden, -1 the whole load fails
        QTest::newRow("true") << u"true"_s << 1;
        QTest::newRow("1") << u"1"_s << 1;
        QTest::newRow("false") << u"false"_s << 0;
        QTest::newRow("0") << u"0"_s << 0;
        // An integer other than 1 hides the notice but is still a valid value, so the load goes
        // on.
        QTest::newRow("2") << u"2"_s << 0;
        QTest::newRow("text 1") << u"\"1\""_s << -1;
        QTest::newRow("null") << u"null"_s << -1;
        // The JSON parser reads 1.0 as a floating-point number, and the type decides here: it
        // fails although it equals 1.
        QTest::newRow("fraction") << u"1.0"_s << -1;
    }
    void showFilter()
    {
        QFETCH(QString, show);
        QFETCH(int, shown);
        // A good record goes first, so the failing rows show that one bad record fails the whole
        // list instead of being skipped.
        const Json visible = {{"title", "a"}, {"show", 1}};
        Json notice = {{"title", "b"}};
        notice["show"] = parsed(show);
        const QList<Json> notices{visible, notice};
        if (shown < 0) {
            QVERIFY_THROWS_EXCEPTION(std::exception, support::visibleNotices(notices));
            return;
        }
        const QList<Json> out = support::visibleNotices(notices);
        // The good record is counted too: a hidden notice leaves 1 entry, a shown one 2.
        QCOMPARE(out.size(), 1 + shown);
        QVERIFY(out.first() == visible);
    }
    void missingShowFailsTheLoad()
    {
        QVERIFY_THROWS_EXCEPTION(std::exception, support::visibleNotices({Json{{"title", "no show"}}}));
    }

    void noticeCard_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("html");
        QTest::newRow("bare") << u"{}"_s << u"公告"_s << QString() << QString() << false;
        // A null field gives the same card as a missing one.
        QTest::newRow("nulls") << u"{\"title\":null,\"content\":null,\"img_url\":null,\"created_at\":null}"_s
                               << u"公告"_s << QString() << QString() << false;
        // Markdown marks alone do not make the content HTML.
        QTest::newRow("full") << u"{\"title\":\"T\",\"content\":\"**m**\",\"img_url\":\"http://127.0.0.1/p.png\",\"created_at\":1700000000}"_s
                              << u"T"_s << support::noticeDate(1'700'000'000) << u"http://127.0.0.1/p.png"_s << false;
        QTest::newRow("empty picture") << u"{\"img_url\":\"\"}"_s << u"公告"_s << QString() << QString() << false;
        // A "<" with a blank after it is no tag; an upper-case tag is one.
        QTest::newRow("less-than sign") << u"{\"content\":\"1 < 2 and 3 > 2\"}"_s << u"公告"_s << QString() << QString() << false;
        QTest::newRow("upper-case tag") << u"{\"content\":\"<B>bold</B>\"}"_s << u"公告"_s << QString() << QString() << true;
        // The JSON escapes become real line breaks, so the tag opens on one line and closes two
        // lines further down.
        QTest::newRow("tag far apart") << u"{\"content\":\"<p\\nhello\\n>\"}"_s << u"公告"_s << QString() << QString() << true;
    }
    void noticeCard()
    {
        QFETCH(QString, notice);
        QFETCH(QString, title);
        QFETCH(QString, date);
        QFETCH(QString, picture);
        QFETCH(bool, html);
        const QVariantMap row = support::noticeRow(parsed(notice));
        QCOMPARE(row.value(u"title"_s).toString(), title);
        QCOMPARE(row.value(u"date"_s).toString(), date);
        QCOMPARE(row.value(u"imgUrl"_s).toString(), picture);
        QCOMPARE(row.value(u"html"_s).toBool(), html);
        // Every card starts collapsed, whatever the notice holds.
        QCOMPARE(row.value(u"expanded"_s).toBool(), false);
    }

    void noticeTypeErrors_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::newRow("number title") << u"{\"title\":5}"_s;
        QTest::newRow("list content") << u"{\"content\":[]}"_s;
        QTest::newRow("number picture") << u"{\"img_url\":1}"_s;
        // Digits in a string are not converted to a time. Unlike null, a value of the wrong type
        // throws.
        QTest::newRow("text time") << u"{\"created_at\":\"1700000000\"}"_s;
    }
    void noticeTypeErrors()
    {
        QFETCH(QString, notice);
        QVERIFY_THROWS_EXCEPTION(std::exception, support::noticeRow(parsed(notice)));
    }

    void ticketRows()
    {
        Ticket ticket;
        ticket.id = 7;
        ticket.subject = u"s"_s;
        // Level 5 and status 7 both lie outside the known values, so the row has to carry the
        // unknown text for each.
        ticket.level = 5;
        ticket.status = 7;
        QVariantMap row = support::ticketRow(ticket);
        QCOMPARE(row.value(u"levelText"_s).toString(), u"未知"_s);
        QCOMPARE(row.value(u"statusText"_s).toString(), u"未知"_s);
        QVERIFY(!row.value(u"hasPreview"_s).toBool());
        // An empty message list has to act like the untouched field above: no preview.
        ticket.message = QList<TicketMessage>{};
        QVERIFY(!support::ticketRow(ticket).value(u"hasPreview"_s).toBool());
        ticket.message = QList<TicketMessage>{{u"first"_s, 1, true}, {u"last"_s, 2, false}};
        row = support::ticketRow(ticket);
        QVERIFY(row.value(u"hasPreview"_s).toBool());
        // The preview comes from the last message in the list, not the first.
        QCOMPARE(row.value(u"preview"_s).toString(), u"last"_s);
    }

    void guardRefusesWithinTwoSeconds()
    {
        qint64 now = 10'000;
        // The guard reads its clock through the lambda, which captures now by reference, so the
        // test moves time by changing the variable and never waits.
        PressGuard guard(PressGuard::kDefaultWindowMs, [&now] { return now; });
        QVERIFY(guard.pass());
        now += 1500;
        QVERIFY(!guard.pass());
        // A refusal does not move the window.
        now += 499;
        QVERIFY(!guard.pass());
        now += 1;
        // The clock is at 12000, exactly 2000 ms after the pass at 10000, so the end of the window
        // already lets a press through. Had the refusal at 11500 restarted the window, this press
        // would be refused as well.
        QVERIFY(guard.pass());
    }

    void rowsFollowANewListInPlace()
    {
        // Roles follow the order of these names from Qt::UserRole + 1: "name" is + 1 and "flag" is
        // + 2, which the checks below rely on.
        SupportRows rows({"name", "flag"});
        // Watches the model's signals and structure during every change below and reports a breach
        // as a test failure.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto row = [](const QString& name) { return QVariantMap{{u"name"_s, name}, {u"flag"_s, false}}; };
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&rows, &SupportRows::countChanged);
        rows.assign({row(u"a"_s), row(u"b"_s)});
        QCOMPARE(rows.count(), 2);
        rows.assign({row(u"a"_s), row(u"c"_s), row(u"d"_s)});
        // Filling the empty model and adding "d" are insertions, so neither counts as a data
        // change.
        QCOMPARE(changes.size(), 1); // only "b" became "c"
        QCOMPARE(rows.data(rows.index(1), Qt::UserRole + 1).toString(), u"c"_s);
        rows.assign({row(u"a"_s)});
        QCOMPARE(rows.count(), 1);
        // One signal for each assign, as the count went from 0 to 2, then 3, then 1.
        QCOMPARE(counts.size(), 3);
        rows.setValue(0, "flag", true);
        QCOMPARE(changes.size(), 2);
        // Argument 2 of dataChanged is the list of changed roles; only "flag" may be named.
        QCOMPARE(changes.last().at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 2});
        // An unchanged value, a row past the end and an unknown role name are all ignored without
        // a signal.
        rows.setValue(0, "flag", true);
        rows.setValue(3, "flag", true);
        rows.setValue(0, "missing", true);
        QCOMPARE(changes.size(), 2);
        // A reset would make attached views drop their state, so each new list has to arrive as
        // row changes, insertions and removals.
        QCOMPARE(resets.size(), 0);
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end, after the class.
QTEST_MAIN(TstSupportRules)
#include "tst_SupportRules.moc"
