#pragma once

// The composition root: builds the services, the state, the window and its managers, the tray
// and the controller, wires them together and brings the client up in order:
//   single-instance lock (a second copy hands over its link and leaves, before any core or
//   socket exists) → system version → core link bound and core started → live state, settings,
//   catalog → window set-up → the process's HTTP proxy decision → the interface (root window
//   hidden, route "/") → after the first frame: controller init, link listening, remote
//   configuration.

#include "app/AppLibrary.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQmlNetworkAccessManagerFactory;
class QQuickWindow;

namespace orv {

class AppController;
class AutoLaunch;
class ControllerWiring;
class DesktopUrlHandler;
class LinkOpener;
class MessageManagerState;
class RefreshTimers;
class Render;
class ShellAppearance;
class ShellController;
class ShellInteraction;
class Tray;
class Window;
class WindowFrameGate;
class WindowManager;

class Composition : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList arguments;
        QString version;           // the package version
        HostLink* host = nullptr;
        std::optional<int> systemVersion; // replaces the system's major version (tests)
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

    // The interface is torn down: link listening and both timers stop, the core socket goes,
    // the settings are saved, then the exit sequence runs.
    QCoro::Task<> dispose();

signals:
    void interfaceReady();

private:
    void connectHost();
    // False when another copy holds the lock; the link this copy was started with is handed to it.
    bool takeInstanceLock();
    void mendFolderModes();
    QCoro::Task<> startUp();
    void buildInterface(int version);
    // The application controller, the managers, the tray and the window manager.
    void wireControllerAndManagers();
    void afterFirstFrame();
    void afterNextFrame(std::function<void()> fn);

    Options m_options;
    std::unique_ptr<DesktopUrlHandler> m_urlHandler;
    std::unique_ptr<LinkOpener> m_linkOpener;
    std::unique_ptr<Window> m_window;
    // The engine's HTTP clients (pictures): outlives the engine.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> m_networkFactory;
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
    bool m_disposing = false;
};

} // namespace orv
