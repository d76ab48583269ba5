#pragma once

#include "base/RuleIndex.h"
#include "config/ProfileParser.h"
#include "net/Net.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarnvik {

struct RuleProviderState;
class GeoIpDatabase;

// The country database for GEOIP rules, asked for only when a rule needs it; nullptr when
// it cannot be read (the rules then never match).
using GeoIpSource = std::function<std::shared_ptr<const GeoIpDatabase>()>;

// What the rules look at for one connection.
struct ConnMeta {
    std::string host; // lower-case name; empty when the client gave an address
    std::optional<boost::asio::ip::address> destinationIP;
    std::uint16_t destinationPort = 0;
    boost::asio::ip::address sourceIP;
    std::uint16_t sourcePort = 0;
    std::string process;
    bool resolveTried = false;
};

// The profile's rules, compiled once per applied configuration.
class RuleEngine {
public:
    // The client's rules come first, then the profile's.
    RuleEngine(const std::vector<RuleRecord>& first, const std::vector<RuleRecord>& then, const std::vector<RuleProviderState>& providers,
               const GeoIpSource& geoIp = {});
    ~RuleEngine();
    RuleEngine(const RuleEngine&) = delete;
    RuleEngine& operator=(const RuleEngine&) = delete;

    // The target of the first rule that matches; "DIRECT" when none does. Names are
    // resolved only when an address rule without no-resolve needs the address.
    boost::asio::awaitable<std::string> match(ConnMeta& meta, const NetSettings& net) const;

    bool needsProcess() const { return m_needsProcess; }

    struct Rule;
    struct Set;
    struct Block;
    struct Step;

private:
    StringArena m_arena;
    std::unordered_set<std::string> m_targets;
    std::vector<Step> m_steps;
    std::vector<std::unique_ptr<Set>> m_sets;
    bool m_needsProcess = false;
};

} // namespace tarnvik
