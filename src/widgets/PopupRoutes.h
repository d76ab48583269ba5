#pragma once

// The component of the route a CommonPopupBox opens, one per engine. It has no creation context
// of its own, so what it makes lives in the engine's root context: a box destroyed while its
// pop-up is open or closing (a card replaced under its open menu) takes nothing of the route with
// it, and the route still closes and goes.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

namespace orv {

class PopupRoutes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQmlComponent* route READ route CONSTANT)

public:
    static PopupRoutes* create(QQmlEngine* engine, QJSEngine*);

    QQmlComponent* route() const { return m_route; }

private:
    explicit PopupRoutes(QQmlEngine& engine);
    QQmlComponent* m_route = nullptr;
};

} // namespace orv
