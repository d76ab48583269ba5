#pragma once

// The context a test's own engine hands its panel pages: the process's panel client, the
// holders of the account and subscription, preferences, dialogs and timers, and the test's page ports.

#include "app/PageContext.h"
#include "bridge/Preferences.h"
#include "model/TimerSource.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "widgets/Dialogs.h"

namespace orvtest {

inline orv::PageContext pageContextWith(orv::PagePorts& ports)
{
    return orv::PageContext{.api = &orv::apiService(),
                            .preferences = &orv::preferences(),
                            .subscribeInfo = &orv::subscribeInfoProvider(),
                            .userInfo = &orv::userInfoProvider(),
                            .paymentSuccess = &orv::paymentSuccessNotifierProvider(),
                            .ports = &ports,
                            .dialogs = orv::Dialogs::instance(),
                            .timers = &orv::TimerSource::current()};
}

} // namespace orvtest
