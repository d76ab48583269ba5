#include "inbound/ListenerState.h"

#include "base/Log.h"
#include "inbound/Registry.h"
#include "net/Stream.h"

#include <boost/asio.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t pipeBytes = 1024 * 1024;
// A relay copies through a buffer of this size until one read fills it; from then on the
// transfer is a bulk one and moves through a splice pipe.
constexpr std::size_t copyBytes = 16 * 1024;
// What a relay that waits for its next bytes reads them into: small, since an idle connection
// holds it (a larger answer continues at once through the thread's buffer).
constexpr std::size_t waitBytes = 2 * 1024;
// Two full shadowsocks chunks (0x3FFF each): a read sealed on its way up fills them exactly.
constexpr std::size_t relayBytes = 2 * 0x3FFF;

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
            m_free.push_back({ pipe[0], pipe[1] });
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

} // namespace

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
    asio::co_spawn(executor, std::move(first), [join = std::move(join), executor](const std::exception_ptr&) {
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
                    explicit With(decltype(handler)&& given)
                        : h(std::move(given))
                    {
                    }
                    void run() override { std::move(h)(); }
                };
                running->waiting = std::make_unique<With>(std::move(handler));
                running.reset();
            },
            asio::use_awaitable);
    }
}

asio::awaitable<void> MixedListener::State::pump(std::shared_ptr<const InboundContext> ctx,
    ConnectionCounters& counters, tcp::socket& from, tcp::socket& to, bool upload, Halves& halves)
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
        auto [rec, n] = waitFirst ? std::tuple { asio::error::would_block, std::size_t(0) }
                                  : tryReceive(from, asio::buffer(buffer, copyBytes));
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
    int pipe[2] = { -1, -1 };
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
            const auto n = ::splice(
                from.native_handle(), nullptr, pipe[1], nullptr, pipeBytes, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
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
        const auto n
            = ::splice(pipe[0], nullptr, to.native_handle(), nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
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

asio::awaitable<void> MixedListener::State::pumpUp(std::shared_ptr<const InboundContext> ctx,
    ConnectionCounters& counters, tcp::socket& from, Stream& to, Halves& halves)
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

asio::awaitable<void> MixedListener::State::pumpDown(std::shared_ptr<const InboundContext> ctx,
    ConnectionCounters& counters, Stream& from, tcp::socket& to, std::string where, Halves& halves)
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

} // namespace tarnvik
