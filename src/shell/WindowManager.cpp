/*
 * Connects window events and the host's callbacks to the controller, the renderer and the stored
 * settings. The constructor starts watching the auto-launch setting and registers with
 * WindowExtManager, but window events arrive only after attach(). Controller tasks are started
 * detached, since the slots cannot wait for them.
 */
#include "shell/WindowManager.h"

#include "app/Providers.h"
#include "model/Detach.h"
#include "shell/ShellController.h"
#include "shell/Window.h"
#include "widgets/Render.h"

namespace orv {

WindowManager::WindowManager(ShellController& controller, StateProviders& providers, WindowExtManager& windowExt,
                             AutoLaunchUpdate autoLaunch, Debouncer& debouncer, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_providers(providers)
    , m_windowExt(windowExt)
    , m_autoLaunch(std::move(autoLaunch))
    , m_debouncer(debouncer)
{
    // The current value is not reported; only later changes are.
    m_autoLaunchValue = m_providers.appSetting.state().autoLaunch;
    connect(&m_providers.appSetting, &Observable::changed, this, &WindowManager::onAutoLaunchSetting);
    m_windowExt.addListener(this);
}

WindowManager::~WindowManager()
{
    m_windowExt.removeListener(this);
    // A delayed auto-launch call captures this object, so it must not fire after destruction.
    m_debouncer.cancel(DebounceTag::autoLaunch);
}

void WindowManager::attach(Window& window)
{
    connect(&window, &Window::closeRequested, this, &WindowManager::onClose);
    connect(&window, &Window::focused, this, &WindowManager::onFocus);
    connect(&window, &Window::blurred, this, &WindowManager::onBlur);
    connect(&window, &Window::minimized, this, &WindowManager::onMinimize);
    connect(&window, &Window::moved, this, &WindowManager::onMoved);
    connect(&window, &Window::resized, this, &WindowManager::onResized);
}

void WindowManager::onClose()
{
    detach(m_controller.handleBackOrExit(), QStringLiteral("handleBackOrExit failed: "));
}

void WindowManager::onFocus()
{
    // Focus resumes rendering and blur pauses it; without a renderer both do nothing.
    if (m_render)
        m_render->resume();
}

void WindowManager::onBlur()
{
    if (m_render)
        m_render->pause();
}

void WindowManager::onMinimize()
{
    // Moves and resizes only update the window setting and request no save themselves; minimising
    // does.
    m_controller.savePreferencesDebounce();
}

void WindowManager::onMoved(QPoint position)
{
    // Starts from the current props, so the size is kept: position (40, 25) sets left to 40 and
    // top to 25.
    m_providers.windowSetting.updateState([&](const WindowProps& props) {
        WindowProps next = props;
        next.top = position.y();
        next.left = position.x();
        return next;
    });
}

void WindowManager::onResized(QSize size)
{
    // The counterpart of onMoved: only width and height change, and the position is kept.
    m_providers.windowSetting.updateState([&](const WindowProps& props) {
        WindowProps next = props;
        next.width = size.width();
        next.height = size.height();
        return next;
    });
}

void WindowManager::onTaskbarCreated()
{
    m_controller.updateTray();
}

void WindowManager::onShouldTerminate()
{
    detach(m_controller.handleExit(), QStringLiteral("handleExit failed: "));
}

void WindowManager::onAutoLaunchSetting()
{
    const bool value = m_providers.appSetting.state().autoLaunch;
    // The signal covers the whole app setting, so a change to another field ends here.
    if (value == m_autoLaunchValue)
        return;
    // Remembered even when no callback is set, so the same value is not taken for a change later.
    m_autoLaunchValue = value;
    if (!m_autoLaunch)
        return;
    // The value is captured now, so the delayed call passes on the one that was compared above
    // rather than reading the setting again.
    m_debouncer.call(DebounceTag::autoLaunch,
        [this, value] { detach(m_autoLaunch(value), QStringLiteral("updateStatus failed: ")); });
}

} // namespace orv
