/*
 * Loads the route's QML component from the application's compiled-in resources, parented to the
 * singleton so both are destroyed together.
 */
#include "widgets/PopupRoutes.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace orv {

PopupRoutes* PopupRoutes::create(QQmlEngine* engine, QJSEngine*)
{
    return new PopupRoutes(*engine); // the engine owns its singleton
}

PopupRoutes::PopupRoutes(QQmlEngine& engine)
    : m_route(new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Widgets/CommonPopupRoute.qml")), this))
{
}

} // namespace orv
