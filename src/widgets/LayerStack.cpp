/*
 * Keeps one stack of layers for each window and derives from it how dark each barrier is, what
 * lies below a layer and where the focus goes. Which layer is above which is read from the item
 * tree at each question, not from the order of adding. Layers are plain items that take part
 * through names looked up at run time: the properties barrierLevel, coverLevel, closing and
 * focusTarget, and the method finish. Adding a layer, destroying one or a notified change of its
 * barrierLevel works out the cover levels anew.
 */
#include "widgets/LayerStack.h"

#include <QMetaProperty>
#include <QQuickWindow>

#include <algorithm>

namespace orv {

namespace {

// Gives null when the property is missing or holds no item, so callers need a fallback.
QQuickItem* itemOf(const QObject* layer, const char* property)
{
    return layer->property(property).value<QQuickItem*>();
}

// A layer without this property counts as open.
bool isClosing(const QObject* layer)
{
    return layer->property("closing").toBool();
}

} // namespace

LayerStackAttached::LayerStackAttached(QObject* attachee) : QObject(attachee), m_item(qobject_cast<QQuickItem*>(attachee))
{
    // stack() depends on the item's window, so bindings to it must be read again when the item
    // enters or leaves one.
    if (m_item)
        connect(m_item, &QQuickItem::windowChanged, this, &LayerStackAttached::stackChanged);
}

LayerStack* LayerStackAttached::stack() const
{
    return m_item && m_item->window() ? LayerStack::of(m_item->window()) : nullptr;
}

LayerStack::LayerStack(QQuickWindow* window) : QObject(window)
{
    setObjectName(QStringLiteral("layerStack"));
}

LayerStack* LayerStack::of(QQuickWindow* window)
{
    if (!window)
        return nullptr;
    // The window is the stack's parent, which both deletes it with the window and lets this search
    // find it again. The first call for a window creates the stack.
    if (auto* stack = window->findChild<LayerStack*>(QString(), Qt::FindDirectChildrenOnly))
        return stack;
    return new LayerStack(window);
}

void LayerStack::setBase(QQuickItem* base)
{
    if (m_base == base)
        return;
    m_base = base;
    emit baseChanged();
}

void LayerStack::add(QQuickItem* layer)
{
    if (!layer || m_layers.contains(layer))
        return;
    m_layers.append(layer);
    // The layer's type is not known here, so the notify signal is connected by its index. That
    // needs relevel to stay a slot with exactly this signature.
    const int slot = staticMetaObject.indexOfSlot("relevel()");
    const QMetaObject* meta = layer->metaObject();
    const QMetaProperty level = meta->property(meta->indexOfProperty("barrierLevel"));
    if (level.hasNotifySignal())
        QMetaObject::connect(layer, level.notifySignalIndex(), this, slot);
    // By then it is no item any more: only its place in the list is cleared.
    connect(layer, &QObject::destroyed, this, [this] {
        // A QPointer is already null when destroyed is emitted, so removing the null entries drops
        // the dying layer.
        m_layers.removeIf([](const QPointer<QQuickItem>& l) { return l.isNull(); });
        relevel();
    });
    relevel();
}

QList<QQuickItem*> LayerStack::paintOrder(QQuickItem* parent)
{
    QList<QQuickItem*> children = parent->childItems();
    // The sort must be stable: siblings of equal z are painted in child order, the later one on
    // top.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    return children;
}

bool LayerStack::paintedBefore(QQuickItem* a, QQuickItem* b)
{
    QList<QQuickItem*> up;
    for (QQuickItem* it = a; it; it = it->parentItem())
        up.prepend(it);
    QList<QQuickItem*> upB;
    for (QQuickItem* it = b; it; it = it->parentItem())
        upB.prepend(it);
    // Both paths start at the root, and the items where they part are siblings whose paint order
    // decides. For root > page > sheet and root > dialog, common is 1, so page is compared with
    // dialog and the sheet's own z plays no part.
    qsizetype common = 0;
    while (common < up.size() && common < upB.size() && up[common] == upB[common])
        ++common;
    if (common == 0 || common == upB.size())
        return false; // other windows, or `b` is `a` or holds it
    if (common == up.size())
        return true; // `a` holds `b`, which is painted over it
    const QList<QQuickItem*> order = paintOrder(up[common - 1]);
    return order.indexOf(up[common]) < order.indexOf(upB[common]);
}

QList<QQuickItem*> LayerStack::painted() const
{
    QList<QQuickItem*> out;
    for (const QPointer<QQuickItem>& layer : m_layers)
        if (layer)
            out << layer.data();
    std::stable_sort(out.begin(), out.end(), &LayerStack::paintedBefore);
    return out;
}

QList<QQuickItem*> LayerStack::openLayers() const
{
    QList<QQuickItem*> out = painted();
    out.removeIf(&isClosing);
    return out;
}

QList<QObject*> LayerStack::below(QQuickItem* layer) const
{
    QList<QObject*> out;
    // The layer itself need not be in the stack. A null one gives an empty list, as nothing is
    // painted before it.
    for (QQuickItem* other : openLayers())
        if (other != layer && paintedBefore(other, layer))
            out << other;
    return out;
}

void LayerStack::relevel()
{
    // Each barrier gives way to the highest of those above it, closing ones too: a dialog that
    // fades out hands the darkening back as it goes.
    const QList<QQuickItem*> order = painted();
    // Walks from the top layer down, carrying the highest barrier level met so far. Levels 0.5, 1
    // and 0.3 from bottom to top give cover levels 1, 0.3 and 0.
    qreal above = 0;
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        QQuickItem* layer = order[i];
        // A layer without a barrier (a page above sheets) has nothing to give way.
        const bool covers = layer->metaObject()->indexOfProperty("coverLevel") >= 0;
        // Without the check for the property, setProperty would add a dynamic one to a layer that
        // declares none.
        if (covers && layer->property("coverLevel").toReal() != above)
            layer->setProperty("coverLevel", above);
        // A missing barrierLevel reads as 0 and leaves the maximum as it was.
        above = std::max(above, layer->property("barrierLevel").toReal());
    }
}

void LayerStack::focusTop(QQuickItem* preferred)
{
    // Closing layers are left out, so the focus moves to the layer beneath while the upper one is
    // still fading. With none open, it goes to the base's current item.
    const QList<QQuickItem*> open = openLayers();
    QQuickItem* target = nullptr;
    if (!open.isEmpty()) {
        QQuickItem* top = open.constLast();
        target = itemOf(top, "focusTarget");
        if (!target)
            target = top;
    } else if (m_base) {
        target = itemOf(m_base, "currentItem");
    }
    if (!target)
        return;
    // The preferred item gets the focus only inside the target; elsewhere it would pull the focus
    // out from the top layer to something below.
    const bool keeps = preferred && preferred->isVisible() && preferred->isEnabled()
        && (preferred == target || target->isAncestorOf(preferred));
    (keeps ? preferred : target)->forceActiveFocus();
}

void LayerStack::closeAll()
{
    // The list is a copy, so layers may leave the stack while it is walked. It is reversed to
    // finish the top layer first, and layers already closing are not finished again.
    QList<QQuickItem*> open = openLayers();
    std::reverse(open.begin(), open.end());
    for (QQuickItem* layer : open)
        if (!QMetaObject::invokeMethod(layer, "finish", Q_ARG(bool, false), Q_ARG(QVariant, QVariant())))
            qWarning("A layer without finish(bool, var) stays open: %s", qPrintable(layer->objectName()));
}

} // namespace orv
