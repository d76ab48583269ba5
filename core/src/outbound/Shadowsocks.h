#pragma once

#include "net/Stream.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tarnvik {

// What a shadowsocks proxy needs to speak its AEAD stream format.
struct ShadowsocksKey {
    std::string proxyName;
    const EVP_CIPHER* cipher = nullptr;
    std::vector<unsigned char> masterKey; // EVP_BytesToKey(MD5) of the password; as long as the key

    // nullopt when the cipher is not one of aes-128-gcm, aes-256-gcm, chacha20-ietf-poly1305.
    static std::optional<ShadowsocksKey> make(std::string proxyName, std::string_view cipher, std::string_view password);
    static std::string_view supportedCiphers();
};

// One direction of the AEAD: a per-session subkey and the little-endian nonce counter.
class AeadChunker {
public:
    AeadChunker() = default;
    ~AeadChunker();
    AeadChunker(const AeadChunker&) = delete;
    AeadChunker& operator=(const AeadChunker&) = delete;

    void start(const ShadowsocksKey& key, const unsigned char* salt, bool encrypt);
    bool started() const { return m_ctx != nullptr; }
    // out receives size + 16 bytes (ciphertext and tag).
    void seal(const unsigned char* in, std::size_t size, unsigned char* out);
    // in holds size bytes of ciphertext followed by the tag; false when it does not authenticate.
    bool open(const unsigned char* in, std::size_t size, unsigned char* out);

private:
    void nextNonce();

    const EVP_CIPHER* m_cipher = nullptr;
    EVP_CIPHER_CTX* m_ctx = nullptr; // from the thread's pool, given back to it
    std::array<unsigned char, 12> m_nonce{};
};

// The encrypted stream to a shadowsocks server: a salt each way, then chunks of a sealed
// two-byte length and a sealed payload of at most 0x3FFF bytes.
//
// The destination (its SOCKS5 form) is held back and sealed in front of the first bytes
// written, so the server learns both at once and forwards them as soon as it has dialled;
// when nothing is written for a moment while someone reads (a server that speaks first), or
// an empty write asks for it, it goes out on its own.
class ShadowsocksStream final : public Stream {
public:
    ShadowsocksStream(StreamPtr inner, std::shared_ptr<const ShadowsocksKey> key, std::string destination);

    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) override;
    void shutdownSend() override;
    boost::asio::awaitable<void> finishSend() override;
    boost::asio::ip::tcp::socket& socket() override { return m_inner->socket(); }
    boost::asio::ip::tcp::endpoint peer() override { return m_inner->peer(); }

private:
    void noteSendEnd();
    // Seals what is held back and data, and writes them; one writer at a time.
    boost::asio::awaitable<void> send(boost::asio::const_buffer data);
    // Opens the next sealed length (its size then waits in m_nextSize), or a sealed payload.
    void openLength();
    void openPayload(std::size_t size, unsigned char* out);

    StreamPtr m_inner;
    std::shared_ptr<const ShadowsocksKey> m_key;
    AeadChunker m_sealer;
    AeadChunker m_opener;
    std::string m_destination; // not sent yet
    WriteTurn m_turn;
    boost::asio::steady_timer m_quietWrite; // how long a reader lets the destination wait for data
    std::vector<unsigned char> m_out;
    ReadAhead m_in;
    std::size_t m_received = 0;
    std::size_t m_nextSize = 0; // a length opened whose payload has not fully arrived
    bool m_payloadSent = false;
    bool m_sendClosed = false;
    bool m_readEnded = false; // the server's end has been read
};

} // namespace tarnvik
