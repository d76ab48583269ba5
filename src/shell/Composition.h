#pragma once

// The composition root: builds the services, the state, the window and its managers, the tray
// and the controller, wires them together and brings the client up in order:
//   single-instance lock (a second copy hands over its link and leaves, before any core or
//   socket exists) → system version → core link bound and core started → live state, settings,
//   catalog → window set-up → the process's HTTP proxy decision → the interface (root window
//   hidden, route "/") → after the first frame: controller init, link listening, remote
//   configuration.

#include "bridge/ProxyCredential.h"
#include "model/ProfileServices.h"
#include "model/Timing.h"
#include "screens/client/home/HomeModel.h"
#include "services/HttpClient.h"
#include "shell/AppLibrary.h"
#include "shell/MessageManager.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQmlNetworkAccessManagerFactory;
class QQuickWindow;

namespace orv {

class AppController;
class AutoLaunch;
class ControllerWiring;
class CoreLink;
class DesktopUrlHandler;
class LinkOpener;
class MessageManagerState;
class PagePorts;
class RefreshTimers;
class Render;
class Request;
class ScreenContexts;
class ScreenPorts;
class ShellAppearance;
class ShellController;
class ShellInteraction;
class TimerSource;
class Tray;
class Window;
class WindowFrameGate;
class WindowManager;
struct PanelServices;

class Composition : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList arguments;
        QString version;           // the package version
        HostLink* host = nullptr;
        // The core link of the run: the host's, which outlives this composition.
        CoreLink* coreLink = nullptr;
        // The timer source of the run: the host's, which outlives this composition.
        TimerSource* timers = nullptr;
        std::optional<int> systemVersion; // replaces the system's major version (tests)
        TimerSource* carouselClock = nullptr; // the dashboard carousel's (tests); none: the run's
    };

    explicit Composition(Options options);
    ~Composition() override;

    // Start-up and the event loop; the process's exit code.
    int exec();

    Window& window() { return *m_window; }
    QQuickWindow* rootWindow() const;
    QQmlApplicationEngine* engine() const { return m_engine.get(); }
    Tray* tray() const { return m_tray.get(); }
    // None before the interface is built.
    AppController* controller() const;
    // The page ports the screens are handed; none before the interface is built.
    PagePorts* pagePorts() const;
    // The contexts handed to the engine; none before the interface is built.
    const ScreenContexts* screenContexts() const { return m_contexts.get(); }
    // The client of downloads and update checks; none before the interface is built.
    Request* downloader() const { return m_downloads.get(); }
    // The panel client, the remote configuration and the account's holders, for the run.
    PanelServices& panel() const { return *m_panel; }
    // The core link it was handed.
    CoreLink& coreLink() const { return *m_options.coreLink; }
    // The timer source it was handed.
    TimerSource& timers() const { return *m_options.timers; }
    // The toasts of the run.
    MessageManagerState& messages() const { return *m_messages; }
    // What profiles are downloaded, checked and stored with; unset before the interface is built.
    const ProfileServices& profileServices() const { return m_profileServices; }

    // The interface is torn down: link listening and both timers stop, the core socket goes,
    // the settings are saved, then the exit sequence runs.
    QCoro::Task<> dispose();

signals:
    void interfaceReady();

private:
    void connectHost();
    // False when another copy holds the lock; it is told of this launch and handed its link.
    bool takeInstanceLock();
    // A later launch: the host brings the window back (without a host, the window shows).
    void reopen();
    void mendFolderModes();
    QCoro::Task<> startUp();
    void buildInterface(int version);
    // The application controller, the managers, the tray and the window manager.
    void wireControllerAndManagers();
    void afterFirstFrame();
    void afterNextFrame(std::function<void()> fn);

    Options m_options;
    // Outlives everything that is handed its parts, and the remote configuration's first check,
    // which may still wait when this composition goes.
    std::shared_ptr<PanelServices> m_panel;
    // The debounced calls of the render pause and the launch-at-login switch.
    Debouncer m_debouncer;
    // The toasts of the run, and what the engine is handed of them.
    std::unique_ptr<MessageManagerState> m_messages;
    MessageLayerContext m_messageLayer;
    std::unique_ptr<DesktopUrlHandler> m_urlHandler;
    std::unique_ptr<LinkOpener> m_linkOpener;
    std::unique_ptr<Window> m_window;
    // The engine's HTTP clients (pictures): outlives the engine.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> m_networkFactory;
    // Outlive the engine whose view-models use them.
    std::unique_ptr<Request> m_downloads;
    std::unique_ptr<ProfilePaths> m_profilePaths;
    std::unique_ptr<ConfigValidator> m_profileValidator;
    ProfileServices m_profileServices;
    // The live home screens: the engine's home models join it, the screen ports and the shell's
    // view follow it; it outlives the engine.
    HomeTracker m_homes;
    std::unique_ptr<ScreenPorts> m_screens;
    std::unique_ptr<ScreenContexts> m_contexts;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<WindowFrameGate> m_frameGate;
    std::unique_ptr<Render> m_render;
    std::unique_ptr<ShellInteraction> m_interaction;
    std::unique_ptr<ShellAppearance> m_appearance;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<ControllerWiring> m_wiring;
    ShellController* m_controller = nullptr;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<RefreshTimers> m_timers;
    // The routing of the client's own HTTP requests, handed to every HTTP client it makes.
    const HttpClient::ProxyDecision m_httpProxy;
    // The mixed port while the proxy runs, read by the HTTP proxy decision from any thread.
    std::shared_ptr<std::atomic<int>> m_runningPort = std::make_shared<std::atomic<int>>(0);
    // The credential the running profile makes the core ask for, read by the decision likewise.
    std::shared_ptr<ProxyCredentialHolder> m_proxyCredential = std::make_shared<ProxyCredentialHolder>();
    bool m_disposing = false;
};

} // namespace orv
