/*
 * Restores settings by writing default-constructed records into the state containers. Where the
 * record is one field of the core configuration, the current configuration is copied, that field
 * replaced and the copy returned, so the other fields keep their values.
 */
#include "screens/settings/config/SettingsResets.h"

#include "screens/settings/SettingsContext.h"

#include "app/Providers.h"
#include "widgets/EngineContext.h"

namespace orv {

SettingsResets* SettingsResets::create(QQmlEngine* engine, QJSEngine*)
{
    // The engine owns it and deletes it with its other singletons.
    return new SettingsResets(engine::contextOf<SettingsContext>(*engine, "SettingsResets"));
}

SettingsResets::SettingsResets(const SettingsContext& context, QObject* parent)
    : QObject(parent)
    , m_providers(settingsProviders(context, *this))
{
}

void SettingsResets::resetNetwork()
{
    StateProviders& p = m_providers;
    // The VPN options are a state of their own and are replaced whole; tun needs the copy below.
    p.vpnSetting.setState(VpnProps{});
    p.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun = Tun{};
        return next;
    });
}

void SettingsResets::resetDns()
{
    m_providers.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.dns = Dns{};
        return next;
    });
}

} // namespace orv
