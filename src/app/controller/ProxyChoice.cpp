/*
 * Sends a pick of a proxy in a group to the core after a per-group debounce, then has the core
 * sync read the groups back. The current profile's picks and group name are changed on a copy of
 * the profile, which is stored through the profiles provider; the other lookups pass on what the
 * selectors hold. A direct call of changeProxy sends at once and does not refresh the groups. A
 * group's proxy list is first filtered by the current group and then sorted by the style setting.
 */
#include "app/controller/ProxyChoice.h"

#include "app/controller/ControllerSupport.h"
#include "app/controller/CoreSync.h"

#include "model/Detach.h"
#include "model/Other.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// Case is ignored and a part of the name is enough: "My Global" counts as well as "GLOBAL".
bool isGlobalGroup(const QString& groupName)
{
    return groupName == u"GLOBAL"_s || groupName.toUpper().contains(u"GLOBAL"_s);
}

const QString kChangeProxyTag = u"changeProxy/"_s;

} // namespace

ProxyChoice::ProxyChoice(StateProviders& providers, Selectors& selectors, CoreSync& coreSync, ProxyChoiceDeps deps)
    : m_providers(providers), m_selectors(selectors), m_global(providers.global), m_coreSync(coreSync), m_deps(deps)
{
}

ProxyChoice::~ProxyChoice()
{
    // Pending picks must not reach a controller that is gone.
    if (!m_debouncer)
        return;
    // The queued calls hold this object's address, so each tag ever used is cancelled, whether or
    // not its call already ran.
    for (const QString& tag : std::as_const(m_changeProxyTags))
        m_debouncer->cancel(tag);
}

Debouncer& ProxyChoice::debouncer()
{
    return debouncerOn(m_debouncer, m_deps.timers);
}

void ProxyChoice::changeProxyDebounce(const QString& groupName, const QString& proxyName)
{
    QString chosen = proxyName;
    // Here the pick is stored in the profile first, and the name sent is the one the selectors
    // then report for the group, or the pick itself when they report none.
    if (isGlobalGroup(groupName) && (proxyName == u"DIRECT"_s || proxyName == u"REJECT"_s)) {
        updateCurrentSelectedMap(groupName, proxyName);
        chosen = getSelectedProxyName(groupName).value_or(proxyName);
    }
    // One pending pick per group: picks in different groups all reach the core.
    const QString tag = kChangeProxyTag + groupName;
    // A tag stays listed after its call has run, so a group picked in ten times still has one
    // entry.
    if (!m_changeProxyTags.contains(tag))
        m_changeProxyTags.append(tag);
    debouncer().call(tag, [this, groupName, chosen] { detach(changeProxyThenGroups(groupName, chosen)); });
}

QCoro::Task<> ProxyChoice::changeProxyThenGroups(const QString& groupRef, const QString& proxyRef)
{
    // Copies, since the references point into the debounced call, which may be gone once a wait
    // suspends.
    const QString groupName = groupRef;
    const QString proxyName = proxyRef;
    QCoro::Task<> change = changeProxy(groupName, proxyName);
    co_await change;
    auto refreshing = m_coreSync.updateGroups();
    co_await refreshing;
}

QCoro::Task<> ProxyChoice::changeProxy(const QString& groupRef, const QString& proxyRef)
{
    // Both names are copied into params before the first wait, so the references are not needed
    // after it.
    ChangeProxyParams params;
    params.groupName = groupRef;
    params.proxyName = proxyRef;
    auto changing = m_deps.core->changeProxy(params);
    co_await changing;
    // Done only after the core has finished the change; closing earlier could let new connections
    // start on the old pick.
    if (m_providers.appSetting.state().closeConnections)
        m_deps.core->closeConnections();
    m_coreSync.addCheckIpNumDebounce();
}

void ProxyChoice::updateCurrentSelectedMap(const QString& groupName, const QString& proxyName)
{
    const std::optional<Profile> current = m_global.config.currentProfile();
    if (!current)
        return;
    // An unchanged pick ends here without storing the profile again.
    const QString* held = current->selectedMap.find(groupName);
    if (held && *held == proxyName)
        return;
    Profile next = *current;
    OrderedMap<QString, QString> map = current->selectedMap;
    map.insert(groupName, proxyName);
    next.selectedMap = map;
    m_providers.profiles.setProfile(next);
}

void ProxyChoice::updateCurrentGroupName(const QString& groupName)
{
    const std::optional<Profile> current = m_global.config.currentProfile();
    // A profile with no group name yet differs from every name, so its first one is stored.
    if (!current || current->currentGroupName == groupName)
        return;
    Profile next = *current;
    next.currentGroupName = groupName;
    m_providers.profiles.setProfile(next);
}

std::optional<QString> ProxyChoice::getSelectedProxyName(const QString& groupName)
{
    return m_selectors.getSelectedProxyName(groupName).value();
}

std::optional<QString> ProxyChoice::getCurrentGroupName() const
{
    const std::optional<Profile> current = m_global.config.currentProfile();
    return current ? current->currentGroupName : std::nullopt;
}

QList<Group> ProxyChoice::getCurrentGroups()
{
    return m_selectors.currentGroupsState.value().value;
}

QString ProxyChoice::getRealTestUrl(const std::optional<QString>& testUrl)
{
    return m_selectors.getRealTestUrl(testUrl).value();
}

ProxyCardState ProxyChoice::getProxyCardState(const QString& proxyName)
{
    return m_selectors.getProxyCardState(proxyName).value();
}

QList<Proxy> ProxyChoice::getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl)
{
    const std::optional<QString> group = getCurrentGroupName();
    QList<Proxy> list;
    // The current group decides this, not the list passed in; without a current group nothing is
    // dropped.
    const bool dropBuiltIns = group && isGlobalGroup(*group);
    for (const Proxy& proxy : proxies) {
        if (dropBuiltIns && (proxy.name == u"DIRECT"_s || proxy.name == u"REJECT"_s))
            continue;
        list.append(proxy);
    }
    switch (m_providers.proxiesStyleSetting.state().sortType) {
    case ProxiesSortType::none:
        return list;
    case ProxiesSortType::delay: {
        // Delays are read once before the sort, so each comparison sees the same value for a name.
        QHash<QString, std::optional<int>> delays;
        for (const Proxy& proxy : std::as_const(list))
            delays.insert(proxy.name, m_selectors.getDelay(proxy.name, testUrl).value());
        const auto usable = [](const std::optional<int>& d) { return d && *d != -1; };
        // Proxies with no delay or with -1 go last and keep their order: 120, -1, 80, none becomes
        // 80, 120, -1, none.
        std::stable_sort(list.begin(), list.end(), [&](const Proxy& a, const Proxy& b) {
            const std::optional<int> da = delays.value(a.name);
            const std::optional<int> db = delays.value(b.name);
            if (!usable(da))
                return false;
            if (!usable(db))
                return true;
            return *da < *db;
        });
        return list;
    }
    case ProxiesSortType::name:
        std::stable_sort(list.begin(), list.end(), [](const Proxy& a, const Proxy& b) {
            return Other::sortByChar(Other::getPinyin(a.name), Other::getPinyin(b.name)) < 0;
        });
        return list;
    }
    // Reached only by a value outside the three sort types; the list is then filtered but
    // unsorted.
    return list;
}

void ProxyChoice::setDelay(const Delay& delay)
{
    m_providers.delayDataSource.setDelay(delay);
}

void ProxyChoice::addSortNum()
{
    m_providers.sortNum.add();
}

} // namespace orv
