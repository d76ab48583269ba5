/*
 * Filters the log list, builds the fixed navigation and geo database tables, and gives colours
 * their text, hash and fallback seed. The tables are built anew on each call and keep no state;
 * list() works on the record's own fields and returns copies of the matching logs.
 */
#include "model/ViewState.h"

#include "model/RecordCodec.h"

#include <algorithm>

namespace orv {

ORV_VALUE_IMPL(LogsState)
ORV_VALUE_IMPL(ConnectionsState)
ORV_VALUE_IMPL(NavigationItem)
ORV_VALUE_IMPL(GeoItem)
ORV_VALUE_IMPL(FileInfo)
ORV_VALUE_IMPL(ColorSchemes)
ORV_VALUE_IMPL(Field)

namespace {
QString nameOf(LogLevel level)
{
    const auto name = enumName(level);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
} // namespace

QList<Log> LogsState::list() const
{
    const QString q = query.toLower();
    QList<Log> out;
    for (const auto& log : logs) {
        const QString level = nameOf(log.logLevel);
        // Every keyword must equal the level name, not just occur in it. No keywords let every log
        // through; two different ones let none through, as a log has a single level.
        const bool keywordsMatch = std::all_of(keywords.begin(), keywords.end(),
                                               [&](const QString& keyword) { return keyword == level; });
        if (!keywordsMatch)
            continue;
        // An empty query is contained in any text, so it filters nothing. A log without a payload
        // can still match by its level name.
        if ((log.payload && log.payload->toLower().contains(q)) || level.contains(q))
            out.append(log);
    }
    return out;
}

QList<NavigationItem> navigationItems(bool openLogs)
{
    using M = NavigationItemMode;
    // The label doubles as the fragment, so an entry always names the page it opens. keep is true
    // unless the entry says otherwise, as resources does.
    auto item = [](int icon, PageLabel label, std::optional<QString> description, QList<M> modes,
                   bool keep = true) {
        return NavigationItem{.icon = icon, .label = label, .description = std::move(description),
                              .fragment = label, .keep = keep, .path = std::nullopt, .modes = std::move(modes)};
    };
    // The logs entry stays in the list even when closed, with no modes, so the indexes of the
    // entries after it do not shift.
    return {
        item(NavigationIcon::dashboard, PageLabel::dashboard, std::nullopt, {M::mobile, M::desktop}),
        item(NavigationIcon::profiles, PageLabel::profiles, std::nullopt, {}),
        item(NavigationIcon::requests, PageLabel::requests, QStringLiteral("requestsDesc"), {M::more}),
        item(NavigationIcon::connections, PageLabel::connections, QStringLiteral("connectionsDesc"), {M::more}),
        item(NavigationIcon::resources, PageLabel::resources, QStringLiteral("resourcesDesc"), {M::more}, false),
        item(NavigationIcon::logs, PageLabel::logs, QStringLiteral("logsDesc"),
             openLogs ? QList<M>{M::desktop, M::more} : QList<M>{}),
        item(NavigationIcon::plans, PageLabel::plans, QStringLiteral("plansDesc"), {M::desktop, M::mobile}),
        item(NavigationIcon::profile, PageLabel::profile, QStringLiteral("我的"), {M::desktop, M::mobile}),
    };
}

QList<GeoItem> geoItems()
{
    return {
        {QStringLiteral("MMDB"), QStringLiteral("mmdb"), QStringLiteral("geoip.metadb")},
        {QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb")},
        {QStringLiteral("GeoIp"), QStringLiteral("geoip"), QStringLiteral("GeoIP.dat")},
        {QStringLiteral("GeoSite"), QStringLiteral("geosite"), QStringLiteral("GeoSite.dat")},
    };
}

Color ColorSchemes::seedColor(bool dark) const
{
    const auto& scheme = dark ? darkColorScheme : lightColorScheme;
    // Each brightness is looked up alone: with only a light scheme present, dark gets the fallback
    // seed and not the light primary.
    return scheme ? scheme->primary : kDefaultSeedColor;
}

QString orvText(const Color*, const Color& color)
{
    // Padded to eight hex digits so that a low alpha keeps its zeros: 0x0003A9F4 gives
    // Color(0x0003a9f4).
    return QStringLiteral("Color(0x%1)").arg(color.argb, 8, 16, QLatin1Char('0'));
}

std::size_t orvHash(const Color*, const Color& color)
{
    return std::hash<quint32>{}(color.argb);
}

// Only the roles every scheme has: the theme work adds roles that need no text of their own here.
QString orvText(const ColorScheme*, const ColorScheme& s)
{
    return QStringLiteral("ColorScheme(dark: %1, primary: %2)")
        .arg(s.dark ? QStringLiteral("true") : QStringLiteral("false"), orvText(&s.primary, s.primary));
}

std::size_t orvHash(const ColorScheme*, const ColorScheme& s)
{
    // Covers the same two roles as the text. Schemes that differ only in other roles share a hash,
    // which costs a collision but breaks no lookup.
    return detail::hashCombine(s.dark ? 1 : 0, orvHash(&s.primary, s.primary));
}

} // namespace orv
