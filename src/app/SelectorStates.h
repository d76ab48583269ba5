/*
 * Gathers fields from several containers into single records that can be compared in one step.
 * Each struct defaults operator== over its fields, and its ORV_VALUE line names the same fields
 * for helpers such as recordHash, which SelectorStates.cpp completes. A new field therefore goes
 * into both the struct and its macro line. VM2 stands apart, with text and hash declared by hand
 * for one pair of types.
 */
#pragma once

// The values the derived selectors hand out: small records compared by content, so a selector
// that recomputes an equal value tells nobody.

#include "model/AppState.h"
#include "model/ClashConfig.h"
#include "model/Enums.h"
#include "model/Group.h"
#include "model/OrderedMap.h"
#include "model/Profile.h"
#include "model/Record.h"
#include "model/ViewState.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

// A pair of two values, compared by content.
template <class A, class B> struct VM2 {
    A a;
    B b;

    bool operator==(const VM2&) const = default;
};
// "VM2<bool, List<String>>(a: true, b: [x])"
QString toText(const VM2<bool, QList<QString>>& value);
// Only this pair of types has a text and a hash. Another VM2 can be compared, but needs overloads
// of its own for these.
std::size_t recordHash(const VM2<bool, QList<QString>>& value);

struct StartButtonSelectorState {
    bool isInit = false;
    // True as soon as the profile list is not empty, whether or not one of them is current.
    bool hasProfile = false;
    bool operator==(const StartButtonSelectorState&) const = default;
};
ORV_VALUE(StartButtonSelectorState, isInit, hasProfile)

struct ProfilesSelectorState {
    QList<Profile> profiles;
    std::optional<QString> currentProfileId;
    // From profileColumns, so at least 1.
    int columns = 1;
    bool operator==(const ProfilesSelectorState&) const = default;
};
ORV_VALUE(ProfilesSelectorState, profiles, currentProfileId, columns)

struct TrayState {
    Mode mode = Mode::rule;
    int port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    std::optional<Brightness> brightness;
    // The full list, with hidden groups and regardless of the mode, unlike GroupsState from
    // currentGroupsState.
    QList<Group> groups;
    // The choices of the current profile; empty when there is none.
    OrderedMap<QString, QString> selectedMap;
    bool operator==(const TrayState&) const = default;
};
ORV_VALUE(TrayState, mode, port, autoLaunch, systemProxy, tunEnable, isStart, locale, brightness, groups, selectedMap)

struct HomeState {
    PageLabel pageLabel = PageLabel::dashboard;
    // Already filtered for the current width.
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::mobile;
    std::optional<QString> locale;
    bool operator==(const HomeState&) const = default;
};
ORV_VALUE(HomeState, pageLabel, navigationItems, viewMode, locale)

struct ProxiesSelectorState {
    QList<QString> groupNames;
    // Comes from the profile and not from the groups, so it may name a group that groupNames
    // lacks.
    std::optional<QString> currentGroupName;
    bool operator==(const ProxiesSelectorState&) const = default;
};
ORV_VALUE(ProxiesSelectorState, groupNames, currentGroupName)

struct GroupNamesState {
    QList<QString> groupNames;
    bool operator==(const GroupNamesState&) const = default;
};
ORV_VALUE(GroupNamesState, groupNames)

struct GroupsState {
    QList<Group> value;
    bool operator==(const GroupsState&) const = default;
};
ORV_VALUE(GroupsState, value)

struct NavigationItemsState {
    QList<NavigationItem> value;
    bool operator==(const NavigationItemsState&) const = default;
};
ORV_VALUE(NavigationItemsState, value)

struct ProxyGroupSelectorState {
    // The group's own address; nullopt when it has none or the group is not found.
    std::optional<QString> testUrl;
    ProxiesSortType proxiesSortType = ProxiesSortType::none;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    // Raising this counter alone makes the record differ from the last one, so listeners are told
    // even though the proxies are the same.
    int sortNum = 0;
    GroupType groupType = GroupType::Selector;
    QList<Proxy> proxies;
    // From proxiesColumns, which gives 1 to 6.
    int columns = 2;
    bool operator==(const ProxyGroupSelectorState&) const = default;
};
ORV_VALUE(ProxyGroupSelectorState, testUrl, proxiesSortType, proxyCardType, sortNum, groupType, proxies, columns)

struct MoreToolsSelectorState {
    QList<NavigationItem> navigationItems;
    bool operator==(const MoreToolsSelectorState&) const = default;
};
ORV_VALUE(MoreToolsSelectorState, navigationItems)

// `bassDomain` holds the domains that bypass the system proxy; the name is kept as consumers
// know it.
struct ProxyState {
    bool isStart = false;
    bool systemProxy = false;
    QList<QString> bassDomain;
    // The mixed port of the clash configuration.
    int port = 0;
    bool operator==(const ProxyState&) const = default;
};
ORV_VALUE(ProxyState, isStart, systemProxy, bassDomain, port)

struct ClashConfigState {
    bool overrideDns = false;
    ClashConfig clashConfig;
    bool operator==(const ClashConfigState&) const = default;
};
ORV_VALUE(ClashConfigState, overrideDns, clashConfig)

struct DashboardState {
    QList<DashboardWidget> dashboardWidgets;
    // The exact width and not a column count, so even a small resize yields a different record.
    double viewWidth = 0;
    bool operator==(const DashboardState&) const = default;
};
ORV_VALUE(DashboardState, dashboardWidgets, viewWidth)

struct ProxyCardState {
    // The name at the end of the chain of selected groups; empty when the last group has no
    // selection.
    QString proxyName;
    // The address of the last group passed on the way; nullopt when the starting name was no
    // group.
    std::optional<QString> testUrl;
    bool operator==(const ProxyCardState&) const = default;
};
ORV_VALUE(ProxyCardState, proxyName, testUrl)

} // namespace orv

// Lets a card be a key in hashed containers. It goes through recordHash, so cards with equal
// content hash alike, and it stands outside orv because the template belongs to std.
template <> struct std::hash<orv::ProxyCardState> {
    std::size_t operator()(const orv::ProxyCardState& v) const { return orv::recordHash(v); }
};
