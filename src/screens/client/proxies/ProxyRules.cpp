/*
 * Decides what the proxy screens show, working only from arguments and fixed constants, so nothing
 * is kept between calls. A delay is an optional number in which none, 0, a negative and a positive
 * value mean four different things. delayCell makes that split, and the card's text and colour
 * build on it, while the tile colour has its own limits. DIRECT and REJECT are matched by exact
 * name in one helper, which the switch target and the member filter share.
 */
#include "screens/client/proxies/ProxyRules.h"

#include <QSet>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace orv::ProxyRules {

namespace {
bool isBuiltIn(const QString& name)
{
    return name == u"DIRECT"_s || name == u"REJECT"_s;
}
} // namespace

// The name is upper-cased before the search, so case does not matter: "My-Global-2" counts as well
// as "GLOBAL".
bool isGlobalName(const QString& name)
{
    return name == u"GLOBAL"_s || name.toUpper().contains(u"GLOBAL"_s);
}

std::optional<QString> mainGroup(const QStringList& groupNames)
{
    if (groupNames.isEmpty())
        return std::nullopt;
    for (const QString& name : groupNames)
        if (isGlobalName(name))
            return name;
    return groupNames.first();
}

// The result is never DIRECT or REJECT itself, so once the group rests on it a further call gives
// none.
std::optional<QString> autoSwitchTarget(const std::optional<QString>& current, const std::optional<Group>& group)
{
    if (!current || !isBuiltIn(*current) || !group)
        return std::nullopt;
    for (const Proxy& member : group->all)
        if (!isBuiltIn(member.name))
            return member.name;
    return std::nullopt;
}

QRgb tileDelayColor(const std::optional<int>& delay)
{
    if (!delay || *delay <= 0)
        return grey;
    // The limits are exclusive: 99 is green, 100 orange and 200 red.
    if (*delay < 100)
        return green;
    if (*delay < 200)
        return orange;
    return red;
}

DelayCell delayCell(const std::optional<int>& delay)
{
    if (!delay)
        return DelayCell::testButton;
    if (*delay == 0)
        return DelayCell::spinner;
    return *delay < 0 ? DelayCell::timeout : DelayCell::value;
}

QString cardDelayText(const std::optional<int>& delay)
{
    switch (delayCell(delay)) {
    case DelayCell::timeout:
        return u"Timeout"_s;
    case DelayCell::value:
        // The value case arises only for a delay above 0, so there is a number to read.
        return QString::number(*delay) + u" ms"_s;
    default:
        return {};
    }
}

QRgb cardDelayColor(const std::optional<int>& delay)
{
    switch (delayCell(delay)) {
    case DelayCell::timeout:
        return red;
    case DelayCell::value:
        return *delay < 600 ? green : amber;
    default:
        return grey;
    }
}

double itemHeight(ProxyCardType type, double bodyMedium, double bodySmall, double labelSmall)
{
    // With heights 20, 16 and 11 the base is 40 + 16 + 28 = 84; expand gives 84 + 11 + 6 = 101,
    // and min drops one body line to 64.
    const double base = 2 * bodyMedium + bodySmall + 28; // 16 padding, 8 and 4 gaps
    switch (type) {
    case ProxyCardType::expand:
        return base + labelSmall + 6;
    case ProxyCardType::shrink:
        return base;
    case ProxyCardType::min:
        return base - bodyMedium;
    }
    return base;
}

QRgb statusColor(int type)
{
    switch (type) {
    case 1:
        return green;
    case 2:
        return red;
    default:
        return blue;
    }
}

int statusGlyph(int type)
{
    switch (type) {
    case 1:
        return 0xE15A;
    case 2:
        return 0xE238;
    case 3:
        return 0;
    default:
        return 0xE33D;
    }
}

std::optional<int> initialTabIndex(
    const QStringList& groupNames, const std::optional<QString>& initialGroupName,
    const std::optional<QString>& currentGroupName)
{
    if (groupNames.isEmpty())
        return std::nullopt;
    qsizetype index = -1;
    if (initialGroupName)
        index = groupNames.indexOf(*initialGroupName);
    // An initial name that is not in the list falls through to the current group: for A, B, C with
    // initial X and current C the result is 2.
    if (index < 0)
        index = currentGroupName ? groupNames.indexOf(*currentGroupName) : -1;
    return int(std::max<qsizetype>(index, 0));
}

double sheetSnap(double extent)
{
    if (!(extent >= sheetMinimum)) // below the minimum, or not a number
        return 0;
    // For 0.7 the distances are 0.2, 0.15 and 0.25, so the sheet goes to 0.85. The strict
    // comparison keeps the earlier, lower point on a tie.
    double best = sheetMinimum;
    for (const double point : {sheetMinimum, sheetInitial, sheetMaximum})
        if (std::abs(point - extent) < std::abs(best - extent))
            best = point;
    return best;
}

QStringList uniqueNames(const QList<Proxy>& proxies)
{
    QStringList names;
    // The set only answers whether a name was seen; the list carries the order.
    QSet<QString> seen;
    for (const Proxy& proxy : proxies) {
        if (seen.contains(proxy.name))
            continue;
        seen.insert(proxy.name);
        names.append(proxy.name);
    }
    return names;
}

QList<Proxy> withoutBuiltIns(const QList<Proxy>& proxies)
{
    QList<Proxy> out;
    for (const Proxy& proxy : proxies)
        if (!isBuiltIn(proxy.name))
            out.append(proxy);
    return out;
}

} // namespace orv::ProxyRules
