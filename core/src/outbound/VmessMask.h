#pragma once

#include "tls/Crypto.h"

#include <array>
#include <cstdint>

namespace tarnvik {

// The SHAKE128 stream, seeded with a body IV, that masks a direction's chunk lengths and
// draws their padding: two bytes or four per chunk, for as long as the connection lasts. It
// is squeezed a block at a time, so a connection holds one block of it however many chunks
// pass.
class VmessMask {
public:
    void start(const unsigned char* iv); // 16 bytes
    std::uint16_t next();

private:
    void refill();

    crypto::Shake128 m_xof;
    std::array<unsigned char, 256> m_block{}; // even: values never straddle two blocks
    std::size_t m_at = m_block.size();
};

} // namespace tarnvik
