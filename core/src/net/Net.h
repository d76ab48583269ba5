#pragma once

#include "base/RuleIndex.h"
#include "net/Address.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnvik {

// Where a connection wants to go: a name or an address literal, and a port.
struct Target {
    std::string host;
    std::uint16_t port = 0;
    // Asked for by a client on the LAN: dialled directly, it must not lead to this host's own
    // loopback or link-local addresses.
    bool fromLan = false;

    std::string text() const;
};

// Why a name is looked up: proxy servers' own names may have name servers of their own.
enum class NameUse { direct, proxyServer };

// What answers names while the configuration's DNS is on: the core's own resolver, which
// is built above dialling and handed in through the ResolverSlot.
class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The addresses of a name (IPv4 first); throws std::runtime_error when there are none.
    virtual boost::asio::awaitable<std::vector<boost::asio::ip::address>> resolve(const std::string& host, NameUse use) const = 0;
    // The name an address stands for when the resolver handed it out in its place (fake IP).
    virtual std::optional<std::string> fakeName(const boost::asio::ip::address& address) const = 0;
};

// The resolver of the applied configuration's DNS settings; empty while DNS is off.
class ResolverSlot {
public:
    std::shared_ptr<const NameResolver> get() const;
    void set(std::shared_ptr<const NameResolver> resolver);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const NameResolver> m_resolver;
};

// How the core reaches the network, from the applied configuration.
struct NetSettings {
    HostsTable hosts;
    bool useHosts = true;
    bool ipv6 = true;
    int keepAliveSeconds = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    std::shared_ptr<ResolverSlot> dns = std::make_shared<ResolverSlot>();
};

using NetSettingsPtr = std::shared_ptr<const NetSettings>;

// A connection that a rule or a proxy refused on purpose.
class RejectedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Addresses of a name, honouring the hosts table; throws std::runtime_error when there are none.
// With DNS on, names go to the core's resolver, else to the system's.
boost::asio::awaitable<std::vector<boost::asio::ip::address>> resolveHost(const std::string& host, const NetSettings& net,
                                                                          NameUse use = NameUse::direct);

// A connected socket and the address it leads to (known here, so nobody has to ask the kernel).
struct DirectConnection {
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::tcp::endpoint remote;
};

// A direct TCP connection; throws std::runtime_error naming the target on failure, and
// RejectedError when a target asked for from the LAN leads to this host's own addresses only.
boost::asio::awaitable<DirectConnection> connectDirect(const Target& target, const NetSettings& net, NameUse use = NameUse::direct);

void applyKeepAlive(boost::asio::ip::tcp::socket& socket, int seconds);

std::string lowerCase(std::string text);
// A host name as rules and the hosts table know it: lower case, without the trailing dot of a
// fully qualified name ("Example.org." is "example.org").
std::string canonicalName(std::string host);

} // namespace tarnvik
