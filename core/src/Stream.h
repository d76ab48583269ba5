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
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>>
receiveSome(boost::asio::ip::tcp::socket& socket, boost::asio::mutable_buffer buffer, bool waitFirst = false);
// All of data. keepRest: what the kernel does not take at once is copied first, so the caller
// may reuse its buffer while the rest waits for room.
boost::asio::awaitable<boost::system::error_code> sendAll(boost::asio::ip::tcp::socket& socket, boost::asio::const_buffer data,
                                                           bool keepRest = false);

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

struct TlsOptions {
    std::string serverName; // sent as SNI unless it is an address literal
    std::string verifyName; // the name (or address) the certificate must be valid for
    bool verify = true;
    std::string alpn; // protocols offered, in the wire form (length-prefixed names); none when empty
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
    boost::asio::awaitable<void> flush();
    boost::asio::awaitable<bool> fill();
    std::string failure(const char* what) const;

    StreamPtr m_inner;
    SSL* m_ssl = nullptr;
    BIO* m_network = nullptr;
    std::vector<unsigned char> m_in;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    std::vector<unsigned char> m_out;
    bool m_flushing = false;
    boost::asio::steady_timer m_flushDone;
};

} // namespace tarnvik
