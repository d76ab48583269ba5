#pragma once

// The parts of the settings record: network, VPN, proxies page, theme, hotkeys and the WebDAV
// backup account. Keys are the field names.

#include "model/Enums.h"
#include "model/OrderedMap.h"
#include "model/OrderedSet.h"
#include "model/Record.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

// Hosts that bypass the system proxy: five outside sites, then the local and private ranges.
QList<QString> defaultBypassDomain();

struct NetworkProps {
    bool systemProxy = true;
    QList<QString> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::bypassPrivate;

    bool operator==(const NetworkProps&) const = default;
};
ORV_RECORD(NetworkProps, systemProxy, bypassDomain, routeMode)

struct AccessControl {
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;

    bool operator==(const AccessControl&) const = default;
};
ORV_RECORD(AccessControl, enable, mode, acceptList, rejectList, sort, isFilterSystemApp)

struct VpnProps {
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = true;
    bool allowBypass = true;
    AccessControl accessControl;

    bool operator==(const VpnProps&) const = default;
};
ORV_RECORD(VpnProps, enable, systemProxy, ipv6, allowBypass, accessControl)

struct ProxiesStyle {
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    OrderedMap<QString, QString> iconMap;

    bool operator==(const ProxiesStyle&) const = default;
};
ORV_RECORD(ProxiesStyle, type, sortType, layout, iconStyle, cardType, iconMap)

ORV_ENUM(ThemeMode, system, light, dark)

inline constexpr quint32 kDefaultPrimaryColor = 0xFF03A9F4; // opaque light blue

// Note the two defaults: a stored theme without keys reads as system mode without a primary
// colour, while no stored theme at all gives defaultThemeProps() (light, light blue).
struct ThemeProps {
    std::optional<quint32> primaryColor; // ARGB
    ThemeMode themeMode = ThemeMode::system;
    bool pureBlack = false;

    // Never fails: null or anything unreadable gives defaultThemeProps().
    static ThemeProps safeFromJson(const Json& json) noexcept;

    bool operator==(const ThemeProps&) const = default;
};
ORV_RECORD(ThemeProps, primaryColor, themeMode, pureBlack)

const ThemeProps& defaultThemeProps();

// One global hotkey binding.
struct HotKeyAction {
    HotAction action = HotAction::start;
    std::optional<qint64> key; // physical key code (USB HID usage); none when not recorded
    OrderedSet<KeyboardModifier> modifiers;

    bool operator==(const HotKeyAction&) const = default;
};
ORV_RECORD(HotKeyAction, action, key, modifiers)
ORV_RECORD_SPEC(HotKeyAction, KeyCase::field, {.field = "action", .required = true})

// The WebDAV account backups go to. The password lives in the secure store: it is in neither
// the JSON form nor the text form. Settings stored by older versions may still carry a
// "password" key; it is read so that the store can move it.
struct DAV {
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    bool operator==(const DAV&) const = default;
};
ORV_RECORD(DAV, uri, user, fileName)
ORV_RECORD_SPEC(DAV, KeyCase::field, {.field = "uri", .required = true}, {.field = "user", .required = true})
void orvAfterRead(const DAV*, const Json& object, DAV& out);

} // namespace orv
