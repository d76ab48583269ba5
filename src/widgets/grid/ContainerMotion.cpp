/*
 * Computes the opacities, colour and eased bounds of a container that opens and closes.
 * ContainerMotion holds no state: each call maps a progress to a value through shared sequences
 * and one curve, built on first use. The flipped variants serve a run from 1 back to 0.
 */
#include "widgets/grid/ContainerMotion.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace orv {

double FlippableTweenSequence::valueAt(double progress) const
{
    if (m_items.isEmpty())
        return 0;
    double total = 0;
    for (const auto& item : m_items)
        total += item.weight;
    progress = std::clamp(progress, 0.0, 1.0);
    double start = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        const double length = item.weight / total;
        const bool last = i == m_items.size() - 1;
        // The last item also takes a progress of 1 and whatever rounding leaves past the summed
        // lengths.
        if (progress < start + length || last) {
            // Progress within this item. For the open layer at 0.3, the fade starts at 0.2 and is
            // 0.2 long, giving 0.5. An item of no length counts as finished.
            const double local = length > 0 ? std::clamp((progress - start) / length, 0.0, 1.0) : 1.0;
            return item.begin + (item.end - item.begin) * local;
        }
        start += length;
    }
    return m_items.last().end;
}

FlippableTweenSequence FlippableTweenSequence::flipped() const
{
    QList<Item> items = m_items;
    // Only the weights are mirrored; the values keep their order. The open layer's 0.2, 0.2, 0.6
    // become 0.6, 0.2, 0.2, so a closing run fades it between 0.8 and 0.6.
    for (int i = 0; i < items.size(); ++i)
        items[i].weight = m_items[m_items.size() - 1 - i].weight;
    return FlippableTweenSequence(items);
}

const FlippableTweenSequence& FlippableTweenSequence::closedOpacity()
{
    static const FlippableTweenSequence s({{1.0, 1.0, 1.0}});
    return s;
}

const FlippableTweenSequence& FlippableTweenSequence::openOpacity()
{
    static const FlippableTweenSequence s({{0.0, 0.0, 0.2}, {0.0, 1.0, 0.2}, {1.0, 1.0, 0.6}});
    return s;
}

const FlippableTweenSequence& FlippableTweenSequence::colorMix()
{
    return openOpacity();
}

namespace {
const QEasingCurve& curve()
{
    static const QEasingCurve c = [] {
        QEasingCurve e(QEasingCurve::BezierSpline);
        e.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return e;
    }();
    return c;
}

// Each flipped sequence is made once and kept.
const FlippableTweenSequence& flippedOpen()
{
    static const FlippableTweenSequence s = FlippableTweenSequence::openOpacity().flipped();
    return s;
}
} // namespace

double containerCurve(double t)
{
    return curve().valueForProgress(std::clamp(t, 0.0, 1.0));
}

double containerCurveFlipped(double t)
{
    // The curve turned by half a circle, so a run from 1 down to 0 starts and ends with the same
    // pace as an opening.
    return 1.0 - containerCurve(1.0 - t);
}

double ContainerMotion::closedOpacity(double progress, bool) const
{
    // One item: flipping changes nothing.
    return FlippableTweenSequence::closedOpacity().valueAt(progress);
}

double ContainerMotion::openOpacity(double progress, bool flipped) const
{
    return (flipped ? flippedOpen() : FlippableTweenSequence::openOpacity()).valueAt(progress);
}

QColor ContainerMotion::color(double progress, bool flipped, const QColor& closed, const QColor& open) const
{
    const double mix = openOpacity(progress, flipped);
    const auto lerp = [mix](float a, float b) { return a + (b - a) * float(mix); };
    return QColor::fromRgbF(lerp(closed.redF(), open.redF()), lerp(closed.greenF(), open.greenF()),
        lerp(closed.blueF(), open.blueF()), lerp(closed.alphaF(), open.alphaF()));
}

double ContainerMotion::boundsProgress(double progress, bool reverse, bool interrupted) const
{
    // An interrupted run stays on the forward curve, because switching curves midway would make
    // the bounds jump.
    return reverse && !interrupted ? containerCurveFlipped(progress) : containerCurve(progress);
}

} // namespace orv
