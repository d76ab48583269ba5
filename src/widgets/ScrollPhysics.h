#pragma once

// Clamping scroll physics: lists stop at their ends without bouncing, and a list that finds
// itself out of range (its content shrank) is put back on the end at once instead of animating
// there.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orv {

struct Ballistic {
    enum Kind { Spring, Fling };
    Kind kind = Fling;
    double start = 0;    // where the motion starts
    double end = 0;      // where a spring settles (the boundary); unused by a fling
    double velocity = 0; // initial velocity, logical pixels per second

    bool operator==(const Ballistic&) const = default;
};

// The motion after a release at `pixels` with `velocity`, or none when the content stays where
// it is. Out of range: a spring that starts on the boundary itself, with the release velocity
// only when it is negative. In range: none for a release slower than the tolerance or towards an
// end already reached, else a fling from where it is.
std::optional<Ballistic> nextClampingBallistic(double pixels, double minExtent, double maxExtent, double velocity,
                                               double toleranceVelocity = 20.0);

class ScrollPhysics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ScrollPhysics* instance();
    static ScrollPhysics* create(QQmlEngine*, QJSEngine*);

    // Where content released at rest ends up: on the boundary when out of range, else in place.
    Q_INVOKABLE double settledPosition(double pixels, double minExtent, double maxExtent) const;

private:
    ScrollPhysics() = default;
};

} // namespace orv
