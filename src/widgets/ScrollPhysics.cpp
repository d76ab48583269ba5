/*
 * Decides how scrolling goes on after a release: a spring back to the nearest bound, a fling, or
 * nothing. The decision is a pure function of position, range and velocity; the QML singleton
 * reuses it with zero velocity to find a resting position.
 */
#include "widgets/ScrollPhysics.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace orv {

std::optional<Ballistic> nextClampingBallistic(double pixels, double minExtent, double maxExtent, double velocity,
                                               double toleranceVelocity)
{
    if (!std::isfinite(pixels) || !std::isfinite(velocity))
        return std::nullopt;
    // An inverted range (content smaller than the view reported oddly) counts as the minimum.
    maxExtent = std::max(minExtent, maxExtent);
    // Being out of range comes before the velocity checks, so even a resting view springs back.
    if (pixels > maxExtent || pixels < minExtent) {
        const double boundary = pixels > maxExtent ? maxExtent : minExtent;
        // A positive velocity is replaced by zero; only a negative one is carried into the spring.
        return Ballistic{Ballistic::Spring, boundary, boundary, std::min(0.0, velocity)};
    }
    if (std::abs(velocity) < toleranceVelocity)
        return std::nullopt;
    // At a bound, a push further outwards has nowhere to go.
    if (velocity > 0 && pixels >= maxExtent)
        return std::nullopt;
    if (velocity < 0 && pixels <= minExtent)
        return std::nullopt;
    return Ballistic{Ballistic::Fling, pixels, pixels, velocity};
}

ScrollPhysics* ScrollPhysics::instance()
{
    static ScrollPhysics* physics = new ScrollPhysics;
    return physics;
}

ScrollPhysics* ScrollPhysics::create(QQmlEngine*, QJSEngine*)
{
    ScrollPhysics* physics = instance();
    QQmlEngine::setObjectOwnership(physics, QQmlEngine::CppOwnership);
    return physics;
}

double ScrollPhysics::settledPosition(double pixels, double minExtent, double maxExtent) const
{
    // In a range of 0 to 100, 130 settles at 100 while 40 stays.
    const auto b = nextClampingBallistic(pixels, minExtent, maxExtent, 0);
    return b && b->kind == Ballistic::Spring ? b->start : pixels;
}

} // namespace orv
