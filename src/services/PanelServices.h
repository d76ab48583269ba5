#pragma once

// One run's panel services: the panel client, the remote configuration that picks its host and
// tells the update check where the manifest is, and the holders of what the panel said about
// the account. The composition owns one set and hands its parts to whatever uses them; a test
// builds its own.

#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"

namespace orv {

struct PanelServices {
    // `timers`: the panel client's waits between retries; it outlives the set.
    explicit PanelServices(TimerSource& timers) : api(ApiService::Options{.timers = &timers}) { api.setConfig(&config); }
    PanelServices(const PanelServices&) = delete;
    PanelServices& operator=(const PanelServices&) = delete;

    ApiService api;
    // The deployment's sources and resolvers.
    ConfigService config{api};
    SubscribeInfoNotifier subscribeInfo{api};
    UserInfoNotifier userInfo;
    PaymentSuccessNotifier paymentSuccess;
};

} // namespace orv
