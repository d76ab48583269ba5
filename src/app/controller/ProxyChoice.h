#pragma once

// The controller's proxy choice: a pick in a group sent to the core (debounced per group), the
// current profile's picks and group, the delays and the sort of a group's proxies.

#include "app/ControllerPorts.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"

#include "model/TimerSource.h"
#include "model/Timing.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

class CoreSync;

struct ProxyChoiceDeps {
    CoreControl* core = nullptr;   // required
    TimerSource* timers = nullptr; // required
};

class ProxyChoice {
public:
    // The core sync reads the groups back after a pick.
    ProxyChoice(StateProviders& providers, Selectors& selectors, CoreSync& coreSync, ProxyChoiceDeps deps);
    ~ProxyChoice();
    ProxyChoice(const ProxyChoice&) = delete;
    ProxyChoice& operator=(const ProxyChoice&) = delete;

    void changeProxyDebounce(const QString& groupName, const QString& proxyName);
    QCoro::Task<> changeProxy(const QString& groupName, const QString& proxyName);
    void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName);
    void updateCurrentGroupName(const QString& groupName);
    std::optional<QString> getSelectedProxyName(const QString& groupName);
    std::optional<QString> getCurrentGroupName() const;
    QList<Group> getCurrentGroups();
    QString getRealTestUrl(const std::optional<QString>& testUrl);
    ProxyCardState getProxyCardState(const QString& proxyName);
    QList<Proxy> getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl);
    void setDelay(const Delay& delay);
    void addSortNum();

private:
    QCoro::Task<> changeProxyThenGroups(const QString& groupName, const QString& proxyName);
    Debouncer& debouncer();

    StateProviders& m_providers;
    Selectors& m_selectors;
    GlobalState& m_global;
    CoreSync& m_coreSync;
    ProxyChoiceDeps m_deps;
    std::optional<Debouncer> m_debouncer;
    QStringList m_changeProxyTags; // the per-group debounce tags in use
};

} // namespace orv
