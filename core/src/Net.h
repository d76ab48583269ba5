#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnvik {

// Where a connection wants to go: a name or an address literal, and a port.
struct Target {
    std::string host;
    std::uint16_t port = 0;

    std::string text() const;
};

// How the core reaches the network, from the applied configuration.
struct NetSettings {
    std::map<std::string, std::string> hosts; // lower-case name -> address
    bool useHosts = true;
    bool ipv6 = true;
    int keepAliveSeconds = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
};

using NetSettingsPtr = std::shared_ptr<const NetSettings>;

// A connection that a rule or a proxy refused on purpose.
class RejectedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Addresses of a name, honouring the hosts table; throws std::runtime_error when there are none.
boost::asio::awaitable<std::vector<boost::asio::ip::address>> resolveHost(const std::string& host, const NetSettings& net);

// A connected socket and the address it leads to (known here, so nobody has to ask the kernel).
struct DirectConnection {
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::tcp::endpoint remote;
};

// A direct TCP connection; throws std::runtime_error naming the target on failure.
boost::asio::awaitable<DirectConnection> connectDirect(const Target& target, const NetSettings& net);

void applyKeepAlive(boost::asio::ip::tcp::socket& socket, int seconds);

std::string lowerCase(std::string text);

} // namespace tarnvik
