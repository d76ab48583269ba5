/*
 * Turns a route name into a page URL and the properties that page is created with. find() looks
 * the route up in the fixed table, and pageUrl() looks its page up in an index of the built-in QML
 * files, which scan() fills on first use and rescan() empties. urlFor() and propertiesFor() make
 * the same lookup, so the placeholder's URL goes with the placeholder's properties.
 */
#include "shell/RouteTable.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
QHash<QString, QString>& pageFiles()
{
    static QHash<QString, QString> files;
    return files;
}
bool& scanned()
{
    static bool done = false;
    return done;
}
void scan()
{
    if (scanned())
        return;
    scanned() = true;
    QDirIterator it(u":/qt/qml/Orvane/Screens"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Resource paths come as ":/qt/..."; with "qrc" in front they become URLs.
        const QString path = it.next();
        const QString name = QFileInfo(path).completeBaseName();
        // LoginPage.qml is filed under "LoginPage"; of two files with the same name, the first one
        // found stays.
        if (!pageFiles().contains(name))
            pageFiles().insert(name, u"qrc"_s + path);
    }
}
} // namespace

const QList<RouteEntry>& RouteTable::entries()
{
    static const QList<RouteEntry> routes{
        {u"/"_s, u"LoginPage"_s, {}, {}},
        {u"/home"_s, u"HomePage"_s, {}, {}},
        {u"/editor"_s, u"EditorPage"_s, {{u"title"_s, u"编辑器"_s}, {u"content"_s, u""_s}}, {}},
        {u"/scan"_s, u"ScanPage"_s, {}, {}},
        {u"/login"_s, u"LoginPage"_s, {}, {}},
        {u"/register"_s, u"RegisterPage"_s, {}, {}},
        {u"/reset_password"_s, u"ResetPasswordPage"_s, {}, {}},
        {u"/customer_service"_s, u"CustomerServicePage"_s, {}, {}},
        {u"/tickets"_s, u"TicketListPage"_s, {}, {}},
        {u"/ticket_detail"_s, u"TicketDetailPage"_s, {}, u"ticketId"_s},
        {u"/traffic_detail"_s, u"TrafficDetailPage"_s, {}, {}},
        {u"/change_password"_s, u"ChangePasswordPage"_s, {}, {}},
    };
    return routes;
}

std::optional<RouteEntry> RouteTable::find(const QString& route)
{
    for (const RouteEntry& e : entries())
        if (e.route == route)
            return e;
    return std::nullopt;
}

QString RouteTable::pageUrl(const QString& page)
{
    scan();
    return pageFiles().value(page);
}

QString RouteTable::urlFor(const QString& route)
{
    const auto entry = find(route);
    if (!entry)
        return {};
    const QString url = pageUrl(entry->page);
    return url.isEmpty() ? kPlaceholderUrl : url;
}

QVariantMap RouteTable::propertiesFor(const QString& route, const QVariant& argument)
{
    const auto entry = find(route);
    if (!entry)
        return {};
    QVariantMap properties = entry->properties;
    // A number from script can arrive as a double: for /ticket_detail, 42.0 is passed on as the
    // integer 42, and 2.6 would become 3. Without an argument the property is left out.
    if (!entry->argumentProperty.isEmpty() && argument.isValid())
        properties.insert(entry->argumentProperty, argument.typeId() == QMetaType::Double ? QVariant(qRound64(argument.toDouble())) : argument);
    if (pageUrl(entry->page).isEmpty()) {
        // The placeholder shows which page will stand here and what it was opened with.
        QVariantMap shown;
        shown.insert(u"route"_s, route);
        shown.insert(u"pageName"_s, entry->page);
        shown.insert(u"routeArguments"_s, properties);
        return shown;
    }
    return properties;
}

void RouteTable::rescan()
{
    // Both have to be reset: with the flag still set, the next lookup would meet an empty index
    // and every route would open the placeholder.
    pageFiles().clear();
    scanned() = false;
}

} // namespace orv
