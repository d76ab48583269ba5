#pragma once

// The services of the screen areas, built once over the application's own and handed to the
// engine before anything is loaded: every view-model QML makes reads them from its engine.

#include "app/PageContext.h"
#include "screens/client/dashboard/DashboardModel.h"
#include "screens/client/live/LivePorts.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "screens/panel/dashboard/CampusNetworkModel.h"
#include "screens/panel/dashboard/CarouselBannerModel.h"

class QQmlEngine;

namespace orv {

class ImportPorts;
class LoginPorts;
class PagePorts;
class SettingsPorts;
class ProfileActions;
class SubscriptionCardPorts;
class TimerSource;

class ScreenContexts {
public:
    // `subscriptionImport`: none, the home screen imports nothing. `carouselClock`: the
    // carousel's auto-play clock; none: the event loop's.
    ScreenContexts(PagePorts& ports, ProfileActions& profileActions, LoginPorts& login, SubscriptionCardPorts& home,
                   SettingsPorts& settings, LivePorts& live, ImportPorts* subscriptionImport,
                   TimerSource* carouselClock = nullptr);
    ScreenContexts(const ScreenContexts&) = delete;
    ScreenContexts& operator=(const ScreenContexts&) = delete;

    void provide(QQmlEngine& engine) const;

    const PageContext& page() const { return m_page; }
    const LiveContext& live() const { return m_live; }

private:
    PageContext m_page;
    CampusNetworkServices m_campus;
    CarouselServices m_carousel;
    DashboardServices m_dashboard;
    ProfilesContext m_profiles;
    LiveContext m_live;
};

} // namespace orv
