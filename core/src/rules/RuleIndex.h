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

// A domain pattern as rule sets, DNS policies, fake-IP filters and hosts write them, read one
// way for all of them: "example.org" is that name, "+.example.org" it and every name below it,
// ".example.org" every name below it but not itself, and a "*" label stands for exactly one
// label ("*.example.org" is one level below, "*" a name of one label). Patterns and names are
// compared in lower case, without a trailing dot.
class DomainPattern {
public:
    enum class Kind { exact, andBelow, below };

    explicit DomainPattern(std::string_view text);
    // name: lower case, without a trailing dot (canonicalName).
    bool matches(std::string_view name) const;
    Kind kind() const { return m_kind; }
    // The part after "+." or ".": the name itself for an exact pattern.
    const std::string& base() const { return m_base; }
    // Whether base holds a "*" label, which only a label-wise comparison matches.
    bool hasWildcard() const { return m_wildcard; }
    // How specific the pattern is: the longer, the more (the most specific match decides).
    std::size_t length() const { return m_length; }

private:
    Kind m_kind = Kind::exact;
    std::string m_base;
    bool m_wildcard = false;
    std::size_t m_length = 0;
};

// Whether a hosts key or list entry is a pattern rather than one name.
bool isDomainPatternText(std::string_view text);

// DOMAIN, DOMAIN-SUFFIX and DOMAIN-KEYWORD entries, and the patterns of domain rule sets.
// Names are lower case, without a trailing dot.
class DomainIndex {
public:
    void addExact(std::string_view name, RuleNumber number, StringArena& arena);
    void addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena);
    void addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena);
    // An entry of a domain rule set, read as a DomainPattern.
    void addPattern(std::string_view pattern, RuleNumber number, StringArena& arena);
    // The lowest number whose entry matches host; noRule when none does.
    RuleNumber find(std::string_view host) const;
    bool empty() const
    {
        return m_exact.empty() && m_suffix.empty() && m_below.empty() && m_oneLevel.empty() && m_keywords.empty()
            && m_patterns.empty();
    }

private:
    static void keepLowest(std::unordered_map<std::string_view, RuleNumber>& table, std::string_view key,
        RuleNumber number, StringArena& arena);

    std::unordered_map<std::string_view, RuleNumber> m_exact;
    std::unordered_map<std::string_view, RuleNumber> m_suffix; // the name and below
    std::unordered_map<std::string_view, RuleNumber> m_below; // below only
    std::unordered_map<std::string_view, RuleNumber> m_oneLevel; // one label below
    std::vector<std::pair<std::string_view, RuleNumber>> m_keywords;
    std::vector<std::pair<DomainPattern, RuleNumber>> m_patterns; // "*" labels elsewhere: compared one by one
};

// The hosts table: names and patterns to an address. A name's own entry wins over patterns,
// and among patterns the most specific one; setting a key again replaces its address.
class HostsTable {
public:
    void set(std::string_view key, std::string address);
    // name: lower case, without a trailing dot.
    const std::string* find(std::string_view name) const;
    bool empty() const { return m_names.empty() && m_patterns.empty(); }

private:
    std::unordered_map<std::string, std::string> m_names;
    std::vector<std::pair<DomainPattern, std::string>> m_patterns; // most specific first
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
