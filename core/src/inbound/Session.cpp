#include "inbound/ListenerState.h"

#include "base/Log.h"
#include "dns/Resolver.h"
#include "inbound/InboundAuth.h"
#include "inbound/InboundHead.h"
#include "inbound/ProcessLookup.h"
#include "inbound/Registry.h"
#include "outbound/Outbound.h"
#include "outbound/ProxyRuntime.h"
#include "rules/Rules.h"

#include <boost/asio.hpp>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t bufferBytes = 4 * 1024; // first read; grows for long request heads
constexpr std::size_t maxHeadBytes = 64 * 1024;

asio::awaitable<bool> sendText(tcp::socket& socket, const std::string& data)
{
    co_return !co_await sendAll(socket, asio::buffer(data));
}

// An answer that ends the exchange: an HTTP status line without a body, or a SOCKS5 reply.
std::string httpRefusal(const std::string& status, const std::string& headers = {})
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}
std::string socksReply(char code)
{
    return { '\x05', code, '\x00', '\x01', 0, 0, 0, 0, 0, 0 };
}

// A random id in the form 8-4-4-4-12 hex digits.
std::string newId()
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    const std::uint64_t a = random();
    const std::uint64_t b = random();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    auto put = [&](std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            text[at + static_cast<std::size_t>(count - 1 - i)] = digits[(value >> (4 * i)) & 0xf];
        at += static_cast<std::size_t>(count) + 1;
    };
    put(a >> 32, 8);
    put((a >> 16) & 0xffff, 4);
    put(a & 0xffff, 4);
    put(b >> 48, 4);
    put(b & 0xffffffffffffULL, 12);
    return text;
}

// Now in ISO-8601 with milliseconds, UTC. The date and time of day are written once a second
// per thread; a connection only adds its milliseconds.
std::string nowIso()
{
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[24];
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    if (seconds != cachedSecond) {
        std::tm tm {};
        gmtime_r(&seconds, &tm);
        std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &tm);
        cachedSecond = seconds;
    }
    std::string text;
    text.reserve(24);
    text += cached;
    text += '.';
    text += static_cast<char>('0' + ms / 100);
    text += static_cast<char>('0' + ms / 10 % 10);
    text += static_cast<char>('0' + ms % 10);
    text += 'Z';
    return text;
}

// Bytes read from the client but not yet consumed.
struct InBuffer {
    std::vector<char> data = std::vector<char>(bufferBytes);
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    const char* at() const { return data.data() + begin; }
    unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(data[begin + i]); }

    // waitFirst: the bytes can only come after a round trip to the client, so trying to read
    // them at once would be a wasted system call.
    asio::awaitable<bool> need(tcp::socket& s, std::size_t n, bool waitFirst = false)
    {
        while (size() < n) {
            if (end == data.size()) {
                if (n > maxHeadBytes)
                    co_return false;
                std::memmove(data.data(), at(), size());
                end = size();
                begin = 0;
                if (end == data.size())
                    data.resize(std::min(data.size() * 2, maxHeadBytes));
            }
            auto [ec, got] = co_await receiveSome(s, asio::buffer(data.data() + end, data.size() - end), waitFirst);
            if (ec || got == 0)
                co_return false;
            end += got;
            waitFirst = false;
        }
        co_return true;
    }
    // Reads until read() finds the bytes whole (their `need` is there) or refused says they
    // cannot be read; false when the client went first. The bytes come after a round trip.
    template <class Parsed, class Read, class Refused>
    asio::awaitable<bool> complete(tcp::socket& s, Parsed& parsed, Read read, Refused refused)
    {
        for (bool waitFirst = true;; waitFirst = false) {
            parsed = read(std::string_view(at(), size()));
            if (refused(parsed) || size() >= parsed.need)
                co_return true;
            if (!co_await need(s, parsed.need, waitFirst))
                co_return false;
        }
    }
    void consume(std::size_t n) { begin += n; }
    // What is left, taken out; the buffer is given back, which a connection that sits idle
    // would otherwise hold for its whole life.
    std::string takeRest()
    {
        std::string out(at(), size());
        std::vector<char>().swap(data);
        begin = end = 0;
        return out;
    }
};

struct Pipe {
    tcp::socket client;
    StreamPtr upstream;
    bool closed = false;

    explicit Pipe(tcp::socket s)
        : client(std::move(s))
    {
    }
    void close()
    {
        closed = true;
        boost::system::error_code ec;
        client.close(ec);
        if (upstream)
            upstream->socket().close(ec);
    }
};

enum class Protocol { Socks5, HttpConnect, HttpPlain };

// A connection that goes straight out while only proxied traffic is counted: its own byte
// counts go on, the totals leave it out (it adds to a meter of its own that nobody reads).
std::shared_ptr<const InboundContext> uncountedContext(const InboundContext& shared)
{
    struct Uncounted : InboundContext {
        TrafficMeter meter;
    };
    auto own = std::make_shared<Uncounted>();
    static_cast<InboundContext&>(*own) = shared;
    own->traffic = &own->meter;
    return own;
}

} // namespace

asio::awaitable<bool> MixedListener::State::logIn(
    tcp::socket& client, const asio::ip::address& source, const std::function<bool()>& check, const std::string& refusal)
{
    const auto now = FailedLogins::Clock::now();
    const auto turn = logins.turn(source, now);
    if (!turn)
        co_return false;
    if (*turn > now) {
        asio::steady_timer wait(client.get_executor(), *turn);
        co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
        // Closed meanwhile: its address opened more than its share of waiting connections, or
        // its time for the request ran out.
        if (!client.is_open())
            co_return false;
    }
    if (check()) {
        logins.succeeded(source);
        co_return true;
    }
    logins.failed(source, refusal, FailedLogins::Clock::now());
    co_return false;
}

asio::awaitable<void> MixedListener::State::session(std::shared_ptr<State> self, std::size_t lane,
    std::shared_ptr<const InboundContext> ctx, tcp::socket socket, tcp::endpoint peer)
{
    const Counted counted(self->census);
    const auto net = ctx->runtime->net();
    if (net->keepAliveSeconds != self->listenerKeepAlive)
        applyKeepAlive(socket, net->keepAliveSeconds);
    auto pipe = std::make_shared<Pipe>(std::move(socket));
    tcp::socket& client = pipe->client;
    const auto source = unmapped(peer.address());
    HeadWatch head(self->lanes[lane], client, source);

    InBuffer in;
    if (!co_await in.need(client, 1))
        co_return;
    Protocol protocol;
    Target target;
    std::optional<asio::ip::address> literal; // the target, when it is an address
    std::string forward; // sent upstream before relaying: a rewritten request, early data
    // For the log lines of refused requests only.
    const auto from = [&peer] { return peer.address().to_string() + ":" + std::to_string(peer.port()); };
    const bool mustLogIn = ctx->auth && ctx->auth->required(peer.address());
    if (in.byte(0) == 5) {
        protocol = Protocol::Socks5;
        inbound::SocksGreeting greeting;
        do {
            greeting = inbound::readSocksGreeting(std::string_view(in.at(), in.size()));
        } while (in.size() < greeting.need && co_await in.need(client, greeting.need));
        if (in.size() < greeting.need)
            co_return;
        in.consume(greeting.need);
        // User name and password is offered only when the profile asks for credentials, and
        // taken whenever the client offers it then; no authentication only from exempt clients.
        char method = '\xff';
        if (ctx->auth && greeting.userPassword)
            method = '\x02';
        else if (greeting.noAuth && !mustLogIn)
            method = '\x00';
        // Replies are made before the co_await: GCC 12 cannot keep an initializer list's array in a
        // coroutine frame ("array used as initializer").
        const std::string choice { '\x05', method };
        if (!co_await sendText(client, choice))
            co_return;
        if (method == '\xff') {
            if (mustLogIn)
                Log::warning("mixed port: SOCKS5 client " + from()
                    + " refused: it offers no user name and password, which this port requires");
            co_return;
        }
        if (method == '\x02') {
            inbound::SocksLogin login;
            if (!co_await in.complete(client, login, inbound::readSocksLogin, [](const auto& l) { return l.malformed; }))
                co_return;
            bool accepted = !login.malformed && !mustLogIn;
            if (login.malformed) {
                Log::warning("mixed port: SOCKS5 client " + from() + " refused: its login is not of version 1");
            } else if (mustLogIn) {
                const std::function<bool()> check = [&] { return ctx->auth->accepts(login.user, login.password); };
                const std::string refusal = "mixed port: SOCKS5 client " + from() + " refused: wrong user name or password";
                accepted = co_await logIn(client, source, check, refusal);
            }
            if (!login.malformed)
                in.consume(login.need);
            const std::string verdict { '\x01', accepted ? '\x00' : '\x01' };
            if (!co_await sendText(client, verdict) || !accepted)
                co_return;
        }
        inbound::SocksRequest request;
        if (!co_await in.complete(client, request, inbound::readSocksRequest, [](const auto& r) { return r.failure != 0; }))
            co_return;
        if (request.failure) {
            Log::warning("mixed port: SOCKS5 request from " + from() + " refused (reply code "
                + std::to_string(static_cast<int>(request.failure)) + ")");
            co_await sendText(client, socksReply(request.failure));
            co_return;
        }
        target.host = request.address ? addressText(*request.address) : std::move(request.host);
        target.port = request.port;
        literal = request.address;
        in.consume(request.need);
    } else if (in.byte(0) == 4) {
        // SOCKS4 gets its own refusal at once: it never becomes a request this port reads.
        Log::warning("mixed port: SOCKS4 request from " + from() + " refused: this port speaks SOCKS5 and HTTP");
        const std::string rejected { '\x00', '\x5b', 0, 0, 0, 0, 0, 0 };
        co_await sendText(client, rejected);
        co_return;
    } else {
        inbound::HeadScanner scanner;
        auto state = scanner.scan(std::string_view(in.at(), in.size()));
        while (state == inbound::HeadScanner::State::More) {
            if (!co_await in.need(client, in.size() + 1))
                co_return;
            state = scanner.scan(std::string_view(in.at(), in.size()));
        }
        if (state == inbound::HeadScanner::State::Refused) {
            Log::warning("mixed port: request from " + from() + " refused: " + scanner.reason());
            co_await sendText(client, httpRefusal(scanner.refusal()));
            co_return;
        }
        auto request = inbound::parseHttpRequest(std::string_view(in.at(), scanner.headLength()));
        in.consume(scanner.consumed());
        if (!request.refusal.empty()) {
            Log::warning("mixed port: malformed request from " + from());
            co_await sendText(client, httpRefusal(request.refusal));
            co_return;
        }
        bool accepted = !mustLogIn;
        if (mustLogIn && request.basicCredentials.empty()) {
            Log::warning("mixed port: request from " + from() + " refused: it gives no proxy credentials");
        } else if (mustLogIn) {
            const std::function<bool()> check = [&] { return ctx->auth->acceptsBasic(request.basicCredentials); };
            const std::string refusal = "mixed port: request from " + from() + " refused: wrong proxy credentials";
            accepted = co_await logIn(client, source, check, refusal);
        }
        if (!accepted) {
            co_await sendText(client,
                httpRefusal("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"TarnvikCore\"\r\n"));
            co_return;
        }
        protocol = request.kind == inbound::RequestKind::Connect ? Protocol::HttpConnect : Protocol::HttpPlain;
        target.host = std::move(request.host);
        target.port = request.port;
        forward = std::move(request.forward);
        literal = parseAddress(target.host);
    }
    forward += in.takeRest();
    head.done();

    const TunnelSlot tunnel(self->tunnels, source);
    if (!tunnel.taken) {
        self->lanes[lane].tunnelWarning.log("mixed port: request from " + from()
            + " refused: too many connections are open (from its address, or in all) for the descriptors "
              "the core may open");
        // Made before the co_await: GCC 12 destroys a conditional's temporary inside one twice.
        const std::string busy = protocol == Protocol::Socks5 ? socksReply('\x01') : httpRefusal("503 Service Unavailable");
        co_await sendText(client, busy);
        co_return;
    }

    ConnMeta meta;
    // A fake address the DNS listener handed out stands for its name.
    const auto fakeName = literal && net->dns ? fakeIpName(net->dns->get(), *literal) : std::nullopt;
    if (fakeName) {
        target.host = *fakeName;
        meta.host = *fakeName;
    } else if (literal)
        meta.destinationIP = *literal;
    else
        meta.host = canonicalName(target.host);
    meta.destinationPort = target.port;
    // A client on the LAN reaches what the LAN may reach, never this host's own loopback or
    // link-local services (names that lead there are refused where they are dialled).
    target.fromLan = !unmapped(peer.address()).is_loopback();
    const bool hostOnly = target.fromLan && !fakeName && literal && isHostOnlyAddress(*literal);
    meta.sourceIP = peer.address();
    meta.sourcePort = peer.port();
    std::int64_t uid = 0;
    if (ctx->findProcess && peer.address().is_loopback()) {
        auto [name, owner] = findProcess(peer.port());
        meta.process = std::move(name);
        uid = owner;
    }

    std::string targetName = "DIRECT";
    if (ctx->mode == "global")
        targetName = "GLOBAL";
    else if (ctx->mode == "rule" && ctx->rules)
        targetName = co_await ctx->rules->match(meta, *net);
    const std::string hashKey = meta.host.empty() ? target.host : meta.host;
    const auto route = ctx->runtime->route(targetName, hashKey);

    auto refuse = [&](bool rejected) -> asio::awaitable<void> {
        const std::string refusal = protocol == Protocol::Socks5
            ? socksReply(rejected ? '\x02' : '\x04')
            : httpRefusal(rejected ? "403 Forbidden" : "502 Bad Gateway");
        co_await sendText(client, refusal);
    };
    if (hostOnly) {
        Log::warning(target.text() + " refused: a client on the LAN (" + from()
            + ") may not reach this host's loopback or link-local addresses");
        co_await refuse(true);
        co_return;
    }
    if (!route) {
        Log::warning(target.text() + ": rule target '" + targetName + "' does not lead to any proxy");
        co_await refuse(false);
        co_return;
    }
    // The client's request is answered once the way out is open, and with the reason when it
    // cannot be: unless the way out could not say whether the target is there anyway. Then the
    // answer goes first and the client's first bytes come while the way is opened, ready to
    // travel with the request to the proxy's server; a way that cannot be opened ends the
    // connection, as the server's silence would.
    const bool answerFirst
        = protocol != Protocol::HttpPlain && !route->hops.empty() && !route->hops.back()->confirmsTarget();
    auto answerOpened = [&]() -> asio::awaitable<bool> {
        if (protocol == Protocol::Socks5) {
            const std::string reply { '\x05', '\x00', '\x00', '\x01', 0, 0, 0, 0, 0, 0 };
            co_return co_await sendText(client, reply);
        }
        if (protocol == Protocol::HttpConnect) {
            const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
            co_return co_await sendText(client, reply);
        }
        co_return true;
    };
    if (answerFirst && !co_await answerOpened())
        co_return;
    bool rejected = false;
    try {
        pipe->upstream = co_await dialThrough(route->hops, target);
    } catch (const RejectedError&) {
        Log::info(target.text() + " rejected by '" + targetName + "'");
        rejected = true;
    } catch (const std::exception& e) {
        Log::warning(target.text() + " via '" + targetName + "': " + e.what());
    }
    if (!pipe->upstream) {
        if (!answerFirst)
            co_await refuse(rejected);
        co_return;
    }
    Stream& upstream = *pipe->upstream;
    if (ctx->onlyProxyTraffic && ctx->traffic
        && std::none_of(
            route->hops.begin(), route->hops.end(), [](Outbound* hop) { return hop->server().has_value(); }))
        ctx = uncountedContext(*ctx);
    if (!answerFirst && !co_await answerOpened())
        co_return;

    ConnectionRecord record;
    record.id = newId();
    const std::string id = record.id;
    record.start = nowIso();
    record.network = "tcp";
    record.sourceIP = addressText(meta.sourceIP);
    record.sourcePort = std::to_string(meta.sourcePort);
    const auto remote = upstream.peer();
    const bool connected = remote.port() != 0;
    if (!meta.destinationIP && route->hops.size() == 1 && !route->hops.front()->server() && connected)
        meta.destinationIP = remote.address();
    record.destinationIP = meta.destinationIP ? addressText(*meta.destinationIP) : std::string();
    record.destinationPort = std::to_string(target.port);
    record.host = meta.host;
    record.process = meta.process;
    record.uid = uid;
    record.remoteDestination = connected ? addressText(remote.address()) : std::string();
    record.chains = route->chains;
    // Whoever closes it runs on another thread; the sockets are closed on their own.
    record.close = [weak = std::weak_ptr<Pipe>(pipe), executor = client.get_executor()] {
        asio::post(executor, [weak] {
            if (auto p = weak.lock())
                p->close();
        });
    };
    if (!ctx->connections)
        co_return;
    const auto counters = ctx->connections->add(std::move(record));

    if (!forward.empty()) {
        bool sent = true;
        try {
            co_await upstream.writeAll(asio::buffer(forward));
        } catch (const std::exception&) {
            sent = false;
        }
        if (!sent) {
            ctx->connections->remove(id);
            co_return;
        }
        if (ctx->traffic) {
            ctx->traffic->add(forward.size(), 0);
            counters->add(forward.size(), 0);
        }
        std::string().swap(forward);
    }
    if (upstream.plain()) {
        tcp::socket& raw = upstream.socket();
        Halves halves;
        co_await bothDirections(
            pump(ctx, *counters, client, raw, true, halves), pump(ctx, *counters, raw, client, false, halves));
    } else {
        const std::string where = target.text() + " via '" + targetName + "'";
        Halves halves;
        co_await bothDirections(pumpUp(ctx, *counters, client, upstream, halves),
            pumpDown(ctx, *counters, upstream, client, where, halves));
    }
    if (ctx->connections && !pipe->closed)
        ctx->connections->remove(id);
}

} // namespace tarnvik
