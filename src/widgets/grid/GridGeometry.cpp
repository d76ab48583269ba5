/*
 * Holds the arithmetic behind the grid and the donut chart, working on plain numbers and without
 * touching items or painters. layoutGrid() keeps one height per column and asks placeOrigin() for
 * each child's spot; packItems() does the like for items of free width, with a skyline and
 * nextOffset(). Both take the children in order, so a place depends on those given before it.
 * Heights are compared through level(), which lets rounding differences pass as equal. The rest
 * moves entries in an order, times the drop spring and shapes the donut's values and arcs.
 */
#include "widgets/grid/GridGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv::grid {

namespace {
bool level(double a, double b)
{
    return std::abs(a - b) < kLevelTolerance;
}
} // namespace

double cellPitch(double width, double crossAxisSpacing, int crossAxisCount)
{
    // The last column has no spacing after it, so one is added before dividing: width 320, spacing
    // 10 and 3 columns give 330 / 3 = 110, that is columns 100 wide at 0, 110 and 220.
    return (width + crossAxisSpacing) / atLeastOne(crossAxisCount);
}

// Tries each column's height as the top and looks for the leftmost run of span neighbours that
// reach no lower than that; the smallest top wins. For heights 100, 0, 50 and a span of 2, top 0
// has no run, while top 50 fits columns 1 and 2, giving column 1 at 50.
Origin placeOrigin(const QList<double>& columnHeights, int span)
{
    const auto count = int(columnHeights.size());
    span = std::clamp(span, 1, std::max(count, 1));
    Origin best;
    for (int i = 0; i < count; ++i) {
        const double h = columnHeights[i];
        if (h > best.top || level(h, best.top))
            continue;
        int runStart = 0;
        int runLength = 0;
        for (int j = 0; j < count; ++j) {
            const double hj = columnHeights[j];
            if (hj < h || level(hj, h)) {
                if (++runLength == span) {
                    best = {runStart, h};
                    break;
                }
            } else {
                runStart = j + 1;
                runLength = 0;
            }
            // Too few columns are left to complete the run, so this top has no place.
            if (count - (j + 1) < span - runLength)
                break;
        }
    }
    return best;
}

GridLayout layoutGrid(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
    const QList<GridChildLayout>& children, const std::function<double(int, double)>& ownHeight)
{
    const int count = atLeastOne(crossAxisCount);
    const double pitch = cellPitch(width, crossAxisSpacing, count);
    QList<double> heights(count, 0.0);
    GridLayout layout;
    layout.children.reserve(children.size());
    for (int index = 0; index < children.size(); ++index) {
        const auto& child = children[index];
        const int span = std::min(atLeastOne(child.crossAxisCellCount), count);
        // A span covers its inner gaps but not the one after it: with pitch 110 and spacing 10,
        // two columns give 210.
        const double childWidth = span * pitch - crossAxisSpacing;
        GridPlacement placement;
        double childHeight = 0;
        if (child.mainAxisCellCount) {
            childHeight = atLeastOne(*child.mainAxisCellCount) * pitch - mainAxisSpacing;
            placement.fixedHeight = true;
        } else {
            // Called in child order during the pass, with the final width, so the callback may
            // resize the item before it reports a height.
            childHeight = ownHeight ? ownHeight(index, childWidth) : 0.0;
        }
        const Origin origin = placeOrigin(heights, span);
        placement.offset = {origin.column * pitch, origin.top};
        placement.size = {childWidth, childHeight};
        // All spanned columns rise to the same height, including those that were lower, so space
        // left under a wide child is not filled later.
        for (int c = origin.column; c < origin.column + span; ++c)
            heights[c] = origin.top + childHeight + mainAxisSpacing;
        layout.children.append(placement);
    }
    // Each column height ends with a spacing that has nothing after it, so one is taken off. There
    // is at least one column, so the maximum exists.
    layout.askedHeight = *std::max_element(heights.cbegin(), heights.cend()) - mainAxisSpacing;
    return layout;
}

// A skyline entry holds the right end of a stretch and the height it is filled to; the stretch
// starts where the previous one ends. Each height is tried as a top, and the lowest one with
// enough free width wins, leftmost first. With entries (100, 50) and (300, 0), a grid of 300 and
// an item 150 wide, top 50 fits at x 0, but top 0 fits from x 100 and replaces it.
QPointF nextOffset(const Skyline& skyline, QSizeF size, double gridWidth)
{
    const double w = size.width();
    QPointF best(0, kInfinity);
    for (const auto& entry : skyline) {
        const double y = entry.y();
        if (y > best.y() || level(best.y(), y))
            continue;
        double x = 0;
        double run = 0;
        for (int j = 0; run < w && j < skyline.size(); ++j) {
            if (x + w >= gridWidth && !level(x + w, gridWidth))
                break;
            const double yj = skyline[j].y();
            if (y > yj || level(yj, y)) {
                run = skyline[j].x() - x;
                if (run > w || level(w, run))
                    best = {x, y};
            } else {
                // This stretch is filled below the tried top and blocks it, so the search for free
                // width starts again at its right end.
                x = skyline[j].x();
                run = 0;
            }
        }
    }
    // An item of width 0 ends here as well, because the scan above does not run for it.
    if (std::isinf(best.y())) {
        // Wider than the grid: start a row of its own under everything placed so far.
        double top = 0;
        for (const auto& entry : skyline)
            top = std::max(top, entry.y());
        best = {0, top};
    }
    return best;
}

QList<QPointF> packItems(QSizeF gridSize, const QList<QSizeF>& sizesInOrder, Skyline* skylineOut)
{
    const double W = gridSize.width();
    const double H = gridSize.height();
    Skyline skyline{{W, 0}};
    QList<QPointF> positions;
    positions.reserve(sizesInOrder.size());
    for (const auto& s : sizesInOrder) {
        const QPointF p = nextOffset(skyline, s, W);
        positions.append(p);
        const double right = std::min(p.x() + s.width() + kPreviewSpacing, W);
        // Capped at the grid's height, so later items pile up at the bottom edge instead of
        // starting beyond it.
        const double bottom = std::min(p.y() + s.height() + kPreviewSpacing, H);
        const auto firstAtOrAfter = [&skyline](double x) {
            const auto it = std::find_if(skyline.cbegin(), skyline.cend(), [x](const QPointF& e) { return e.x() >= x; });
            return qsizetype(it - skyline.cbegin());
        };
        const qsizetype j1 = firstAtOrAfter(p.x());
        qsizetype j2 = firstAtOrAfter(right);
        if (j2 == skyline.size()) {
            // The right edge is capped at W and the last entry always ends at W; only rounding
            // gets here, and then the item reaches the end of the grid.
            j2 = skyline.size() - 1;
        }
        // Copied before the edits below, which may overwrite or shift entries.
        const QPointF e2 = skyline[j2];
        if (j1 != j2 && skyline[j1].x() != p.x())
            skyline[j1] = {p.x(), skyline[j1].y()};
        // An item ending inside a stretch gets an entry before it, and the rest of the stretch
        // keeps its height. Placing an item at x 100 with a padded right edge of 260 turns (100,
        // 50), (300, 0) into (100, 50), (260, bottom), (300, 0).
        if (e2.x() == right)
            skyline[j2] = {right, bottom};
        else
            skyline.insert(j2, {right, bottom});
        // Entries between the item's two edges are now covered by it and go.
        const qsizetype from = std::min(j1 + 1, j2);
        skyline.remove(from, j2 - from);
    }
    if (skylineOut)
        *skylineOut = skyline;
    return positions;
}

// The entries between the two places shift by one towards the gap: 5, 6, 7, 8 moved from 0 to 2
// becomes 6, 7, 5, 8, and from 3 to 1 becomes 5, 8, 6, 7. The target must be an index of the list.
QList<int> moveInOrder(const QList<int>& order, int from, int to)
{
    QList<int> next(order.size());
    for (int k = 0; k < order.size(); ++k) {
        if (k == to)
            next[k] = order.value(from);
        else if (from > to && k > to && k <= from)
            next[k] = order[k - 1];
        else if (from < to && k >= from && k < to)
            next[k] = order[k + 1];
        else
            next[k] = order[k];
    }
    return next;
}

// x(t) = 1 + e^(-zeta w0 t) (A cos wd t + B sin wd t), with x(0) = 0 and x'(0) = 0.
namespace {
constexpr double kMass = 1;
constexpr double kStiffness = 100;
constexpr double kDamping = 10;
// These values give w0 = 10, zeta = 0.5 and a decay of 5. The formula holds only for zeta below 1;
// from 1 on, kWd would be 0 or undefined and kB divides by it.
const double kW0 = std::sqrt(kStiffness / kMass);
const double kZeta = kDamping / (2 * std::sqrt(kStiffness * kMass));
const double kWd = kW0 * std::sqrt(1 - kZeta * kZeta);
const double kDecay = kZeta * kW0;
constexpr double kA = -1;
// Follows from x'(0) = -kDecay * A + kWd * B = 0.
const double kB = kDecay * kA / kWd;
constexpr double kSpringTolerance = 0.001;
} // namespace

// Runs past 1 by about 16 percent before it settles, so callers must expect values above 1.
double DropSpring::position(double t) const
{
    return 1 + std::exp(-kDecay * t) * (kA * std::cos(kWd * t) + kB * std::sin(kWd * t));
}

double DropSpring::velocity(double t) const
{
    const double c = std::cos(kWd * t);
    const double s = std::sin(kWd * t);
    return std::exp(-kDecay * t) * (-kDecay * (kA * c + kB * s) + kWd * (kB * c - kA * s));
}

bool DropSpring::isDone(double t) const
{
    // Both tests are needed: the spring passes through 1 at speed, and it starts with no speed at
    // position 0.
    return std::abs(position(t) - 1) < kSpringTolerance && std::abs(velocity(t)) < kSpringTolerance;
}

// Searches in steps of a millisecond; with the constants above it ends within two seconds, well
// before the limit of 60.
double DropSpring::settleTime() const
{
    for (int ms = 0; ms < 60'000; ++ms) {
        if (isDone(ms / 1000.0))
            return ms / 1000.0;
    }
    return 60;
}

// Maps 0.1, 1 and 10 to 0, 1 and 2. Smaller and negative values and NaN fail the comparison and
// give 0, so no logarithm of them is taken.
double donutLog(double v)
{
    return v >= 0.1 ? std::log(v) / std::log(10.0) + 1 : 0.0;
}

double donutExp(double t)
{
    return t <= 0 ? 0.0 : std::pow(10.0, t - 1);
}

QList<double> interpolateDonut(const QList<double>& oldValues, const QList<double>& newValues, double progress)
{
    if (oldValues.size() != newValues.size())
        return newValues;
    QList<double> drawn;
    drawn.reserve(newValues.size());
    for (int i = 0; i < newValues.size(); ++i) {
        const double from = donutLog(oldValues[i]);
        // Halfway from 1 to 100 the logs 1 and 3 meet at 2, which donutExp() turns into 10, where
        // a linear blend would give 50.5.
        const double t = from + (donutLog(newValues[i]) - from) * progress;
        drawn.append(donutExp(t) + 1.0); // a segment's stored value is always its input + 1
    }
    return drawn;
}

DonutGeometry donutGeometry(QSizeF box, const QList<double>& values)
{
    DonutGeometry g;
    g.center = {box.width() / 2, box.height() / 2};
    // The radius runs along the middle of the stroke, so the outer edge just touches the shorter
    // side of the box.
    g.radius = std::min(box.width() / 2, box.height() / 2) - kDonutStroke / 2;
    // Below this radius the stroke's chord angle is undefined: draw nothing.
    if (!(g.radius >= kDonutStroke / 2))
        return g;
    // Round caps reach half a stroke past both ends of an arc, so neighbours need an angle whose
    // chord is one stroke; the factor 1.2 leaves some space between them. At a radius equal to the
    // stroke this is 60 degrees * 1.2 = 72.
    g.gap = 2 * std::asin(kDonutStroke / (2 * g.radius)) * 1.2;
    double total = 0.0;
    for (double v : values)
        total += v;
    if (!(total > 0))
        return g;
    const auto n = double(values.size());
    // Many segments on a small ring can use up the whole circle in gaps; positive values then get
    // no sweep and no arc.
    const double available = 2 * std::numbers::pi - n * g.gap;
    // Angles grow clockwise from the right, so -pi/2 is the top, and half a gap centres the first
    // gap there.
    double start = -std::numbers::pi / 2 + g.gap / 2;
    for (int i = 0; i < values.size(); ++i) {
        const double sweep = values[i] / total * available;
        if (!(sweep > 0))
            continue;
        g.arcs.append({i, start, sweep});
        start += sweep + g.gap;
    }
    return g;
}

} // namespace orv::grid
