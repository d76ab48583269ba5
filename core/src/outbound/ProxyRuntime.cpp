/*
 * Turns a parsed profile into outbounds and groups, and answers which way a connection goes.
 * build() registers the proxies, expands each group into members held as places in one list of
 * names, and lets finish() carry over earlier selections and delays. From then on recordDelay()
 * feeds in what checks find, recompute() derives the current member of url-test and fallback
 * groups from it, and route() walks from a name through the groups to the hops to dial.
 * changeProxy(), recordDelay() and route() share m_choices, which guards the selections and delays
 * they change or follow.
 */
#include "outbound/ProxyRuntime.h"

#include "config/Bounds.h"
#include "config/NameFilter.h"
#include "config/ProfileBounds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace tarnvik {

using json = nlohmann::ordered_json;

namespace {

// Last resort of testUrlFor(), when neither the group nor the client's parameters name a URL.
constexpr const char* defaultTestUrl = "https://www.gstatic.com/generate_204";

std::string lower(std::string s)
{
    // Goes through unsigned char because tolower() is undefined for negative values, which bytes
    // of UTF-8 names can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Reads a list such as "ss|Http", ignoring the case of its entries. An entry matches a whole type,
// either as the profile writes it or as it is displayed, so both "SS" and "shadowsocks" leave out
// a proxy of type ss, while "s" does not.
bool excludedType(const std::string& excludeTypes, const ProxyRecord& proxy)
{
    if (excludeTypes.empty())
        return false;
    const std::string display = lower(std::string(proxyTypeDisplayName(proxy.type).value_or("")));
    std::size_t start = 0;
    // The bound includes the end itself, so after a trailing '|' one more, empty piece is cut and
    // passed over; an empty piece matches nothing.
    while (start <= excludeTypes.size()) {
        const auto end = excludeTypes.find('|', start);
        const std::string type = lower(excludeTypes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!type.empty() && (type == proxy.type || type == display))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The groups' filters, exclude-filters and exclude-types over the proxies. Groups that write the
// same ones share their answers, so each name meets each pattern once.
class GroupFilters {
public:
    // One distinct set of filters with its answers so far. Groups sharing it also share the
    // answers, so a place must mean the same record in each call.
    class Test {
    public:
        Test(const GroupRecord& def, std::size_t proxies, std::chrono::steady_clock::time_point deadline)
            : m_excludeType(def.excludeType)
            , m_known(proxies, -1)
            , m_deadline(deadline)
        {
            // Patterns are compiled once, here. A bad one is reported under the group that brought
            // it first, even if others write the same.
            try {
                if (!def.filter.empty())
                    m_filter.emplace(def.filter);
                if (!def.excludeFilter.empty())
                    m_exclude.emplace(def.excludeFilter);
            } catch (const NameFilterError& e) {
                throw ProfileError("proxy group '" + def.name + "': the filter " + e.what());
            }
        }
        // Whether proxy (the record at place) belongs in a group that gathers proxies.
        bool passes(const ProxyRecord& proxy, std::size_t place, const std::string& group)
        {
            if (m_known[place] >= 0)
                return m_known[place] != 0;
            // The cheap tests come first: a proxy whose name is too long or whose type is excluded
            // fails without its name meeting a pattern.
            bool pass = proxy.name.size() <= maxProxyNameBytes && !excludedType(m_excludeType, proxy);
            if (pass && (m_filter || m_exclude)) {
                // The deadline is common to all the tests of one GroupFilters, so it limits the
                // groups together rather than each by itself. It is looked at before a proxy's
                // patterns run and does not break off a search under way.
                if (std::chrono::steady_clock::now() >= m_deadline) {
                    throw ProfileError("the groups' filters took longer than " + durationText(filterTimeInUse())
                        + " over the proxies' names; no real profile comes near that");
                }
                pass = (!m_filter || match(*m_filter, "filter", proxy, group))
                    && (!m_exclude || !match(*m_exclude, "exclude-filter", proxy, group));
            }
            m_known[place] = pass ? 1 : 0;
            return pass;
        }

    private:
        static bool match(const NameFilter& filter, const char* key, const ProxyRecord& proxy, const std::string& group)
        {
            try {
                return filter.search(proxy.name);
            } catch (const NameFilterError& e) {
                throw ProfileError("proxy group '" + group + "': '" + key + "' " + e.what() + ", on the proxy '"
                    + shownName(proxy.name) + "'; write it without nested repeats");
            }
        }

        std::optional<NameFilter> m_filter;
        std::optional<NameFilter> m_exclude;
        std::string m_excludeType;
        std::vector<signed char> m_known; // by place: -1 not asked yet, else the answer
        std::chrono::steady_clock::time_point m_deadline;
    };

    // The clock starts here, so this object should be made just before the groups are gathered.
    explicit GroupFilters(std::size_t proxies)
        : m_proxies(proxies)
        , m_deadline(std::chrono::steady_clock::now() + filterTimeInUse())
    {
    }

    Test& of(const GroupRecord& def)
    {
        // Joined with zero bytes so that different settings cannot run together: filter "ab" alone
        // and filter "a" with exclude-filter "b" would otherwise share a key.
        std::string key = def.filter + '\0' + def.excludeFilter + '\0' + def.excludeType;
        auto it = m_tests.find(key);
        if (it == m_tests.end())
            it = m_tests.emplace(std::move(key), std::make_unique<Test>(def, m_proxies, m_deadline)).first;
        return *it->second;
    }

private:
    std::size_t m_proxies;
    std::chrono::steady_clock::time_point m_deadline;
    std::map<std::string, std::unique_ptr<Test>> m_tests;
};

// What the groups expand to, counted as members are taken, so that a profile past the bounds is
// refused before what it asks for is held.
class Expansion {
public:
    // Starts the estimate of the answer's size. A name counts twice, since proxiesJson() writes it
    // as the entry's key and again as its "name" value.
    explicit Expansion(const std::vector<std::string>& names)
        : m_seen(names.size(), 0)
    {
        // Each name has an entry of its own in the answer, besides its places in groups.
        m_written.reserve(names.size());
        for (const auto& name : names) {
            m_written.push_back(writtenSize(name));
            m_answerBytes += 2 * m_written.back() + entryBytes;
        }
    }

    // Must be called before the add() calls of each group. The new number makes the marks left in
    // m_seen by earlier groups stale without clearing them. Only a pointer to the name is kept, so
    // def has to outlive those calls.
    void startGroup(const GroupRecord& def)
    {
        ++m_group;
        m_name = &def.name;
        m_answerBytes += def.url.size() + def.icon.size() + entryBytes;
    }

    // Adds the name at place to members once.
    void add(MemberList& members, std::uint32_t place)
    {
        // A repeated member is dropped and keeps its first position; it costs nothing against the
        // bounds.
        if (m_seen[place] == m_group)
            return;
        m_seen[place] = m_group;
        // Counted before the member is stored, so the first one past the bound throws and the list
        // does not grow. The count runs across groups: a proxy in ten groups counts ten times.
        if (++m_memberships > maxGroupMemberships)
            throw ProfileError("proxy group '" + *m_name + "': the proxy groups hold more than "
                + withCommas(maxGroupMemberships) + " members in all (include-all and use put every proxy into each"
                " group that asks); no real profile comes near that");
        m_answerBytes += m_written[place] + 4;
        if (m_answerBytes > maxProxiesAnswerBytes)
            throw ProfileError("proxy group '" + *m_name + "': the list of proxies and groups would be larger than "
                + std::to_string(maxProxiesAnswerBytes / (1024 * 1024)) + " MiB; no real profile comes near that");
        members.push_back(place);
    }

private:
    static constexpr std::size_t entryBytes = 128;

    // The bytes of a name written as a JSON string: quotes and backslashes escaped, control
    // characters as \u00XX.
    static std::size_t writtenSize(std::string_view name)
    {
        // The 2 is for the quotes around the name. A control character becomes six bytes, five
        // more than it had, and a quote or backslash becomes two. The name a"b thus counts 3 + 2 +
        // 1 = 6.
        std::size_t size = name.size() + 2;
        for (const unsigned char c : name)
            size += c < 0x20 ? 5 : (c == '"' || c == '\\') ? 1 : 0;
        return size;
    }

    std::vector<std::size_t> m_written; // by place: writtenSize of the name
    std::vector<std::uint32_t> m_seen; // by place: the last group that took it
    // 0 means no group yet, which is what m_seen is filled with; the first group is 1.
    std::uint32_t m_group = 0;
    const std::string* m_name = nullptr;
    std::size_t m_memberships = 0;
    std::size_t m_answerBytes = 0;
};

// Keys of proxies that the core reads past, counted for one line at load.
class IgnoredKeys {
public:
    // Counts a proxy once however many keys it has, and each key by itself: one proxy with two
    // such keys adds 1 to m_proxies and 1 to each of two counts.
    void add(const ProxyRecord& proxy)
    {
        if (proxy.ignoredKeys.empty())
            return;
        ++m_proxies;
        for (const auto& key : proxy.ignoredKeys) {
            // A plain search keeps the keys in the order they first appear, which is the order
            // summary() lists them in.
            auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](const auto& c) { return c.first == key; });
            if (it == m_counts.end())
                m_counts.emplace_back(key, 1);
            else
                ++it->second;
        }
    }

    // Empty when no proxy had such a key. Otherwise it begins like "3 of 10 proxies set keys",
    // followed by each key with the number of proxies that have it.
    std::string summary(std::size_t proxies) const
    {
        if (m_proxies == 0)
            return {};
        std::string text = std::to_string(m_proxies) + " of " + std::to_string(proxies)
            + (proxies == 1 ? " proxy sets" : " proxies set") + " keys this core does not support and leaves out: ";
        for (std::size_t i = 0; i < m_counts.size(); ++i) {
            const auto& [key, count] = m_counts[i];
            text += (i == 0 ? "'" : ", '") + key + "' (" + std::to_string(count)
                + (key == "dialer-proxy" ? "; such a proxy is dialled directly)" : ")");
        }
        return text;
    }

private:
    std::size_t m_proxies = 0;
    std::vector<std::pair<std::string, std::size_t>> m_counts;
};

} // namespace

// Takes the ordinary path with an empty profile, which leaves the built-in targets and a GLOBAL
// group of DIRECT and REJECT, with DIRECT selected as its first member.
std::unique_ptr<ProxyRuntime> ProxyRuntime::empty(const ClientConfig& config, const ExtendedParams& params)
{
    return build(Profile{}, {}, config, params, nullptr);
}

// Throws ProfileError when a member is unknown, a filter is bad or a bound is passed; the
// half-made runtime is then dropped and previous is untouched. previous may be null and is read
// only in finish().
std::unique_ptr<ProxyRuntime> ProxyRuntime::build(const Profile& profile, const std::vector<ProxyProviderState>& providers,
                                                  const ClientConfig& config, const ExtendedParams& params,
                                                  const ProxyRuntime* previous)
{
    std::unique_ptr<ProxyRuntime> rt(new ProxyRuntime());
    rt->m_config = config;
    rt->m_params = params;
    auto net = std::make_shared<NetSettings>();
    for (const auto& [name, address] : profile.settings.hosts)
        net->hosts.set(name, address);
    for (const auto& [name, address] : config.hosts)
        net->hosts.set(name, address);
    net->useHosts = config.dnsUseHosts;
    net->ipv6 = config.ipv6;
    net->keepAliveSeconds = config.keepAliveInterval;
    net->unifiedDelay = config.unifiedDelay;
    net->tcpConcurrent = config.tcpConcurrent;
    rt->m_net = std::move(net);

    // Proxies of a name defined again (in a provider) keep their first definition; groups gather
    // proxies from these records, found by their place in the list of names.
    std::vector<const ProxyRecord*> records;
    IgnoredKeys ignored;
    // records keeps pointers into profile and providers, so it is good only during this call. A
    // record's index there is also its place in m_names, and the group code below relies on that.
    auto addProxy = [&](const ProxyRecord& p) {
        if (rt->m_outbounds.contains(p.name))
            return false;
        rt->m_outbounds.emplace(p.name, makeOutbound(p, rt->m_net));
        rt->m_proxyTypes.emplace(p.name, std::string(proxyTypeDisplayName(p.type).value_or("Unknown")));
        rt->m_proxyOrder.push_back(p.name);
        records.push_back(&p);
        ignored.add(p);
        return true;
    };
    for (const auto& p : profile.proxies)
        addProxy(p);
    // Sits between the profile's proxies and the providers' on purpose. A profile proxy named like
    // a built-in keeps its own outbound, because addBuiltins() does not replace entries, while a
    // provider's proxy of such a name is passed over as already defined.
    rt->addBuiltins();
    const std::size_t profileProxies = records.size();
    // Where each proxy provider's own proxies sit among the records.
    std::map<std::string, std::pair<std::size_t, std::size_t>> providerRecords;
    for (const auto& provider : providers) {
        // The range is half-open and counts only proxies that were new. A provider whose names
        // were all defined before gets an empty range and adds nothing to a group.
        const std::size_t from = records.size();
        for (const auto& p : provider.proxies)
            addProxy(p);
        providerRecords[provider.def.name] = { from, records.size() };
    }
    rt->m_ignoredKeys = ignored.summary(records.size());

    const bool userGlobal = std::any_of(profile.groups.begin(), profile.groups.end(),
                                        [](const GroupRecord& g) { return g.name == "GLOBAL"; });
    if (profile.groups.size() > maxProfileGroups)
        throw ProfileError("the profile has " + withCommas(profile.groups.size()) + " proxy groups, more than the "
            + withCommas(maxProfileGroups) + " this core takes; no real profile comes near that");

    // The one list of names: proxies (in the order of records), built-in targets, groups.
    auto& names = rt->m_names;
    // Room for everything, with one more for GLOBAL. The list must not change once the views and
    // member lists below refer to it.
    names.reserve(records.size() + builtinTargets.size() + profile.groups.size() + 1);
    for (const auto* p : records)
        names.push_back(p->name);
    for (const std::string_view name : builtinTargets)
        names.emplace_back(name);
    for (const auto& g : profile.groups)
        names.push_back(g.name);
    if (!userGlobal)
        names.emplace_back("GLOBAL");
    std::unordered_map<std::string_view, std::uint32_t> places;
    // The keys are views into names. emplace() keeps the first place of a repeated name, so a
    // proxy goes before a group called the same, as it does in routeInto().
    places.reserve(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i)
        places.emplace(names[i], i);
    auto placeOf = [&](const std::string& name) {
        const auto it = places.find(name);
        if (it == places.end())
            throw ProfileError("proxy group member '" + shownName(name) + "' is neither a proxy nor a proxy group");
        return it->second;
    };

    Expansion expansion(names);
    GroupFilters filters(records.size());
    std::vector<Group> groups;
    groups.reserve(profile.groups.size() + 1);
    for (const auto& def : profile.groups) {
        Group g;
        g.def = def;
        // The written lists are dropped from the runtime's copy because members holds what they
        // expand to; the loops below read them from the profile's def.
        g.def.proxies.clear();
        g.def.use.clear();
        g.members = MemberList(&names);
        expansion.startGroup(def);
        auto& test = filters.of(def);
        // Adds the records in a range that pass the group's filters. Members written out by name
        // do not come through here, so filters leave them alone.
        auto gather = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                if (test.passes(*records[i], i, def.name))
                    expansion.add(g.members, static_cast<std::uint32_t>(i));
            }
        };
        for (const auto& member : def.proxies) {
            // This marker stands for all proxies of the profile itself, not the providers'. They
            // are put in where it occurs, so members written before it stay in front and can be
            // the default choice.
            if (member == "\x01*proxies")
                gather(0, profileProxies);
            else
                expansion.add(g.members, placeOf(member));
        }
        for (const auto& use : def.use) {
            // Members follow the order of use, and within the second marker the order of the
            // providers. A name that matches no provider adds nothing and raises no error.
            for (const auto& provider : providers) {
                if (use != "\x01*providers" && use != provider.def.name)
                    continue;
                const auto [from, to] = providerRecords[provider.def.name];
                gather(from, to);
            }
        }
        // Gives a group left without members one to stand on, so that first-member choices have
        // something to return; connections through it are refused.
        if (g.members.empty())
            expansion.add(g.members, placeOf("COMPATIBLE"));
        groups.push_back(std::move(g));
    }
    // Builds GLOBAL when the profile has none: the groups in their order, then the proxies, then
    // DIRECT and REJECT. Its first member is the default selection, so a profile with groups
    // starts on its first group.
    if (!userGlobal) {
        Group global;
        global.def.name = "GLOBAL";
        global.def.kind = GroupKind::Selector;
        global.members = MemberList(&names);
        expansion.startGroup(global.def);
        for (const auto& g : groups)
            expansion.add(global.members, placeOf(g.def.name));
        for (std::uint32_t i = 0; i < records.size(); ++i)
            expansion.add(global.members, i);
        expansion.add(global.members, placeOf("DIRECT"));
        expansion.add(global.members, placeOf("REJECT"));
        groups.insert(groups.begin(), std::move(global));
    } else {
        // Brings the profile's own GLOBAL to the front, where the made one would stand, and keeps
        // the order of the others.
        std::stable_partition(groups.begin(), groups.end(), [](const Group& g) { return g.def.name == "GLOBAL"; });
    }
    rt->m_groups = std::move(groups);
    // Comes last, since it needs the groups with their members and the parameters in place.
    rt->finish(previous);
    return rt;
}

// Needs m_net to be set, as the outbounds share it. The type is read from the outbound actually
// registered under the name, which may be the profile's own proxy.
void ProxyRuntime::addBuiltins()
{
    for (const std::string_view view : builtinTargets) {
        const std::string name(view);
        m_outbounds.emplace(name, makeBuiltinOutbound(name, m_net));
        m_proxyTypes.emplace(name, std::string(m_outbounds.at(name)->kind()));
    }
}

// Picks each selection in rising order of weight: the first member, what the previous runtime had,
// what the client's map says. The last two count only if they are still members. With members a,
// b, c, an earlier b and a map entry c, c is selected; a map entry d would leave b.
void ProxyRuntime::finish(const ProxyRuntime* previous)
{
    for (auto& g : m_groups) {
        auto isMember = [&](const std::string& name) {
            return std::find(g.members.begin(), g.members.end(), name) != g.members.end();
        };
        g.selected = g.members.empty() ? std::string() : g.members.front();
        if (previous) {
            for (const auto& old : previous->m_groups) {
                if (old.def.name == g.def.name && isMember(old.selected))
                    g.selected = old.selected;
            }
        }
        if (auto it = m_params.selectedMap.find(g.def.name); it != m_params.selectedMap.end() && isMember(it->second))
            g.selected = it->second;
    }
    // Must come before recompute(), so that url-test and fallback groups start from earlier
    // measurements instead of their first member.
    if (previous)
        m_delays = previous->m_delays;
    for (auto& g : m_groups)
        recompute(g);
}

// Derives the current member of a url-test or fallback group from m_delays and leaves the other
// kinds alone. It takes no lock; recordDelay() calls it with m_choices held, and finish() before
// the runtime is handed out.
void ProxyRuntime::recompute(Group& g)
{
    auto delayOf = [&](const std::string& name) -> std::optional<int> {
        // Not tested, failed and zero or less all come out as no delay, so only members found
        // alive compete below.
        auto it = m_delays.find(name);
        if (it == m_delays.end() || !it->second || *it->second <= 0)
            return std::nullopt;
        return it->second;
    };
    // Until a check has found a member alive, the first one the core can speak stands in.
    std::string first = g.members.empty() ? std::string() : g.members.front();
    for (const auto& m : g.members) {
        if (!unusable(m)) {
            first = m;
            break;
        }
    }
    if (g.def.kind == GroupKind::URLTest) {
        std::optional<int> best;
        std::string bestName = first;
        // Only a strictly smaller delay replaces the best so far, so of two equally fast members
        // the earlier one wins.
        for (const auto& m : g.members) {
            if (auto d = delayOf(m); d && (!best || *d < *best)) {
                best = d;
                bestName = m;
            }
        }
        // Keep the current choice while it is within the tolerance of the fastest.
        if (auto current = delayOf(g.computed); best && current && *current <= *best + g.def.tolerance)
            bestName = g.computed;
        // With a tolerance of 50 and a fastest member at 100 ms, a current member at 140 stays and
        // one at 160 is replaced. This keeps the group from hopping between members of similar
        // speed.
        g.computed = bestName;
    } else if (g.def.kind == GroupKind::Fallback) {
        // Order decides here, not speed: the first member alive is taken, and the group returns to
        // an earlier one as soon as a check finds it alive again.
        g.computed = first;
        for (const auto& m : g.members) {
            if (delayOf(m)) {
                g.computed = m;
                break;
            }
        }
    }
}

// Empty for load-balance groups, which choose per connection, and for relays, which use all their
// members. Callers must expect that: resolve() falls back to the first member, while routeInto()
// handles both kinds before asking.
std::string ProxyRuntime::currentOf(const Group& g) const
{
    switch (g.def.kind) {
    case GroupKind::Selector: return g.selected;
    case GroupKind::URLTest:
    case GroupKind::Fallback: return g.computed;
    case GroupKind::LoadBalance:
    case GroupKind::Relay: return {};
    }
    return {};
}

json ProxyRuntime::proxiesJson() const
{
    json out = json::object();
    // The answer's object keeps its keys in order and finds one by going through them all; its
    // entries are found here by name instead, so that tens of thousands of proxies take no longer
    // than their count. A later entry of a name takes the place of the earlier one.
    auto& entries = out.get_ref<json::object_t&>();
    entries.reserve(m_groups.size() + m_proxyOrder.size() + builtinTargets.size());
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(entries.capacity());
    // name: held by the runtime (or a literal) while the answer is made.
    auto put = [&](std::string_view name, json entry) {
        // Remembers the index, not a pointer. Entries are appended and replaced but not removed,
        // so an index stays right even if the vector moves.
        const auto [it, fresh] = places.emplace(name, entries.size());
        if (fresh)
            entries.emplace_back(std::string(name), std::move(entry));
        else
            (entries.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(entry);
    };
    // The built-in targets the answer lists: DIRECT and REJECT always, the others where a group holds them.
    std::set<std::string_view> referenced{"DIRECT", "REJECT"};
    for (const auto& g : m_groups) {
        json entry;
        entry["name"] = g.def.name;
        entry["type"] = std::string(groupKindName(g.def.kind));
        json all = json::array();
        for (const auto& member : g.members)
            all.push_back(member);
        entry["all"] = std::move(all);
        entry["now"] = currentOf(g);
        entry["hidden"] = g.def.hidden.value_or(false);
        // Shows only the group's own URL; null means that testUrlFor() falls back to another one.
        entry["testUrl"] = g.def.url.empty() ? json(nullptr) : json(g.def.url);
        entry["icon"] = g.def.icon;
        entry["udp"] = false; // the core carries no UDP, through any group or proxy
        put(g.def.name, std::move(entry));
        for (const auto& member : g.members) {
            if (isBuiltinTarget(member))
                referenced.insert(member);
        }
    }
    // Comes after the groups, so a proxy that shares a group's name takes over the entry, at the
    // group's position.
    for (const auto& name : m_proxyOrder)
        put(name, json { { "name", name }, { "type", m_proxyTypes.at(name) }, { "udp", false } });
    for (const std::string_view name : builtinTargets) {
        if (referenced.contains(name) && !places.contains(name))
            put(name, json { { "name", name }, { "type", m_proxyTypes.at(std::string(name)) }, { "udp", false } });
    }
    return out;
}

// Returns an empty string on success and otherwise the reason, with nothing changed.
std::string ProxyRuntime::changeProxy(const std::string& group, const std::string& proxy)
{
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.def.name == group; });
    if (it == m_groups.end())
        return "proxy group '" + group + "' does not exist";
    if (it->def.kind != GroupKind::Selector)
        return "proxy group '" + group + "' is a " + std::string(groupKindName(it->def.kind)) +
               " group: only Selector groups can be switched";
    if (std::find(it->members.begin(), it->members.end(), proxy) == it->members.end())
        return "'" + proxy + "' is not a member of proxy group '" + group + "'";
    // Only the assignment needs the lock: the names, kinds and members checked above are fixed
    // once build() is done.
    std::lock_guard lock(m_choices);
    it->selected = proxy;
    return {};
}

bool ProxyRuntime::knows(const std::string& name) const
{
    return m_outbounds.contains(name) ||
           std::any_of(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.def.name == name; });
}

// Follows the current choices down to one outbound, or nullptr for an unknown name. Load-balance
// and relay groups are represented by their first member, so this is not the path a connection
// takes; route() gives that. The runtime keeps ownership.
Outbound* ProxyRuntime::resolve(const std::string& name) const
{
    std::string current = name;
    // Limits the walk to two steps more than there are groups, so groups that lead to each other
    // end in nullptr instead of an endless loop.
    for (std::size_t hops = 0; hops <= m_groups.size() + 1; ++hops) {
        if (auto it = m_outbounds.find(current); it != m_outbounds.end())
            return it->second.get();
        auto g = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& x) { return x.def.name == current; });
        if (g == m_groups.end())
            return nullptr;
        current = currentOf(*g);
        if (current.empty() && !g->members.empty())
            current = g->members.front();
    }
    return nullptr;
}

// nullptr for groups and unknown names too, so a group listed as a member counts as one the core
// can speak.
const std::string* ProxyRuntime::unusable(const std::string& name) const
{
    auto it = m_outbounds.find(name);
    return it == m_outbounds.end() ? nullptr : it->second->unusable();
}

std::string ProxyRuntime::unusableSummary() const
{
    // Kind and reason without the proxy's own name, in the order they first appear.
    std::vector<std::pair<std::string, std::size_t>> counts;
    std::size_t total = 0;
    for (const auto& name : m_proxyOrder) {
        const std::string* why = unusable(name);
        if (!why)
            continue;
        ++total;
        std::string reason = *why;
        // Cuts off the part that names the proxy, so equal reasons are counted together:
        // "shadowsocks proxy 'a': the plugin x is not supported" and the same for 'b' both become
        // "the plugin x is not supported".
        const std::string named = "proxy '" + shownName(name) + "': ";
        if (const auto at = reason.find(named); at != std::string::npos)
            reason.erase(0, at + named.size());
        if (reason.size() > 160)
            reason = reason.substr(0, 160) + "…";
        const std::string key = m_proxyTypes.at(name) + " (" + reason + ")";
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
        if (it == counts.end())
            counts.emplace_back(key, 1);
        else
            ++it->second;
    }
    if (total == 0)
        return {};
    // Caps the reasons listed, and the rest are given as a number; the total at the start still
    // covers them all.
    constexpr std::size_t shown = 20;
    std::string text = std::to_string(total) + " of " + std::to_string(m_proxyOrder.size())
        + (m_proxyOrder.size() == 1 ? " proxy" : " proxies") + " cannot be used by this core: ";
    for (std::size_t i = 0; i < counts.size() && i < shown; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(counts[i].second) + " " + counts[i].first;
    if (counts.size() > shown)
        text += " and " + std::to_string(counts.size() - shown) + " other reasons";
    return text;
}

// Tells three cases apart: nullopt when no check has run, -1 when the last one failed, otherwise
// the milliseconds. The load-balance choice depends on the first two being different.
std::optional<int> ProxyRuntime::knownDelay(const std::string& name) const
{
    auto it = m_delays.find(name);
    return it == m_delays.end() ? std::optional<int>() : std::optional<int>(it->second.value_or(-1));
}

// The caller must hold m_choices. Appends hops in the order they are dialled and builds chains the
// other way round, from the proxy outwards: group g holding group h holding proxy p gives p, h, g.
// False means that no way was found, and the route is then not to be used.
bool ProxyRuntime::routeInto(const std::string& name, const std::string& hashKey, Route& route, std::size_t depth) const
{
    // Ends the recursion for groups that contain each other; a path without a repeat cannot be
    // longer than the number of groups.
    if (depth > m_groups.size() + 1)
        return false;
    if (auto it = m_outbounds.find(name); it != m_outbounds.end()) {
        route.hops.push_back(it->second.get());
        route.chains.insert(route.chains.begin(), name);
        return true;
    }
    auto g = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& x) { return x.def.name == name; });
    if (g == m_groups.end() || g->members.empty())
        return false;
    // Each member contributes its own route, and one failure fails the relay. For relay r over
    // proxies a and b, hops are a, b and chains b, a, r, because the last member is the one that
    // meets the target. The pieces are collected apart so that route is not left half filled.
    if (g->def.kind == GroupKind::Relay) {
        Route chain;
        for (const auto& member : g->members) {
            Route hop;
            if (!routeInto(member, hashKey, hop, depth + 1))
                return false;
            chain.hops.insert(chain.hops.end(), hop.hops.begin(), hop.hops.end());
            chain.chains.insert(chain.chains.begin(), hop.chains.begin(), hop.chains.end());
        }
        route.hops.insert(route.hops.end(), chain.hops.begin(), chain.hops.end());
        chain.chains.push_back(name);
        route.chains.insert(route.chains.begin(), chain.chains.begin(), chain.chains.end());
        return true;
    }
    std::string next;
    if (g->def.kind == GroupKind::LoadBalance) {
        // Members whose last check failed are left out while any other is alive; members the
        // core cannot speak are never chosen.
        std::vector<const std::string*> alive;
        std::vector<const std::string*> speakable;
        for (const auto& m : g->members) {
            if (unusable(m))
                continue;
            speakable.push_back(&m);
            // A member not tested yet counts as alive, so the group spreads its load from the
            // start; only a failed check takes a member out.
            const auto d = knownDelay(m);
            if (!d || *d > 0)
                alive.push_back(&m);
        }
        // If every check failed, all members the core can speak are tried again rather than
        // refusing the connection outright.
        if (alive.empty())
            alive = std::move(speakable);
        if (alive.empty())
            return false;
        // Round-robin counts on from call to call: with three members alive, a counter of 4 picks
        // index 1. Otherwise the key's hash picks, so the same key stays on the same member as
        // long as the list of those alive does not change.
        if (g->def.strategy == "round-robin")
            next = *alive[g->next++ % alive.size()];
        else
            next = *alive[std::hash<std::string>{}(hashKey) % alive.size()];
    } else {
        next = currentOf(*g);
        if (next.empty())
            next = g->members.front();
    }
    if (!routeInto(next, hashKey, route, depth + 1))
        return false;
    // Added after the inner call so that this group stands outside what it led to.
    route.chains.push_back(name);
    return true;
}

// Holds the lock for the whole walk, so a route reflects one state of the choices. Its hops point
// into this runtime, which must outlive their use.
std::optional<ProxyRuntime::Route> ProxyRuntime::route(const std::string& name, const std::string& hashKey) const
{
    Route r;
    std::lock_guard lock(m_choices);
    if (!routeInto(name, hashKey, r, 0))
        return std::nullopt;
    return r;
}

// The lock is already released when the test is awaited, so other calls go on meanwhile. A group
// is tested through the member it would use now, which for round-robin takes a turn. nullopt
// stands for both no route and a failed test.
boost::asio::awaitable<std::optional<int>> ProxyRuntime::testDelay(const std::string& name, std::string url,
                                                                   std::chrono::milliseconds timeout) const
{
    const auto r = route(name, name);
    if (!r)
        co_return std::nullopt;
    co_return co_await urlTest(r->hops, std::move(url), timeout, m_net, name);
}

void ProxyRuntime::recordDelay(const std::string& name, std::optional<int> delay)
{
    std::lock_guard lock(m_choices);
    // A failure is stored as an empty value, not removed: an absent entry would mean untested, and
    // load-balance groups would take the member for alive.
    m_delays[name] = delay;
    // One member may sit in several groups, so all of them are worked out afresh.
    for (auto& g : m_groups)
        recompute(g);
}

std::vector<const ProxyRuntime::Group*> ProxyRuntime::checkedGroups() const
{
    std::vector<const Group*> out;
    for (const auto& g : m_groups) {
        // Load-balance groups too: a member that fails its check is left out of the spread.
        const bool checked
            = g.def.kind == GroupKind::URLTest || g.def.kind == GroupKind::Fallback || g.def.kind == GroupKind::LoadBalance;
        // An interval of zero or less turns the automatic checks off for that group. The pointers
        // returned lead into m_groups and last as long as the runtime.
        if (checked && g.def.interval > 0)
            out.push_back(&g);
    }
    return out;
}

// The group's own URL goes first, then the client's, then the built-in one.
std::string ProxyRuntime::testUrlFor(const Group& g) const
{
    if (!g.def.url.empty())
        return g.def.url;
    if (!m_params.testUrl.empty())
        return m_params.testUrl;
    return defaultTestUrl;
}

} // namespace tarnvik
