/*
 * Keeps one instance of the delegate as a child item and renews it as the inputs change. A new
 * delegate or active flag goes through rebuild(), which destroys the old content first; new item
 * data is written into the living content if that has an itemData property, and rebuilds
 * otherwise. Until the component is complete rebuild() returns at once, so the initial property
 * assignments lead to a single creation.
 */
#include "widgets/grid/ContentHost.h"

#include <QQmlContext>
#include <QtQml/qqmlinfo.h>

namespace orv {

ContentHost::~ContentHost()
{
    // Deleted here, while the host is still a ContentHost, rather than left to the QObject base
    // destructor.
    delete m_content.data();
}

void ContentHost::setDelegate(QQmlComponent* delegate)
{
    if (m_delegate == delegate)
        return;
    m_delegate = delegate;
    emit delegateChanged();
    rebuild();
}

void ContentHost::setItemData(const QVariant& data)
{
    m_itemData = data;
    emit itemDataChanged();
    // A host on its way out keeps showing its last item rather than an empty one.
    if (!m_itemData.isValid() || m_itemData.isNull())
        return;
    if (m_content && m_content->metaObject()->indexOfProperty("itemData") >= 0)
        m_content->setProperty("itemData", m_itemData);
    else
        rebuild();
}

void ContentHost::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    rebuild();
}

void ContentHost::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void ContentHost::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_content)
        m_content->setSize(newGeometry.size());
}

void ContentHost::syncImplicitSize()
{
    if (!m_content)
        return;
    setImplicitSize(m_content->implicitWidth(), m_content->implicitHeight());
}

void ContentHost::rebuild()
{
    if (!isComponentComplete())
        return;
    delete m_content.data();
    m_content = nullptr;
    if (m_delegate && m_active) {
        QQmlContext* context = m_delegate->creationContext();
        if (!context)
            context = qmlContext(this);
        QObject* object = m_delegate->createWithInitialProperties(
            {{QStringLiteral("itemData"), m_itemData}}, context);
        m_content = qobject_cast<QQuickItem*>(object);
        if (object && !m_content) {
            qmlWarning(this) << "ContentHost: the delegate must make an Item";
            delete object;
        }
    }
    if (m_content) {
        // The QObject parent takes ownership and the parent item puts the content in the scene;
        // neither call implies the other.
        m_content->setParent(this);
        m_content->setParentItem(this);
        connect(m_content, &QQuickItem::implicitWidthChanged, this, &ContentHost::syncImplicitSize);
        connect(m_content, &QQuickItem::implicitHeightChanged, this, &ContentHost::syncImplicitSize);
        syncImplicitSize();
        // A host that kept its size through the swap gets no geometryChange(), so the new content
        // is sized here. A 0 by 0 host leaves the content's size alone.
        if (width() > 0 || height() > 0)
            m_content->setSize(size());
    }
    emit contentItemChanged();
}

} // namespace orv
