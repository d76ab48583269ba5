#pragma once

// Hides from the accessibility tree what a modal layer covers. Placed inside a layer (a sheet,
// a page above sheets, a dialog), while `active` it takes out of the tree every accessible item
// of the window painted below the layer: the items beside each of the layer's ancestors that
// come before it in paint order, and everything inside them. A screen reader then reaches only
// the layer and what stands above it, as a pointer does. Items made under a covered part while
// the layer is open are taken out too; closing the layer gives them back. Covers of stacked
// layers add up: an item comes back once no open layer covers it.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ModalCover : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ModalCover(QQuickItem* parent = nullptr);
    ~ModalCover() override;

    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void activeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    // Takes out of the tree what is covered now and gives back what no longer is.
    void update();
    void scheduleUpdate();
    void collect(QQuickItem* item, QSet<QObject*>& nodes, QSet<QQuickItem*>& watched) const;
    void releaseAll();

    bool m_active = false;
    bool m_scheduled = false;
    QHash<QObject*, QPointer<QObject>> m_held;
    QList<QPointer<QQuickItem>> m_watched;
};

} // namespace orv
