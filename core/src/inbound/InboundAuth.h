#pragma once

// The credentials the mixed port asks of its clients: the profile's `authentication` entries
// ("user:password") and the address ranges of clients that need none (`skip-auth-prefixes`).
// Only keyed digests of the credentials are kept, and every comparison takes the same time
// whatever the bytes given, so neither memory nor timing gives a secret away.

#include "base/RuleIndex.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// Failed logins by client address. After a few, an address's further logins are checked one at a
// time, each a while after the one before, the wait doubling with every failure up to a bound: a
// client guessing passwords from there gets a handful of tries a minute, while clients of other
// addresses are checked at once. A login whose turn would come too late is refused unchecked. A
// good login, or a quarter of an hour without a failure, forgets the address. Shared by the I/O
// threads (locked); each failure is logged with the client's address, never what it gave, and
// past the first few only as counts.
class FailedLogins {
public:
    using Clock = std::chrono::steady_clock;

    // Failures an address has before its logins are spaced, the wait after the next, the longest
    // wait, and how far ahead a turn may be given.
    static constexpr std::size_t freeFailures = 5;
    static constexpr Clock::duration firstWait = std::chrono::milliseconds(250);
    static constexpr Clock::duration longestWait = std::chrono::seconds(8);
    static constexpr Clock::duration furthestTurn = std::chrono::seconds(10);
    // The addresses remembered; over it the one that failed longest ago is forgotten.
    static constexpr std::size_t maxAddresses = 4096;

    // When a login from source may be checked: now, or a later time to wait for; nullopt when its
    // turn would come too late (and it is to be refused without a check).
    std::optional<Clock::time_point> turn(const boost::asio::ip::address& source, Clock::time_point now);
    // The login was wrong; refusal is the log line that says who was refused and how.
    void failed(const boost::asio::ip::address& source, const std::string& refusal, Clock::time_point now);
    void succeeded(const boost::asio::ip::address& source);

private:
    struct Record {
        std::size_t failures = 0;
        std::size_t unchecked = 0; // refused without a check since the last report
        Clock::time_point lastFailure {};
        Clock::time_point nextTurn {};
        std::list<boost::asio::ip::address>::iterator place; // in m_byAge
    };
    static Clock::duration waitAfter(std::size_t failures);
    void forgetOld(Clock::time_point now);

    std::mutex m_lock;
    std::map<boost::asio::ip::address, Record> m_records;
    std::list<boost::asio::ip::address> m_byAge; // the least recent failure first
};

} // namespace tarnvik
