#pragma once

// The controller operations the managers call, as a table of functions. The composition root
// fills it from the application controller; tests fill it with recorders. An unset member is
// skipped: the managers never fail because an operation is missing.

#include "model/AppState.h"
#include "model/CoreMessages.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace orv {

struct ManagerHooks {
    // Core events and core-bound state (the core event manager).
    std::function<void()> handleChangeProfile;
    std::function<void()> updateClashConfigDebounce;
    std::function<void(const Delay&)> setDelay;
    std::function<void()> updateGroupsDebounce;

    // Hot-key actions.
    std::function<void()> updateStart;
    std::function<QCoro::Task<>()> updateVisible;
    std::function<void()> updateMode;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateTun;

    // Tray.
    std::function<QCoro::Task<>()> updateTray;

    // Lifecycle and brightness.
    std::function<QCoro::Task<>()> savePreferences;
    std::function<void(std::optional<Brightness>)> updateBrightness;

    // Connectivity.
    std::function<QCoro::Task<>()> updateLocalIp;
    std::function<void()> addCheckIpNumDebounce;

    // Not the controller's: the frame renderer of the interface kit and the main window.
    struct Render {
        std::function<void()> pause;  // stops drawing a few seconds later unless resumed
        std::function<void()> resume;
        std::function<void()> active; // draws at once, then schedules the pause again
    } render;
    struct Window {
        std::function<QCoro::Task<>()> show;
    } window;
};

namespace detail {
// Calls a hook that may be unset; asynchronous ones are started and not awaited.
template <class F, class... A>
void callHook(const F& hook, A&&... args)
{
    if (hook)
        (void)hook(std::forward<A>(args)...);
}
} // namespace detail

} // namespace orv
