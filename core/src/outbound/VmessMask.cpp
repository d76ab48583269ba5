/*
 * Turns the generator's output into 16-bit values, high byte first: bytes 0x12 0x34 give 0x1234.
 * start must come before next; it marks the block as used up, so next draws a fresh one before
 * reading.
 */
#include "outbound/VmessMask.h"

#include <stdexcept>

namespace tarnvik {

namespace {

[[noreturn]] void maskFailed(const char* what)
{
    throw std::runtime_error(std::string("vmess: ") + what + " failed");
}

} // namespace

void VmessMask::start(const unsigned char* iv)
{
    if (!m_xof.start(crypto::Bytes(iv, 16)))
        maskFailed("seeding the length mask");
    m_at = m_block.size();
}

void VmessMask::refill()
{
    if (!m_xof.squeeze(m_block))
        maskFailed("drawing the length mask");
    m_at = 0;
}

std::uint16_t VmessMask::next()
{
    if (m_at == m_block.size())
        refill();
    const std::uint16_t value = static_cast<std::uint16_t>(m_block[m_at] << 8 | m_block[m_at + 1]);
    m_at += 2;
    return value;
}

} // namespace tarnvik
