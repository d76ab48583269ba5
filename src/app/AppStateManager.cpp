/*
 * Turns application states, brightness changes and pointer hover into calls of the hooks handed
 * over at construction. A Qt state first goes through lifecycleStateOf(); the result decides
 * between saving and pausing or resuming. No state is remembered between calls, so a repeated
 * notification calls its hooks again.
 */
#include "app/AppStateManager.h"

namespace orv {

AppStateManager::AppStateManager(ManagerHooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks)) {}

AppLifecycleState AppStateManager::lifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    }
    // Reached only by a value outside the four cases, which counts as active.
    return AppLifecycleState::resumed;
}

void AppStateManager::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::paused || state == AppLifecycleState::inactive) {
        detail::callHook(m_hooks.savePreferences);
        detail::callHook(m_hooks.render.pause);
    } else {
        detail::callHook(m_hooks.render.resume);
    }
}

void AppStateManager::didChangePlatformBrightness(std::optional<Brightness> brightness)
{
    detail::callHook(m_hooks.updateBrightness, brightness);
}

void AppStateManager::onPointerHover()
{
    detail::callHook(m_hooks.render.resume);
}

} // namespace orv
