#pragma once

// Small records the screens and settings share: log and connection view filters, the
// navigation table, geo databases, file facts, system colour schemes, list-editor entries and
// pop-up menu entries. None of them is stored.

#include "model/Callback.h"
#include "model/Color.h"
#include "model/Connection.h"
#include "model/Enums.h"
#include "model/Log.h"
#include "model/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

struct LogsState {
    QList<Log> logs;
    QList<QString> keywords;
    QString query;

    // The logs to show, in order: the level matches every keyword, and the payload (lower case)
    // or the level name contains the lower-cased, untrimmed query.
    QList<Log> list() const;

    bool operator==(const LogsState&) const = default;
};
ORV_VALUE(LogsState, logs, keywords, query)

struct ConnectionsState {
    QList<Connection> connections;
    QList<QString> keywords;
    QString query;

    bool operator==(const ConnectionsState&) const = default;
};
ORV_VALUE(ConnectionsState, connections, keywords, query)

// One entry of the home screen's navigation. The model links no interface toolkit: the icon is
// a Material Icons code point, and the page is named by its label (the home shell maps it to
// the page it shows).
struct NavigationItem {
    int icon = 0;
    PageLabel label = PageLabel::dashboard;
    std::optional<QString> description; // a catalog message key or a literal caption
    PageLabel fragment = PageLabel::dashboard;
    bool keep = true;
    std::optional<QString> path;
    QList<NavigationItemMode> modes; // empty: listed nowhere

    bool operator==(const NavigationItem&) const = default;
};
ORV_VALUE(NavigationItem, icon, label, description, fragment, keep, path, modes)

namespace NavigationIcon {
inline constexpr int dashboard = 0xe871;      // dashboard
inline constexpr int profiles = 0xe2c7;       // folder
inline constexpr int requests = 0xeb85;       // view_timeline
inline constexpr int connections = 0xe172;    // ballot
inline constexpr int resources = 0xe1db;      // storage
inline constexpr int logs = 0xe60e;           // adb
inline constexpr int plans = 0xe8cc;          // shopping_cart
inline constexpr int profile = 0xe7fd;        // person
} // namespace NavigationIcon

// The home screen's eight entries, always in the same order; the logs page is listed only when
// log collection is on.
QList<NavigationItem> navigationItems(bool openLogs = false);

// One geo database of the resources screen: `label` is the type sent to the core when it is
// updated, `key` its entry in GeoXUrl, `fileName` the file the core keeps it in.
struct GeoItem {
    QString label;
    QString key;
    QString fileName;

    bool operator==(const GeoItem&) const = default;
};
ORV_VALUE(GeoItem, label, key, fileName)

QList<GeoItem> geoItems();

struct FileInfo {
    qint64 size = 0;
    QDateTime lastModified;

    bool operator==(const FileInfo&) const = default;
};
ORV_VALUE(FileInfo, size, lastModified)

// The fallback seed of the generated colour schemes when the system offers none.
inline constexpr Color kDefaultSeedColor{0xFF03A9F4};

// The operating system's accent colour schemes, when it provides them.
struct ColorSchemes {
    std::optional<ColorScheme> lightColorScheme;
    std::optional<ColorScheme> darkColorScheme;

    // The seed of the scheme for a brightness: the system scheme's primary colour, else
    // kDefaultSeedColor.
    Color seedColor(bool dark) const;

    bool operator==(const ColorSchemes&) const = default;
};
ORV_VALUE(ColorSchemes, lightColorScheme, darkColorScheme)
QString orvText(const Color*, const Color& color);
std::size_t orvHash(const Color*, const Color& color);
QString orvText(const ColorScheme*, const ColorScheme& scheme);
std::size_t orvHash(const ColorScheme*, const ColorScheme& scheme);

// One entry of the key/value list editor. The validator returns an error text, or none when the
// entered text is fine.
struct Field {
    QString label;
    QString value;
    Callback<std::optional<QString>(const QString&)> validator;

    bool operator==(const Field&) const = default;
};
ORV_VALUE(Field, label, value, validator)

// `normal` only keeps `danger` at index 1.
ORV_ENUM(ActionType, normal, danger)

// One entry of a pop-up action menu; compared by identity, as the menu only draws and runs it.
struct ActionItemData {
    std::optional<double> iconSize; // the menu uses 18 when absent
    QString label;
    Callback<void()> onPressed;
    std::optional<int> icon; // a Material Icons code point
    std::optional<ActionType> type;
};

} // namespace orv
