// The proxy screens' pure rules: main group, the move off DIRECT/REJECT, delay colours and
// texts, card heights and the tab to open on.
#include "screens/client/proxies/ProxyRules.h"

#include <QTest>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

// QTest columns hold their cells by meta-type, so both optional types must be declared before
// addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Builds a group with the members in the given order, repeats included. DIRECT and REJECT get the
// same type as every other member, so a rule under test can tell them apart by name only.
Group group(const QStringList& members)
{
    Group g;
    g.name = u"GLOBAL"_s;
    for (const QString& m : members)
        g.all.append(Proxy{.name = m, .type = u"Shadowsocks"_s, .now = std::nullopt});
    return g;
}
} // namespace

// QTest pairs a slot with its _data slot by name: the _data slot fills the rows first, then the
// test slot runs once per row. QFETCH looks a column up by name and expects the exact type given
// to addColumn(), so the two slots must be changed together.
class TestProxyRules : public QObject {
    Q_OBJECT
private slots:
    void mainGroup_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("main");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("first when no global") << QStringList{u"Auto"_s, u"Proxy"_s} << u"Auto"_s;
        QTest::newRow("contains global in upper case") << QStringList{u"Auto"_s, u"Proxy-Global"_s} << u"Proxy-Global"_s;
        // Both GLOBAL and B-global contain the word; the earlier one, GLOBAL, is expected, and the
        // first name, A, is passed over.
        QTest::newRow("GLOBAL itself") << QStringList{u"A"_s, u"GLOBAL"_s, u"B-global"_s} << u"GLOBAL"_s;
    }
    void mainGroup()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, main);
        // No main group is folded into an empty string, which is how the "none" row can state its
        // result in a plain QString column.
        QCOMPARE(ProxyRules::mainGroup(names).value_or(QString()), main);
    }

    void autoSwitch()
    {
        // The target is the first member that is neither DIRECT nor REJECT: the first two are
        // skipped, which gives HK 1 and not JP 2.
        const Group withNodes = group({u"DIRECT"_s, u"REJECT"_s, u"HK 1"_s, u"JP 2"_s});
        QCOMPARE(ProxyRules::autoSwitchTarget(u"REJECT"_s, withNodes), std::optional(u"HK 1"_s));
        QCOMPARE(ProxyRules::autoSwitchTarget(u"DIRECT"_s, withNodes), std::optional(u"HK 1"_s));
        // A selected node stays as it is, and so does a group with nothing selected.
        QCOMPARE(ProxyRules::autoSwitchTarget(u"JP 2"_s, withNodes), std::nullopt);
        QCOMPARE(ProxyRules::autoSwitchTarget(std::nullopt, withNodes), std::nullopt);
        // With only the built-ins to choose from, or no group at all, there is nothing to move to
        // and the selection stays on REJECT.
        QCOMPARE(ProxyRules::autoSwitchTarget(u"REJECT"_s, group({u"DIRECT"_s, u"REJECT"_s})), std::nullopt);
        QCOMPARE(ProxyRules::autoSwitchTarget(u"REJECT"_s, std::nullopt), std::nullopt);
    }

    void delayDisplay_data()
    {
        // One delay feeds four functions. Tile and card have separate colour scales, so each row
        // states both. The colours and the cell kind are cast to plain integers, which need no
        // meta-type of their own.
        QTest::addColumn<std::optional<int>>("delay");
        QTest::addColumn<uint>("tile");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("card");
        using R = ProxyRules::DelayCell;
        // No value and 0 are different states: the first offers the test button, the second shows
        // the spinner. Testing the delay for truth alone would merge them.
        QTest::newRow("never tested") << std::optional<int>() << uint(ProxyRules::grey) << int(R::testButton) << QString() << uint(ProxyRules::grey);
        QTest::newRow("running") << std::optional(0) << uint(ProxyRules::grey) << int(R::spinner) << QString() << uint(ProxyRules::grey);
        // For a timeout the tile stays grey while the card turns red.
        QTest::newRow("timeout") << std::optional(-1) << uint(ProxyRules::grey) << int(R::timeout) << u"Timeout"_s << uint(ProxyRules::red);
        // The rows sit on both sides of each limit. A tile is green up to 99, orange from 100 to
        // 199 and red from 200. A card is still green at 599 and turns amber at 600.
        QTest::newRow("99") << std::optional(99) << uint(ProxyRules::green) << int(R::value) << u"99 ms"_s << uint(ProxyRules::green);
        QTest::newRow("100") << std::optional(100) << uint(ProxyRules::orange) << int(R::value) << u"100 ms"_s << uint(ProxyRules::green);
        QTest::newRow("199") << std::optional(199) << uint(ProxyRules::orange) << int(R::value) << u"199 ms"_s << uint(ProxyRules::green);
        QTest::newRow("200") << std::optional(200) << uint(ProxyRules::red) << int(R::value) << u"200 ms"_s << uint(ProxyRules::green);
        QTest::newRow("599") << std::optional(599) << uint(ProxyRules::red) << int(R::value) << u"599 ms"_s << uint(ProxyRules::green);
        QTest::newRow("600") << std::optional(600) << uint(ProxyRules::red) << int(R::value) << u"600 ms"_s << uint(ProxyRules::amber);
    }
    void delayDisplay()
    {
        QFETCH(std::optional<int>, delay);
        QFETCH(uint, tile);
        QFETCH(int, cell);
        QFETCH(QString, text);
        QFETCH(uint, card);
        QCOMPARE(uint(ProxyRules::tileDelayColor(delay)), tile);
        QCOMPARE(int(ProxyRules::delayCell(delay)), cell);
        QCOMPARE(ProxyRules::cardDelayText(delay), text);
        QCOMPARE(uint(ProxyRules::cardDelayColor(delay)), card);
    }

    void itemHeights()
    {
        // With the same three measures, each step to a smaller card takes off 20: 104, 84, 64.
        QCOMPARE(ProxyRules::itemHeight(ProxyCardType::expand, 20, 16, 14), 104.0);
        QCOMPARE(ProxyRules::itemHeight(ProxyCardType::shrink, 20, 16, 14), 84.0);
        QCOMPARE(ProxyRules::itemHeight(ProxyCardType::min, 20, 16, 14), 64.0);
    }

    void initialTab_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<std::optional<QString>>("initial");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<int>("index");
        const QStringList three{u"A"_s, u"B"_s, u"C"_s};
        // Without groups there is no tab, even though an initial name is given.
        QTest::newRow("no groups") << QStringList{} << std::optional(u"A"_s) << std::optional<QString>() << -1;
        QTest::newRow("initial wins") << three << std::optional(u"C"_s) << std::optional(u"B"_s) << 2;
        // A name counts only if it is in the list: X is not, so the current B at index 1 is taken.
        // When neither name is found, the first tab opens.
        QTest::newRow("initial missing: current") << three << std::optional(u"X"_s) << std::optional(u"B"_s) << 1;
        QTest::newRow("neither: first") << three << std::optional(u"X"_s) << std::optional<QString>() << 0;
        QTest::newRow("current missing: first") << three << std::optional<QString>() << std::optional(u"Y"_s) << 0;
    }
    void initialTab()
    {
        QFETCH(QStringList, names);
        QFETCH(std::optional<QString>, initial);
        QFETCH(std::optional<QString>, current);
        QFETCH(int, index);
        // -1 can stand for "no tab" because it is never a valid index.
        QCOMPARE(ProxyRules::initialTabIndex(names, initial, current).value_or(-1), index);
    }

    void statusBar()
    {
        QCOMPARE(uint(ProxyRules::statusColor(1)), uint(ProxyRules::green));
        QCOMPARE(uint(ProxyRules::statusColor(2)), uint(ProxyRules::red));
        // 3 and 7 share blue, so the colour does not single out 3. The glyph does: it is 0 for 3
        // but 0xE33D for 0.
        QCOMPARE(uint(ProxyRules::statusColor(3)), uint(ProxyRules::blue));
        QCOMPARE(uint(ProxyRules::statusColor(7)), uint(ProxyRules::blue));
        QCOMPARE(ProxyRules::statusGlyph(1), 0xE15A);
        QCOMPARE(ProxyRules::statusGlyph(2), 0xE238);
        QCOMPARE(ProxyRules::statusGlyph(3), 0);
        QCOMPARE(ProxyRules::statusGlyph(0), 0xE33D);
    }

    void sheetSnapPoints_data()
    {
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("snapped");
        // The stops are 0.5, 0.85 and 0.95. Below 0.5 the sheet closes whatever the distance: 0.49
        // is nearest to 0.5 and still gives 0.
        QTest::newRow("below the minimum closes") << 0.49 << 0.0;
        QTest::newRow("at the minimum") << 0.5 << 0.5;
        QTest::newRow("nearer the minimum") << 0.6 << 0.5;
        // 0.7 is 0.2 away from 0.5 but 0.15 from 0.85, so it goes up; the halfway point is 0.675.
        // In the next row 0.91 is past the halfway point 0.9.
        QTest::newRow("nearer the initial") << 0.7 << 0.85;
        QTest::newRow("between initial and maximum") << 0.91 << 0.95;
        QTest::newRow("above the maximum") << 1.2 << 0.95;
        // Every ordered comparison with NaN is false, so a plain "less than the minimum" check
        // would let it through.
        QTest::newRow("not a number closes") << qQNaN() << 0.0;
    }
    void sheetSnapPoints()
    {
        QFETCH(double, extent);
        QFETCH(double, snapped);
        QCOMPARE(ProxyRules::sheetSnap(extent), snapped);
    }

    void gridMembers()
    {
        const Group g = group({u"DIRECT"_s, u"A"_s, u"REJECT"_s, u"B"_s, u"A"_s});
        // The two filters are independent. Dropping the built-ins leaves A, B, A, so the repeat
        // still counts; dropping repeats keeps DIRECT and REJECT and the order of first
        // appearance.
        QCOMPARE(ProxyRules::withoutBuiltIns(g.all.toList()).size(), 3);
        QCOMPARE(ProxyRules::uniqueNames(g.all.toList()), (QStringList{u"DIRECT"_s, u"A"_s, u"REJECT"_s, u"B"_s}));
    }
};

QTEST_GUILESS_MAIN(TestProxyRules)
#include "tst_ProxyRules.moc"
