/*
 * Turns user toggles and window reports into changes of the state providers. The setting toggles
 * store a new value and stop there; none of them calls the core or the system itself. The window,
 * tray and page methods also drive the ports they were handed, and do without a port that is
 * absent.
 */
#include "app/controller/PlatformToggles.h"

#include "model/Detach.h"

#include <algorithm>

namespace orv {

PlatformToggles::PlatformToggles(StateProviders& providers, Selectors& selectors, PlatformTogglesDeps deps)
    : m_providers(providers), m_selectors(selectors), m_deps(deps)
{
}

void PlatformToggles::updateSystemColorSchemes(const ColorSchemes& schemes)
{
    m_providers.appSchemes.setState(schemes);
}

void PlatformToggles::updateBrightness(std::optional<Brightness> brightness)
{
    m_providers.appBrightness.setState(brightness);
}

void PlatformToggles::updateViewWidth(double width)
{
    // With a view the width is stored only in the post-frame callback, so until then toPage still
    // decides by the former width.
    if (m_deps.view)
        m_deps.view->addPostFrameCallback([this, width] { m_providers.viewWidth.setState(width); });
    else
        m_providers.viewWidth.setState(width);
}

void PlatformToggles::updateMode()
{
    m_providers.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        // Steps through rule, global, direct and back to rule. The change is made on a copy, which
        // is returned as the new state.
        switch (config.mode) {
        case Mode::rule:
            next.mode = Mode::global;
            break;
        case Mode::global:
            next.mode = Mode::direct;
            break;
        case Mode::direct:
            next.mode = Mode::rule;
            break;
        }
        return next;
    });
}

void PlatformToggles::changeMode(Mode mode)
{
    m_providers.patchClashConfig.updateState([mode](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.mode = mode;
        return next;
    });
}

void PlatformToggles::updateTun()
{
    m_providers.patchClashConfig.updateState([](const ClashConfig& config) -> std::optional<ClashConfig> {
        ClashConfig next = config;
        next.tun.enable = !config.tun.enable;
        return next;
    });
}

void PlatformToggles::updateSystemProxy()
{
    m_providers.networkSetting.updateState([](const NetworkProps& props) {
        NetworkProps next = props;
        next.systemProxy = !props.systemProxy;
        return next;
    });
}

void PlatformToggles::updateAutoLaunch()
{
    m_providers.appSetting.updateState([](const AppSettingProps& props) {
        AppSettingProps next = props;
        next.autoLaunch = !props.autoLaunch;
        return next;
    });
}

QCoro::Task<> PlatformToggles::updateVisible()
{
    if (!m_deps.window)
        co_return;
    auto asking = m_deps.window->isVisible();
    const std::optional<bool> visible = co_await asking;
    // Only a definite false shows the window; true and an unknown visibility both hide it.
    if (visible == false) {
        QCoro::Task<> show = m_deps.window->show();
        co_await show;
    } else {
        QCoro::Task<> hide = m_deps.window->hide();
        co_await hide;
    }
}

QCoro::Task<> PlatformToggles::updateTray()
{
    // Detached, so the caller does not wait for the tray to be redrawn.
    if (m_deps.tray)
        detach(m_deps.tray->update(m_selectors.trayState.value()));
    co_return;
}

void PlatformToggles::toPage(int index, bool hasAnimate)
{
    const QList<NavigationItem> items = m_selectors.currentNavigationsState.value().value;
    if (index < 0 || index >= items.size())
        return;
    // Stored before the view is checked, so the current page is recorded even when no page
    // controller exists to move.
    m_providers.currentPageLabel.setState(items[index].label);
    if (!m_deps.view || !m_deps.view->hasPageController())
        return;
    // The setting animates only in the mobile layout, while hasAnimate forces it anywhere. With
    // the setting on, a wide window and hasAnimate false, the page jumps.
    const bool animate = (m_providers.appSetting.state().isAnimateToPage && m_providers.viewWidth.isMobileView())
        || hasAnimate;
    if (animate)
        m_deps.view->animateToPage(index);
    else
        m_deps.view->jumpToPage(index);
}

void PlatformToggles::updateOrAddHotKeyAction(const HotKeyAction& hotKeyAction)
{
    QList<HotKeyAction> next = m_providers.hotKeyActions.state();
    // The list holds one entry per action: a known action is replaced in its place, which keeps
    // the order, and a new one goes to the end.
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&](const HotKeyAction& held) { return held.action == hotKeyAction.action; });
    if (it != next.end())
        *it = hotKeyAction;
    else
        next.append(hotKeyAction);
    m_providers.hotKeyActions.setState(next);
}

} // namespace orv
