/*
 * Answers DNS queries on one address over UDP and TCP. start reads the address, opens both sockets
 * and spawns a loop for each; queries go through answerQuery, and an empty result means nothing is
 * sent back. answerQuery turns down what it cannot serve, passes types other than A and AAAA on as
 * raw bytes, and takes addresses from the fake pool or a lookup. The coroutines share a State that
 * they keep alive themselves, so stop marks it and closes the listening sockets without waiting
 * for them.
 */
#include "dns/DnsServer.h"

#include "base/Log.h"
#include "dns/Resolver.h"
#include "net/OwnListeners.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <mutex>
#include <optional>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Limits UDP queries only. TCP is bounded by maxTcpClients, as a connection handles one query at a
// time.
constexpr std::size_t maxInFlight = 512;
constexpr std::size_t maxTcpClients = 64;
// Granted anew for the length prefix and for the body, so a client may take up to 10 seconds over
// each.
constexpr auto tcpIdle = std::chrono::seconds(10);

dns::Answer answerOf(const asio::ip::address& a, std::uint32_t ttl)
{
    dns::Answer out;
    out.ttl = ttl;
    if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        out.type = dns::typeA;
        out.address.assign(b.begin(), b.end());
    } else {
        const auto b = a.to_v6().to_bytes();
        out.type = dns::typeAAAA;
        out.address.assign(b.begin(), b.end());
    }
    return out;
}

} // namespace

// Both parameters are references and must outlive the awaited call; answerUdp and serveTcp hold
// them in their own frames. The header is read first because even a message parse rejects needs
// its id and flags for the error reply.
asio::awaitable<dns::Bytes> answerQuery(const std::shared_ptr<const Resolver>& resolver, const dns::Bytes& query)
{
    const auto header = dns::peekHeader(query);
    if (!header)
        co_return dns::Bytes{};
    const auto [id, flags] = *header;
    if (flags & 0x8000)
        co_return dns::Bytes{}; // a response sent to us: answering it could start a loop
    const auto message = dns::parse(query);
    if (!message) {
        if (dnsDebugLog())
            Log::debug("DNS listener: a malformed query, answered FORMERR");
        co_return dns::buildError(id, flags, dns::formErr);
    }
    if (message->opcode() != 0)
        co_return dns::buildError(id, flags, dns::notImp);
    if (message->questions.size() != 1)
        co_return dns::buildError(id, flags, dns::formErr);
    if (!resolver)
        co_return dns::buildError(id, flags, dns::refused);
    const auto& q = message->questions.front();
    // Exactly one question is known by now, so the errors from here on echo it through
    // buildResponse instead of sending a bare header.
    if (q.klass != dns::classIN)
        co_return dns::buildResponse(*message, dns::notImp, {});
    const std::string type(dns::typeName(q.type));
    if (q.name.empty())
        co_return dns::buildResponse(*message, dns::refused, {});
    if (q.type != dns::typeA && q.type != dns::typeAAAA) {
        try {
            // The client's own bytes are handed over and the reply is returned without being read
            // here, so this works for record types the code does not know.
            auto reply = co_await resolver->forward(query, q.name);
            if (dnsDebugLog())
                Log::debug("DNS listener: " + q.name + " " + type + " passed on");
            co_return reply;
        } catch (const std::exception& e) {
            Log::warning("DNS listener: " + q.name + " " + type + ": " + e.what());
            co_return dns::buildResponse(*message, dns::servFail, {});
        }
    }
    // In this mode an AAAA query gets NOERROR without answers: the name exists but has no IPv6
    // address, which leaves the client with the A record.
    if (resolver->fakeIpMode() && !resolver->fakeIpExempt(q.name)) {
        std::vector<dns::Answer> answers;
        if (q.type == dns::typeA) {
            const auto fake = resolver->fakeIp()->addressFor(q.name);
            if (!fake)
                co_return dns::buildResponse(*message, dns::servFail, {});
            answers.push_back(answerOf(*fake, 1));
            if (dnsDebugLog())
                Log::debug("DNS listener: " + q.name + " A: fake address " + fake->to_string());
        }
        co_return dns::buildResponse(*message, dns::noError, answers);
    }
    try {
        const auto found = co_await resolver->lookup(q.name, q.type, Resolver::Use::direct);
        std::vector<dns::Answer> answers;
        // All addresses share the lookup's one TTL, and a TTL of 0 goes out as 1.
        for (const auto& a : found.addresses)
            answers.push_back(answerOf(a, std::max<std::uint32_t>(found.ttl, 1)));
        co_return dns::buildResponse(*message, found.rcode == dns::nxDomain ? dns::nxDomain : dns::noError, answers);
    } catch (const std::exception& e) {
        Log::warning("DNS listener: " + q.name + " " + type + ": " + e.what());
        co_return dns::buildResponse(*message, dns::servFail, {});
    }
}

// Everything the coroutines need. Each holds a shared_ptr to it as self, so it outlives the
// DnsListener until the last one ends. The lock guards resolver alone; stopped and the two
// counters are plain values, so code touching them must not run concurrently.
struct DnsListener::State : std::enable_shared_from_this<DnsListener::State> {
    explicit State(const asio::any_io_executor& executor) : udpSocket(executor), acceptor(executor) {}

    udp::socket udpSocket;
    tcp::acceptor acceptor;
    bool stopped = false;
    std::size_t inFlight = 0;
    std::size_t tcpClients = 0;
    mutable std::mutex lock;
    std::shared_ptr<const Resolver> resolver;
    // Tunnels into the TCP side are refused while it is open.
    std::optional<OwnListener> own;

    // Hands out a copy under the lock, so a query keeps the resolver it started with when
    // setResolver swaps it meanwhile.
    std::shared_ptr<const Resolver> current() const
    {
        const std::lock_guard guard(lock);
        return resolver;
    }

    asio::awaitable<void> serveUdp(std::shared_ptr<State> self)
    {
        dns::Bytes buffer(dns::maxMessageBytes);
        while (!stopped) {
            udp::endpoint from;
            auto [ec, n] = co_await udpSocket.async_receive_from(asio::buffer(buffer), from, asio::as_tuple(asio::use_awaitable));
            if (stopped || ec == asio::error::operation_aborted)
                break;
            if (ec)
                continue;
            // Copied because the next receive overwrites buffer while this query may still be
            // waiting for its answer.
            dns::Bytes query(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            if (inFlight >= maxInFlight) {
                // Tells the client at once instead of letting it time out. Responses get no reply
                // here either, as in answerQuery.
                if (const auto header = dns::peekHeader(query); header && !(header->second & 0x8000)) {
                    const auto busy = dns::buildError(header->first, header->second, dns::servFail);
                    boost::system::error_code ignored;
                    udpSocket.send_to(asio::buffer(busy), from, 0, ignored);
                }
                continue;
            }
            // Counted before the spawn, so coroutines that have not started yet are included;
            // answerUdp counts down.
            ++inFlight;
            asio::co_spawn(udpSocket.get_executor(), answerUdp(self, std::move(query), from), asio::detached);
        }
    }

    asio::awaitable<void> answerUdp([[maybe_unused]] std::shared_ptr<State> self, dns::Bytes query, udp::endpoint from)
    {
        const auto resolver = current();
        auto reply = co_await answerQuery(resolver, query);
        // Ahead of the early return, so a query that gets no reply frees its slot too.
        --inFlight;
        if (reply.empty() || stopped)
            co_return;
        // Longer than the asker takes in a datagram (512 bytes without EDNS, else what it
        // offers): the header says so and the client asks again over TCP.
        // No asker takes less than 512 bytes, so only a longer answer needs the query read again.
        if (reply.size() > 512 && query.size() >= 12) {
            // With an offer of 1232 a reply of 1500 bytes is cut and one of 1200 goes out whole;
            // without EDNS both are cut.
            const auto asked = dns::parse(query);
            if (reply.size() > (asked ? dns::udpAnswerLimit(*asked) : std::size_t(512)))
                reply = dns::truncated(reply, asked && asked->ednsPayload);
        }
        co_await udpSocket.async_send_to(asio::buffer(reply), from, asio::as_tuple(asio::use_awaitable));
    }

    asio::awaitable<void> acceptTcp(std::shared_ptr<State> self)
    {
        while (!stopped) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (stopped || ec == asio::error::operation_aborted)
                break;
            if (ec)
                continue;
            if (tcpClients >= maxTcpClients)
                continue; // closed at once
            ++tcpClients;
            asio::co_spawn(acceptor.get_executor(), serveTcp(self, std::move(socket)), asio::detached);
        }
    }

    // Queries on one connection are handled in turn, so answers leave in the order asked. The
    // timer covers reading only, not the lookup or the write.
    asio::awaitable<void> serveTcp([[maybe_unused]] std::shared_ptr<State> self, tcp::socket socket)
    {
        auto executor = socket.get_executor();
        for (;;) {
            std::uint8_t head[2];
            asio::steady_timer idle(executor, tcpIdle);
            // Whichever finishes first cancels the other. as_tuple lets a failed read count as
            // finished, so index 1 means the time ran out, while index 0 still needs its error
            // code checked.
            auto got = co_await (asio::async_read(socket, asio::buffer(head), asio::as_tuple(asio::use_awaitable)) ||
                                 idle.async_wait(asio::as_tuple(asio::use_awaitable)));
            if (got.index() == 1 || std::get<0>(std::get<0>(got)) || stopped)
                break;
            // Big-endian: 0x01 0x2C is 300 bytes. A length of 0 makes an empty query, which gets
            // no reply and ends the connection.
            const std::size_t length = static_cast<std::size_t>(head[0]) << 8 | head[1];
            dns::Bytes query(length);
            idle.expires_after(tcpIdle);
            auto body = co_await (asio::async_read(socket, asio::buffer(query), asio::as_tuple(asio::use_awaitable)) ||
                                  idle.async_wait(asio::as_tuple(asio::use_awaitable)));
            if (body.index() == 1 || std::get<0>(std::get<0>(body)) || stopped)
                break;
            const auto resolver = current();
            const auto reply = co_await answerQuery(resolver, query);
            if (reply.empty())
                break;
            // Two length bytes, then the answer.
            dns::Bytes framed(reply.size() + 2);
            framed[0] = static_cast<std::uint8_t>(reply.size() >> 8);
            framed[1] = static_cast<std::uint8_t>(reply.size());
            std::copy(reply.begin(), reply.end(), framed.begin() + 2);
            auto [wec, written] = co_await asio::async_write(socket, asio::buffer(framed), asio::as_tuple(asio::use_awaitable));
            if (wec || stopped)
                break;
        }
        // The loop is left by break, not co_return, so that each of its exits gives the slot back
        // here.
        --tcpClients;
    }
};

DnsListener::DnsListener(asio::any_io_executor executor) : m_executor(std::move(executor)) {}

// The coroutines keep State alive, so without stop they would go on serving after the listener is
// gone.
DnsListener::~DnsListener()
{
    stop();
}

bool DnsListener::listening() const
{
    return m_state != nullptr;
}

// m_pending keeps the resolver for the State that a later start makes, so the order of the two
// calls does not matter.
void DnsListener::setResolver(std::shared_ptr<const Resolver> resolver)
{
    if (m_state) {
        const std::lock_guard guard(m_state->lock);
        m_state->resolver = resolver;
    }
    m_pending = std::move(resolver);
}

// Returns an empty string on success, and also when an empty listen turns the listener off;
// otherwise the reason. The old listener is stopped before the new address is read, so after an
// error nothing is listening.
std::string DnsListener::start(const std::string& listen, bool allowLan)
{
    if (m_state && listen == m_listen && allowLan == m_allowLan)
        return {};
    stop();
    if (listen.empty())
        return {};
    std::string host;
    std::string port;
    // "[::1]:53" gives host "::1" and port "53"; the brackets set the address's own colons apart
    // from the one before the port.
    if (!listen.empty() && listen.front() == '[') {
        const auto close = listen.find(']');
        if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':')
            return "'" + listen + "' is not an address and port";
        host = listen.substr(1, close - 1);
        port = listen.substr(close + 2);
    } else {
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos)
            return "'" + listen + "' is not an address and port";
        host = listen.substr(0, colon);
        port = listen.substr(colon + 1);
    }
    boost::system::error_code ec;
    // ":53" stands for all IPv4 addresses. A name such as "localhost" is refused, as make_address
    // reads only literals.
    auto address = host.empty() ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::make_address(host, ec);
    unsigned number = 0;
    // Checking for one to five digits first means stoul cannot throw; 0 and anything above 65535
    // then fail the range test.
    const bool portOk = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
                        (number = static_cast<unsigned>(std::stoul(port))) > 0 && number <= 65535;
    if (ec || !portOk)
        return "'" + listen + "' is not an address and port";
    if (!allowLan && !address.is_loopback()) {
        // Without allow-lan nothing but this machine reaches the core.
        address = address.is_v6() ? asio::ip::address(asio::ip::address_v6::loopback()) : asio::ip::address(asio::ip::address_v4::loopback());
    }
    // Kept local until every step has succeeded: an early return destroys it and closes what was
    // opened. Each step runs only while ec is clear, so ec holds the first failure.
    auto state = std::make_shared<State>(m_executor);
    const udp::endpoint udpAt(address, static_cast<std::uint16_t>(number));
    const tcp::endpoint tcpAt(address, static_cast<std::uint16_t>(number));
    state->udpSocket.open(udpAt.protocol(), ec);
    if (!ec)
        state->udpSocket.bind(udpAt, ec);
    if (!ec)
        state->acceptor.open(tcpAt.protocol(), ec);
    if (!ec)
        state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        state->acceptor.bind(tcpAt, ec);
    if (!ec)
        state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return "cannot listen on " + tcpAt.address().to_string() + ":" + port + ": " + ec.message();
    // Needs no lock, as nothing else can reach this State before the coroutines are spawned.
    state->resolver = m_pending;
    state->own.emplace(tcpAt);
    asio::co_spawn(m_executor, state->serveUdp(state), asio::detached);
    asio::co_spawn(m_executor, state->acceptTcp(state), asio::detached);
    m_state = std::move(state);
    m_listen = listen;
    m_allowLan = allowLan;
    Log::info("DNS listener on " + tcpAt.address().to_string() + ":" + port + " (UDP and TCP)");
    return {};
}

void DnsListener::stop()
{
    if (!m_state)
        return;
    // Set before the close, so coroutines woken by it see the flag. Accepted TCP connections are
    // not closed here; they end at their next check of stopped, or when tcpIdle runs out.
    m_state->stopped = true;
    boost::system::error_code ignored;
    m_state->udpSocket.close(ignored);
    m_state->acceptor.close(ignored);
    // Coroutines may keep State alive for a while yet, so own is cleared now instead of with it.
    m_state->own.reset();
    m_state.reset();
    m_listen.clear();
}

} // namespace tarnvik
