#pragma once

// The named routes of the application and the page each one shows. A page is found by its
// file name among the screen modules' QML files; a route whose page is not built into this
// program opens the plain placeholder page instead.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orv {

struct RouteEntry {
    QString route;
    QString page;              // the page component's name
    QVariantMap properties;    // fixed properties of the page
    QString argumentProperty;  // the page property the route's argument goes to; empty: none
};

class RouteTable {
public:
    static inline const QString kInitialRoute = QStringLiteral("/");
    static inline const QString kPlaceholderUrl = QStringLiteral("qrc:/qt/qml/Orvane/Shell/PlaceholderPage.qml");

    static const QList<RouteEntry>& entries();
    static std::optional<RouteEntry> find(const QString& route);

    // The page's QML file among the screen modules (qrc:/qt/qml/Orvane/Screens/…), or empty.
    static QString pageUrl(const QString& page);
    // The URL a route opens: its page, or the placeholder; empty for an unknown route.
    static QString urlFor(const QString& route);
    // The properties a route's page is created with; the placeholder learns the route and page.
    static QVariantMap propertiesFor(const QString& route, const QVariant& argument = {});

    // Forget the files found so far (tests that add modules).
    static void rescan();
};

} // namespace orv
