/*
 * Finds the lowest-numbered rule that matches a host name or an address, using hash tables instead
 * of a walk over the rules. The indexes are filled through the add methods and then asked through
 * find, which answers noRule when nothing matches. DomainIndex stores views into a StringArena, so
 * the arena must outlive it. CidrIndex stores masked addresses as keys, and its add and find must
 * mask in the same way.
 */
#include "RuleIndex.h"

#include <algorithm>
#include <cstring>

namespace tarnvik {

namespace asio = boost::asio;

// Copies the text into the current piece and returns a view of the copy. When the rest of the
// piece is too short, it is given up and a new one begun; a text longer than 256 KiB gets a piece
// of its own size. Earlier views stay valid, because growing m_pieces moves the pointers and not
// the characters.
std::string_view StringArena::keep(std::string_view text)
{
    constexpr std::size_t pieceSize = 256 * 1024;
    if (text.size() > m_left) {
        const std::size_t size = std::max(pieceSize, text.size());
        m_pieces.push_back(std::make_unique<char[]>(size));
        m_next = m_pieces.back().get();
        m_left = size;
    }
    char* at = m_next;
    std::memcpy(at, text.data(), text.size());
    m_next += text.size();
    m_left -= text.size();
    return {at, text.size()};
}

void DomainIndex::addExact(std::string_view name, RuleNumber number, StringArena& arena)
{
    // The lookup comes first so that a repeated name takes no arena space and keeps its lowest
    // number. The key must be the arena's view, not the caller's, whose text may be gone later.
    if (auto it = m_exact.find(name); it != m_exact.end())
        it->second = std::min(it->second, number);
    else
        m_exact.emplace(arena.keep(name), number);
}

void DomainIndex::addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena)
{
    if (auto it = m_suffix.find(suffix); it != m_suffix.end())
        it->second = std::min(it->second, number);
    else
        m_suffix.emplace(arena.keep(suffix), number);
}

void DomainIndex::addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena)
{
    m_keywords.emplace_back(arena.keep(keyword), number);
}

// An exact hit does not end the search, since a suffix or keyword with a lower number would still
// win.
RuleNumber DomainIndex::find(std::string_view host) const
{
    RuleNumber best = noRule;
    if (!m_exact.empty()) {
        if (auto it = m_exact.find(host); it != m_exact.end())
            best = it->second;
    }
    // A suffix matches the name itself and every name below it: try each label boundary.
    if (!m_suffix.empty()) {
        // For "a.b.com" the probes are "a.b.com", "b.com" and "com". Starting just after a dot
        // keeps "notb.com" from matching the suffix "b.com".
        for (std::size_t at = 0; at < host.size();) {
            if (auto it = m_suffix.find(host.substr(at)); it != m_suffix.end())
                best = std::min(best, it->second);
            const auto dot = host.find('.', at);
            if (dot == std::string_view::npos)
                break;
            at = dot + 1;
        }
    }
    for (const auto& [keyword, number] : m_keywords) {
        // Comparing the numbers first spares the text search for keywords that could not improve
        // the result.
        if (number < best && host.find(keyword) != std::string_view::npos)
            best = number;
    }
    return best;
}

bool CidrIndex::add(std::string_view text, RuleNumber number)
{
    const auto slash = text.find('/');
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec)
        return false;
    const int bits = address.is_v4() ? 32 : 128;
    int prefix = bits;
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        // At most three digits and nothing else, so std::stoi can neither throw nor accept a sign
        // or trailing text.
        if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        prefix = std::stoi(std::string(digits));
        if (prefix > bits)
            return false;
    }
    // Finds or makes the table for this prefix length and enters the key; a range given twice
    // keeps its lowest number.
    auto keep = [number](auto& tables, int length, const auto& key) {
        auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == length; });
        if (table == tables.end()) {
            tables.emplace_back();
            tables.back().first = length;
            table = std::prev(tables.end());
        }
        auto [it, added] = table->second.try_emplace(key, number);
        if (!added)
            it->second = std::min(it->second, number);
    };
    if (address.is_v4()) {
        const std::uint32_t value = address.to_v4().to_uint();
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
        keep(m_v4, prefix, value & mask);
    } else {
        const auto b = address.to_v6().to_bytes();
        V6Key key;
        for (int i = 0; i < 8; ++i) {
            key.high = key.high << 8 | b[static_cast<std::size_t>(i)];
            key.low = key.low << 8 | b[static_cast<std::size_t>(i + 8)];
        }
        // The prefix is spread over two halves: /48 keeps the top 48 bits of high and none of low,
        // /80 keeps high whole and the top 16 bits of low. The separate cases avoid a shift by 64,
        // which is undefined.
        const std::uint64_t highMask = prefix >= 64 ? ~0ULL : prefix == 0 ? 0 : ~0ULL << (64 - prefix);
        const std::uint64_t lowMask = prefix <= 64 ? 0 : prefix == 128 ? ~0ULL : ~0ULL << (128 - prefix);
        keep(m_v6, prefix, V6Key{key.high & highMask, key.low & lowMask});
    }
    return true;
}

RuleNumber CidrIndex::find(const asio::ip::address& raw) const
{
    asio::ip::address address = raw;
    // An IPv4 address in its mapped IPv6 form is looked up in the IPv4 tables, so both spellings
    // give the same answer.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    RuleNumber best = noRule;
    if (address.is_v4()) {
        const std::uint32_t value = address.to_v4().to_uint();
        // Each length must be probed: the lowest rule number wins, not the longest prefix.
        for (const auto& [prefix, table] : m_v4) {
            const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
            if (auto it = table.find(value & mask); it != table.end())
                best = std::min(best, it->second);
        }
        return best;
    }
    const auto b = address.to_v6().to_bytes();
    V6Key key;
    for (int i = 0; i < 8; ++i) {
        key.high = key.high << 8 | b[static_cast<std::size_t>(i)];
        key.low = key.low << 8 | b[static_cast<std::size_t>(i + 8)];
    }
    for (const auto& [prefix, table] : m_v6) {
        const std::uint64_t highMask = prefix >= 64 ? ~0ULL : prefix == 0 ? 0 : ~0ULL << (64 - prefix);
        const std::uint64_t lowMask = prefix <= 64 ? 0 : prefix == 128 ? ~0ULL : ~0ULL << (128 - prefix);
        if (auto it = table.find(V6Key{key.high & highMask, key.low & lowMask}); it != table.end())
            best = std::min(best, it->second);
    }
    return best;
}

} // namespace tarnvik
