#pragma once

// Switches the operating-system proxy with the proxy state: on while the proxy runs with the
// system-proxy setting on, off otherwise. The first state is applied at once, so a start clears
// whatever an earlier run left behind: the desktop's switcher then writes back what the user had
// before a run that ended without stopping (bridge/DesktopProxy.h).

#include "app/SelectorStates.h"

#include <QObject>

#include <optional>

namespace orv {

class Selectors;
namespace systemproxy {
class ProxyPlatform;
}

class ProxyManager final : public QObject {
    Q_OBJECT
public:
    // `proxy` may be null where the platform has no switcher: then nothing is switched.
    ProxyManager(Selectors& selectors, systemproxy::ProxyPlatform* proxy, QObject* parent = nullptr);

private:
    void onProxyStateChanged();
    void updateProxy(const ProxyState& state);

    Selectors& m_selectors;
    systemproxy::ProxyPlatform* m_proxy;
    std::optional<ProxyState> m_previous;
};

} // namespace orv
