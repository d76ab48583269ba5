/*
 * Decides by the profile's rules which target a connection goes to. The constructor first turns
 * rule providers into sets and then compiles the rules, some of which point at those sets. match
 * walks the rules in profile order and takes the first that applies. test and testSet call each
 * other and answer yes, no or "needs the destination address"; the last makes match resolve the
 * host, at most once per connection, and ask again. Rules that need no address and come early
 * therefore avoid the lookup.
 */
#include "Rules.h"

#include "GeoData.h"
#include "Log.h"
#include "ProxyRuntime.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// Never is the kind of a rule that could not be compiled: it keeps its place in the list but
// matches nothing.
enum class Kind { Domain, Suffix, Keyword, IpCidr, SrcIpCidr, GeoIp, LocalIp, DstPort, SrcPort, ProcessName, RuleSet, Match, Never };

bool suffixMatch(const std::string& host, const std::string& suffix)
{
    if (host == suffix)
        return true;
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           host[host.size() - suffix.size() - 1] == '.';
}

// "80", "8000-8100", "80/443/8000-8100".
std::vector<std::pair<int, int>> parsePorts(const std::string& text)
{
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

// A bare address gets the full length, 32 or 128, and so matches just itself. Bits beyond the
// prefix are kept as written, because contains masks both sides.
std::optional<Cidr> Cidr::parse(const std::string& text)
{
    const auto slash = text.find('/');
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(text.substr(0, slash), ec);
    if (ec)
        return std::nullopt;
    Cidr c;
    c.v4 = address.is_v4();
    const int bits = c.v4 ? 32 : 128;
    c.prefix = bits;
    if (slash != std::string::npos) {
        try {
            std::size_t used = 0;
            c.prefix = std::stoi(text.substr(slash + 1), &used);
            // std::stoi stops at the first character that is no digit, so the count of characters
            // used is compared with the length to refuse "24x".
            if (used != text.size() - slash - 1)
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (c.prefix < 0 || c.prefix > bits)
            return std::nullopt;
    }
    if (c.v4) {
        const auto b = address.to_v4().to_bytes();
        // An IPv4 address fills the first four bytes, and contains lays out its own copy in the
        // same way.
        std::copy(b.begin(), b.end(), c.bytes.begin());
    } else {
        c.bytes = address.to_v6().to_bytes();
    }
    return c;
}

bool Cidr::contains(const asio::ip::address& raw) const
{
    asio::ip::address address = raw;
    // A mapped IPv6 address is treated as the IPv4 address it carries; otherwise the family check
    // below would turn it away from IPv4 ranges.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4() != v4)
        return false;
    std::array<unsigned char, 16> b{};
    if (v4) {
        const auto x = address.to_v4().to_bytes();
        std::copy(x.begin(), x.end(), b.begin());
    } else {
        b = address.to_v6().to_bytes();
    }
    // Compares byte by byte while prefix bits are left. For /20 the masks are 0xff, 0xff and 0xf0.
    // With prefix 0 the loop does not run, so the range holds each address of its family.
    int left = prefix;
    for (std::size_t i = 0; left > 0; ++i, left -= 8) {
        const unsigned char mask = left >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - left));
        if ((b[i] & mask) != (bytes[i] & mask))
            return false;
    }
    return true;
}

// One compiled condition. The kind says which fields count: test reads cidr, geo and set without a
// check, so a rule with one of those kinds must have the field filled, and compile falls back to
// Never when it cannot.
struct RuleEngine::Rule {
    Kind kind = Kind::Never;
    std::string text; // lower-case payload for name rules
    std::optional<Cidr> cidr;
    std::vector<std::pair<int, int>> ports;
    // Not owned; the sets live in the engine's m_sets.
    const Set* set = nullptr;
    std::shared_ptr<const GeoIpDatabase> geo;
    // Stays empty for entries of a set, where the target of the RULE-SET rule counts.
    std::string target;
    bool noResolve = false;
};

// The entries of one rule provider. Its behavior decides what is filled: exact and suffixes,
// cidrs, or classical.
struct RuleEngine::Set {
    std::set<std::string> exact;
    std::vector<std::string> suffixes;
    std::vector<Cidr> cidrs;
    std::vector<Rule> classical;
};

namespace {

// Builds a rule without its target, for the profile and for classical provider entries alike. The
// kind starts as Never, so a type that is not known below ends as a rule that matches nothing,
// with a warning in the log.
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
        // suffixMatch looks for the dot itself, so a leading one is dropped here; with it kept,
        // ".example.com" would need two dots in a row.
        if (!r.text.empty() && r.text.front() == '.')
            r.text.erase(0, 1);
    } else if (type == "DOMAIN-KEYWORD") {
        r.kind = Kind::Keyword;
        r.text = lowerCase(payload);
    } else if (type == "IP-CIDR" || type == "IP-CIDR6" || type == "SRC-IP-CIDR") {
        // The source flag turns a destination range into a source range, which can be tested
        // without resolving anything.
        r.kind = (type == "SRC-IP-CIDR" || source) ? Kind::SrcIpCidr : Kind::IpCidr;
        r.cidr = Cidr::parse(payload);
        if (!r.cidr) {
            Log::warning(type + "," + payload + ": not an address range; the rule never matches");
            r.kind = Kind::Never;
        }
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

RuleEngine::RuleEngine(const std::vector<RuleSpec>& rules, const std::vector<ProviderState>& providers, const GeoIpSource& geoIp)
{
    // Maps provider names to sets while the rules are compiled. The pointers stay good after the
    // map is gone, since m_sets owns each set on the heap and growing that vector does not move
    // them.
    std::map<std::string, const Set*> sets;
    for (const auto& provider : providers) {
        if (provider.def.kind != ProviderKind::Rule)
            continue;
        auto set = std::make_unique<Set>();
        const std::string behavior = provider.def.behavior.empty() ? "classical" : provider.def.behavior;
        for (const auto& entry : provider.rules) {
            // "+.example.com", "*.example.com" and ".example.com" are all stored as the suffix
            // "example.com", which also matches the bare name. Other entries have to match
            // exactly.
            if (behavior == "domain") {
                std::string name = canonicalName(entry);
                if (name.rfind("+.", 0) == 0 || name.rfind("*.", 0) == 0)
                    set->suffixes.push_back(name.substr(2));
                else if (!name.empty() && name.front() == '.')
                    set->suffixes.push_back(name.substr(1));
                else
                    set->exact.insert(name);
            } else if (behavior == "ipcidr") {
                // An entry that is no address range is skipped without a log line.
                if (auto c = Cidr::parse(entry))
                    set->cidrs.push_back(*c);
            } else {
                std::vector<std::string> parts;
                std::size_t start = 0;
                // Splits at commas and trims blanks: "DOMAIN-SUFFIX, example.com" gives two parts.
                // A blank part becomes empty, as the first erase clears it and the second then
                // starts at 0.
                while (true) {
                    const auto comma = entry.find(',', start);
                    std::string part = entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    part.erase(0, part.find_first_not_of(" \t"));
                    part.erase(part.find_last_not_of(" \t") + 1);
                    parts.push_back(part);
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
                // A type and a payload are required; this also makes begin() + 2 below valid.
                if (parts.size() < 2)
                    continue;
                const bool nr = std::find(parts.begin() + 2, parts.end(), "no-resolve") != parts.end();
                const bool src = std::find(parts.begin() + 2, parts.end(), "src") != parts.end();
                std::string type = parts[0];
                std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                set->classical.push_back(compile(type, parts[1], nr, src, geoIp));
            }
        }
        sets[provider.def.name] = set.get();
        m_sets.push_back(std::move(set));
    }
    for (const auto& def : rules) {
        Rule r;
        if (def.type == "RULE-SET") {
            r.kind = Kind::RuleSet;
            r.noResolve = def.noResolve;
            // Sets were built above, before any rule, so a name not found here belongs to no
            // loaded rule provider. The rule is kept as Never instead of failing the whole
            // profile.
            auto it = sets.find(def.payload);
            if (it == sets.end()) {
                Log::warning("RULE-SET," + def.payload + ": the provider is not loaded; the rule never matches");
                r.kind = Kind::Never;
            } else {
                r.set = it->second;
            }
        } else {
            r = compile(def.type, def.payload, def.noResolve, def.source, geoIp);
        }
        r.target = def.target;
        if (r.kind == Kind::ProcessName)
            m_needsProcess = true;
        m_rules.push_back(std::make_unique<Rule>(std::move(r)));
    }
}

// Defined here because destroying the owned rules and sets needs their complete types, which this
// source file defines.
RuleEngine::~RuleEngine() = default;

namespace {

// Both ends belong to the range; an empty list matches no port.
bool portIn(const std::vector<std::pair<int, int>>& ranges, int port)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return port >= r.first && port <= r.second; });
}

// nullopt: the rule needs the destination address, which is not known yet.
std::optional<bool> test(const RuleEngine::Rule& r, const ConnMeta& m);

// Names the kinds that test answers with nullopt when the destination is unknown. A new kind that
// depends on the destination address has to be added here too, or a set's no-resolve would not
// cover it.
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
        // The masks pick ranges inside an octet: (b[1] & 0xc0) == 64 is 100.64 to 100.127, (b[1] &
        // 0xf0) == 16 is 172.16 to 172.31, and (b[1] & 0xfe) == 18 is 198.18 and 198.19. From 224
        // up come multicast and reserved addresses.
        return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 100 && (b[1] & 0xc0) == 64) ||
               (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 192 && b[1] == 0 && b[2] == 0) || (b[0] == 198 && (b[1] & 0xfe) == 18) || b[0] >= 224;
    }
    const auto v6 = address.to_v6();
    const auto b = v6.to_bytes();
    // Besides loopback and the unspecified address these are fc00::/7, fe80::/10 and ff00::/8.
    return v6.is_loopback() || v6.is_unspecified() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) ||
           b[0] == 0xff;
}

// True as soon as one entry matches, false after the last, and nullopt when an entry cannot be
// decided without the destination address. Names are compared first, as they need no lookup.
std::optional<bool> testSet(const RuleEngine::Set& s, const ConnMeta& m, bool noResolve)
{
    if (!m.host.empty()) {
        if (s.exact.contains(m.host))
            return true;
        for (const auto& suffix : s.suffixes) {
            if (suffixMatch(m.host, suffix))
                return true;
        }
    }
    if (!s.cidrs.empty()) {
        if (m.destinationIP) {
            for (const auto& c : s.cidrs) {
                if (c.contains(*m.destinationIP))
                    return true;
            }
        } else if (!noResolve && !m.resolveTried) {
            return std::nullopt;
        }
    }
    for (const auto& r : s.classical) {
        // The set's no-resolve holds for its entries too.
        if (noResolve && !m.destinationIP && needsAddress(r))
            continue;
        // An undecided entry stops the walk at once. After the lookup match tests the whole set
        // again from its start.
        const auto t = test(r, m);
        if (!t)
            return std::nullopt;
        if (*t)
            return true;
    }
    return false;
}

std::optional<bool> test(const RuleEngine::Rule& r, const ConnMeta& m)
{
    switch (r.kind) {
    case Kind::Domain: return !m.host.empty() && m.host == r.text;
    case Kind::Suffix: return !m.host.empty() && suffixMatch(m.host, r.text);
    case Kind::Keyword: return !m.host.empty() && m.host.find(r.text) != std::string::npos;
    case Kind::IpCidr:
        if (m.destinationIP)
            return r.cidr->contains(*m.destinationIP);
        // Once a lookup has been tried the answer is false, not nullopt, even if no address came
        // of it. match relies on this when it reads its second result without a check.
        if (r.noResolve || m.resolveTried)
            return false;
        return std::nullopt;
    case Kind::SrcIpCidr: return r.cidr->contains(m.sourceIP);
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

// Returns the target of the first rule that matches, or "DIRECT" when none does. meta is changed
// on the way: an address found for the host stays in destinationIP for later rules and for the
// caller. Both arguments are references and must live until the coroutine ends.
asio::awaitable<std::string> RuleEngine::match(ConnMeta& meta, const NetSettings& net) const
{
    for (const auto& rule : m_rules) {
        auto result = test(*rule, meta);
        if (!result) {
            // Set before the lookup, so that a failure counts as a try as well: later rules do not
            // repeat it, and the second test below is sure to give a yes or no.
            meta.resolveTried = true;
            try {
                const auto addresses = co_await resolveHost(meta.host, net);
                // Just the first address found is tested against the rules.
                meta.destinationIP = addresses.front();
            } catch (const std::exception& e) {
                Log::debug(std::string("rules: ") + e.what());
            }
            result = test(*rule, meta);
        }
        // A match whose target is "PASS" does not end the search; the next rules are tried as if
        // it had not matched.
        if (*result && rule->target != "PASS")
            co_return rule->target;
    }
    co_return "DIRECT";
}

} // namespace tarnvik
