/*
 * Sends ready-made DNS queries to a name server over UDP, TCP, TLS or HTTPS and returns the raw
 * answer. Nameserver::parse() turns a profile's text into kind, host, port and path; exchange()
 * then races attempt() against a deadline timer, and attempt() picks the transport by kind. The
 * transports report through Outcome, with answers() deciding whether a reply belongs to the query,
 * and the public functions turn an error text into an exception. exchangeOverStream() uses the
 * same stream code on a connection the caller already has.
 */
#include "dns/DnsClient.h"

#include "base/Log.h"
#include "net/Stream.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <nghttp2/nghttp2.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace tarnvik::dns {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    // Five digits at most keeps the sum at or below 99999, so it cannot overflow before the range
    // check. An empty text is refused here too, as in "host:".
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool validHost(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // Addresses are tried first because the colons of an IPv6 address would fail the character
    // check for names below.
    boost::system::error_code ec;
    asio::ip::make_address(std::string(host), ec);
    if (!ec)
        return true;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    // The characters are fine by now; whether they form a name that fits a DNS message is left to
    // encodeName().
    return encodeName(host).has_value();
}

// Outcome of one attempt, never thrown, so a fast failure does not wait for the deadline.
struct Outcome {
    Bytes answer;
    // Empty means success: exchange() and exchangeOverStream() look at nothing else, so a failing
    // path has to put some text here.
    std::string error;
    bool cut = false; // a UDP answer cut short (by the server, or larger than we take): ask over TCP
};

// Queries advertise answers of up to 1232 bytes; a server may still send more, up to what
// EDNS allows in practice. Larger datagrams count as cut short. Each waiting query holds its
// buffer, so it is not the largest message the protocol can carry.
constexpr std::size_t udpAnswerBytes = 4096;

// Compares the id and the first question, so a late answer to another query or a reply to a
// different name is not taken. A query without questions is matched by id alone; if it has one, a
// reply that leaves the question out is refused.
bool answers(const Bytes& reply, const Bytes& query)
{
    const auto q = parse(query);
    const auto r = parse(reply);
    if (!q || !r || !r->response() || r->id != q->id)
        return false;
    if (q->questions.empty())
        return true;
    return !r->questions.empty() && r->questions.front().name == q->questions.front().name &&
           r->questions.front().type == q->questions.front().type;
}

// Puts the length in front, high byte first: 300 bytes become 0x01 0x2c and then the query. Two
// bytes hold at most 65535, so the query must not be longer.
Bytes lengthPrefixed(const Bytes& query)
{
    Bytes out;
    out.reserve(query.size() + 2);
    out.push_back(static_cast<std::uint8_t>(query.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(query.size()));
    out.insert(out.end(), query.begin(), query.end());
    return out;
}

// Sends the query once and waits for a matching answer without a time limit of its own; the timer
// in exchange() ends the wait by cancelling it. The query is held by reference and must live until
// the coroutine is done.
asio::awaitable<Outcome> overUdp(udp::endpoint endpoint, const Bytes& query)
{
    udp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    // Connecting a UDP socket sends nothing. It fixes the peer, so the system drops datagrams from
    // other addresses.
    if (!ec)
        socket.connect(endpoint, ec);
    if (ec)
        co_return Outcome{{}, ec.message()};
    auto [sec, sent] = co_await socket.async_send(asio::buffer(query), asio::as_tuple(asio::use_awaitable));
    if (sec)
        co_return Outcome{{}, sec.message()};
    const auto asked = peekHeader(query);
    Bytes buffer(udpAnswerBytes + 1); // one byte more: a datagram that fills it was larger
    // Stray or forged datagrams are read past: only the answer to this query counts.
    for (;;) {
        auto [rec, n] = co_await socket.async_receive(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // On a connected socket an unreachable port can show up here as an error, which ends the
        // attempt before the deadline.
        if (rec)
            co_return Outcome{{}, rec.message()};
        Bytes reply(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, udpAnswerBytes)));
        const auto header = peekHeader(reply);
        if (n > udpAnswerBytes) {
            // Only its head is whole: enough to tell it answers this query, not to read it.
            if (header && asked && header->first == asked->first && (header->second & 0x8000))
                co_return Outcome{{}, {}, true};
            continue;
        }
        if (answers(reply, query)) {
            // 0x0200 is the TC bit, by which a server says its answer did not fit. attempt() then
            // drops this answer and asks over TCP.
            const bool truncated = header && (header->second & 0x0200);
            co_return Outcome{std::move(reply), {}, truncated};
        }
    }
}

// One query over a stream, framed with the two-byte length of DNS over TCP and TLS.
asio::awaitable<Outcome> overStream(Stream& stream, const Bytes& query)
{
    // Length and query go out in one write, and the buffer lives in the coroutine frame until that
    // write is done.
    const Bytes framed = lengthPrefixed(query);
    co_await stream.writeAll(asio::buffer(framed));
    for (;;) {
        std::uint8_t head[2];
        co_await readExactly(stream, asio::buffer(head));
        // Two bytes, high one first, so 0x01 0x2c announces 300 bytes, and the buffer below can
        // never exceed 65535.
        const std::size_t length = static_cast<std::size_t>(head[0]) << 8 | head[1];
        Bytes reply(length);
        co_await readExactly(stream, asio::buffer(reply));
        // A message that does not match is dropped after being read in full, so the next read
        // starts at a length prefix again. The loop ends only with a match or an exception from
        // the stream.
        if (answers(reply, query))
            co_return Outcome{std::move(reply), {}};
    }
}

// Reports failure by throwing, unlike overUdp(); attempt() catches it and makes an Outcome of it.
asio::awaitable<tcp::socket> connectTcp(tcp::endpoint endpoint)
{
    tcp::socket socket(co_await asio::this_coro::executor);
    auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    if (ec)
        throw std::runtime_error("cannot connect: " + ec.message());
    boost::system::error_code ignored;
    // Small queries should go out at once rather than wait to be merged. Failing to set this costs
    // only time, so the error is dropped.
    socket.set_option(tcp::no_delay(true), ignored);
    co_return socket;
}

asio::awaitable<std::unique_ptr<TlsStream>> connectTls(const Nameserver& server, tcp::endpoint endpoint, const std::string& alpn)
{
    auto socket = co_await connectTcp(endpoint);
    TlsOptions options;
    // The connection goes to an address, but the certificate is checked against the host as the
    // profile wrote it.
    options.serverName = server.host;
    options.verifyName = server.host;
    options.verify = true;
    options.alpn = alpn;
    auto tls = std::make_unique<TlsStream>(std::make_unique<SocketStream>(std::move(socket), endpoint), options);
    co_await tls->handshake();
    co_return tls;
}

// DNS over HTTPS: one POST of the query on an HTTP/2 connection (the version the protocol
// asks servers to offer), read back up to the largest DNS message.
struct H2Exchange {
    // Not owned: points at the caller's query, which has to outlive the session.
    const Bytes* body = nullptr;
    std::size_t sent = 0;
    // Set once the request is submitted. The callbacks compare against it, so that events of the
    // connection itself or of other streams do not touch this state.
    std::int32_t stream = -1;
    int status = 0;
    bool closed = false;
    std::uint32_t closeCode = 0;
    Bytes reply;
    // Tells overHttp2() why onData() stopped the session, since nghttp2 itself only reports a
    // failed callback.
    bool tooLong = false;
};

// Owns the nghttp2 session and fills an H2Exchange from its callbacks. The callbacks run inside
// nghttp2_session_mem_recv() and mem_send(), on the caller's own thread, so the state needs no
// lock. The session keeps a pointer to the state, which therefore has to be declared before it and
// destroyed after it.
class H2Session {
public:
    explicit H2Session(H2Exchange& state)
    {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0)
            throw std::runtime_error("out of memory");
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Session::onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Session::onData);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Session::onClose);
        const int rv = nghttp2_session_client_new(&m_session, callbacks, &state);
        // The session has its own copy of the callbacks by now. Deleting them before the check
        // frees them on the failing path as well.
        nghttp2_session_callbacks_del(callbacks);
        if (rv != 0)
            throw std::runtime_error("cannot start an HTTP/2 session");
    }
    ~H2Session() { nghttp2_session_del(m_session); }
    // A copy would delete the same session a second time.
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;
    nghttp2_session* get() const { return m_session; }

private:
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
                        const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* user)
    {
        auto* state = static_cast<H2Exchange*>(user);
        if (frame->hd.stream_id != state->stream || frame->hd.type != NGHTTP2_HEADERS)
            return 0;
        const std::string_view n(reinterpret_cast<const char*>(name), nameLength);
        if (n == ":status" && valueLength == 3) {
            int code = 0;
            for (std::size_t i = 0; i < 3; ++i)
                code = code * 10 + (value[i] - '0');
            // A later :status replaces an earlier one, so after an interim 103 it is the final 200
            // that counts.
            state->status = code;
        }
        return 0;
    }
    static int onData(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t length, void* user)
    {
        auto* state = static_cast<H2Exchange*>(user);
        if (stream != state->stream)
            return 0;
        // Checked before the append, so the reply never grows past maxMessageBytes, however much
        // the server sends.
        if (state->reply.size() + length > maxMessageBytes) {
            state->tooLong = true;
            return NGHTTP2_ERR_CALLBACK_FAILURE;
        }
        state->reply.insert(state->reply.end(), data, data + length);
        return 0;
    }
    static int onClose(nghttp2_session*, std::int32_t stream, std::uint32_t code, void* user)
    {
        auto* state = static_cast<H2Exchange*>(user);
        if (stream == state->stream) {
            // Set for a normal end and for a reset alike; closeCode tells them apart, 0 being a
            // normal end.
            state->closed = true;
            state->closeCode = code;
        }
        return 0;
    }

    nghttp2_session* m_session = nullptr;
};

// Called by nghttp2 whenever it has room for request body. With 50 bytes left and room for 16384
// it copies 50 and sets the EOF flag in the same call, which ends the request; an empty body sets
// it at once.
ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length, std::uint32_t* flags, nghttp2_data_source*,
                 void* user)
{
    auto* state = static_cast<H2Exchange*>(user);
    const std::size_t n = std::min(length, state->body->size() - state->sent);
    std::copy_n(state->body->data() + state->sent, n, buf);
    state->sent += n;
    if (state->sent == state->body->size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

// The entry only points into the two strings, so they must live until the request is submitted.
// With no flags set nghttp2 makes its own copies then. The casts are there because the struct has
// non-const pointers; nghttp2 does not write through them.
nghttp2_nv header(const std::string& name, const std::string& value)
{
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())), reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())),
            name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

// One query as an HTTP/2 POST over a stream that speaks it (TLS with h2 agreed).
asio::awaitable<Outcome> overHttp2(Stream& tls, const Nameserver& server, const Bytes& query)
{
    H2Exchange state;
    state.body = &query;
    H2Session session(state);
    // Only queued here. A client's SETTINGS frame has to be the first on the connection, so this
    // precedes the request.
    nghttp2_submit_settings(session.get(), NGHTTP2_FLAG_NONE, nullptr, 0);
    // Only an IPv6 address has a colon in its host, and in :authority it needs brackets:
    // 2001:db8::1 on port 8443 becomes [2001:db8::1]:8443. The default port 443 is left out.
    const bool literal6 = server.host.find(':') != std::string::npos;
    const std::string host = literal6 ? "[" + server.host + "]" : server.host;
    // Paired with values by position, so a header is added to or removed from both arrays at the
    // same place. HTTP/2 wants the names starting with a colon ahead of the others, and all names
    // in lower case.
    const std::string names[] = {":method", ":scheme", ":authority", ":path", "content-type", "accept", "content-length"};
    const std::string values[] = {"POST", "https", server.port == 443 ? host : host + ":" + std::to_string(server.port), server.path,
                                  "application/dns-message", "application/dns-message", std::to_string(query.size())};
    std::vector<nghttp2_nv> headers;
    for (std::size_t i = 0; i < std::size(names); ++i)
        headers.push_back(header(names[i], values[i]));
    nghttp2_data_provider provider{};
    provider.read_callback = &readBody;
    state.stream = nghttp2_submit_request(session.get(), nullptr, headers.data(), headers.size(), &provider, &state);
    if (state.stream < 0)
        co_return Outcome{{}, "cannot send the HTTP/2 request"};
    Bytes incoming(16384);
    for (;;) {
        Bytes out;
        for (;;) {
            const std::uint8_t* data = nullptr;
            // The returned bytes stay valid only until the next call, so they are copied into out.
            // That also lets several frames leave in one write.
            const auto n = nghttp2_session_mem_send(session.get(), &data);
            if (n < 0)
                co_return Outcome{{}, std::string("HTTP/2: ") + nghttp2_strerror(static_cast<int>(n))};
            if (n == 0)
                break;
            out.insert(out.end(), data, data + n);
        }
        if (!out.empty())
            co_await tls.writeAll(asio::buffer(out));
        // Tested after the write, so frames nghttp2 queued while reading still go out, and before
        // the read, which could otherwise wait for bytes that never come.
        if (state.closed)
            break;
        const auto n = co_await tls.readSome(asio::buffer(incoming));
        if (n == 0)
            co_return Outcome{{}, "the server closed the connection before it answered"};
        // Runs the callbacks for whatever frames these bytes complete, and may queue replies such
        // as a SETTINGS acknowledgement, which the next turn sends.
        const auto used = nghttp2_session_mem_recv(session.get(), incoming.data(), n);
        if (used < 0)
            co_return Outcome{{}, state.tooLong ? std::string("the answer is longer than a DNS message")
                                                : std::string("HTTP/2: ") + nghttp2_strerror(static_cast<int>(used))};
    }
    if (state.closeCode != 0)
        co_return Outcome{{}, "the server reset the request"};
    // Redirects are not followed, and a body sent with any other status is not looked at.
    if (state.status != 200)
        co_return Outcome{{}, "the server answered HTTP status " + std::to_string(state.status)};
    if (!answers(state.reply, query))
        co_return Outcome{{}, "the server's answer is not a DNS answer to the query"};
    co_return Outcome{std::move(state.reply), {}};
}

asio::awaitable<Outcome> overHttps(const Nameserver& server, tcp::endpoint endpoint, const Bytes& query)
{
    // ALPN lists each protocol with its length in front: the byte 2, then "h2", three bytes in
    // all. The explicit size says so; the h is no hex digit and so ends the escape.
    const std::string alpn("\x02h2", 3);
    auto tls = co_await connectTls(server, endpoint, alpn);
    co_return co_await overHttp2(*tls, server, query);
}

// Makes one try at one address and turns exceptions of the transports into an Outcome. UDP may
// count as two steps, as a cut answer leads on to TCP at the same address and port, both within
// the one deadline of exchange().
asio::awaitable<Outcome> attempt(const Nameserver& server, asio::ip::address address, const Bytes& query)
{
    try {
        switch (server.kind) {
        case Nameserver::Kind::udp: {
            const udp::endpoint endpoint(address, server.port);
            auto outcome = co_await overUdp(endpoint, query);
            if (!outcome.cut)
                co_return outcome;
            [[fallthrough]]; // cut short: ask again over TCP
        }
        case Nameserver::Kind::tcp: {
            const tcp::endpoint endpoint(address, server.port);
            SocketStream stream(co_await connectTcp(endpoint), endpoint);
            co_return co_await overStream(stream, query);
        }
        case Nameserver::Kind::tls: {
            const tcp::endpoint endpoint(address, server.port);
            // Left empty, so no protocol is named in the handshake of DNS over TLS.
            const std::string noAlpn;
            auto tls = co_await connectTls(server, endpoint, noAlpn);
            co_return co_await overStream(*tls, query);
        }
        case Nameserver::Kind::https: {
            const tcp::endpoint endpoint(address, server.port);
            co_return co_await overHttps(server, endpoint, query);
        }
        }
    } catch (const std::exception& e) {
        co_return Outcome{{}, e.what()};
    }
    co_return Outcome{{}, "unknown server kind"};
}

} // namespace

std::optional<Nameserver> Nameserver::parse(std::string_view text, std::string& error)
{
    Nameserver out;
    // The full text, including any "#" part, is kept for error texts and for the log line of
    // mayQuery().
    out.text = std::string(text);
    std::string_view rest = text;
    // "#…" after a server names how the client reaches it; the core always goes direct.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        const auto name = rest.substr(0, scheme);
        if (name == "udp") {
            out.kind = Kind::udp;
        } else if (name == "tcp") {
            out.kind = Kind::tcp;
        } else if (name == "tls") {
            out.kind = Kind::tls;
            // Scheme defaults come first, so that a port or path found further on replaces them.
            out.port = 853;
        } else if (name == "https") {
            out.kind = Kind::https;
            out.port = 443;
            out.path = "/dns-query";
        } else {
            error = "'" + out.text + "': the kind '" + std::string(name) + "' of name server is not supported (udp, tcp, tls, https)";
            return std::nullopt;
        }
        rest = rest.substr(scheme + 3);
    }
    if (out.kind == Kind::https) {
        if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
            out.path = std::string(rest.substr(slash));
            rest = rest.substr(0, slash);
        }
        // The path stops before a '?', since the query travels in the POST body and not in the
        // URL.
        if (const auto query = out.path.find('?'); query != std::string::npos)
            out.path.resize(query);
        if (out.path.empty())
            out.path = "/dns-query";
    } else if (rest.find('/') != std::string_view::npos) {
        error = "'" + out.text + "': only https name servers have a path";
        return std::nullopt;
    }
    std::string_view host = rest;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "'" + out.text + "': unclosed '['";
            return std::nullopt;
        }
        // Brackets set an IPv6 address apart from its port: "[::1]:5353" gives host ::1 and port
        // 5353. After the bracket nothing but a colon and a port is accepted, so "[::1]53" is an
        // error.
        host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty()) {
            const auto port = after.front() == ':' ? parsePort(after.substr(1)) : std::nullopt;
            if (!port) {
                error = "'" + out.text + "': the port is not a number from 1 to 65535";
                return std::nullopt;
            }
            out.port = *port;
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos && rest.find(':') == colon) {
        // Reached only when there is exactly one colon. A text with more, such as 2001:db8::1, is
        // taken whole as an IPv6 address and keeps the default port.
        host = rest.substr(0, colon);
        const auto port = parsePort(rest.substr(colon + 1));
        if (!port) {
            error = "'" + out.text + "': the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        out.port = *port;
    }
    if (!validHost(host)) {
        error = "'" + out.text + "' is not a name server address";
        return std::nullopt;
    }
    out.host = std::string(host);
    return out;
}

// False for a host name, which has to be resolved before exchange() can be given an address.
bool Nameserver::hostIsAddress() const
{
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Restricts queries to loopback addresses when TARNVIK_LOOPBACK_ONLY is set, even to an empty
// value. A non-empty value also names a file to which each refusal is appended.
bool mayQuery(const asio::ip::address& address, const std::string& server)
{
    // Read once, at the first call; changing the variable later in the run has no effect.
    static const char* const report = std::getenv("TARNVIK_LOOPBACK_ONLY");
    if (!report || address.is_loopback())
        return true;
    const std::string line = "DNS: refused to query " + server + " at " + address.to_string() +
                             ": name servers off this machine are not allowed in this run";
    Log::error(line);
    // One lock for the whole process, so that lines from several threads do not mix in the file.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (*report)
        std::ofstream(report, std::ios::app) << line << '\n';
    return false;
}

// Asks one server at one address and returns its answer, or throws with the reason. Server and
// query are held by reference and must outlive the wait.
asio::awaitable<Bytes> exchange(const Nameserver& server, asio::ip::address address, const Bytes& query, Clock::time_point deadline)
{
    // Comes before anything opens a socket, so a refused address sees no traffic at all.
    if (!mayQuery(address, server.text))
        throw std::runtime_error("not allowed off this machine");
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // The first side to succeed cancels the other. A side that throws does not count as finished
    // first, and the wait would go on until the timer; that is why attempt() returns its errors.
    // Index 1 is the timer.
    auto result = co_await (attempt(server, address, query) || timer.async_wait(asio::use_awaitable));
    if (result.index() == 1)
        throw std::runtime_error("no answer in time");
    auto outcome = std::get<0>(std::move(result));
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    co_return std::move(outcome.answer);
}

// Any kind but https is asked with length-prefixed messages, udp included, because a stream has no
// datagram borders. No timer runs here, so the wait lasts as long as the stream's own reads and
// writes do.
asio::awaitable<Bytes> exchangeOverStream(Stream& stream, const Nameserver& server, const Bytes& query)
{
    Outcome outcome = server.kind == Nameserver::Kind::https ? co_await overHttp2(stream, server, query)
                                                             : co_await overStream(stream, query);
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);
    co_return std::move(outcome.answer);
}

} // namespace tarnvik::dns
