#pragma once

#include "base/RuleIndex.h"
#include "config/DnsSettings.h"
#include "dns/DnsClient.h"
#include "net/Net.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnvik {

class GeoIpDatabase;

// Fake addresses handed out by the DNS listener in fake-ip mode, and the names behind them.
// One pool lives as long as the core, so a mapping outlives configuration updates; it holds
// at most `capacity` names and gives the address of the longest unused one to a new name.
class FakeIpPool {
public:
    // Takes a range ("198.18.0.1/16"); mappings are kept while the range stays the same.
    // "" on success, else the reason.
    std::string configure(const std::string& range);
    std::optional<boost::asio::ip::address_v4> addressFor(const std::string& name);
    std::optional<std::string> nameOf(const boost::asio::ip::address& address) const;
    bool inRange(const boost::asio::ip::address& address) const;

    static constexpr std::size_t capacity = 65536;

private:
    mutable std::mutex m_lock;
    std::string m_range;
    std::uint32_t m_first = 0; // first address handed out
    std::uint32_t m_count = 0; // how many there are
    std::uint32_t m_network = 0;
    std::uint32_t m_mask = 0;
    std::uint32_t m_next = 0;
    std::list<std::string> m_order; // most recently used first
    struct Entry {
        std::uint32_t address;
        std::list<std::string>::iterator order;
    };
    std::unordered_map<std::string, Entry> m_byName;
    std::unordered_map<std::uint32_t, std::string> m_byAddress;
};

// What a lookup of one type found.
struct DnsLookup {
    int rcode = dns::noError;
    std::vector<boost::asio::ip::address> addresses;
    std::uint32_t ttl = 0;
    std::string source; // the server that answered, "hosts" or "cache"
};

// The core's resolver, built from one configuration's DNS settings; immutable but for its
// cache, so connections on any thread may share it.
class Resolver final : public NameResolver, public std::enable_shared_from_this<Resolver> {
public:
    using Use = NameUse;

    struct Options {
        DnsSettings settings;
        HostsTable hosts;
        std::function<std::shared_ptr<const GeoIpDatabase>()> geo;
        std::shared_ptr<FakeIpPool> fakeIp;
        std::size_t cacheNames = 4096;
    };

    // nullptr and the reason in error when a server or a filter entry cannot be read.
    static std::shared_ptr<const Resolver> create(Options options, std::string& error);
    ~Resolver();

    // The addresses of a name (IPv4 first); throws std::runtime_error when there are none.
    boost::asio::awaitable<std::vector<boost::asio::ip::address>> resolve(const std::string& host, Use use) const override;
    // One type (A or AAAA) of one name, through the hosts table, the cache and the servers.
    // Throws std::runtime_error when no server gave a usable answer.
    boost::asio::awaitable<DnsLookup> lookup(const std::string& name, std::uint16_t type, Use use) const;
    // Any other query, passed to the servers for its name as it is; their first good answer.
    boost::asio::awaitable<dns::Bytes> forward(const dns::Bytes& query, const std::string& name) const;

    const DnsSettings& settings() const { return m_options.settings; }
    bool fakeIpMode() const { return m_options.settings.enhancedMode == "fake-ip" && m_options.fakeIp; }
    // Names of the fake-ip filter get real answers.
    bool fakeIpExempt(const std::string& name) const;
    FakeIpPool* fakeIp() const { return m_options.fakeIp.get(); }
    std::optional<std::string> fakeName(const boost::asio::ip::address& address) const override;

    std::size_t cachedNames() const;

    struct Server;
    using Group = std::vector<std::shared_ptr<const Server>>;

private:
    Resolver() = default;
    std::optional<DnsLookup> fromHosts(const std::string& name, std::uint16_t type) const;
    std::optional<DnsLookup> cached(const std::string& key) const;
    void store(const std::string& key, const DnsLookup& lookup) const;
    const Group* policyFor(const std::string& name) const;
    bool filtered(const DnsLookup& lookup) const;
    boost::asio::awaitable<DnsLookup> ask(const Group& group, const std::string& name, std::uint16_t type) const;
    boost::asio::awaitable<dns::Bytes> askRaw(const Group& group, const dns::Bytes& query) const;
    boost::asio::awaitable<boost::asio::ip::address> serverAddress(const Server& server) const;

    Options m_options;
    Group m_main;
    Group m_fallback;
    Group m_defaults;
    Group m_proxyServers;
    std::vector<std::pair<DomainPattern, Group>> m_policy; // most specific pattern first
    std::vector<DomainPattern> m_fallbackDomains;
    std::vector<DomainPattern> m_fakeIpFilter;
    CidrSet m_fallbackRanges;
    std::map<std::string, std::string> m_systemHosts;

    struct CacheEntry {
        DnsLookup lookup;
        std::chrono::steady_clock::time_point expires;
        std::list<std::string>::iterator order;
    };
    mutable std::mutex m_cacheLock;
    mutable std::list<std::string> m_cacheOrder; // most recently used first
    mutable std::unordered_map<std::string, CacheEntry> m_cache;
};

// Whether lookups are logged one by one (the configured log level is debug); off, a cached
// lookup writes nothing.
void setDnsDebugLog(bool on);
bool dnsDebugLog();

// The name behind a fake address of the resolver's pool, if it is one.
std::optional<std::string> fakeIpName(const std::shared_ptr<const NameResolver>& resolver, const boost::asio::ip::address& address);

} // namespace tarnvik
