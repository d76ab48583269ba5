#include "shell/WindowManager.h"

#include "app/Providers.h"
#include "model/CommonPrint.h"
#include "shell/ShellController.h"
#include "shell/Window.h"
#include "widgets/Render.h"

#include <exception>

namespace orv {

namespace {
// Runs a task without waiting for it; a failure ends that one run and is logged.
void detach(std::function<QCoro::Task<>()> start, const char* what)
{
    auto run = [](const std::function<QCoro::Task<>()>& startRef, const char* label) -> QCoro::Task<> {
        const std::function<QCoro::Task<>()> begin = startRef;
        try {
            QCoro::Task<> task = begin();
            co_await task;
        } catch (const std::exception& e) {
            commonPrint().log(QString::fromLatin1(label) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            commonPrint().log(QString::fromLatin1(label) + QStringLiteral(" failed"));
        }
    };
    (void)run(start, what);
}
} // namespace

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
    detach([this] { return m_controller.handleBackOrExit(); }, "handleBackOrExit");
}

void WindowManager::onFocus()
{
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
    m_controller.savePreferencesDebounce();
}

void WindowManager::onMoved(QPoint position)
{
    m_providers.windowSetting.updateState([&](const WindowProps& props) {
        WindowProps next = props;
        next.top = position.y();
        next.left = position.x();
        return next;
    });
}

void WindowManager::onResized(QSize size)
{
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
    detach([this] { return m_controller.handleExit(); }, "handleExit");
}

void WindowManager::onAutoLaunchSetting()
{
    const bool value = m_providers.appSetting.state().autoLaunch;
    if (value == m_autoLaunchValue)
        return;
    m_autoLaunchValue = value;
    if (!m_autoLaunch)
        return;
    m_debouncer.call(DebounceTag::autoLaunch, [this, value] {
        detach([this, value] { return m_autoLaunch(value); }, "updateStatus");
    });
}

} // namespace orv
