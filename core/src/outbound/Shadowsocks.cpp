#include "outbound/Shadowsocks.h"

#include "base/Log.h"
#include "tls/Crypto.h"

#include <boost/asio.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <stdexcept>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

constexpr std::size_t tagBytes = crypto::aeadTagBytes;
constexpr std::size_t maxPayload = 0x3FFF;
constexpr std::size_t inBytes = 64 * 1024;
// Clients that speak first do so within a round trip of being connected.
constexpr std::chrono::milliseconds destinationWait{10};

std::size_t keyBytes(const ShadowsocksKey& key)
{
    return key.masterKey.size();
}

const EVP_CIPHER* cipherNamed(std::string_view name)
{
    return name == "aes-128-gcm"           ? crypto::algorithms().aes128Gcm
        : name == "aes-256-gcm"            ? crypto::algorithms().aes256Gcm
        : name == "chacha20-ietf-poly1305" ? crypto::algorithms().chacha20Poly1305
                                           : nullptr;
}

// Cipher contexts outlive their connections on the thread that ran them, ready for the next:
// setting a context up for a cipher allocates and prepares the implementation's state, while a
// new key (EVP_CipherInit_ex without a cipher) only schedules the key. A context given back is
// keyed with zeros first, so no session's key stays behind in it.
class ContextPool {
public:
    ContextPool() = default;
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;
    ~ContextPool()
    {
        for (const auto& kept : m_kept)
            EVP_CIPHER_CTX_free(kept.ctx);
    }

    // A context set up for cipher, without a key; nullptr when OpenSSL has none to give.
    EVP_CIPHER_CTX* take(const EVP_CIPHER* cipher)
    {
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
            if (it->cipher == cipher) {
                EVP_CIPHER_CTX* ctx = it->ctx;
                m_kept.erase(std::next(it).base());
                return ctx;
            }
        }
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 1) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            ctx = nullptr;
        }
        return ctx;
    }

    void give(const EVP_CIPHER* cipher, EVP_CIPHER_CTX* ctx)
    {
        static constexpr unsigned char zeros[EVP_MAX_KEY_LENGTH] = {};
        if (m_kept.size() >= maxKept || EVP_CipherInit_ex(ctx, nullptr, nullptr, zeros, nullptr, -1) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            return;
        }
        m_kept.push_back({cipher, ctx});
    }

private:
    // Enough for the connections a thread opens while others close.
    static constexpr std::size_t maxKept = 32;
    struct Kept {
        const EVP_CIPHER* cipher;
        EVP_CIPHER_CTX* ctx;
    };
    std::vector<Kept> m_kept;
};

ContextPool& contextPool()
{
    thread_local ContextPool pool;
    return pool;
}
} // namespace

std::optional<ShadowsocksKey> ShadowsocksKey::make(std::string proxyName, std::string_view cipher, std::string_view password)
{
    const EVP_CIPHER* evp = cipherNamed(cipher);
    if (!evp)
        return std::nullopt;
    ShadowsocksKey key;
    key.proxyName = std::move(proxyName);
    key.cipher = evp;
    key.masterKey.resize(static_cast<std::size_t>(EVP_CIPHER_get_key_length(evp)));
    if (EVP_BytesToKey(evp, crypto::algorithms().md5, nullptr, reinterpret_cast<const unsigned char*>(password.data()),
            static_cast<int>(password.size()), 1, key.masterKey.data(), nullptr)
        <= 0)
        return std::nullopt;
    return key;
}

std::string_view ShadowsocksKey::supportedCiphers()
{
    return "aes-128-gcm, aes-256-gcm, chacha20-ietf-poly1305";
}

AeadChunker::~AeadChunker()
{
    if (m_ctx)
        contextPool().give(m_cipher, m_ctx);
}

void AeadChunker::start(const ShadowsocksKey& key, const unsigned char* salt, bool encrypt)
{
    // subkey = HKDF-SHA1(master key, salt, "ss-subkey")
    const std::size_t size = keyBytes(key);
    std::array<unsigned char, 32> subkey;
    static constexpr unsigned char info[] = {'s', 's', '-', 's', 'u', 'b', 'k', 'e', 'y'};
    const bool ok = size <= subkey.size()
        && crypto::hkdfSha1(key.masterKey, crypto::Bytes(salt, size), info, std::span(subkey.data(), size));
    if (!ok)
        throw std::runtime_error("shadowsocks proxy '" + key.proxyName + "': cannot derive the session key");
    m_ctx = contextPool().take(key.cipher);
    m_cipher = key.cipher;
    const bool ready = m_ctx && EVP_CipherInit_ex(m_ctx, nullptr, nullptr, subkey.data(), nullptr, encrypt ? 1 : 0) == 1;
    OPENSSL_cleanse(subkey.data(), subkey.size());
    if (!ready)
        throw std::runtime_error("shadowsocks proxy '" + key.proxyName + "': cannot set up the cipher");
    m_nonce.fill(0);
}

void AeadChunker::nextNonce()
{
    for (auto& byte : m_nonce) {
        if (++byte != 0)
            break;
    }
}

void AeadChunker::seal(const unsigned char* in, std::size_t size, unsigned char* out)
{
    if (!crypto::aeadSeal(m_ctx, m_nonce.data(), {}, in, size, out))
        throw std::runtime_error("shadowsocks: encryption failed");
    nextNonce();
}

bool AeadChunker::open(const unsigned char* in, std::size_t size, unsigned char* out)
{
    const bool ok = crypto::aeadOpen(m_ctx, m_nonce.data(), {}, in, size, out);
    nextNonce();
    return ok;
}

ShadowsocksStream::ShadowsocksStream(StreamPtr inner, std::shared_ptr<const ShadowsocksKey> key, std::string destination)
    : m_inner(std::move(inner)),
      m_key(std::move(key)),
      m_destination(std::move(destination)),
      m_turn(m_inner->socket().get_executor()),
      m_quietWrite(m_inner->socket().get_executor()),
      m_in(inBytes)
{
}

void ShadowsocksStream::shutdownSend()
{
    noteSendEnd();
    m_inner->shutdownSend();
}

asio::awaitable<void> ShadowsocksStream::finishSend()
{
    noteSendEnd();
    // A shadowsocks server ends both directions at once: once its end has been read, ours is
    // sent by closing, and a shutdown first would be a system call for nothing.
    if (!m_readEnded)
        co_await m_inner->finishSend();
}

void ShadowsocksStream::noteSendEnd()
{
    // Servers that refuse a client (wrong password or cipher) say nothing and keep the
    // connection open until their own time-out; a client that has sent everything and
    // heard nothing is the one sign of it.
    if (m_payloadSent && m_received == 0 && !m_sendClosed)
        Log::warning("shadowsocks proxy '" + m_key->proxyName +
                     "' has not answered by the time the client finished sending (wrong password or cipher?)");
    m_sendClosed = true;
}

asio::awaitable<void> ShadowsocksStream::writeAll(asio::const_buffer data)
{
    co_await send(data);
}

asio::awaitable<void> ShadowsocksStream::send(asio::const_buffer data)
{
    co_await m_turn.wait();
    if (m_destination.empty() && data.size() == 0) {
        co_await m_inner->writeAll(data); // lets the streams below send what they hold back
        co_return;
    }
    const auto* in = static_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    if (left > 0)
        m_payloadSent = true;
    const std::size_t salt = m_sealer.started() ? 0 : keyBytes(*m_key);
    const std::size_t chunks = (left + maxPayload - 1) / maxPayload + (m_destination.empty() ? 0 : 1);
    const std::size_t needed = salt + chunks * (2 + 2 * tagBytes) + left + m_destination.size();
    if (m_out.size() < needed)
        m_out.resize(needed);
    unsigned char* out = m_out.data();
    if (salt > 0) {
        if (!crypto::randomBytes(out, salt))
            throw std::runtime_error("shadowsocks: no random bytes for the salt");
        m_sealer.start(*m_key, out, true);
        out += salt;
    }
    auto seal = [&](const unsigned char* chunk, std::size_t n) {
        const unsigned char length[2] = {static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n & 0xff)};
        m_sealer.seal(length, 2, out);
        out += 2 + tagBytes;
        m_sealer.seal(chunk, n, out);
        out += n + tagBytes;
    };
    if (!m_destination.empty()) {
        seal(reinterpret_cast<const unsigned char*>(m_destination.data()), m_destination.size());
        m_destination.clear();
        m_quietWrite.cancel();
    }
    while (left > 0) {
        const std::size_t n = std::min(left, maxPayload);
        seal(in, n);
        in += n;
        left -= n;
    }
    co_await m_turn.write(*m_inner, asio::buffer(m_out.data(), static_cast<std::size_t>(out - m_out.data())));
}

asio::awaitable<std::size_t> ShadowsocksStream::readSome(asio::mutable_buffer buffer)
{
    auto* wanted = static_cast<unsigned char*>(buffer.data());
    if (m_in.holding())
        co_return m_in.handOut(buffer);
    if (!m_destination.empty()) // a write already queued to run takes the destination along
        co_await asio::post(asio::use_awaitable);
    if (!m_destination.empty()) {
        m_quietWrite.expires_after(destinationWait);
        co_await m_quietWrite.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!m_destination.empty())
            co_await send({});
    }
    const std::string& name = m_key->proxyName;
    // A server that does not accept us (wrong password or cipher) drops the connection,
    // often with a reset, before it has sent a single byte.
    auto refused = [&](const std::string& how) {
        return std::runtime_error("shadowsocks proxy '" + name + "' closed the connection without an answer" + how +
                                  " (wrong password or cipher, or the destination is unreachable)");
    };
    std::size_t size = 0;
    try {
        if (!m_opener.started()) {
            const std::size_t salt = keyBytes(*m_key);
            if (!co_await m_in.need(*m_inner, salt)) {
                if (m_in.size() > 0)
                    throw std::runtime_error("shadowsocks proxy '" + name + "' sent a truncated answer");
                if (m_received == 0 && !m_sendClosed)
                    throw refused("");
                m_readEnded = true;
                co_return 0;
            }
            m_opener.start(*m_key, m_in.data(), false);
            m_in.consume(salt);
        }
        if (m_nextSize == 0) {
            if (!co_await m_in.need(*m_inner, 2 + tagBytes)) {
                if (m_in.size() > 0)
                    throw std::runtime_error("shadowsocks proxy '" + name + "' sent a truncated answer");
                if (m_received == 0 && !m_sendClosed)
                    throw refused("");
                m_readEnded = true;
                co_return 0;
            }
            openLength();
        }
        size = std::exchange(m_nextSize, 0);
        if (!co_await m_in.need(*m_inner, size + tagBytes))
            throw std::runtime_error("shadowsocks proxy '" + name + "' sent a truncated answer");
    } catch (const boost::system::system_error& e) {
        if (m_received == 0 && !m_sendClosed && e.code() != asio::error::operation_aborted)
            throw refused(" (" + e.code().message() + ")");
        throw;
    }
    if (buffer.size() < size) {
        // Opened in place; the rest is handed out before anything more is read.
        unsigned char* in = m_in.data();
        openPayload(size, in);
        const std::size_t n = buffer.size();
        std::memcpy(wanted, in, n);
        m_in.hold(in + n, size - n);
        co_return n;
    }
    openPayload(size, wanted);
    // Chunks that have already arrived are opened too, so one write to the client carries
    // them all; a chunk only partly here is left for the next read.
    std::size_t total = size;
    while (buffer.size() - total >= maxPayload) {
        if (m_nextSize == 0) {
            if (m_in.size() < 2 + tagBytes)
                break;
            openLength();
        }
        if (m_in.size() < m_nextSize + tagBytes)
            break;
        const std::size_t next = std::exchange(m_nextSize, 0);
        openPayload(next, wanted + total);
        total += next;
    }
    co_return total;
}

void ShadowsocksStream::openLength()
{
    unsigned char length[2];
    if (!m_opener.open(m_in.data(), 2, length))
        throw std::runtime_error("shadowsocks proxy '" + m_key->proxyName +
                                 "': cannot decrypt the server's answer (wrong password or cipher?)");
    const std::size_t size = std::size_t(length[0]) << 8 | length[1];
    if (size == 0 || size > maxPayload)
        throw std::runtime_error("shadowsocks proxy '" + m_key->proxyName + "' sent a chunk of an impossible size");
    m_in.consume(2 + tagBytes);
    m_nextSize = size;
}

void ShadowsocksStream::openPayload(std::size_t size, unsigned char* out)
{
    if (!m_opener.open(m_in.data(), size, out))
        throw std::runtime_error("shadowsocks proxy '" + m_key->proxyName + "': the server's answer does not authenticate");
    m_in.consume(size + tagBytes);
    m_received += size;
}

} // namespace tarnvik
