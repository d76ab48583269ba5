/*
 * Reads the text of a profile into settings, proxies, groups, providers and rules, or throws a
 * ProfileError that carries the line where it is known. parseProfile checks the size, lets
 * takeBlockList take out a long rule list, builds the tree of the rest and reads it section by
 * section through field() and the opt helpers. A fault in the shape of the file throws, while many
 * faults of a single proxy are kept in its `unusable` text so that the others still load. Names
 * are not matched across sections while parsing: checkReferences does that afterwards on the
 * finished Profile.
 */
#include "config/ProfileParser.h"

#include "base/Log.h"
#include "base/RuleIndex.h"
#include "config/ALabels.h"
#include "config/BlockList.h"
#include "config/HomeFolder.h"
#include "config/NameFilter.h"
#include "config/ProfileBounds.h"
#include "config/YamlText.h"
#include "net/HeaderText.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace tarnvik {

namespace {

// `profile` is the lower-case spelling compared exactly by proxyTypeDisplayName, so a caller
// lowers the type first, as parseProxy does.
struct ProxyTypeName {
    std::string_view profile;
    std::string_view display;
};

// An entry here is what makes parseProxy accept a type. A type without a branch of its own there,
// such as "tuic", gets the common fields alone. The order is also the order in which the error for
// an unknown type lists them.
constexpr std::array proxyTypes{
    ProxyTypeName{"ss", "Shadowsocks"},   ProxyTypeName{"ssr", "ShadowsocksR"}, ProxyTypeName{"vmess", "Vmess"},
    ProxyTypeName{"vless", "Vless"},      ProxyTypeName{"trojan", "Trojan"},     ProxyTypeName{"hysteria", "Hysteria"},
    ProxyTypeName{"hysteria2", "Hysteria2"}, ProxyTypeName{"tuic", "Tuic"},      ProxyTypeName{"wireguard", "WireGuard"},
    ProxyTypeName{"http", "Http"},        ProxyTypeName{"socks5", "Socks5"},     ProxyTypeName{"snell", "Snell"},
    ProxyTypeName{"ssh", "Ssh"},          ProxyTypeName{"mieru", "Mieru"},       ProxyTypeName{"anytls", "AnyTLS"},
    ProxyTypeName{"direct", "Direct"},    ProxyTypeName{"reject", "Reject"},     ProxyTypeName{"dns", "Dns"},
};

// std::less<> lets contains() take a string_view without building a string. "FINAL" is not in the
// set because parseRule turns it into "MATCH" before it looks here.
const std::set<std::string, std::less<>>& ruleTypes()
{
    static const std::set<std::string, std::less<>> types{
        "DOMAIN", "DOMAIN-SUFFIX", "DOMAIN-KEYWORD", "DOMAIN-REGEX", "DOMAIN-WILDCARD", "GEOSITE", "GEOIP",
        "SRC-GEOIP", "IP-ASN", "SRC-IP-ASN", "IP-CIDR", "IP-CIDR6", "SRC-IP-CIDR", "IP-SUFFIX", "SRC-IP-SUFFIX",
        "DST-PORT", "SRC-PORT", "IN-PORT", "IN-TYPE", "IN-USER", "IN-NAME", "PROCESS-NAME", "PROCESS-PATH",
        "PROCESS-NAME-REGEX", "PROCESS-PATH-REGEX", "PROCESS-NAME-WILDCARD", "PROCESS-PATH-WILDCARD", "UID",
        "NETWORK", "DSCP", "RULE-SET", "AND", "OR", "NOT", "SUB-RULE", "MATCH"};
    return types;
}

std::string inQuotes(std::string_view s)
{
    return "'" + std::string(s) + "'";
}

int lineOf(const YAML::Node& node)
{
    const auto mark = node.Mark();
    return mark.line >= 0 ? mark.line + 1 : 0;
}

[[noreturn]] void fail(int line, const std::string& where, const std::string& what)
{
    std::string text;
    if (line > 0)
        text = "line " + std::to_string(line) + ": ";
    if (!where.empty())
        text += where + ": ";
    throw ProfileError(text + what);
}

// Looks a key up, following YAML merge keys ("<<: *anchor"), which profiles use for
// shared group settings.
YAML::Node field(const YAML::Node& map, const std::string& key, int depth = 0)
{
    // A node that is no mapping gives an undefined node, just as a missing key does, so an entry
    // of a merge list that is no mapping is passed over.
    if (!map.IsMap())
        return YAML::Node(YAML::NodeType::Undefined);
    // The mapping's own keys are all looked at before a merge is followed, so a key written beside
    // "<<" wins over a merged one wherever it stands. Of a key written twice the first is taken.
    for (const auto& kv : map) {
        if (kv.first.IsScalar() && kv.first.Scalar() == key)
            return kv.second;
    }
    // Bounds a merge that leads back to its own mapping. Levels 0 to 9 are searched for the key,
    // and the merges of level 9 are no longer followed.
    if (depth > 8)
        return YAML::Node(YAML::NodeType::Undefined);
    // Merges are tried in the order they are written, each to its full depth, and the first that
    // has the key wins; the same holds for the entries of a merge list.
    for (const auto& kv : map) {
        if (!kv.first.IsScalar() || kv.first.Scalar() != "<<")
            continue;
        if (kv.second.IsMap()) {
            if (auto found = field(kv.second, key, depth + 1); found.IsDefined())
                return found;
        } else if (kv.second.IsSequence()) {
            for (const auto& base : kv.second) {
                if (auto found = field(base, key, depth + 1); found.IsDefined())
                    return found;
            }
        }
    }
    return YAML::Node(YAML::NodeType::Undefined);
}

// A null ("udp:" with nothing after it) counts as absent. field() has already stopped at that key,
// so the null also hides a value that a merge would have brought.
bool present(const YAML::Node& node)
{
    return node.IsDefined() && !node.IsNull();
}

// Gives the scalar's raw text, so an unquoted number is taken as its digits. An empty quoted text
// is present and comes back as "", which means a caller's value_or does not replace it.
std::optional<std::string> optString(const YAML::Node& map, const std::string& key, const std::string& where)
{
    const auto node = field(map, key);
    if (!present(node))
        return std::nullopt;
    if (!node.IsScalar())
        fail(lineOf(node), where, inQuotes(key) + " must be a text");
    return node.Scalar();
}

// Both bounds are allowed values. Callers that narrow the result to int rely on the range given
// here to keep the cast from losing anything.
std::optional<long long> optInt(const YAML::Node& map, const std::string& key, const std::string& where,
                                long long min, long long max)
{
    const auto node = field(map, key);
    if (!present(node))
        return std::nullopt;
    long long value = 0;
    if (!node.IsScalar() || !YAML::convert<long long>::decode(node, value))
        fail(lineOf(node), where, inQuotes(key) + " must be an integer");
    if (value < min || value > max)
        fail(lineOf(node), where,
             inQuotes(key) + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    return value;
}

// Besides true and false, yaml-cpp's decode takes spellings such as yes/no and on/off.
std::optional<bool> optBool(const YAML::Node& map, const std::string& key, const std::string& where)
{
    const auto node = field(map, key);
    if (!present(node))
        return std::nullopt;
    bool value = false;
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value))
        fail(lineOf(node), where, inQuotes(key) + " must be true or false");
    return value;
}

// An absent key and an empty list give the same empty result. When `lines` is given it receives
// the line of each entry at the entry's own index. A null entry is no scalar and fails.
std::vector<std::string> optStringList(const YAML::Node& map, const std::string& key, const std::string& where,
                                       std::vector<int>* lines = nullptr)
{
    std::vector<std::string> out;
    const auto node = field(map, key);
    if (!present(node))
        return out;
    if (!node.IsSequence())
        fail(lineOf(node), where, inQuotes(key) + " must be a list");
    for (const auto& item : node) {
        if (!item.IsScalar())
            fail(lineOf(item), where, "every entry of " + inQuotes(key) + " must be a text");
        out.push_back(item.Scalar());
        if (lines)
            lines->push_back(lineOf(item));
    }
    return out;
}

// The filter is built only to learn whether the pattern compiles and is then dropped; the group
// keeps the text. The message of NameFilterError starts with a verb, so the result reads "'filter'
// is not a valid regular expression: …".
void checkRegex(const std::string& pattern, const YAML::Node& map, const std::string& key, const std::string& where)
{
    if (pattern.empty())
        return;
    try {
        NameFilter filter(pattern);
    } catch (const NameFilterError& e) {
        fail(lineOf(field(map, key)), where, inQuotes(key) + " " + e.what());
    }
}

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values, which a plain char holds for bytes above 0x7f
    // where char is signed; hence the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A text of the profile as a log line shows it: control characters as '?'.
std::string printable(std::string s)
{
    for (char& c : s) {
        // Without the cast, bytes of UTF-8 characters would be negative where char is signed, fall
        // below 0x20 and each turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return s;
}

std::string trim(std::string_view s)
{
    // Carriage returns too: rule lists come with CR LF line ends.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    // A character that is not blank was found above, so this search finds one too. Both ends are
    // included: in "  a b " first is 2 and last is 4, which gives 3 characters.
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// The line of a "---" that starts a second document, or 0: a marker before any content only
// opens the first one.
int laterDocumentLine(std::string_view text)
{
    bool content = false;
    int line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last row without a newline ends at the end of the text; start then moves one past the
        // size and the loop stops.
        const auto end = std::min(text.find('\n', start), text.size());
        std::string_view row = text.substr(start, end - start);
        ++line;
        start = end + 1;
        if (!row.empty() && row.back() == '\r')
            row.remove_suffix(1);
        // A marker stands at the start of the row and is followed by a blank or nothing, so "----"
        // and "---a" are ordinary content.
        if (row.starts_with("---") && (row.size() == 3 || row[3] == ' ' || row[3] == '\t')) {
            if (content)
                return line;
            // Text on the marker's own row, as in "--- {a: 1}", belongs to the document it opens,
            // so the next marker already starts a second one.
            content = row.find_first_not_of(" \t", 3) != std::string_view::npos;
            continue;
        }
        const auto first = row.find_first_not_of(" \t");
        // Comment rows and directives such as "%YAML" may stand before the first document, so they
        // do not count as its content.
        if (first != std::string_view::npos && row[first] != '#' && row[first] != '%')
            content = true;
    }
    return 0;
}

// The first setting of keys the profile gives is why the proxy can never connect.
void cannotHonour(const YAML::Node& node, ProxyRecord& proxy, std::initializer_list<const char*> keys, const char* what)
{
    for (const char* key : keys) {
        // Being there is enough, since the value is not looked at: an empty quoted text counts and
        // a null does not. A reason found earlier is kept.
        if (present(field(node, key)) && proxy.unusable.empty())
            proxy.unusable = proxy.type + " proxy '" + proxy.name + "': " + what + " '" + key + "' is not supported by this core";
    }
}

// How the proxy's bytes travel: plain TCP (below TLS when asked) or WebSocket; the other
// transports make the proxy unusable.
void readTransport(const YAML::Node& node, const std::string& at, ProxyRecord& proxy)
{
    proxy.network = lower(optString(node, "network", at).value_or("tcp"));
    // Newer writers call plain TCP "raw".
    if (proxy.network == "raw")
        proxy.network = "tcp";
    auto refuse = [&](const std::string& why) {
        if (proxy.unusable.empty())
            proxy.unusable = proxy.type + " proxy '" + proxy.name + "': " + why;
    };
    // The name of the transport stays in the record and its options are not read, so a wrong shape
    // in them does not stop the profile.
    if (proxy.network != "tcp" && proxy.network != "ws") {
        refuse("the transport " + proxy.network + " is not supported by this core");
        return;
    }
    if (proxy.network != "ws")
        return;
    // Older profiles write the same options beside the proxy's other keys, as ws-path and
    // ws-headers; ws-opts wins where a proxy has both.
    const auto opts = field(node, "ws-opts");
    // A null "ws-opts:" counts as absent, so the older keys are read in that case too.
    const bool legacy = !present(opts);
    if (!legacy && !opts.IsMap())
        fail(lineOf(opts), at, "'ws-opts' must be a mapping");
    // From here the same code reads both spellings, and just the mapping, the key names and the
    // place in errors differ: either "ws-path" of the proxy itself or "path" inside ws-opts.
    const YAML::Node& from = legacy ? node : opts;
    const std::string within = legacy ? at : at + " ws-opts";
    const std::string pathKey = legacy ? "ws-path" : "path";
    const std::string headersKey = legacy ? "ws-headers" : "headers";
    proxy.wsPath = optString(from, pathKey, within).value_or("/");
    if (proxy.wsPath.empty())
        proxy.wsPath = "/";
    // A path or header that cannot be sent marks this one proxy, whereas a wrong YAML shape, such
    // as headers that are no mapping, fails the whole profile.
    if (const auto bad = badPath(proxy.wsPath); !bad.empty())
        refuse((legacy ? "ws-path: " : "ws-opts: ") + bad);
    const auto headers = field(from, headersKey);
    if (present(headers)) {
        if (!headers.IsMap())
            fail(lineOf(headers), within, inQuotes(headersKey) + " must be a mapping");
        for (const auto& kv : headers) {
            if (!kv.first.IsScalar() || !kv.second.IsScalar())
                fail(lineOf(kv.first), within, "every header of " + inQuotes(headersKey) + " must be a text");
            if (const auto bad = badHeader(kv.first.Scalar(), kv.second.Scalar()); !bad.empty())
                refuse((legacy ? "ws-headers: " : "ws-opts: ") + bad);
            // A header that was refused above is stored as well; the proxy is unusable by then.
            proxy.wsHeaders.emplace_back(kv.first.Scalar(), kv.second.Scalar());
        }
    }
    // Asked last, so a bad path or header is the reason reported when a proxy has both. The older
    // spelling has no such key.
    if (!legacy && optBool(opts, "v2ray-http-upgrade", within).value_or(false))
        refuse("the transport HTTP upgrade (v2ray-http-upgrade) is not supported by this core");
}

// The protocols the proxy's TLS offers (alpn: a list, or names separated by commas).
void readAlpn(const YAML::Node& node, const std::string& at, ProxyRecord& proxy)
{
    const auto alpn = field(node, "alpn");
    if (!present(alpn))
        return;
    std::vector<std::string> names;
    // A single text is split at its commas, so "h2, http/1.1" gives two names. The entries of a
    // list are taken as they are, commas included.
    if (alpn.IsScalar())
        names = splitList(alpn.Scalar());
    else
        names = optStringList(node, "alpn", at);
    for (auto& name : names) {
        if (name.empty())
            continue;
        // TLS writes the length of each protocol name in one byte, which is where 255 comes from.
        // Just the first 32 bytes of the name go into the reason.
        if (name.size() > 255 && proxy.unusable.empty())
            proxy.unusable = proxy.type + " proxy '" + proxy.name + "': the alpn entry '" + name.substr(0, 32)
                + "…' is longer than TLS allows (255 bytes)";
        proxy.alpn.push_back(std::move(name));
    }
}

// The first reason found is the one the proxy reports.
void markUnusable(ProxyRecord& proxy, const std::string& why)
{
    // The name is shortened by shownName, because a name over the length limit is itself one of
    // the reasons given through here.
    if (proxy.unusable.empty())
        proxy.unusable = proxy.type + " proxy '" + shownName(proxy.name) + "': " + why;
}

// The server and port. Subscriptions carry entries that only tell their users something
// ("update before use", port 0): such an entry stays listed as a proxy that cannot be used, and
// the rest of the file loads.
void readServer(const YAML::Node& node, const std::string& at, ProxyRecord& proxy)
{
    proxy.server = optString(node, "server", at).value_or("");
    // The characters are compared as unsigned, so the bytes of a UTF-8 name pass this test and are
    // left for writeNamesAsALabels. Blanks and control characters anywhere in the name are
    // refused.
    if (proxy.server.empty())
        markUnusable(proxy, "it has no 'server'");
    else if (std::any_of(proxy.server.begin(), proxy.server.end(),
                 [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
        markUnusable(proxy, "the server '" + printable(proxy.server.substr(0, 64)) + "' is not a host name or address");
    // The node is decoded here instead of through optInt, which would throw: a port of 0 or "none"
    // has to mark this proxy and let the others load.
    const auto port = field(node, "port");
    long long value = 0;
    if (!present(port)) {
        // A proxy that gives 'ports' may leave 'port' out; proxy.port is then not set here.
        if (!present(field(node, "ports")))
            markUnusable(proxy, "it has no 'port'");
    } else if (!port.IsScalar() || !YAML::convert<long long>::decode(port, value)) {
        markUnusable(proxy, "its 'port' is not a number");
    } else if (value < 1 || value > 65535) {
        markUnusable(proxy, "the port " + std::to_string(value) + " is not one a server can listen on (1 to 65535)");
    } else {
        proxy.port = static_cast<int>(value);
    }
}

// The names a proxy sends (its server, the TLS name, the WebSocket Host) as their A-labels:
// servers know themselves by those, and names in UTF-8 bytes reach none. A name that cannot be
// written so makes the proxy unusable, the name said in the reason.
void writeNamesAsALabels(ProxyRecord& proxy)
{
    std::string why;
    auto convert = [&](std::string& name, const char* what) {
        // A name that is plain ASCII is left exactly as written.
        if (!hasNonAscii(name))
            return;
        name = toALabels(name, why);
        if (!why.empty())
            markUnusable(proxy, std::string("the ") + what + " '" + printable(name.substr(0, 64)) + "': " + why);
    };
    convert(proxy.server, "server");
    convert(proxy.sni, "TLS name");
    for (auto& [header, value] : proxy.wsHeaders) {
        // Of the headers, Host alone carries a name to convert, and its key is matched in any
        // letter case. Other values keep their bytes.
        if (lower(header) != "host" || !hasNonAscii(value))
            continue;
        // A name, and perhaps its port after the one colon.
        const auto colon = value.rfind(':');
        // With "bücher.example:8443" the part before the colon becomes "xn--bcher-kva.example" and
        // ":8443" is put back behind it. Without a colon substr takes the whole value.
        std::string name = value.substr(0, colon);
        convert(name, "WebSocket Host");
        value = name + (colon == std::string::npos ? std::string() : value.substr(colon));
    }
}

// The name is read first, so that the errors after it can show it, then the type, the server and
// the keys of that type. A missing name or type, an unknown type or a key of the wrong YAML type
// throws; what merely keeps this proxy from connecting goes to `unusable`. `provider` is empty for
// the profile's own proxies.
ProxyRecord parseProxy(const YAML::Node& node, const std::string& where, const std::string& provider)
{
    if (!node.IsMap())
        fail(lineOf(node), where, "a proxy must be a mapping with at least 'name' and 'type'");
    ProxyRecord proxy;
    proxy.line = lineOf(node);
    proxy.provider = provider;
    const auto name = optString(node, "name", where);
    if (!name || name->empty())
        fail(proxy.line, where, "proxy has no 'name'");
    proxy.name = *name;
    // Later errors quote this text, so an overlong name is shortened here and not repeated in full
    // in each of them.
    const std::string at = where + " " + inQuotes(shownName(proxy.name));
    const auto type = optString(node, "type", at);
    if (!type)
        fail(proxy.line, at, "proxy has no 'type'");
    proxy.type = lower(*type);
    // The type was lowered before this, so "SS" is accepted; the message quotes it as the profile
    // wrote it.
    if (!proxyTypeDisplayName(proxy.type)) {
        std::string list;
        for (const auto& t : proxyTypes)
            list += (list.empty() ? "" : ", ") + std::string(t.profile);
        fail(lineOf(field(node, "type")), at, "unsupported proxy type " + inQuotes(*type) + " (supported: " + list + ")");
    }
    // Marked before the server is read, so this is the reason shown even if the server is wrong as
    // well. A group with such a name fails the profile instead.
    if (proxy.name.size() > maxProxyNameBytes)
        markUnusable(proxy, "its name is " + std::to_string(proxy.name.size()) + " bytes long, over the "
            + std::to_string(maxProxyNameBytes) + " a name may have");
    // The types direct, reject and dns connect to no server of their own, and a wireguard proxy
    // with 'peers' may name its servers there. For these, 'server' and 'port' are not read at all,
    // even when present.
    const bool needsServer = proxy.type != "direct" && proxy.type != "reject" && proxy.type != "dns" &&
                             !(proxy.type == "wireguard" && present(field(node, "peers")));
    if (needsServer)
        readServer(node, at, proxy);
    // These keys are noted in the record and do not make the proxy unusable.
    for (const char* key : {"dialer-proxy", "interface-name", "routing-mark"}) {
        if (present(field(node, key)))
            proxy.ignoredKeys.emplace_back(key);
    }
    proxy.udp = optBool(node, "udp", at).value_or(false);
    if (proxy.type == "http" || proxy.type == "socks5") {
        proxy.username = optString(node, "username", at).value_or("");
        proxy.password = optString(node, "password", at).value_or("");
        proxy.tls = optBool(node, "tls", at).value_or(false);
        // Without TLS its keys are not looked at, so a 'fingerprint' beside `tls: false` does not
        // rule the proxy out.
        if (proxy.tls) {
            proxy.sni = optString(node, "sni", at).value_or("");
            proxy.skipCertVerify = optBool(node, "skip-cert-verify", at).value_or(false);
            readAlpn(node, at, proxy);
            // Settings that narrow which server is trusted, or prove who we are: leaving one
            // out would trust more than the profile asks, so such a proxy is not used at all.
            cannotHonour(node, proxy, {"fingerprint", "certificate", "private-key"}, "the TLS setting");
        }
    } else if (proxy.type == "ss") {
        proxy.cipher = lower(optString(node, "cipher", at).value_or(""));
        proxy.password = optString(node, "password", at).value_or("");
        proxy.plugin = optString(node, "plugin", at).value_or("");
    } else if (proxy.type == "trojan") {
        proxy.password = optString(node, "password", at).value_or("");
        proxy.sni = optString(node, "sni", at).value_or("");
        proxy.skipCertVerify = optBool(node, "skip-cert-verify", at).value_or(false);
        readAlpn(node, at, proxy);
        readTransport(node, at, proxy);
        // Trojan is always TLS: a pinned certificate or a client certificate left out would trust
        // more than the profile asks (with skip-cert-verify, any server at all).
        cannotHonour(node, proxy, {"fingerprint", "certificate", "private-key"}, "the TLS setting");
    } else if (proxy.type == "vless" || proxy.type == "vmess") {
        proxy.uuid = optString(node, "uuid", at).value_or("");
        proxy.tls = optBool(node, "tls", at).value_or(false);
        // 'servername' wins over 'sni', even when it is an empty text. The argument of value_or is
        // worked out first, so 'sni' is read in either case and fails the profile if it is not a
        // text.
        proxy.sni = optString(node, "servername", at).value_or(optString(node, "sni", at).value_or(""));
        proxy.skipCertVerify = optBool(node, "skip-cert-verify", at).value_or(false);
        if (proxy.tls)
            readAlpn(node, at, proxy);
        readTransport(node, at, proxy);
        if (proxy.type == "vless")
            proxy.flow = optString(node, "flow", at).value_or("");
        if (proxy.type == "vmess") {
            proxy.alterId = static_cast<int>(optInt(node, "alterId", at, 0, 65535).value_or(0));
            proxy.cipher = lower(optString(node, "cipher", at).value_or("auto"));
        }
        // Checked after the transport, whose reason comes first if both are wrong. The parsed
        // bytes are dropped here and the record keeps the text.
        if (!parseUuid(proxy.uuid) && proxy.unusable.empty())
            proxy.unusable = proxy.type + " proxy '" + proxy.name + "': its uuid is not a UUID (8-4-4-4-12 hex digits)";
        if (proxy.tls)
            cannotHonour(node, proxy, {"fingerprint", "certificate", "private-key"}, "the TLS setting");
        // Refused whether or not 'tls' is on, unlike the certificate keys above.
        cannotHonour(node, proxy, {"reality-opts"}, "the setting");
        if (!proxy.flow.empty() && proxy.unusable.empty())
            proxy.unusable = proxy.type + " proxy '" + proxy.name + "': the flow '" + proxy.flow + "' is not supported by this core";
        // vless itself encrypts nothing here; a server that expects its encryption layer
        // would take our requests for garbage.
        if (proxy.type == "vless" && proxy.unusable.empty()) {
            // An absent or empty value and "none" in any letter case all mean no encryption layer;
            // anything else rules the proxy out.
            const std::string encryption = optString(node, "encryption", at).value_or("");
            if (!encryption.empty() && lower(encryption) != "none")
                proxy.unusable = "vless proxy '" + proxy.name + "': the encryption '"
                    + printable(encryption.substr(0, 64)) + "' is not supported by this core";
        }
    }
    // Has to come last: it rewrites the server, the TLS name and the WebSocket headers, which the
    // branches above have filled by now.
    writeNamesAsALabels(proxy);
    return proxy;
}

GroupRecord parseGroup(const YAML::Node& node, const std::string& where)
{
    if (!node.IsMap())
        fail(lineOf(node), where, "a proxy group must be a mapping with 'name' and 'type'");
    GroupRecord group;
    group.line = lineOf(node);
    const auto name = optString(node, "name", where);
    if (!name || name->empty())
        fail(group.line, where, "proxy group has no 'name'");
    group.name = *name;
    // Past this check the name is within the bound, so the errors below can quote it whole.
    if (group.name.size() > maxProxyNameBytes)
        fail(group.line, where + " " + inQuotes(shownName(group.name)),
             "the group's name is longer than " + std::to_string(maxProxyNameBytes) + " bytes");
    const std::string at = where + " " + inQuotes(group.name);
    const auto type = optString(node, "type", at);
    if (!type)
        fail(group.line, at, "proxy group has no 'type'");
    const auto kind = parseGroupKind(*type);
    // Group types are matched exactly: "Select" is refused, whereas a proxy type is lowered first.
    if (!kind)
        fail(lineOf(field(node, "type")), at,
             "unsupported group type " + inQuotes(*type) + " (supported: select, url-test, fallback, load-balance, relay)");
    group.kind = *kind;
    group.proxies = optStringList(node, "proxies", at);
    group.use = optStringList(node, "use", at);
    const bool includeAll = optBool(node, "include-all", at).value_or(false);
    // The byte 1 in front tells this marker from the name of a member, and checkReferences passes
    // over entries that start with it. It goes before the members written by name. It also counts
    // as a member, so a group with `include-all: true` and no lists passes the test for emptiness
    // below.
    if (includeAll || optBool(node, "include-all-proxies", at).value_or(false))
        group.proxies.insert(group.proxies.begin(), "\x01*proxies");
    if (includeAll || optBool(node, "include-all-providers", at).value_or(false))
        group.use.insert(group.use.begin(), "\x01*providers");
    if (group.proxies.empty() && group.use.empty())
        fail(group.line, at, "proxy group has no members: give it 'proxies' or 'use'");
    group.url = optString(node, "url", at).value_or("");
    // The upper bound is 31,536,000, which a 32-bit int holds, so the cast keeps the value.
    group.interval = static_cast<int>(optInt(node, "interval", at, 0, 86400 * 365).value_or(0));
    group.tolerance = static_cast<int>(optInt(node, "tolerance", at, 0, 1000000).value_or(0));
    // The strategy is checked for load-balance groups alone; a group of another kind keeps
    // whatever text it gives. The default is a supported value, so when the check fails the key is
    // present and has a line.
    group.strategy = optString(node, "strategy", at).value_or("consistent-hashing");
    if (group.kind == GroupKind::LoadBalance && group.strategy != "consistent-hashing" && group.strategy != "round-robin" &&
        group.strategy != "sticky-sessions")
        fail(lineOf(field(node, "strategy")), at,
             "unsupported strategy " + inQuotes(group.strategy) + " (supported: consistent-hashing, round-robin, sticky-sessions)");
    group.timeoutMs = static_cast<int>(optInt(node, "timeout", at, 1, 600000).value_or(5000));
    // Read for its type check: a value that is no boolean fails the profile, and a valid one is
    // dropped.
    optBool(node, "lazy", at);
    group.filter = optString(node, "filter", at).value_or("");
    // Trying the pattern while the node is at hand gives the error the line of the key.
    checkRegex(group.filter, node, "filter", at);
    group.excludeFilter = optString(node, "exclude-filter", at).value_or("");
    checkRegex(group.excludeFilter, node, "exclude-filter", at);
    group.excludeType = optString(node, "exclude-type", at).value_or("");
    // Stays optional in the record, so a group that does not say differs from one that says false.
    group.hidden = optBool(node, "hidden", at);
    group.icon = optString(node, "icon", at).value_or("");
    return group;
}

// totals: the proxy providers' bounds, for proxy providers (their inline proxies count as read).
ProviderRecord parseProvider(const std::string& name, const YAML::Node& node, ProviderKind kind,
    const std::string& section, ProviderTotals* totals)
{
    // `section` is the key the provider stands under, so errors read "rule-providers 'name': …".
    const std::string at = section + " " + inQuotes(name);
    if (!node.IsMap())
        fail(lineOf(node), at, "a provider must be a mapping with a 'type'");
    ProviderRecord provider;
    provider.name = name;
    provider.kind = kind;
    provider.line = lineOf(node);
    const auto type = optString(node, "type", at);
    if (!type)
        fail(provider.line, at, "provider has no 'type'");
    provider.vehicle = lower(*type);
    if (provider.vehicle != "http" && provider.vehicle != "file" && provider.vehicle != "inline")
        fail(lineOf(field(node, "type")), at, "unsupported provider type " + inQuotes(*type) + " (supported: http, file, inline)");
    provider.url = optString(node, "url", at).value_or("");
    if (provider.vehicle == "http" && provider.url.empty())
        fail(provider.line, at, "an http provider needs a 'url'");
    provider.path = optString(node, "path", at).value_or("");
    if (provider.vehicle == "file" && provider.path.empty())
        fail(provider.line, at, "a file provider needs a 'path'");
    // Asked for each vehicle that gives a path, not just for "file". It goes by the text alone and
    // refuses "/x" and "../x"; links are not followed at this point.
    if (!provider.path.empty() && !home::isSafeRelativePath(provider.path))
        fail(lineOf(field(node, "path")), at, "'path' must be a relative path inside the home folder");
    provider.interval = static_cast<int>(optInt(node, "interval", at, 0, 86400 * 365).value_or(0));
    // The keys behavior and format are read for rule providers alone, so a proxy provider that
    // carries them is accepted without a look at their values.
    if (kind == ProviderKind::Rule) {
        const auto behavior = optString(node, "behavior", at);
        if (!behavior)
            fail(provider.line, at, "rule provider has no 'behavior'");
        provider.behavior = lower(*behavior);
        if (provider.behavior != "domain" && provider.behavior != "ipcidr" && provider.behavior != "classical")
            fail(lineOf(field(node, "behavior")), at,
                 "unsupported behavior " + inQuotes(*behavior) + " (supported: domain, ipcidr, classical)");
        provider.format = lower(optString(node, "format", at).value_or("yaml"));
        if (provider.format != "yaml" && provider.format != "text" && provider.format != "mrs")
            fail(lineOf(field(node, "format")), at,
                 "unsupported format " + inQuotes(provider.format) + " (supported: yaml, text, mrs)");
    }
    if (provider.vehicle == "inline") {
        const auto payload = field(node, "payload");
        // A missing payload is an undefined node and so no sequence, which lets this one test
        // cover both cases.
        if (!payload.IsSequence())
            fail(provider.line, at, "an inline provider needs a 'payload' list");
        std::size_t i = 0;
        for (const auto& item : payload) {
            const std::string itemAt = at + " payload[" + std::to_string(i++) + "]";
            if (kind == ProviderKind::Proxy) {
                // Taken one by one and before the proxy is read, so a list that is too long stops
                // at the entry that passes the bound.
                if (totals)
                    totals->takeProxies(name, 1);
                provider.inlineProxies.push_back(parseProxy(item, itemAt, name));
            } else if (!item.IsScalar())
                fail(lineOf(item), itemAt, "a rule must be a text");
            else
                provider.inlineRules.push_back(trim(item.Scalar()));
        }
        // Inline rules have been stored as trimmed texts without going through parseRule, so an
        // unknown rule type in them is not noticed here. Each entry gave one rule or threw, so the
        // size of the payload is their number.
        provider.inlineRuleCount = kind == ProviderKind::Rule ? payload.size() : 0;
    }
    return provider;
}

// Keys of the profile format, whether this core applies them or not: any other key is a typo or
// a setting of another program, which leaves what the writer meant undone.
const std::set<std::string, std::less<>>& knownTopLevelKeys()
{
    // A key missing from this set costs a warning and nothing else. "<<" is listed because
    // warnUnknownKeys walks the mapping's own keys, where a merge key shows up like any other.
    static const std::set<std::string, std::less<>> keys { "port", "socks-port", "redir-port", "tproxy-port",
        "mixed-port", "authentication", "skip-auth-prefixes", "lan-allowed-ips", "lan-disallowed-ips", "allow-lan",
        "bind-address", "mode", "log-level", "ipv6", "external-controller", "external-controller-tls",
        "external-controller-unix", "external-controller-pipe", "external-controller-cors", "external-ui",
        "external-ui-name", "external-ui-url", "external-doh-server", "secret", "interface-name", "routing-mark",
        "hosts", "profile", "experimental", "dns", "tun", "tuic-server", "sniffer", "listeners", "tunnels", "ntp",
        "proxies", "proxy-groups", "proxy-providers", "rule-providers", "rules", "sub-rules", "geodata-mode",
        "geodata-loader", "geosite-matcher", "geox-url", "geo-auto-update", "geo-update-interval", "tcp-concurrent",
        "find-process-mode", "global-client-fingerprint", "global-ua", "keep-alive-interval", "keep-alive-idle",
        "disable-keep-alive", "unified-delay", "etag-support", "iptables", "ebpf", "auto-redir", "inbound-tfo",
        "inbound-mptcp", "clash-for-android", "cfw-bypass", "cfw-latency-timeout", "cfw-latency-url",
        "cfw-conn-break-strategy", "cfw-child-process", "cfw-profiles-path", "script", "interface", "<<" };
    return keys;
}

const std::set<std::string, std::less<>>& knownDnsKeys()
{
    // A key listed here just stays out of the warning; which of them take effect is up to
    // readDnsSettings.
    static const std::set<std::string, std::less<>> keys { "enable", "cache-algorithm", "prefer-h3", "listen", "ipv6",
        "ipv6-timeout", "use-hosts", "use-system-hosts", "respect-rules", "default-nameserver", "enhanced-mode",
        "fake-ip-range", "fake-ip-range6", "fake-ip-filter", "fake-ip-filter-mode", "fake-ip-ttl", "nameserver-policy",
        "nameserver", "fallback", "fallback-filter", "proxy-server-nameserver", "proxy-server-nameserver-policy",
        "direct-nameserver", "direct-nameserver-follow-policy", "<<" };
    return keys;
}

// One warning naming the keys of map that known does not hold.
void warnUnknownKeys(const YAML::Node& map, const std::set<std::string, std::less<>>& known, const std::string& where)
{
    std::string names;
    std::size_t count = 0;
    // Walks the keys written in the mapping itself. Those that come in through a merge are not
    // compared.
    for (const auto& kv : map) {
        const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : std::string("(not a text)");
        if (known.contains(key))
            continue;
        // A profile of thousands of typos still gets one line of bounded length.
        if (++count <= 20)
            names += (names.empty() ? "'" : ", '") + printable(key.substr(0, 64)) + "'";
    }
    if (count == 0)
        return;
    // The count goes on past the names shown: with 23 unknown keys the line names 20 and ends in
    // "and 3 more".
    if (count > 20)
        names += " and " + std::to_string(count - 20) + " more";
    Log::warning(where + (count == 1 ? " holds a key" : " holds keys")
        + " this core does not know, which it leaves out: " + names);
}

// The entries are secrets: an error names an entry by its place, never by its text.
void readAuthentication(const YAML::Node& root, ProfileSettings& settings)
{
    // check: the fault of one entry, "" when it has none.
    auto list = [&](const char* key, const std::function<std::string(const std::string&)>& check) {
        std::vector<std::string> out;
        const auto node = field(root, key);
        if (!present(node))
            return out;
        if (!node.IsSequence())
            fail(lineOf(node), inQuotes(key), "must be a list");
        for (std::size_t i = 0; i < node.size(); ++i) {
            // Templates write "[~]" for "none": an empty entry is no entry.
            if (node[i].IsNull())
                continue;
            // The number counts skipped nulls too, so it is the place in the file: in [~, a, b] a
            // fault of b is reported as entry 3.
            const std::string at = inQuotes(key) + " entry " + std::to_string(i + 1);
            if (!node[i].IsScalar())
                fail(lineOf(node[i]), at, "must be a text");
            if (const auto fault = check(node[i].Scalar()); !fault.empty())
                fail(lineOf(node[i]), at, fault);
            out.push_back(node[i].Scalar());
        }
        return out;
    };
    // The search for a colon comes first: an empty entry has none, so front() is not reached with
    // an empty text. "user:" with an empty password passes, ":password" does not.
    settings.authentication = list("authentication", [](const std::string& entry) {
        return entry.find(':') == std::string::npos || entry.front() == ':'
            ? "must be 'user:password' (a user name, a colon, the password)"
            : "";
    });
    settings.skipAuthPrefixes = list("skip-auth-prefixes", [](const std::string& range) {
        return isAddressRange(range)
            ? ""
            : inQuotes(printable(range.substr(0, 64))) + " is not an address range (such as 127.0.0.1/32)";
    });
}

void parseSettings(const YAML::Node& root, ProfileSettings& settings)
{
    const std::string where = "settings";
    auto port = [&](const char* key) { return optInt(root, key, inQuotes(key), 0, 65535); };
    settings.mixedPort = port("mixed-port");
    // These four are read to refuse values that are no port; of the ports mixed-port alone is
    // kept. 0 is accepted for each of them.
    port("port");
    port("socks-port");
    port("redir-port");
    port("tproxy-port");
    if (auto mode = optString(root, "mode", "'mode'")) {
        const auto m = lower(*mode);
        // The mode is stored in lower case, so "Rule" becomes "rule". The log level further down
        // is kept as the profile writes it.
        if (m != "rule" && m != "global" && m != "direct")
            fail(lineOf(field(root, "mode")), "'mode'", "unsupported mode " + inQuotes(*mode) + " (supported: rule, global, direct)");
        settings.mode = m;
    }
    if (auto level = optString(root, "log-level", "'log-level'")) {
        if (!parseLogLevel(*level))
            fail(lineOf(field(root, "log-level")), "'log-level'",
                 "unsupported log level " + inQuotes(*level) + " (supported: debug, info, warning, error, silent)");
        settings.logLevel = *level;
    }
    settings.allowLan = optBool(root, "allow-lan", "'allow-lan'");
    settings.ipv6 = optBool(root, "ipv6", "'ipv6'");
    // Read for its type check alone; the address is not stored.
    optString(root, "external-controller", "'external-controller'");
    // Must come before these sections are used: the code below takes 'dns', 'geox-url' and 'hosts'
    // for mappings without asking again.
    for (const char* key : {"dns", "tun", "geox-url", "hosts", "profile", "sniffer"}) {
        const auto node = field(root, key);
        if (present(node) && !node.IsMap())
            fail(lineOf(node), inQuotes(key), "must be a mapping");
    }
    warnUnknownKeys(root, knownTopLevelKeys(), "the profile");
    settings.hasDns = present(field(root, "dns"));
    if (settings.hasDns) {
        warnUnknownKeys(field(root, "dns"), knownDnsKeys(), "the profile's 'dns' section");
        // An error from readDnsSettings gets the line of the section's value here. YAML::Exception
        // is a std::runtime_error as well, so yaml-cpp's own errors take this path too.
        try {
            settings.dns = readDnsSettings(field(root, "dns"));
        } catch (const std::runtime_error& e) {
            fail(lineOf(field(root, "dns")), "'dns'", e.what());
        }
    }
    readAuthentication(root, settings);
    const auto geox = field(root, "geox-url");
    if (present(geox)) {
        // Other keys of geox-url are passed over without a warning.
        for (const char* key : {"mmdb", "asn", "geoip", "geosite"}) {
            if (auto url = optString(geox, key, "'geox-url'"))
                settings.geoxUrl[key] = *url;
        }
    }
    const auto hosts = field(root, "hosts");
    if (present(hosts)) {
        for (const auto& kv : hosts) {
            const std::string name = hostsKeyAsALabels(kv.first.IsScalar() ? kv.first.Scalar() : std::string());
            // One address is kept for a name: a list gives its first entry and the rest is not
            // looked at. An empty list fails. When two keys give the same name after conversion,
            // the later one replaces the earlier.
            if (kv.second.IsScalar()) {
                settings.hosts[name] = kv.second.Scalar();
            } else if (kv.second.IsSequence() && kv.second.size() > 0 && kv.second[0].IsScalar()) {
                settings.hosts[name] = kv.second[0].Scalar();
            } else {
                fail(lineOf(kv.second), "'hosts' " + inQuotes(name), "an address must be a text or a list of texts");
            }
        }
    }
}

// The YAML tree of a profile's text, its bounds checked on what the reader is given: escaped
// surrogate pairs are joined first, so they cannot hide what follows them from the count.
YAML::Node readTree(std::string_view text)
{
    try {
        const auto joined = joinEscapedSurrogates(text);
        // The view may point into `joined`, which therefore has to live until the tree is built.
        const std::string_view yaml = joined ? std::string_view(*joined) : text;
        // Runs before the tree exists, so a text over the bounds is refused without building it. A
        // syntax error passes through silently and is raised by YAML::Load just after.
        checkYamlBounds(yaml);
        return YAML::Load(std::string(yaml));
    } catch (const YAML::Exception& e) {
        const int line = e.mark.line >= 0 ? e.mark.line + 1 : 0;
        const int column = e.mark.column >= 0 ? e.mark.column + 1 : 0;
        const std::string where = line > 0 ? "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " : "";
        throw ProfileError(where + "YAML syntax error: " + e.msg);
    }
}

} // namespace

std::string_view groupKindName(GroupKind kind)
{
    // Without a default case compilers can warn when a new kind is not handled; the return below
    // serves values that are no enumerator.
    switch (kind) {
    case GroupKind::Selector: return "Selector";
    case GroupKind::URLTest: return "URLTest";
    case GroupKind::Fallback: return "Fallback";
    case GroupKind::LoadBalance: return "LoadBalance";
    case GroupKind::Relay: return "Relay";
    }
    return "Selector";
}

std::optional<GroupKind> parseGroupKind(std::string_view name)
{
    // This is not the inverse of groupKindName: "url-test" gives GroupKind::URLTest, whose name
    // there is "URLTest".
    if (name == "select")
        return GroupKind::Selector;
    if (name == "url-test")
        return GroupKind::URLTest;
    if (name == "fallback")
        return GroupKind::Fallback;
    if (name == "load-balance")
        return GroupKind::LoadBalance;
    if (name == "relay")
        return GroupKind::Relay;
    return std::nullopt;
}

std::optional<std::array<unsigned char, 16>> parseUuid(std::string_view text)
{
    // 32 hex digits and 4 hyphens.
    if (text.size() != 36)
        return std::nullopt;
    std::array<unsigned char, 16> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The hyphens stand at fixed places and do not advance `at`, which counts hex digits
        // alone. With the length and the hyphens fixed, exactly 32 digits are left and at / 2
        // stays within 0 to 15.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0)
            return std::nullopt;
        // Two digits make a byte, the high half first: for "a7" the byte is 0x0a after the first
        // digit and 0xa7 after the second.
        out[at / 2] = static_cast<unsigned char>(out[at / 2] << 4 | digit);
        ++at;
    }
    return out;
}

std::optional<std::string_view> proxyTypeDisplayName(std::string_view type)
{
    // The view returned points into the constant table, so it stays valid for the whole run.
    for (const auto& t : proxyTypes) {
        if (t.profile == type)
            return t.display;
    }
    return std::nullopt;
}

bool isRuleType(std::string_view type)
{
    // Matched exactly: the name has to be in upper case, and "FINAL" is not one here although
    // parseRule accepts it.
    return ruleTypes().contains(type);
}

bool isBuiltinTarget(std::string_view name)
{
    return std::find(builtinTargets.begin(), builtinTargets.end(), name) != builtinTargets.end();
}

std::string shownName(std::string_view name)
{
    if (name.size() <= maxProxyNameBytes)
        return std::string(name);
    std::size_t cut = 64;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. If one
    // takes bytes 63 to 65, name[64] is a continuation and name[63] is not, so bytes 0 to 62 are
    // kept. Reading name[64] relies on maxProxyNameBytes being at least 64.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut)) + "…";
}

// Cuts the text from left to right into type, value, target and options, as in
// "GEOIP,CN,DIRECT,no-resolve". Whether the target exists is left to checkReferences, which uses
// the `where` and `line` stored here for its errors.
RuleRecord parseRule(const std::string& text, const std::string& where, int line)
{
    RuleRecord rule;
    rule.line = line;
    rule.where = where;
    const auto comma = text.find(',');
    rule.type = trim(std::string_view(text).substr(0, comma));
    const std::string upper = [&] {
        std::string u = rule.type;
        std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return u;
    }();
    // Only a failing rule needs its location text.
    const auto at = [&] { return where + " " + inQuotes(text); };
    // Without a comma nothing is left, so a lone "MATCH" ends in the check for a target at the
    // bottom.
    std::string_view rest = comma == std::string::npos ? std::string_view{} : std::string_view(text).substr(comma + 1);
    if (upper == "FINAL")
        rule.type = "MATCH";
    else
        rule.type = upper;
    if (!ruleTypes().contains(rule.type))
        fail(line, at(), "unknown rule type " + inQuotes(upper));
    // A MATCH rule has no value, so its target follows the type directly. What stands after a
    // second comma is not read.
    if (rule.type == "MATCH") {
        const auto next = rest.find(',');
        rule.target = trim(rest.substr(0, next));
    } else {
        std::string_view payload;
        std::string_view after;
        // The conditions hold commas of their own, so the value ends at the matching parenthesis:
        // in "AND,((NETWORK,udp),(DST-PORT,443)),REJECT" it is "((NETWORK,udp),(DST-PORT,443))".
        // The conditions inside are not examined here.
        if (rule.type == "AND" || rule.type == "OR" || rule.type == "NOT" || rule.type == "SUB-RULE") {
            const auto trimmed = rest.find_first_not_of(" \t");
            if (trimmed == std::string_view::npos || rest[trimmed] != '(')
                fail(line, at(), "a " + rule.type + " rule needs its conditions in parentheses");
            // The scan starts on a '(', so the depth is 1 after the first step. For "((a),(b))" it
            // runs 1, 2, 1, 2, 1, 0 and stops at the last character. Reaching the end of the text
            // above 0 means a parenthesis is missing.
            int depth = 0;
            std::size_t end = std::string_view::npos;
            for (std::size_t i = trimmed; i < rest.size(); ++i) {
                if (rest[i] == '(')
                    ++depth;
                else if (rest[i] == ')' && --depth == 0) {
                    end = i;
                    break;
                }
            }
            if (end == std::string_view::npos)
                fail(line, at(), "unbalanced parentheses");
            payload = rest.substr(trimmed, end - trimmed + 1);
            after = rest.substr(end + 1);
            // Nothing but blanks may stand between the closing parenthesis and the comma before
            // the target.
            const auto c = after.find_first_not_of(" \t");
            if (c == std::string_view::npos || after[c] != ',')
                fail(line, at(), "rule has no target");
            after = after.substr(c + 1);
        } else {
            // For the other types the value ends at the first comma, so it cannot hold one itself.
            const auto next = rest.find(',');
            if (next == std::string_view::npos)
                fail(line, at(), "rule has no target");
            payload = rest.substr(0, next);
            after = rest.substr(next + 1);
        }
        rule.payload = trim(payload);
        if (rule.payload.empty())
            fail(line, at(), "rule has an empty value");
        // Clients ask for names outside ASCII by their A-labels.
        if ((rule.type == "DOMAIN" || rule.type == "DOMAIN-SUFFIX") && hasNonAscii(rule.payload)) {
            std::string why;
            // A name that cannot be converted costs a warning; the rule stays in the list at its
            // place.
            rule.payload = toALabels(rule.payload, why);
            if (!why.empty())
                Log::warning((line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + at() + ": " + why
                    + "; the rule never matches");
        }
        // One test serves the three types, so the address family is not compared with the type's
        // name.
        if ((rule.type == "IP-CIDR" || rule.type == "IP-CIDR6" || rule.type == "SRC-IP-CIDR") && !isAddressRange(rule.payload))
            fail(line, at(), inQuotes(printable(rule.payload.substr(0, 64))) + " is not an address range (such as 10.0.0.0/8)");
        const auto next = after.find(',');
        rule.target = trim(after.substr(0, next));
        if (next != std::string_view::npos) {
            std::string_view options = after.substr(next + 1);
            // Options may come in any order and repeat. A comma at the very end is accepted,
            // because nothing is left to read after it; an empty option in the middle, as in
            // ",,src", fails as unknown.
            while (!options.empty()) {
                const auto c = options.find(',');
                const auto option = trim(options.substr(0, c));
                if (option == "no-resolve")
                    rule.noResolve = true;
                else if (option == "src")
                    rule.source = true;
                else
                    fail(line, at(), "unknown rule option " + inQuotes(option));
                options = c == std::string_view::npos ? std::string_view{} : options.substr(c + 1);
            }
        }
    }
    // Catches a target that is empty after trimming, for MATCH and the other types alike.
    if (rule.target.empty())
        fail(line, at(), "rule has no target");
    return rule;
}

Profile parseProfile(std::string_view text)
{
    // A long rule list is read line by line; the YAML reader takes the rest. Either way the
    // same texts reach the same rule reader.
    checkProfileSize(text);
    // When this gives nothing, the rules are read from the tree near the end of this method.
    std::optional<BlockList> ruleList = takeBlockList(text, "rules");
    const YAML::Node root = readTree(ruleList ? std::string_view(ruleList->rest) : text);
    // Looks at the whole text, not at what is left without the rules, so the line is that of the
    // file.
    if (const int later = laterDocumentLine(text); later > 0)
        Log::warning("line " + std::to_string(later) +
                     ": the file holds more than one YAML document; only the first is read, the rest is ignored");
    Profile profile;
    if (!root.IsDefined() || root.IsNull())
        return profile; // an empty document is an empty profile
    if (!root.IsMap())
        fail(lineOf(root), "", "a profile must be a YAML mapping of settings, proxies, proxy-groups and rules");

    try {
        parseSettings(root, profile.settings);

        if (const auto proxies = field(root, "proxies"); present(proxies)) {
            if (!proxies.IsSequence())
                fail(lineOf(proxies), "'proxies'", "must be a list");
            // Counts entries that are left out too, so "proxies[4]" is the fifth entry of the
            // file.
            std::size_t i = 0;
            std::unordered_set<std::string> names;
            for (const auto& node : proxies) {
                const std::string where = "proxies[" + std::to_string(i++) + "]";
                // A repeated proxy is read in full before its name is compared, so an error in it
                // still stops the profile.
                auto proxy = parseProxy(node, where, {});
                // Subscriptions repeat names; as with providers, the first definition wins.
                if (!names.insert(proxy.name).second) {
                    // Leaving the repeat out here is what lets the profile pass checkReferences,
                    // which refuses two proxies of one name.
                    Log::warning("line " + std::to_string(proxy.line) + ": " + where + ": duplicate proxy name " +
                                 inQuotes(shownName(proxy.name)) + "; the first one is used, this one is left out");
                    continue;
                }
                profile.proxies.push_back(std::move(proxy));
            }
        }
        if (const auto groups = field(root, "proxy-groups"); present(groups)) {
            if (!groups.IsSequence())
                fail(lineOf(groups), "'proxy-groups'", "must be a list");
            std::size_t i = 0;
            for (const auto& node : groups) {
                auto group = parseGroup(node, "proxy-groups[" + std::to_string(i) + "]");
                // checkReferences builds the place of a group in its errors from this index.
                group.index = i++;
                profile.groups.push_back(std::move(group));
            }
        }
        // Has to follow the loop over the proxies, since it starts from the number kept there,
        // repeats left out.
        ProviderTotals totals(profile.proxies.size());
        auto parseProviders = [&](const char* key, ProviderKind kind, std::vector<ProviderRecord>& out) {
            const auto node = field(root, key);
            if (!present(node))
                return;
            if (!node.IsMap())
                fail(lineOf(node), inQuotes(key), "must be a mapping from provider name to provider");
            for (const auto& kv : node) {
                if (!kv.first.IsScalar() || kv.first.Scalar().empty())
                    fail(lineOf(kv.first), inQuotes(key), "a provider needs a name");
                // Counted before the provider is read, so a profile with too many stops at the
                // first one over the bound.
                if (kind == ProviderKind::Proxy)
                    totals.countProvider(kv.first.Scalar());
                out.push_back(parseProvider(
                    kv.first.Scalar(), kv.second, kind, key, kind == ProviderKind::Proxy ? &totals : nullptr));
            }
        };
        parseProviders("proxy-providers", ProviderKind::Proxy, profile.proxyProviders);
        parseProviders("rule-providers", ProviderKind::Rule, profile.ruleProviders);

        if (const auto subRules = field(root, "sub-rules"); present(subRules)) {
            if (!subRules.IsMap())
                fail(lineOf(subRules), "'sub-rules'", "must be a mapping from name to a list of rules");
            for (const auto& kv : subRules) {
                const std::string name = kv.first.IsScalar() ? kv.first.Scalar() : std::string();
                if (!kv.second.IsSequence())
                    fail(lineOf(kv.second), "sub-rules " + inQuotes(name), "must be a list of rules");
                std::size_t i = 0;
                for (const auto& rule : kv.second) {
                    const std::string at = "sub-rules " + inQuotes(name) + "[" + std::to_string(i++) + "]";
                    if (!rule.IsScalar())
                        fail(lineOf(rule), at, "a rule must be a text");
                    // Parsed to find faults; the record is dropped, and of each sub-rule list the
                    // profile keeps the name.
                    parseRule(rule.Scalar(), at, lineOf(rule));
                }
                profile.subRules.push_back(name);
            }
        }

        // Each item brings its own line, which takes the place of the node's mark used for rules
        // from the tree.
        if (ruleList) {
            profile.rules.reserve(ruleList->items.size());
            std::size_t i = 0;
            for (const auto& item : ruleList->items)
                profile.rules.push_back(parseRule(item.text, "rules[" + std::to_string(i++) + "]", item.line));
        } else if (const auto rules = field(root, "rules"); present(rules)) {
            if (!rules.IsSequence())
                fail(lineOf(rules), "'rules'", "must be a list");
            std::size_t i = 0;
            for (const auto& node : rules) {
                const std::string at = "rules[" + std::to_string(i++) + "]";
                if (!node.IsScalar())
                    fail(lineOf(node), at, "a rule must be a text");
                profile.rules.push_back(parseRule(node.Scalar(), at, lineOf(node)));
            }
        }
    } catch (const YAML::Exception& e) {
        // yaml-cpp reports conversion and depth problems this way; keep its position.
        fail(e.mark.line >= 0 ? e.mark.line + 1 : 0, "", e.msg);
    }
    return profile;
}

// Reads a provider's file with the proxy reader of the profile. Line numbers in errors are those
// of the provider's text. Repeated names are kept in the result, and an empty list gives an empty
// result.
std::vector<ProxyRecord> parseProviderProxies(std::string_view text, const std::string& provider)
{
    checkProfileSize(text);
    const YAML::Node root = readTree(text);
    std::vector<ProxyRecord> out;
    const auto proxies = field(root, "proxies");
    // Also covers an empty text and one that is no mapping, for which field() gives an undefined
    // node.
    if (!proxies.IsSequence())
        throw ProfileError("the provider file has no 'proxies' list");
    std::size_t i = 0;
    for (const auto& node : proxies)
        out.push_back(parseProxy(node, "proxies[" + std::to_string(i++) + "]", provider));
    return out;
}

// Works on a finished profile and throws at the first fault. The names are collected before a
// member or target is looked up, so a group may name another that stands after it.
void checkReferences(const Profile& profile)
{
    // Proxies and groups share one set of names, because a member or a rule's target may mean
    // either.
    std::unordered_map<std::string, std::string> taken; // name -> what holds it
    for (std::size_t i = 0; i < profile.proxies.size(); ++i) {
        const auto& p = profile.proxies[i];
        const std::string at = "proxies[" + std::to_string(i) + "] " + inQuotes(p.name);
        if (isBuiltinTarget(p.name) || p.name == "GLOBAL")
            fail(p.line, at, "the name " + inQuotes(p.name) + " is reserved");
        if (!taken.emplace(p.name, "proxy").second)
            fail(p.line, at, "duplicate proxy name " + inQuotes(p.name));
    }
    // The pointers lead into profile.groups, which stays unchanged during this call.
    std::unordered_map<std::string, const GroupRecord*> groups;
    for (const auto& g : profile.groups) {
        const std::string at = g.origin + "[" + std::to_string(g.index) + "] " + inQuotes(g.name);
        if (isBuiltinTarget(g.name))
            fail(g.line, at, "the name " + inQuotes(g.name) + " is reserved");
        if (auto it = taken.find(g.name); it != taken.end())
            fail(g.line, at, "the name " + inQuotes(g.name) + " is already used by a " + it->second);
        taken.emplace(g.name, "proxy group");
        groups.emplace(g.name, &g);
    }
    std::unordered_set<std::string> proxyProviders;
    for (const auto& p : profile.proxyProviders)
        proxyProviders.insert(p.name);
    std::unordered_set<std::string> ruleProviders;
    for (const auto& p : profile.ruleProviders)
        ruleProviders.insert(p.name);

    for (const auto& g : profile.groups) {
        const std::string at = g.origin + "[" + std::to_string(g.index) + "] " + inQuotes(g.name);
        for (const auto& member : g.proxies) {
            // These are the include-all markers set by parseGroup; they name no single member.
            if (member.starts_with('\x01'))
                continue;
            // A proxy that comes from a provider alone is not in `taken`, so a group cannot list
            // it by name; it reaches the group through 'use'.
            if (!taken.contains(member) && !isBuiltinTarget(member))
                fail(g.line, at, "member " + inQuotes(member) + " is neither a proxy nor a proxy group");
        }
        for (const auto& use : g.use) {
            if (!use.starts_with('\x01') && !proxyProviders.contains(use))
                fail(g.line, at, "unknown proxy provider " + inQuotes(use) + " in 'use'");
        }
    }

    // A group that contains itself, directly or through other groups, has no current proxy.
    enum class Mark { none, active, done };
    // A group not met yet gets Mark::none from operator[], active means it is on the current path,
    // and done means that all it leads to has been followed.
    std::unordered_map<std::string, Mark> marks;
    std::vector<std::string> path;
    // A depth-first walk along the members that are groups. It is a std::function so that the
    // lambda can call itself by name.
    std::function<void(const GroupRecord&)> visit = [&](const GroupRecord& g) {
        marks[g.name] = Mark::active;
        path.push_back(g.name);
        for (const auto& member : g.proxies) {
            auto it = groups.find(member);
            if (it == groups.end())
                continue;
            // Meeting an active group closes a circle, while a done one is just shared: with A
            // holding B and C, and B holding C, the walk finds C done when A comes to it.
            const auto mark = marks[member];
            if (mark == Mark::active) {
                std::string chain;
                // The chain starts where the circle does and not where the walk began: for the
                // path A, B, C with B as a member of C it reads "B -> C -> B".
                auto start = std::find(path.begin(), path.end(), member);
                for (auto p = start; p != path.end(); ++p)
                    chain += *p + " -> ";
                chain += member;
                fail(it->second->line, it->second->origin + "[" + std::to_string(it->second->index) + "] " + inQuotes(member),
                     "proxy group contains itself (" + chain + ")");
            }
            if (mark == Mark::none)
                visit(*it->second);
        }
        // Both steps wait until the members are done. A group left active would look like a circle
        // to the next group that holds it.
        path.pop_back();
        marks[g.name] = Mark::done;
    };
    // One start does not reach all groups, so each one not met so far begins a walk of its own.
    for (const auto& g : profile.groups) {
        if (marks[g.name] == Mark::none)
            visit(g);
    }

    std::unordered_set<std::string> subRules(profile.subRules.begin(), profile.subRules.end());
    for (const auto& r : profile.rules) {
        const std::string& at = r.where;
        // The target of such a rule is the name of a sub-rule list, so it is looked up there and
        // the test for proxies and groups is skipped.
        if (r.type == "SUB-RULE") {
            if (!subRules.contains(r.target))
                fail(r.line, at, "unknown sub-rule " + inQuotes(r.target));
            continue;
        }
        // GLOBAL is accepted as a target although the profile does not define it; for the same
        // reason no proxy may take that name above.
        if (!taken.contains(r.target) && !isBuiltinTarget(r.target) && r.target != "GLOBAL")
            fail(r.line, at, "target " + inQuotes(r.target) + " is neither a proxy nor a proxy group");
        // The value of a RULE-SET rule is the name of a rule provider, so it has to be among those
        // the profile declares.
        if (r.type == "RULE-SET" && !ruleProviders.contains(r.payload))
            fail(r.line, at, "unknown rule provider " + inQuotes(r.payload));
    }
}

} // namespace tarnvik
