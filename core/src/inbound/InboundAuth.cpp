#include "inbound/InboundAuth.h"

#include "tls/Crypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <span>

namespace tarnvik {

std::shared_ptr<const InboundAuth> InboundAuth::make(
    const std::vector<std::string>& entries, const std::vector<std::string>& exempt)
{
    if (entries.empty())
        return nullptr;
    std::shared_ptr<InboundAuth> auth(new InboundAuth());
    // A key of this object's own: the digests say nothing outside it.
    if (!crypto::randomBytes(auth->m_key.data(), auth->m_key.size()))
        auth->m_key.fill(0x5c);
    for (const auto& entry : entries) {
        auth->m_digests.push_back(auth->digestOf(crypto::base64(crypto::bytesOf(entry))));
    }
    for (const auto& range : exempt)
        auth->m_exempt.add(range);
    auth->m_exempt.finish();
    return auth;
}

InboundAuth::~InboundAuth()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

InboundAuth::Digest InboundAuth::digestOf(std::string_view encoded) const
{
    Digest out {};
    const crypto::Bytes parts[] = { crypto::bytesOf(encoded) };
    crypto::hmacSha256(crypto::Bytes(m_key), std::span(parts), out);
    return out;
}

bool InboundAuth::required(const boost::asio::ip::address& peer) const
{
    return !m_exempt.contains(peer);
}

bool InboundAuth::acceptsBasic(std::string_view encoded) const
{
    const Digest given = digestOf(encoded);
    // Every entry is compared, each in constant time: no early end tells which came near.
    int matched = 0;
    for (const auto& digest : m_digests)
        matched |= CRYPTO_memcmp(given.data(), digest.data(), digest.size()) == 0 ? 1 : 0;
    return matched != 0;
}

bool InboundAuth::accepts(std::string_view user, std::string_view password) const
{
    // An entry's user name ends at its first colon, as in HTTP's Basic scheme.
    if (user.find(':') != std::string_view::npos)
        return false;
    std::string joined;
    joined.reserve(user.size() + 1 + password.size());
    joined.append(user).append(":").append(password);
    const bool ok = acceptsBasic(crypto::base64(crypto::bytesOf(joined)));
    OPENSSL_cleanse(joined.data(), joined.size());
    return ok;
}

} // namespace tarnvik
