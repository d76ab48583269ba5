#pragma once

// The live state of the running client: never stored.

#include "model/Connection.h"
#include "model/Enums.h"
#include "model/ExternalProvider.h"
#include "model/FixedList.h"
#include "model/Group.h"
#include "model/Log.h"
#include "model/OrderedMap.h"
#include "model/Record.h"
#include "model/Traffic.h"
#include "model/ViewState.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace orv {

// An installed application package; nothing fills these on the desktop.
struct Package {
    QString packageName;
    QString label;

    bool operator==(const Package&) const = default;
};
ORV_VALUE(Package, packageName, label)

ORV_ENUM(Brightness, dark, light)

inline constexpr qsizetype kRequestsCapacity = 1000;
inline constexpr qsizetype kLogsCapacity = 1000;
inline constexpr qsizetype kTrafficsCapacity = 30;

// Test URL → proxy name → last delay (none: never tested, 0: testing, -1: timed out).
using DelayMap = OrderedMap<QString, OrderedMap<QString, std::optional<int>>>;

// The bounded lists compare by identity: replacing one by a new FixedList over the same
// elements is a change that watchers see.
struct AppState {
    bool isInit = false;
    PageLabel pageLabel = PageLabel::dashboard;
    QList<Package> packages;
    ColorSchemes colorSchemes;
    int sortNum = 0;
    double viewWidth = 0;
    DelayMap delayMap;
    QList<Group> groups;
    int checkIpNum = 0;
    std::optional<Brightness> brightness;
    std::optional<qint64> runTime; // milliseconds since start; none while stopped
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    FixedList<Connection> requests{kRequestsCapacity};
    int version = 0;
    FixedList<Log> logs{kLogsCapacity};
    FixedList<Traffic> traffics{kTrafficsCapacity};
    Traffic totalTraffic;

    // The state at start-up: the OS major version and the first view's logical width.
    static AppState initial(int version, double viewWidth);

    // Up to 600 mobile, up to 840 laptop, wider desktop.
    ViewMode viewMode() const;

    bool operator==(const AppState&) const = default;
};
ORV_VALUE(AppState, isInit, pageLabel, packages, colorSchemes, sortNum, viewWidth, delayMap, groups, checkIpNum,
          brightness, runTime, providers, localIp, requests, version, logs, traffics, totalTraffic)

template <class T>
QString orvText(const FixedList<T>*, const FixedList<T>& list)
{
    return QStringLiteral("FixedList(maxLength: ") + QString::number(list.maxLength())
        + QStringLiteral(", length: ") + QString::number(list.size()) + QLatin1Char(')');
}
// Equal lists are one list, so their capacity is a hash consistent with equality.
template <class T>
std::size_t orvHash(const FixedList<T>*, const FixedList<T>& list)
{
    return std::hash<qsizetype>{}(list.maxLength());
}

// One notice of the message manager.
struct CommonMessage {
    QString id;
    QString text;
    std::chrono::microseconds duration = std::chrono::seconds(3);

    // A new message with a fresh random id.
    static CommonMessage create(QString text);

    bool operator==(const CommonMessage&) const = default;
};
ORV_VALUE(CommonMessage, id, text, duration)

} // namespace orv
