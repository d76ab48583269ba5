/*
 * Answers fixed questions about the enumerations: wire texts joined for error messages, the names
 * of group kinds, the keys behind a modifier and the platforms of a dashboard tile. Parsing and
 * naming a group kind walk the same table, so the two stay inverse to each other. The switches
 * have no default branch; a value outside the enumeration gets the empty list after them.
 */
#include "model/Enums.h"

#include <string>

namespace orv {

namespace detail {
std::string joinWire(std::span<const std::string_view> wire)
{
    std::string out;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // The separator goes before each text but the first, so two texts give "a, b" and an empty
        // span gives "".
        if (i)
            out += ", ";
        out += wire[i];
    }
    return out;
}
} // namespace detail

namespace GroupTypeExtension {

QStringList valueList()
{
    QStringList names;
    for (auto type : enumValues<GroupType>()) {
        // The part of the text form after its last point.
        const QString text = enumText(type);
        // For "GroupType.URLTest" the point is at index 9, so the text from index 10 is "URLTest".
        names << text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
    }
    return names;
}

bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

namespace {
struct ProfileName {
    std::string_view text;
    GroupType type;
};
// In the order in which a configuration name is matched.
constexpr ProfileName kProfileNames[] = {
    {"url-test", GroupType::URLTest}, {"select", GroupType::Selector},
    {"fallback", GroupType::Fallback}, {"load-balance", GroupType::LoadBalance},
    {"relay", GroupType::Relay},
};
} // namespace

// The match is exact, case included: "select" gives Selector, while "Select" throws.
GroupType parseProfileType(std::string_view text)
{
    for (const auto& entry : kProfileNames)
        if (entry.text == text)
            return entry.type;
    throw NotImplementedError();
}

std::string_view profileTypeName(GroupType type)
{
    for (const auto& entry : kProfileNames)
        if (entry.type == type)
            return entry.text;
    // Each of the five kinds has a table entry, so only a value outside the enumeration gets here.
    return {};
}

} // namespace GroupTypeExtension

QList<quint32> modifierPhysicalKeys(KeyboardModifier modifier)
{
    // Added to a usage number: left Alt is 0x70000 + 0xE2 = 0x700E2. Where two keys are listed,
    // the left one comes first. Fn is given without it.
    constexpr quint32 page = 0x70000;
    switch (modifier) {
    case KeyboardModifier::alt: return {page + 0xE2, page + 0xE6};
    case KeyboardModifier::capsLock: return {page + 0x39};
    case KeyboardModifier::control: return {page + 0xE0, page + 0xE4};
    case KeyboardModifier::fn: return {0x12};
    case KeyboardModifier::meta: return {page + 0xE3, page + 0xE7};
    case KeyboardModifier::shift: return {page + 0xE1, page + 0xE5};
    }
    return {};
}

QList<SupportPlatform> dashboardWidgetPlatforms(DashboardWidget widget)
{
    using P = SupportPlatform;
    switch (widget) {
    case DashboardWidget::systemProxyButton:
    case DashboardWidget::tunButton: return {P::Linux, P::MacOS, P::Windows};
    case DashboardWidget::proxySelector:
    case DashboardWidget::outboundMode:
    case DashboardWidget::trafficUsage:
    case DashboardWidget::intranetIp:
    case DashboardWidget::campusNetwork: return {P::Windows, P::MacOS, P::Linux, P::Android};
    }
    return {};
}

bool dashboardWidgetAvailable(DashboardWidget widget, SupportPlatform platform)
{
    return dashboardWidgetPlatforms(widget).contains(platform);
}

} // namespace orv
