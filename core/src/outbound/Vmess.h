#pragma once

#include "net/Stream.h"
#include "outbound/VmessMask.h"

#include <boost/asio/steady_timer.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace tarnvik {

struct ProxyRecord;

// How the body of a vmess connection is sealed (its code in the request header).
enum class VmessSecurity : unsigned char { aes128Gcm = 0x03, chacha20Poly1305 = 0x04, none = 0x05 };

// What every connection of one vmess proxy shares: the keys its user id gives.
struct VmessUser {
    std::string proxyName;
    std::array<unsigned char, 16> cmdKey{};
    std::array<unsigned char, 16> authIdKey{}; // seals the auth id
    VmessSecurity security = VmessSecurity::aes128Gcm;

    // nullopt, with the reason in why, when the id is no UUID or the cipher is not one of
    // supportedCiphers().
    static std::optional<VmessUser> make(std::string proxyName, std::string_view uuid, std::string_view cipher, std::string& why);
    static std::string_view supportedCiphers();
};

// The keys of one connection, drawn at random by the client.
struct VmessSession {
    std::array<unsigned char, 16> requestKey{};
    std::array<unsigned char, 16> requestIv{};
    unsigned char check = 0; // the byte the server's answer must echo
    bool padding = false;    // chunks carry random padding (AEAD ciphers only)

    static VmessSession random(VmessSecurity security);
    // The server's side: the key and IV of its answer.
    std::array<unsigned char, 16> responseKey() const;
    std::array<unsigned char, 16> responseIv() const;
};

// One direction of the body: chunks of a masked length and sealed data (plus padding), the
// nonce a counter and bytes of the IV. One cipher context, set up once and reused.
class VmessBody {
public:
    static constexpr std::size_t tagBytes = crypto::aeadTagBytes;
    static constexpr std::size_t maxPadding = 63;
    // Data a chunk carries at most, so that a chunk never exceeds 16 KiB.
    static constexpr std::size_t maxData = 16 * 1024 - tagBytes - maxPadding;

    VmessBody() = default;
    ~VmessBody();
    VmessBody(const VmessBody&) = delete;
    VmessBody& operator=(const VmessBody&) = delete;

    void start(VmessSecurity security, const unsigned char* key, const unsigned char* iv, bool padding, bool encrypt);
    // Bytes the chunk of size bytes of data takes on the wire at most.
    static std::size_t wireBytes(std::size_t size) { return 2 + size + tagBytes + maxPadding; }
    // Writes the chunk (length, sealed data, padding) at out; returns its size. An empty chunk
    // ends the direction.
    std::size_t seal(const unsigned char* in, std::size_t size, unsigned char* out);
    // Reads a chunk's two length bytes: the bytes that follow them.
    std::size_t openLength(const unsigned char* wire);
    // Opens the size bytes that followed a length into out (which may be in); the data's size,
    // or nullopt when they do not authenticate or cannot hold a chunk.
    std::optional<std::size_t> open(const unsigned char* in, std::size_t size, unsigned char* out);
    // The data a chunk of size bytes after its length carries (before it is opened).
    std::optional<std::size_t> dataBytes(std::size_t size) const;

private:
    void nonce();

    VmessSecurity m_security = VmessSecurity::none;
    EVP_CIPHER_CTX* m_ctx = nullptr;
    VmessMask m_mask;
    std::array<unsigned char, 12> m_nonce{};
    std::uint16_t m_count = 0;
    bool m_padding = false;
    std::size_t m_pendingPadding = 0;
};

// The request header: auth id, sealed length, nonce, sealed instruction block (version,
// body IV and key, check byte, options, security, command, destination, padding, checksum).
// destination: the port and address block (portAndAddress).
std::vector<unsigned char> vmessRequestHeader(const VmessUser& user, const VmessSession& session, const std::string& destination);
// The server's answer header as a server seals it (the check byte echoed, no command).
std::vector<unsigned char> vmessResponseHeader(const VmessSession& session);

// The stream to a vmess server. The request header is held back and sent with the first
// bytes written, or alone when nothing is written for a moment while someone reads (a server
// that speaks first). Reading checks the answer's header first.
class VmessStream final : public Stream {
public:
    // destination: the port and address block (portAndAddress).
    VmessStream(StreamPtr inner, const std::shared_ptr<const VmessUser>& user, const std::string& destination);
    // With the session given (the fuzz target plays the server).
    VmessStream(StreamPtr inner, std::shared_ptr<const VmessUser> user, const std::string& destination, const VmessSession& session);

    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) override;
    void shutdownSend() override;
    boost::asio::awaitable<void> finishSend() override;
    boost::asio::ip::tcp::socket& socket() override { return m_inner->socket(); }
    boost::asio::ip::tcp::endpoint peer() override { return m_inner->peer(); }

private:
    boost::asio::awaitable<void> send(boost::asio::const_buffer data, bool end);
    boost::asio::awaitable<void> readResponseHeader();
    std::runtime_error failure(const std::string& what) const;

    StreamPtr m_inner;
    std::shared_ptr<const VmessUser> m_user;
    VmessSession m_session;
    std::vector<unsigned char> m_header; // not sent yet
    VmessBody m_sealer;
    VmessBody m_opener;
    WriteTurn m_turn;
    boost::asio::steady_timer m_quietWrite; // how long a reader lets the header wait for data
    std::vector<unsigned char> m_out;
    ReadAhead m_in;
    std::size_t m_chunk = 0; // the bytes after the length of the chunk being read
    bool m_haveLength = false;
    bool m_answered = false;
    bool m_readEnded = false;
    bool m_sendEnded = false;
};

// The user of a vmess proxy of the profile; nullptr, with the reason in why, when the proxy asks
// for something this core does not speak (the legacy header of a non-zero alterId, another
// cipher) or its id is malformed.
std::shared_ptr<const VmessUser> vmessUserOf(const ProxyRecord& def, std::string& why);

} // namespace tarnvik
