// The grid kit's items in a real window: grid layout, dragging a tile to a new slot (also in
// right-to-left text), removal, the add sheet's pick, saving, the donut's animation and the
// container's transition.
#include "model/TimerSource.h"
#include "support/BuildPath.h"
#include "widgets/EngineContext.h"
#include "widgets/grid/ContainerMotion.h"
#include "widgets/grid/DonutChart.h"
#include "widgets/grid/Grid.h"
#include "widgets/grid/SuperGridState.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orv;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
// The macro is a string literal, joined with the slash at compile time. File names are read as
// Latin-1.
QUrl testFile(const char* name)
{
    return QUrl::fromLocalFile(orv::buildPath(ORV_GRID_QML "/") + QString::fromLatin1(name));
}

// `grid`, for a file with a grid of items, outlives the view.
std::unique_ptr<QQuickView> show(const char* file, const GridContext* grid = nullptr)
{
    // Returns null when the file does not load or its window is not exposed in time, so a caller
    // has to check the result before using it. The context and the import path are set before the
    // source, because loading the source creates the items that look for them.
    auto view = std::make_unique<QQuickView>();
    if (grid)
        engine::provide(*view->engine(), *grid);
    view->engine()->addImportPath(u"qrc:/qt/qml"_s);
    view->setSource(testFile(file));
    if (view->status() != QQuickView::Ready) {
        // Prints the QML errors, since the caller sees no more than a null view.
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        return nullptr;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Keeps the order of the items, which is what the callers compare. An item without a name adds an
// empty string, so the count stays right too.
QStringList names(const QVariantList& items)
{
    QStringList result;
    for (const auto& item : items)
        result << item.toMap().value(u"name"_s).toString();
    return result;
}

// Looks up an object that the root item exposes as a property. A missing property or an object of
// another type gives null.
template <class T>
T* child(QQuickView& view, const char* property)
{
    return qobject_cast<T*>(view.rootObject()->property(property).value<QObject*>());
}

// The grid of DragGrid.qml in edit mode, laid out.
SuperGridState* editedGrid(QQuickView& view)
{
    // The state comes from a property of the grid item, and each link may be null, so the lookup
    // stops at the first missing one.
    auto* grid = child<QQuickItem>(view, "grid");
    auto* state = grid ? grid->property("gridState").value<SuperGridState*>() : nullptr;
    if (!state || !state->grid())
        return nullptr;
    state->setIsEdit(true);
    // Lays out at once instead of at the next frame, because the callers send mouse events to
    // fixed places and the tiles have to be there already.
    state->grid()->forceLayout();
    return state;
}

// Presses at `pos` and drags 140 px up; the pointer stays down where it ends.
QPoint dragUp(QQuickView& view, QPoint pos)
{
    // The way is cut into 14 moves of 10 px, so the item sees a drag in progress and not one jump.
    // From (200, 196) it ends at (200, 56). The caller needs that end point to release the button
    // in the same place.
    QTest::mousePress(&view, Qt::LeftButton, {}, pos);
    for (int step = 1; step <= 14; ++step) {
        pos.ry() -= 10;
        QTest::mouseMove(&view, pos);
    }
    return pos;
}
} // namespace

// Two kinds of time meet in these tests. Delays that run on the manual clock pass when a test
// advances it, so they can be checked to the millisecond. Animations run in real time and are
// waited for with the QTRY macros. Each test loads its own view or component, so no state carries
// over.
class TestGridQuick : public QObject {
    Q_OBJECT
private slots:
    // The numbers fit four columns of 88 with gaps of 16 in a width of 400. The square cell is the
    // tallest of the first row, so the wide one starts at 88 + 16 = 104 and the repeated ones at
    // 104 + 10 + 16 = 130.
    void gridLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("one column, own height") << u"a"_s << QRectF(0, 0, 88, 40);
        QTest::newRow("two columns") << u"b"_s << QRectF(104, 0, 192, 60);
        QTest::newRow("square cell") << u"c"_s << QRectF(312, 0, 88, 88);
        QTest::newRow("span above the count is the full width") << u"wide"_s << QRectF(0, 104, 400, 10);
        QTest::newRow("repeated first") << u"r0"_s << QRectF(0, 130, 88, 20);
        QTest::newRow("repeated second") << u"r1"_s << QRectF(104, 130, 88, 20);
    }
    void gridLayout()
    {
        QFETCH(QString, name);
        QFETCH(QRectF, rect);
        auto view = show("Layout.qml");
        QVERIFY(view);
        auto* grid = child<Grid>(*view, "grid");
        QVERIFY(grid);
        grid->forceLayout();
        QQuickItem* item = nullptr;
        // The items are found among the visual children by object name, which also reaches those
        // made by a repeater.
        for (QQuickItem* c : grid->childItems()) {
            if (c->objectName() == name)
                item = c;
        }
        QVERIFY(item);
        QCOMPARE(QRectF(item->position(), item->size()), rect);
        // The grid ends with its last row, 130 + 20, with no gap after it.
        QCOMPARE(grid->height(), 150.0);
        QVERIFY(!grid->overflow());
    }

    // Without children the height stops at 0 and does not go negative, yet the grid reports an
    // overflow and clips.
    void emptyGridOverflows()
    {
        auto view = show("Layout.qml");
        QVERIFY(view);
        auto* empty = child<Grid>(*view, "empty");
        QCOMPARE(empty->height(), 0.0);
        QVERIFY(empty->overflow());
        QVERIFY(empty->clip());
    }

    // A main-axis count that was not set prints as null, which keeps it apart from a real number.
    void gridItemText()
    {
        GridItem item;
        item.setCrossAxisCellCount(4);
        QCOMPARE(item.toString(), u"crossAxisCellCount=4; mainAxisCellCount=null;"_s);
        item.setMainAxisCellCount(2);
        QCOMPARE(item.toString(), u"crossAxisCellCount=4; mainAxisCellCount=2;"_s);
    }

    void dragToNewSlotAndSave()
    {
        // The clock and the context are declared before the view. Locals are destroyed in reverse
        // order, so both are still there when the view and its items go.
        ManualTimerSource clock;
        const GridContext gridContext{.timers = &clock};
        auto view = show("DragGrid.qml", &gridContext);
        QVERIFY(view);
        QObject* top = view->rootObject();
        SuperGridState* state = editedGrid(*view);
        QVERIFY(state);

        // Grab C and rest on A.
        const QPoint pos = dragUp(*view, QPoint(200, 196));
        // The drag has begun with C, but the order stays as it was until the pointer has rested on
        // A for 600 ms; the two clock steps check both sides of that limit.
        QCOMPARE(state->draggingIndex(), 2);
        QCOMPARE(state->orderedIndexes(), (QList<int>{0, 1, 2}));
        clock.advance(599ms);
        QCOMPARE(state->orderedIndexes(), (QList<int>{0, 1, 2}));
        clock.advance(1ms);
        QCOMPARE(state->orderedIndexes(), (QList<int>{2, 0, 1}));
        QCOMPARE(state->targetPosition(), 0);
        QCOMPARE(state->targetOffset(), QPointF(0, 0));
        // With 1 as second argument the displacement is the whole way from the present place to
        // the previewed one. The tiles stand at (0, 0), (416, 0) and (0, 136); in the order C, A,
        // B the tile B goes from (416, 0) to (0, 136), which is (-416, 136).
        QCOMPARE(state->displacement(2, 1), QPointF(0, -136));
        QCOMPARE(state->displacement(0, 1), QPointF(416, 0));
        QCOMPARE(state->displacement(1, 1), QPointF(-416, 136));

        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, pos);
        // The release starts a flight to the target, and the items take the new order by the time
        // it ends.
        QVERIFY(state->fakeDragVisible());
        // Leaving edit mode during the flight: the save follows the committed order.
        state->setIsEdit(false);
        QTRY_VERIFY_WITH_TIMEOUT(!state->fakeDragVisible(), 5000);
        QCOMPARE(names(state->items()), (QStringList{u"C"_s, u"A"_s, u"B"_s}));
        QCOMPARE(state->draggingIndex(), -1);
        // The manual clock has not moved since the drag, so the save is still waiting for its 300
        // ms, however long the flight took.
        QCOMPARE(top->property("saveCount").toInt(), 0);
        clock.advance(300ms);
        QCOMPARE(top->property("saveCount").toInt(), 1);
        QCOMPARE(top->property("saved").toStringList(), (QStringList{u"C"_s, u"A"_s, u"B"_s}));
    }

    // In right-to-left text the columns run from the right, and so do the places a drag's
    // preview moves the tiles to and the dropped tile flies to.
    void dragWhileRightToLeft()
    {
        // The direction belongs to the whole application, so it is set before the view is made.
        // The guard puts it back even when a failed check returns early; otherwise the tests after
        // this one would run mirrored.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        ManualTimerSource clock;
        const GridContext gridContext { .timers = &clock };
        auto view = show("DragGrid.qml", &gridContext);
        QVERIFY(view);
        SuperGridState* state = editedGrid(*view);
        QVERIFY(state);
        const QList<QQuickItem*> tiles = state->grid()->layoutChildren();
        QCOMPARE(tiles.size(), 3);
        // The places are mirrored in the width of 816: a tile 400 wide at x goes to 816 - 400 - x,
        // so A moves from 0 to 416 and B from 416 to 0. The press below is mirrored the same way,
        // from 200 to 616.
        QCOMPARE(tiles[0]->position(), QPointF(416, 0));
        QCOMPARE(tiles[1]->position(), QPointF(0, 0));
        QCOMPARE(tiles[2]->position(), QPointF(416, 136));

        // Grab C and rest on A, both in the right-hand column.
        const QPoint pos = dragUp(*view, QPoint(616, 196));
        QCOMPARE(state->draggingIndex(), 2);
        clock.advance(600ms);
        QCOMPARE(state->orderedIndexes(), (QList<int> { 2, 0, 1 }));
        // The target is already a mirrored place, and the horizontal displacements change sign
        // against the left-to-right test while the vertical ones stay.
        QCOMPARE(state->targetOffset(), QPointF(416, 0));
        QCOMPARE(state->displacement(2, 1), QPointF(0, -136));
        QCOMPARE(state->displacement(0, 1), QPointF(-416, 0));
        QCOMPARE(state->displacement(1, 1), QPointF(416, 136));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, pos);
        QTRY_VERIFY_WITH_TIMEOUT(!state->fakeDragVisible(), 5000);
        QCOMPARE(names(state->items()), (QStringList { u"C"_s, u"A"_s, u"B"_s }));
    }

    void onlyTheLastHoverRuns()
    {
        ManualTimerSource clock;
        const GridContext gridContext{.timers = &clock};
        auto view = show("DragGrid.qml", &gridContext);
        QVERIFY(view);
        auto* state = child<QQuickItem>(*view, "grid")->property("gridState").value<SuperGridState*>();
        state->setIsEdit(true);
        // Drives the state directly, without a pointer, so the moments of the hovers are exact.
        state->dragStarted(0);
        state->willAccept(1);
        clock.advance(300ms);
        // The second hover replaces the first. At the next check 899 ms have passed since the
        // first one, well over its 600, and the order is still untouched.
        state->willAccept(2);
        clock.advance(599ms);
        QCOMPARE(state->orderedIndexes(), (QList<int>{0, 1, 2}));
        clock.advance(1ms);
        // The dragged item 0 has gone to the last position, and 1 and 2 have moved up.
        QCOMPARE(state->orderedIndexes(), (QList<int>{1, 2, 0}));
        // Resting on the tile that already holds the target changes nothing.
        state->handleWill(0);
        QCOMPARE(state->orderedIndexes(), (QList<int>{1, 2, 0}));
        // A release cancels a pending step.
        state->willAccept(1);
        // Ending the drag drops the waiting hover, so another 600 ms change nothing and the flight
        // commits the order previewed before it.
        state->dragEnded(QPointF(0, 0));
        clock.advance(600ms);
        QCOMPARE(state->orderedIndexes(), (QList<int>{1, 2, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(!state->fakeDragVisible(), 5000);
        QCOMPARE(names(state->items()), (QStringList{u"B"_s, u"C"_s, u"A"_s}));
    }

    void removalGlides()
    {
        ManualTimerSource clock;
        const GridContext gridContext{.timers = &clock};
        auto view = show("DragGrid.qml", &gridContext);
        QVERIFY(view);
        auto* state = child<QQuickItem>(*view, "grid")->property("gridState").value<SuperGridState*>();
        state->setIsEdit(true);
        state->deleteItem(0);
        // Without A the packer puts B at (0, 0) and C at (416, 0). B therefore moves left by 416,
        // and C goes from (0, 136) right by 416 and up by 136.
        QCOMPARE(state->displacement(1, 1), QPointF(-416, 0));
        QCOMPARE(state->displacement(2, 1), QPointF(416, -136));
        QCOMPARE(state->length(), 3); // A leaves once the others have moved
        QTRY_COMPARE(state->length(), 2);
        QCOMPARE(names(state->items()), (QStringList{u"B"_s, u"C"_s}));
        // Indexes shift once the item is gone: 0 is now B, which has arrived and has nothing left
        // to move.
        QCOMPARE(state->displacement(0, 1), QPointF(0, 0));
    }

    void addSheetPick()
    {
        ManualTimerSource clock;
        const GridContext gridContext{.timers = &clock};
        auto view = show("DragGrid.qml", &gridContext);
        QVERIFY(view);
        QObject* top = view->rootObject();
        auto* grid = child<QQuickItem>(*view, "grid");
        auto* state = grid->property("gridState").value<SuperGridState*>();
        QCOMPARE(names(state->addableItems()), (QStringList{u"D"_s, u"E"_s}));

        // Outside edit mode the sheet does not open; in edit mode one opens, titled "Add", 360
        // wide, and no second one while it is open.
        QMetaObject::invokeMethod(grid, "showAddModal");
        QCOMPARE(top->property("sheets").toStringList(), QStringList());

        state->setIsEdit(true);
        QMetaObject::invokeMethod(grid, "showAddModal");
        QMetaObject::invokeMethod(grid, "showAddModal");
        // Three calls leave one entry: the first came outside edit mode and the third while the
        // sheet was open.
        QCOMPARE(top->property("sheets").toStringList(), (QStringList{u"Add 360"_s}));
        // The picked item goes to the end of the grid and leaves the list of those that can still
        // be added.
        state->addItem(state->addableItems().first());
        QCOMPARE(names(state->items()), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}));
        QCOMPARE(names(state->addableItems()), (QStringList{u"E"_s}));

        // Leaving edit mode without a flight saves once, 300 ms later.
        state->setIsEdit(false);
        // The save is due at exactly 300 ms; the last millisecond is stepped alone to show that it
        // does not come early.
        clock.advance(299ms);
        QCOMPARE(top->property("saveCount").toInt(), 0);
        clock.advance(1ms);
        QCOMPARE(top->property("saved").toStringList(), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}));

        // The sheet goes with its grid.
        QCOMPARE(top->property("sheetsClosed").toInt(), 0);
        // Deleting the grid takes its sheet along. The state came from the grid and is not used
        // after this; the counter is read from the root item, which lives on.
        delete grid;
        QCOMPARE(top->property("sheetsClosed").toInt(), 1);
    }

    void donutData()
    {
        // The class stores its input plus one, so 0 becomes 1.0 and 1.5 becomes 2.5, and the text
        // shows the stored number.
        const DonutChartData zero(0, Qt::red);
        QCOMPARE(zero.value(), 1.0);
        QCOMPARE(zero.toString(), u"DonutChartData{_value: 1.0}"_s);
        QCOMPARE(DonutChartData(1.5, Qt::red).toString(), u"DonutChartData{_value: 2.5}"_s);
        QVERIFY(zero == DonutChartData(0, Qt::red));
        QVERIFY(!(zero == DonutChartData(0, Qt::blue)));
        // NaN is unequal to itself, so two such values never match, even in the same colour.
        QVERIFY(!(DonutChartData(qQNaN(), Qt::red) == DonutChartData(qQNaN(), Qt::red)));
        QCOMPARE(qHash(zero), qHash(DonutChartData(0, Qt::red)));
        // Lists of other lengths are drawn as they are at every progress.
        const DonutChartPainter painter({{1, Qt::red}, {2, Qt::red}}, {{5, Qt::red}, {6, Qt::red}, {7, Qt::red}}, 0.5);
        QCOMPARE(painter.interpolatedData().size(), 3);
        // The first new value is 5, stored as 6. Half progress does not blend it with the old 1,
        // as the lists have 2 and 3 entries.
        QCOMPARE(painter.interpolatedData().at(0).value(), 6.0);
    }

    void donutAnimatesEachNewList()
    {
        // No window is needed here: the chart is created from inline QML and its properties are
        // read directly.
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData(R"(
            import Orvane.Widgets.Grid
            DonutChart { width: 100; height: 100; segments: [{ value: 10, color: "red" }] })",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* donut = qobject_cast<DonutChart*>(object.get());
        // The first list has nothing to come from, so old and new data are the same and the
        // progress is still 0.
        QCOMPARE(donut->progress(), 0.0);
        QCOMPARE(donut->oldData(), donut->data());
        const QVariantList same{QVariantMap{{u"value"_s, 10}, {u"color"_s, u"red"_s}}};
        donut->setSegments(same);
        // An equal list is still a new list: the animation runs (and shows the same ring).
        QCOMPARE(donut->oldData(), donut->data());
        QTRY_COMPARE(donut->progress(), 1.0);
        donut->setSegments({QVariantMap{{u"value"_s, u"not a number"_s}, {u"color"_s, u"red"_s}}});
        // Text that is not a number counts as 0, which is stored as 1.0.
        QCOMPARE(donut->data().first().value(), 1.0);
    }

    // Progress rises from 0 to 1 on opening and falls back from 1 to 0 on closing, so 0.9 flipped
    // is the start of the way back. The fade sits in another range each way: half opacity is at
    // 0.3 when opening and at 0.7 when closing.
    void containerTiming_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<double>("opacity");
        QTest::newRow("10 % of opening") << 0.1 << false << 0.0;
        QTest::newRow("30 % of opening") << 0.3 << false << 0.5;
        QTest::newRow("40 % of opening") << 0.4 << false << 1.0;
        QTest::newRow("10 % of closing") << 0.9 << true << 1.0;
        QTest::newRow("closing, 70 % left") << 0.7 << true << 0.5;
        QTest::newRow("closing, 50 % left") << 0.5 << true << 0.0;
    }
    void containerTiming()
    {
        QFETCH(double, progress);
        QFETCH(bool, flipped);
        QFETCH(double, opacity);
        ContainerMotion motion;
        // An absolute bound is used because QCOMPARE on doubles is relative and would reject a
        // tiny remainder where 0 is expected.
        QVERIFY(qAbs(motion.openOpacity(progress, flipped) - opacity) < 1e-9);
        QCOMPARE(motion.closedOpacity(progress, flipped), 1.0);
    }

    void containerCurve()
    {
        ContainerMotion motion;
        QCOMPARE(motion.boundsProgress(0, false, false), 0.0);
        QCOMPARE(motion.boundsProgress(1, false, false), 1.0);
        const double forward = motion.boundsProgress(0.3, false, false);
        // Going back, 0.7 left means 0.3 travelled, so the value is one minus the forward curve at
        // 0.3. With the last flag set as well, the forward curve is used again at the same
        // progress.
        QVERIFY(qAbs(motion.boundsProgress(0.7, true, false) - (1 - forward)) < 1e-6);
        QCOMPARE(motion.boundsProgress(0.3, true, true), forward);
    }

    void galleryAtEachWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("mobile") << 400;
        QTest::newRow("laptop") << 800;
        QTest::newRow("desktop") << 1200;
    }
    void galleryAtEachWidth()
    {
        QFETCH(int, width);
        // This test runs on real timers and checks no delays. The timers and the context again
        // come before the view, so they outlive it.
        QtTimerSource timers;
        const GridContext gridContext{.timers = &timers};
        QQuickView view;
        engine::provide(*view.engine(), gridContext);
        view.engine()->addImportPath(u"qrc:/qt/qml"_s);
        // The root item follows the window, which is how the width of each row reaches the
        // gallery's layout.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(width, 900);
        // The view is a local variable, so the QML engine must never take it over and delete it.
        QQmlEngine::setObjectOwnership(&view, QQmlEngine::CppOwnership);
        view.setSource(QUrl(u"qrc:/qt/qml/Orvane/Widgets/Grid/GridGallery.qml"_s));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* state = view.rootObject()->findChild<SuperGridState*>();
        QVERIFY(state);
        QVERIFY(state->isEdit());
        QCOMPARE(state->length(), 5);
        auto* donut = view.rootObject()->findChild<DonutChart*>();
        QVERIFY(donut);
        QCOMPARE(donut->data().size(), 2);
        // Saves a picture for each width when the variable names a folder. The folder has to exist
        // already, since saving an image does not create one.
        if (qEnvironmentVariableIsSet("ORV_GRID_SHOTS"))
            view.grabWindow().save(qEnvironmentVariable("ORV_GRID_SHOTS") + u"/gallery-"_s + QString::number(width) + u".png"_s);
    }

    void containerOpensAndCloses()
    {
        auto view = show("Container.qml");
        QVERIFY(view);
        auto* container = child<QQuickItem>(*view, "container");
        QVERIFY(container);
        // The click lands inside the closed container, which covers x 20 to 220 and y 100 to 150.
        // The state is forward right away, and the end rectangle is the full 400 by 600.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(60, 120));
        QCOMPARE(container->property("status").toString(), u"forward"_s);
        QCOMPARE(container->property("beginRect").toRectF(), QRectF(20, 100, 200, 50));
        QCOMPARE(container->property("endRect").toRectF(), QRectF(0, 0, 400, 600));
        QTRY_COMPARE(container->property("status").toString(), u"completed"_s);
        QVERIFY(view->rootObject()->findChild<QQuickItem*>(u"openPage"_s));
        // The function is called by name with its argument wrapped in a QVariant, the type of an
        // untyped QML parameter. The value has to survive the closing animation and be readable
        // once the state is dismissed.
        QMetaObject::invokeMethod(container, "closeContainer", Q_ARG(QVariant, 42));
        QCOMPARE(container->property("status").toString(), u"reverse"_s);
        QTRY_COMPARE(container->property("status").toString(), u"dismissed"_s);
        QCOMPARE(container->property("returnValue").toInt(), 42);
        QVERIFY(!container->property("isOpen").toBool());
    }
};

// These tests open windows, so they need the application object and event loop that this macro
// sets up.
QTEST_MAIN(TestGridQuick)
#include "tst_gridquick.moc"
