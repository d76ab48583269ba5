#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_st EVP_MD;
struct gcry_md_handle;

// The ciphers, digests and encodings the proxy formats are built from (shadowsocks, vmess,
// trojan, WebSocket, basic authentication), in one place over OpenSSL (and libgcrypt for the
// SHAKE128 stream). Failures are answered false; each format words its own error.
namespace tarnvik::crypto {

using Bytes = std::span<const unsigned char>;

inline Bytes bytesOf(std::string_view text)
{
    return { reinterpret_cast<const unsigned char*>(text.data()), text.size() };
}

// The implementations the formats use, looked up once: a lookup by name (what the legacy
// constructors and EVP_PKEY_CTX_new_id do) costs more than a short hash, or a connection's key
// derivation. nullptr where OpenSSL has none.
struct Algorithms {
    const EVP_CIPHER* aes128Gcm = nullptr;
    const EVP_CIPHER* aes256Gcm = nullptr;
    const EVP_CIPHER* chacha20Poly1305 = nullptr;
    const EVP_CIPHER* aes128Ecb = nullptr;
    const EVP_MD* md5 = nullptr;
    const EVP_MD* sha1 = nullptr;
    const EVP_MD* sha224 = nullptr;
    const EVP_MD* sha256 = nullptr;
};
const Algorithms& algorithms();

// Contexts of the thread for one-off work (a header, a key): nothing is allocated per use.
// nullptr when OpenSSL cannot give one.
EVP_CIPHER_CTX* threadCipher();

// Random bytes (salts, keys, padding, masks), cut from a block fetched now and then: asking the
// generator for each piece costs a system call of its own (its check for a fork).
bool randomBytes(unsigned char* out, std::size_t size);

// The digest of the parts, one after the other, into out (the digest's size).
bool digest(const EVP_MD* md, std::initializer_list<Bytes> parts, unsigned char* out);

// HMAC (RFC 2104) of the parts one after the other, with a key of at most a block (64 bytes).
bool hmacSha1(Bytes key, std::span<const Bytes> parts, unsigned char (&out)[20]);
bool hmacSha256(Bytes key, std::span<const Bytes> parts, std::span<unsigned char, 32> out);
inline bool hmacSha1(Bytes key, std::initializer_list<Bytes> parts, unsigned char (&out)[20])
{
    return hmacSha1(key, std::span(parts.begin(), parts.size()), out);
}

// HKDF with HMAC-SHA1 (RFC 5869), for a salt of at most 64 bytes.
bool hkdfSha1(Bytes secret, Bytes salt, Bytes info, std::span<unsigned char> out);

// AEAD on a context set up for its cipher and key (the tag is 16 bytes, the nonce the cipher's
// IV length). seal writes size bytes and the tag after them; open reads the tag after the size
// bytes of in, and answers false when they do not authenticate. out may be in.
constexpr std::size_t aeadTagBytes = 16;
bool aeadSeal(EVP_CIPHER_CTX* ctx, const unsigned char* nonce, Bytes aad, const unsigned char* in, std::size_t size,
    unsigned char* out);
bool aeadOpen(EVP_CIPHER_CTX* ctx, const unsigned char* nonce, Bytes aad, const unsigned char* in, std::size_t size,
    unsigned char* out);

// One block of AES-128 in ECB mode, without padding.
bool aes128Block(const unsigned char* key, const unsigned char* in, unsigned char* out);

std::string base64(Bytes data);
std::string hex(Bytes data);

// SHAKE128 (an extendable output) of a seed, squeezed a piece at a time for as long as it is
// needed (OpenSSL 3.0 squeezes an XOF once only, so its caller would hold all of it so far).
class Shake128 {
public:
    Shake128() = default;
    ~Shake128();
    Shake128(const Shake128&) = delete;
    Shake128& operator=(const Shake128&) = delete;

    bool start(Bytes seed);
    bool squeeze(std::span<unsigned char> out);

private:
    gcry_md_handle* m_xof = nullptr;
};

} // namespace tarnvik::crypto
