#pragma once

// The controller's exit sequence: each step of quitting under its own limit, a watchdog over the
// whole, and the back button's choice between hiding and quitting.

#include "app/ControllerPorts.h"
#include "app/Providers.h"

#include "model/Future.h"
#include "model/TimerSource.h"
#include "model/Timing.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class CoreSync;
namespace systemproxy {
class ProxyPlatform;
}

// The time limits of quitting: each step gets `step`, restoring the system proxy gets
// `systemProxy` (time for a hung earlier call of the tool to be stopped at the tool's own
// limit, then for the restore itself); the watchdog ends
// the process when the whole sequence has not finished after `watchdog`, and never before every
// step has had its full limit, so the system proxy and the settings are dealt with whatever
// stalls.
struct ExitTimeouts {
    Millis step{5'000};
    Millis watchdog{15'000};
    Millis systemProxy{30'000};

    // The watchdog in effect for `steps` ordinary steps and the system-proxy step.
    Millis watchdogFor(int steps) const;
};

struct ExitSequenceDeps {
    CoreControl* core = nullptr;     // required
    SystemControl* system = nullptr; // required
    systemproxy::ProxyPlatform* proxy = nullptr; // absent where the platform has none
    TimerSource* timers = nullptr;   // required
    ExitTimeouts exitTimeouts;
    // Ends the process at once when quitting stalls; none: _exit(0).
    std::function<void()> forceExit;
};

class ExitSequence {
public:
    // The core sync stops the core and saves the settings.
    ExitSequence(StateProviders& providers, CoreSync& coreSync, ExitSequenceDeps deps);

    QCoro::Task<> handleExit();
    QCoro::Task<> handleBackOrExit();

    bool isExiting() const { return m_exiting; }
    bool exitRequested() const { return m_exitRequested; }

private:
    TimerSource& timers() const;
    QCoro::Task<> guardedStep(const std::function<QCoro::Task<>()>& step, const Completer<bool>& done);
    QCoro::Task<bool> runExitStep(const QString& name, const std::function<QCoro::Task<>()>& step,
                                  std::optional<Millis> limit = std::nullopt);

    StateProviders& m_providers;
    CoreSync& m_coreSync;
    ExitSequenceDeps m_deps;
    bool m_exitRequested = false;
    bool m_exiting = false;
};

} // namespace orv
