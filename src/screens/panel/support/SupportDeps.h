#pragma once

// What the notice and ticket screens are built over. Members left empty take the process-wide
// ones: the panel client, the page ports, the window's dialogs, the timer source and the clock.

#include "model/TimerSource.h"

#include <QtGlobal>

#include <functional>

namespace orv {

class ApiService;
class DialogPresenter;
class PagePorts;

struct SupportDeps {
    ApiService* api = nullptr;
    PagePorts* ports = nullptr;
    DialogPresenter* dialogs = nullptr;
    TimerSource* timers = nullptr;
    // Now in milliseconds since the epoch; none: the wall clock.
    std::function<qint64()> nowMs;

    ApiService& apiOrDefault() const;
    PagePorts* portsOrDefault() const;
    DialogPresenter& dialogsOrDefault() const;
    TimerSource& timersOrDefault() const;
};

} // namespace orv
