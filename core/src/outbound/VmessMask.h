#pragma once

#include <array>
#include <cstdint>

struct gcry_md_handle;

namespace tarnvik {

// The SHAKE128 stream, seeded with a body IV, that masks a direction's chunk lengths and
// draws their padding: two bytes or four per chunk, for as long as the connection lasts. It
// is squeezed a block at a time, so a connection holds one block of it however many chunks
// pass (OpenSSL 3.0 squeezes an XOF once only, which would hold the whole stream so far).
class VmessMask {
public:
    VmessMask() = default;
    ~VmessMask();
    VmessMask(const VmessMask&) = delete;
    VmessMask& operator=(const VmessMask&) = delete;

    void start(const unsigned char* iv); // 16 bytes
    std::uint16_t next();

private:
    void refill();

    gcry_md_handle* m_xof = nullptr;
    std::array<unsigned char, 256> m_block{}; // even: values never straddle two blocks
    std::size_t m_at = m_block.size();
};

} // namespace tarnvik
