#pragma once

// The modal layers of one window: side and bottom sheets, pages above them, dialogs, the node
// sheet, in the order they are painted, over the window's page stack. The navigator and the
// dialog host register their layers with the stack of their window (`LayerStack.stack`, attached
// to any item in it) and reach each other through it only.
//
// A layer is an item with a `barrierLevel` (how far its barrier has come in), `closing`, a
// `coverLevel` the stack sets (how far the barriers above it have come in: the window is darkened
// once, under the topmost layer) and its `surface` (what it draws over the barrier); a
// `focusTarget`, where it has one, takes the keys for it; its `finish(chosen, value)` closes it. It
// leaves the stack when it is destroyed.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace orv {

class LayerStack;

class LayerStackAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(orv::LayerStack* stack READ stack NOTIFY stackChanged)

public:
    explicit LayerStackAttached(QObject* attachee);
    // The stack of the item's window; none while it is in no window.
    LayerStack* stack() const;

signals:
    void stackChanged();

private:
    QPointer<QQuickItem> m_item;
};

class LayerStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One a window: LayerStack.stack of an item in it")
    QML_ATTACHED(orv::LayerStackAttached)
    // The page stack: its `currentItem` has the keys while no layer is open.
    Q_PROPERTY(QQuickItem* base READ base WRITE setBase NOTIFY baseChanged)

public:
    static LayerStack* of(QQuickWindow* window);
    static LayerStackAttached* qmlAttachedProperties(QObject* object) { return new LayerStackAttached(object); }

    QQuickItem* base() const { return m_base; }
    void setBase(QQuickItem* base);

    Q_INVOKABLE void add(QQuickItem* layer);
    // The layers not closing, bottom first.
    QList<QQuickItem*> openLayers() const;
    // Those of them painted under `layer`.
    Q_INVOKABLE QList<QObject*> below(QQuickItem* layer) const;
    // The keys go to the top layer that is not closing (its focus target), or to the page stack's
    // current page. `preferred` (what held them before a dialog opened) keeps them while it lies
    // in that layer and can take them.
    Q_INVOKABLE void focusTop(QQuickItem* preferred);
    // Every open layer finishes dismissed, the top one first, whether it may be dismissed or not
    // (a route that replaces every other).
    Q_INVOKABLE void closeAll();

    // The children of `parent` in the order they are painted: by z, ties in child order.
    static QList<QQuickItem*> paintOrder(QQuickItem* parent);
    // Whether `a` is painted before `b` in their window.
    static bool paintedBefore(QQuickItem* a, QQuickItem* b);

signals:
    void baseChanged();

private:
    explicit LayerStack(QQuickWindow* window);
    QList<QQuickItem*> painted() const;
    Q_SLOT void relevel();

    QList<QPointer<QQuickItem>> m_layers;
    QPointer<QQuickItem> m_base;
};

} // namespace orv
