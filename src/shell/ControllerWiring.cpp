/*
 * Builds the application controller, the objects it depends on and the managers that react to
 * state, and joins them to the core link and the screen ports. The constructor works in dependency
 * order: first the adapters, then the controller that is given pointers to them, then the
 * managers, which reach the controller through the callbacks made by hooks(). It also hands the
 * controller to objects that live outside this one, and the destructor takes those pointers back.
 * The link, window, screen ports, tray and render are borrowed, so they have to outlive this
 * object; Composition declares those it owns before its wiring member, which destroys them after
 * it.
 */
#include "shell/ControllerWiring.h"

#include "app/AppStateManager.h"
#include "app/ClashManager.h"
#include "app/ConnectivityManager.h"
#include "app/HotKeyBackendX11.h"
#include "app/HotKeyManager.h"
#include "app/ProxyManager.h"
#include "bridge/AppPath.h"
#include "bridge/AutoLaunch.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"
#include "bridge/CoreLink.h"
#include "bridge/LinkManager.h"
#include "bridge/Picker.h"
#include "bridge/PlatformHelpers.h"
#include "bridge/Preferences.h"
#include "bridge/System.h"
#include "bridge/SystemProxy.h"
#include "l10n/AppLocalizations.h"
#include "model/Detach.h"
#include "shell/ProcessWiring.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellView.h"
#include "shell/Tray.h"
#include "shell/Window.h"
#include "widgets/Render.h"

#include <unistd.h>

namespace orv {

// Completes only once the process-wide auto-launch call has completed, so an exception thrown
// there reaches whoever awaits this task.
QCoro::Task<> AutoLaunchAdapter::updateStatus(bool isAutoLaunch)
{
    QCoro::Task<> updating = autoLaunch().updateStatus(isAutoLaunch);
    co_await updating;
}

// The callbacks hold plain pointers to the controller, window and render, so none may be called
// after its target is gone.
ManagerHooks ControllerWiring::hooks(Window& window, Render* render)
{
    // Read once and copied into the callbacks: calling hooks() before the controller exists would
    // leave each of them with a null pointer.
    AppController* c = m_controller.get();
    ManagerHooks h;
    h.handleChangeProfile = [c] { c->handleChangeProfile(); };
    h.updateClashConfigDebounce = [c] { c->updateClashConfigDebounce(); };
    h.setDelay = [c](const Delay& delay) { c->setDelay(delay); };
    h.updateGroupsDebounce = [c] { c->updateGroupsDebounce(); };
    h.updateStart = [c] { c->updateStart(); };
    h.updateVisible = [c] { return c->updateVisible(); };
    h.updateMode = [c] { c->updateMode(); };
    h.updateSystemProxy = [c] { c->updateSystemProxy(); };
    h.updateTun = [c] { c->updateTun(); };
    h.updateTray = [c] { return c->updateTray(); };
    h.savePreferences = [c] { return c->savePreferences(); };
    h.updateBrightness = [c](std::optional<Brightness> b) { c->updateBrightness(b); };
    h.updateLocalIp = [c] { return c->updateLocalIp(); };
    h.addCheckIpNumDebounce = [c] { c->addCheckIpNumDebounce(); };
    // With a null render the three render hooks keep their default values.
    if (render) {
        h.render.pause = [render] { render->pause(); };
        h.render.resume = [render] { render->resume(); };
        h.render.active = [render] { render->active(); };
    }
    Window* w = &window;
    h.window.show = [w] { return w->show(); };
    return h;
}

// The tray passed in has no controller yet; Composition sets it right after this constructor
// returns.
ControllerWiring::ControllerWiring(CoreLink& link, TimerSource& timers, MessageManagerState& messages, Window& window,
                                   ScreenPorts& screens, const ProfileServices& profiles, Tray* tray, Render* render)
    : m_link(link), m_screens(&screens)
{
    m_core = std::make_unique<ClashCoreControl>(link.core(), &link.service());
    m_system = std::make_unique<SystemHelperControl>(system());
    m_autoLaunch = std::make_unique<AutoLaunchAdapter>();

    AppControllerDeps deps;
    deps.core = m_core.get();
    deps.system = m_system.get();
    deps.preferences = &preferences();
    deps.appPath = &appPath();
    deps.proxy = systemproxy::proxy();
    deps.window = &window;
    deps.tray = tray;
    deps.autoLaunch = m_autoLaunch.get();
    // One ScreenPorts object fills three roles for the controller: update checker, link launcher
    // and home scaffold.
    deps.updateChecker = m_screens;
    deps.urlLauncher = m_screens;
    deps.homeScaffold = m_screens;
    m_view = std::make_unique<ShellView>(window, messages, m_screens->homes());
    deps.view = m_view.get();
    deps.picker = &picker();
    deps.linkManager = &linkManager();
    deps.profileServices = profiles;
    deps.timers = &timers;
    // A quit that had to be cut short is not a clean end: say so in the exit code.
    deps.forceExit = [] { ::_exit(1); };
    deps.catalogText = [](const QString& key) { return AppLocalizations::messageByKey(key); };
    // The list is read during the call itself, on the calling thread; the coroutine only wraps the
    // result as an awaitable.
    deps.interfaces = []() -> QCoro::Task<QList<NetworkInterfaceInfo>> { co_return NetworkInterfaces::list(); };
    m_controller = std::make_unique<AppController>(stateProviders(), selectors(), std::move(deps));
    m_adapter = std::make_unique<ControllerAdapter>(*m_controller);
    // The reference runs both ways: the controller got the screen ports through its dependencies,
    // so they can learn of it only now that it exists.
    m_screens->setController(m_controller.get());
    link.service().setErrorSink(&m_controller->coreErrorSink());

    // The managers, outermost first (the window manager is the shell's own).
    const ManagerHooks h = hooks(window, render);
    m_trayManager = std::make_unique<TrayManager>(selectors(), h, tray);
    m_hotKeyBackend = std::make_unique<HotKeyBackendX11>();
    m_hotKeyManager = std::make_unique<HotKeyManager>(stateProviders(), h, *m_hotKeyBackend);
    m_screens->setHotKeyManager(m_hotKeyManager.get());
    m_proxyManager = std::make_unique<ProxyManager>(selectors(), systemproxy::proxy());
    m_appStateManager = std::make_unique<AppStateManager>(h);
    m_platformFeed = std::make_unique<PlatformStateFeed>(*m_appStateManager);
    m_clashManager = std::make_unique<ClashManager>(selectors(), h, link.core(), clashMessage(), timers);
    m_network = std::make_unique<NetworkInformationSource>();
    m_connectivity = std::make_unique<ConnectivityManager>(*m_network, ConnectivityManager::shellCallback(h));
    // The platform reports the connectivity it starts with; nothing may report a change later.
    detach(m_controller->updateLocalIp());

    m_logContext = std::make_unique<QObject>();
    ProcessWiring::attachClientLog(*m_controller, *m_logContext);
}

// This body runs before the members are destroyed, so the log, the core service and the screen
// ports let go of the controller and the hotkey manager while both still exist.
ControllerWiring::~ControllerWiring()
{
    ProcessWiring::detachClientLog();
    m_link.service().setErrorSink(nullptr);
    m_screens->setController(nullptr);
    m_screens->setHotKeyManager(nullptr);
}

} // namespace orv
