#pragma once

// The arithmetic behind the grid, the editable grid's layout preview and drop flight, and the
// donut chart. Plain values only (QtCore geometry types), so it is tested without a window.

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <limits>
#include <optional>

namespace orv::grid {

// Two positions or widths closer than this count as equal: just over one pixel, so that
// rounding in a measured layout never opens a new row.
inline constexpr double kLevelTolerance = 1.0000000001;
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A column or cell count below 1 would divide by zero or place nothing; 1 is the sound reading.
inline int atLeastOne(int count)
{
    return count < 1 ? 1 : count;
}

// ---- Grid of equal columns -------------------------------------------------------------------

// Width of one column plus one gap: the step between column starts, also the main-axis cell size.
double cellPitch(double width, double crossAxisSpacing, int crossAxisCount);

struct Origin {
    int column = 0;
    double top = kInfinity;
    bool operator==(const Origin&) const = default;
};

// The lowest top edge at which `span` adjacent columns are free, on the leftmost such run.
Origin placeOrigin(const QList<double>& columnHeights, int span);

struct GridChildLayout {
    int crossAxisCellCount = 1;
    std::optional<int> mainAxisCellCount; // unset: the child's own height at the given width
};

struct GridPlacement {
    QPointF offset;
    QSizeF size;
    bool fixedHeight = false; // the height came from the main-axis cell count
};

struct GridLayout {
    QList<GridPlacement> children;
    double askedHeight = 0; // may be negative (no children, positive spacing)
};

// One pass over the children. `ownHeight` gives a child's height for a width when it has no
// main-axis cell count.
GridLayout layoutGrid(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
    const QList<GridChildLayout>& children, const std::function<double(int index, double width)>& ownHeight);

// A place laid out from the left edge, taken from the right edge instead: the grid's placement
// while the text runs right to left.
inline QPointF mirroredOffset(QPointF offset, double childWidth, double gridWidth)
{
    return { gridWidth - offset.x() - childWidth, offset.y() };
}

// ---- Layout preview of the editable grid ----------------------------------------------------

// Gap added to the right of and below every packed item.
inline constexpr double kPreviewSpacing = 16;

// Skyline entry: the band from the previous entry's x (0 for the first) to `x` is free from `y` down.
using Skyline = QList<QPointF>;

// The topmost place where an item of `size` fits, and on it the leftmost x. An item wider than
// the grid fits nowhere; it goes to the left edge just below the highest skyline level.
QPointF nextOffset(const Skyline& skyline, QSizeF size, double gridWidth);

// Packs items in order into a grid of the given size; returns each item's place. When `skyline`
// is given it receives the final skyline.
QList<QPointF> packItems(QSizeF gridSize, const QList<QSizeF>& sizesInOrder, Skyline* skyline = nullptr);

// The tentative order after the dragged item (at position `from`) moves to position `to`; the
// items in between shift by one.
QList<int> moveInOrder(const QList<int>& order, int from, int to);

// ---- Drop flight --------------------------------------------------------------------------------

// Under-damped spring from 0 to 1 with no initial velocity: mass 1, stiffness 100, damping 10.
class DropSpring {
public:
    double position(double seconds) const;
    double velocity(double seconds) const;
    // Within 0.001 of the end and slower than 0.001 per second.
    bool isDone(double seconds) const;
    // The first millisecond at which the spring counts as settled.
    double settleTime() const;
};

// ---- Donut chart --------------------------------------------------------------------------------

inline constexpr double kDonutStroke = 10;

// Base-10 logarithm shifted by one, 0 below 0.1; and its inverse (0 for t <= 0).
double donutLog(double v);
double donutExp(double t);

// The stored values to draw at `progress` between two lists of stored values (each input + 1).
// Lists of different length are not interpolated: the new list is drawn as it is.
QList<double> interpolateDonut(const QList<double>& oldValues, const QList<double>& newValues, double progress);

struct DonutArc {
    int segment = 0;
    double start = 0; // radians, clockwise from three o'clock (screen coordinates)
    double sweep = 0;
};

struct DonutGeometry {
    QPointF center;
    double radius = 0;
    double gap = 0;
    QList<DonutArc> arcs; // empty: nothing to draw
};

DonutGeometry donutGeometry(QSizeF box, const QList<double>& values);

} // namespace orv::grid
