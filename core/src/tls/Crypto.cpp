/*
 * Wraps OpenSSL and libgcrypt in small functions that answer false when a step fails. Algorithms
 * are fetched once for the process, while the digest and cipher contexts and the block of random
 * bytes belong to each thread, so calls need no lock between them. HMAC is one template over a
 * hash's own functions, and HKDF is built on its SHA-1 form. The AEAD calls work on a context the
 * caller has already given its cipher and key, and Shake128 must be started before it is squeezed.
 */
#include "tls/Crypto.h"

// The digest functions of one algorithm are kept by OpenSSL 3 but marked as old.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

namespace tarnvik::crypto {

namespace {

// Freed when the thread ends. Either pointer may be null if its allocation failed, which the users
// check and the free functions accept.
struct ThreadContexts {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    ~ThreadContexts()
    {
        EVP_MD_CTX_free(digest);
        EVP_CIPHER_CTX_free(cipher);
    }
};

ThreadContexts& contexts()
{
    thread_local ThreadContexts c;
    return c;
}

bool gcryptReady()
{
    // The library is set up once, before its first use on any thread; no secure memory is
    // needed, since nothing drawn from it here is a key.
    static const bool ready = [] {
        // This call also initialises libgcrypt, so it has to come before the controls. It gives
        // null when the library is older than the header compiled against, and that outcome is
        // kept for later calls.
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

} // namespace

const Algorithms& algorithms()
{
    static const Algorithms fetched {
        .aes128Gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr),
        .aes256Gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr),
        .chacha20Poly1305 = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr),
        .aes128Ecb = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
        .md5 = EVP_MD_fetch(nullptr, "MD5", nullptr),
        .sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr),
        .sha224 = EVP_MD_fetch(nullptr, "SHA224", nullptr),
        .sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr),
    };
    return fetched;
}

// The thread has one such context, and aes128Block sets its own cipher and key on it. Finish with
// it before other code on the thread can use it, and do not hold it across an await.
EVP_CIPHER_CTX* threadCipher()
{
    return contexts().cipher;
}

bool randomBytes(unsigned char* out, std::size_t size)
{
    thread_local std::array<unsigned char, 4096> block;
    // Starts as if the block were used up, so the first call fills it.
    thread_local std::size_t used = block.size();
    if (size > block.size())
        return RAND_bytes(out, static_cast<int>(size)) == 1;
    // A remainder that is too short is dropped, not joined to new bytes: with 4090 used and 16
    // wanted, the last 6 are overwritten by a fresh block.
    if (block.size() - used < size) {
        if (RAND_bytes(block.data(), static_cast<int>(block.size())) != 1)
            return false;
        used = 0;
    }
    std::memcpy(out, block.data() + used, size);
    OPENSSL_cleanse(block.data() + used, size); // bytes handed out are not kept
    used += size;
    return true;
}

bool digest(const EVP_MD* md, std::initializer_list<Bytes> parts, unsigned char* out)
{
    EVP_MD_CTX* ctx = contexts().digest;
    unsigned int size = 0;
    // A null md, as for an algorithm OpenSSL lacks, ends in false. Once ok is false the later
    // steps are skipped. Nothing separates the parts, so "ab", "c" and "a", "bc" give the same
    // digest.
    bool ok = ctx && md && EVP_DigestInit_ex2(ctx, md, nullptr) == 1;
    for (const Bytes part : parts)
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
    return ok && EVP_DigestFinal_ex(ctx, out, &size) == 1;
}

// HMAC over a digest's own functions, which hash in place: through the EVP layer (and in
// OpenSSL's HMAC and HKDF, which also look their digest up by name on every call) each step
// passes the provider's dispatch, and the short hashes of a key derivation cost several times
// what hashing them does.
template <typename Context, std::size_t Size> struct Hash {
    // Each function returns 1 on success, as OpenSSL's do. Size must be the number of bytes final
    // writes, since it sizes the buffer for the inner hash.
    int (*init)(Context*);
    int (*update)(Context*, const void*, std::size_t);
    int (*final)(unsigned char*, Context*);
};

template <typename Context, std::size_t Size>
bool hmac(const Hash<Context, Size>& hash, Bytes key, std::span<const Bytes> parts, unsigned char* out)
{
    if (key.size() > 64)
        return false;
    unsigned char pad[64] = {};
    unsigned char inner[Size];
    // A shorter key is filled up with zeros: a 20-byte key leaves 44 of them, which become 0x36
    // below.
    std::memcpy(pad, key.data(), key.size());
    for (auto& byte : pad)
        byte ^= 0x36;
    Context ctx;
    bool ok = hash.init(&ctx) == 1 && hash.update(&ctx, pad, sizeof pad) == 1;
    for (const auto part : parts)
        ok = ok && hash.update(&ctx, part.data(), part.size()) == 1;
    ok = ok && hash.final(inner, &ctx) == 1;
    // Undoes the inner mask and applies the outer one in a single step. A key byte 0x01 was 0x37,
    // and 0x37 ^ 0x6a is 0x5d, the same as 0x01 ^ 0x5c.
    for (auto& byte : pad)
        byte ^= 0x36 ^ 0x5c;
    ok = ok && hash.init(&ctx) == 1 && hash.update(&ctx, pad, sizeof pad) == 1
        && hash.update(&ctx, inner, sizeof inner) == 1 && hash.final(out, &ctx) == 1;
    // Failures above only clear ok instead of returning, so the key material is wiped on those
    // paths too.
    OPENSSL_cleanse(&ctx, sizeof ctx);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(inner, sizeof inner);
    return ok;
}

bool hmacSha1(Bytes key, std::span<const Bytes> parts, unsigned char (&out)[20])
{
    static constexpr Hash<SHA_CTX, 20> sha1 { SHA1_Init, SHA1_Update, SHA1_Final };
    return hmac(sha1, key, parts, out);
}

bool hmacSha256(Bytes key, std::span<const Bytes> parts, std::span<unsigned char, 32> out)
{
    static constexpr Hash<SHA256_CTX, 32> sha256 { SHA256_Init, SHA256_Update, SHA256_Final };
    return hmac(sha256, key, parts, out.data());
}

bool hkdfSha1(Bytes secret, Bytes salt, Bytes info, std::span<unsigned char> out)
{
    // The block counter is a single byte that starts at 1, so at most 255 blocks of 20 bytes, 5100
    // in all, can be made.
    if (salt.size() > 64 || out.size() > 255 * 20)
        return false;
    unsigned char prk[20];
    if (!hmacSha1(salt, { secret }, prk))
        return false;
    unsigned char block[20];
    std::size_t done = 0;
    bool ok = true;
    // Each block is keyed with prk and takes in the one before it; the first has none. For 32
    // bytes, block 1 gives 20 and block 2 the remaining 12.
    for (unsigned char counter = 1; ok && done < out.size(); ++counter) {
        const Bytes previous(block, counter == 1 ? 0 : sizeof block);
        // block is input and output at once. That works because hmac has hashed all its parts
        // before it writes the result.
        ok = hmacSha1(prk, { previous, info, Bytes(&counter, 1) }, block);
        const std::size_t take = std::min(sizeof block, out.size() - done);
        std::memcpy(out.data() + done, block, take);
        done += take;
    }
    OPENSSL_cleanse(prk, sizeof prk);
    OPENSSL_cleanse(block, sizeof block);
    return ok;
}

bool aeadSeal(EVP_CIPHER_CTX* ctx, const unsigned char* nonce, Bytes aad, const unsigned char* in, std::size_t size,
    unsigned char* out)
{
    int n = 0;
    int last = 0;
    // Null cipher and key with -1 keep what the context holds and set only the nonce, so it must
    // already be set up to encrypt. A nonce must not repeat under one key. The tag exists only
    // after the final step, and out needs room for size + 16 bytes.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, -1) == 1
        && (aad.empty() || EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1)
        && EVP_EncryptUpdate(ctx, out, &n, in, static_cast<int>(size)) == 1
        && EVP_EncryptFinal_ex(ctx, out + n, &last) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(aeadTagBytes), out + size) == 1;
}

bool aeadOpen(EVP_CIPHER_CTX* ctx, const unsigned char* nonce, Bytes aad, const unsigned char* in, std::size_t size,
    unsigned char* out)
{
    int n = 0;
    int last = 0;
    // Copied first: the tag is taken through a pointer to writable memory, and out may be in.
    unsigned char tag[aeadTagBytes];
    std::memcpy(tag, in + size, aeadTagBytes);
    // The final step compares the tag, so the tag must be set before it. Decrypted bytes are
    // already in out by then: on false the caller must discard them.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, -1) == 1
        && (aad.empty() || EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1)
        && EVP_DecryptUpdate(ctx, out, &n, in, static_cast<int>(size)) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(aeadTagBytes), tag) == 1
        && EVP_DecryptFinal_ex(ctx, out + n, &last) == 1;
}

bool aes128Block(const unsigned char* key, const unsigned char* in, unsigned char* out)
{
    EVP_CIPHER_CTX* ctx = threadCipher();
    int n = 0;
    // A full block comes out of the update itself, so no final call is needed; n == 16 confirms
    // it.
    return ctx && EVP_EncryptInit_ex(ctx, algorithms().aes128Ecb, nullptr, key, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, out, &n, in, 16) == 1 && n == 16;
}

std::string base64(Bytes data)
{
    // The extra byte is for the terminating zero that EVP_EncodeBlock writes. Four bytes of data
    // need 4 * 2 + 1 = 9, and the resize then cuts the string to 8.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex(Bytes data)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * data.size());
    for (const unsigned char byte : data) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

Shake128::~Shake128()
{
    if (m_xof)
        gcry_md_close(m_xof);
}

bool Shake128::start(Bytes seed)
{
    if (m_xof) {
        gcry_md_close(m_xof);
        // Nulled so that, if the start fails below, squeeze answers false and the destructor does
        // not close the old handle again.
        m_xof = nullptr;
    }
    if (!gcryptReady() || gcry_md_open(&m_xof, GCRY_MD_SHAKE128, 0) != 0 || !m_xof)
        return false;
    gcry_md_write(m_xof, seed.data(), seed.size());
    return true;
}

bool Shake128::squeeze(std::span<unsigned char> out)
{
    // Each call goes on where the last one stopped: two of 16 bytes give the same stream as one of
    // 32.
    return m_xof && gcry_md_extract(m_xof, GCRY_MD_SHAKE128, out.data(), out.size()) == 0;
}

} // namespace tarnvik::crypto
