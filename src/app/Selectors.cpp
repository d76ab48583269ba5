/*
 * Derives the values that pages, tray, core and system proxy work from out of the state
 * containers. The SelectorRules functions compute from their arguments alone; the Selectors
 * constructor wraps them in Selector objects, each given a function and the observables it reads.
 * Selectors also feed one another, from the containers through currentProfile, selectedMap and
 * currentGroupsState to the combined records, so a selector must be constructed after those it
 * lists. Values that depend on a name or another key come from the m_ members, whose factories
 * build a selector for a key.
 */
#include "app/Selectors.h"

#include "model/Enums.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace orv {

namespace SelectorRules {

// Keeps the order of the input. Rule mode offers the visible groups except GLOBAL, URLTest and
// Fallback ones, global mode offers GLOBAL alone, and direct mode offers nothing.
QList<Group> currentGroups(Mode mode, const QList<Group>& groups)
{
    QList<Group> out;
    switch (mode) {
    case Mode::rule:
        for (const auto& group : groups) {
            // An empty optional is unequal to false, so only an explicit false gets past this
            // test.
            if (group.hidden != false)
                continue; // hidden, or no flag at all
            if (group.name == u"GLOBAL")
                continue;
            if (group.type == GroupType::URLTest || group.type == GroupType::Fallback)
                continue;
            out.append(group);
        }
        break;
    case Mode::global:
        for (const auto& group : groups)
            if (group.name == u"GLOBAL")
                out.append(group);
        break;
    case Mode::direct:
        break;
    }
    return out;
}

int proxiesColumns(double viewWidth, ProxiesLayout layout)
{
    if (viewWidth > 1600)
        return 2;
    // A width of 1000 gives ceil(3.33) = 4, hence 3 columns loose, 4 standard and 5 tight. The
    // clamp comes before the layout step, so loose can go down to 1 and tight up to 6.
    const int c = std::clamp(int(std::ceil(viewWidth / 300)), 2, 5);
    switch (layout) {
    case ProxiesLayout::loose:
        return c - 1;
    case ProxiesLayout::standard:
        return c;
    case ProxiesLayout::tight:
        return c + 1;
    }
    // Reached only by a value outside the listed layouts.
    return c;
}

int profileColumns(double viewWidth)
{
    // Counts whole columns of 350: a width of 1000 gives 2, while 200 gives 0, which is raised to
    // 1.
    return std::max(1, int(std::floor(viewWidth / 350)));
}

// Follows nested groups to the proxy they lead to at present. If A has chosen group B and B has
// chosen proxy P, the result is P with B's test address. A name that is no group comes back at
// once, without an address.
ProxyCardState proxyCardState(
    const QString& proxyName, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap)
{
    ProxyCardState state { proxyName, std::nullopt };
    QSet<QString> visited;
    // A group without a selection gives an empty name and ends the walk; its test address stays in
    // the result.
    while (!state.proxyName.isEmpty()) {
        const auto group = GroupsExt::getGroup(groups, state.proxyName);
        if (!group)
            break;
        // With A choosing B and B choosing A, the walk stops when A comes up the second time and
        // returns A with B's address. Without the set it would never end.
        if (visited.contains(group->name))
            break; // the choices lead back to a group already passed
        visited.insert(group->name);
        // The name and the address are replaced together, so the address is that of the group
        // which made the last choice, not of the first one.
        state = ProxyCardState { group->getCurrentSelectedName(selectedMap.value(group->name).value_or(QString())),
            group->testUrl };
    }
    return state;
}

QString realTestUrl(const std::optional<QString>& testUrl, const AppSettingProps& appSetting)
{
    // An empty text counts as no address and falls back to the setting as well.
    return testUrl && !testUrl->isEmpty() ? *testUrl : appSetting.testUrl;
}

std::optional<int> delay(const ProxyCardState& card, const QString& currentTestUrl, const DelayMap& delays)
{
    // Delays are filed first by test address and then by name, so the card's own address takes
    // precedence; with the wrong address a measured delay would not be found.
    const QString testUrl = card.testUrl && !card.testUrl->isEmpty() ? *card.testUrl : currentTestUrl;
    const auto* inner = delays.find(testUrl);
    if (!inner)
        return std::nullopt;
    const auto* value = inner->find(card.proxyName);
    // A name without an entry and an entry without a number both come out as nullopt.
    return value ? *value : std::nullopt;
}

// The card comes as a function so that it is worked out only once the proxy has proved to be a
// known group. A proxy of type Selector that leads to P reads "Selector(P)", or "Selector(*)" when
// the chain ends in an empty name.
QString proxyDesc(const Proxy& proxy, const QList<Group>& groups, const std::function<ProxyCardState()>& card)
{
    if (!GroupTypeExtension::valueList().contains(proxy.type))
        return proxy.type;
    if (!GroupsExt::getGroup(groups, proxy.name))
        return proxy.type;
    const QString name = card().proxyName;
    return proxy.type + u'(' + (name.isEmpty() ? QStringLiteral("*") : name) + u')';
}

QString proxyDesc(const Proxy& proxy, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap)
{
    return proxyDesc(proxy, groups, [&] { return proxyCardState(proxy.name, groups, selectedMap); });
}

// Takes a single step, unlike proxyCardState, so the result may itself be the name of a group.
// nullopt means the group is unknown; a known group gives a text, which can be empty.
std::optional<QString> selectedProxyName(
    const QString& groupName, const QList<Group>& groups, const OrderedMap<QString, QString>& selectedMap)
{
    const auto group = GroupsExt::getGroup(groups, groupName);
    if (!group)
        return std::nullopt;
    return group->getCurrentSelectedName(selectedMap.value(groupName).value_or(QString()));
}

NavigationItemMode navigationMode(double viewWidth)
{
    // A width of exactly 600 still counts as mobile.
    return viewWidth <= 600 ? NavigationItemMode::mobile : NavigationItemMode::desktop;
}

QList<NavigationItem> currentNavigationItems(const QList<NavigationItem>& items, double viewWidth)
{
    const auto mode = navigationMode(viewWidth);
    QList<NavigationItem> out;
    for (const auto& item : items)
        if (item.modes.contains(mode))
            out.append(item);
    return out;
}

// An item marked both "more" and "desktop" is listed in the mobile view only; one marked "more"
// without "desktop" is listed in every view mode.
QList<NavigationItem> moreToolsItems(const QList<NavigationItem>& items, ViewMode viewMode)
{
    QList<NavigationItem> out;
    for (const auto& item : items)
        if (item.modes.contains(NavigationItemMode::more)
            && (!item.modes.contains(NavigationItemMode::desktop) || viewMode == ViewMode::mobile))
            out.append(item);
    return out;
}

HotKeyAction hotKeyAction(HotAction action, const QList<HotKeyAction>& actions)
{
    for (const auto& binding : actions)
        if (binding.action == action)
            return binding;
    // An action nobody has bound gets a binding without a key, so callers need not deal with a
    // missing result. Among duplicates the first one wins.
    return HotKeyAction { .action = action, .key = std::nullopt, .modifiers = {} };
}

} // namespace SelectorRules

using namespace SelectorRules;

template <class T> using Own = std::unique_ptr<Selector<T>>;

// The observables listed after each function must cover what the function reads. One left out
// would leave the value stale until another source happens to change.
Selectors::Selectors(StateProviders& p, QObject* parent)
    : QObject(parent)
    , providers(p)
    , isStartSlice([&p] { return p.runTime.isStart(); }, { &p.runTime }, this)
    , viewMode([&p] { return p.viewWidth.viewMode(); }, { &p.viewWidth }, this)
    , currentProfile([&p] { return ProfilesExt::getProfile(p.profiles.state(), p.currentProfileId.state()); },
          { &p.currentProfileId, &p.profiles }, this)
    , selectedMap(
          [this] {
              // No current profile reads as an empty map, which spares the selectors below a check
              // of their own.
              const auto& profile = currentProfile.value();
              return profile ? profile->selectedMap : OrderedMap<QString, QString> {};
          },
          { &currentProfile }, this)
    , currentGroupsState(
          [&p] { return GroupsState { currentGroups(p.patchClashConfig.state().mode, p.groups.state()) }; },
          { &p.patchClashConfig, &p.groups }, this)
    , groupNamesState(
          [this] {
              // A change inside a group, such as other proxies, yields the same names and so goes
              // no further than this selector.
              GroupNamesState out;
              for (const auto& group : currentGroupsState.value().value)
                  out.groupNames.append(group.name);
              return out;
          },
          { &currentGroupsState }, this)
    , proxiesSelectorState(
          [this] {
              const auto& profile = currentProfile.value();
              return ProxiesSelectorState { groupNamesState.value().groupNames,
                  profile ? profile->currentGroupName : std::nullopt };
          },
          { &groupNamesState, &currentProfile }, this)
    , profilesSelectorState(
          [&p] {
              return ProfilesSelectorState { p.profiles.state(), p.currentProfileId.state(),
                  profileColumns(p.viewWidth.state()) };
          },
          { &p.currentProfileId, &p.profiles, &p.viewWidth }, this)
    , getProxiesColumns([&p] { return proxiesColumns(p.viewWidth.state(), p.proxiesStyleSetting.state().layout); },
          { &p.viewWidth, &p.proxiesStyleSetting }, this)
    , proxyState(
          [this, &p] {
              // Follows isStartSlice and not runTime: the run time may change while the proxy
              // runs, but the slice stays true and causes no new proxy state.
              const auto& network = p.networkSetting.state();
              return ProxyState { isStartSlice.value(), network.systemProxy, network.bypassDomain,
                  p.patchClashConfig.state().mixedPort };
          },
          { &isStartSlice, &p.networkSetting, &p.patchClashConfig }, this)
    , trayState(
          [this, &p] {
              const auto& clash = p.patchClashConfig.state();
              const auto& app = p.appSetting.state();
              // Designated initialisers must keep the order in which TrayState declares its
              // fields.
              return TrayState { .mode = clash.mode,
                  .port = clash.mixedPort,
                  .autoLaunch = app.autoLaunch,
                  .systemProxy = p.networkSetting.state().systemProxy,
                  .tunEnable = clash.tun.enable,
                  .isStart = isStartSlice.value(),
                  .locale = app.locale,
                  .brightness = p.appBrightness.state(),
                  .groups = p.groups.state(),
                  .selectedMap = selectedMap.value() };
          },
          { &isStartSlice, &p.networkSetting, &p.patchClashConfig, &p.appSetting, &p.groups, &p.appBrightness,
              &selectedMap },
          this)
    , coreState(
          [this, &p] {
              CoreState out;
              out.vpnProps = p.vpnSetting.state();
              out.onlyStatisticsProxy = p.appSetting.state().onlyStatisticsProxy;
              // A profile without a label goes by its id. Without a current profile the name keeps
              // its default.
              if (const auto& profile = currentProfile.value())
                  out.currentProfileName = profile->label.value_or(profile->id);
              return out; // bypass domains travel only with the initial state
          },
          { &p.vpnSetting, &currentProfile, &p.appSetting }, this)
    , clashConfigState(
          [&p] {
              return ClashConfigState { p.overrideDns.state(), p.patchClashConfig.state() };
          },
          { &p.patchClashConfig, &p.overrideDns }, this)
    , dashboardState(
          [&p] {
              return DashboardState { p.appSetting.state().dashboardWidgets, p.viewWidth.state() };
          },
          { &p.appSetting, &p.viewWidth }, this)
    , startButtonSelectorState(
          [&p] {
              return StartButtonSelectorState { p.init.state(), !p.profiles.state().isEmpty() };
          },
          { &p.init, &p.profiles }, this)
    , navigationsState([&p] { return NavigationItemsState { navigationItems(p.appSetting.state().openLogs) }; },
          { &p.appSetting }, this)
    , currentNavigationsState(
          [this, &p] {
              // Narrows the list navigationsState has built, so whether the logs page appears is
              // decided there alone.
              return NavigationItemsState { currentNavigationItems(
                  navigationsState.value().value, p.viewWidth.state()) };
          },
          { &p.viewWidth, &navigationsState }, this)
    ,
    // These three also follow the view mode, so a width change alone reaches the layout.
    moreToolsSelectorState(
        [this] { return MoreToolsSelectorState { moreToolsItems(navigationsState.value().value, viewMode.value()) }; },
        { &viewMode, &navigationsState }, this)
    , homeState(
          [this, &p] {
              return HomeState { p.currentPageLabel.state(), currentNavigationsState.value().value, viewMode.value(),
                  p.appSetting.state().locale };
          },
          { &p.currentPageLabel, &currentNavigationsState, &viewMode, &p.appSetting }, this)
    , m_proxyGroupSelectorState([this](const QString& groupName) {
        auto& p = providers;
        // `&p` binds to the providers object and not to the local name, so it stays valid after
        // the factory returns. groupName is only a reference parameter and has to be copied. The
        // factories below follow the same pattern.
        return std::make_unique<Selector<ProxyGroupSelectorState>>(
            [this, &p, groupName] {
                // Looks in the filtered list, so a group that is hidden or outside the current
                // mode reads like an unknown one: no address, type Selector and no proxies.
                const auto group = GroupsExt::getGroup(currentGroupsState.value().value, groupName);
                const auto& style = p.proxiesStyleSetting.state();
                return ProxyGroupSelectorState { group ? group->testUrl : std::nullopt, style.sortType, style.cardType,
                    p.sortNum.state(), group ? group->type : GroupType::Selector, group ? group->all.toList() : QList<Proxy> {},
                    getProxiesColumns.value() };
            },
            std::vector<Observable*> { &p.proxiesStyleSetting, &currentGroupsState, &p.sortNum, &getProxiesColumns });
    })
    , m_getRealTestUrl([this](const std::optional<QString>& testUrl) {
        auto& p = providers;
        return std::make_unique<Selector<QString>>([&p, testUrl] { return realTestUrl(testUrl, p.appSetting.state()); },
            std::vector<Observable*> { &p.appSetting });
    })
    , m_getProxyCardState([this](const QString& proxyName) {
        auto& p = providers;
        return std::make_unique<Selector<ProxyCardState>>(
            [this, &p, proxyName] { return proxyCardState(proxyName, p.groups.state(), selectedMap.value()); },
            std::vector<Observable*> { &p.groups, &selectedMap });
    })
    , m_getDelay([this](const std::pair<QString, std::optional<QString>>& key) {
        auto& p = providers;
        // Created before the member so that they are told of a change first.
        auto& testUrl = getRealTestUrl(key.second);
        // The card turns a group's name into the proxy behind it and brings that group's address;
        // testUrl serves only when the card has none. The new selector keeps references to both,
        // so they must live as long as it does.
        auto& card = getProxyCardState(key.first);
        return std::make_unique<Selector<std::optional<int>>>(
            [&p, &testUrl, &card] { return delay(card.value(), testUrl.value(), p.delayDataSource.state()); },
            std::vector<Observable*> { &testUrl, &card, &p.delayDataSource });
    })
    , m_getProxyName([this](const QString& groupName) {
        // The stored choice as it is, without asking the group; nullopt when the profile holds
        // none for this name.
        return std::make_unique<Selector<std::optional<QString>>>(
            [this, groupName] { return selectedMap.value().value(groupName); },
            std::vector<Observable*> { &selectedMap });
    })
    , m_getSelectedProxyName([this](const QString& groupName) {
        auto& p = providers;
        auto& proxyName = getProxyName(groupName);
        return std::make_unique<Selector<std::optional<QString>>>(
            [&p, &proxyName, groupName]() -> std::optional<QString> {
                const auto group = GroupsExt::getGroup(p.groups.state(), groupName);
                if (!group)
                    return std::nullopt;
                // Here the group has the last word: it receives the stored choice, or an empty
                // text when there is none.
                return group->getCurrentSelectedName(proxyName.value().value_or(QString()));
            },
            std::vector<Observable*> { &proxyName, &p.groups });
    })
    , m_getProxyDesc([this](const ProxyKey& key) {
        auto& p = providers;
        // Rebuilt from the key, so proxies with equal name, type and now can share one selector.
        const Proxy proxy { std::get<0>(key), std::get<1>(key), std::get<2>(key) };
        auto& card = getProxyCardState(proxy.name);
        return std::make_unique<Selector<QString>>(
            [&p, &card, proxy] { return proxyDesc(proxy, p.groups.state(), [&card] { return card.value(); }); },
            std::vector<Observable*> { &card, &p.groups });
    })
    , m_isCurrentPage([this](const std::pair<PageLabel, const PageHandler*>& key) {
        auto& p = providers;
        return std::make_unique<Selector<bool>>(
            [this, &p, key] {
                // A page is current under its own label. Otherwise its handler decides from the
                // current label and the view mode; without a handler, or with an empty one, the
                // answer is no.
                const PageLabel current = p.currentPageLabel.state();
                if (key.first == current)
                    return true;
                if (!key.second || !*key.second)
                    return false;
                return (*key.second)(current, viewMode.value());
            },
            std::vector<Observable*> { &p.currentPageLabel, &viewMode });
    })
    , m_getHotKeyAction([this](HotAction action) {
        auto& p = providers;
        return std::make_unique<Selector<HotKeyAction>>(
            [&p, action] { return hotKeyAction(action, p.hotKeyActions.state()); },
            std::vector<Observable*> { &p.hotKeyActions });
    })
{
}

Selectors::~Selectors() = default;

Selector<ProxyGroupSelectorState>& Selectors::proxyGroupSelectorState(const QString& groupName)
{
    // A name that matches no group gets a selector too; it fills in once currentGroupsState holds
    // such a group.
    return m_proxyGroupSelectorState(groupName);
}

Selector<QString>& Selectors::getRealTestUrl(const std::optional<QString>& testUrl)
{
    return m_getRealTestUrl(testUrl);
}

Selector<ProxyCardState>& Selectors::getProxyCardState(const QString& proxyName)
{
    return m_getProxyCardState(proxyName);
}

Selector<std::optional<int>>& Selectors::getDelay(const QString& proxyName, const std::optional<QString>& testUrl)
{
    // nullopt and an empty address are different keys, although both resolve to the default
    // address of the settings.
    return m_getDelay({ proxyName, testUrl });
}

Selector<std::optional<QString>>& Selectors::getProxyName(const QString& groupName)
{
    return m_getProxyName(groupName);
}

Selector<std::optional<QString>>& Selectors::getSelectedProxyName(const QString& groupName)
{
    return m_getSelectedProxyName(groupName);
}

Selector<QString>& Selectors::getProxyDesc(const Proxy& proxy)
{
    // The order must match the std::get indexes in m_getProxyDesc. Name and type are both text, so
    // swapping them would still compile.
    return m_getProxyDesc({ proxy.name, proxy.type, proxy.now });
}

Selector<bool>& Selectors::isCurrentPage(PageLabel pageLabel, const PageHandler* handler)
{
    // The handler's address is part of the key and is followed again on later changes. The handler
    // must therefore outlive the selector, and a copy at another address counts as a different
    // key.
    return m_isCurrentPage({ pageLabel, handler });
}

Selector<HotKeyAction>& Selectors::getHotKeyAction(HotAction action)
{
    return m_getHotKeyAction(action);
}

Selectors& selectors()
{
    // The first call also creates the state containers if need be, so the global state must be
    // loaded before it.
    static Selectors* instance = new Selectors(stateProviders()); // lives for the process
    return *instance;
}

} // namespace orv
