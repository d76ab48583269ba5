#include "net/Stream.h"

#include "net/Address.h"
#include "tls/TlsLibrary.h"

#include <boost/asio.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tarnvik {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t bioBytes = 64 * 1024;
constexpr std::size_t chunkBytes = 16 * 1024;

std::string withoutTrailingDot(std::string name)
{
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    return name;
}

// Sessions a server handed out, kept for the next connection to it by the same thread: a
// resumed handshake skips the certificate (its decoding and check on our side, the signature on
// the server's), the largest part of a short connection's set-up. A session is taken by one
// handshake only (TLS 1.3 asks that of tickets; the server gives every connection new ones), at
// most a few per server and a few servers per thread, the ones used longest ago going first.
// The key holds everything the session was checked for (server, name, check, protocols), so a
// session is offered only where its first handshake would have been accepted the same way.
class SessionCache {
public:
    static constexpr std::size_t perServer = 4;
    static constexpr std::size_t servers = 32;

    ~SessionCache()
    {
        for (auto& entry : m_entries)
            for (SSL_SESSION* session : entry.sessions)
                SSL_SESSION_free(session);
    }
    // The session to offer, the caller's to free; nullptr when none is kept or all are stale.
    SSL_SESSION* take(const std::string& key)
    {
        Entry* entry = find(key);
        while (entry && !entry->sessions.empty()) {
            SSL_SESSION* session = entry->sessions.back();
            entry->sessions.pop_back();
            const auto now = static_cast<long>(std::time(nullptr));
            if (SSL_SESSION_is_resumable(session) && now < SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session))
                return session;
            SSL_SESSION_free(session);
        }
        return nullptr;
    }
    // Takes session over.
    void keep(const std::string& key, SSL_SESSION* session)
    {
        Entry* entry = find(key);
        if (!entry) {
            if (m_entries.size() == servers) {
                for (SSL_SESSION* old : m_entries.front().sessions)
                    SSL_SESSION_free(old);
                m_entries.erase(m_entries.begin());
            }
            entry = &m_entries.emplace_back(Entry{key, {}});
        }
        if (entry->sessions.size() == perServer) {
            SSL_SESSION_free(entry->sessions.front());
            entry->sessions.erase(entry->sessions.begin());
        }
        entry->sessions.push_back(session);
    }

private:
    struct Entry {
        std::string key;
        std::vector<SSL_SESSION*> sessions; // newest last
    };
    // Moves the entry to the end (the most recently used).
    Entry* find(const std::string& key)
    {
        const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
        if (at == m_entries.end())
            return nullptr;
        std::rotate(at, at + 1, m_entries.end());
        return &m_entries.back();
    }
    std::vector<Entry> m_entries;
};

SessionCache& sessionCache()
{
    thread_local SessionCache cache;
    return cache;
}

// The index of the session's key (a std::string the stream owns) in the session's extra data.
int sessionKeyIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Called by the library with each session the server hands out (at the end of a TLS 1.2
// handshake, with each ticket under TLS 1.3).
int sessionArrived(SSL* ssl, SSL_SESSION* session)
{
    const auto* key = static_cast<const std::string*>(SSL_get_ex_data(ssl, sessionKeyIndex()));
    if (!key || !SSL_SESSION_is_resumable(session))
        return 0; // not taken: the library frees it
    sessionCache().keep(*key, session);
    return 1;
}

SSL_CTX* makeContext(OSSL_LIB_CTX* library, bool verify)
{
    SSL_CTX* ctx = SSL_CTX_new_ex(library, nullptr, TLS_client_method());
    if (!ctx)
        throw std::runtime_error("cannot create a TLS context");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // The groups are ours to offer, whatever the system's OpenSSL configuration prefers: its first
    // group gets the hello's key share, and a share of P-384 or P-521 (which the library computes
    // with its generic arithmetic) costs a few milliseconds a handshake where one of X25519 costs
    // tens of microseconds. A server that takes none of X25519 and P-256 asks for another share.
    SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521");
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &sessionArrived);
    if (verify) {
        SSL_CTX_set_default_verify_paths(ctx);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        // The library still builds and checks the chain of an unchecked session (and throws the
        // verdict away); a profile that turned the check off gets none at all.
        SSL_CTX_set_cert_verify_callback(ctx, [](X509_STORE_CTX*, void*) { return 1; }, nullptr);
    }
    return ctx;
}

// Each thread that opens TLS sessions has a library context of its own. A handshake decodes the
// server's certificate, and the library finds its decoders anew each time under read locks of
// the context's stores: with one context for the process, threads handshaking at once spend more
// time passing those locks between processors than on the handshake. The threads are few and
// live as long as the process, and so do their contexts: they are kept in one list that is
// never freed, as the sessions of a thread that ends may still name them.
struct ThreadContexts {
    OSSL_LIB_CTX* library = nullptr;
    SSL_CTX* checking = nullptr; // made at its first use: it loads the system's trust store
    SSL_CTX* trusting = nullptr;
};

ThreadContexts& threadContexts()
{
    thread_local ThreadContexts* mine = [] {
        static std::mutex lock;
        static auto* const all = new std::vector<std::unique_ptr<ThreadContexts>>;
        auto made = std::make_unique<ThreadContexts>();
        made->library = makeTlsLibrary();
        std::lock_guard hold(lock);
        all->push_back(std::move(made));
        return all->back().get();
    }();
    return *mine;
}

SSL_CTX* clientContext(bool verify)
{
    ThreadContexts& mine = threadContexts();
    SSL_CTX*& ctx = verify ? mine.checking : mine.trusting;
    if (!ctx)
        ctx = makeContext(mine.library, verify);
    return ctx;
}

} // namespace

std::tuple<boost::system::error_code, std::size_t> tryReceive(tcp::socket& socket, asio::mutable_buffer buffer)
{
    for (;;) {
        const auto n = ::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n >= 0)
            return {boost::system::error_code(), static_cast<std::size_t>(n)};
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return {asio::error::would_block, 0};
        if (error != EINTR)
            return {boost::system::error_code(error, boost::system::system_category()), 0};
    }
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> receiveSome(tcp::socket& socket, asio::mutable_buffer buffer,
                                                                                  bool waitFirst)
{
    if (!waitFirst) {
        auto got = tryReceive(socket, buffer);
        if (std::get<0>(got) != asio::error::would_block)
            co_return got;
    }
    // A read queued with the reactor waits on the events the socket is registered for, where a
    // wait for readiness would first change that registration (a system call each time). The
    // reactor still tries the socket once before it waits: it takes a socket for empty only
    // after a read of nothing, as a short read may leave the end queued behind what it took.
    auto [ec, n] = co_await socket.async_receive(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof)
        ec.clear();
    co_return std::tuple{ec, n};
}

namespace {

// The state asio keeps of a socket, reached through its protected implementation.
struct SocketInternals : tcp::socket {
    static auto& state(tcp::socket& socket)
    {
        constexpr auto impl = &SocketInternals::impl_;
        return (socket.*impl).get_implementation().state_;
    }
};

} // namespace

boost::system::error_code adoptSocket(tcp::socket& socket, const tcp& protocol, int fd)
{
    boost::system::error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return ec;
    }
    namespace ops = asio::detail::socket_ops;
    auto& state = SocketInternals::state(socket);
    state = static_cast<ops::state_type>((state & ~ops::possible_dup) | ops::internal_non_blocking);
    return ec;
}

asio::awaitable<boost::system::error_code> sendAll(tcp::socket& socket, asio::const_buffer data, bool keepRest)
{
    const auto* at = static_cast<const char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        const auto n = ::send(socket.native_handle(), at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            at += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        const int error = n < 0 ? errno : EPIPE;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
            co_return boost::system::error_code(error, boost::system::system_category());
        break;
    }
    if (left == 0)
        co_return boost::system::error_code();
    std::vector<char> kept;
    if (keepRest)
        kept.assign(at, at + left);
    auto [ec, n] = co_await asio::async_write(socket, keepRest ? asio::buffer(kept) : asio::buffer(at, left),
                                              asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

asio::awaitable<std::size_t> SocketStream::readSome(asio::mutable_buffer buffer)
{
    auto [ec, n] = co_await receiveSome(m_socket, buffer, m_drained);
    if (ec)
        throw boost::system::system_error(ec);
    m_drained = n < buffer.size();
    co_return n;
}

asio::awaitable<void> SocketStream::writeAll(asio::const_buffer data)
{
    m_drained = true;
    if (const auto ec = co_await sendAll(m_socket, data))
        throw boost::system::system_error(ec);
}

void SocketStream::shutdownSend()
{
    boost::system::error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> readExactly(Stream& stream, asio::mutable_buffer buffer)
{
    auto* at = static_cast<char*>(buffer.data());
    std::size_t left = buffer.size();
    while (left > 0) {
        const std::size_t n = co_await stream.readSome(asio::buffer(at, left));
        if (n == 0)
            throw std::runtime_error("the connection closed early");
        at += n;
        left -= n;
    }
}

namespace {
// What a read-ahead buffer starts with: the head of an answer. Most connections wait for
// their first answer with it, and many wait long (a connection kept open for a push, a
// keep-alive between requests), so it is small; a read that fills it doubles it.
constexpr std::size_t firstReadAhead = 512;
} // namespace

void ReadAhead::grow(std::size_t size)
{
    auto bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
    if (m_end > m_begin)
        std::memcpy(bytes.get(), m_bytes.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
    m_bytes = std::move(bytes);
    m_size = size;
}

asio::awaitable<bool> ReadAhead::need(Stream& from, std::size_t bytes)
{
    while (m_end - m_begin < bytes) {
        if (m_size - m_begin < bytes) {
            if (m_size < bytes)
                grow(std::min(m_capacity, std::max({bytes, 2 * m_size, firstReadAhead})));
            else {
                std::memmove(m_bytes.get(), m_bytes.get() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            }
        }
        const std::size_t room = m_size - m_end;
        const std::size_t got = co_await from.readSome(asio::buffer(m_bytes.get() + m_end, room));
        if (got == 0)
            co_return false;
        m_end += got;
        if (got == room && m_size < m_capacity) // more is coming than the buffer holds
            grow(std::min(m_capacity, 2 * m_size));
    }
    co_return true;
}

std::size_t ReadAhead::handOut(asio::mutable_buffer buffer)
{
    const std::size_t n = std::min(buffer.size(), m_heldSize);
    if (n == 0)
        return 0;
    std::memcpy(buffer.data(), m_held, n);
    m_held += n;
    m_heldSize -= n;
    return n;
}

asio::awaitable<void> WriteTurn::wait()
{
    while (m_busy) {
        m_done.expires_at(asio::steady_timer::time_point::max());
        co_await m_done.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

asio::awaitable<void> WriteTurn::write(Stream& to, asio::const_buffer data)
{
    m_busy = true;
    std::exception_ptr failed;
    try {
        co_await to.writeAll(data);
    } catch (...) {
        failed = std::current_exception();
    }
    m_busy = false;
    m_done.cancel();
    if (failed)
        std::rethrow_exception(failed);
}

// The BIO the session reads and writes through: reads take what fill() brought from the stream
// below (none there: try again once it is filled), writes are kept until flush() sends them.
struct TlsStream::Buffers {
    static const BIO_METHOD* method()
    {
        static BIO_METHOD* const made = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tarnvik stream");
            if (m && (BIO_meth_set_read_ex(m, &read) != 1 || BIO_meth_set_write_ex(m, &write) != 1 ||
                      BIO_meth_set_ctrl(m, &control) != 1)) {
                BIO_meth_free(m);
                m = nullptr;
            }
            return m;
        }();
        return made;
    }
    static int read(BIO* bio, char* to, std::size_t size, std::size_t* done)
    {
        auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        const std::size_t n = std::min(size, self->m_inEnd - self->m_inBegin);
        *done = n;
        if (n == 0) {
            BIO_set_retry_read(bio);
            return 0;
        }
        std::memcpy(to, self->m_in.data() + self->m_inBegin, n);
        self->m_inBegin += n;
        return 1;
    }
    static int write(BIO* bio, const char* from, std::size_t size, std::size_t* done)
    {
        auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        // Bounded: past it the session is told to wait until what it wrote is sent.
        const std::size_t room = self->m_out.size() < bioBytes ? bioBytes - self->m_out.size() : 0;
        const std::size_t n = std::min(size, room);
        *done = n;
        if (n == 0) {
            BIO_set_retry_write(bio);
            return 0;
        }
        self->m_out.insert(self->m_out.end(), from, from + n);
        return 1;
    }
    static long control(BIO* bio, int command, long, void*)
    {
        auto* self = static_cast<TlsStream*>(BIO_get_data(bio));
        switch (command) {
        case BIO_CTRL_FLUSH:
            return 1; // sent by flush(), which the stream runs after every call into the session
        case BIO_CTRL_PENDING:
            return static_cast<long>(self->m_inEnd - self->m_inBegin);
        case BIO_CTRL_WPENDING:
            return static_cast<long>(self->m_out.size());
        default:
            return 0;
        }
    }
};

TlsStream::TlsStream(StreamPtr inner, const TlsOptions& options)
    : m_inner(std::move(inner)), m_in(chunkBytes), m_flushDone(m_inner->socket().get_executor())
{
    m_ssl = SSL_new(clientContext(options.verify));
    if (!m_ssl)
        throw std::runtime_error("cannot create a TLS session");
    const BIO_METHOD* method = Buffers::method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
        throw std::runtime_error("cannot create a TLS session");
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(m_ssl, bio, bio);
    SSL_set_connect_state(m_ssl);
    // A fully qualified name's trailing dot is no part of the name TLS sends or checks (servers
    // refuse a hello that carries one).
    const std::string serverName = withoutTrailingDot(options.serverName);
    const std::string verifyName = withoutTrailingDot(options.verifyName);
    if (!serverName.empty() && !parseAddress(serverName))
        SSL_set_tlsext_host_name(m_ssl, serverName.c_str());
    if (!options.alpn.empty())
        SSL_set_alpn_protos(m_ssl, reinterpret_cast<const unsigned char*>(options.alpn.data()), static_cast<unsigned>(options.alpn.size()));
    if (options.verify && !verifyName.empty()) {
        if (parseAddress(verifyName))
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), verifyName.c_str());
        else
            SSL_set1_host(m_ssl, verifyName.c_str());
    }
    if (!options.server.empty()) {
        m_sessionKey = options.server + '\n' + serverName + '\n' + (options.verify ? '1' : '0') + verifyName + '\n'
            + options.alpn;
        SSL_set_ex_data(m_ssl, sessionKeyIndex(), &m_sessionKey);
        if (SSL_SESSION* session = sessionCache().take(m_sessionKey)) {
            SSL_set_session(m_ssl, session);
            SSL_SESSION_free(session);
        }
    }
}

TlsStream::~TlsStream()
{
    if (!m_ssl)
        return;
    // Neither side sends the TLS end of a session when a proxied connection ends, and the
    // library takes a session that ends without it for a broken one, which may not be resumed.
    // One that met no failure is told it ended well, so the sessions kept from it stay good.
    if (!m_broken)
        SSL_set_shutdown(m_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(m_ssl); // frees its BIO as well
}

std::string TlsStream::failure(const char* what)
{
    m_broken = true;
    const long verdict = SSL_get_verify_result(m_ssl);
    if (verdict != X509_V_OK)
        return std::string(what) + ": certificate verify failed (" + X509_verify_cert_error_string(verdict) + ")";
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string(what) + ": the peer broke off the TLS session";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

asio::awaitable<void> TlsStream::flush()
{
    // One writer at a time on the stream below; the others wait for it to finish.
    while (m_flushing) {
        m_flushDone.expires_at(asio::steady_timer::time_point::max());
        co_await m_flushDone.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    m_flushing = true;
    bool failed = false;
    try {
        // What the session writes while a batch is being sent waits for the next round.
        while (!m_out.empty()) {
            m_sending.swap(m_out);
            co_await m_inner->writeAll(asio::buffer(m_sending));
            m_sending.clear();
        }
    } catch (const std::exception&) {
        failed = true;
    }
    m_flushing = false;
    m_flushDone.cancel();
    if (failed) {
        m_broken = true;
        throw std::runtime_error("the TLS connection broke while sending");
    }
}

asio::awaitable<bool> TlsStream::fill()
{
    if (m_inBegin == m_inEnd) {
        m_inBegin = m_inEnd = 0;
        const std::size_t n = co_await m_inner->readSome(asio::buffer(m_in));
        if (n == 0)
            co_return false;
        m_inEnd = n;
        // A read that filled the buffer is a bulk answer: later reads take several records at a
        // time instead of one.
        if (n == m_in.size() && m_in.size() < bioBytes)
            m_in.resize(bioBytes);
    }
    co_return true;
}

asio::awaitable<void> TlsStream::handshake()
{
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
        if (result == 1) {
            // Not flushed here: the last flight (a TLS 1.3 client's Finished) waits for the
            // first write, or read, on the session, and then leaves with the first request in
            // one segment, which the server takes at one wake-up.
            // A resumed TLS 1.2 session may be resumed again; the server hands out no new one.
            if (!m_sessionKey.empty() && SSL_session_reused(m_ssl) && SSL_version(m_ssl) < TLS1_3_VERSION)
                if (SSL_SESSION* session = SSL_get1_session(m_ssl))
                    if (sessionArrived(m_ssl, session) == 0)
                        SSL_SESSION_free(session);
            co_return;
        }
        co_await flush();
        if (error == SSL_ERROR_WANT_READ) {
            if (!co_await fill())
                throw std::runtime_error(failure("TLS handshake failed: the server closed the connection"));
            continue;
        }
        if (error == SSL_ERROR_WANT_WRITE)
            continue; // flushed above
        throw std::runtime_error(failure("TLS handshake failed"));
    }
}

asio::awaitable<std::size_t> TlsStream::readSome(asio::mutable_buffer buffer)
{
    if (!m_readFailure.empty())
        throw std::runtime_error(m_readFailure);
    for (;;) {
        ERR_clear_error();
        auto* to = static_cast<unsigned char*>(buffer.data());
        const int n = SSL_read(m_ssl, to, static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
        if (n > 0) {
            // Records that are already here go out with this one: one write for whoever relays
            // them (and one wake-up of its reader) instead of one a record. What stops the run
            // is met by the next call: a record not whole yet or the end again, a failure as
            // the text it had here (the library's error queue is the thread's, shared by every
            // session on it).
            std::size_t total = static_cast<std::size_t>(n);
            while (total < buffer.size() && (SSL_pending(m_ssl) > 0 || m_inBegin < m_inEnd)) {
                const int more = SSL_read(m_ssl, to + total, static_cast<int>(std::min<std::size_t>(buffer.size() - total, INT_MAX)));
                if (more <= 0) {
                    const int why = SSL_get_error(m_ssl, more);
                    if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE && why != SSL_ERROR_ZERO_RETURN)
                        m_readFailure = failure("TLS read failed");
                    ERR_clear_error();
                    break;
                }
                total += static_cast<std::size_t>(more);
            }
            if (!m_out.empty())
                co_await flush();
            co_return total;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN)
            co_return 0;
        if (error == SSL_ERROR_WANT_WRITE) {
            co_await flush();
            continue;
        }
        if (error == SSL_ERROR_WANT_READ) {
            if (!m_out.empty())
                co_await flush();
            if (!co_await fill())
                co_return 0; // the server closed without close_notify: an end all the same
            continue;
        }
        throw std::runtime_error(failure("TLS read failed"));
    }
}

asio::awaitable<void> TlsStream::writeAll(asio::const_buffer data)
{
    const auto* at = static_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        ERR_clear_error();
        const int n = SSL_write(m_ssl, at, static_cast<int>(std::min(left, chunkBytes)));
        if (n > 0) {
            // Records gather (up to what the BIO holds) and go out together.
            at += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_WRITE) {
            co_await flush();
            continue;
        }
        throw std::runtime_error(failure("TLS write failed"));
    }
    co_await flush();
}

} // namespace tarnvik
