/*
 * Decides which target a connection goes to by walking steps in profile order until one matches.
 * The constructor turns the rules into steps: long runs of name and address rules become a Block
 * looked up by hash, the others a single Rule checked by test. match walks these steps and
 * resolves the host only when a rule cannot be decided without the destination address, at most
 * once per connection, keeping the outcome in ConnMeta. Blocks and rules point into sets, targets
 * and texts the engine holds, so those must stay in place as long as the steps do.
 */
#include "rules/Rules.h"

#include "base/RuleIndex.h"
#include "rules/RuleSet.h"

#include "base/Log.h"
#include "rules/GeoData.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// Never is the default kind, so a rule that could not be compiled keeps its place and matches
// nothing.
enum class Kind { Domain, Suffix, Keyword, IpCidr, SrcIpCidr, GeoIp, LocalIp, DstPort, SrcPort, ProcessName, RuleSet, Match, Never };

bool suffixMatch(const std::string& host, const std::string& suffix)
{
    if (host == suffix)
        return true;
    // The size comparison comes first so that the later subtractions cannot wrap. The dot check
    // keeps to whole labels: "example.org" matches "a.example.org" but not "badexample.org".
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           host[host.size() - suffix.size() - 1] == '.';
}

// "80", "8000-8100", "80/443/8000-8100".
std::vector<std::pair<int, int>> parsePorts(const std::string& text)
{
    // "80/443/8000-8100" gives (80,80), (443,443) and (8000,8100). A part that std::stoi refuses,
    // such as an empty one, is logged and skipped while the other parts stay.
    std::vector<std::pair<int, int>> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('/', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        try {
            const auto dash = part.find('-');
            const int low = std::stoi(part.substr(0, dash));
            const int high = dash == std::string::npos ? low : std::stoi(part.substr(dash + 1));
            out.emplace_back(low, high);
        } catch (const std::exception&) {
            Log::warning("port rule: '" + part + "' is not a port or range; it never matches");
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace

struct RuleEngine::Rule {
    Kind kind = Kind::Never;
    std::string text; // lower-case payload for name rules
    CidrSet cidr; // the one range of an address rule
    std::vector<std::pair<int, int>> ports;
    // Points to a Set owned by m_sets; not null when kind is RuleSet.
    const Set* set = nullptr;
    // Shared, so the database stays loaded as long as a rule uses it; not null when kind is GeoIp.
    std::shared_ptr<const GeoIpDatabase> geo;
    std::string target;
    bool noResolve = false;
};

// A rule provider's entries: names and ranges as the provider's compiled set holds them
// (shared with other tables), classical entries of other types compiled here and tried one by one.
struct RuleEngine::Set {
    std::shared_ptr<const RuleSetData> data;
    std::vector<Rule> classical;
};

// Consecutive DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD and IP-CIDR rules, looked up at once: the
// lowest-numbered match is the one a scan in order would find first. The block's address
// rules share one no-resolve setting, so whether to resolve is decided as a scan would.
struct RuleEngine::Block {
    DomainIndex domains;
    CidrIndex cidrs;
    RuleNumber firstCidr = noRule;
    bool cidrNoResolve = false;
    std::vector<const std::string*> targets; // by number within the block
};

// Exactly one of the two is set; match takes a step without a block to have a rule.
struct RuleEngine::Step {
    std::unique_ptr<Rule> rule;
    std::unique_ptr<Block> block;
};

namespace {

// Compiles one rule that stands alone or comes from a set's other entries. RULE-SET is not handled
// here, as only the constructor knows the sets, so entries of a set cannot lead to another set.
// The caller fills in the target.
RuleEngine::Rule compile(const std::string& type, const std::string& payload, bool noResolve, bool source,
                         const GeoIpSource& geoIp)
{
    RuleEngine::Rule r;
    r.noResolve = noResolve;
    if (type == "DOMAIN") {
        r.kind = Kind::Domain;
        r.text = canonicalName(payload);
    } else if (type == "DOMAIN-SUFFIX") {
        r.kind = Kind::Suffix;
        r.text = canonicalName(payload);
        // The dot is dropped because suffixMatch checks for it itself; ".example.org" therefore
        // matches "example.org" too.
        if (!r.text.empty() && r.text.front() == '.')
            r.text.erase(0, 1);
    } else if (type == "DOMAIN-KEYWORD") {
        r.kind = Kind::Keyword;
        r.text = lowerCase(payload);
    } else if (type == "IP-CIDR" || type == "IP-CIDR6" || type == "SRC-IP-CIDR") {
        r.kind = (type == "SRC-IP-CIDR" || source) ? Kind::SrcIpCidr : Kind::IpCidr;
        // The profile's own rules were checked as they were read; a rule set's entry may still fail.
        if (!r.cidr.add(payload)) {
            Log::warning(type + "," + payload + ": not an address range; the rule never matches");
            r.kind = Kind::Never;
        }
        r.cidr.finish();
    } else if (type == "GEOIP") {
        r.kind = Kind::GeoIp;
        r.text = payload;
        std::transform(r.text.begin(), r.text.end(), r.text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // LAN and private are no country: they name private and local addresses, known without
        // the database.
        if (r.text == "LAN" || r.text == "PRIVATE") {
            r.kind = Kind::LocalIp;
            return r;
        }
        r.geo = geoIp ? geoIp() : nullptr;
        if (!r.geo)
            r.kind = Kind::Never; // the source has said why, once
    } else if (type == "DST-PORT" || type == "SRC-PORT") {
        r.kind = type == "DST-PORT" ? Kind::DstPort : Kind::SrcPort;
        r.ports = parsePorts(payload);
    } else if (type == "PROCESS-NAME") {
        r.kind = Kind::ProcessName;
        r.text = payload;
    } else if (type == "MATCH") {
        r.kind = Kind::Match;
    } else {
        Log::warning("rules of type " + type + " are not applied by this core; '" + type + "," + payload +
                     "' never matches");
    }
    return r;
}

} // namespace

namespace {

// Runs shorter than this are scanned: a probe of each table costs more than a few compares.
constexpr std::size_t minBlock = 8;

std::string suffixOf(const std::string& payload)
{
    std::string name = canonicalName(payload);
    if (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    return name;
}

// A block answers with the target of its lowest match, so a PASS rule cannot be in one: after it
// the scan has to go on. Source rules stay out because a block looks up only the destination
// address. A range that does not parse is left to compile, which logs it.
bool indexable(const RuleRecord& def)
{
    if (def.target == "PASS" || def.source)
        return false;
    return def.type == "DOMAIN" || def.type == "DOMAIN-SUFFIX" || def.type == "DOMAIN-KEYWORD" ||
           ((def.type == "IP-CIDR" || def.type == "IP-CIDR6") && isAddressRange(def.payload));
}

bool isCidrRule(const RuleRecord& def)
{
    return def.type == "IP-CIDR" || def.type == "IP-CIDR6";
}

} // namespace

RuleEngine::RuleEngine(const std::vector<RuleRecord>& first, const std::vector<RuleRecord>& then,
                       const std::vector<RuleProviderState>& providers, const GeoIpSource& geoIp)
{
    const std::size_t count = first.size() + then.size();
    // Both lists are read as one sequence, so a run may begin in first and go on in then.
    auto ruleAt = [&](std::size_t i) -> const RuleRecord& { return i < first.size() ? first[i] : then[i - first.size()]; };
    std::map<std::string, const Set*> sets;
    for (const auto& provider : providers) {
        auto set = std::make_unique<Set>();
        // A provider with nothing read yet gets an empty set: its RULE-SET matches nothing and
        // logs nothing, unlike one that names an unknown provider.
        set->data = provider.rules ? provider.rules : std::make_shared<const RuleSetData>();
        for (const auto& entry : set->data->others)
            set->classical.push_back(compile(entry.type, entry.payload, entry.noResolve, entry.source, geoIp));
        sets[provider.def.name] = set.get();
        m_sets.push_back(std::move(set));
    }
    // Each target name is held once in m_targets and blocks keep its address, so names must not be
    // removed from there while the engine lives.
    auto target = [this](const std::string& name) { return &*m_targets.insert(name).first; };
    for (std::size_t i = 0; i < count;) {
        // A run of indexable rules, cut where the address rules' no-resolve changes.
        std::size_t end = i;
        // Unset until the run meets its first address rule; name rules fit either setting and do
        // not cut the run.
        std::optional<bool> noResolve;
        while (end < count && indexable(ruleAt(end))) {
            if (isCidrRule(ruleAt(end))) {
                // Six address rules that resolve followed by nine with no-resolve give two runs:
                // the first is under minBlock and scanned, the second becomes a block.
                if (noResolve && *noResolve != ruleAt(end).noResolve)
                    break;
                noResolve = ruleAt(end).noResolve;
            }
            ++end;
        }
        if (end - i >= minBlock) {
            auto block = std::make_unique<Block>();
            block->cidrNoResolve = noResolve.value_or(false);
            for (std::size_t k = i; k < end; ++k) {
                const RuleRecord& def = ruleAt(k);
                // Numbers start at 0 in each block and index targets, so a target is pushed for
                // every rule, whichever table the rule goes to.
                const auto number = static_cast<RuleNumber>(k - i);
                block->targets.push_back(target(def.target));
                if (def.type == "DOMAIN")
                    block->domains.addExact(canonicalName(def.payload), number, m_arena);
                else if (def.type == "DOMAIN-SUFFIX")
                    block->domains.addSuffix(suffixOf(def.payload), number, m_arena);
                else if (def.type == "DOMAIN-KEYWORD")
                    block->domains.addKeyword(lowerCase(def.payload), number, m_arena);
                else if (block->cidrs.add(def.payload, number) && block->firstCidr == noRule)
                    block->firstCidr = number;
            }
            m_steps.push_back(Step{nullptr, std::move(block)});
            i = end;
            continue;
        }
        // Here the run is empty or too short. An empty one means rule i is not indexable, and that
        // rule alone is taken; a short run is compiled rule by rule.
        if (end == i)
            end = i + 1;
        for (; i < end; ++i) {
            const RuleRecord& def = ruleAt(i);
            auto r = std::make_unique<Rule>();
            if (def.type == "RULE-SET") {
                r->kind = Kind::RuleSet;
                r->noResolve = def.noResolve;
                auto it = sets.find(def.payload);
                if (it == sets.end()) {
                    Log::warning("RULE-SET," + def.payload + ": the provider is not loaded; the rule never matches");
                    r->kind = Kind::Never;
                } else {
                    r->set = it->second;
                }
            } else {
                *r = compile(def.type, def.payload, def.noResolve, def.source, geoIp);
            }
            r->target = def.target;
            if (r->kind == Kind::ProcessName)
                m_needsProcess = true;
            m_steps.push_back(Step{std::move(r), nullptr});
        }
    }
}

// Defined here because Rule, Set, Block and Step are complete only in this file, and destroying a
// unique_ptr needs the complete type.
RuleEngine::~RuleEngine() = default;

namespace {

bool portIn(const std::vector<std::pair<int, int>>& ranges, int port)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return port >= r.first && port <= r.second; });
}

// nullopt: the rule needs the destination address, which is not known yet.
std::optional<bool> test(const RuleEngine::Rule& r, const ConnMeta& m);

// The kinds for which test may give nullopt by themselves; a new kind that needs the destination
// address must be added here as well.
bool needsAddress(const RuleEngine::Rule& r)
{
    return r.kind == Kind::IpCidr || r.kind == Kind::GeoIp || r.kind == Kind::LocalIp;
}

bool isLocalAddress(asio::ip::address address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) {
        const auto b = address.to_v4().to_bytes();
        return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 100 && (b[1] & 0xc0) == 64) ||
               (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 192 && b[1] == 0 && b[2] == 0) || (b[0] == 198 && (b[1] & 0xfe) == 18) || b[0] >= 224;
    }
    const auto v6 = address.to_v6();
    const auto b = v6.to_bytes();
    return v6.is_loopback() || v6.is_unspecified() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) ||
           b[0] == 0xff;
}

// Tries names, then ranges, then the other entries. A wish to resolve is only noted along the way,
// so a later entry that matches without the address, a port for instance, spares the DNS query.
std::optional<bool> testSet(const RuleEngine::Set& s, const ConnMeta& m, bool noResolve)
{
    const RuleSetData& d = *s.data;
    if (!m.host.empty() && !d.domains.empty() && d.domains.contains(m.host))
        return true;
    if (m.destinationIP && (d.cidrs.contains(*m.destinationIP) || d.cidrsNoResolve.contains(*m.destinationIP)))
        return true;
    // cidrsNoResolve is left out on purpose: its entries match a known address but never ask for
    // one.
    bool needsResolve = !d.cidrs.empty();
    for (const auto& r : s.classical) {
        // The set's no-resolve holds for its entries too.
        if (noResolve && !m.destinationIP && needsAddress(r))
            continue;
        const auto t = test(r, m);
        if (!t)
            needsResolve = true;
        else if (*t)
            return true;
    }
    // After a failed resolution resolveTried is true, so the answer is false instead of a second
    // request.
    if (!m.destinationIP && needsResolve && !noResolve && !m.resolveTried)
        return std::nullopt;
    return false;
}

// nullopt comes only while destinationIP is unset and resolveTried is false; once either changes,
// every kind gives a plain answer, and match relies on that. Names are compared as they are, so
// m.host must already have the form canonicalName gives.
std::optional<bool> test(const RuleEngine::Rule& r, const ConnMeta& m)
{
    switch (r.kind) {
    case Kind::Domain: return !m.host.empty() && m.host == r.text;
    case Kind::Suffix: return !m.host.empty() && suffixMatch(m.host, r.text);
    case Kind::Keyword: return !m.host.empty() && m.host.find(r.text) != std::string::npos;
    case Kind::IpCidr:
        if (m.destinationIP)
            return r.cidr.contains(*m.destinationIP);
        if (r.noResolve || m.resolveTried)
            return false;
        return std::nullopt;
    // The source address is known from the start, so this kind never asks to resolve.
    case Kind::SrcIpCidr: return r.cidr.contains(m.sourceIP);
    case Kind::GeoIp:
        if (m.destinationIP)
            return r.geo->country(*m.destinationIP) == r.text;
        if (r.noResolve || m.resolveTried)
            return false;
        return std::nullopt;
    case Kind::LocalIp:
        if (m.destinationIP)
            return isLocalAddress(*m.destinationIP);
        if (r.noResolve || m.resolveTried)
            return false;
        return std::nullopt;
    case Kind::DstPort: return portIn(r.ports, m.destinationPort);
    case Kind::SrcPort: return portIn(r.ports, m.sourcePort);
    case Kind::ProcessName: return !m.process.empty() && m.process == r.text;
    case Kind::RuleSet: return testSet(*r.set, m, r.noResolve);
    case Kind::Match: return true;
    case Kind::Never: return false;
    }
    return false;
}

} // namespace

// Both arguments are references held across suspension, so they must outlive the awaited call. The
// address found is left in meta for the caller.
asio::awaitable<std::string> RuleEngine::match(ConnMeta& meta, const NetSettings& net) const
{
    auto resolve = [&]() -> asio::awaitable<void> {
        // Set before the lookup, so a failure counts as tried: later address rules answer false
        // instead of querying again.
        meta.resolveTried = true;
        try {
            const auto addresses = co_await resolveHost(meta.host, net);
            meta.destinationIP = addresses.front();
        } catch (const std::exception& e) {
            Log::debug(std::string("rules: ") + e.what());
        }
    };
    for (const auto& step : m_steps) {
        if (const Block* block = step.block.get()) {
            const RuleNumber byName = meta.host.empty() ? noRule : block->domains.find(meta.host);
            RuleNumber byAddress = noRule;
            // With the first address rule at 2, a name match at 5 still resolves, because rule 2
            // could win; a name match at 1 does not. No name match is noRule, the largest number,
            // and so resolves too.
            if (block->firstCidr != noRule) {
                // A scan would resolve at the first address rule, if no name rule matched before it.
                if (!meta.destinationIP && !block->cidrNoResolve && !meta.resolveTried && byName > block->firstCidr)
                    co_await resolve();
                if (meta.destinationIP)
                    byAddress = block->cidrs.find(*meta.destinationIP);
            }
            // noRule is the largest number, so min picks whichever side matched, or the earlier of
            // two: byName 5 and byAddress 2 give targets[2].
            const RuleNumber first = std::min(byName, byAddress);
            if (first != noRule)
                co_return *block->targets[first];
            continue;
        }
        const Rule& rule = *step.rule;
        auto result = test(rule, meta);
        if (!result) {
            co_await resolve();
            // The second test has a value, since resolve has set resolveTried, so result can be
            // read below whether or not the lookup succeeded.
            result = test(rule, meta);
        }
        // A matching PASS rule only lets the walk go on to the next step.
        if (*result && rule.target != "PASS")
            co_return rule.target;
    }
    // Reached when no rule matched, such as in a profile without a closing MATCH.
    co_return "DIRECT";
}

} // namespace tarnvik
