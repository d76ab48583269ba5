#pragma once

// The context a test's own engine hands its panel pages: the test's panel client, remote
// configuration and holders of the account, the process's preferences and dialogs, and the
// test's page ports and timer source.

#include "app/PageContext.h"
#include "bridge/Preferences.h"
#include "model/TimerSource.h"
#include "services/PanelServices.h"
#include "widgets/Dialogs.h"

namespace orvtest {

inline orv::PageContext pageContextWith(orv::PanelServices& panel, orv::PagePorts& ports, orv::TimerSource& timers)
{
    return orv::PageContext{.api = &panel.api,
                            .config = &panel.config,
                            .preferences = &orv::preferences(),
                            .subscribeInfo = &panel.subscribeInfo,
                            .userInfo = &panel.userInfo,
                            .paymentSuccess = &panel.paymentSuccess,
                            .ports = &ports,
                            .dialogs = orv::Dialogs::instance(),
                            .timers = &timers};
}

} // namespace orvtest
