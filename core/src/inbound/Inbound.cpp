#include "inbound/Inbound.h"

#include "dns/Resolver.h"
#include "inbound/InboundHead.h"
#include "inbound/IoThreads.h"
#include "inbound/Registry.h"
#include "link/Log.h"
#include "outbound/Outbound.h"
#include "outbound/ProxyRuntime.h"
#include "rules/Rules.h"

#include <boost/asio.hpp>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/filter.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cstring>
#include <fstream>
#include <list>
#include <random>
#include <sstream>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t bufferBytes = 4 * 1024; // first read; grows for long request heads
constexpr std::size_t pipeBytes = 1024 * 1024;
// A relay copies through a buffer of this size until one read fills it; from then on the
// transfer is a bulk one and moves through a splice pipe.
constexpr std::size_t copyBytes = 16 * 1024;
// What a relay that waits for its next bytes reads them into: small, since an idle connection
// holds it (a larger answer continues at once through the thread's buffer).
constexpr std::size_t waitBytes = 2 * 1024;
// Two full shadowsocks chunks (0x3FFF each): a read sealed on its way up fills them exactly.
constexpr std::size_t relayBytes = 2 * 0x3FFF;
constexpr std::size_t maxHeadBytes = 64 * 1024;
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

// How many connections may wait for their request head at once on each lane: a quarter of the
// descriptors the process may open, shared among the lanes, so that half-sent requests alone
// never take the descriptors that clients with a request need.
std::size_t waitingHeadsPerLane(std::size_t lanes)
{
    rlimit files{};
    const std::size_t descriptors = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                        ? static_cast<std::size_t>(files.rlim_cur)
                                        : std::size_t(1) << 20;
    return std::max<std::size_t>(8, descriptors / 4 / std::max<std::size_t>(1, lanes));
}

// Empty splice pipes kept for the next connection: making one costs three system calls and
// closing it two more, a large share of a short connection's cost. Only a pipe that was drained
// comes back, so no connection ever sees another's bytes.
class PipePool {
public:
    ~PipePool()
    {
        for (auto [readEnd, writeEnd] : m_free) {
            ::close(readEnd);
            ::close(writeEnd);
        }
    }
    bool take(int (&pipe)[2])
    {
        if (!m_free.empty()) {
            pipe[0] = m_free.back()[0];
            pipe[1] = m_free.back()[1];
            m_free.pop_back();
            return true;
        }
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        ::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(pipeBytes));
        return true;
    }
    void give(int (&pipe)[2], bool drained)
    {
        if (drained && m_free.size() < maxKept) {
            m_free.push_back({pipe[0], pipe[1]});
        } else {
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
        pipe[0] = pipe[1] = -1;
    }

private:
    static constexpr std::size_t maxKept = 32;
    std::vector<std::array<int, 2>> m_free;
};

PipePool& pipePool()
{
    thread_local PipePool pool;
    return pool;
}

// Short exchanges pass through here; a relay never suspends while its bytes are in it.
char* copyBuffer()
{
    thread_local std::array<char, copyBytes> buffer;
    return buffer.data();
}

asio::awaitable<bool> sendText(tcp::socket& socket, const std::string& data)
{
    co_return !co_await sendAll(socket, asio::buffer(data));
}

// A random id in the form 8-4-4-4-12 hex digits.
std::string newId()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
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
        std::tm tm{};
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

// The local process that owns the client end of a loopback connection, from /proc.
std::pair<std::string, std::int64_t> findProcess(std::uint16_t sourcePort)
{
    std::string inode;
    std::int64_t uid = 0;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", sourcePort);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (inode.empty() && std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uidText, timeout, node;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uidText >> timeout >> node;
            if (local.size() > 5 && local.compare(local.size() - 5, 5, portHex) == 0 && state == "01") {
                inode = node;
                uid = std::atoll(uidText.c_str());
            }
        }
        if (!inode.empty())
            break;
    }
    if (inode.empty() || inode == "0")
        return {};
    const std::string wanted = "socket:[" + inode + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    std::string name;
    while (name.empty()) {
        dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        while (dirent* fd = ::readdir(fds)) {
            char target[64];
            const auto n = ::readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && wanted.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                std::ifstream comm(base + "/comm");
                std::getline(comm, name);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return {name, uid};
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

// A relay direction's buffer through an upstream that transforms the stream: small while the
// connection only trickles or sits idle (most of them, most of the time), the full size from
// the first read that takes most of it, which marks a transfer. Most, not all: a stream that
// hands out whole frames only leaves the rest empty when the next frame does not fit (vmess
// servers send chunks of a little under 2 KiB), and would otherwise never grow the buffer and
// pass a bulk transfer on one small write per chunk.
class RelayBuffer {
public:
    asio::mutable_buffer room() { return asio::buffer(m_data.get(), m_size); }
    char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    void filled(std::size_t n)
    {
        if (n > m_size / 2 && m_size < relayBytes) {
            m_size = relayBytes;
            m_data = std::make_unique_for_overwrite<char[]>(m_size);
        }
    }

private:
    std::size_t m_size = waitBytes;
    std::unique_ptr<char[]> m_data = std::make_unique_for_overwrite<char[]>(waitBytes);
};

struct Pipe {
    tcp::socket client;
    StreamPtr upstream;
    bool closed = false;

    explicit Pipe(tcp::socket s) : client(std::move(s)) {}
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

// Runs both directions of a relay at once and returns when both have ended. Lighter than the
// awaitable operators' parallel group, which sets up cancellation state nobody uses here: the
// directions end on their own (a read or write fails, or the other end closed). The wait for
// the first is a handler kept here, not a timer: arming a timer costs a system call.
asio::awaitable<void> bothDirections(asio::awaitable<void> first, asio::awaitable<void> second)
{
    const auto executor = co_await asio::this_coro::executor;
    // Owned by the first direction's completion alone, so a relay cut off at shutdown leaves
    // no cycle of owners behind: the second only looks whether the first is still running.
    struct Resume {
        virtual ~Resume() = default;
        virtual void run() = 0;
    };
    struct Join {
        bool firstOver = false;
        std::unique_ptr<Resume> waiting;
    };
    auto join = std::make_shared<Join>();
    const std::weak_ptr<Join> watch = join;
    asio::co_spawn(executor, std::move(first), [join = std::move(join), executor](std::exception_ptr) {
        join->firstOver = true;
        if (join->waiting)
            asio::post(executor, [resume = std::move(join->waiting)] { resume->run(); });
    });
    try {
        co_await std::move(second);
    } catch (const std::exception&) {
        // the first still runs on what this frame's caller holds: wait for it all the same
    }
    if (auto running = watch.lock(); running && !running->firstOver) {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [running = std::move(running)](auto handler) mutable {
                struct With final : Resume {
                    decltype(handler) h;
                    explicit With(decltype(handler)&& given) : h(std::move(given)) {}
                    void run() override { std::move(h)(); }
                };
                running->waiting = std::make_unique<With>(std::move(handler));
                running.reset();
            },
            asio::use_awaitable);
    }
}

// The two directions of a relay. The one that ends second need not pass its end on with a
// shutdown: both sockets are closed right after, and closing sends the same end of stream.
struct Halves {
    int ended = 0;
    bool endIsLast() { return ++ended == 2; }
};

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

struct MixedListener::State {
    // One listening socket per I/O thread, all bound to the port (SO_REUSEPORT); each takes
    // the connections spreadByProcessor() sends it and carries them on its own thread.
    struct HeadWatch;
    // A connection that has not sent its whole request yet.
    struct Waiting {
        tcp::socket* socket;
        std::chrono::steady_clock::time_point since;
        HeadWatch* watch;
    };
    struct Lane {
        asio::any_io_executor executor;
        std::optional<tcp::acceptor> acceptor;
        int handle = -1; // the acceptor's socket, for options set from the control thread
        // Touched by the lane's own thread only; the oldest first.
        std::list<Waiting> waiting;
        std::size_t maxWaiting = 8;
        std::chrono::steady_clock::time_point lastAcceptWarning{};
        std::size_t unreportedAcceptFailures = 0;
        // The sweep's wait, cancelled when the port closes: the sweep holds the state, which
        // would otherwise outlive the listener in the lane's event loop.
        asio::steady_timer* sweepWait = nullptr;

        // Closes the connection that has waited longest for its request; false when none waits.
        bool dropOldestWaiting()
        {
            if (waiting.empty())
                return false;
            Waiting oldest = waiting.front();
            waiting.pop_front();
            oldest.watch->listed = false;
            boost::system::error_code ec;
            oldest.socket->close(ec);
            return true;
        }
    };
    // Lists a connection among those waiting for their request while the head phase lasts.
    struct HeadWatch {
        Lane& lane;
        std::list<Waiting>::iterator entry;
        bool listed = true;

        HeadWatch(Lane& l, tcp::socket& socket) : lane(l)
        {
            while (lane.waiting.size() >= lane.maxWaiting && lane.dropOldestWaiting()) {
            }
            entry = lane.waiting.insert(lane.waiting.end(), Waiting{&socket, std::chrono::steady_clock::now(), this});
        }
        ~HeadWatch() { done(); }
        HeadWatch(const HeadWatch&) = delete;
        HeadWatch& operator=(const HeadWatch&) = delete;
        void done()
        {
            if (listed)
                lane.waiting.erase(entry);
            listed = false;
        }
    };
    // Connections of every lane, and the most there were since memory was last given back.
    struct Census {
        std::atomic<std::size_t> open = 0;
        std::atomic<std::size_t> peak = 0;
    };
    struct Counted {
        Census& census;
        explicit Counted(Census& c) : census(c)
        {
            const std::size_t now = ++census.open;
            std::size_t seen = census.peak.load();
            while (now > seen && !census.peak.compare_exchange_weak(seen, now)) {
            }
        }
        ~Counted() { --census.open; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    };
    IoThreads threads;
    std::vector<Lane> lanes;
    Census census;
    mutable std::mutex contextLock;
    std::shared_ptr<const InboundContext> context;
    std::atomic<std::uint64_t> generation = 0;
    // The keep-alive the accepted sockets take over from the listening ones.
    std::atomic<int> listenerKeepAlive = -1;

    std::shared_ptr<const InboundContext> currentContext() const
    {
        std::lock_guard lock(contextLock);
        return context;
    }

    // Accepted sockets inherit no-delay and keep-alive from the listening one, which spares
    // four system calls on every connection.
    void shareKeepAlive()
    {
        const auto ctx = currentContext();
        if (lanes.empty() || !ctx)
            return;
        const int seconds = ctx->runtime->net()->keepAliveSeconds;
        if (seconds == listenerKeepAlive)
            return;
        bool ok = true;
        const int on = 1;
        const int keepAlive = seconds > 0 ? 1 : 0;
        for (const auto& lane : lanes) {
            ok = ::setsockopt(lane.handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 && ok;
            ok = ::setsockopt(lane.handle, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive) == 0 && ok;
            if (seconds > 0) {
                ::setsockopt(lane.handle, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
                ::setsockopt(lane.handle, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
            }
        }
        listenerKeepAlive = ok ? seconds : -1;
    }

    asio::awaitable<void> acceptLoop(std::shared_ptr<State> self, std::size_t lane, std::uint64_t generation);
    // Once a second: ends the head phase of connections past its deadline, follows the
    // descriptor limit (read when the port opens, too), and gives back memory after many
    // connections have closed.
    asio::awaitable<void> sweepLoop(std::shared_ptr<State> self, std::size_t lane, std::uint64_t generation);
    void acceptFailed(Lane& lane, int error);
    asio::awaitable<void> session(std::shared_ptr<State> self, std::size_t lane, std::shared_ptr<const InboundContext> ctx,
                                  tcp::socket socket, tcp::endpoint peer);
    asio::awaitable<void> pump(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters, tcp::socket& from, tcp::socket& to,
                               bool upload, Halves& halves);
    // For upstreams that transform the bytes (encrypted proxies, TLS): through a buffer
    // of our own, one per direction for the connection's lifetime.
    asio::awaitable<void> pumpUp(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters, tcp::socket& from, Stream& to,
                                 Halves& halves);
    asio::awaitable<void> pumpDown(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters, Stream& from, tcp::socket& to,
                                   std::string where, Halves& halves);
};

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
            // Out of descriptors: a connection that has not even sent its request gives way.
            if ((error == EMFILE || error == ENFILE) && lane.dropOldestWaiting())
                continue;
            if (error == EMFILE || error == ENFILE) {
                for (auto& other : self->lanes) {
                    if (&other != &lane)
                        asio::post(other.executor, [self, other = &other] { other->dropOldestWaiting(); });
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
        asio::co_spawn(lane.executor, self->session(self, index, std::move(ctx), std::move(socket), peer), [](std::exception_ptr e) {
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

void MixedListener::State::acceptFailed(Lane& lane, int error)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lane.lastAcceptWarning < acceptWarningPeriod) {
        ++lane.unreportedAcceptFailures;
        return;
    }
    std::string text = "mixed port: accept failed: " + std::string(std::strerror(error));
    if (lane.unreportedAcceptFailures > 0)
        text += " (and " + std::to_string(lane.unreportedAcceptFailures) + " more times since the last report)";
    Log::warning(text);
    lane.lastAcceptWarning = now;
    lane.unreportedAcceptFailures = 0;
}

asio::awaitable<void> MixedListener::State::sweepLoop(std::shared_ptr<State> self, std::size_t index, std::uint64_t gen)
{
    Lane& lane = self->lanes[index];
    asio::steady_timer tick(lane.executor);
    lane.sweepWait = &tick;
    while (self->generation == gen) {
        lane.maxWaiting = waitingHeadsPerLane(self->lanes.size());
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

namespace {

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

asio::awaitable<void> MixedListener::State::pump(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
                                                 tcp::socket& from, tcp::socket& to, bool upload, Halves& halves)
{
    auto count = [&](std::size_t bytes) {
        if (ctx->traffic && bytes > 0) {
            ctx->traffic->add(upload ? bytes : 0, upload ? 0 : bytes);
            counters.add(upload ? bytes : 0, upload ? 0 : bytes);
        }
    };
    // A request or an answer is copied through the thread's buffer: no pipe to set up, and a
    // read that comes back short has emptied the socket, so the next one waits without first
    // trying. A read that fills the buffer marks a bulk transfer, which from then on moves
    // socket to pipe to socket inside the kernel (splice), never through our memory.
    // The client's first bytes often follow our reply before this starts; the upstream's answer
    // needs a round trip.
    // A wait reads into a small buffer of the direction's own, taken at its first wait.
    bool bulk = false;
    std::unique_ptr<char[]> own;
    for (bool waitFirst = !upload;;) {
        char* buffer = copyBuffer();
        auto [rec, n] = waitFirst ? std::tuple{asio::error::would_block, std::size_t(0)} : tryReceive(from, asio::buffer(buffer, copyBytes));
        if (rec == asio::error::would_block) {
            if (!own)
                own = std::make_unique_for_overwrite<char[]>(waitBytes);
            buffer = own.get();
            std::tie(rec, n) = co_await receiveSome(from, asio::buffer(buffer, waitBytes), true);
        }
        if (rec || n == 0 || co_await sendAll(to, asio::buffer(buffer, n), true))
            break;
        count(n);
        if (n == copyBytes) {
            bulk = true;
            break;
        }
        waitFirst = n < waitBytes || buffer != own.get();
    }
    int pipe[2] = {-1, -1};
    std::size_t inPipe = 0;
    boost::system::error_code ec;
    // The flag lives in asio's own state; setting it again would cost a system call each time.
    if (bulk && !from.native_non_blocking())
        from.native_non_blocking(true, ec);
    if (bulk && !to.native_non_blocking())
        to.native_non_blocking(true, ec);
    // Once bytes have come, more are usually queued behind them: read again at once and wait
    // for the socket only when it has nothing, instead of a round through the reactor per chunk.
    bool tryRead = true;
    while (bulk) {
        if (inPipe == 0) {
            if (!tryRead) {
                auto [wec] = co_await from.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
                if (wec || !from.is_open())
                    break;
            }
            if (pipe[0] < 0 && !pipePool().take(pipe))
                break;
            const auto n = ::splice(from.native_handle(), nullptr, pipe[1], nullptr, pipeBytes, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n == 0)
                break; // end of stream
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    tryRead = false;
                    continue;
                }
                break;
            }
            inPipe = static_cast<std::size_t>(n);
            tryRead = true;
        }
        if (!to.is_open())
            break;
        const auto n = ::splice(pipe[0], nullptr, to.native_handle(), nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                break;
            auto [wec] = co_await to.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
            if (wec)
                break;
            continue;
        }
        inPipe -= static_cast<std::size_t>(n);
        count(static_cast<std::size_t>(n));
    }
    if (pipe[0] >= 0)
        pipePool().give(pipe, inPipe == 0);
    if (!halves.endIsLast())
        to.shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> MixedListener::State::pumpUp(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
                                                   tcp::socket& from, Stream& to, Halves& halves)
{
    RelayBuffer buffer;
    for (bool waitFirst = false;;) {
        auto [ec, n] = co_await receiveSome(from, buffer.room(), waitFirst);
        if (ec || n == 0)
            break;
        waitFirst = n < buffer.size(); // a short read emptied the socket
        try {
            co_await to.writeAll(asio::buffer(buffer.data(), n));
        } catch (const std::exception&) {
            break;
        }
        if (ctx->traffic) {
            ctx->traffic->add(n, 0);
            counters.add(n, 0);
        }
        buffer.filled(n);
    }
    try {
        co_await to.writeAll(asio::const_buffer()); // a client that sent nothing still gets its destination dialled
    } catch (const std::exception&) {
    }
    // Always passed on: an upstream that transforms the stream has its own end to send.
    halves.endIsLast();
    try {
        co_await to.finishSend();
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> MixedListener::State::pumpDown(std::shared_ptr<const InboundContext> ctx, ConnectionCounters& counters,
                                                     Stream& from, tcp::socket& to, std::string where, Halves& halves)
{
    RelayBuffer buffer;
    for (;;) {
        std::size_t n = 0;
        try {
            n = co_await from.readSome(buffer.room());
        } catch (const boost::system::system_error& e) {
            if (e.code() != asio::error::operation_aborted && e.code() != asio::error::connection_reset)
                Log::warning(where + ": " + e.what());
            break;
        } catch (const std::exception& e) {
            Log::warning(where + ": " + e.what());
            break;
        }
        if (n == 0)
            break;
        if (co_await sendAll(to, asio::buffer(buffer.data(), n)))
            break;
        if (ctx->traffic) {
            ctx->traffic->add(0, n);
            counters.add(0, n);
        }
        buffer.filled(n);
    }
    boost::system::error_code ec;
    if (!halves.endIsLast())
        to.shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> MixedListener::State::session(std::shared_ptr<State> self, std::size_t lane,
                                                    std::shared_ptr<const InboundContext> ctx, tcp::socket socket,
                                                    tcp::endpoint peer)
{
    const Counted counted(self->census);
    const auto net = ctx->runtime->net();
    if (net->keepAliveSeconds != self->listenerKeepAlive)
        applyKeepAlive(socket, net->keepAliveSeconds);
    auto pipe = std::make_shared<Pipe>(std::move(socket));
    tcp::socket& client = pipe->client;
    HeadWatch head(self->lanes[lane], client);

    InBuffer in;
    if (!co_await in.need(client, 1))
        co_return;
    Protocol protocol;
    Target target;
    std::optional<asio::ip::address> literal; // the target, when it is an address
    std::string forward; // sent upstream before relaying: a rewritten request, early data
    // For the log lines of refused requests only.
    const auto from = [&peer] { return peer.address().to_string() + ":" + std::to_string(peer.port()); };
    if (in.byte(0) == 5) {
        protocol = Protocol::Socks5;
        inbound::SocksGreeting greeting;
        do {
            greeting = inbound::readSocksGreeting(std::string_view(in.at(), in.size()));
        } while (in.size() < greeting.need && co_await in.need(client, greeting.need));
        if (in.size() < greeting.need)
            co_return;
        in.consume(greeting.need);
        const std::string choice = greeting.noAuth ? std::string("\x05\x00", 2) : std::string("\x05\xff", 2);
        if (!co_await sendText(client, choice) || !greeting.noAuth)
            co_return;
        inbound::SocksRequest request;
        for (bool waitFirst = true;; waitFirst = false) {
            request = inbound::readSocksRequest(std::string_view(in.at(), in.size()));
            if (request.failure || in.size() >= request.need || !co_await in.need(client, request.need, waitFirst))
                break;
        }
        if (!request.failure && in.size() < request.need)
            co_return;
        if (request.failure) {
            Log::warning("mixed port: SOCKS5 request from " + from() + " refused (reply code " +
                         std::to_string(static_cast<int>(request.failure)) + ")");
            const std::string reply{'\x05', request.failure, '\x00', '\x01', 0, 0, 0, 0, 0, 0};
            co_await sendText(client, reply);
            co_return;
        }
        target.host = request.address ? addressText(*request.address) : std::move(request.host);
        target.port = request.port;
        literal = request.address;
        in.consume(request.need);
    } else {
        inbound::HeadScanner scanner;
        auto state = scanner.scan(std::string_view(in.at(), in.size()));
        while (state == inbound::HeadScanner::State::More) {
            if (!co_await in.need(client, in.size() + 1))
                co_return;
            state = scanner.scan(std::string_view(in.at(), in.size()));
        }
        auto answer = [&](const std::string& status) -> asio::awaitable<void> {
            const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            co_await sendText(client, reply);
        };
        if (state == inbound::HeadScanner::State::Refused) {
            Log::warning("mixed port: request from " + from() + " refused: " + scanner.reason());
            co_await answer(scanner.refusal());
            co_return;
        }
        auto request = inbound::parseHttpRequest(std::string_view(in.at(), scanner.headLength()));
        in.consume(scanner.consumed());
        if (!request.refusal.empty()) {
            Log::warning("mixed port: malformed request from " + from());
            co_await answer(request.refusal);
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
        if (protocol == Protocol::Socks5) {
            const std::string reply{'\x05', rejected ? '\x02' : '\x04', '\x00', '\x01', 0, 0, 0, 0, 0, 0};
            co_await sendText(client, reply);
        } else {
            const std::string reply = std::string("HTTP/1.1 ") + (rejected ? "403 Forbidden" : "502 Bad Gateway") +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            co_await sendText(client, reply);
        }
    };
    if (hostOnly) {
        Log::warning(target.text() + " refused: a client on the LAN (" + from() +
                     ") may not reach this host's loopback or link-local addresses");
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
    const bool answerFirst = protocol != Protocol::HttpPlain && !route->hops.empty() && !route->hops.back()->confirmsTarget();
    auto answerOpened = [&]() -> asio::awaitable<bool> {
        if (protocol == Protocol::Socks5) {
            const std::string reply{'\x05', '\x00', '\x00', '\x01', 0, 0, 0, 0, 0, 0};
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
    if (ctx->onlyProxyTraffic && ctx->traffic &&
        std::none_of(route->hops.begin(), route->hops.end(), [](Outbound* hop) { return hop->server().has_value(); }))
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
        co_await bothDirections(pump(ctx, *counters, client, raw, true, halves), pump(ctx, *counters, raw, client, false, halves));
    } else {
        const std::string where = target.text() + " via '" + targetName + "'";
        Halves halves;
        co_await bothDirections(pumpUp(ctx, *counters, client, upstream, halves),
                                 pumpDown(ctx, *counters, upstream, client, where, halves));
    }
    if (ctx->connections && !pipe->closed)
        ctx->connections->remove(id);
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
    auto openAll = [&](const asio::ip::address& address) {
        ec.clear();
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
                lane.maxWaiting = waitingHeadsPerLane(state.lanes.size());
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
}

} // namespace tarnvik
