#pragma once

// Timing of the container transform: the weighted, reversible tween sequences of its layers and
// the easing of its bounds.

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orv {

// A list of (begin, end, weight) tweens sharing the progress range 0 … 1 in proportion to their
// weights. Flipped: the same tweens with the weights in mirrored order, so that a run backwards
// mirrors the forward timing.
class FlippableTweenSequence {
public:
    struct Item {
        double begin = 0;
        double end = 0;
        double weight = 1;
    };

    explicit FlippableTweenSequence(QList<Item> items) : m_items(std::move(items)) {}

    double valueAt(double progress) const;
    FlippableTweenSequence flipped() const;
    const QList<Item>& items() const { return m_items; }

    // The closed layer: opaque throughout. The open layer: hidden for the first 20 %, fades in
    // over the next 20 %, opaque for the rest. The colour's mix follows the open layer.
    static const FlippableTweenSequence& closedOpacity();
    static const FlippableTweenSequence& openOpacity();
    static const FlippableTweenSequence& colorMix();

private:
    QList<Item> m_items;
};

// The cubic (0.4, 0.0, 0.2, 1.0) easing of the bounds, and its flipped form for closing.
double containerCurve(double t);
double containerCurveFlipped(double t);

// What the open container's view asks about its transition.
class ContainerMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `flipped` for an uninterrupted closing.
    Q_INVOKABLE double closedOpacity(double progress, bool flipped) const;
    Q_INVOKABLE double openOpacity(double progress, bool flipped) const;
    Q_INVOKABLE QColor color(double progress, bool flipped, const QColor& closed, const QColor& open) const;
    // Eased progress of the bounds: forward curve, or its flipped form while closing, unless the
    // transition was interrupted (then the forward curve runs backwards).
    Q_INVOKABLE double boundsProgress(double progress, bool reverse, bool interrupted) const;
};

} // namespace orv
