/*
 * Opens TCP streams to a target, straight or through HTTP and SOCKS5 proxies, and times a request
 * sent over such a stream. Dialling has two halves: dial connects and yields a stream, while
 * handshake asks the proxy at the far end of an existing stream to carry on to the next place.
 * dialThrough joins them into a chain, with dial for the first hop and handshake for the later
 * ones. urlTest parses its URL, lets measure go through dialThrough and races that against a
 * timer. Failures travel as exceptions; urlTest turns them into an empty result, whereas
 * dialThrough passes them on.
 */
#include "Outbound.h"

#include "Log.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/evp.h>

#include <array>

namespace tarnvik {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Bounds the head of a proxy's answer in readHead and that of the tested server in exchangeHead.
constexpr std::size_t maxHeadBytes = 16 * 1024;

// EVP_EncodeBlock pads the last group with '=' and writes a closing zero byte, so the buffer is
// one byte longer than the text and is cut back afterwards. Four input bytes need 4 * ((4 + 2) /
// 3) + 1 = 9 bytes, of which 8 are kept.
std::string base64(const std::string& in)
{
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Reads a response head byte by byte so that nothing the server sends after it is lost.
asio::awaitable<std::string> readHead(tcp::socket& stream)
{
    std::string head;
    char c = 0;
    // The limit ends the read when a server sends no blank line. A connection closed early makes
    // async_read throw, so a caller gets a whole head or an exception.
    while (head.size() < maxHeadBytes) {
        co_await asio::async_read(stream, asio::buffer(&c, 1), asio::use_awaitable);
        head += c;
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            co_return head;
    }
    throw std::runtime_error("the proxy's answer is too long");
}

// There is no proxy to talk to, so handshake succeeds at once without sending a byte.
class DirectOutbound final : public Outbound {
public:
    explicit DirectOutbound(NetSettingsPtr net) : m_net(std::move(net)) {}
    std::string_view kind() const override { return "Direct"; }
    asio::awaitable<tcp::socket> dial(const Target& target) override { co_return co_await connectDirect(target, *m_net); }
    asio::awaitable<void> handshake(tcp::socket&, const Target&) override { co_return; }

private:
    NetSettingsPtr m_net;
};

// Refuses each dial with a RejectedError, a type of its own by which a caller can tell a refusal
// from a failed connection. The built-in names that share this class differ in the kind they show,
// not in what dial does.
class RejectOutbound final : public Outbound {
public:
    explicit RejectOutbound(std::string kind) : m_kind(std::move(kind)) {}
    std::string_view kind() const override { return m_kind; }
    asio::awaitable<tcp::socket> dial(const Target& target) override
    {
        throw RejectedError(target.text() + " rejected");
        // Not reached, but the co_return makes this function a coroutine: the exception comes out
        // where the awaitable is awaited, not at the call to dial. The same holds for the other
        // functions here that throw before a co_return.
        co_return tcp::socket(co_await asio::this_coro::executor);
    }

private:
    std::string m_kind;
};

// Kinds the profile may list but this core cannot speak: listed, never connected.
class UnsupportedOutbound final : public Outbound {
public:
    UnsupportedOutbound(std::string name, std::string kind) : m_name(std::move(name)), m_kind(std::move(kind)) {}
    std::string_view kind() const override { return m_kind; }
    asio::awaitable<tcp::socket> dial(const Target&) override
    {
        throw std::runtime_error("proxy '" + m_name + "': the proxy type " + m_kind + " is not supported by this core");
        co_return tcp::socket(co_await asio::this_coro::executor);
    }

private:
    std::string m_name;
    std::string m_kind;
};

// Base of the proxies that are spoken to over TCP. dial connects to the proxy's own server and
// then runs the subclass's handshake, which gets a connected stream and must leave it positioned
// at the first byte of the target's data. As handshake does not care how the stream came about,
// dialThrough can run it over a stream that already passes through other proxies.
class ProxyOutbound : public Outbound {
public:
    ProxyOutbound(const ProxySpec& def, NetSettingsPtr net)
        : m_spec(def), m_net(std::move(net))
    {
    }
    std::optional<Target> server() const override { return Target{m_spec.server, static_cast<std::uint16_t>(m_spec.port)}; }
    asio::awaitable<tcp::socket> dial(const Target& target) override
    {
        const Target hop{m_spec.server, static_cast<std::uint16_t>(m_spec.port)};
        auto stream = co_await connectDirect(hop, *m_net);
        co_await handshake(stream, target);
        co_return stream;
    }

protected:
    ProxySpec m_spec;
    NetSettingsPtr m_net;
};

class HttpOutbound final : public ProxyOutbound {
public:
    using ProxyOutbound::ProxyOutbound;
    std::string_view kind() const override { return "Http"; }

    // Asks for a tunnel with CONNECT. Once the blank line of the answer has been read, the stream
    // belongs to the target.
    asio::awaitable<void> handshake(tcp::socket& stream, const Target& target) override
    {
        const std::string authority = target.text();
        std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        // Either field alone is enough to send credentials; the missing one goes out as an empty
        // text around the colon.
        if (!m_spec.username.empty() || !m_spec.password.empty())
            request += "Proxy-Authorization: Basic " + base64(m_spec.username + ":" + m_spec.password) + "\r\n";
        request += "\r\n";
        co_await asio::async_write(stream, asio::buffer(request), asio::use_awaitable);
        const std::string head = co_await readHead(stream);
        // The status is the three characters after the first space: "HTTP/1.1 200 OK" gives "200".
        // An answer without a space gives an empty status and so counts as a refusal.
        const auto space = head.find(' ');
        const std::string status = space == std::string::npos ? std::string() : head.substr(space + 1, 3);
        if (status != "200")
            throw std::runtime_error("http proxy '" + m_spec.name + "' refused " + authority + ": " +
                                     head.substr(0, head.find('\r')));
    }
};

class Socks5Outbound final : public ProxyOutbound {
public:
    using ProxyOutbound::ProxyOutbound;
    std::string_view kind() const override { return "Socks5"; }

    // Runs the SOCKS5 exchange in its fixed order: offer of methods, the proxy's choice, a login
    // if it was chosen, the connect request, the reply. Each answer is read to its exact length,
    // because a byte left over or taken too many would shift what follows.
    asio::awaitable<void> handshake(tcp::socket& stream, const Target& target) override
    {
        const bool auth = !m_spec.username.empty() || !m_spec.password.empty();
        // The login message gives each length in a single byte, so longer values cannot be
        // expressed. Checking first avoids sending anything for a login that cannot work.
        if (auth && (m_spec.username.size() > 255 || m_spec.password.size() > 255))
            throw std::runtime_error("socks5 proxy '" + m_spec.name + "': user name or password longer than 255 bytes");
        // The bytes are the version, the number of methods and the methods: 0 for no login, 2 for
        // user name and password. The explicit lengths are needed because a string built from the
        // bare literal would end at its zero byte.
        std::string greeting = auth ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
        co_await asio::async_write(stream, asio::buffer(greeting), asio::use_awaitable);
        std::array<unsigned char, 2> choice{};
        co_await asio::async_read(stream, asio::buffer(choice), asio::use_awaitable);
        // Method 2 is accepted just when it was offered. A proxy that likes none of the offers
        // answers 255, which ends here too.
        if (choice[0] != 5 || (choice[1] != 0 && !(auth && choice[1] == 2)))
            throw std::runtime_error("socks5 proxy '" + m_spec.name + "' accepts none of our authentication methods");
        if (choice[1] == 2) {
            std::string login;
            // The login has a version number of its own, 1, not the 5 of the messages around it.
            login += '\x01';
            login += static_cast<char>(m_spec.username.size());
            login += m_spec.username;
            login += static_cast<char>(m_spec.password.size());
            login += m_spec.password;
            co_await asio::async_write(stream, asio::buffer(login), asio::use_awaitable);
            std::array<unsigned char, 2> status{};
            co_await asio::async_read(stream, asio::buffer(status), asio::use_awaitable);
            if (status[1] != 0)
                throw std::runtime_error("socks5 proxy '" + m_spec.name + "' refused the user name or password");
        }
        std::string request("\x05\x01\x00", 3);
        boost::system::error_code ec;
        // A literal address is sent as 4 or 16 raw bytes; anything that does not parse as one is
        // sent as a name, which leaves the lookup to the proxy.
        const auto address = asio::ip::make_address(target.host, ec);
        if (!ec && address.is_v4()) {
            request += '\x01';
            const auto bytes = address.to_v4().to_bytes();
            request.append(bytes.begin(), bytes.end());
        } else if (!ec) {
            request += '\x04';
            const auto bytes = address.to_v6().to_bytes();
            request.append(bytes.begin(), bytes.end());
        } else {
            if (target.host.size() > 255)
                throw std::runtime_error("host name too long for socks5: " + target.host);
            request += '\x03';
            request += static_cast<char>(target.host.size());
            request += target.host;
        }
        // The port goes out high byte first: 443 becomes 0x01 0xbb.
        request += static_cast<char>(target.port >> 8);
        request += static_cast<char>(target.port & 0xff);
        co_await asio::async_write(stream, asio::buffer(request), asio::use_awaitable);
        std::array<unsigned char, 4> head{};
        co_await asio::async_read(stream, asio::buffer(head), asio::use_awaitable);
        if (head[0] != 5 || head[1] != 0)
            throw std::runtime_error("socks5 proxy '" + m_spec.name + "' refused " + target.text() + " (reply " +
                                     std::to_string(head[1]) + ")");
        // The reply ends with the address and port the proxy has bound. Nobody needs them, but
        // they must be read off the stream, or they would appear as the first bytes of the
        // target's data. A name is preceded by its length, so a 10-byte name leaves 12 bytes with
        // the port.
        std::size_t rest = 0;
        if (head[3] == 1)
            rest = 4 + 2;
        else if (head[3] == 4)
            rest = 16 + 2;
        else if (head[3] == 3) {
            unsigned char length = 0;
            co_await asio::async_read(stream, asio::buffer(&length, 1), asio::use_awaitable);
            rest = length + 2u;
        } else
            throw std::runtime_error("socks5 proxy '" + m_spec.name + "' sent an unknown address type");
        // The longest case is a name of 255 bytes plus 2 for the port, 257 in all, which fits.
        std::array<unsigned char, 258> bound{};
        co_await asio::async_read(stream, asio::buffer(bound.data(), rest), asio::use_awaitable);
    }
};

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
    if (authority.find('@') != std::string::npos)
        return std::nullopt;
    std::string port;
    // An IPv6 literal has colons of its own, so its port is looked for after the closing bracket:
    // "[::1]:8080" gives host "::1" and port 8080. The host is kept without brackets.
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
    if (!port.empty()) {
        // std::stoi throws both for text that is no number and for one too large for an int;
        // either makes the URL invalid.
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

// A template, so that the same exchange runs over the plain socket and over the TLS stream. Any
// HTTP status counts as an answer, a 404 as well as a 204: the test asks whether the server was
// reached, not what it said.
template <typename Stream>
asio::awaitable<void> exchangeHead(Stream& stream, const TestUrl& url)
{
    const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + "\r\nUser-Agent: TarnvikCore\r\n" +
                                "Connection: close\r\n\r\n";
    co_await asio::async_write(stream, asio::buffer(request), asio::use_awaitable);
    // Once this buffer is full without a blank line, async_read_until fails and the test with it.
    asio::streambuf buffer(maxHeadBytes);
    co_await asio::async_read_until(stream, buffer, "\r\n\r\n", asio::use_awaitable);
    const std::string status(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + 5);
    if (status != "HTTP/")
        throw std::runtime_error("not an HTTP answer");
}

// Takes two starting points, one before dialling and one just before the request, and the setting
// picks between them. With 80 ms of set-up and 40 ms for the request the answer is 40 with unified
// delay and 120 without.
asio::awaitable<int> measure(const Hops& hops, const TestUrl& url, const NetSettingsPtr& net)
{
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    const Target target{url.host, url.port};
    auto stream = co_await dialThrough(hops, target);
    clock::time_point sent;
    if (url.tls) {
        ssl::context context(ssl::context::tls_client);
        context.set_default_verify_paths();
        context.set_verify_mode(ssl::verify_peer);
        // The TLS stream wraps the socket by reference, so the socket is declared outside this
        // block and outlives it.
        ssl::stream<tcp::socket&> tls(stream, context);
        if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
            throw std::runtime_error("cannot set the TLS server name");
        // verify_peer alone checks the certificate chain; this callback also ties the certificate
        // to the host of the URL.
        tls.set_verify_callback(ssl::host_name_verification(url.host));
        co_await tls.async_handshake(ssl::stream_base::client, asio::use_awaitable);
        sent = clock::now();
        co_await exchangeHead(tls, url);
    } else {
        sent = clock::now();
        co_await exchangeHead(stream, url);
    }
    // Unified delay leaves out connection set-up: only the request's own round trip counts.
    const auto from = net->unifiedDelay ? sent : started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - from).count();
    // A time below one millisecond is cut to 0 by the cast and reported as 1, so a success is
    // never 0.
    co_return static_cast<int>(std::max<long long>(1, ms));
}

} // namespace

// Default for kinds that cannot take over an existing stream; the direct and the proxy kinds
// override it.
asio::awaitable<void> Outbound::handshake(tcp::socket&, const Target&)
{
    throw std::runtime_error("the proxy kind " + std::string(kind()) + " cannot be a hop of a relay chain");
    co_return;
}

// With hops A, B, C and target T, A dials B's server, B is asked for C's server and C for T, all
// on one stream. No hops is an error, and a single hop dials the target itself.
asio::awaitable<tcp::socket> dialThrough(const Hops& hops, const Target& target)
{
    if (hops.empty())
        throw std::runtime_error("no outbound for " + target.text());
    if (hops.size() == 1)
        co_return co_await hops.front()->dial(target);
    // next[i - 1] is the server of hop i. Collecting these first means that a chain with an
    // unusable hop fails before any connection is opened.
    std::vector<Target> next;
    for (std::size_t i = 1; i < hops.size(); ++i) {
        auto server = hops[i]->server();
        if (!server)
            throw std::runtime_error("the proxy kind " + std::string(hops[i]->kind()) + " cannot be a hop of a relay chain");
        next.push_back(*server);
    }
    auto stream = co_await hops.front()->dial(next.front());
    // The last hop is asked for the target, each one before it for the server of the hop that
    // follows.
    for (std::size_t i = 1; i < hops.size(); ++i)
        co_await hops[i]->handshake(stream, i + 1 < hops.size() ? next[i] : target);
    co_return stream;
}

// The arguments are taken by value, so the coroutine owns what measure refers to while it is
// suspended.
asio::awaitable<std::optional<int>> urlTest(Hops hops, std::string url, std::chrono::milliseconds timeout, NetSettingsPtr net)
{
    const auto parsed = parseTestUrl(url);
    if (!parsed || hops.empty())
        co_return std::nullopt;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(timeout);
    try {
        const TestUrl& where = *parsed;
        // The first side to succeed cancels the other. Index 0 is the measured time; index 1 means
        // the timer ran out, which ends in nullopt.
        auto result = co_await (measure(hops, where, net) || timer.async_wait(asio::use_awaitable));
        if (result.index() == 0)
            co_return std::get<0>(result);
    } catch (const std::exception& e) {
        Log::debug("delay test of " + url + ": " + e.what());
    }
    co_return std::nullopt;
}

// An unknown type does not fail here: it yields an outbound that can be listed with its kind and
// throws on dial.
std::unique_ptr<Outbound> makeOutbound(const ProxySpec& def, NetSettingsPtr net)
{
    if (def.type == "http")
        return std::make_unique<HttpOutbound>(def, std::move(net));
    if (def.type == "socks5")
        return std::make_unique<Socks5Outbound>(def, std::move(net));
    if (def.type == "direct")
        return std::make_unique<DirectOutbound>(std::move(net));
    if (def.type == "reject")
        return std::make_unique<RejectOutbound>("Reject");
    return std::make_unique<UnsupportedOutbound>(def.name, std::string(proxyTypeDisplayName(def.type).value_or("Unknown")));
}

// A name that is not recognised is rejected rather than let out directly. "PASS" also refuses when
// dialled; RuleEngine::match skips rules with that target.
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
