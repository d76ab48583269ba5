#pragma once

// The services of the screen areas, built once over the application's own and handed to the
// engine before anything is loaded: every view-model QML makes reads them from its engine.

#include "app/PageContext.h"
#include "model/Timing.h"
#include "screens/client/ClientContext.h"
#include "screens/client/dashboard/DashboardModel.h"
#include "screens/client/live/LivePorts.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "screens/client/proxies/ProxyScreen.h"
#include "screens/panel/dashboard/CampusNetworkModel.h"
#include "screens/panel/dashboard/CarouselBannerModel.h"
#include "screens/settings/SettingsContext.h"
#include "widgets/grid/GridContext.h"

class QQmlEngine;

namespace orv {

class ImportPorts;
class LoginPorts;
class PagePorts;
class SettingsPorts;
class ProfileActions;
class ScreenPorts;
class SubscriptionCardPorts;
class TimerSource;
struct PanelServices;
struct ProfileServices;

class ScreenContexts {
public:
    // What the contexts are built over; the composition's, or a test's own.
    struct Parts {
        PagePorts& ports;
        ProfileActions& profileActions;
        LoginPorts& login;
        SubscriptionCardPorts& home;
        SettingsPorts& settings;
        LivePorts& live;
        // The panel client, the remote configuration and the account's holders.
        PanelServices& panel;
        const ProfileServices& profileServices;
        // The timer source of the screens' delays.
        TimerSource& timers;
        // None: the home screen imports nothing.
        ImportPorts* subscriptionImport = nullptr;
        // The controller's operations for the client screens; none: their calls are dropped.
        ClientOperations* operations = nullptr;
        // The proxy screens' actions; none: they only show.
        ProxyActions* proxies = nullptr;
        // The carousel's auto-play clock; none: the screens' timer source.
        TimerSource* carouselClock = nullptr;
        // The routing of the HTTP clients pages make; none: the application's proxy factory.
        HttpClient::ProxyDecision httpProxy;
        // Where the home models join the live home screens; required once a home screen is made.
        HomeTracker* homes = nullptr;

        // Every port, the subscription import's too, from the shell's one object of them all.
        static Parts of(ScreenPorts& ports, PanelServices& panel, const ProfileServices& profileServices,
                        TimerSource& timers);
    };

    explicit ScreenContexts(const Parts& parts);
    ScreenContexts(const ScreenContexts&) = delete;
    ScreenContexts& operator=(const ScreenContexts&) = delete;

    void provide(QQmlEngine& engine) const;

    const PageContext& page() const { return m_page; }
    const LiveContext& live() const { return m_live; }
    const SettingsContext& settings() const { return m_settings; }

private:
    PageContext m_page;
    std::unique_ptr<KitCampusDialogs> m_campusDialogs;
    CampusNetworkServices m_campus;
    CarouselServices m_carousel;
    DashboardServices m_dashboard;
    ProfilesContext m_profiles;
    Throttler m_liveThrottle;
    LiveContext m_live;
    ClientContext m_client;
    ProxyContext m_proxies;
    SettingsContext m_settings;
    GridContext m_grid;
};

} // namespace orv
