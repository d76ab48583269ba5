#pragma once

// The derived selectors: values computed from the state containers (and from each other) that
// tell their listeners only when the result differs. Families are selectors with arguments; each
// distinct argument list is its own member with its own cached value.

#include "app/Providers.h"
#include "app/SelectorStates.h"
#include "app/StateContainer.h"

#include "model/CoreMessages.h"

#include <QObject>

#include <functional>
#include <optional>
#include <tuple>

namespace orv {

// Whether a page counts as current although another page is: given the current page label and
// view mode. Compared by object, as a member of isCurrentPage is identified by its handler.
using PageHandler = std::function<bool(PageLabel current, ViewMode viewMode)>;

// The pure rules behind the selectors, callable without containers.
namespace SelectorRules {
QList<Group> currentGroups(Mode mode, const QList<Group>& groups);
int proxiesColumns(double viewWidth, ProxiesLayout layout);
int profileColumns(double viewWidth);
// Follows the chain of group choices from `proxyName`; a chain that comes back to a group it
// passed stops there.
ProxyCardState proxyCardState(
    const QString& proxyName, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap);
QString realTestUrl(const std::optional<QString>& testUrl, const AppSettingProps& appSetting);
std::optional<int> delay(const ProxyCardState& card, const QString& currentTestUrl, const DelayMap& delays);
QString proxyDesc(const Proxy& proxy, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap);
// The same, with the card resolved only when the proxy is a reported group.
QString proxyDesc(const Proxy& proxy, const QList<Group>& groups, const std::function<ProxyCardState()>& card);
std::optional<QString> selectedProxyName(
    const QString& groupName, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap);
NavigationItemMode navigationMode(double viewWidth);
QList<NavigationItem> currentNavigationItems(const QList<NavigationItem>& items, double viewWidth);
QList<NavigationItem> moreToolsItems(const QList<NavigationItem>& items, ViewMode viewMode);
HotKeyAction hotKeyAction(HotAction action, const QList<HotKeyAction>& actions);
} // namespace SelectorRules

class Selectors : public QObject {
    Q_OBJECT
public:
    explicit Selectors(StateProviders& providers, QObject* parent = nullptr);
    // Out of line: the members' destructors are many templates, which every source that destroys
    // the selectors would otherwise instantiate again.
    ~Selectors() override;

    StateProviders& providers;

    // Slices that more than one selector watches.
    Selector<bool> isStartSlice; // a run time is present
    Selector<ViewMode> viewMode; // the view mode of the width

    // Profiles and groups.
    Selector<std::optional<Profile>> currentProfile;
    Selector<OrderedMap<QString, QString>> selectedMap;
    Selector<GroupsState> currentGroupsState;
    Selector<GroupNamesState> groupNamesState;
    Selector<ProxiesSelectorState> proxiesSelectorState;
    Selector<ProfilesSelectorState> profilesSelectorState;
    Selector<int> getProxiesColumns;

    // Core, tray, dashboard and navigation.
    Selector<ProxyState> proxyState;
    Selector<TrayState> trayState;
    Selector<CoreState> coreState;
    Selector<ClashConfigState> clashConfigState;
    Selector<DashboardState> dashboardState;
    Selector<StartButtonSelectorState> startButtonSelectorState;
    Selector<NavigationItemsState> navigationsState;
    Selector<NavigationItemsState> currentNavigationsState;
    Selector<MoreToolsSelectorState> moreToolsSelectorState;
    Selector<HomeState> homeState;

    // Families.
    Selector<ProxyGroupSelectorState>& proxyGroupSelectorState(const QString& groupName);
    Selector<QString>& getRealTestUrl(const std::optional<QString>& testUrl = std::nullopt);
    Selector<ProxyCardState>& getProxyCardState(const QString& proxyName);
    // The measured delay shown for a card.
    Selector<std::optional<int>>& getDelay(
        const QString& proxyName, const std::optional<QString>& testUrl = std::nullopt);
    Selector<std::optional<QString>>& getProxyName(const QString& groupName);
    Selector<std::optional<QString>>& getSelectedProxyName(const QString& groupName);
    Selector<QString>& getProxyDesc(const Proxy& proxy);
    // `handler` is identified by its address; it must outlive the member.
    Selector<bool>& isCurrentPage(PageLabel pageLabel, const PageHandler* handler = nullptr);
    Selector<HotKeyAction>& getHotKeyAction(HotAction action);

private:
    using ProxyKey = std::tuple<QString, QString, std::optional<QString>>;
    SelectorFamily<QString, ProxyGroupSelectorState> m_proxyGroupSelectorState;
    SelectorFamily<std::optional<QString>, QString> m_getRealTestUrl;
    SelectorFamily<QString, ProxyCardState> m_getProxyCardState;
    SelectorFamily<std::pair<QString, std::optional<QString>>, std::optional<int>> m_getDelay;
    SelectorFamily<QString, std::optional<QString>> m_getProxyName;
    SelectorFamily<QString, std::optional<QString>> m_getSelectedProxyName;
    SelectorFamily<ProxyKey, QString> m_getProxyDesc;
    SelectorFamily<std::pair<PageLabel, const PageHandler*>, bool> m_isCurrentPage;
    SelectorFamily<HotAction, HotKeyAction> m_getHotKeyAction;
};

// The selectors over stateProviders(), created on first use.
Selectors& selectors();

} // namespace orv
