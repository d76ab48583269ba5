#pragma once

// The credentials the mixed port asks of its clients: the profile's `authentication` entries
// ("user:password") and the address ranges of clients that need none (`skip-auth-prefixes`).
// Only keyed digests of the credentials are kept, and every comparison takes the same time
// whatever the bytes given, so neither memory nor timing gives a secret away.

#include "base/RuleIndex.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

class InboundAuth {
public:
    // nullptr when entries is empty: the port asks nobody. entries and exempt must have passed
    // the profile's checks (an entry holds a colon; a range reads as one).
    static std::shared_ptr<const InboundAuth> make(
        const std::vector<std::string>& entries, const std::vector<std::string>& exempt);
    ~InboundAuth();

    // Whether a client from this address must give credentials.
    bool required(const boost::asio::ip::address& peer) const;
    // The credentials of an HTTP Basic header (the base64 text of "user:password").
    bool acceptsBasic(std::string_view encoded) const;
    // A SOCKS5 user name and password.
    bool accepts(std::string_view user, std::string_view password) const;

private:
    InboundAuth() = default;
    using Digest = std::array<unsigned char, 32>;
    Digest digestOf(std::string_view encoded) const;

    std::array<unsigned char, 32> m_key {};
    std::vector<Digest> m_digests;
    CidrSet m_exempt;
};

} // namespace tarnvik
