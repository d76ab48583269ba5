/*
 * Opens streams to a target, either straight or through one or more proxies, and measures how long
 * a request over them takes. makeOutbound() picks a class by the record's type; a record it cannot
 * use becomes an outbound that carries the reason instead of an error at load. A proxy's dial()
 * connects to its server and then runs handshake(), and dialThrough() runs the same handshakes one
 * after another on a single stream to form a relay chain. Failures travel as exceptions up to
 * urlTest(), which logs them and answers nullopt.
 */
#include "outbound/Outbound.h"

#include "base/Log.h"
#include "outbound/ProxyOutbound.h"
#include "outbound/Shadowsocks.h"
#include "outbound/Transport.h"
#include "outbound/Vless.h"
#include "outbound/Vmess.h"
#include "tls/Crypto.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <array>
#include <variant>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Bounds both heads read here: a proxy's answer to CONNECT and the answer to a delay test.
constexpr std::size_t maxHeadBytes = 16 * 1024;

// Reads a response head byte by byte so that nothing the server sends after it is lost.
asio::awaitable<std::string> readHead(Stream& stream)
{
    std::string head;
    char c = 0;
    while (head.size() < maxHeadBytes) {
        co_await readExactly(stream, asio::buffer(&c, 1));
        head += c;
        // Only the tail needs a look, since one byte arrives per turn: the head is complete at the
        // very byte that ends the blank line.
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            co_return head;
    }
    throw std::runtime_error("the proxy's answer is too long");
}

// The SOCKS5 form of a destination (type, address, port), which shadowsocks and trojan share.
std::string socksAddress(const Target& target)
{
    // The three type bytes are those of SOCKS5 for IPv4, a name and IPv6. The port follows with
    // its high byte first: 443 is 0x01BB and goes out as 01 BB.
    std::string out;
    appendAddress(out, target.host, {'\x01', '\x03', '\x04'});
    out += static_cast<char>(target.port >> 8);
    out += static_cast<char>(target.port & 0xff);
    return out;
}

// Leaves server() at the base's nullopt, so it can be the first hop of a chain, but dialThrough()
// refuses it at a later place.
class DirectOutbound final : public Outbound {
public:
    explicit DirectOutbound(NetSettingsPtr net) : m_net(std::move(net)) {}
    std::string_view kind() const override { return "Direct"; }
    asio::awaitable<StreamPtr> dial(const Target& target) override
    {
        auto connection = co_await connectDirect(target, *m_net);
        co_return std::make_unique<SocketStream>(std::move(connection.socket), connection.remote);
    }
    asio::awaitable<void> handshake(StreamPtr&, const Target&) override { co_return; }

private:
    NetSettingsPtr m_net;
};

// One class for the built-ins that refuse; they differ only in the kind shown to the client.
class RejectOutbound final : public Outbound {
public:
    explicit RejectOutbound(std::string kind) : m_kind(std::move(kind)) {}
    std::string_view kind() const override { return m_kind; }
    asio::awaitable<StreamPtr> dial(const Target& target) override
    {
        // RejectedError marks a refusal on purpose, apart from a failed connection. The co_return
        // after it is not reached but makes this function a coroutine, so the error is raised when
        // the result is awaited.
        throw RejectedError(target.text() + " rejected");
        co_return nullptr;
    }

private:
    std::string m_kind;
};

// Kinds the profile may list but this core cannot speak (or a proxy whose settings it
// cannot use): listed, never connected.
class UnsupportedOutbound final : public Outbound {
public:
    UnsupportedOutbound(std::string kind, std::string reason) : m_kind(std::move(kind)), m_reason(std::move(reason)) {}
    std::string_view kind() const override { return m_kind; }
    asio::awaitable<StreamPtr> dial(const Target&) override
    {
        throw std::runtime_error(m_reason);
        co_return nullptr;
    }
    asio::awaitable<void> handshake(StreamPtr&, const Target&) override
    {
        throw std::runtime_error(m_reason);
        co_return;
    }
    // Points into this object, so the reason lasts only as long as the outbound does.
    const std::string* unusable() const override { return &m_reason; }

private:
    std::string m_kind;
    std::string m_reason;
};

// Turns the stream into a tunnel with a CONNECT request. On success the proxy's head has been read
// up to its blank line, and the next byte belongs to the destination.
class HttpOutbound final : public ProxyOutbound {
public:
    using ProxyOutbound::ProxyOutbound;
    std::string_view kind() const override { return "Http"; }

    asio::awaitable<void> handshake(StreamPtr& stream, const Target& target) override
    {
        co_await secure(stream, "http");
        const std::string authority = target.text();
        std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        // Either field alone is enough to send credentials: user name "a" with no password is
        // encoded from "a:" as "YTo=".
        if (!m_proxy.username.empty() || !m_proxy.password.empty())
            request += "Proxy-Authorization: Basic "
                + crypto::base64(crypto::bytesOf(m_proxy.username + ":" + m_proxy.password)) + "\r\n";
        request += "\r\n";
        co_await stream->writeAll(asio::buffer(request));
        const std::string head = co_await readHead(*stream);
        // The status is the three characters after the first space, so "HTTP/1.1 200 OK" gives
        // "200". An answer without a space gives an empty status and counts as a refusal, like any
        // status but 200.
        const auto space = head.find(' ');
        const std::string status = space == std::string::npos ? std::string() : head.substr(space + 1, 3);
        if (status != "200")
            throw std::runtime_error("http proxy '" + m_proxy.name + "' refused " + authority + ": " +
                                     head.substr(0, head.find('\r')));
    }
};

// Speaks SOCKS5 in lockstep: greeting, login if the server asks for it, then the request. Each
// answer is read to its exact length before the next message, so that no byte of the destination
// is swallowed.
class Socks5Outbound final : public ProxyOutbound {
public:
    using ProxyOutbound::ProxyOutbound;
    std::string_view kind() const override { return "Socks5"; }

    asio::awaitable<void> handshake(StreamPtr& streamPtr, const Target& target) override
    {
        co_await secure(streamPtr, "socks5");
        // Bound only after secure(), which may put a TLS stream in place of the one passed in; an
        // earlier reference would be left dangling.
        Stream& stream = *streamPtr;
        const bool auth = !m_proxy.username.empty() || !m_proxy.password.empty();
        // The login message gives each length in a single byte, so a longer value would be cut to
        // its low eight bits and the server would misread what follows.
        if (auth && (m_proxy.username.size() > 255 || m_proxy.password.size() > 255))
            throw std::runtime_error("socks5 proxy '" + m_proxy.name + "': user name or password longer than 255 bytes");
        // The lengths are spelled out because the text holds a zero byte, at which a string built
        // from the bare literal would end. With credentials two methods are offered, 0 (none) and
        // 2 (user name and password); without them only 0.
        std::string greeting = auth ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
        co_await stream.writeAll(asio::buffer(greeting));
        std::array<unsigned char, 2> choice{};
        co_await readExactly(stream, asio::buffer(choice));
        // Method 2 counts only if it was offered. A server may choose 0 even when credentials are
        // set, and the login below is then skipped.
        if (choice[0] != 5 || (choice[1] != 0 && !(auth && choice[1] == 2)))
            throw std::runtime_error("socks5 proxy '" + m_proxy.name + "' accepts none of our authentication methods");
        if (choice[1] == 2) {
            std::string login;
            login += '\x01';
            login += static_cast<char>(m_proxy.username.size());
            login += m_proxy.username;
            login += static_cast<char>(m_proxy.password.size());
            login += m_proxy.password;
            co_await stream.writeAll(asio::buffer(login));
            std::array<unsigned char, 2> status{};
            co_await readExactly(stream, asio::buffer(status));
            if (status[1] != 0)
                throw std::runtime_error("socks5 proxy '" + m_proxy.name + "' refused the user name or password");
        }
        const std::string request = std::string("\x05\x01\x00", 3) + socksAddress(target);
        co_await stream.writeAll(asio::buffer(request));
        std::array<unsigned char, 4> head{};
        co_await readExactly(stream, asio::buffer(head));
        if (head[0] != 5 || head[1] != 0)
            throw std::runtime_error("socks5 proxy '" + m_proxy.name + "' refused " + target.text() + " (reply " +
                                     std::to_string(head[1]) + ")");
        // The reply ends with an address and port that nobody here needs, but they must be read
        // off the stream, or they would pass for the destination's first bytes. The size depends
        // on the type: 6 bytes for IPv4, 18 for IPv6, and for a name a length byte followed by
        // that many plus 2.
        std::size_t rest = 0;
        if (head[3] == 1)
            rest = 4 + 2;
        else if (head[3] == 4)
            rest = 16 + 2;
        else if (head[3] == 3) {
            unsigned char length = 0;
            co_await readExactly(stream, asio::buffer(&length, 1));
            rest = length + 2u;
        } else
            throw std::runtime_error("socks5 proxy '" + m_proxy.name + "' sent an unknown address type");
        // Room for the longest case, a name of 255 bytes and its port, which makes 257.
        std::array<unsigned char, 258> bound{};
        co_await readExactly(stream, asio::buffer(bound.data(), rest));
    }
};

// Shadowsocks AEAD: the destination goes first, sealed like any payload (with the first bytes
// the client sends); the server sends nothing before the destination's own bytes.
class ShadowsocksOutbound final : public ProxyOutbound {
public:
    ShadowsocksOutbound(const ProxyRecord& def, NetSettingsPtr net, std::shared_ptr<const ShadowsocksKey> key)
        : ProxyOutbound(def, std::move(net)), m_key(std::move(key))
    {
    }
    std::string_view kind() const override { return "Shadowsocks"; }
    bool confirmsTarget() const override { return false; }

    asio::awaitable<void> handshake(StreamPtr& stream, const Target& target) override
    {
        // The stream below moves into the new layer, which then takes its place in the caller's
        // variable. Nothing is awaited here, so a wrong password or a dead destination shows up
        // only in later reads and writes.
        stream = std::make_unique<ShadowsocksStream>(std::move(stream), m_key, socksAddress(target));
        co_return;
    }

private:
    std::shared_ptr<const ShadowsocksKey> m_key;
};

// Trojan: TLS to the server (a WebSocket inside it with network ws), then hex(SHA-224(password)),
// CRLF, CONNECT, the destination, CRLF; the server answers with the destination's bytes only.
class TrojanOutbound final : public ProxyOutbound {
public:
    TrojanOutbound(const ProxyRecord& def, NetSettingsPtr net) : ProxyOutbound(def, std::move(net))
    {
        // SHA-224 yields 28 bytes, hence 56 hex digits on the wire. The hash is made once here
        // because the record does not change during the outbound's life.
        unsigned char digest[28];
        if (crypto::digest(crypto::algorithms().sha224, { crypto::bytesOf(m_proxy.password) }, digest))
            m_passwordHash = crypto::hex(digest);
    }
    std::string_view kind() const override { return "Trojan"; }
    bool confirmsTarget() const override { return false; }

    asio::awaitable<void> handshake(StreamPtr& stream, const Target& target) override
    {
        // Kept in a local so that the buffer handed to writeAll() stays valid while the write is
        // suspended. The 01 after the first line break is the CONNECT command.
        const std::string request = m_passwordHash + "\r\n\x01" + socksAddress(target) + "\r\n";
        co_await openTransport(stream, m_proxy, true, "trojan");
        co_await stream->writeAll(asio::buffer(request));
    }

private:
    std::string m_passwordHash;
};

// vmess: its transport (TLS, WebSocket) to the server, then the vmess stream, whose header goes
// out with the client's first bytes.
class VmessOutbound final : public ProxyOutbound {
public:
    VmessOutbound(const ProxyRecord& def, NetSettingsPtr net, std::shared_ptr<const VmessUser> user)
        : ProxyOutbound(def, std::move(net)), m_user(std::move(user))
    {
    }
    std::string_view kind() const override { return "Vmess"; }
    bool confirmsTarget() const override { return false; }

    asio::awaitable<void> handshake(StreamPtr& stream, const Target& target) override
    {
        co_await openTransport(stream, m_proxy, m_proxy.tls, "vmess");
        // Must follow openTransport(): the vmess layer takes over whatever stream the transport
        // left in place, so TLS and WebSocket end up beneath it.
        stream = std::make_unique<VmessStream>(std::move(stream), m_user, portAndAddress(target));
    }

private:
    std::shared_ptr<const VmessUser> m_user;
};

// The parts of a test URL; the defaults are those of a plain http address without port or path.
struct TestUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
};

std::optional<TestUrl> parseTestUrl(const std::string& url)
{
    TestUrl out;
    std::string rest;
    if (url.rfind("http://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("https://", 0) == 0) {
        out.tls = true;
        out.port = 443;
        rest = url.substr(8);
    } else
        return std::nullopt;
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        out.path = rest.substr(slash);
    // URLs with a user name in them are refused, since no credentials are ever sent with the test
    // request.
    if (authority.find('@') != std::string::npos)
        return std::nullopt;
    std::string port;
    // An IPv6 host is full of colons, so its port is looked for only after the closing bracket;
    // the brackets themselves are not part of the host.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else {
        const auto colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    // No port, or a bare colon as in "host:", leaves the scheme's own. stoi throws on text that
    // does not start with a number and on numbers too large for an int, and both end as nullopt.
    if (!port.empty()) {
        try {
            const int p = std::stoi(port);
            if (p < 1 || p > 65535)
                return std::nullopt;
            out.port = static_cast<std::uint16_t>(p);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (out.host.empty())
        return std::nullopt;
    return out;
}

// Sends one GET and reads to the end of the answer's head. The status is not looked at, so a 404
// proves the path works as well as a 204 does.
asio::awaitable<void> exchangeHead(Stream& stream, const TestUrl& url)
{
    const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\nUser-Agent: TarnvikCore\r\n" +
                                "Connection: close\r\n\r\n";
    co_await stream.writeAll(asio::buffer(request));
    std::array<char, 1024> buffer{};
    std::size_t seen = 0;
    std::string head;
    // Searches all that has been gathered, not just the newest piece, because the blank line may
    // be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::size_t n = co_await stream.readSome(asio::buffer(buffer));
        if (n == 0)
            throw std::runtime_error("the connection closed before an HTTP answer");
        head.append(buffer.data(), n);
        seen += n;
        if (seen > maxHeadBytes)
            throw std::runtime_error("the HTTP answer's head is too long");
        // Checked as soon as five bytes are in, so that a peer speaking another protocol fails at
        // once instead of at the size limit or the time-out.
        if (head.size() >= 5 && head.compare(0, 5, "HTTP/") != 0)
            throw std::runtime_error("not an HTTP answer");
    }
}

asio::awaitable<int> measure(const Hops& hops, const TestUrl& url, const NetSettingsPtr& net)
{
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    const Target target{url.host, url.port};
    StreamPtr stream = co_await dialThrough(hops, target);
    if (url.tls) {
        const TlsOptions options{url.host, url.host, true};
        auto tls = std::make_unique<TlsStream>(std::move(stream), options);
        co_await tls->handshake();
        stream = std::move(tls);
    }
    // Taken once the stream and any TLS are ready. With set-up from 0 to 120 ms and the head in at
    // 170 ms, the result is 50 with unified delay and 170 without.
    const clock::time_point sent = clock::now();
    co_await exchangeHead(*stream, url);
    // Unified delay leaves out connection set-up: only the request's own round trip counts.
    const auto from = net->unifiedDelay ? sent : started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - from).count();
    // At least 1, because ProxyRuntime takes a delay of zero or less for a failed check.
    co_return static_cast<int>(std::max<long long>(1, ms));
}

} // namespace

// The record is copied, so the outbound does not depend on the profile it came from.
ProxyOutbound::ProxyOutbound(const ProxyRecord& def, NetSettingsPtr net) : m_proxy(def), m_net(std::move(net)) {}

// Having a server to lead the previous hop to is what lets a proxy stand at a later place in a
// chain.
std::optional<Target> ProxyOutbound::server() const
{
    return Target{m_proxy.server, static_cast<std::uint16_t>(m_proxy.port)};
}

// The target plays no part in the connection itself; it is first named in handshake(). A chain can
// therefore reuse handshake() on a stream that ends at the same server.
asio::awaitable<StreamPtr> ProxyOutbound::dial(const Target& target)
{
    const Target hop{m_proxy.server, static_cast<std::uint16_t>(m_proxy.port)};
    auto connection = co_await connectDirect(hop, *m_net, NameUse::proxyServer);
    StreamPtr stream = std::make_unique<SocketStream>(std::move(connection.socket), connection.remote);
    co_await handshake(stream, target);
    co_return stream;
}

asio::awaitable<void> ProxyOutbound::secure(StreamPtr& stream, const char* kind)
{
    if (m_proxy.tls)
        co_await openTransport(stream, m_proxy, true, kind);
}

// For kinds that cannot continue someone else's stream. The co_return, though not reached, keeps
// it a coroutine, so the error appears when it is awaited.
asio::awaitable<void> Outbound::handshake(StreamPtr&, const Target&)
{
    throw std::runtime_error("the proxy kind " + std::string(kind()) + " cannot be a hop of a relay chain");
    co_return;
}

asio::awaitable<StreamPtr> dialThrough(const Hops& hops, const Target& target)
{
    if (hops.empty())
        throw std::runtime_error("no outbound for " + target.text());
    if (hops.size() == 1)
        co_return co_await hops.front()->dial(target);
    // next[i] is the server of hops[i + 1]. With three hops, the first dials next[0], the second
    // is asked for next[1] and the third for the target. The list is complete before the first
    // dial, so an unfit hop fails without a connection being opened, and the references passed on
    // stay valid.
    std::vector<Target> next;
    for (std::size_t i = 1; i < hops.size(); ++i) {
        auto server = hops[i]->server();
        if (!server)
            throw std::runtime_error("the proxy kind " + std::string(hops[i]->kind()) + " cannot be a hop of a relay chain");
        next.push_back(*server);
    }
    StreamPtr stream = co_await hops.front()->dial(next.front());
    for (std::size_t i = 1; i < hops.size(); ++i)
        co_await hops[i]->handshake(stream, i + 1 < hops.size() ? next[i] : target);
    co_return stream;
}

namespace {

// The measured time, or why the test failed. Never throws: the race against the time-out
// must end as soon as the attempt does, and a thrown error would leave it to the timer.
asio::awaitable<std::variant<int, std::string>> attempt(const Hops& hops, const TestUrl& url, const NetSettingsPtr& net)
{
    try {
        co_return co_await measure(hops, url, net);
    } catch (const std::exception& e) {
        // Copied into a string because the exception, and the text it owns, ends with this
        // handler.
        co_return std::string(e.what());
    }
}

} // namespace

// hops holds bare pointers, so the owner of the outbounds must keep them alive until the test has
// ended.
asio::awaitable<std::optional<int>> urlTest(Hops hops, std::string url, std::chrono::milliseconds timeout, NetSettingsPtr net,
                                            std::string label)
{
    const auto parsed = parseTestUrl(url);
    if (!parsed) {
        Log::info("delay test of '" + label + "' failed: '" + url + "' is not an http or https URL");
        co_return std::nullopt;
    }
    if (hops.empty()) {
        Log::info("delay test of '" + label + "' failed: no outbound");
        co_return std::nullopt;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(timeout);
    const TestUrl& where = *parsed;
    // Whichever side finishes first cancels the other: a result does not wait for the timer, and
    // the time-out breaks off an attempt that still hangs in a connection or handshake.
    auto result = co_await (attempt(hops, where, net) || timer.async_wait(asio::use_awaitable));
    // The operator flattens the attempt's variant: the time, the reason, or the timer.
    if (const int* ms = std::get_if<int>(&result))
        co_return *ms;
    if (const std::string* reason = std::get_if<std::string>(&result))
        Log::info("delay test of '" + label + "' failed: " + *reason);
    else
        Log::info("delay test of '" + label + "' failed: no answer from " + url + " within " + std::to_string(timeout.count()) +
                  " ms");
    co_return std::nullopt;
}

// A record already marked unusable is dealt with first, so that no branch below works with its
// settings. Types without a branch of their own reach the end and are listed as unsupported.
std::unique_ptr<Outbound> makeOutbound(const ProxyRecord& def, NetSettingsPtr net)
{
    if (!def.unusable.empty())
        return std::make_unique<UnsupportedOutbound>(std::string(proxyTypeDisplayName(def.type).value_or("Unknown")),
                                                     def.unusable);
    if (def.type == "http")
        return std::make_unique<HttpOutbound>(def, std::move(net));
    if (def.type == "socks5")
        return std::make_unique<Socks5Outbound>(def, std::move(net));
    if (def.type == "ss") {
        if (!def.plugin.empty())
            return std::make_unique<UnsupportedOutbound>(
                "Shadowsocks", "shadowsocks proxy '" + def.name + "': the plugin " + def.plugin + " is not supported by this core");
        // The key is made once and shared read-only by all streams of this outbound. No key means
        // the cipher is not one this core speaks.
        auto key = ShadowsocksKey::make(def.name, def.cipher, def.password);
        if (!key)
            return std::make_unique<UnsupportedOutbound>(
                "Shadowsocks", "shadowsocks proxy '" + def.name + "': the cipher '" + def.cipher +
                                   "' is not supported by this core (supported: " +
                                   std::string(ShadowsocksKey::supportedCiphers()) + ")");
        return std::make_unique<ShadowsocksOutbound>(def, std::move(net),
                                                     std::make_shared<const ShadowsocksKey>(std::move(*key)));
    }
    if (def.type == "trojan")
        return std::make_unique<TrojanOutbound>(def, std::move(net));
    if (def.type == "vmess") {
        std::string why;
        // On failure the reason comes back in why and becomes the text that unusable() returns.
        auto user = vmessUserOf(def, why);
        if (!user)
            return std::make_unique<UnsupportedOutbound>("Vmess", why);
        return std::make_unique<VmessOutbound>(def, std::move(net), std::move(user));
    }
    if (def.type == "vless")
        return makeVlessOutbound(def, std::move(net));
    if (def.type == "direct")
        return std::make_unique<DirectOutbound>(std::move(net));
    if (def.type == "reject")
        return std::make_unique<RejectOutbound>("Reject");
    const std::string kind(proxyTypeDisplayName(def.type).value_or("Unknown"));
    return std::make_unique<UnsupportedOutbound>(kind, "proxy '" + def.name + "': the proxy type " + kind +
                                                           " is not supported by this core");
}

// REJECT and any name not tested for end at the last line. PASS and COMPATIBLE refuse connections
// just as REJECT does and differ only in their kind.
std::unique_ptr<Outbound> makeBuiltinOutbound(std::string_view name, NetSettingsPtr net)
{
    if (name == "DIRECT")
        return std::make_unique<DirectOutbound>(std::move(net));
    if (name == "REJECT-DROP")
        return std::make_unique<RejectOutbound>("RejectDrop");
    if (name == "PASS")
        return std::make_unique<RejectOutbound>("Pass");
    if (name == "COMPATIBLE")
        return std::make_unique<RejectOutbound>("Compatible");
    return std::make_unique<RejectOutbound>("Reject");
}

} // namespace tarnvik
