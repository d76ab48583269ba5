/*
 * Turns drags, drops and removals into changes of the item list, while a separate list of indexes
 * holds the tentative order until they are final. A drag measures the grid, each reorder step
 * permutes the indexes and glides the items to freshly packed places, and the release flies a copy
 * to the target before the move reaches the items. Removal takes the same measuring and gliding
 * path and edits the list in a callback at the end. Sizes, offsets and displacements are keyed by
 * item index, the target by position in the order. The timers come from classBegin(), which has to
 * run before a reorder step or a save is scheduled.
 */
#include "widgets/grid/SuperGridState.h"

#include "model/Timing.h"
#include "widgets/EngineContext.h"
#include "widgets/grid/Grid.h"
#include "widgets/grid/GridGeometry.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>
#include <QtQml/qqmlinfo.h>

#include <cmath>

using namespace std::chrono_literals;

namespace orv {

namespace {
constexpr int kPreviewMs = 300;
constexpr auto kSaveDelay = 300ms;
// Pixels per second for each pixel of overshoot: at a 16 ms tick, 10 px beyond the edge scroll by
// 10 * 50 * 16 / 1000 = 8 px.
constexpr double kAutoScrollVelocity = 50;
constexpr int kScrollTickMs = 16;
} // namespace

SuperGridState::SuperGridState(QObject* parent) : QObject(parent)
{
    m_transformAnimation.setStartValue(0.0);
    m_transformAnimation.setEndValue(1.0);
    m_transformAnimation.setDuration(kPreviewMs);
    connect(&m_transformAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_transformProgress = v.toReal();
        emit transformProgressChanged();
    });
    connect(&m_transformAnimation, &QAbstractAnimation::finished, this, [this] {
        // The member is emptied before the call, so a callback runs once and may itself start
        // another glide. Stopping the animation midway does not emit finished, so an interrupted
        // glide runs no callback.
        if (auto done = std::exchange(m_afterTransform, {}))
            done();
    });

    const grid::DropSpring spring;
    const double settle = spring.settleTime();
    // The animated value is elapsed time in seconds, not a fraction: it runs linearly from 0 to
    // the settle time over that same span in milliseconds, and the spring turns it into a
    // position.
    m_flight.setStartValue(0.0);
    m_flight.setEndValue(settle);
    m_flight.setDuration(int(std::ceil(settle * 1000)));
    connect(&m_flight, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double x = grid::DropSpring().position(v.toReal());
        // The spring is under-damped, so x rises above 1 for a while and the copy swings past its
        // target before it comes to rest there.
        m_flightOffset = m_flightFrom + (m_flightTo - m_flightFrom) * x;
        emit flightOffsetChanged();
    });
    connect(&m_flight, &QAbstractAnimation::finished, this, &SuperGridState::commitDrop);

    m_scrollTimer.setInterval(kScrollTickMs);
    connect(&m_scrollTimer, &QTimer::timeout, this, &SuperGridState::autoScroll);

    initState();
}

SuperGridState::~SuperGridState()
{
    // The callback captures this, so it must not outlive the object; a save still waiting is
    // dropped, not sent early.
    if (m_saveTimer)
        m_timers->cancel(*m_saveTimer);
}

void SuperGridState::classBegin()
{
    // QML calls classBegin() before it assigns the declared properties, so setIsEdit() already
    // finds the timers.
    m_timers = &engine::required(engine::contextOf<GridContext>(*this).timers, *this, "timer source");
    m_debouncer.emplace(*m_timers);
}

void SuperGridState::setItems(const QVariantList& items)
{
    m_items = items;
    // Building the item grid restarts the tentative order.
    m_orderedIndexes.clear();
    for (int i = 0; i < m_items.size(); ++i)
        m_orderedIndexes.append(i);
    emit itemsChanged();
    emit orderedIndexesChanged();
    refreshAddable();
}

void SuperGridState::setAddableItemsBuilder(const QJSValue& builder)
{
    m_addableItemsBuilder = builder;
    emit addableItemsBuilderChanged();
    refreshAddable();
}

// Without a callable builder or an engine, or when the builder throws, the previous addable items
// stay as they are.
void SuperGridState::refreshAddable()
{
    if (!m_addableItemsBuilder.isCallable())
        return;
    QJSEngine* engine = qjsEngine(this);
    if (!engine)
        return;
    const QJSValue result = m_addableItemsBuilder.call({engine->toScriptValue(m_items)});
    if (result.isError()) {
        qmlWarning(this) << "addableItemsBuilder failed: " << result.toString();
        return;
    }
    m_addableItems = result.toVariant().toList();
    emit addableItemsChanged();
}

void SuperGridState::setIsEdit(bool edit)
{
    if (m_isEdit == edit)
        return;
    m_isEdit = edit;
    emit isEditChanged();
    refreshAddable();
    if (edit)
        return;
    // A drop still flying is committed first; the owner then gets the committed order.
    if (flying())
        m_saveAfterFlight = true;
    else
        scheduleSave();
}

void SuperGridState::scheduleSave()
{
    m_saveTimer = m_timers->start(kSaveDelay, [this] {
        // Forgetting the id first keeps the destructor from cancelling a timer that has already
        // fired. The items are read now, not when the save was scheduled, so changes made during
        // the delay are included.
        m_saveTimer.reset();
        emit save(m_items);
    });
}

void SuperGridState::setGrid(Grid* grid)
{
    if (m_grid == grid)
        return;
    m_grid = grid;
    emit gridChanged();
}

void SuperGridState::setDraggingIndex(int index)
{
    if (m_draggingIndex == index)
        return;
    m_draggingIndex = index;
    emit draggingIndexChanged();
}

void SuperGridState::setTargetPosition(int position)
{
    // Emits even for an unchanged position, because targetOffset shares this signal and may have
    // changed on its own.
    m_targetPosition = position;
    emit targetPositionChanged();
}

void SuperGridState::setFakeDragVisible(bool visible)
{
    if (m_fakeDragVisible == visible)
        return;
    m_fakeDragVisible = visible;
    emit fakeDragVisibleChanged();
}

// Ends a drag or removal without touching the items or the tentative order; setItems() resets the
// latter.
void SuperGridState::initState()
{
    m_transformAnimation.stop();
    m_transformProgress = 0;
    emit transformProgressChanged();
    m_itemSizes = QList<QSizeF>(m_items.size());
    m_itemOffsets.clear();
    m_fromOffsets.clear();
    m_toOffsets.clear();
    m_gridSize = {};
    setDraggingIndex(-1);
    m_dragSize = {};
    emit dragSizeChanged();
    // Cleared ahead of setTargetPosition(), whose signal also announces this offset.
    m_targetOffset = {};
    m_gridOrigin = {};
    m_dragRect = {};
    m_hovered = -1;
    m_scrollTimer.stop();
    setTargetPosition(-1);
}

void SuperGridState::preTransformState()
{
    m_itemSizes.clear();
    m_itemOffsets.clear();
    if (!m_grid)
        return;
    // Applies pending layout changes, so that the positions read below are current.
    m_grid->forceLayout();
    const QList<QQuickItem*> children = m_grid->layoutChildren();
    for (int i = 0; i < m_items.size(); ++i) {
        QQuickItem* child = children.value(i);
        // A missing child still gets an entry, which keeps both lists aligned with the item
        // indexes.
        m_itemSizes.append(child ? child->size() : QSizeF());
        m_itemOffsets.append(child ? child->position() : QPointF());
    }
    m_gridOrigin = m_grid->mapToScene(QPointF(0, 0));
    m_gridSize = m_grid->size();
}

// Interpolates between the two stored displacements: from (0, 0) to (100, 40) at 0.25 gives (25,
// 10). An item without entries yields (0, 0) and stays in place.
QPointF SuperGridState::displacement(int index, qreal progress) const
{
    const QPointF from = m_fromOffsets.value(index);
    const QPointF to = m_toOffsets.value(index, from);
    return from + (to - from) * progress;
}

void SuperGridState::transform(std::function<void()> done)
{
    QList<QSizeF> sizes;
    for (int idx : std::as_const(m_orderedIndexes))
        sizes.append(m_itemSizes.value(idx));
    QList<QPointF> positions = grid::packItems(m_gridSize, sizes);
    // The grid lays its items out from the right while the text runs right to left; so do the
    // places they glide to.
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft)
        for (qsizetype k = 0; k < positions.size(); ++k)
            positions[k] = grid::mirroredOffset(positions[k], sizes[k].width(), m_gridSize.width());
    QHash<int, QPointF> from;
    QHash<int, QPointF> to;
    for (int k = 0; k < m_orderedIndexes.size(); ++k) {
        const int idx = m_orderedIndexes[k];
        // Items in mid-glide continue from where they are shown now.
        from.insert(idx, m_toOffsets.contains(idx) ? displacement(idx, m_transformProgress) : QPointF());
        // Displacements are relative to the measured place: an item measured at (200, 0) and
        // packed at (0, 120) gets (-200, 120).
        to.insert(idx, positions[k] - m_itemOffsets.value(idx));
    }
    m_fromOffsets = from;
    m_toOffsets = to;
    if (m_targetPosition != -1 && m_targetPosition < positions.size()) {
        m_targetOffset = positions[m_targetPosition];
        // The position is the same but the packed place behind it may be new, so bindings on
        // targetOffset need the signal.
        emit targetPositionChanged();
    }
    m_afterTransform = std::move(done);
    // Starting a running animation has no effect, so it is stopped first to begin again from 0.
    m_transformAnimation.stop();
    m_transformProgress = 0;
    emit transformProgressChanged();
    m_transformAnimation.start();
}

void SuperGridState::dragStarted(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // Resetting comes before measuring, since it would wipe the sizes and offsets just taken.
    initState();
    preTransformState();
    setDraggingIndex(index);
    m_dragSize = m_itemSizes.value(index);
    emit dragSizeChanged();
    m_targetOffset = m_itemOffsets.value(index);
    setTargetPosition(index);
    // Kept in scene coordinates, the same system in which autoScroll() takes the viewport's edges.
    m_dragRect = QRectF(m_itemOffsets.value(index) + m_gridOrigin, m_itemSizes.value(index));
    m_hovered = index;
}

int SuperGridState::itemAt(QPointF gridPoint) const
{
    if (!m_grid)
        return -1;
    const QList<QQuickItem*> children = m_grid->layoutChildren();
    // Topmost first, at the place where each item is shown.
    for (int i = int(std::min<qsizetype>(children.size(), m_items.size())) - 1; i >= 0; --i) {
        const QRectF shown(children[i]->position() + displacement(i, m_transformProgress), children[i]->size());
        if (shown.contains(gridPoint))
            return i;
    }
    return -1;
}

void SuperGridState::willAccept(int index)
{
    if (index == m_hovered || index < 0)
        return;
    // Remembered at once, so entering the same item again does not restart the waiting step.
    m_hovered = index;
    m_debouncer->call(DebounceTag::handleWill, [this, index] { handleWill(index); });
}

void SuperGridState::handleWill(int hovered)
{
    const int d = m_draggingIndex;
    if (d < 0 || d > m_itemOffsets.size() - 1)
        return;
    // `hovered` is an item index, t and c are positions. With order 0, 1, 2, 3 and item 0 dragged,
    // hovering item 2 gives c = 0, t = 2 and the order 1, 2, 0, 3; hovering item 2 again then
    // gives t = 1 and 1, 0, 2, 3.
    const int t = int(m_orderedIndexes.indexOf(hovered));
    const int c = m_targetPosition;
    if (t < 0 || t == c)
        return;
    m_orderedIndexes = grid::moveInOrder(m_orderedIndexes, c, t);
    emit orderedIndexesChanged();
    // Set before transform(), which looks up the target's packed place by this position.
    setTargetPosition(t);
    transform();
}

void SuperGridState::dragUpdated(qreal dy)
{
    m_dragRect.translate(0, dy);
    autoScroll();
}

QQuickItem* SuperGridState::scrollAncestor() const
{
    for (QQuickItem* item = m_grid ? m_grid->parentItem() : nullptr; item; item = item->parentItem()) {
        // Checked by class name, which also matches derived views such as ListView; the nearest
        // one wins.
        if (item->inherits("QQuickFlickable"))
            return item;
    }
    return nullptr;
}

// Runs on each drag update and on each timer tick. The overshoot is negative above the view and
// positive below it; an item past both edges scrolls up, as the top is tested first.
void SuperGridState::autoScroll()
{
    QQuickItem* view = scrollAncestor();
    if (!view || m_draggingIndex < 0) {
        m_scrollTimer.stop();
        return;
    }
    const QRectF viewRect(view->mapToScene(QPointF(0, 0)), view->size());
    double overshoot = 0;
    if (m_dragRect.top() < viewRect.top())
        overshoot = m_dragRect.top() - viewRect.top();
    else if (m_dragRect.bottom() > viewRect.bottom())
        overshoot = m_dragRect.bottom() - viewRect.bottom();
    const double contentY = view->property("contentY").toDouble();
    // Content shorter than the view would give a negative limit, and std::clamp needs its upper
    // bound not below the lower.
    const double maxY = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
    const double next = std::clamp(contentY + overshoot * kAutoScrollVelocity * kScrollTickMs / 1000.0, 0.0, maxY);
    if (overshoot == 0 || next == contentY) {
        m_scrollTimer.stop();
        return;
    }
    view->setProperty("contentY", next);
    // Keep scrolling while the dragged item stays beyond the edge.
    if (!m_scrollTimer.isActive())
        m_scrollTimer.start();
}

void SuperGridState::dragEnded(QPointF feedbackTopLeft)
{
    // A reorder step still waiting would otherwise change the target during the flight.
    m_debouncer->cancel(DebounceTag::handleWill);
    m_scrollTimer.stop();
    if (m_targetPosition == -1)
        return;
    m_flightFrom = feedbackTopLeft;
    m_flightTo = m_targetOffset;
    // The copy is placed at the release point before it becomes visible, so it does not flash at
    // an older place.
    m_flightOffset = m_flightFrom;
    emit flightOffsetChanged();
    setFakeDragVisible(true);
    m_flight.stop();
    m_flight.start();
}

void SuperGridState::commitDrop()
{
    setFakeDragVisible(false);
    // Cleared before setItems() announces the new order, so that old displacements are not applied
    // to moved items.
    m_fromOffsets.clear();
    m_toOffsets.clear();
    QVariantList next = m_items;
    const int from = m_draggingIndex;
    const int to = m_targetPosition;
    if (from >= 0 && from < next.size() && to >= 0 && to < next.size())
        next.move(from, to);
    setItems(next);
    initState();
    if (std::exchange(m_saveAfterFlight, false))
        scheduleSave();
}

void SuperGridState::deleteItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    preTransformState();
    // Removes the value, not the position: 0, 1, 2, 3 without item 1 is 0, 2, 3. The rest still
    // index the unchanged item list, so their measured sizes and offsets stay valid during the
    // glide.
    m_orderedIndexes.removeOne(index);
    emit orderedIndexesChanged();
    transform([this, index] {
        QVariantList next = m_items;
        // The list may have been replaced during the glide, so the index is checked again.
        if (index < next.size())
            next.removeAt(index);
        setItems(next);
        initState();
    });
}

void SuperGridState::addItem(const QVariant& item)
{
    QVariantList next = m_items;
    // A value wrapped as a JavaScript object is converted to plain data before it is stored.
    next.append(item.canConvert<QJSValue>() ? item.value<QJSValue>().toVariant() : item);
    setItems(next);
}

} // namespace orv
