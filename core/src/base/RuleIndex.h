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

// An address range as "address/length" (length in decimal, at most the address's bits) or a
// bare address, as rule sets and profiles write them.
bool isAddressRange(std::string_view text);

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

// DOMAIN, DOMAIN-SUFFIX and DOMAIN-KEYWORD rules of a run of the profile's rules, by number.
// Names are lower case, without a trailing dot.
class DomainIndex {
public:
    void addExact(std::string_view name, RuleNumber number, StringArena& arena);
    void addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena);
    void addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena);
    // The lowest number whose entry matches host; noRule when none does.
    RuleNumber find(std::string_view host) const;
    bool empty() const { return m_exact.empty() && m_suffix.empty() && m_keywords.empty(); }

private:
    static void keepLowest(std::unordered_map<std::string_view, RuleNumber>& table, std::string_view key,
        RuleNumber number, StringArena& arena);

    std::unordered_map<std::string_view, RuleNumber> m_exact;
    std::unordered_map<std::string_view, RuleNumber> m_suffix; // the name and below
    std::vector<std::pair<std::string_view, RuleNumber>> m_keywords;
};

// Names sorted in one text: entry i runs from the end of entry i-1 to m_ends[i]. A list of
// millions of names is two allocations, found by binary search.
class SortedNames {
public:
    // names are views into texts that live until the call returns; repeats are kept once.
    void assign(std::vector<std::string_view>& names);
    bool contains(std::string_view name) const;
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::size_t heldBytes() const { return m_text.capacity() + m_ends.capacity() * sizeof(std::uint32_t); }

private:
    std::string_view at(std::size_t i) const;

    std::string m_text;
    std::vector<std::uint32_t> m_ends;
};

// The domain entries of one rule set, kept compact for sets of millions of entries: whether a
// name matches any (rule sets need no more than that). Built once, then only read.
class DomainSet {
public:
    class Builder {
    public:
        // An entry of a domain rule set, read as a DomainPattern.
        void addPattern(std::string_view pattern);
        // DOMAIN, DOMAIN-SUFFIX and DOMAIN-KEYWORD entries of a classical set.
        void addExact(std::string_view name);
        void addSuffix(std::string_view suffix);
        void addKeyword(std::string_view keyword);
        // Patterns left out: their shape (where their "*" labels stand) was one too many.
        std::size_t shapesLeftOut() const { return m_shapesLeftOut; }
        DomainSet finish();

    private:
        enum List { exact, suffix, below, oneLevel, lists };
        void keep(std::size_t list, std::string_view canonicalName);

        std::string m_text; // the names, one after another, lower case
        std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> m_entries; // offset and length in m_text, by list
        std::vector<std::string> m_keywords;
        std::unordered_map<std::string, std::size_t> m_shapeLists; // shape key to its list in m_entries
        std::vector<std::string> m_shapes; // by list, from lists on
        std::size_t m_shapesLeftOut = 0;
    };

    // Patterns with "*" labels are looked up by their shape: the labels of a name in the places
    // of the stars are read as "*", and the result is looked for among the patterns of that
    // shape. A lookup costs a probe a shape, whatever the number of patterns.
    static constexpr std::size_t maxShapes = 256;

    // host: lower case, without a trailing dot.
    bool contains(std::string_view host) const;
    bool empty() const
    {
        return m_exact.empty() && m_suffix.empty() && m_below.empty() && m_oneLevel.empty() && m_keywords.empty()
            && m_shapes.empty();
    }
    // What the set holds in memory, in bytes (its names and their indexes).
    std::size_t heldBytes() const;

private:
    // Patterns with "*" labels of one kind and label count, the stars in the same places.
    struct Shape {
        DomainPattern::Kind kind = DomainPattern::Kind::exact;
        std::vector<bool> star; // by label, left to right
        SortedNames patterns; // as written, "*" labels and all, without "+." or "."
    };

    SortedNames m_exact;
    SortedNames m_suffix; // the name and below
    SortedNames m_below; // below only
    SortedNames m_oneLevel; // one label below
    std::vector<std::string> m_keywords;
    std::vector<Shape> m_shapes;
};

// The address ranges of one rule set as sorted, merged intervals: one binary search a lookup,
// 8 bytes an IPv4 range.
class CidrSet {
public:
    // As CidrIndex::add; the set is ready for lookups after finish().
    bool add(std::string_view text);
    void finish();
    bool contains(const boost::asio::ip::address& address) const;
    bool empty() const { return m_v4.empty() && m_v6.empty(); }
    std::size_t heldBytes() const { return m_v4.capacity() * sizeof m_v4[0] + m_v6.capacity() * sizeof(std::pair<V6, V6>); }

private:
    struct V6 {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        auto operator<=>(const V6&) const = default;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_v4; // first and last address
    std::vector<std::pair<V6, V6>> m_v6;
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
