#pragma once

// A loader that makes its component in the component's own creation context, so components of
// files with bound component behaviour can be shown by the kit (this Qt version's Loader refuses
// them). Sizing follows Loader: without a size of its own it takes the item's size, otherwise
// the item takes the loader's.

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orv {

class KitLoader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* sourceComponent READ sourceComponent WRITE setSourceComponent NOTIFY sourceComponentChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)

public:
    explicit KitLoader(QQuickItem* parent = nullptr) : QQuickItem(parent) {}
    ~KitLoader() override;

    QQmlComponent* sourceComponent() const { return m_component; }
    void setSourceComponent(QQmlComponent* component);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem* item() const { return m_item; }

signals:
    void sourceComponentChanged();
    void activeChanged();
    void itemChanged();
    void loaded();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void rebuild();
    void syncImplicitSize();
    bool sizedFromOutside() const;

    QPointer<QQmlComponent> m_component;
    QPointer<QQuickItem> m_item;
    bool m_active = true;
    bool m_syncing = false;
    bool m_sizedFromOutside = false;
};

} // namespace orv
