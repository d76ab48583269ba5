#include "screens/settings/config/SettingsResets.h"

#include "screens/settings/SettingsContext.h"

#include "app/Providers.h"

namespace orv {

void SettingsResets::resetNetwork()
{
    StateProviders& p = SettingsContext::providers();
    p.vpnSetting.setState(VpnProps{});
    p.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun = Tun{};
        return next;
    });
}

void SettingsResets::resetDns()
{
    SettingsContext::providers().patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.dns = Dns{};
        return next;
    });
}

} // namespace orv
