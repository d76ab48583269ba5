#include "widgets/ModalCover.h"

#include "widgets/LayerStack.h"

#include <QMetaObject>
#include <QTimer>

namespace orv {

namespace {

// An item's accessible node is the Accessible attached object QML gives it (a child of the
// item): a text, a control or an item with a role of its own has one. Setting its `ignored`
// takes the item out of the tree; its own children then stand in its place, so every node of a
// covered part is taken out.
bool isAccessibleNode(const QObject* object)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (qstrcmp(meta->className(), "QQuickAccessibleAttached") == 0)
            return true;
    return false;
}

struct Held {
    int covers = 0;
    bool ignored = false; // as the node had it before the first cover
};

QHash<const QObject*, Held>& heldNodes()
{
    static QHash<const QObject*, Held> nodes;
    return nodes;
}

void hold(QObject* node)
{
    auto& nodes = heldNodes();
    auto it = nodes.find(node);
    if (it == nodes.end()) {
        it = nodes.insert(node, Held{});
        QObject::connect(node, &QObject::destroyed, [node] { heldNodes().remove(node); });
    }
    if (it->covers++ > 0)
        return;
    it->ignored = node->property("ignored").toBool();
    node->setProperty("ignored", true);
}

// The node's entry stays, uncovered, for as long as the node lives.
void release(QObject* node)
{
    auto& nodes = heldNodes();
    const auto it = nodes.find(node);
    if (it == nodes.end() || it->covers == 0)
        return;
    if (--it->covers == 0)
        node->setProperty("ignored", it->ignored);
}

} // namespace

ModalCover::ModalCover(QQuickItem* parent) : QQuickItem(parent) {}

ModalCover::~ModalCover()
{
    releaseAll();
}

void ModalCover::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
    emit activeChanged();
}

void ModalCover::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        scheduleUpdate();
}

void ModalCover::scheduleUpdate()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // After the turn that made the new items: their accessible nodes come once they are complete.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        update();
    });
}

void ModalCover::collect(QQuickItem* item, QSet<QObject*>& nodes, QSet<QQuickItem*>& watched) const
{
    watched.insert(item);
    for (QObject* child : item->children())
        if (isAccessibleNode(child))
            nodes.insert(child);
    for (QQuickItem* child : item->childItems())
        collect(child, nodes, watched);
}

void ModalCover::update()
{
    QSet<QObject*> nodes;
    QSet<QQuickItem*> watched;
    if (m_active && window()) {
        // Up from the layer: what lies beside it, painted before it, is under it.
        for (QQuickItem* above = parentItem(); above && above->parentItem(); above = above->parentItem()) {
            QQuickItem* parent = above->parentItem();
            watched.insert(parent);
            for (QQuickItem* sibling : LayerStack::paintOrder(parent)) {
                if (sibling == above)
                    break;
                collect(sibling, nodes, watched);
            }
        }
    }
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (nodes.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            release(it.value());
        it = m_held.erase(it);
    }
    for (QObject* node : nodes) {
        if (m_held.contains(node))
            continue;
        hold(node);
        m_held.insert(node, node);
    }
    for (const QPointer<QQuickItem>& item : m_watched)
        if (item)
            disconnect(item, nullptr, this, nullptr);
    m_watched.clear();
    for (QQuickItem* item : watched) {
        connect(item, &QQuickItem::childrenChanged, this, &ModalCover::scheduleUpdate);
        m_watched << item;
    }
}

void ModalCover::releaseAll()
{
    for (const QPointer<QObject>& node : m_held)
        if (node)
            release(node);
    m_held.clear();
    for (const QPointer<QQuickItem>& item : m_watched)
        if (item)
            disconnect(item, nullptr, this, nullptr);
    m_watched.clear();
}

} // namespace orv
