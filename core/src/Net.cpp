/*
 * Turns a target into a connected TCP socket. connectDirect gets an ordered address list from
 * resolveHost, tries the entries one at a time, and passes the first socket that connects to
 * applyKeepAlive. Resolving and connecting report failure by throwing, while errors from setting
 * socket options are ignored.
 */
#include "Net.h"

#include <boost/asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string Target::text() const
{
    // The brackets keep an IPv6 literal's colons apart from the port: "::1" with port 443 gives
    // "[::1]:443".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Both arguments are references held across suspension, so they must outlive the coroutine.
asio::awaitable<std::vector<asio::ip::address>> resolveHost(const std::string& host, const NetSettings& net)
{
    std::vector<asio::ip::address> out;
    boost::system::error_code ec;
    const auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        if (literal.is_v6() && !net.ipv6)
            throw std::runtime_error("IPv6 is off: " + host + " is not reachable");
        out.push_back(literal);
        co_return out;
    }
    const std::string name = lowerCase(host);
    if (net.useHosts) {
        if (auto it = net.hosts.find(name); it != net.hosts.end()) {
            const auto mapped = asio::ip::make_address(it->second, ec);
            // An entry that is not an address literal, or is IPv6 while that is off, falls through
            // to the resolver.
            if (!ec && (mapped.is_v4() || net.ipv6)) {
                out.push_back(mapped);
                co_return out;
            }
        }
    }
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [rec, results] = co_await resolver.async_resolve(name, "", asio::as_tuple(asio::use_awaitable));
    if (rec)
        throw std::runtime_error("cannot resolve " + host + ": " + rec.message());
    for (const auto& entry : results) {
        const auto address = entry.endpoint().address();
        if ((address.is_v4() || net.ipv6) && std::find(out.begin(), out.end(), address) == out.end())
            out.push_back(address);
    }
    // IPv4 first: loopback and most local services answer there.
    std::stable_partition(out.begin(), out.end(), [](const asio::ip::address& a) { return a.is_v4(); });
    if (out.empty())
        throw std::runtime_error("cannot resolve " + host + ": no usable address");
    co_return out;
}

void applyKeepAlive(tcp::socket& socket, int seconds)
{
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    // Zero or less leaves keep-alive untouched, but no_delay is already set by then.
    if (seconds <= 0)
        return;
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    // One value serves as idle time and probe interval: with 30, probing starts after 30 idle
    // seconds and unanswered probes repeat every 30.
    const int value = seconds;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &value, sizeof value);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &value, sizeof value);
}

asio::awaitable<tcp::socket> connectDirect(const Target& target, const NetSettings& net)
{
    const auto addresses = co_await resolveHost(target.host, net);
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code last;
    for (const auto& address : addresses) {
        tcp::socket socket(executor);
        auto [ec] = co_await socket.async_connect(tcp::endpoint(address, target.port), asio::as_tuple(asio::use_awaitable));
        if (!ec) {
            applyKeepAlive(socket, net.keepAliveSeconds);
            co_return socket;
        }
        last = ec;
        // An aborted connect means cancellation, so the remaining addresses are not tried.
        if (ec == asio::error::operation_aborted)
            break;
    }
    // resolveHost never returns an empty list, so last holds the error of the final attempt.
    throw std::runtime_error("cannot connect to " + target.text() + ": " + last.message());
}

} // namespace tarnvik
