#pragma once

#include "config/ProfileParser.h"
#include "net/Net.h"
#include "net/Stream.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// One way out of the core: a proxy of the profile or a built-in (DIRECT, REJECT).
// Coroutines here take their arguments by reference: callers pass named objects that
// outlive the call (GCC 12 mishandles temporaries of a co_await that ends in an exception).
class Outbound {
public:
    virtual ~Outbound() = default;

    // The kind shown to the client ("Shadowsocks", "Direct", …).
    virtual std::string_view kind() const = 0;

    // A stream to the target through this outbound; throws on failure
    // (RejectedError when the outbound refuses on purpose).
    virtual boost::asio::awaitable<StreamPtr> dial(const Target& target) = 0;

    // Proxies that speak a handshake over a stream someone else opened can be hops of a
    // relay chain: server() is where the previous hop must lead, handshake() asks this
    // proxy on that stream for the target. Encrypted proxies replace the stream by their
    // own layer on top of it.
    virtual std::optional<Target> server() const { return std::nullopt; }
    virtual boost::asio::awaitable<void> handshake(StreamPtr& stream, const Target& target);

    // Whether a dial() that succeeds has heard from the target's side that it is there: a
    // direct connection, or an http or socks5 proxy that answered its request. Shadowsocks,
    // trojan, vmess and vless only pass the target on to their server, which answers with the
    // target's bytes or not at all, so their dial knows no more than that the server is there.
    virtual bool confirmsTarget() const { return true; }

    // Why this outbound can never connect (a kind, cipher or setting the core does not speak);
    // nullptr when it can. Groups never pick such a member and never test it.
    virtual const std::string* unusable() const { return nullptr; }
};

// A chain of outbounds, the first dialled directly; one element for all but relays.
using Hops = std::vector<Outbound*>;

boost::asio::awaitable<StreamPtr> dialThrough(const Hops& hops, const Target& target);

// Time of one HTTP request to the URL through the hops, to the response head, in
// milliseconds (at least 1); nullopt on failure or time-out. A failure ends the test at once;
// its reason is logged with label (the proxy's name).
boost::asio::awaitable<std::optional<int>> urlTest(Hops hops, std::string url, std::chrono::milliseconds timeout,
                                                   NetSettingsPtr net, std::string label);

std::unique_ptr<Outbound> makeOutbound(const ProxyRecord& def, NetSettingsPtr net);
std::unique_ptr<Outbound> makeBuiltinOutbound(std::string_view name, NetSettingsPtr net);

} // namespace tarnvik
