/*
 * Reads the stored settings, tolerating older and damaged data in chosen places.
 * compatibleFromJson first carries the old access control settings to their present place, then
 * runs the general reader, which turns to the orvReadField hooks for the fields they handle. A
 * hook that returns false leaves the field to that reader.
 */
#include "model/Config.h"

#include "model/RecordCodec.h"

namespace orv {

QList<DashboardWidget> defaultDashboardWidgets()
{
    return {DashboardWidget::outboundMode, DashboardWidget::trafficUsage, DashboardWidget::tunButton};
}

// Only a failed allocation can throw here, and that ends the program either way.
QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json& json) noexcept // NOLINT(bugprone-exception-escape)
{
    if (!json.is_array())
        return defaultDashboardWidgets();
    QList<DashboardWidget> widgets;
    for (const auto& element : json) {
        const auto widget = element.is_string() ? enumFromName<DashboardWidget>(element.get<std::string>())
                                                : std::nullopt;
        // One unknown name discards the names already read: ["tunButton", "x"] gives the three
        // default tiles. An empty list stays empty.
        if (!widget)
            return defaultDashboardWidgets();
        widgets.append(*widget);
    }
    return widgets;
}

bool orvReadField(const AppSettingProps*, std::string_view field, const Json& value, AppSettingProps& out)
{
    if (field != "dashboardWidgets" || value.is_null())
        return false;
    // A damaged tile list falls back to the default, but something other than a list is an error.
    if (!value.is_array())
        detail::wrongType(field, "a list", value);
    out.dashboardWidgets = dashboardWidgetsSafeFormJson(value);
    return true;
}

AppSettingProps AppSettingProps::safeFromJson(const Json& json)
{
    return json.is_null() ? AppSettingProps{} : fromJson<AppSettingProps>(json);
}

bool orvReadField(const Config*, std::string_view field, const Json& value, Config& out)
{
    if (field != "themeProps")
        return false;
    // Null is passed on too, so ThemeProps decides what it means.
    out.themeProps = ThemeProps::safeFromJson(value);
    return true;
}

namespace {

// With {"accessControl": {}, "isAccessControl": true, "vpnProps": {}} the result has
// vpnProps.accessControl.enable set to true. An accessControl already inside vpnProps is replaced.
void migrateLegacyAccessControl(Json& json)
{
    if (!json.is_object())
        return;
    const auto legacy = json.find("accessControl");
    if (legacy == json.end() || legacy->is_null() || !legacy->is_object())
        return;
    // Only a copy is changed, so the old top-level keys stay in the document as they were.
    Json accessControl = *legacy;
    const auto flag = json.find("isAccessControl");
    // A missing flag is written as null, not as false.
    accessControl["enable"] = flag == json.end() ? Json() : *flag;
    const auto vpn = json.find("vpnProps");
    if (vpn == json.end() || !vpn->is_object())
        return; // without vpnProps the legacy settings have nowhere to go
    (*vpn)["accessControl"] = std::move(accessControl);
}

} // namespace

Config Config::compatibleFromJson(Json json)
{
    // Config has no top-level accessControl field, so reading before this step would lose those
    // settings.
    migrateLegacyAccessControl(json);
    return fromJson<Config>(json);
}

std::optional<Profile> Config::currentProfile() const
{
    return ProfilesExt::getProfile(profiles, currentProfileId);
}

ORV_RECORD_IMPL(AppSettingProps)
ORV_RECORD_IMPL(WindowProps)
ORV_RECORD_IMPL(Config)

} // namespace orv
