#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace tarnvik {

// A byte stream to an upstream: a TCP connection, or a protocol layered on one (an
// encrypted proxy, TLS). Relay chains stack them; the data plane reads and writes through
// the top one. Reading and writing may run at the same time (one coroutine each way).
class Stream {
public:
    virtual ~Stream() = default;

    // Some bytes into buffer; 0 at the end of the stream. Throws on failure.
    virtual boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) = 0;
    // An empty write sends what a layer holds back until there are bytes to go with it.
    virtual boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) = 0;
    // No more bytes will be written.
    virtual void shutdownSend() = 0;
    // The same, for layers that mark their end with bytes of their own: those go out first,
    // then the layers below are ended. Throws when the marker cannot be sent.
    virtual boost::asio::awaitable<void> finishSend()
    {
        shutdownSend();
        co_return;
    }
    // The TCP connection at the bottom of the stack.
    virtual boost::asio::ip::tcp::socket& socket() = 0;
    // Where that connection leads; a default endpoint when it is not connected.
    virtual boost::asio::ip::tcp::endpoint peer() = 0;
    // True when bytes pass unchanged, so the data plane may splice them in the kernel.
    virtual bool plain() const { return false; }
};

using StreamPtr = std::unique_ptr<Stream>;

// Reads and writes on sockets are tried at once and wait for the reactor only when the socket
// has no bytes or no room: a completion that passes through the reactor costs an extra poll
// of the event queue, and a wait costs a system call to arm it.
//
// Some bytes into buffer; 0 bytes and no error at the end of the stream. waitFirst: the
// bytes can only come after a round trip, so trying at once would be a wasted system call.
// A wait reads through the reactor into buffer, which must therefore be the caller's own
// until this returns (never a buffer other connections share).
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>>
receiveSome(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer buffer, bool waitFirst = false);
// What the socket holds now, without waiting: asio::error::would_block when it holds nothing.
std::tuple<boost::system::error_code, std::size_t> tryReceive(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer buffer);
// All of data. keepRest: what the kernel does not take at once is copied first, so the caller
// may reuse its buffer while the rest waits for room.
boost::asio::awaitable<boost::system::error_code> sendAll(boost::asio::ip::tcp::socket& socket, boost::asio::const_buffer data,
                                                           bool keepRest = false);

// Hands a TCP descriptor made non-blocking at its creation (socket or accept4 with
// SOCK_NONBLOCK | SOCK_CLOEXEC) to socket, which takes it over: asio is told that it is
// non-blocking and not shared, which spares the system call that would set the flag again and
// the one that would take the descriptor out of the event queue before closing it. On failure
// the descriptor is closed.
boost::system::error_code adoptSocket(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol, int fd);

class SocketStream final : public Stream {
public:
    SocketStream(boost::asio::ip::tcp::socket socket, boost::asio::ip::tcp::endpoint remote)
        : m_socket(std::move(socket)), m_remote(remote)
    {
    }
    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) override;
    void shutdownSend() override;
    boost::asio::ip::tcp::socket& socket() override { return m_socket; }
    boost::asio::ip::tcp::endpoint peer() override { return m_remote; }
    bool plain() const override { return true; }

private:
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::ip::tcp::endpoint m_remote;
    // The last read came back short, or a write went out since: more bytes can only come after
    // a round trip, so the next read waits for them instead of first trying in vain.
    bool m_drained = true;
};

// Reads exactly buffer.size() bytes; throws when the stream ends first.
boost::asio::awaitable<void> readExactly(Stream& stream, boost::asio::mutable_buffer buffer);

// Bytes read ahead from the stream below, for layers that take what arrives apart in frames,
// and the opened data of a frame that a reader had no room for. Not zero-filled: every
// connection would pay for it. The buffer starts small and grows (up to the capacity) when a
// frame needs more or a read fills it, so a short exchange never takes a bulk transfer's buffer.
class ReadAhead {
public:
    explicit ReadAhead(std::size_t capacity) : m_capacity(capacity) {}
    // Reads until at least bytes (at most the capacity) are held; false when the stream ends
    // first. Bytes consumed before the call may be overwritten or moved by it.
    boost::asio::awaitable<bool> need(Stream& from, std::size_t bytes);
    unsigned char* data() { return m_bytes.get() + m_begin; }
    std::size_t size() const { return m_end - m_begin; }
    void consume(std::size_t bytes) { m_begin += bytes; }

    // Opened data left where it was opened, in bytes already consumed: it is handed out before
    // anything more is read (which could overwrite it).
    void hold(const unsigned char* data, std::size_t size)
    {
        m_held = data;
        m_heldSize = size;
    }
    bool holding() const { return m_heldSize > 0; }
    // Copies as much of the held data as fits into buffer; the bytes copied.
    std::size_t handOut(boost::asio::mutable_buffer buffer);

private:
    void grow(std::size_t size);

    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_capacity;
    std::size_t m_size = 0; // of m_bytes
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    const unsigned char* m_held = nullptr;
    std::size_t m_heldSize = 0;
};

// Lets one writer at a time write to the stream below; the others wait for their turn.
class WriteTurn {
public:
    explicit WriteTurn(const boost::asio::any_io_executor& executor) : m_done(executor) {}
    // Until no one writes.
    boost::asio::awaitable<void> wait();
    // Writes data with the turn taken (after wait(), with no suspension in between).
    boost::asio::awaitable<void> write(Stream& to, boost::asio::const_buffer data);

private:
    bool m_busy = false;
    boost::asio::steady_timer m_done;
};

struct TlsOptions {
    std::string serverName; // sent as SNI unless it is an address literal
    std::string verifyName; // the name (or address) the certificate must be valid for
    bool verify = true;
    std::string alpn; // protocols offered, in the wire form (length-prefixed names); none when empty
    // The server as host:port. When set, sessions the server hands out are kept for later
    // connections to it, which then resume them.
    std::string server;
};

// TLS client over any stream, driven through memory BIOs so it can sit on top of another
// proxy's stream as well as on a socket.
class TlsStream final : public Stream {
public:
    TlsStream(StreamPtr inner, const TlsOptions& options);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Throws with the reason (the certificate check's verdict when that failed).
    boost::asio::awaitable<void> handshake();

    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) override;
    // TLS has no half-close that upstreams honour; the write side stays open until the end.
    void shutdownSend() override {}
    boost::asio::ip::tcp::socket& socket() override { return m_inner->socket(); }
    boost::asio::ip::tcp::endpoint peer() override { return m_inner->peer(); }

private:
    struct Buffers;
    boost::asio::awaitable<void> flush();
    boost::asio::awaitable<bool> fill();
    // Also marks the session broken.
    std::string failure(const char* what);

    StreamPtr m_inner;
    SSL* m_ssl = nullptr;
    // The library reads records straight from what came from the stream below and writes them
    // straight into what goes to it (a BIO of our own over these buffers), so no bytes are
    // copied through a pair of BIOs on their way.
    std::vector<unsigned char> m_in;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    std::vector<unsigned char> m_out;     // written by the library, not yet sent
    std::vector<unsigned char> m_sending; // being sent by the one flush under way
    bool m_flushing = false;
    boost::asio::steady_timer m_flushDone;
    std::string m_readFailure; // met after records that were handed out before it
    std::string m_sessionKey;  // where its sessions are kept; empty: not kept
    bool m_broken = false;     // met a failure: its sessions are not to be resumed
};

} // namespace tarnvik
