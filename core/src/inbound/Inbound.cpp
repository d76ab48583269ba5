#include "inbound/Inbound.h"

#include "base/Log.h"
#include "inbound/ListenerState.h"

#include <boost/asio.hpp>

#include <linux/filter.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// How long a client may take for all it sends before its request is known (the SOCKS5 greeting
// and request, or the HTTP request head); half-sent requests would otherwise hold a descriptor
// for ever. TARNVIK_HEAD_DEADLINE_MS sets another (tests).
constexpr auto headDeadline = std::chrono::seconds(30);
// A failed accept is reported at most this often, with the count of those not reported.
constexpr auto acceptWarningPeriod = std::chrono::seconds(5);
// Once this many connections were open at once and half of them have closed, the memory they
// held is given back to the system.
constexpr std::size_t trimAfterConnections = 1024;

std::chrono::milliseconds headDeadlineInUse()
{
    static const auto deadline = [] {
        const char* text = std::getenv("TARNVIK_HEAD_DEADLINE_MS");
        const long long ms = text ? std::atoll(text) : 0;
        return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(headDeadline);
    }();
    return deadline;
}

std::size_t descriptorLimit()
{
    rlimit files{};
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
               ? static_cast<std::size_t>(files.rlim_cur)
               : std::size_t(1) << 20;
}

// How many connections may wait for their request head at once on each lane: a quarter of the
// descriptors the process may open, shared among the lanes, so that half-sent requests alone
// never take the descriptors that clients with a request need. One client address may hold half
// of them (Lane::maxWaitingPerSource).
std::size_t waitingHeadsPerLane(std::size_t descriptors, std::size_t lanes)
{
    return std::max<std::size_t>(8, descriptors / 4 / std::max<std::size_t>(1, lanes));
}

// A connection is taken by the lane of the processor its first packet arrived on (each lane's
// thread stays on one processor: IoThreads): on loopback that is the processor the client runs
// on, so a client's connections land on one lane, whose thread and caches are warm, and
// clients on different processors on different lanes. Without it the kernel picks a lane by a
// hash of the addresses, which sends each new connection of the same client to another lane
// and lets a few clients crowd one lane while others idle. The lanes are numbered in the order
// they began to listen, and processor c goes to lane c modulo their number: the lane kept on c
// when the process may run on every processor (the usual case); under a narrower set the
// connections of other processors are folded onto the lanes.
void spreadByProcessor(int handle, std::size_t lanes)
{
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_CPU)},
        {BPF_ALU | BPF_MOD | BPF_K, 0, 0, static_cast<std::uint32_t>(lanes)},
        {BPF_RET | BPF_A, 0, 0, 0},
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (::setsockopt(handle, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
        Log::debug(std::string("mixed port: connections are spread by the kernel's hash: ") + std::strerror(errno));
}

} // namespace

asio::awaitable<void> MixedListener::State::acceptLoop(std::shared_ptr<State> self, std::size_t index, std::uint64_t gen)
{
    Lane& lane = self->lanes[index];
    while (self->generation == gen && lane.acceptor) {
        // Taken non-blocking and close-on-exec at once, with the peer's address: no system calls
        // of their own for either. The listening socket is waited on only when it has nothing.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(lane.acceptor->native_handle(), reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                auto [ec] = co_await lane.acceptor->async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
                if (self->generation != gen || !lane.acceptor || ec == asio::error::operation_aborted)
                    co_return;
                continue;
            }
            self->acceptFailed(lane, error);
            // Out of descriptors: a connection that has not even sent its request gives way, one of
            // the address that holds the most of them.
            if ((error == EMFILE || error == ENFILE) && lane.dropFromLargestSource())
                continue;
            if (error == EMFILE || error == ENFILE) {
                for (auto& other : self->lanes) {
                    if (&other != &lane)
                        asio::post(other.executor, [self, other = &other] { other->dropFromLargestSource(); });
                }
            }
            asio::steady_timer pause(lane.executor, std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            if (self->generation != gen || !lane.acceptor)
                co_return;
            continue;
        }
        tcp::endpoint peer;
        std::memcpy(peer.data(), &address, std::min<std::size_t>(length, peer.capacity()));
        peer.resize(std::min<std::size_t>(length, peer.capacity()));
        tcp::socket socket(lane.executor);
        if (adoptSocket(socket, peer.protocol(), fd))
            continue;
        auto ctx = self->currentContext();
        if (!ctx)
            continue;
        asio::co_spawn(lane.executor, self->session(self, index, std::move(ctx), std::move(socket), peer), [](const std::exception_ptr& e) {
            if (!e)
                return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                Log::warning(std::string("connection failed: ") + ex.what());
            }
        });
        // The new session ran up to its first wait; what became ready meanwhile goes before
        // the next accept. Taking a whole backlog at once would hold every other connection of
        // the lane (and this one's first answer) behind it.
        co_await asio::post(lane.executor, asio::use_awaitable);
    }
}

void MixedListener::State::ThrottledWarning::log(const std::string& text)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last < acceptWarningPeriod) {
        ++unreported;
        return;
    }
    Log::warning(unreported > 0 ? text + " (and " + std::to_string(unreported) + " more times since the last report)"
                                : text);
    last = now;
    unreported = 0;
}

void MixedListener::State::acceptFailed(Lane& lane, int error)
{
    lane.acceptWarning.log("mixed port: accept failed: " + std::string(std::strerror(error)));
}

void MixedListener::State::followDescriptorLimit()
{
    const std::size_t descriptors = descriptorLimit();
    // Two descriptors each: two thirds of them at most, beside the quarter for waiting heads.
    std::lock_guard guard(tunnels.lock);
    tunnels.max = std::max<std::size_t>(16, descriptors / 3);
    tunnels.maxPerSource = std::max<std::size_t>(8, tunnels.max / 2);
}

asio::awaitable<void> MixedListener::State::sweepLoop(std::shared_ptr<State> self, std::size_t index, std::uint64_t gen)
{
    Lane& lane = self->lanes[index];
    asio::steady_timer tick(lane.executor);
    lane.sweepWait = &tick;
    while (self->generation == gen) {
        lane.maxWaiting = waitingHeadsPerLane(descriptorLimit(), self->lanes.size());
        if (index == 0)
            self->followDescriptorLimit();
        const auto overdue = std::chrono::steady_clock::now() - headDeadlineInUse();
        while (!lane.waiting.empty() && lane.waiting.front().since <= overdue)
            lane.dropOldestWaiting();
        if (index == 0) {
            const std::size_t peak = self->census.peak;
            const std::size_t open = self->census.open;
            if (peak >= trimAfterConnections && open <= peak / 2) {
                self->census.peak = open;
                ::malloc_trim(0);
            }
        }
        tick.expires_after(std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), headDeadlineInUse() / 4));
        co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (lane.sweepWait == &tick)
        lane.sweepWait = nullptr;
}

MixedListener::MixedListener(asio::any_io_executor executor)
    : m_executor(std::move(executor)), m_state(std::make_shared<State>())
{
}

MixedListener::~MixedListener()
{
    stop();
    m_state->threads.stop();
    std::lock_guard lock(m_state->contextLock);
    m_state->context.reset();
}

void MixedListener::setContext(std::shared_ptr<const InboundContext> context)
{
    {
        std::lock_guard lock(m_state->contextLock);
        m_state->context = std::move(context);
    }
    m_state->shareKeepAlive();
}

bool MixedListener::listening() const
{
    return m_listening;
}

std::string MixedListener::start(int port, bool allowLan)
{
    stop();
    m_port = port;
    m_allowLan = allowLan;
    if (port <= 0)
        return {};
    State& state = *m_state;
    if (state.lanes.empty()) {
        state.threads.start();
        state.lanes.resize(state.threads.size());
        for (std::size_t i = 0; i < state.lanes.size(); ++i)
            state.lanes[i].executor = state.threads.executor(i);
    }
    boost::system::error_code ec;
    auto open = [&](tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool share) {
        acceptor.open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6())
            acceptor.set_option(asio::ip::v6_only(false), ec);
        if (!ec)
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        const int on = 1;
        if (!ec && share && ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
            ec.assign(errno, boost::system::system_category());
        if (!ec)
            acceptor.bind(endpoint, ec);
    };
    asio::ip::address bound;
    auto openAll = [&](const asio::ip::address& address) {
        ec.clear();
        bound = address;
        const tcp::endpoint endpoint(address, static_cast<std::uint16_t>(port));
        {
            // Sharing the port among our own sockets must not let us share it with anyone else's:
            // a socket that does not share finds out whether the port is free.
            tcp::acceptor probe(m_executor);
            open(probe, endpoint, false);
        }
        for (std::size_t i = 0; i < state.lanes.size() && !ec; ++i) {
            state.threads.runOn(i, [&] {
                State::Lane& lane = state.lanes[i];
                lane.acceptor.emplace(lane.executor);
                open(*lane.acceptor, endpoint, true);
                if (!ec)
                    lane.acceptor->listen(asio::socket_base::max_listen_connections, ec);
                if (!ec)
                    lane.acceptor->non_blocking(true, ec);
                lane.handle = lane.acceptor->native_handle();
                lane.maxWaiting = waitingHeadsPerLane(descriptorLimit(), state.lanes.size());
            });
        }
        if (ec)
            closeLanes();
        else if (state.lanes.size() > 1)
            spreadByProcessor(state.lanes.front().handle, state.lanes.size());
    };
    if (allowLan) {
        openAll(asio::ip::address_v6::any());
        if (ec)
            openAll(asio::ip::address_v4::any());
    } else {
        openAll(asio::ip::address_v4::loopback());
    }
    if (ec)
        return "cannot listen on port " + std::to_string(port) + ": " + ec.message();
    m_listening = true;
    m_own.emplace(tcp::endpoint(bound, static_cast<std::uint16_t>(port)));
    state.followDescriptorLimit();
    state.listenerKeepAlive = -1;
    state.shareKeepAlive();
    const auto generation = ++state.generation;
    for (std::size_t i = 0; i < state.lanes.size(); ++i) {
        asio::co_spawn(state.lanes[i].executor, state.acceptLoop(m_state, i, generation), asio::detached);
        asio::co_spawn(state.lanes[i].executor, state.sweepLoop(m_state, i, generation), asio::detached);
    }
    Log::info(std::string("mixed port listening on ") + (allowLan ? "all addresses" : "127.0.0.1") + ":" +
              std::to_string(port));
    return {};
}

void MixedListener::closeLanes()
{
    State& state = *m_state;
    for (std::size_t i = 0; i < state.lanes.size(); ++i) {
        state.threads.runOn(i, [&] {
            State::Lane& lane = state.lanes[i];
            if (lane.acceptor) {
                boost::system::error_code ec;
                lane.acceptor->close(ec);
                lane.acceptor.reset();
            }
            if (lane.sweepWait)
                lane.sweepWait->cancel();
            lane.handle = -1;
        });
    }
}

void MixedListener::stop()
{
    ++m_state->generation;
    if (m_listening || !m_state->lanes.empty())
        closeLanes();
    m_listening = false;
    m_own.reset();
}

} // namespace tarnvik
