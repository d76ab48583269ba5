#pragma once

#include "dns/DnsMessage.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {
class Stream;
}

namespace tarnvik::dns {

// One upstream name server as the settings write it: "1.2.3.4", "1.2.3.4:53", "udp://…",
// "tcp://…", "tls://host[:853]" or "https://host[:443]/dns-query".
struct Nameserver {
    enum class Kind { udp, tcp, tls, https };
    Kind kind = Kind::udp;
    std::string host; // an address literal or a name (resolved through the default nameservers)
    std::uint16_t port = 53;
    std::string path; // https only
    std::string text; // as written, for logs

    // nullopt and the reason in error when the text is not one of the forms above.
    static std::optional<Nameserver> parse(std::string_view text, std::string& error);
    bool hostIsAddress() const;
};

using Clock = std::chrono::steady_clock;

// Sends query to the server at address and returns its answer to that query (same id, same
// question, and a response). Throws std::runtime_error with the reason on failure or when
// the deadline passes. A UDP answer that was cut short is asked again over TCP.
boost::asio::awaitable<Bytes> exchange(const Nameserver& server, boost::asio::ip::address address, const Bytes& query,
                                       Clock::time_point deadline);

// The part of exchange that follows the connection (and the TLS handshake): the query framed
// for DNS over TCP and TLS, or sent as DNS over HTTPS (the stream then speaks HTTP/2), and its
// answer read back. Throws std::runtime_error with the reason.
boost::asio::awaitable<Bytes> exchangeOverStream(Stream& stream, const Nameserver& server, const Bytes& query);

// True when queries may go to this address. Off-machine servers are refused when the
// environment variable TARNVIK_LOOPBACK_ONLY is set (test runs): the refusal is logged as an
// error and written to the file the variable names, so the test that caused it fails.
bool mayQuery(const boost::asio::ip::address& address, const std::string& server);

} // namespace tarnvik::dns
