#pragma once

// The proxy screens' rules that need no window: which group the dashboard tile shows, when it
// moves off DIRECT or REJECT, the delay colours and texts, the card heights, the tab to open on.

#include "model/Enums.h"
#include "model/Group.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv::ProxyRules {

inline constexpr QRgb grey = 0xFF9E9E9E;
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb orange = 0xFFFF9800;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb amber = 0xFFC57F0A;

// The first name that is "GLOBAL" or contains it in upper case, else the first name.
std::optional<QString> mainGroup(const QStringList& groupNames);
bool isGlobalName(const QString& name);

// The node the tile moves the main group to: the first member that is neither DIRECT nor
// REJECT, when the group currently rests on one of those two.
std::optional<QString> autoSwitchTarget(const std::optional<QString>& current, const std::optional<Group>& group);

// The dashboard tile's delay colour for a shown delay.
QRgb tileDelayColor(const std::optional<int>& delay);

// What a card's delay cell shows.
enum class DelayCell { testButton, spinner, timeout, value };
DelayCell delayCell(const std::optional<int>& delay);
QString cardDelayText(const std::optional<int>& delay);
QRgb cardDelayColor(const std::optional<int>& delay);

// The height of one card, from the one-line heights of the medium body, small body and small
// label styles.
double itemHeight(ProxyCardType type, double bodyMedium, double bodySmall, double labelSmall);

// The status bar of the node sheet: 1 success, 2 error, 3 in progress, anything else information.
QRgb statusColor(int type);
int statusGlyph(int type); // 0 for the spinner

// The tab to open on: the initial group's position when it is given and present, else the
// current group's; -1 becomes 0. None when there are no groups.
std::optional<int> initialTabIndex(
    const QStringList& groupNames, const std::optional<QString>& initialGroupName,
    const std::optional<QString>& currentGroupName);

// The node sheet's height, as a share of the window, after a drag ends: the nearest of its snap
// points, or 0 (close) when dragged below its minimum.
inline constexpr double sheetMinimum = 0.5;
inline constexpr double sheetInitial = 0.85;
inline constexpr double sheetMaximum = 0.95;
double sheetSnap(double extent);

// Names without repetitions, in first-seen order.
QStringList uniqueNames(const QList<Proxy>& proxies);

// A group's members as its grid shows them: without DIRECT and REJECT.
QList<Proxy> withoutBuiltIns(const QList<Proxy>& proxies);

} // namespace orv::ProxyRules
