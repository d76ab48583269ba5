#pragma once

// One run's core link: the socket server and core process (ClashService) and the typed
// operations over it (ClashCore). The host owns one and hands it to the composition, which
// hands it on; the socket is bound and the core started at the first use.

#include "bridge/ClashCore.h"
#include "bridge/ClashService.h"

namespace orv {

class CoreLink {
public:
    // `timers`: the run's, which outlives the link.
    explicit CoreLink(TimerSource& timers) : m_service(ClashService::Options{.timers = &timers}) {}
    CoreLink(const CoreLink&) = delete;
    CoreLink& operator=(const CoreLink&) = delete;

    ClashService& service()
    {
        if (!m_started) {
            m_started = true;
            m_service.start();
        }
        return m_service;
    }
    ClashCore& core()
    {
        service();
        return m_core;
    }

private:
    ClashService m_service;
    ClashCore m_core{m_service};
    bool m_started = false;
};

} // namespace orv
