#pragma once

// The application controller and the managers, put together for the shell: the controller
// built over the real core, system helpers, store, window, tray and launch at login; the
// shell's view of it (ShellController); the managers over the manager hooks.

#include "app/AppController.h"
#include "app/ManagerHooks.h"
#include "app/TrayManager.h"
#include "model/Detach.h"
#include "shell/ShellController.h"

#include <QObject>

#include <memory>

namespace orv {

class AppStateManager;
class ClashManager;
class ConnectivityManager;
class CoreLink;
class HotKeyBackend;
class HotKeyManager;
class NetworkInformationSource;
class PlatformStateFeed;
class MessageManagerState;
class ProxyManager;
class TimerSource;
class Render;
class ScreenPorts;
class ShellView;
class Tray;
class Window;

// The shell's calls, on the application controller.
class ControllerAdapter final : public ShellController {
public:
    explicit ControllerAdapter(AppController& controller) : m_c(controller) {}

    QCoro::Task<> init() override { return m_c.init(); }
    void initLink() override { m_c.initLink(); }
    QCoro::Task<> handleBackOrExit() override { return m_c.handleBackOrExit(); }
    QCoro::Task<> handleExit() override { return m_c.handleExit(); }
    void savePreferencesDebounce() override { m_c.savePreferencesDebounce(); }
    QCoro::Task<> savePreferences() override { return m_c.savePreferences(); }
    void updateTray() override { detach(m_c.updateTray()); }
    void updateViewWidth(double width) override { m_c.updateViewWidth(width); }
    void updateSystemColorSchemes(const ColorSchemes& schemes) override { m_c.updateSystemColorSchemes(schemes); }
    void updateGroupsDebounce() override { m_c.updateGroupsDebounce(); }
    QCoro::Task<> autoUpdateProfiles() override { return m_c.autoUpdateProfiles(); }
    void updateStart() override { m_c.updateStart(); }
    void changeMode(Mode mode) override { m_c.changeMode(mode); }
    void updateTun() override { m_c.updateTun(); }
    void updateSystemProxy() override { m_c.updateSystemProxy(); }
    void updateAutoLaunch() override { m_c.updateAutoLaunch(); }

private:
    AppController& m_c;
};

// Launch at login for the controller: the host's switch.
class AutoLaunchAdapter final : public AutoLaunchControl {
public:
    QCoro::Task<> updateStatus(bool isAutoLaunch) override;
};

// The controller, its ports and the managers, alive together.
class ControllerWiring {
public:
    // `tray` may be null where there is no tray; `render` wakes frames for tray clicks.
    // `screens` are the composition's, built before the interface.
    // `profiles`: the composition's profile services.
    // `link`, `timers` and `messages`: the composition's core link, timer source and toasts,
    // which outlive this wiring.
    ControllerWiring(CoreLink& link, TimerSource& timers, MessageManagerState& messages, Window& window,
                     ScreenPorts& screens, const ProfileServices& profiles, Tray* tray, Render* render);
    ~ControllerWiring();

    AppController& controller() { return *m_controller; }
    ShellController& shellController() { return *m_adapter; }

private:
    ManagerHooks hooks(Window& window, Render* render);

    CoreLink& m_link;
    std::unique_ptr<CoreControl> m_core;
    std::unique_ptr<SystemControl> m_system;
    std::unique_ptr<AutoLaunchAdapter> m_autoLaunch;
    ScreenPorts* m_screens = nullptr;
    std::unique_ptr<ShellView> m_view;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<ControllerAdapter> m_adapter;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<HotKeyBackend> m_hotKeyBackend;
    std::unique_ptr<HotKeyManager> m_hotKeyManager;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<PlatformStateFeed> m_platformFeed;
    std::unique_ptr<ClashManager> m_clashManager;
    std::unique_ptr<NetworkInformationSource> m_network;
    std::unique_ptr<ConnectivityManager> m_connectivity;
    std::unique_ptr<QObject> m_logContext; // queued log lines end with it
};

} // namespace orv
