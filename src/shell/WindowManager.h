#pragma once

// Turns the main window's events and the host's window events into controller calls and
// settings updates, and keeps launch at login in step with its setting.

#include "bridge/WindowExtManager.h"
#include "model/Timing.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>

namespace orv {

class Render;
class ShellController;
class StateProviders;
class Window;

class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    // Asks the host to switch launch at login; empty where there is no launch-at-login object.
    using AutoLaunchUpdate = std::function<QCoro::Task<>(bool)>;

    WindowManager(ShellController& controller, StateProviders& providers, WindowExtManager& windowExt,
                  AutoLaunchUpdate autoLaunch, Debouncer& debouncer, QObject* parent = nullptr);
    ~WindowManager() override;

    // Listens to the window's events from now on.
    void attach(Window& window);
    void setRender(Render* render) { m_render = render; }

    void onClose();
    void onFocus();
    void onBlur();
    void onMinimize();
    void onMoved(QPoint position);
    void onResized(QSize size);

    void onTaskbarCreated() override;
    void onShouldTerminate() override;

private:
    void onAutoLaunchSetting();

    ShellController& m_controller;
    StateProviders& m_providers;
    WindowExtManager& m_windowExt;
    AutoLaunchUpdate m_autoLaunch;
    Debouncer& m_debouncer;
    Render* m_render = nullptr;
    bool m_autoLaunchValue = false;
};

} // namespace orv
