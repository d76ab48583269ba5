#pragma once

// What the shell asks of the application controller: the window's and the host's events, the
// tray's items, the refresh timers and the start-up steps after the first frame. An adapter
// puts the real controller behind it; tests record the calls.

#include "model/Enums.h"
#include "model/ViewState.h"

#include <QCoroTask>

namespace orv {

class ShellController {
public:
    virtual ~ShellController() = default;

    // After the first frame.
    virtual QCoro::Task<> init() = 0;
    virtual void initLink() = 0;

    // The window's close button, and the host's quit request.
    virtual QCoro::Task<> handleBackOrExit() = 0;
    virtual QCoro::Task<> handleExit() = 0;
    virtual void savePreferencesDebounce() = 0;
    virtual QCoro::Task<> savePreferences() = 0;

    virtual void updateTray() = 0;
    virtual void updateViewWidth(double width) = 0;
    virtual void updateSystemColorSchemes(const ColorSchemes& schemes) = 0;

    // The refresh timers.
    virtual void updateGroupsDebounce() = 0;
    virtual QCoro::Task<> autoUpdateProfiles() = 0;

    // The tray's items.
    virtual void updateStart() = 0;
    virtual void changeMode(Mode mode) = 0;
    virtual void updateTun() = 0;
    virtual void updateSystemProxy() = 0;
    virtual void updateAutoLaunch() = 0;
};

} // namespace orv
