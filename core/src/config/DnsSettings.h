#pragma once

#include <string>
#include <utility>
#include <vector>

namespace YAML {
class Node;
}

namespace tarnvik {

// The `dns` section of a configuration, as the client or a profile writes it. Texts are
// kept as given; the resolver checks them when it is built from them.
struct DnsFallbackFilter {
    bool geoip = true;
    std::string geoipCode = "CN";
    std::vector<std::string> geosite;
    std::vector<std::string> ipcidr;
    std::vector<std::string> domain;
};

struct DnsSettings {
    bool enable = false;
    std::string listen;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool ipv6 = false;
    bool respectRules = false;
    bool preferH3 = false;
    std::string enhancedMode = "normal"; // normal, fake-ip, redir-host, hosts
    std::string fakeIpRange = "198.18.0.1/16";
    std::vector<std::string> fakeIpFilter;
    std::vector<std::string> defaultNameserver;
    std::vector<std::string> nameserver;
    std::vector<std::string> fallback;
    std::vector<std::string> proxyServerNameserver;
    // pattern -> servers; a pattern is a name, "+.suffix" (the name and below), "*.x" (one
    // level below) or ".suffix" (below only)
    std::vector<std::pair<std::string, std::vector<std::string>>> nameserverPolicy;
    DnsFallbackFilter fallbackFilter;
};

// "a, b" as the list it stands for (items trimmed, empty ones left out).
std::vector<std::string> splitList(const std::string& text);

// A profile's `dns` mapping. Throws std::runtime_error naming the key at fault.
DnsSettings readDnsSettings(const YAML::Node& node);

// The name patterns of the settings outside ASCII as their A-labels, which clients ask for; one
// that cannot be converted is named in a warning and never matches.
void writeNamesAsALabels(DnsSettings& settings);

} // namespace tarnvik
