#pragma once

// Shows one instance of a component, made with the given item as its `itemData`, and sized to
// the host, in the component's own creation context. The editable grid shows an item's content in several places (the tile, the drag
// feedback, the flying copy, the add sheet) from one owner-supplied component.

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ContentHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged FINAL)
    Q_PROPERTY(QVariant itemData READ itemData WRITE setItemData NOTIFY itemDataChanged FINAL)
    // Shows nothing while false.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QQuickItem* contentItem READ contentItem NOTIFY contentItemChanged FINAL)

public:
    explicit ContentHost(QQuickItem* parent = nullptr) : QQuickItem(parent) {}
    ~ContentHost() override;

    QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    QVariant itemData() const { return m_itemData; }
    void setItemData(const QVariant& data);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem* contentItem() const { return m_content; }

signals:
    void delegateChanged();
    void itemDataChanged();
    void activeChanged();
    void contentItemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void rebuild();
    void syncImplicitSize();

    QPointer<QQmlComponent> m_delegate;
    QVariant m_itemData;
    QPointer<QQuickItem> m_content;
    bool m_active = true;
};

} // namespace orv
