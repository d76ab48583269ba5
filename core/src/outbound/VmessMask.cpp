#include "outbound/VmessMask.h"

#include <gcrypt.h>

#include <stdexcept>

namespace tarnvik {

namespace {

bool libraryReady()
{
    // The library is set up once, before its first use on any thread; no secure memory is
    // needed, since nothing the mask draws is a key.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

[[noreturn]] void maskFailed(const char* what)
{
    throw std::runtime_error(std::string("vmess: ") + what + " failed");
}

} // namespace

VmessMask::~VmessMask()
{
    if (m_xof)
        gcry_md_close(m_xof);
}

void VmessMask::start(const unsigned char* iv)
{
    if (m_xof) {
        gcry_md_close(m_xof);
        m_xof = nullptr;
    }
    if (!libraryReady() || gcry_md_open(&m_xof, GCRY_MD_SHAKE128, 0) != 0 || !m_xof)
        maskFailed("seeding the length mask");
    gcry_md_write(m_xof, iv, 16);
    m_at = m_block.size();
}

void VmessMask::refill()
{
    if (!m_xof || gcry_md_extract(m_xof, GCRY_MD_SHAKE128, m_block.data(), m_block.size()) != 0)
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
