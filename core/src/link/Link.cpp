#include "link/Link.h"

#include "base/LineFramer.h"
#include "base/Log.h"
#include "service/CoreService.h"

#include <boost/asio.hpp>

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <algorithm>
#include <deque>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {
constexpr auto retryEvery = std::chrono::milliseconds(200);
constexpr auto retryFor = std::chrono::seconds(5);
} // namespace

// One connection: a read loop that feeds lines to the service and one writer that sends
// replies and events in the order they were queued.
class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(local::socket socket) : m_socket(std::move(socket)), m_holdTimer(m_socket.get_executor()) {}

    void send(std::string line)
    {
        if (!m_socket.is_open())
            return;
        line.push_back('\n');
        if (!m_held.empty()) {
            // What was held goes first, in one write with this line: the order stays as queued.
            m_held += line;
            line = std::move(m_held);
            m_held.clear();
        }
        write(std::move(line));
    }

    // A line that may wait a moment: the events the client shows in throttled views (new
    // connections, log lines). Held lines go out together, with the next line that may not
    // wait or after a few milliseconds, so a burst of connections costs one write, not one
    // each.
    void hold(const std::string& line)
    {
        if (!m_socket.is_open())
            return;
        m_held += line;
        m_held.push_back('\n');
        if (m_held.size() >= maxHeldBytes) {
            flushHeld();
            return;
        }
        if (m_holding)
            return;
        m_holding = true;
        m_holdTimer.expires_after(holdFor);
        m_holdTimer.async_wait([weak = weak_from_this()](const boost::system::error_code&) {
            if (auto self = weak.lock()) {
                self->m_holding = false;
                self->flushHeld();
            }
        });
    }

    void close()
    {
        m_holdTimer.cancel();
        boost::system::error_code ignored;
        m_socket.shutdown(local::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    void closeWhenFlushed(std::function<void()> then)
    {
        flushHeld();
        if (!m_writing) {
            close();
            then();
            return;
        }
        m_afterFlush = std::move(then);
    }

    asio::awaitable<void> readLoop(CoreService& service)
    {
        auto self = shared_from_this();
        LineFramer framer;
        std::array<char, 64 * 1024> buffer{};
        std::weak_ptr<Session> weak = self;
        auto reply = [weak](std::string line) {
            if (auto s = weak.lock())
                s->send(std::move(line));
        };
        auto onLine = [&](std::string_view line) { service.handleLine(line, reply); };
        auto onOversize = [](std::size_t bytes) {
            Log::warning("dropped a line of " + std::to_string(bytes) + " bytes: longer than the limit of " +
                         std::to_string(LineFramer::defaultLimit) + " bytes");
        };
        for (;;) {
            auto [ec, n] = co_await m_socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (n > 0)
                framer.feed(std::string_view(buffer.data(), n), onLine, onOversize);
            if (ec) {
                if (ec == asio::error::eof)
                    framer.finish(onLine, onOversize);
                else if (ec != asio::error::operation_aborted)
                    Log::warning("link read failed: " + ec.message());
                break;
            }
        }
        close();
    }

private:
    void flushHeld()
    {
        if (m_held.empty() || !m_socket.is_open())
            return;
        std::string lines = std::move(m_held);
        m_held.clear();
        write(std::move(lines));
    }

    // Complete lines, in order.
    void write(std::string lines)
    {
        if (!m_writing) {
            // Nothing is waiting: the lines go out now, without a round through the event loop;
            // what the socket does not take (or a failure) is left to the writer.
            const auto n = ::send(m_socket.native_handle(), lines.data(), lines.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == static_cast<ssize_t>(lines.size()))
                return;
            if (n > 0)
                lines.erase(0, static_cast<std::size_t>(n));
        }
        m_queue.push_back(std::move(lines));
        if (!m_writing) {
            m_writing = true;
            asio::co_spawn(m_socket.get_executor(), writeLoop(shared_from_this()), asio::detached);
        }
    }

    static asio::awaitable<void> writeLoop(std::shared_ptr<Session> self)
    {
        // Everything queued by the time the socket takes more goes out in one write: many
        // replies to requests that arrived together cost one system call, not one each.
        std::vector<asio::const_buffer> batch;
        while (!self->m_queue.empty() && self->m_socket.is_open()) {
            const std::size_t count = std::min<std::size_t>(self->m_queue.size(), maxBatch);
            batch.clear();
            for (std::size_t i = 0; i < count; ++i)
                batch.emplace_back(asio::buffer(self->m_queue[i]));
            auto [ec, n] = co_await asio::async_write(self->m_socket, batch, asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (ec) {
                Log::warning("link write failed: " + ec.message());
                self->close();
                break;
            }
            self->m_queue.erase(self->m_queue.begin(), self->m_queue.begin() + static_cast<std::ptrdiff_t>(count));
        }
        self->m_queue.clear();
        self->m_writing = false;
        if (self->m_afterFlush) {
            auto then = std::move(self->m_afterFlush);
            self->close();
            then();
        }
    }

    static constexpr std::size_t maxBatch = 64; // within the system's limit of buffers per write
    static constexpr std::size_t maxHeldBytes = 64 * 1024;
    static constexpr auto holdFor = std::chrono::milliseconds(10);

    local::socket m_socket;
    asio::steady_timer m_holdTimer;
    std::string m_held;
    bool m_holding = false;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    std::function<void()> m_afterFlush;
};

Link::Link(asio::io_context& io, std::string socketPath, CoreService& service)
    : m_io(io), m_path(std::move(socketPath)), m_service(service), m_retry(io)
{
}

Link::~Link() = default;

asio::awaitable<bool> Link::connect(local::socket& socket)
{
    const auto deadline = std::chrono::steady_clock::now() + retryFor;
    for (;;) {
        auto [ec] = co_await socket.async_connect(local::endpoint(m_path), asio::as_tuple(asio::use_awaitable));
        if (!ec)
            co_return true;
        boost::system::error_code ignored;
        socket.close(ignored);
        if (m_stopping || std::chrono::steady_clock::now() + retryEvery > deadline)
            co_return false;
        m_retry.expires_after(retryEvery);
        auto [waited] = co_await m_retry.async_wait(asio::as_tuple(asio::use_awaitable));
        if (waited || m_stopping)
            co_return false;
    }
}

asio::awaitable<int> Link::run()
{
    bool connectedOnce = false;
    while (!m_stopping) {
        local::socket socket(m_io);
        if (!co_await connect(socket)) {
            if (m_stopping)
                break;
            Log::error(std::string(connectedOnce ? "lost the link to " : "cannot connect to ") + m_path +
                       "; giving up after 5 s");
            co_return connectedOnce ? 0 : 1;
        }
        if (connectedOnce)
            Log::info("link to the client restored");
        connectedOnce = true;
        auto session = std::make_shared<Session>(std::move(socket));
        m_session = session;
        std::weak_ptr<Session> weak = session;
        m_service.setEventWriter([weak](std::string line, bool mayWait) {
            if (auto s = weak.lock()) {
                if (mayWait)
                    s->hold(line);
                else
                    s->send(std::move(line));
            }
        });
        co_await session->readLoop(m_service);
        m_service.setEventWriter(nullptr);
        m_session.reset();
        if (!m_stopping)
            Log::info("the client closed the link; reconnecting");
    }
    co_return 0;
}

void Link::stop()
{
    m_stopping = true;
    m_retry.cancel();
    if (m_session)
        m_session->close();
}

void Link::stopAfterFlush()
{
    m_stopping = true;
    m_retry.cancel();
    if (m_session)
        m_session->closeWhenFlushed([] {});
}

} // namespace tarnvik
