#pragma once

// The controller's toggles and the window's inputs: the outbound mode, TUN, the system proxy,
// launch at login, the window's visibility, the tray, the page shown, the hot keys, and the
// desktop's colour schemes, brightness and the view's width as the window reports them.

#include "app/ControllerPorts.h"
#include "app/Providers.h"
#include "app/Selectors.h"

#include <QCoroTask>

#include <optional>

namespace orv {

struct PlatformTogglesDeps {
    ControllerView* view = nullptr; // none: no page is moved, the width is taken at once
    WindowControl* window = nullptr;
    TrayControl* tray = nullptr;
};

class PlatformToggles {
public:
    PlatformToggles(StateProviders& providers, Selectors& selectors, PlatformTogglesDeps deps);

    void updateMode();
    void changeMode(Mode mode);
    void updateTun();
    void updateSystemProxy();
    void updateAutoLaunch();
    QCoro::Task<> updateVisible();
    QCoro::Task<> updateTray();
    void toPage(int index, bool hasAnimate = false);
    void updateOrAddHotKeyAction(const HotKeyAction& hotKeyAction);
    void updateSystemColorSchemes(const ColorSchemes& schemes);
    void updateBrightness(std::optional<Brightness> brightness);
    void updateViewWidth(double width);

private:
    StateProviders& m_providers;
    Selectors& m_selectors;
    PlatformTogglesDeps m_deps;
};

} // namespace orv
