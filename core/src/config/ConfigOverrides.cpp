/*
 * Turns the JSON text of a configuration request into an UpdateConfigRequest. parseUpdateConfig
 * parses the text with a bound on its depth, then hands the "config" object to readConfig, which
 * goes on to readGroup and readDns for the nested parts. Most values pass through typed readers
 * that throw RequestError with the path of the key, while readDns and a few single flags keep
 * their default on a wrong type. Keys are looked up through member, so an explicit null counts as
 * a missing key.
 */
#include "config/ConfigOverrides.h"

#include "base/BoundedJson.h"
#include "config/ALabels.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tarnvik {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& key, const std::string& what)
{
    throw RequestError(key + " " + what);
}

// The pointer leads into the document itself and holds only as long as that document lives and is
// not changed.
const json* member(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The fallback is returned as it
// is, without any check.
long long readInt(const json& object, const char* key, const std::string& where, long long fallback)
{
    const json* v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        fail(where + "." + key, "must be a number");
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        // The range is tested before the cast, because converting a double that long long cannot
        // hold is undefined behaviour. The limit lies just below 2^53, up to which a double holds
        // whole numbers exactly.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            fail(where + "." + key, "is out of range");
        return static_cast<long long>(d);
    }
    // The parser stores non-negative whole numbers as unsigned. One above 9223372036854775807
    // would turn negative in the get below, so it is refused first.
    if (v->is_number_unsigned() && v->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        fail(where + "." + key, "is out of range");
    return v->get<long long>();
}

bool readBool(const json& object, const char* key, const std::string& where, bool fallback)
{
    const json* v = member(object, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        fail(where + "." + key, "must be true or false");
    return v->get<bool>();
}

std::optional<std::string> readString(const json& object, const char* key, const std::string& where)
{
    const json* v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(where + "." + key, "must be a text");
    return v->get<std::string>();
}

// A missing list and an empty one both come back empty, so callers cannot tell them apart. One
// item that is not a text refuses the whole list.
std::vector<std::string> readStringList(const json& object, const char* key, const std::string& where)
{
    std::vector<std::string> out;
    const json* v = member(object, key);
    if (!v)
        return out;
    if (!v->is_array())
        fail(where + "." + key, "must be a list of texts");
    for (const auto& item : *v) {
        if (!item.is_string())
            fail(where + "." + key, "must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::map<std::string, std::string> readStringMap(const json& object, const char* key, const std::string& where)
{
    std::map<std::string, std::string> out;
    const json* v = member(object, key);
    if (!v)
        return out;
    if (!v->is_object())
        fail(where + "." + key, "must be an object of texts");
    // Lets the error name the entry at fault, such as "params.selected-map.Auto" for the key
    // "Auto".
    const std::string prefix = where + "." + key + ".";
    for (const auto& [k, item] : v->items()) {
        if (!item.is_string())
            fail(prefix + k, "must be a text");
        out.emplace(k, item.get<std::string>());
    }
    return out;
}

// The comparison is exact, letter case included. The fallback is returned without being looked up
// in values, so callers must pass one that the rest of the code accepts.
std::string readEnum(const json& object, const char* key, const std::string& where, const std::string& fallback,
                     std::initializer_list<const char*> values)
{
    const auto text = readString(object, key, where);
    if (!text)
        return fallback;
    std::string list;
    for (const char* v : values) {
        if (*text == v)
            return *text;
        // Gathers the values passed over so far; by the time the loop ends without a match, the
        // list is complete for the error text.
        list += (list.empty() ? "" : ", ") + std::string(v);
    }
    fail(where + "." + key, "`" + *text + "` is not one of the supported values: " + list);
}

// The nested sections are read tolerantly: a damaged section falls back to its default
// rather than failing the whole configuration, as the client's own reader does.
const json* section(const json& object, const char* key, const std::string& where)
{
    const json* v = member(object, key);
    if (v && !v->is_object())
        fail(where + "." + key, "must be an object");
    return v;
}

// Builds one group record or throws; index is the place in the client's list and appears in each
// error, as in "config.proxy-groups[0].type" for the first group.
GroupRecord readGroup(const json& g, std::size_t index)
{
    const std::string where = "config.proxy-groups[" + std::to_string(index) + "]";
    if (!g.is_object())
        fail(where, "must be an object");
    GroupRecord group;
    group.origin = "config proxy-groups";
    group.index = index;
    const auto name = readString(g, "name", where);
    if (!name || name->empty())
        fail(where, "has no name");
    group.name = *name;
    const auto type = readString(g, "type", where);
    if (!type)
        fail(where, "has no type");
    const auto kind = parseGroupKind(*type);
    if (!kind)
        fail(where + ".type", "`" + *type + "` is not one of the supported values: select, url-test, fallback, load-balance, relay");
    group.kind = *kind;
    group.proxies = readStringList(g, "proxies", where);
    group.use = readStringList(g, "use", where);
    // A filter alone does not make a group: at least one name in proxies or use is required, and
    // null or empty lists count as none.
    if (group.proxies.empty() && group.use.empty())
        fail(where, "has no members: give it proxies or use");
    // Negative intervals become 0.
    group.interval = static_cast<int>(std::max(0LL, readInt(g, "interval", where, 0)));
    group.url = readString(g, "url", where).value_or("");
    // Clamped while still a long long, so that the narrowing to int cannot overflow: 0 becomes 1,
    // and 900000 becomes 600000.
    group.timeoutMs = static_cast<int>(std::clamp(readInt(g, "timeout", where, 5000), 1LL, 600000LL));
    group.filter = readString(g, "filter", where).value_or("");
    group.excludeFilter = readString(g, "expected-filter", where).value_or("");
    group.excludeType = readString(g, "exclude-type", where).value_or("");
    if (const json* hidden = member(g, "hidden")) {
        if (!hidden->is_boolean())
            fail(where + ".hidden", "must be true or false");
        group.hidden = hidden->get<bool>();
    }
    group.icon = readString(g, "icon", where).value_or("");
    // These three are read for their checks alone: a wrong type refuses the group, but the values
    // are not kept in the record.
    readBool(g, "lazy", where, false);
    readInt(g, "max-failed-times", where, 0);
    readInt(g, "expected-status", where, 0);
    return group;
}

// Read as tolerantly as the rest of the section: a value of the wrong type keeps its default.
DnsSettings readDns(const json& d)
{
    // Starting from the client's defaults is what lets every helper below simply leave a field
    // alone when its key is missing or of the wrong type.
    DnsSettings s = clientDnsDefaults();
    auto flag = [&](const char* key, bool& out) {
        if (const json* v = member(d, key); v && v->is_boolean())
            out = v->get<bool>();
    };
    auto text = [&](const json& object, const char* key, std::string& out) {
        if (const json* v = member(object, key); v && v->is_string())
            out = v->get<std::string>();
    };
    auto list = [&](const json& object, const char* key, std::vector<std::string>& out) {
        const json* v = member(object, key);
        if (!v || !v->is_array())
            return;
        // Cleared only once the value is known to be a list, so an empty list replaces the default
        // while a missing or damaged one keeps it. Items that are not texts are skipped, not
        // refused.
        out.clear();
        for (const auto& item : *v) {
            if (item.is_string())
                out.push_back(item.get<std::string>());
        }
    };
    flag("enable", s.enable);
    text(d, "listen", s.listen);
    flag("use-hosts", s.useHosts);
    flag("use-system-hosts", s.useSystemHosts);
    flag("ipv6", s.ipv6);
    flag("respect-rules", s.respectRules);
    flag("prefer-h3", s.preferH3);
    text(d, "enhanced-mode", s.enhancedMode);
    text(d, "fake-ip-range", s.fakeIpRange);
    list(d, "fake-ip-filter", s.fakeIpFilter);
    list(d, "default-nameserver", s.defaultNameserver);
    list(d, "nameserver", s.nameserver);
    list(d, "fallback", s.fallback);
    list(d, "proxy-server-nameserver", s.proxyServerNameserver);
    if (const json* policy = member(d, "nameserver-policy"); policy && policy->is_object()) {
        for (const auto& [key, value] : policy->items()) {
            // Servers come as one text: "a, b" gives two of them. An entry whose value is a list
            // or a number is passed over.
            if (value.is_string())
                s.nameserverPolicy.emplace_back(key, splitList(value.get<std::string>()));
        }
    }
    if (const json* filter = member(d, "fallback-filter"); filter && filter->is_object()) {
        if (const json* v = member(*filter, "geoip"); v && v->is_boolean())
            s.fallbackFilter.geoip = v->get<bool>();
        text(*filter, "geoip-code", s.fallbackFilter.geoipCode);
        list(*filter, "geosite", s.fallbackFilter.geosite);
        list(*filter, "ipcidr", s.fallbackFilter.ipcidr);
        list(*filter, "domain", s.fallbackFilter.domain);
    }
    // Has to stay last, since it rewrites in place the names that the steps above have filled in.
    writeNamesAsALabels(s);
    return s;
}

ClientConfig readConfig(const json& c)
{
    const std::string where = "config";
    ClientConfig config;
    config.mixedPort = static_cast<int>(readInt(c, "mixed-port", where, 7890));
    if (config.mixedPort < 0 || config.mixedPort > 65535)
        fail("config.mixed-port", "must be between 0 and 65535");
    config.mode = readEnum(c, "mode", where, "rule", {"rule", "global", "direct"});
    // The result of parseLogLevel is dereferenced unchecked. That holds because readEnum lets
    // through only the names listed here, so a name added to the list must also be one
    // parseLogLevel knows.
    config.logLevel = *parseLogLevel(readEnum(c, "log-level", where, "info", {"debug", "info", "warning", "error", "silent"}));
    config.allowLan = readBool(c, "allow-lan", where, false);
    config.ipv6 = readBool(c, "ipv6", where, true);
    if (const json* mode = member(c, "find-process-mode"); mode && mode->is_string() && mode->get<std::string>() == "always")
        config.findProcessMode = "always"; // anything unrecognised reads as off
    config.keepAliveInterval = static_cast<int>(readInt(c, "keep-alive-interval", where, 30));
    config.unifiedDelay = readBool(c, "unified-delay", where, true);
    config.tcpConcurrent = readBool(c, "tcp-concurrent", where, true);
    if (const json* tun = section(c, "tun", where)) {
        if (const json* enable = member(*tun, "enable"); enable && enable->is_boolean())
            config.tunEnable = enable->get<bool>();
    }
    // The keys enable and use-hosts are read twice, into the two fields here and again into
    // config.dns by readDns. A change to how either key is read has to be made in both places.
    if (const json* dns = section(c, "dns", where)) {
        if (const json* enable = member(*dns, "enable"); enable && enable->is_boolean())
            config.dnsEnable = enable->get<bool>();
        if (const json* useHosts = member(*dns, "use-hosts"); useHosts && useHosts->is_boolean())
            config.dnsUseHosts = useHosts->get<bool>();
        config.dns = readDns(*dns);
    }
    if (const json* geo = section(c, "geox-url", where)) {
        GeoUrls urls = GeoUrls::defaults();
        bool ok = true;
        auto take = [&](const char* key, std::string& out) {
            const json* v = member(*geo, key);
            if (v && v->is_string())
                out = v->get<std::string>();
            else if (v)
                ok = false;
        };
        take("mmdb", urls.mmdb);
        take("asn", urls.asn);
        take("geoip", urls.geoip);
        take("geosite", urls.geosite);
        // One address of the wrong type drops the whole section: all four go back to the defaults,
        // even those read well. A missing key only keeps its own default.
        config.geoxUrl = ok ? urls : GeoUrls::defaults();
    }
    config.geodataLoader = readEnum(c, "geodata-loader", where, "memconservative", {"standard", "memconservative"});
    if (const json* groups = member(c, "proxy-groups")) {
        if (!groups->is_array())
            fail("config.proxy-groups", "must be a list");
        for (std::size_t i = 0; i < groups->size(); ++i)
            config.proxyGroups.push_back(readGroup((*groups)[i], i));
    }
    const auto rules = readStringList(c, "rule", where);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // A bad rule surfaces as ProfileError; it is turned into RequestError so that the caller
        // meets the same type as for other bad values. The first bad rule refuses the whole
        // configuration.
        try {
            config.rules.push_back(parseRule(rules[i], "config rule[" + std::to_string(i) + "]", 0));
        } catch (const ProfileError& e) {
            throw RequestError(e.what());
        }
    }
    // Stays optional, so a missing value can be told from an empty text; for external-controller
    // below the two are the same.
    config.globalUa = readString(c, "global-ua", where);
    config.externalController = readString(c, "external-controller", where).value_or("");
    // If two names come to the same key, the first in the map's sorted order wins, because emplace
    // does not replace an entry.
    for (auto& [name, address] : readStringMap(c, "hosts", where))
        config.hosts.emplace(hostsKeyAsALabels(name), std::move(address));
    return config;
}

} // namespace

DnsSettings clientDnsDefaults()
{
    // Fields not set here keep the initial values of DnsSettings. ClientConfig also uses this
    // result when the request has no dns section.
    DnsSettings s;
    s.enable = true;
    s.listen = "0.0.0.0:1053";
    s.enhancedMode = "fake-ip";
    return s;
}

GeoUrls GeoUrls::defaults()
{
    const std::string base = "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/";
    // Filled by position, so the order must match the fields of GeoUrls: mmdb, asn, geoip,
    // geosite.
    return {base + "geoip.metadb", base + "GeoLite2-ASN.mmdb", base + "geoip.dat", base + "geosite.dat"};
}

UpdateConfigRequest parseUpdateConfig(const std::string& text)
{
    BoundedJson<json> parsed;
    try {
        parsed = parseBoundedJson<json>(text);
    } catch (const json::exception&) {
        throw RequestError("the configuration parameters are not valid JSON");
    }
    // Excess depth is reported by this flag and not by an exception, so it is tested before the
    // value is used.
    if (parsed.tooDeep)
        throw RequestError("the configuration parameters are " + tooDeepText());
    const json& root = parsed.value;
    if (!root.is_object())
        throw RequestError("the configuration parameters must be a JSON object");
    // Starts out with all defaults, so "{}" is a valid request: without "config" or "params" those
    // parts keep the initial values of their structs.
    UpdateConfigRequest request;
    request.profileId = readString(root, "profile-id", "parameters").value_or("");
    if (const json* config = member(root, "config")) {
        if (!config->is_object())
            fail("config", "must be an object");
        request.config = readConfig(*config);
    }
    if (const json* params = member(root, "params")) {
        if (!params->is_object())
            fail("params", "must be an object");
        request.params.isPatch = readBool(*params, "is-patch", "params", false);
        request.params.selectedMap = readStringMap(*params, "selected-map", "params");
        request.params.overrideDns = readBool(*params, "override-dns", "params", false);
        request.params.testUrl = readString(*params, "test-url", "params").value_or("");
    }
    return request;
}

} // namespace tarnvik
