/*
 * Turns changes of the derived proxy state into start and stop calls on the platform switcher,
 * dropping repeats.
 */
#include "app/ProxyManager.h"

#include "app/Selectors.h"

#include "bridge/SystemProxy.h"
#include "model/Detach.h"

namespace orv {

ProxyManager::ProxyManager(Selectors& selectors, systemproxy::ProxyPlatform* proxy, QObject* parent)
    : QObject(parent), m_selectors(selectors), m_proxy(proxy)
{
    connect(&m_selectors.proxyState, &Observable::changed, this, &ProxyManager::onProxyStateChanged);
    // m_previous is still empty here, so even an "off" state gets through and leads to a stop.
    onProxyStateChanged();
}

void ProxyManager::onProxyStateChanged()
{
    const ProxyState next = m_selectors.proxyState.value();
    // A new port or bypass list counts as a different state, so a running system proxy is started
    // again with it.
    if (m_previous && *m_previous == next)
        return;
    m_previous = next;
    updateProxy(next);
}

void ProxyManager::updateProxy(const ProxyState& state)
{
    if (!m_proxy)
        return;
    // Started, not awaited: the switcher runs its calls in order and reports its own failures.
    if (state.isStart && state.systemProxy)
        detach(m_proxy->startProxy(state.port, state.bassDomain));
    else
        detach(m_proxy->stopProxy());
}

} // namespace orv
