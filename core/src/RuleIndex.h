#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnvik {

// Texts of a rule table kept once, in large pieces: a table of 200k names holds them in a
// few allocations instead of one each, and the indexes refer to them by view.
class StringArena {
public:
    std::string_view keep(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> m_pieces;
    std::size_t m_left = 0;
    char* m_next = nullptr;
};

// Rules are numbered in profile order; a lookup answers the lowest number that matches.
using RuleNumber = std::uint32_t;
constexpr RuleNumber noRule = std::numeric_limits<RuleNumber>::max();

// DOMAIN, DOMAIN-SUFFIX and DOMAIN-KEYWORD entries. Names are lower case, without a
// trailing dot.
class DomainIndex {
public:
    void addExact(std::string_view name, RuleNumber number, StringArena& arena);
    void addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena);
    void addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena);
    // The lowest number whose entry matches host; noRule when none does.
    RuleNumber find(std::string_view host) const;
    bool empty() const { return m_exact.empty() && m_suffix.empty() && m_keywords.empty(); }

private:
    std::unordered_map<std::string_view, RuleNumber> m_exact;
    std::unordered_map<std::string_view, RuleNumber> m_suffix;
    std::vector<std::pair<std::string_view, RuleNumber>> m_keywords;
};

// Address ranges: one hash table per prefix length, so a lookup is one probe per length in use.
class CidrIndex {
public:
    // "10.0.0.0/8", "2001:db8::/32", a bare address; false when the text is none of them.
    bool add(std::string_view text, RuleNumber number);
    RuleNumber find(const boost::asio::ip::address& address) const;
    bool empty() const { return m_v4.empty() && m_v6.empty(); }

private:
    struct V6Key {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const V6Key&) const = default;
    };
    struct V6Hash {
        std::size_t operator()(const V6Key& k) const { return std::hash<std::uint64_t>{}(k.high * 0x9e3779b97f4a7c15ULL ^ k.low); }
    };
    std::vector<std::pair<int, std::unordered_map<std::uint32_t, RuleNumber>>> m_v4;
    std::vector<std::pair<int, std::unordered_map<V6Key, RuleNumber, V6Hash>>> m_v6;
};

} // namespace tarnvik
