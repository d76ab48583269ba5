/*
 * Speaks the client side of vmess with the AEAD header over another stream. A VmessUser holds the
 * keys derived once from the uuid, and a VmessSession the random values of one connection, from
 * which both directions' body keys follow. VmessStream holds the sealed request header back until
 * the first write, or until a reader has waited briefly, and reads the server's answer header
 * before any data. After that, one VmessBody seals outgoing chunks and another opens incoming
 * ones. Their length mask and nonce counter advance with each chunk, so chunks must be handled
 * exactly once and in wire order.
 */
#include "outbound/Vmess.h"

#include "config/ProfileParser.h"
#include "tls/Crypto.h"

#include <boost/asio.hpp>
#include <boost/crc.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <span>
#include <stdexcept>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

using crypto::Bytes;
using crypto::bytesOf;

constexpr std::size_t tagBytes = VmessBody::tagBytes;
// The longest chunk a server may send (its length field's range) and its length bytes.
constexpr std::size_t inBytes = 2 + 0xFFFF + 2 * 1024;
// The server's answer header: check byte, options, command and its length, the command.
constexpr std::size_t maxResponseHeader = 4 + 255;
// Clients that speak first do so within a round trip of being connected.
constexpr std::chrono::milliseconds headerWait{10};

// These are bits of one byte in the request header: chunked and masking together give 0x05, and
// padding makes it 0x0d.
constexpr unsigned char optionChunked = 0x01;
constexpr unsigned char optionMasking = 0x04;
constexpr unsigned char optionPadding = 0x08;

[[noreturn]] void cryptoFailed(const char* what)
{
    throw std::runtime_error(std::string("vmess: ") + what + " failed");
}

void digest(const EVP_MD* md, std::initializer_list<Bytes> parts, unsigned char* out)
{
    if (!crypto::digest(md, parts, out))
        cryptoFailed("hashing");
}

// The pieces of a message that is hashed without being put together first.
struct Message {
    // Each KDF level puts one pad in front of the message. A path of three elements therefore
    // reaches the innermost hash with at most four parts: three pads and the key.
    std::array<Bytes, 8> parts;
    std::size_t count = 0;
    void add(Bytes part)
    {
        if (count == parts.size())
            cryptoFailed("key derivation");
        parts[count++] = part;
    }
};

// The vmess KDF: HMAC nested once per element of the path, the innermost hash HMAC-SHA256
// keyed by "VMess AEAD KDF", each outer one an HMAC whose hash function is the one inside it.
// level(depth) hashes the message with the HMAC keyed by path[depth - 1].
void kdfLevel(std::span<const Bytes> path, std::size_t depth, const Message& message, unsigned char* out)
{
    // Each level calls the one below twice, for the inner and the outer hash, so a path of three
    // elements runs this base HMAC eight times.
    if (depth == 0) {
        if (!crypto::hmacSha256(bytesOf("VMess AEAD KDF"), std::span(message.parts.data(), message.count),
                std::span<unsigned char, 32>(out, 32)))
            cryptoFailed("hashing");
        return;
    }
    const Bytes key = path[depth - 1];
    // HMAC would hash a key longer than its block first. That case is not implemented, so such a
    // key is refused rather than giving a wrong result.
    if (key.size() > 64)
        cryptoFailed("key derivation");
    // The HMAC over a hash of 32-byte output and 64-byte blocks.
    unsigned char innerPad[64] = {};
    unsigned char outerPad[64] = {};
    // The pads start as zeros, so a shorter key is filled up to the 64-byte block as HMAC
    // requires.
    std::memcpy(innerPad, key.data(), key.size());
    std::memcpy(outerPad, key.data(), key.size());
    for (std::size_t i = 0; i < 64; ++i) {
        innerPad[i] ^= 0x36;
        outerPad[i] ^= 0x5c;
    }
    Message inner;
    inner.add(innerPad);
    for (std::size_t i = 0; i < message.count; ++i)
        inner.add(message.parts[i]);
    unsigned char innerHash[32];
    // The inner hash runs through the whole chain below, not through plain SHA-256; the outer one
    // does the same with the result.
    kdfLevel(path, depth - 1, inner, innerHash);
    Message outer;
    outer.add(outerPad);
    outer.add(innerHash);
    kdfLevel(path, depth - 1, outer, out);
}

// The key argument is the message being hashed, while the path elements act as the HMAC keys, the
// last one outermost. The 32-byte result is cut to its first N bytes: 16 for an AES key, 12 for a
// GCM nonce.
template <std::size_t N>
std::array<unsigned char, N> kdf(Bytes key, std::initializer_list<Bytes> path)
{
    static_assert(N <= 32);
    unsigned char full[32];
    Message message;
    message.add(key);
    kdfLevel(std::span<const Bytes>(path.begin(), path.size()), path.size(), message, full);
    std::array<unsigned char, N> out;
    std::memcpy(out.data(), full, N);
    OPENSSL_cleanse(full, sizeof full);
    return out;
}

// AES-128-GCM of a header part: out receives size bytes and the tag.
void sealHeader(const std::array<unsigned char, 16>& key, const std::array<unsigned char, 12>& iv, Bytes aad,
                const unsigned char* in, std::size_t size, unsigned char* out)
{
    // Cipher and key are set on every call, so nothing depends on what the context was last used
    // for.
    EVP_CIPHER_CTX* ctx = crypto::threadCipher();
    if (!ctx || EVP_EncryptInit_ex(ctx, crypto::algorithms().aes128Gcm, nullptr, key.data(), nullptr) != 1
        || !crypto::aeadSeal(ctx, iv.data(), aad, in, size, out))
        cryptoFailed("sealing the header");
}

// Opens size bytes and their tag into out; false when they do not authenticate.
bool openHeader(const std::array<unsigned char, 16>& key, const std::array<unsigned char, 12>& iv, const unsigned char* in,
                std::size_t size, unsigned char* out)
{
    EVP_CIPHER_CTX* ctx = crypto::threadCipher();
    return ctx && EVP_DecryptInit_ex(ctx, crypto::algorithms().aes128Gcm, nullptr, key.data(), nullptr) == 1
        && crypto::aeadOpen(ctx, iv.data(), {}, in, size, out);
}

// The instruction block's checksum (FNV-1a, 32 bits): a checksum of the format, not a cipher.
std::uint32_t fnv1a(Bytes data)
{
    std::uint32_t hash = 0x811c9dc5u;
    for (const unsigned char byte : data) {
        // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from
        // FNV-1. The product wraps at 32 bits, as the checksum expects.
        hash ^= byte;
        hash *= 0x01000193u;
    }
    return hash;
}

void putBigEndian(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    // The highest byte goes first: 0x0102 written as 4 bytes gives 00 00 01 02.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void randomOrThrow(unsigned char* out, std::size_t size)
{
    if (!crypto::randomBytes(out, size))
        cryptoFailed("drawing random bytes");
}

bool aead(VmessSecurity security)
{
    // Security none has neither tags nor padding, yet its chunks still carry masked lengths.
    return security != VmessSecurity::none;
}

bool aesIsFast()
{
#if defined(__x86_64__) || defined(__i386__)
    // Asks the processor the program is running on, not the one it was built for.
    return __builtin_cpu_supports("aes");
#else
    // Here "auto" settles on ChaCha20-Poly1305.
    return false;
#endif
}

} // namespace

// The cipher and the uuid are both checked before any key is derived; on failure, why holds the
// full message and the result is empty.
std::optional<VmessUser> VmessUser::make(std::string proxyName, std::string_view uuid, std::string_view cipher, std::string& why)
{
    const auto id = parseUuid(uuid);
    if (!id) {
        why = "vmess proxy '" + proxyName + "': the uuid '" + std::string(uuid) + "' is not a UUID";
        return std::nullopt;
    }
    VmessUser user;
    if (cipher == "auto")
        user.security = aesIsFast() ? VmessSecurity::aes128Gcm : VmessSecurity::chacha20Poly1305;
    else if (cipher == "aes-128-gcm")
        user.security = VmessSecurity::aes128Gcm;
    else if (cipher == "chacha20-poly1305")
        user.security = VmessSecurity::chacha20Poly1305;
    else if (cipher == "none")
        user.security = VmessSecurity::none;
    else {
        why = "vmess proxy '" + proxyName + "': the cipher '" + std::string(cipher) + "' is not supported by this core (supported: " +
              std::string(supportedCiphers()) + ")";
        return std::nullopt;
    }
    // The name is moved only now because the failure messages above still need it.
    user.proxyName = std::move(proxyName);
    // The two parts are hashed as one run of bytes: the parsed uuid, then the constant as text,
    // dashes included. Both ends must use this same constant to arrive at the same key.
    digest(
        crypto::algorithms().md5, { Bytes(*id), bytesOf("c48619fe-8f02-49e0-b9e9-edf763e17e21") }, user.cmdKey.data());
    // This key depends on the user alone, so it is derived once. The header keys also depend on
    // the auth id and a nonce, and are derived for each request.
    user.authIdKey = kdf<16>(user.cmdKey, { bytesOf("AES Auth ID Encryption") });
    return user;
}

std::string_view VmessUser::supportedCiphers()
{
    return "auto, aes-128-gcm, chacha20-poly1305, none";
}

std::shared_ptr<const VmessUser> vmessUserOf(const ProxyRecord& def, std::string& why)
{
    const std::string who = "vmess proxy '" + def.name + "': ";
    if (def.alterId != 0) {
        // One reason for every non-zero value, so the load warning counts them on one line.
        why = who + "a non-zero alterId asks for the legacy header, which this core does not speak (only alterId 0, the AEAD header)";
        return nullptr;
    }
    // When make fails it has already filled in why.
    auto user = VmessUser::make(def.name, def.uuid, def.cipher, why);
    if (!user)
        return nullptr;
    return std::make_shared<const VmessUser>(std::move(*user));
}

VmessSession VmessSession::random(VmessSecurity security)
{
    VmessSession session;
    // One draw covers everything: 16 bytes of key, 16 of IV and the check byte at index 32.
    unsigned char bytes[33];
    randomOrThrow(bytes, sizeof bytes);
    std::memcpy(session.requestKey.data(), bytes, 16);
    std::memcpy(session.requestIv.data(), bytes + 16, 16);
    session.check = bytes[32];
    session.padding = aead(security);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return session;
}

// The answer's key is the first half of the SHA-256 of the request's key. The server learns the
// request key from the sealed header and can do the same, so no second key has to be sent.
std::array<unsigned char, 16> VmessSession::responseKey() const
{
    unsigned char hash[32];
    digest(crypto::algorithms().sha256, { Bytes(requestKey) }, hash);
    std::array<unsigned char, 16> out;
    std::memcpy(out.data(), hash, 16);
    return out;
}

std::array<unsigned char, 16> VmessSession::responseIv() const
{
    unsigned char hash[32];
    digest(crypto::algorithms().sha256, { Bytes(requestIv) }, hash);
    std::array<unsigned char, 16> out;
    std::memcpy(out.data(), hash, 16);
    return out;
}

std::vector<unsigned char> vmessRequestHeader(const VmessUser& user, const VmessSession& session, const std::string& destination)
{
    // Bytes 0 to 3 go into the auth id, 4 to 11 are the header nonce, the low half of byte 12 is
    // the padding length, and 13 to 27 supply up to 15 bytes of padding.
    unsigned char random[4 + 8 + 1 + 15];
    randomOrThrow(random, sizeof random);
    const unsigned char* authRandom = random;
    const unsigned char* nonce = random + 4;
    const unsigned padding = random[12] & 0x0f;

    std::vector<unsigned char> block;
    // Besides the destination the block takes at most 57 bytes: 38 of fixed fields, 15 of padding
    // and 4 of checksum. It thus never reallocates, which would leave a copy of the session keys
    // outside the wipe at the end.
    block.reserve(64 + destination.size());
    block.push_back(1);
    block.insert(block.end(), session.requestIv.begin(), session.requestIv.end());
    block.insert(block.end(), session.requestKey.begin(), session.requestKey.end());
    block.push_back(session.check);
    block.push_back(static_cast<unsigned char>(optionChunked | optionMasking | (session.padding ? optionPadding : 0)));
    // The padding length fills the upper four bits and the security the lower four; with 5 bytes
    // of padding the upper digit is 5.
    block.push_back(static_cast<unsigned char>(padding << 4 | static_cast<unsigned>(user.security)));
    block.push_back(0);
    block.push_back(0x01); // TCP
    block.insert(block.end(), destination.begin(), destination.end());
    block.insert(block.end(), random + 13, random + 13 + padding);
    // The checksum covers all that precedes it, padding included; it is computed before its own
    // four bytes are appended.
    putBigEndian(block, fnv1a(block), 4);

    // The auth id: the time, random bytes and their CRC32, sealed with the user's key.
    std::vector<unsigned char> plainId;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Eight bytes of time, four random and four of CRC make 16, exactly one AES block. The CRC
    // covers the first twelve.
    putBigEndian(plainId, static_cast<std::uint64_t>(now), 8);
    plainId.insert(plainId.end(), authRandom, authRandom + 4);
    boost::crc_32_type crc;
    crc.process_bytes(plainId.data(), plainId.size());
    putBigEndian(plainId, crc.checksum(), 4);
    std::array<unsigned char, 16> authId{};
    if (plainId.size() != authId.size() || !crypto::aes128Block(user.authIdKey.data(), plainId.data(), authId.data()))
        cryptoFailed("sealing the auth id");

    const Bytes id(authId);
    const Bytes salt(nonce, 8);
    // Length and header get separate keys and nonces through their labels. All four also depend on
    // the auth id and the nonce, which travel unsealed by these keys so that the server can derive
    // the same values before opening anything.
    const auto lengthKey = kdf<16>(user.cmdKey, { bytesOf("VMess Header AEAD Key_Length"), id, salt });
    const auto lengthIv = kdf<12>(user.cmdKey, { bytesOf("VMess Header AEAD Nonce_Length"), id, salt });
    const auto headerKey = kdf<16>(user.cmdKey, { bytesOf("VMess Header AEAD Key"), id, salt });
    const auto headerIv = kdf<12>(user.cmdKey, { bytesOf("VMess Header AEAD Nonce"), id, salt });

    // The order on the wire is auth id, sealed length, nonce, sealed block. With 16-byte tags the
    // block starts at 16 + 2 + 16 + 8 = 42.
    std::vector<unsigned char> out(16 + 2 + tagBytes + 8 + block.size() + tagBytes);
    std::memcpy(out.data(), authId.data(), 16);
    // This is the block's plain size; the tag behind it is not counted.
    const unsigned char length[2] = {static_cast<unsigned char>(block.size() >> 8), static_cast<unsigned char>(block.size())};
    sealHeader(lengthKey, lengthIv, id, length, 2, out.data() + 16);
    std::memcpy(out.data() + 16 + 2 + tagBytes, nonce, 8);
    sealHeader(headerKey, headerIv, id, block.data(), block.size(), out.data() + 16 + 2 + tagBytes + 8);
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(random, sizeof random);
    return out;
}

// Builds the server's half of the exchange, which readResponseHeader accepts: the request's check
// byte, then no options, no command and a command length of 0. The labels and the derivation from
// the session have to match the ones used there.
std::vector<unsigned char> vmessResponseHeader(const VmessSession& session)
{
    const auto key = session.responseKey();
    const auto iv = session.responseIv();
    const unsigned char header[4] = {session.check, 0, 0, 0};
    const unsigned char length[2] = {0, sizeof header};
    std::vector<unsigned char> out(2 + tagBytes + sizeof header + tagBytes);
    sealHeader(kdf<16>(key, { bytesOf("AEAD Resp Header Len Key") }),
        kdf<12>(iv, { bytesOf("AEAD Resp Header Len IV") }), {}, length, 2, out.data());
    sealHeader(kdf<16>(key, { bytesOf("AEAD Resp Header Key") }), kdf<12>(iv, { bytesOf("AEAD Resp Header IV") }), {},
        header, sizeof header, out.data() + 2 + tagBytes);
    return out;
}

VmessBody::~VmessBody()
{
    // With security none no context was made; OpenSSL ignores a null pointer here.
    EVP_CIPHER_CTX_free(m_ctx);
}

void VmessBody::start(VmessSecurity security, const unsigned char* key, const unsigned char* iv, bool padding, bool encrypt)
{
    m_security = security;
    m_padding = padding && aead(security);
    // The mask is set up even for security none, because the lengths are masked in every mode.
    m_mask.start(iv);
    // Bytes 2 to 11 of the nonce come from the IV and stay fixed; nonce() fills in the first two
    // for each chunk.
    std::memcpy(m_nonce.data() + 2, iv + 2, 10);
    m_count = 0;
    if (!aead(security))
        return;
    unsigned char chachaKey[32];
    const unsigned char* cipherKey = key;
    if (security == VmessSecurity::chacha20Poly1305) {
        // ChaCha20 needs 32 bytes of key where the session has 16: the first half is the MD5 of
        // the key, the second the MD5 of that first half.
        digest(crypto::algorithms().md5, { Bytes(key, 16) }, chachaKey);
        digest(crypto::algorithms().md5, { Bytes(chachaKey, 16) }, chachaKey + 16);
        cipherKey = chachaKey;
    }
    m_ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* cipher
        = security == VmessSecurity::aes128Gcm ? crypto::algorithms().aes128Gcm : crypto::algorithms().chacha20Poly1305;
    const bool ok = m_ctx && cipher && EVP_CipherInit_ex(m_ctx, cipher, nullptr, cipherKey, nullptr, encrypt ? 1 : 0) == 1;
    OPENSSL_cleanse(chachaKey, sizeof chachaKey);
    if (!ok)
        cryptoFailed("setting up the body cipher");
}

void VmessBody::nonce()
{
    // The chunk counter goes in high byte first, so chunk 0 uses 00 00 and chunk 258 uses 01 02.
    // Both ends count for themselves; one chunk skipped or opened twice makes all later ones fail.
    m_nonce[0] = static_cast<unsigned char>(m_count >> 8);
    m_nonce[1] = static_cast<unsigned char>(m_count);
    ++m_count;
}

std::size_t VmessBody::seal(const unsigned char* in, std::size_t size, unsigned char* out)
{
    // The padding is drawn from the mask before the length's own mask value. openLength draws in
    // the same order; swapping the two would garble every length.
    const std::size_t padding = m_padding ? m_mask.next() % 64 : 0;
    const std::size_t sealed = size + (aead(m_security) ? tagBytes : 0);
    // The length counts data, tag and padding, but not its own two bytes. With a 16-byte tag, 100
    // bytes of data and 20 of padding give 136 before masking, and 138 bytes are written.
    const std::uint16_t length = static_cast<std::uint16_t>((sealed + padding) ^ m_mask.next());
    out[0] = static_cast<unsigned char>(length >> 8);
    out[1] = static_cast<unsigned char>(length);
    unsigned char* data = out + 2;
    if (aead(m_security)) {
        nonce();
        if (!crypto::aeadSeal(m_ctx, m_nonce.data(), {}, in, size, data))
            cryptoFailed("sealing a chunk");
    } else if (size > 0) {
        std::memcpy(data, in, size);
    }
    // The padding lies behind the tag and is not authenticated; the receiver only skips it.
    if (padding > 0)
        randomOrThrow(data + sealed, padding);
    return 2 + sealed + padding;
}

std::size_t VmessBody::openLength(const unsigned char* wire)
{
    // Each call moves the mask on, so it must run once per chunk. The padding is remembered for
    // dataBytes and open, which follow for the same chunk.
    m_pendingPadding = m_padding ? m_mask.next() % 64 : 0;
    return static_cast<std::uint16_t>((wire[0] << 8 | wire[1]) ^ m_mask.next());
}

std::optional<std::size_t> VmessBody::dataBytes(std::size_t size) const
{
    const std::size_t overhead = m_pendingPadding + (aead(m_security) ? tagBytes : 0);
    // A length too small for its padding and tag would underflow the subtraction. A chunk of 136
    // with 20 bytes of padding and a 16-byte tag holds 100 bytes of data.
    if (size < overhead)
        return std::nullopt;
    return size - overhead;
}

std::optional<std::size_t> VmessBody::open(const unsigned char* in, std::size_t size, unsigned char* out)
{
    const auto data = dataBytes(size);
    if (!data)
        return std::nullopt;
    if (!aead(m_security)) {
        // The caller may open a chunk in place, in which case there is nothing to move. Without a
        // cipher nothing is checked beyond the size.
        if (out != in && *data > 0)
            std::memmove(out, in, *data);
        return data;
    }
    nonce();
    if (!crypto::aeadOpen(m_ctx, m_nonce.data(), {}, in, *data, out))
        return std::nullopt;
    return data;
}

VmessStream::VmessStream(StreamPtr inner, const std::shared_ptr<const VmessUser>& user, const std::string& destination)
    : VmessStream(std::move(inner), user, destination, VmessSession::random(user->security))
{
}

VmessStream::VmessStream(StreamPtr inner, std::shared_ptr<const VmessUser> user, const std::string& destination,
                         const VmessSession& session)
    : m_inner(std::move(inner)),
      m_user(std::move(user)),
      m_session(session),
      m_header(vmessRequestHeader(*m_user, m_session, destination)),
      m_turn(m_inner->socket().get_executor()),
      m_quietWrite(m_inner->socket().get_executor()),
      m_in(inBytes)
{
    // The sealer takes the request's key and IV, the opener those derived for the answer. Both are
    // ready before the first byte travels.
    m_sealer.start(m_user->security, m_session.requestKey.data(), m_session.requestIv.data(), m_session.padding, true);
    const auto key = m_session.responseKey();
    const auto iv = m_session.responseIv();
    m_opener.start(m_user->security, key.data(), iv.data(), m_session.padding, false);
}

std::runtime_error VmessStream::failure(const std::string& what) const
{
    return std::runtime_error("vmess proxy '" + m_user->proxyName + "' " + what);
}

void VmessStream::shutdownSend()
{
    // Passes the shutdown on without an end chunk, since sealing and writing one needs a
    // coroutine; finishSend does that.
    m_inner->shutdownSend();
}

asio::awaitable<void> VmessStream::finishSend()
{
    // The end chunk must be written before the layer below closes its sending side. If one has
    // already gone out, send returns at once.
    co_await send({}, true);
    co_await m_inner->finishSend();
}

asio::awaitable<void> VmessStream::writeAll(asio::const_buffer data)
{
    co_await send(data, false);
}

asio::awaitable<void> VmessStream::send(asio::const_buffer data, bool end)
{
    co_await m_turn.wait();
    // The state is looked at only after the wait, as another send may have written the header or
    // the end in the meantime.
    if (m_sendEnded) {
        if (data.size() == 0)
            co_return;
        throw failure("was written to after its end");
    }
    // An empty write while the header is still held falls through and sends the header alone. No
    // empty chunk is sealed for it, because that would tell the server the stream has ended.
    if (m_header.empty() && data.size() == 0 && !end) {
        co_await m_inner->writeAll(data); // lets the streams below send what they hold back
        co_return;
    }
    const auto* in = static_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    // Rounds up: one byte more than maxData takes two chunks, and no data takes none. The end
    // chunk is counted separately.
    const std::size_t chunks = (left + VmessBody::maxData - 1) / VmessBody::maxData + (end ? 1 : 0);
    const std::size_t needed = m_header.size() + chunks * VmessBody::wireBytes(0) + left;
    if (m_out.size() < needed)
        m_out.resize(needed);
    unsigned char* out = m_out.data();
    if (!m_header.empty()) {
        std::memcpy(out, m_header.data(), m_header.size());
        out += m_header.size();
        // Emptying the header marks it as sent before the write is awaited, so that a waiting
        // reader does not send it again. Cancelling the timer wakes that reader early.
        m_header.clear();
        m_header.shrink_to_fit();
        m_quietWrite.cancel();
    }
    while (left > 0) {
        const std::size_t n = std::min(left, VmessBody::maxData);
        out += m_sealer.seal(in, n, out);
        in += n;
        left -= n;
    }
    if (end) {
        // A sealed chunk without data is the end mark. With an AEAD cipher it still carries a tag
        // and uses up a nonce.
        out += m_sealer.seal(nullptr, 0, out);
        m_sendEnded = true;
    }
    co_await m_turn.write(*m_inner, asio::buffer(m_out.data(), static_cast<std::size_t>(out - m_out.data())));
}

asio::awaitable<void> VmessStream::readResponseHeader()
{
    // A server that does not know the user (or finds the auth id's time too far from its own)
    // says nothing: it closes the connection, at once or after a while.
    const char* refused = "closed the connection without an answer (wrong uuid, or a clock more than two minutes off the server's)";
    try {
        if (!co_await m_in.need(*m_inner, 2 + tagBytes))
            throw failure(refused);
    } catch (const boost::system::system_error& e) {
        // A cancelled operation comes from this side and says nothing about the server, so it is
        // passed on unchanged.
        if (e.code() == asio::error::operation_aborted)
            throw;
        throw failure(std::string(refused) + " (" + e.code().message() + ")");
    }
    const auto key = m_session.responseKey();
    const auto iv = m_session.responseIv();
    unsigned char length[2];
    if (!openHeader(kdf<16>(key, { bytesOf("AEAD Resp Header Len Key") }),
            kdf<12>(iv, { bytesOf("AEAD Resp Header Len IV") }), m_in.data(), 2, length))
        throw failure("sent an answer that does not decrypt (not a vmess server, or the wrong uuid?)");
    const std::size_t size = std::size_t(length[0]) << 8 | length[1];
    // Four fixed bytes are the least a header can have, and 259 the most, with a command of 255
    // bytes. The upper limit also keeps the header within its array below.
    if (size < 4 || size > maxResponseHeader)
        throw failure("sent an answer header of an impossible size");
    // The sealed length has not been consumed yet, so the amount asked for counts from its first
    // byte.
    if (!co_await m_in.need(*m_inner, 2 + tagBytes + size + tagBytes))
        throw failure("sent a truncated answer");
    unsigned char header[maxResponseHeader];
    if (!openHeader(kdf<16>(key, { bytesOf("AEAD Resp Header Key") }), kdf<12>(iv, { bytesOf("AEAD Resp Header IV") }),
            m_in.data() + 2 + tagBytes, size, header))
        throw failure("sent an answer header that does not authenticate");
    // The check byte was sent inside the sealed request, so a matching one ties this answer to it.
    if (header[0] != m_session.check)
        throw failure("answered another request");
    // header[3] is the command's length: a header of 4 bytes can only have 0 there. The command
    // itself is skipped.
    if (4u + header[3] > size)
        throw failure("sent a malformed answer header");
    m_in.consume(2 + tagBytes + size + tagBytes);
    m_answered = true;
}

asio::awaitable<std::size_t> VmessStream::readSome(asio::mutable_buffer buffer)
{
    auto* wanted = static_cast<unsigned char*>(buffer.data());
    if (m_in.holding())
        co_return m_in.handOut(buffer);
    // After the end chunk each further read reports the end without touching the connection.
    if (m_readEnded || buffer.size() == 0)
        co_return 0;
    if (!m_header.empty()) // a write already queued to run takes the header along
        co_await asio::post(asio::use_awaitable);
    if (!m_header.empty()) {
        m_quietWrite.expires_after(headerWait);
        // The wait ends by running out or by send cancelling it. as_tuple turns the cancellation
        // into a result instead of an exception, and the header is then checked again to tell
        // which happened.
        co_await m_quietWrite.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!m_header.empty())
            co_await send({}, false);
    }
    if (!m_answered)
        co_await readResponseHeader();

    // A chunk's length is read (and its mask drawn) once; its bytes may come over several reads.
    auto nextLength = [&] {
        m_chunk = m_opener.openLength(m_in.data());
        m_in.consume(2);
        m_haveLength = true;
        // Checked as soon as the length is known, so dataBytes can be dereferenced below without a
        // test.
        if (!m_opener.dataBytes(m_chunk))
            throw failure("sent a chunk of an impossible size");
    };
    // A length left over from an earlier call is used as it is; reading it again would take
    // payload bytes for a length and put the mask out of step.
    if (!m_haveLength) {
        if (!co_await m_in.need(*m_inner, 2)) {
            if (m_in.size() > 0)
                throw failure("sent a truncated chunk");
            co_return 0; // closed without an end chunk: an end all the same
        }
        nextLength();
    }
    if (!co_await m_in.need(*m_inner, m_chunk))
        throw failure("sent a truncated chunk");
    std::size_t total = 0;
    for (;;) {
        const std::size_t data = *m_opener.dataBytes(m_chunk);
        // When the data fits, it is decrypted straight into the caller's buffer, which saves a
        // copy.
        const bool direct = buffer.size() - total >= data;
        unsigned char* in = m_in.data();
        unsigned char* out = direct ? wanted + total : in;
        if (!m_opener.open(in, m_chunk, out))
            throw failure("sent data that does not authenticate");
        m_in.consume(m_chunk);
        m_haveLength = false;
        // The end chunk may follow data opened in this same call. That data is returned first, and
        // the next read reports the end.
        if (data == 0) {
            m_readEnded = true;
            co_return total;
        }
        // Only the first chunk of a call can be too large, as later ones are opened only if they
        // fit. With room for 1000 bytes and a chunk of 1500, 1000 are copied now and 500 are held
        // for the next read.
        if (!direct) {
            // Opened in place; the rest is handed out before anything more is read.
            const std::size_t n = buffer.size() - total;
            std::memcpy(wanted + total, in, n);
            m_in.hold(in + n, data - n);
            co_return buffer.size();
        }
        total += data;
        // Chunks that have already arrived are opened too, so one write to the client carries
        // them all; a chunk only partly here is left for the next read.
        if (total == buffer.size() || m_in.size() < 2)
            co_return total;
        nextLength();
        // The length just read stays in m_chunk with m_haveLength set, so the next call goes on
        // with this chunk's bytes.
        if (m_in.size() < m_chunk || buffer.size() - total < *m_opener.dataBytes(m_chunk))
            co_return total;
    }
}

} // namespace tarnvik
