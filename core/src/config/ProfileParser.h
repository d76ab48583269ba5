#pragma once

#include "config/DnsSettings.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnvik {

enum class GroupKind { Selector, URLTest, Fallback, LoadBalance, Relay };

// "Selector", "URLTest", … as groups are reported to the client.
std::string_view groupKindName(GroupKind kind);
// "select", "url-test", … as profiles spell them.
std::optional<GroupKind> parseGroupKind(std::string_view profileName);
// "Shadowsocks" for "ss", …; nullopt for a type the profile format does not know.
std::optional<std::string_view> proxyTypeDisplayName(std::string_view profileType);

// The 16 bytes of a UUID written as 32 hex digits in groups of 8-4-4-4-12; nullopt for any other text.
std::optional<std::array<unsigned char, 16>> parseUuid(std::string_view text);

// A rule type the profile format knows ("DOMAIN-SUFFIX", …; upper case).
bool isRuleType(std::string_view type);

// Names every profile can refer to without defining them.
inline constexpr std::array builtinTargets{std::string_view{"DIRECT"}, std::string_view{"REJECT"},
                                           std::string_view{"REJECT-DROP"}, std::string_view{"PASS"},
                                           std::string_view{"COMPATIBLE"}};
bool isBuiltinTarget(std::string_view name);

// The longest proxy name a person could still read. A proxy with a longer one stays listed but
// cannot be used, and the groups that gather proxies (include-all, use, filters) leave it out.
constexpr std::size_t maxProxyNameBytes = 1024;
// The name as texts about the proxy show it: a name over maxProxyNameBytes cut to its first
// 64 bytes (at the start of a character) and "…".
std::string shownName(std::string_view name);

struct ProxyRecord {
    std::string name;
    std::string type; // profile spelling: "ss", "vmess", …
    std::string server;
    int port = 0;
    bool udp = false;
    std::string username; // http and socks5 upstreams
    std::string password; // http, socks5, ss, trojan
    std::string cipher; // ss; vmess: the body cipher ("auto" when the profile names none)
    std::string plugin; // ss: not spoken here, the proxy then cannot connect
    bool tls = false; // http, socks5, vless, vmess: the proxy itself is spoken to over TLS (trojan always is)
    std::string sni; // the TLS server name (vless and vmess: servername); the server's name when empty
    std::vector<std::string> alpn; // the protocols its TLS offers, as the profile names them
    bool skipCertVerify = false; // certificate checks are on unless the profile says otherwise
    std::string unusable; // a setting the core cannot honour: the reason the proxy never connects
    std::vector<std::string> ignoredKeys; // keys the proxy sets that the core reads past (dialer-proxy, …)
    std::string network; // trojan, vless, vmess: "tcp" (the default) or "ws"
    std::string wsPath = "/"; // network ws: the path of the upgrade request, query included
    std::vector<std::pair<std::string, std::string>> wsHeaders; // network ws: Host among them
    std::string uuid; // vless, vmess
    std::string flow; // vless
    int alterId = 0; // vmess: anything but 0 asks for the legacy header
    std::string provider; // empty for proxies of the profile itself
    int line = 0;
};

struct GroupRecord {
    std::string name;
    GroupKind kind = GroupKind::Selector;
    std::vector<std::string> proxies;
    std::vector<std::string> use;
    std::string url;
    int interval = 0;
    int tolerance = 0;
    std::string strategy; // load-balance: "round-robin" or "consistent-hashing" (the default)
    int timeoutMs = 5000;
    std::string filter;
    std::string excludeFilter;
    std::string excludeType;
    std::optional<bool> hidden;
    std::string icon;
    int line = 0;
    std::string origin = "proxy-groups"; // where the group came from, for error texts
    std::size_t index = 0;
};

enum class ProviderKind { Proxy, Rule };

struct ProviderRecord {
    std::string name;
    ProviderKind kind = ProviderKind::Proxy;
    std::string vehicle; // "http", "file", "inline"
    std::string url;
    std::string path;
    int interval = 0;
    std::string behavior;
    std::string format;
    std::vector<ProxyRecord> inlineProxies;
    std::size_t inlineRuleCount = 0;
    std::vector<std::string> inlineRules;
    int line = 0;
};

struct RuleRecord {
    std::string type;
    std::string payload;
    std::string target;
    bool noResolve = false;
    bool source = false; // "src": match the source address instead
    int line = 0;
    std::string where; // "rules[3]", for error texts
};

// Top-level settings of the profile that the client's configuration can override.
struct ProfileSettings {
    std::optional<int> mixedPort;
    std::optional<std::string> mode;
    std::optional<std::string> logLevel;
    std::optional<bool> allowLan;
    std::optional<bool> ipv6;
    std::map<std::string, std::string> geoxUrl;
    std::map<std::string, std::string> hosts;
    // The credentials the mixed port asks for ("user:password"), and the client address ranges
    // that need none.
    std::vector<std::string> authentication;
    std::vector<std::string> skipAuthPrefixes;
    bool hasDns = false;
    DnsSettings dns; // off unless the profile turns it on
};

struct Profile {
    std::vector<ProxyRecord> proxies;
    std::vector<GroupRecord> groups;
    std::vector<RuleRecord> rules;
    std::vector<ProviderRecord> proxyProviders;
    std::vector<ProviderRecord> ruleProviders;
    std::vector<std::string> subRules;
    ProfileSettings settings;
};

// The text of a profile error names the line and the item at fault.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the YAML document and checks every item on its own; throws ProfileError.
Profile parseProfile(std::string_view text);

// Parses one proxy list entry of a provider file (same rules as the profile's own list).
std::vector<ProxyRecord> parseProviderProxies(std::string_view text, const std::string& provider);

// Checks what items say about each other: unique names, members and rule targets that
// exist, providers that are defined, no group that contains itself. Throws ProfileError.
void checkReferences(const Profile& profile);

// Parses one rule line ("DOMAIN-SUFFIX,example.org,Proxy"); throws ProfileError with
// the given location prefix.
RuleRecord parseRule(const std::string& text, const std::string& where, int line);

} // namespace tarnvik
