#pragma once

// Every closed set of choices in the client, values in their fixed order.

#include "model/EnumTable.h"

#include <QList>
#include <QStringList>

namespace orv {

ORV_ENUM(Mode, rule, global, direct)
ORV_ENUM(LogLevel, debug, info, warning, error, silent)
ORV_ENUM(FindProcessMode, always, off)
ORV_ENUM(GeodataLoader, standard, memconservative)
ORV_ENUM(ExternalControllerStatus, close, open)
ORV_ENUM_WIRE(ExternalControllerStatus, "", "127.0.0.1:9090")
ORV_ENUM(TunStack, gvisor, system, mixed)
ORV_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
ORV_ENUM_WIRE(DnsMode, "normal", "fake-ip", "redir-host", "hosts")
ORV_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)
ORV_ENUM(RouteMode, bypassPrivate, config)
ORV_ENUM(ActionMethod, message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig,
         getProxies, changeProxy, getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay,
         getConnections, closeConnections, closeConnection, getExternalProviders,
         getExternalProvider, updateGeoData, updateExternalProvider, sideLoadExternalProvider,
         startLog, stopLog, startListener, stopListener, getCountryCode, getMemory, getProfile,
         setFdMap, setProcessMap, setState, startTun, stopTun, getRunTime, updateDns,
         getAndroidVpnOptions, getCurrentProfileName)
ORV_ENUM(AppMessageType, log, delay, request, loaded)
ORV_ENUM(InvokeMessageType, protect, process)
ORV_ENUM(AuthorizeCode, none, success, error)
ORV_ENUM(AccessControlMode, acceptSelected, rejectSelected)
ORV_ENUM(AccessSortType, none, name, time)
ORV_ENUM(ProxiesType, tab, list)
ORV_ENUM(ProxiesLayout, loose, standard, tight)
ORV_ENUM(ProxiesIconStyle, standard, none, icon)
ORV_ENUM(ProxyCardType, expand, shrink, min)
ORV_ENUM(ProxiesSortType, none, delay, name)
ORV_ENUM(HotAction, start, view, mode, proxy, tun)
ORV_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)
ORV_ENUM(DashboardWidget, proxySelector, outboundMode, trafficUsage, systemProxyButton, intranetIp,
         tunButton, campusNetwork)
ORV_ENUM(SupportPlatform, Windows, MacOS, Linux, Android)
ORV_ENUM(ViewMode, mobile, laptop, desktop)
ORV_ENUM(NavigationItemMode, mobile, desktop, more)
// `proxies` keeps the indexes of the later pages; no page uses it.
ORV_ENUM(PageLabel, dashboard, proxies, profiles, requests, connections, resources, logs, plans, tools,
         profile)
ORV_ENUM(TrafficUnit, B, KB, MB, GB, TB)
ORV_ENUM(ProfileType, file, url)
ORV_ENUM(RecoveryOption, all, onlyProfiles)
ORV_ENUM(ChipType, action, delete_)
ORV_ENUM_NAMES(ChipType, "action", "delete")
// `outlined` keeps `filled` at index 1; every card of the client is filled.
ORV_ENUM(CommonCardType, outlined, filled)
// `updateStatus` and `updateProviders` keep the later tags at their indexes; nothing uses them.
ORV_ENUM(DebounceTag, updateClashConfig, updateGroups, addCheckIpNum, applyProfile, savePreferences,
         changeProxy, updateStatus, handleWill, updateDelay, updateProviders, autoLaunch, renderPause)

// The platform this client runs as, whatever it is built on.
inline constexpr SupportPlatform kCurrentPlatform = SupportPlatform::MacOS;

// Group kinds.
namespace GroupTypeExtension {
// The names of the group kinds in index order: the entries of the core's proxy map that are groups.
QStringList valueList();
// Kinds whose current member the core picks by testing.
bool isComputedSelected(GroupType type);
// A kind as a configuration document writes it ("select", "url-test", …); anything else throws
// NotImplementedError.
GroupType parseProfileType(std::string_view text);
// The configuration document's name of a kind.
std::string_view profileTypeName(GroupType type);
} // namespace GroupTypeExtension

// The physical keys that count as a modifier: USB HID keyboard usages plus 0x70000 (Fn is 0x12).
QList<quint32> modifierPhysicalKeys(KeyboardModifier modifier);

// A dashboard tile's grid span and the platforms that offer it.
inline constexpr int kDashboardWidgetCrossAxisCellCount = 4;
QList<SupportPlatform> dashboardWidgetPlatforms(DashboardWidget widget);
bool dashboardWidgetAvailable(DashboardWidget widget, SupportPlatform platform = kCurrentPlatform);

} // namespace orv
