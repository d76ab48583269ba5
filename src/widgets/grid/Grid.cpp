/*
 * Places its child items in equal columns and keeps them placed. Changes to the grid's properties,
 * size, children, their heights or spans, or the text direction end in scheduleLayout(), which
 * asks for a polish so that several changes share one pass; componentComplete() and forceLayout()
 * run the pass at once. layoutNow() collects the spans, lets grid::layoutGrid() work out the
 * places and writes sizes and positions back to the children. m_inLayout is set during that pass,
 * as its own writes fire the signals that would schedule another.
 */
#include "widgets/grid/Grid.h"

#include "widgets/grid/GridGeometry.h"

#include <QGuiApplication>
#include <QtQml/qqml.h>

#include <cmath>

namespace orv {

void GridItem::setCrossAxisCellCount(int count)
{
    if (m_crossAxisCellCount == count)
        return;
    // Stored as given, so QML reads back what it assigned; layoutGrid() limits the span when it
    // places the child.
    m_crossAxisCellCount = count;
    emit crossAxisCellCountChanged();
}

void GridItem::setMainAxisCellCount(int count)
{
    // Folded to 0 before the comparison, so assigning -1 to a child that has no count emits
    // nothing.
    if (count < 0)
        count = 0;
    if (m_mainAxisCellCount == count)
        return;
    m_mainAxisCellCount = count;
    emit mainAxisCellCountChanged();
}

QString GridItem::toString() const
{
    // A count of 0 means unset and prints as null: "crossAxisCellCount=2;
    // mainAxisCellCount=null;".
    const QString main = m_mainAxisCellCount > 0 ? QString::number(m_mainAxisCellCount) : QStringLiteral("null");
    return QStringLiteral("crossAxisCellCount=") + QString::number(m_crossAxisCellCount)
        + QStringLiteral("; mainAxisCellCount=") + main + QStringLiteral(";");
}

Grid::Grid(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
    // The columns run from the right while the text does; a language switch lays them out anew.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::layoutDirectionChanged, this, &Grid::scheduleLayout);
}

void Grid::setCrossAxisCount(int count)
{
    if (m_crossAxisCount == count)
        return;
    m_crossAxisCount = count;
    emit crossAxisCountChanged();
    scheduleLayout();
}

void Grid::setMainAxisSpacing(qreal spacing)
{
    if (m_mainAxisSpacing == spacing)
        return;
    m_mainAxisSpacing = spacing;
    emit mainAxisSpacingChanged();
    scheduleLayout();
}

void Grid::setCrossAxisSpacing(qreal spacing)
{
    if (m_crossAxisSpacing == spacing)
        return;
    m_crossAxisSpacing = spacing;
    emit crossAxisSpacingChanged();
    scheduleLayout();
}

QList<QQuickItem*> Grid::layoutChildren() const
{
    QList<QQuickItem*> result;
    // Visibility is not looked at, so a hidden child keeps its place in the grid.
    for (QQuickItem* child : childItems()) {
        // A Repeater is a child that only makes children; it has no place of its own.
        if (child->inherits("QQuickRepeater"))
            continue;
        result.append(child);
    }
    return result;
}

void Grid::forceLayout()
{
    layoutNow();
}

void Grid::componentComplete()
{
    QQuickItem::componentComplete();
    // Children may have been added before their GridItem existed; watching them again picks up the
    // attached signals.
    for (QQuickItem* child : childItems())
        watch(child);
    layoutNow();
}

void Grid::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        scheduleLayout();
    } else if (change == ItemChildRemovedChange) {
        // A child that moved elsewhere must stop relaying out this grid. The lookup passes false
        // so that no GridItem is created just to be disconnected.
        disconnect(data.item, nullptr, this, nullptr);
        if (auto* attached = qobject_cast<GridItem*>(qmlAttachedPropertiesObject<GridItem>(data.item, false)))
            disconnect(attached, nullptr, this, nullptr);
        scheduleLayout();
    }
    QQuickItem::itemChange(change, data);
}

void Grid::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The columns depend on the width alone, but the overflow state depends on the height, so
    // either one asks for a new pass. A mere move does not.
    if (newGeometry.size() != oldGeometry.size())
        scheduleLayout();
}

// Can be called again for the same child, as layoutNow() does in each pass: UniqueConnection
// refuses a second connection of the same signal and slot.
void Grid::watch(QQuickItem* child)
{
    // Only what a child's own height depends on, and its spans, relayout the grid.
    connect(child, &QQuickItem::implicitHeightChanged, this, &Grid::scheduleLayout, Qt::UniqueConnection);
    connect(child, &QQuickItem::heightChanged, this, &Grid::scheduleLayout, Qt::UniqueConnection);
    if (auto* attached = qobject_cast<GridItem*>(qmlAttachedPropertiesObject<GridItem>(child, false))) {
        connect(attached, &GridItem::crossAxisCellCountChanged, this, &Grid::scheduleLayout, Qt::UniqueConnection);
        connect(attached, &GridItem::mainAxisCellCountChanged, this, &Grid::scheduleLayout, Qt::UniqueConnection);
    }
}

void Grid::scheduleLayout()
{
    // Signals that arrive during a pass are dropped, not queued, among them the height change that
    // setImplicitHeight() can cause.
    if (m_inLayout)
        return;
    if (!isComponentComplete())
        return;
    polish();
}

void Grid::updatePolish()
{
    layoutNow();
}

void Grid::layoutNow()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    const QList<QQuickItem*> children = layoutChildren();
    QList<grid::GridChildLayout> placements;
    placements.reserve(children.size());
    for (QQuickItem* child : children) {
        // Attached objects can appear after the child was added (set later from QML).
        watch(child);
        grid::GridChildLayout def;
        if (auto* attached = qobject_cast<GridItem*>(qmlAttachedPropertiesObject<GridItem>(child, false))) {
            def.crossAxisCellCount = attached->crossAxisCellCount();
            // A count of 0 leaves the optional empty, which makes layoutGrid() ask the callback
            // for the height.
            if (attached->mainAxisCellCount() > 0)
                def.mainAxisCellCount = attached->mainAxisCellCount();
        }
        placements.append(def);
    }
    const auto layout = grid::layoutGrid(width(), m_crossAxisCount, m_mainAxisSpacing, m_crossAxisSpacing, placements,
        [&children](int index, double childWidth) {
            QQuickItem* child = children[index];
            // The width goes first, because the implicit height read next can depend on it, as it
            // does for wrapping text.
            child->setWidth(childWidth);
            // A child without a layout height of its own keeps the height it was given.
            if (child->implicitHeight() > 0)
                child->setHeight(child->implicitHeight());
            return child->height();
        });
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < children.size(); ++i) {
        const auto& placed = layout.children[i];
        QQuickItem* child = children[i];
        // Children without a fixed height already got their width and height in the callback.
        if (placed.fixedHeight)
            child->setSize(placed.size);
        child->setPosition(rightToLeft ? grid::mirroredOffset(placed.offset, child->width(), width()) : placed.offset);
    }
    // With no children the asked height is minus the main spacing, such as -8 for a spacing of 8,
    // hence the clamp to 0. The implicit height must be set before the overflow test, since an
    // unsized grid takes its height() from it.
    const qreal asked = layout.askedHeight;
    setImplicitHeight(std::max<qreal>(asked, 0));
    setImplicitWidth(width());
    // The grid's own height is its asked height unless someone sized it; any difference means
    // the content does not fit as asked, and it is clipped to the grid.
    const bool overflow = std::abs(height() - asked) > 1e-9;
    if (m_overflow != overflow) {
        m_overflow = overflow;
        setClip(overflow);
        emit overflowChanged();
    }
    m_inLayout = false;
}

} // namespace orv
