#pragma once

// The settings record: everything the client keeps about itself between runs, stored whole.

#include "model/ClashConfig.h"
#include "model/Enums.h"
#include "model/Profile.h"
#include "model/Record.h"
#include "model/SettingsProps.h"

#include <QList>
#include <QString>

#include <optional>

namespace orv {

QList<DashboardWidget> defaultDashboardWidgets();

// Reads a stored tile list; null, or any element that names no tile, gives the default list.
QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json& json) noexcept;

struct AppSettingProps {
    std::optional<QString> locale; // none follows the system
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = QStringLiteral("https://www.gstatic.com/generate_204");
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = true;
    bool minimizeOnExit = true;
    bool hidden = false;

    // Null gives the default; an object with a wrong-typed value still fails.
    static AppSettingProps safeFromJson(const Json& json);

    bool operator==(const AppSettingProps&) const = default;
};
ORV_RECORD(AppSettingProps, locale, dashboardWidgets, onlyStatisticsProxy, autoLaunch, silentLaunch, autoRun,
           openLogs, closeConnections, testUrl, isAnimateToPage, autoCheckUpdate, showLabel, disclaimerAccepted,
           minimizeOnExit, hidden)
bool orvReadField(const AppSettingProps*, std::string_view field, const Json& value, AppSettingProps& out);

struct WindowProps {
    double width = 900;
    double height = 600;
    std::optional<double> top;
    std::optional<double> left;

    bool operator==(const WindowProps&) const = default;
};
ORV_RECORD(WindowProps, width, height, top, left)

struct Config {
    AppSettingProps appSetting;
    QList<Profile> profiles;
    QList<HotKeyAction> hotKeyActions;
    std::optional<QString> currentProfileId;
    bool overrideDns = false;
    std::optional<DAV> dav;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = defaultThemeProps();
    ProxiesStyle proxiesStyle;
    WindowProps windowProps;
    ClashConfig patchClashConfig;

    // Moves the legacy top-level access control into vpnProps, then reads the object. Every
    // stored or restored settings object is read through it.
    static Config compatibleFromJson(Json json);

    // The profile whose id is currentProfileId (the first, should two share it).
    std::optional<Profile> currentProfile() const;

    bool operator==(const Config&) const = default;
};
ORV_RECORD(Config, appSetting, profiles, hotKeyActions, currentProfileId, overrideDns, dav, networkProps,
           vpnProps, themeProps, proxiesStyle, windowProps, patchClashConfig)
bool orvReadField(const Config*, std::string_view field, const Json& value, Config& out);

} // namespace orv
