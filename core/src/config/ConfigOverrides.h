#pragma once

#include "base/Log.h"
#include "config/DnsSettings.h"
#include "config/ProfileParser.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnvik {

// Where the four geo databases are downloaded from.
struct GeoUrls {
    std::string mmdb;
    std::string asn;
    std::string geoip;
    std::string geosite;

    static GeoUrls defaults();
};

// DNS settings as the client's record has them when it leaves a key out (lists empty: the
// core names no outside server of its own).
DnsSettings clientDnsDefaults();

// The part of the configuration the client controls; it overrides the profile's own
// top-level settings. Missing keys take the client's defaults.
struct ClientConfig {
    int mixedPort = 7890;
    std::string mode = "rule";
    bool allowLan = false;
    LogLevel logLevel = LogLevel::info;
    bool ipv6 = true;
    std::string findProcessMode = "off";
    int keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    bool tunEnable = false;
    bool dnsEnable = true;
    bool dnsUseHosts = true;
    // The client's DNS settings; they take effect when the request's override-dns is set.
    DnsSettings dns = clientDnsDefaults();
    GeoUrls geoxUrl = GeoUrls::defaults();
    std::string geodataLoader = "memconservative";
    std::vector<GroupRecord> proxyGroups;
    std::vector<RuleRecord> rules;
    std::optional<std::string> globalUa;
    std::map<std::string, std::string> hosts;
    // Accepted for compatibility and deliberately not served: the client is the only controller.
    std::string externalController;
};

struct ExtendedParams {
    bool isPatch = false;
    std::map<std::string, std::string> selectedMap;
    bool overrideDns = false;
    std::string testUrl;
};

struct UpdateConfigRequest {
    std::string profileId;
    ClientConfig config;
    ExtendedParams params;
};

class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the JSON text of the update-configuration parameters; throws RequestError with
// a text that names the key at fault.
UpdateConfigRequest parseUpdateConfig(const std::string& text);

} // namespace tarnvik
