/*
 * Reads the "dns" mapping of a YAML profile into DnsSettings. The small readers give a fallback
 * for a missing or null key and throw an error naming the key for a wrong type, so one bad value
 * refuses the section. splitList and writeNamesAsALabels also serve the reader of the client's
 * JSON settings, which keeps both sources in the same form.
 */
#include "config/DnsSettings.h"

#include "base/Log.h"
#include "base/RuleIndex.h"
#include "config/ALabels.h"

#include <yaml-cpp/yaml.h>

#include <stdexcept>

namespace tarnvik {

namespace {

[[noreturn]] void fail(const std::string& key, const std::string& what)
{
    throw std::runtime_error("'dns." + key + "' " + what);
}

bool flag(const YAML::Node& node, const char* key, bool fallback)
{
    // Indexing through a const node leaves the document unchanged: a missing key gives an
    // undefined node, which the test below catches.
    const auto v = node[key];
    if (!v || v.IsNull())
        return fallback;
    if (!v.IsScalar())
        fail(key, "must be true or false");
    try {
        // The conversion throws on words that are not booleans; the catch replaces that with an
        // error naming the key.
        return v.as<bool>();
    } catch (const YAML::Exception&) {
        fail(key, "must be true or false");
    }
}

std::string text(const YAML::Node& node, const char* key, const std::string& fallback)
{
    const auto v = node[key];
    if (!v || v.IsNull())
        return fallback;
    if (!v.IsScalar())
        fail(key, "must be a text");
    // Takes the scalar as written, so an unquoted number or true is accepted as text too.
    return v.Scalar();
}

// Only a lone text is split at commas; an item of a sequence is kept whole. A null item is not a
// scalar and refuses the list.
std::vector<std::string> texts(const YAML::Node& v, const std::string& key)
{
    std::vector<std::string> out;
    if (!v || v.IsNull())
        return out;
    if (v.IsScalar())
        return splitList(v.Scalar()); // "a, b" is a list too, as profiles write policies

    if (!v.IsSequence())
        fail(key, "must be a list of texts");
    for (const auto& item : v) {
        if (!item.IsScalar())
            fail(key, "must be a list of texts");
        out.push_back(item.Scalar());
    }
    return out;
}

// Patterns of names outside ASCII as their A-labels, which clients ask for.
void writeAsALabels(std::vector<std::string>& patterns, const std::string& key)
{
    for (auto& pattern : patterns) {
        std::string why;
        pattern = toALabels(pattern, why);
        // Such a pattern is only logged; it stays in the list and does not refuse the settings.
        if (!why.empty())
            Log::warning("'dns." + key + "' '" + pattern + "': " + why + "; it never matches");
    }
}

} // namespace

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    // The added comma closes the last item, which would otherwise be lost. Blank pieces are
    // dropped: "a, ,b " gives "a" and "b".
    for (char c : text + ",") {
        if (c != ',') {
            item += c;
            continue;
        }
        const auto b = item.find_first_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
        item.clear();
    }
    return out;
}

DnsSettings readDnsSettings(const YAML::Node& node)
{
    DnsSettings s;
    // Without a section the record keeps its own initial values; the fallbacks below apply only
    // when a mapping is there.
    if (!node || node.IsNull())
        return s;
    if (!node.IsMap())
        throw std::runtime_error("'dns' must be a mapping");
    s.enable = flag(node, "enable", false);
    s.listen = text(node, "listen", "");
    s.useHosts = flag(node, "use-hosts", true);
    s.useSystemHosts = flag(node, "use-system-hosts", true);
    s.ipv6 = flag(node, "ipv6", false);
    s.respectRules = flag(node, "respect-rules", false);
    s.preferH3 = flag(node, "prefer-h3", false);
    s.enhancedMode = text(node, "enhanced-mode", "normal");
    s.fakeIpRange = text(node, "fake-ip-range", s.fakeIpRange);
    s.fakeIpFilter = texts(node["fake-ip-filter"], "fake-ip-filter");
    s.defaultNameserver = texts(node["default-nameserver"], "default-nameserver");
    s.nameserver = texts(node["nameserver"], "nameserver");
    s.fallback = texts(node["fallback"], "fallback");
    s.proxyServerNameserver = texts(node["proxy-server-nameserver"], "proxy-server-nameserver");
    if (const auto policy = node["nameserver-policy"]; policy && !policy.IsNull()) {
        if (!policy.IsMap())
            fail("nameserver-policy", "must be a mapping");
        for (const auto& kv : policy) {
            if (!kv.first.IsScalar())
                fail("nameserver-policy", "keys must be texts");
            // A key may hold several patterns and is kept as one entry here. Entries are appended
            // in the order they are read.
            s.nameserverPolicy.emplace_back(kv.first.Scalar(), texts(kv.second, "nameserver-policy." + kv.first.Scalar()));
        }
    }
    if (const auto filter = node["fallback-filter"]; filter && !filter.IsNull()) {
        if (!filter.IsMap())
            fail("fallback-filter", "must be a mapping");
        s.fallbackFilter.geoip = flag(filter, "geoip", true);
        s.fallbackFilter.geoipCode = text(filter, "geoip-code", "CN");
        s.fallbackFilter.geosite = texts(filter["geosite"], "fallback-filter.geosite");
        s.fallbackFilter.ipcidr = texts(filter["ipcidr"], "fallback-filter.ipcidr");
        for (const auto& range : s.fallbackFilter.ipcidr) {
            // Ranges are checked at load so that the error can quote the bad one, cut to 64 bytes
            // to keep the message short.
            if (!isAddressRange(range))
                fail("fallback-filter.ipcidr", "'" + range.substr(0, 64) + "' is not an address range (such as 10.0.0.0/8)");
        }
        s.fallbackFilter.domain = texts(filter["domain"], "fallback-filter.domain");
    }
    writeNamesAsALabels(s);
    return s;
}

void writeNamesAsALabels(DnsSettings& s)
{
    writeAsALabels(s.fakeIpFilter, "fake-ip-filter");
    writeAsALabels(s.fallbackFilter.domain, "fallback-filter.domain");
    for (auto& [key, servers] : s.nameserverPolicy) {
        // Keys in plain ASCII stay exactly as written. Others are split, converted and joined
        // again with bare commas, so spaces around their patterns disappear.
        if (!hasNonAscii(key))
            continue;
        // Several patterns may share a key: "a.org,+.b.org".
        auto patterns = splitList(key);
        writeAsALabels(patterns, "nameserver-policy");
        key.clear();
        for (const auto& pattern : patterns)
            key += (key.empty() ? "" : ",") + pattern;
    }
}

} // namespace tarnvik
