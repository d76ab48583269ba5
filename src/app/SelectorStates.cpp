/*
 * Completes the value functions of the selector records, one ORV_VALUE_IMPL line for each record
 * the header declares, and writes text and hash for the one VM2 pair by hand.
 */
#include "app/SelectorStates.h"

#include "model/RecordCodec.h"

namespace orv {

ORV_VALUE_IMPL(StartButtonSelectorState)
ORV_VALUE_IMPL(ProfilesSelectorState)
ORV_VALUE_IMPL(TrayState)
ORV_VALUE_IMPL(HomeState)
ORV_VALUE_IMPL(ProxiesSelectorState)
ORV_VALUE_IMPL(GroupNamesState)
ORV_VALUE_IMPL(GroupsState)
ORV_VALUE_IMPL(NavigationItemsState)
ORV_VALUE_IMPL(ProxyGroupSelectorState)
ORV_VALUE_IMPL(MoreToolsSelectorState)
ORV_VALUE_IMPL(ProxyState)
ORV_VALUE_IMPL(ClashConfigState)
ORV_VALUE_IMPL(DashboardState)
ORV_VALUE_IMPL(ProxyCardState)

QString toText(const VM2<bool, QList<QString>>& value)
{
    return QStringLiteral("VM2<bool, QList<QString>>(a: ") + detail::textOf(value.a) + QStringLiteral(", b: ")
        + detail::textOf(value.b) + QLatin1Char(')');
}

std::size_t recordHash(const VM2<bool, QList<QString>>& value)
{
    // The seed takes in a, and that result takes in b, so the hash covers the same two parts as
    // equality.
    return detail::hashCombine(detail::hashCombine(0x7632, detail::hashOf(value.a)), detail::hashOf(value.b));
}

} // namespace orv
