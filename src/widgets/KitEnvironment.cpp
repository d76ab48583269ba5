/*
 * Places pop-ups, evaluates easing curves and holds the one content width from which the layout
 * class is worked out at each read. Code in C++ and QML shares a single object, so a width set on
 * either side reaches both.
 */
#include "widgets/KitEnvironment.h"

#include "model/AppState.h"

#include <QEasingCurve>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace orv {

QPointF popupPosition(QPointF anchor, QSizeF area, QSizeF popup)
{
    constexpr double kMargin = 16;
    auto place = [](double want, double upper) {
        // The lower bound wins when the pop-up does not fit; NaN input lands at 0.
        if (!std::isfinite(want))
            want = 0;
        if (!std::isfinite(upper))
            upper = 0;
        return std::max(0.0, std::min(want, upper));
    };
    // An anchor at x 790 in an area 800 wide, with a pop-up 200 wide, wants 590 but gets 584 (800
    // - 16 - 200).
    return {place(anchor.x() - popup.width(), area.width() - kMargin - popup.width()),
            place(anchor.y(), area.height() - kMargin - popup.height())};
}

KitEnvironment* KitEnvironment::instance()
{
    static KitEnvironment* env = new KitEnvironment;
    return env;
}

KitEnvironment* KitEnvironment::create(QQmlEngine*, QJSEngine*)
{
    KitEnvironment* env = instance();
    QQmlEngine::setObjectOwnership(env, QQmlEngine::CppOwnership);
    return env;
}

void KitEnvironment::setViewWidth(double width)
{
    if (width == m_viewWidth)
        return;
    m_viewWidth = width;
    // viewMode and mobile announce changes with this signal too, so it must follow the assignment.
    emit viewWidthChanged();
}

ViewMode KitEnvironment::viewMode() const
{
    // The width limits are left to AppState: a temporary state gets only the width and is asked
    // for its class.
    AppState state;
    state.viewWidth = m_viewWidth;
    return state.viewMode();
}

} // namespace orv

namespace orv {

double KitEnvironment::cubic(double x1, double y1, double x2, double y2, double x)
{
    // valueForProgress looks up the curve by its x, not by the Bézier parameter.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve.valueForProgress(std::clamp(x, 0.0, 1.0));
}

} // namespace orv
