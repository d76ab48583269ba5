#pragma once

// A page of the client that the navigation table does not list (the profiles page), opened as an
// extra page over the home screen of the composed client: a side sheet at desktop width.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <memory>

namespace orvtest {

// The page `name` (a client screen's QML file, without ".qml") under `title`; it stays while the
// returned object lives. Null, and the engine's error in `error`, when it cannot be made.
inline std::unique_ptr<QObject> openExtraPage(
    QQmlEngine& engine, const QString& name, const QString& title, QString& error)
{
    QQmlComponent component(&engine);
    const QString text = QStringLiteral(
        "import QtQuick\nimport Orvane.Widgets\nQtObject {\n"
        "  property Component page: Component { Loader { source: \"qrc:/qt/qml/Orvane/Screens/Client/%1.qml\" } }\n"
        "  Component.onCompleted: Navigation.showExtendPage(null, page, \"%2\", 560, false, true)\n}")
                             .arg(name, title);
    component.setData(text.toUtf8(), QUrl(QStringLiteral("qrc:/extra-page-opener.qml")));
    std::unique_ptr<QObject> opener(component.create());
    if (!opener)
        error = component.errorString();
    return opener;
}

} // namespace orvtest
