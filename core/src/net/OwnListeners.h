#pragma once

// The core's own listening sockets (the mixed port, the DNS listener's TCP side). A connection
// the core dials to one of them would come straight back in: a tunnel into its own port nests
// without end, each level holding two descriptors. Direct dials look here first.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

namespace tarnvik {

// Marks an address and port as one the core listens on, for as long as it lives.
class OwnListener {
public:
    OwnListener() = default;
    explicit OwnListener(const boost::asio::ip::tcp::endpoint& at);
    ~OwnListener();
    OwnListener(OwnListener&& other) noexcept;
    OwnListener& operator=(OwnListener&& other) noexcept;
    OwnListener(const OwnListener&) = delete;
    OwnListener& operator=(const OwnListener&) = delete;

private:
    std::uint64_t m_id = 0;
};

// Whether a connection to address:port would reach one of the core's own listeners: the same
// address, or for a listener on all addresses any address of this host (loopback, the
// unspecified address, the interfaces' own).
bool reachesOwnListener(const boost::asio::ip::address& address, std::uint16_t port);

} // namespace tarnvik
