/*
 * Checks client logins against keyed digests of the configured entries, and slows down addresses
 * whose logins keep failing. Both forms of login end in one digest comparison: a Basic value as it
 * came, a user and password once joined and encoded the same way. The failure records sit behind
 * one lock and work in the order turn, credential check, then failed or succeeded.
 */
#include "inbound/InboundAuth.h"

#include "base/Log.h"
#include "net/Address.h"
#include "tls/Crypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <span>

namespace tarnvik {

std::shared_ptr<const InboundAuth> InboundAuth::make(
    const std::vector<std::string>& entries, const std::vector<std::string>& exempt)
{
    // Null stands for no login at all, and the exempt ranges are then not read.
    if (entries.empty())
        return nullptr;
    std::shared_ptr<InboundAuth> auth(new InboundAuth());
    // A key of this object's own: the digests say nothing outside it.
    if (!crypto::randomBytes(auth->m_key.data(), auth->m_key.size()))
        auth->m_key.fill(0x5c);
    // An entry is encoded before it is digested, so the value of a Basic header can be compared
    // without being decoded.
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

// A colon in the user name is refused because "a:b" with "c" would join to the same text as "a"
// with "b:c".
bool InboundAuth::accepts(std::string_view user, std::string_view password) const
{
    // An entry's user name ends at its first colon, as in HTTP's Basic scheme.
    if (user.find(':') != std::string_view::npos)
        return false;
    std::string joined;
    // Room for the exact length keeps the appends from reallocating, which would leave part of the
    // login in freed memory that the wipe below cannot reach.
    joined.reserve(user.size() + 1 + password.size());
    joined.append(user).append(":").append(password);
    const bool ok = acceptsBasic(crypto::base64(crypto::bytesOf(joined)));
    OPENSSL_cleanse(joined.data(), joined.size());
    return ok;
}

namespace {

// An address that has not failed for this long starts afresh.
constexpr auto forgetAfter = std::chrono::minutes(15);

std::string secondsText(FailedLogins::Clock::duration wait)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(wait).count());
    return text;
}

} // namespace

// Needs failures >= freeFailures, or the unsigned subtraction wraps. Three failures past that give
// 8 times firstWait; the factor stops at 256, and longestWait caps the result.
FailedLogins::Clock::duration FailedLogins::waitAfter(std::size_t failures)
{
    const std::size_t doublings = std::min<std::size_t>(failures - freeFailures, 8);
    return std::min<Clock::duration>(firstWait * (std::size_t(1) << doublings), longestWait);
}

// The caller holds m_lock. m_byAge runs from the oldest last failure to the newest, so the first
// record still young enough ends the search.
void FailedLogins::forgetOld(Clock::time_point now)
{
    while (!m_byAge.empty()) {
        const auto oldest = m_records.find(m_byAge.front());
        if (oldest->second.lastFailure + forgetAfter > now)
            break;
        m_records.erase(oldest);
        m_byAge.pop_front();
    }
}

std::optional<FailedLogins::Clock::time_point> FailedLogins::turn(
    const boost::asio::ip::address& source, Clock::time_point now)
{
    std::lock_guard guard(m_lock);
    forgetOld(now);
    const auto it = m_records.find(source);
    if (it == m_records.end() || it->second.failures < freeFailures)
        return now;
    Record& record = it->second;
    const auto at = std::max(now, record.nextTurn);
    // A refused login leaves nextTurn alone, so refusals do not push the queue further out.
    if (at - now > furthestTurn) {
        ++record.unchecked;
        return std::nullopt;
    }
    // The turn is reserved here, before its outcome is known, so logins arriving together get
    // successive times instead of the same one.
    record.nextTurn = at + waitAfter(record.failures);
    return at;
}

void FailedLogins::failed(const boost::asio::ip::address& source, const std::string& refusal, Clock::time_point now)
{
    std::string line;
    {
        std::lock_guard guard(m_lock);
        forgetOld(now);
        auto it = m_records.find(source);
        if (it == m_records.end()) {
            // A full table gives up the address whose last failure is oldest.
            if (m_records.size() >= maxAddresses) {
                m_records.erase(m_byAge.front());
                m_byAge.pop_front();
            }
            it = m_records.try_emplace(source).first;
            it->second.place = m_byAge.insert(m_byAge.end(), source);
        } else {
            // Splicing keeps the stored iterator valid while moving the address to the newest end.
            m_byAge.splice(m_byAge.end(), m_byAge, it->second.place);
        }
        Record& record = it->second;
        const std::size_t failures = ++record.failures;
        record.lastFailure = now;
        // Taking the later time preserves turns already handed out.
        if (failures >= freeFailures)
            record.nextTurn = std::max(record.nextTurn, now + waitAfter(failures));
        // The first few one by one, then a count each time it doubles.
        const bool counted = failures > freeFailures && (failures & (failures - 1)) == 0;
        // Past freeFailures only powers of two are reported: 16 & 15 is 0, but 12 & 11 is 8, so
        // the twelfth leaves the line empty.
        if (failures <= freeFailures) {
            line = refusal;
        } else if (counted) {
            line = "mixed port: " + std::to_string(failures) + " failed logins from " + addressText(source);
            if (record.unchecked > 0)
                line += " (and " + std::to_string(record.unchecked) + " logins refused unchecked)";
            record.unchecked = 0;
        }
        if (failures == freeFailures || counted)
            line += "; its logins are now checked one every " + secondsText(waitAfter(failures));
    }
    if (!line.empty())
        Log::warning(line);
}

void FailedLogins::succeeded(const boost::asio::ip::address& source)
{
    std::lock_guard guard(m_lock);
    if (const auto it = m_records.find(source); it != m_records.end()) {
        // The list node goes first, since its iterator is kept in the record.
        m_byAge.erase(it->second.place);
        m_records.erase(it);
    }
}

} // namespace tarnvik
