#include "widgets/KitLoader.h"

#include <QQmlContext>
#include <QtQml/qqmlinfo.h>

namespace orv {

KitLoader::~KitLoader()
{
    delete m_item.data();
}

void KitLoader::setSourceComponent(QQmlComponent* component)
{
    if (m_component == component)
        return;
    m_component = component;
    emit sourceComponentChanged();
    rebuild();
}

void KitLoader::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    rebuild();
}

void KitLoader::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

bool KitLoader::sizedFromOutside() const
{
    return m_sizedFromOutside || size() != QSizeF(implicitWidth(), implicitHeight());
}

void KitLoader::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // A size the loader did not take from its item came from anchors, a layout or a binding,
    // and stays in charge: the next item takes it too, even when the one before had grown to
    // the same size.
    if (!m_syncing && newGeometry.size() != oldGeometry.size()
        && newGeometry.size() != QSizeF(implicitWidth(), implicitHeight()))
        m_sizedFromOutside = true;
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A loader that only follows its item leaves the item's own size alone.
    if (m_item && !m_syncing && sizedFromOutside())
        m_item->setSize(newGeometry.size());
}

void KitLoader::syncImplicitSize()
{
    if (!m_item || m_syncing)
        return;
    m_syncing = true;
    // Sized by anchors or a layout, the loader gives the item its size; otherwise it takes the
    // item's size, as Loader does.
    if (sizedFromOutside() && (width() > 0 || height() > 0))
        m_item->setSize(size());
    setImplicitSize(m_item->width(), m_item->height());
    m_syncing = false;
}

void KitLoader::rebuild()
{
    if (!isComponentComplete())
        return;
    if (m_item) {
        m_item->setParentItem(nullptr);
        m_item->deleteLater();
        m_item = nullptr;
    }
    if (m_component && m_active) {
        QQmlContext* context = m_component->creationContext();
        if (!context)
            context = qmlContext(this);
        QObject* object = m_component->beginCreate(context);
        m_item = qobject_cast<QQuickItem*>(object);
        if (object && !m_item) {
            qmlWarning(this) << "KitLoader: the component must make an Item";
            m_component->completeCreate();
            delete object;
        } else if (m_item) {
            m_item->setParent(this);
            m_item->setParentItem(this);
            m_component->completeCreate();
        }
    }
    if (m_item) {
        connect(m_item, &QQuickItem::implicitWidthChanged, this, &KitLoader::syncImplicitSize);
        connect(m_item, &QQuickItem::implicitHeightChanged, this, &KitLoader::syncImplicitSize);
        connect(m_item, &QQuickItem::widthChanged, this, &KitLoader::syncImplicitSize);
        connect(m_item, &QQuickItem::heightChanged, this, &KitLoader::syncImplicitSize);
        syncImplicitSize();
    } else {
        setImplicitSize(0, 0);
    }
    emit itemChanged();
    if (m_item)
        emit loaded();
}

} // namespace orv
