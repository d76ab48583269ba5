/*
 * Turns a target into a connected TCP socket. connectDirect() resolves the host, refuses addresses
 * that lead back to the core's own listeners, drops host-only ones for LAN clients and dials the
 * rest in order until one answers. resolveHost() asks its sources in a fixed order: literal, hosts
 * table, the core's resolver, the system's. The checks and the dialling use the same list of
 * addresses, so a name cannot resolve differently in between.
 */
#include "net/Net.h"

#include "base/Log.h"
#include "net/OwnListeners.h"
#include "net/Stream.h"

#include <boost/asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <cctype>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string Target::text() const
{
    // Brackets keep the address's colons apart from the port's: "::1" and 443 give "[::1]:443".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string lowerCase(std::string text)
{
    // tolower() is undefined for negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string canonicalName(std::string host)
{
    // A lone "." is kept, so the name does not become empty.
    if (host.size() > 1 && host.back() == '.')
        host.pop_back();
    return lowerCase(std::move(host));
}

std::shared_ptr<const NameResolver> ResolverSlot::get() const
{
    // The caller gets a share of its own, so a resolver replaced by set() lives on until the
    // lookups using it end.
    const std::lock_guard guard(m_lock);
    return m_resolver;
}

void ResolverSlot::set(std::shared_ptr<const NameResolver> resolver)
{
    const std::lock_guard guard(m_lock);
    m_resolver = std::move(resolver);
}

asio::awaitable<std::vector<asio::ip::address>> resolveHost(const std::string& host, const NetSettings& net, NameUse use)
{
    std::vector<asio::ip::address> out;
    if (const auto parsed = parseAddress(host)) {
        const auto& literal = *parsed;
        if (literal.is_v6() && !net.ipv6)
            throw std::runtime_error("IPv6 is off: " + host + " is not reachable");
        out.push_back(literal);
        co_return out;
    }
    // The system's resolver would look up the part before it, a name the rules never saw.
    if (host.find('\0') != std::string::npos)
        throw std::runtime_error("cannot resolve a name that holds a NUL byte");
    const std::string name = canonicalName(host);
    if (net.useHosts) {
        if (const std::string* entry = net.hosts.find(name)) {
            const auto mapped = parseAddress(*entry);
            // An entry that is no address, or an IPv6 one while IPv6 is off, is passed over and
            // the name is looked up as usual.
            if (mapped && (mapped->is_v4() || net.ipv6)) {
                out.push_back(*mapped);
                co_return out;
            }
        }
    }
    // Once the core's resolver is set its answer is final: a failure or an empty result throws and
    // never falls back to the system's resolver.
    if (const auto dns = net.dns ? net.dns->get() : nullptr) {
        const auto found = co_await dns->resolve(name, use);
        for (const auto& address : found) {
            if (address.is_v4() || net.ipv6)
                out.push_back(address);
        }
        if (out.empty())
            throw std::runtime_error("cannot resolve " + host + ": no usable address");
        co_return out;
    }
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [rec, results] = co_await resolver.async_resolve(name, "", asio::as_tuple(asio::use_awaitable));
    if (rec)
        throw std::runtime_error("cannot resolve " + host + ": " + rec.message());
    for (const auto& entry : results) {
        const auto address = entry.endpoint().address();
        // Drops repeats, so connectDirect() does not dial the same address twice.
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
    // Set even when keep-alive is off, so small writes are not held back on any connection.
    socket.set_option(tcp::no_delay(true), ec);
    if (seconds <= 0)
        return;
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    // One value serves as idle time and probe interval: with 30, the first probe goes out after 30
    // idle seconds and unanswered ones repeat every 30.
    const int value = seconds;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &value, sizeof value);
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &value, sizeof value);
}

namespace {

boost::system::error_code systemError(int code)
{
    return {code, boost::system::system_category()};
}

// A loopback or nearby server has usually finished the handshake by the time connect()
// returns, so the socket is looked at once before waiting for the reactor to report it.
asio::awaitable<boost::system::error_code> connectSocket(tcp::socket& socket, const tcp::endpoint& endpoint)
{
    const int made = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (made < 0)
        co_return systemError(errno);
    // adoptSocket() closes the descriptor when it fails, so there is nothing to close here.
    boost::system::error_code ec = adoptSocket(socket, endpoint.protocol(), made);
    if (ec)
        co_return ec;
    const int fd = socket.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0)
        co_return ec;
    // After EINTR the handshake goes on in the background just as after EINPROGRESS; calling
    // connect() again would be wrong.
    if (errno != EINPROGRESS && errno != EINTR)
        co_return systemError(errno);
    pollfd ready{fd, POLLOUT, 0};
    // A zero timeout only looks. Writable without an error means connected; an error or hang-up
    // goes on to SO_ERROR for its cause.
    if (::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLERR | POLLHUP)) == 0)
        co_return ec;
    // No events means the handshake is still running, so only then is the reactor waited for.
    if (ready.revents == 0) {
        auto [wec] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
        if (wec)
            co_return wec;
    }
    // Becoming writable also reports a failed handshake; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    co_return error ? systemError(error) : ec;
}

} // namespace

asio::awaitable<DirectConnection> connectDirect(const Target& target, const NetSettings& net, NameUse use)
{
    auto addresses = co_await resolveHost(target.host, net, use);
    // One address that reaches an own listener refuses the whole target, even if others would not.
    // This runs before the LAN filter and for every client.
    for (const auto& address : addresses) {
        if (!reachesOwnListener(address, target.port))
            continue;
        const std::string why = target.text() + ": refused: it leads back into this core's own listener on "
            + addressText(address) + ":" + std::to_string(target.port);
        Log::warning(why);
        throw RejectedError(why);
    }
    if (target.fromLan) {
        std::erase_if(addresses, [](const asio::ip::address& a) { return isHostOnlyAddress(a); });
        if (addresses.empty()) {
            const std::string why = target.text() + ": a client on the LAN may not reach this host's loopback or link-local addresses";
            Log::warning(why);
            throw RejectedError(why);
        }
    }
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code last;
    // One attempt at a time, each on a fresh socket; the error of the last one is what the caller
    // sees.
    for (const auto& address : addresses) {
        DirectConnection out{tcp::socket(executor), tcp::endpoint(address, target.port)};
        const auto ec = co_await connectSocket(out.socket, out.remote);
        if (!ec) {
            // Keep-alive finds peers that vanished without a word, which a loopback peer
            // cannot do: its kernel is ours, and it ends the connection when the peer goes.
            applyKeepAlive(out.socket, address.is_loopback() ? 0 : net.keepAliveSeconds);
            co_return out;
        }
        last = ec;
        // The operation was cancelled, so the remaining addresses are not tried.
        if (ec == asio::error::operation_aborted)
            break;
    }
    throw std::runtime_error("cannot connect to " + target.text() + ": " + last.message());
}

} // namespace tarnvik
