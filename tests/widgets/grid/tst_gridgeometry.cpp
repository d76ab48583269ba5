// Grid placement, the preview packer, reorder steps, the drop spring and the donut's geometry.
#include "widgets/grid/GridGeometry.h"

#include <QTest>

#include <cmath>

using namespace orv::grid;

// The packing table keeps these two list types in its columns, and QtTest stores column values
// through the meta-type system.
Q_DECLARE_METATYPE(QList<QPointF>)
Q_DECLARE_METATYPE(QList<QSizeF>)

namespace {
// Compares by absolute difference, with the bound itself excluded. A NaN on either side makes the
// comparison false, so a broken calculation fails the check instead of slipping through.
bool near(double a, double b, double eps = 1e-3)
{
    return std::abs(a - b) < eps;
}
} // namespace

class TestGridGeometry : public QObject {
    Q_OBJECT
private slots:
    void fourColumns()
    {
        // The pitch is one cell plus one gap: (400 + 16) / 4 = 104, which leaves 88 for the cell
        // itself.
        QCOMPARE(cellPitch(400, 16, 4), 104.0);
        const QList<GridChildLayout> children{{1}, {1}, {1}, {1}, {2}};
        // The callback stands for measuring a child and answers 50 for each one, so the row
        // heights below depend on nothing but the layout.
        const auto layout = layoutGrid(400, 4, 16, 16, children, [](int, double) { return 50.0; });
        QCOMPARE(layout.children.size(), 5);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(layout.children[i].offset, QPointF(104.0 * i, 0));
            QCOMPARE(layout.children[i].size.width(), 88.0);
        }
        // A span takes its pitches less the last gap: 2 * 104 - 16 = 192. The four columns are
        // level by then, at 50 + 16 = 66, so the fifth child starts at the left edge, and the
        // asked height is 66 + 50 without a trailing gap.
        QCOMPARE(layout.children[4].size.width(), 192.0);
        QCOMPARE(layout.children[4].offset, QPointF(0, 66));
        QCOMPARE(layout.askedHeight, 116.0);
    }

    // Each list holds the current level of the columns, and a child starts at the highest level
    // among the columns it covers. For span 2 over 10, 5, 5, 0 the candidates are 10, 5 and 5; the
    // tie goes to the left one, column 1.
    void origin_data()
    {
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("column");
        QTest::addColumn<double>("top");
        QTest::newRow("span 2") << QList<double>{10, 5, 5, 0} << 2 << 1 << 5.0;
        QTest::newRow("span 1") << QList<double>{10, 5, 5, 0} << 1 << 3 << 0.0;
        // Column 1 is lower by just 0.5, which does not count as lower, so the child stays left.
        // Its top is still the level of its own column, 5.5, so it does not overlap what is there.
        QTest::newRow("level within a pixel goes left") << QList<double>{5.5, 5, 9} << 1 << 0 << 5.5;
        QTest::newRow("full width") << QList<double>{3, 7, 1} << 3 << 0 << 7.0;
        // The span is cut to the two columns there are, which makes the top the higher of 3 and 7.
        QTest::newRow("span above count is the full width") << QList<double>{3, 7} << 5 << 0 << 7.0;
    }
    void origin()
    {
        QFETCH(QList<double>, heights);
        QFETCH(int, span);
        QFETCH(int, column);
        QFETCH(double, top);
        const Origin o = placeOrigin(heights, span);
        QCOMPARE(o.column, column);
        QCOMPARE(o.top, top);
    }

    void gridEdgeCases_data()
    {
        QTest::addColumn<int>("crossAxisCount");
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("childCount");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("askedHeight");
        // No children: the asked height is minus the spacing.
        QTest::newRow("empty") << 4 << 1 << 0 << 0.0 << -16.0;
        // A span of 9 is cut to 4 columns and gets the whole 400, while a cell count of 0 is
        // raised to 1 and gets 88.
        QTest::newRow("span above count") << 4 << 9 << 1 << 400.0 << 30.0;
        // Zero columns become one, so the two children stack: 30 + 16 + 30 = 76.
        QTest::newRow("count below 1 is one column") << 0 << 1 << 2 << 400.0 << 76.0;
        QTest::newRow("cell count below 1 is one column") << 4 << 0 << 1 << 88.0 << 30.0;
    }
    void gridEdgeCases()
    {
        QFETCH(int, crossAxisCount);
        QFETCH(int, span);
        QFETCH(int, childCount);
        QFETCH(double, askedHeight);
        QFETCH(double, width);
        // The parentheses choose the constructor that repeats one value childCount times, which
        // gives an empty list for 0.
        const QList<GridChildLayout> children(childCount, GridChildLayout{span});
        const auto layout = layoutGrid(400, crossAxisCount, 16, 16, children, [](int, double) { return 30.0; });
        QCOMPARE(layout.askedHeight, askedHeight);
        // The empty row has no child to index, and its width column is a mere filler.
        if (childCount > 0) {
            QCOMPARE(layout.children[0].offset, QPointF(0, 0));
            QCOMPARE(layout.children[0].size.width(), width);
        }
    }

    void mainAxisCellCount()
    {
        // A two-column colour circle: one tall cell left, two cells right, no spacing.
        const QList<GridChildLayout> children{{1, 2}, {1, 1}, {1, 1}};
        // With no spacing the pitch is 72 / 2 = 36, and a main-axis count of 2 makes the first
        // cell 72 tall. Heights come from the counts here, so no measuring callback is passed.
        const auto layout = layoutGrid(72, 2, 0, 0, children, nullptr);
        QCOMPARE(layout.children[0].size, QSizeF(36, 72));
        QCOMPARE(layout.children[1].offset, QPointF(36, 0));
        // After the first two cells the columns stand at 72 and 36, so the third goes under the
        // second.
        QCOMPARE(layout.children[2].offset, QPointF(36, 36));
        QCOMPARE(layout.children[2].size, QSizeF(36, 36));
        QVERIFY(layout.children[0].fixedHeight);
        QCOMPARE(layout.askedHeight, 72.0);
    }

    // A skyline point is the right edge of a stretch and the level below which it is free; it
    // begins where the previous one ended. Both values include the 16 gap: an item of 400 by 120
    // at the origin gives (416, 136), and the untouched rest ends at the grid's edge, 816, with
    // level 0.
    void pack_data()
    {
        QTest::addColumn<QSizeF>("grid");
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<QList<QPointF>>("skyline");
        const QSizeF grid(816, 500);
        QTest::newRow("A") << grid << QList<QSizeF>{{400, 120}} << QList<QPointF>{{0, 0}}
                           << QList<QPointF>{{416, 136}, {816, 0}};
        QTest::newRow("A B") << grid << QList<QSizeF>{{400, 120}, {400, 180}} << QList<QPointF>{{0, 0}, {416, 0}}
                             << QList<QPointF>{{416, 136}, {816, 196}};
        // C goes to the lower stretch, 136 against 196, and raises it to 136 + 120 + 16 = 272.
        QTest::newRow("A B C") << grid << QList<QSizeF>{{400, 120}, {400, 180}, {400, 120}}
                               << QList<QPointF>{{0, 0}, {416, 0}, {0, 136}}
                               << QList<QPointF>{{416, 272}, {816, 196}};
        // The first two items end level at 136, so the third takes the left one of the two places:
        // 136 + 180 + 16 = 332.
        QTest::newRow("C A B after the reorder") << grid << QList<QSizeF>{{400, 120}, {400, 120}, {400, 180}}
                                                 << QList<QPointF>{{0, 0}, {416, 0}, {0, 136}}
                                                 << QList<QPointF>{{416, 332}, {816, 136}};
        QTest::newRow("B C after removing A") << grid << QList<QSizeF>{{400, 180}, {400, 120}}
                                              << QList<QPointF>{{0, 0}, {416, 0}}
                                              << QList<QPointF>{{416, 196}, {816, 136}};
        // Two of these need 400.5 + 16 + 400.5 = 817, one more than the grid has, and are still
        // accepted. At 401 they need 818 and the second one wraps.
        QTest::newRow("400.5 wide share a row") << grid << QList<QSizeF>{{400.5, 50}, {400.5, 50}}
                                                << QList<QPointF>{{0, 0}, {416.5, 0}}
                                                << QList<QPointF>{{416.5, 66}, {816, 66}};
        QTest::newRow("401 wide do not") << grid << QList<QSizeF>{{401, 50}, {401, 50}}
                                         << QList<QPointF>{{0, 0}, {0, 66}} << QList<QPointF>{{417, 132}, {816, 0}};
        // The bottom would be 120 + 16 = 136, but the level stops at the grid's 100.
        QTest::newRow("bottom capped at the grid height") << QSizeF(816, 100) << QList<QSizeF>{{816, 120}}
                                                          << QList<QPointF>{{0, 0}} << QList<QPointF>{{816, 100}};
        // Nothing fits: the left edge, under the highest level so far.
        QTest::newRow("wider than the grid") << grid << QList<QSizeF>{{400, 120}, {900, 50}}
                                             << QList<QPointF>{{0, 0}, {0, 136}}
                                             << QList<QPointF>{{0, 136}, {816, 202}};
    }
    void pack()
    {
        QFETCH(QSizeF, grid);
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QList<QPointF>, positions);
        QFETCH(QList<QPointF>, skyline);
        Skyline packed;
        // One call yields both results, the positions as return value and the skyline through the
        // pointer, so the skyline is to be compared after it.
        QCOMPARE(packItems(grid, sizes, &packed), positions);
        QCOMPARE(packed, skyline);
    }

    // Both numbers are positions in the list, not the values stored there, and the target counts
    // after the item has been taken out. In the tentative order 2, 0, 1, moving 0 to 2 takes out
    // the value 2, leaves 0, 1 and puts it at the end.
    void reorder_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("last to first") << QList<int>{0, 1, 2} << 2 << 0 << QList<int>{2, 0, 1};
        QTest::newRow("first to last") << QList<int>{0, 1, 2, 3} << 0 << 3 << QList<int>{1, 2, 3, 0};
        QTest::newRow("middle forward") << QList<int>{0, 1, 2, 3} << 1 << 2 << QList<int>{0, 2, 1, 3};
        QTest::newRow("from a tentative order") << QList<int>{2, 0, 1} << 0 << 2 << QList<int>{0, 1, 2};
        QTest::newRow("in place") << QList<int>{0, 1, 2} << 1 << 1 << QList<int>{0, 1, 2};
    }
    void reorder()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, expected);
        QCOMPARE(moveInOrder(order, from, to), expected);
    }

    // Times are in seconds. The loop samples the first second in steps of one millisecond, and the
    // last check compares the velocity at 0.2 with the slope between two positions 1 ms apart
    // around it.
    void spring()
    {
        const DropSpring spring;
        QCOMPARE(spring.position(0), 0.0);
        QVERIFY(near(spring.velocity(0), 0));
        // Under-damped: it passes its end and comes back.
        double peak = 0;
        for (int ms = 0; ms < 1000; ++ms)
            peak = std::max(peak, spring.position(ms / 1000.0));
        QVERIFY(peak > 1.1);
        const double settle = spring.settleTime();
        QVERIFY(spring.isDone(settle));
        // One millisecond earlier it must still be moving, which pins the settle time to the edge
        // of being done and not to some later moment.
        QVERIFY(!spring.isDone(settle - 0.001));
        QVERIFY(near(spring.position(settle), 1));
        // Velocity is the derivative of position.
        QVERIFY(near(spring.velocity(0.2), (spring.position(0.2005) - spring.position(0.1995)) / 0.001, 1e-3));
    }

    // Values are blended on a logarithmic scale and then drawn one higher: the root of 11 * 1001
    // is 104.93, drawn as 105.93. Lists of different lengths skip both steps, so the new list
    // comes back as it is.
    void interpolate_data()
    {
        QTest::addColumn<QList<double>>("from");
        QTest::addColumn<QList<double>>("to");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QList<double>>("drawn");
        QTest::newRow("geometric mean") << QList<double>{11} << QList<double>{1001} << 0.5 << QList<double>{105.93};
        QTest::newRow("start shows stored plus one") << QList<double>{11, 1} << QList<double>{1001, 5} << 0.0
                                                     << QList<double>{12, 2};
        QTest::newRow("end") << QList<double>{11} << QList<double>{1001} << 1.0 << QList<double>{1002};
        QTest::newRow("other length is not interpolated") << QList<double>{1, 2} << QList<double>{5, 6, 7} << 0.5
                                                           << QList<double>{5, 6, 7};
        // 0.05 is taken as 0 and then gets the added one, hence 1 and not 1.05.
        QTest::newRow("below 0.1 counts as 0") << QList<double>{0.05} << QList<double>{10} << 0.0
                                                << QList<double>{1};
    }
    void interpolate()
    {
        QFETCH(QList<double>, from);
        QFETCH(QList<double>, to);
        QFETCH(double, progress);
        QFETCH(QList<double>, drawn);
        const auto got = interpolateDonut(from, to, progress);
        QCOMPARE(got.size(), drawn.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(near(got[i], drawn[i], 0.01), qPrintable(QString::number(got[i])));
    }

    // The first arc starts half a gap after twelve o'clock: -1.5708 + 0.1336 = -1.4372. The sweeps
    // share what the gaps leave of the circle: with two segments 6.2832 - 2 * 0.2672 = 5.7488, of
    // which 1 / 101 is 0.0569. The next start adds the sweep and one gap.
    void donut_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("arcs"); // start, sweep, start, sweep, …
        QTest::newRow("two segments") << QSizeF(100, 100) << QList<double>{1, 100}
                                      << QList<double>{-1.4372, 0.0569, -1.4372 + 0.0569 + 0.2672, 5.6918};
        QTest::newRow("one segment, gap at twelve") << QSizeF(100, 100) << QList<double>{5}
                                                    << QList<double>{-1.4372, 6.2832 - 0.2672};
        // The total is 2, so the 3 gets 1.5 times the free angle. The skipped segment still counts
        // for a gap in that angle but does not move the start.
        QTest::newRow("non-positive sweep skipped") << QSizeF(100, 100) << QList<double>{-1, 3}
                                                    << QList<double>{-1.4372, (6.2832 - 2 * 0.2672) * 1.5};
        QTest::newRow("empty") << QSizeF(100, 100) << QList<double>{} << QList<double>{};
        QTest::newRow("total not positive") << QSizeF(100, 100) << QList<double>{-2, 1} << QList<double>{};
        QTest::newRow("too small for the stroke") << QSizeF(19, 200) << QList<double>{1} << QList<double>{};
        QTest::newRow("not a number") << QSizeF(100, 100) << QList<double>{qQNaN()} << QList<double>{};
    }
    void donut()
    {
        QFETCH(QSizeF, box);
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, arcs);
        const auto g = donutGeometry(box, values);
        // The expected list holds two numbers for each arc. A wrong count ends the test here,
        // before the loop could index past its end.
        QCOMPARE(g.arcs.size() * 2, arcs.size());
        for (int i = 0; i < g.arcs.size(); ++i) {
            QVERIFY2(near(g.arcs[i].start, arcs[2 * i]), qPrintable(QString::number(g.arcs[i].start)));
            QVERIFY2(near(g.arcs[i].sweep, arcs[2 * i + 1]), qPrintable(QString::number(g.arcs[i].sweep)));
        }
    }

    void donutRadiusAndGap()
    {
        const auto g = donutGeometry({100, 100}, {1});
        QCOMPARE(g.radius, 45.0);
        QVERIFY(near(g.gap, 0.2672, 1e-4));
        QCOMPARE(g.center, QPointF(50, 50));
        // The shorter side decides the radius, so a wider box gives the same ring.
        QCOMPARE(donutGeometry({300, 100}, {1}).radius, 45.0);
    }
};

// Nothing here needs an event loop or a window, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestGridGeometry)
#include "tst_gridgeometry.moc"
