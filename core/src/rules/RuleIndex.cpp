/*
 * Finds the lowest rule number that matches a host name or an address, and looks up fixed
 * addresses for host names. DomainIndex sorts rules by shape when they are added, so that find
 * needs hash probes for most shapes and walks a list only for keywords and irregular wildcards.
 * CidrIndex does the same with one hash table per prefix length. HostsTable picks its answer by a
 * different order: an exact name first, then the longest pattern. DomainIndex keys are views into
 * a StringArena, which must outlive the index.
 */
#include "rules/RuleIndex.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// Lower case, without one trailing dot.
std::string canonical(std::string_view text)
{
    if (text.size() > 1 && text.back() == '.')
        text.remove_suffix(1);
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether the labels of name equal those of pattern, a "*" label of pattern standing for any one.
bool labelsMatch(std::string_view pattern, std::string_view name)
{
    // Compares label by label from the left. A "*" needs a label that is not empty, and both sides
    // must run out together: "*.example.org" matches "a.example.org" but neither "example.org" nor
    // "a.b.example.org".
    for (;;) {
        const auto p = pattern.find('.');
        const auto n = name.find('.');
        const auto label = pattern.substr(0, p);
        if (label != "*" ? label != name.substr(0, n) : n == 0 || name.empty())
            return false;
        // p == n holds here only when both are npos, that is, when both texts are at their last
        // label.
        if (p == std::string_view::npos || n == std::string_view::npos)
            return p == n;
        pattern.remove_prefix(p + 1);
        name.remove_prefix(n + 1);
    }
}

std::size_t labelCount(std::string_view name)
{
    return name.empty() ? 0 : static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

// The last count labels of name (count at most its labels).
std::string_view lastLabels(std::string_view name, std::size_t count)
{
    // Steps back one dot per label. For "a.b.c" and a count of 2 the dots at 3 and 1 are found,
    // and the result starts at 2: "b.c". With a count of 3 no dot is left, and the whole name is
    // returned.
    std::size_t at = name.size();
    for (std::size_t i = 0; i < count && at != std::string_view::npos; ++i)
        at = at == 0 ? std::string_view::npos : name.rfind('.', at - 1);
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

// A star counts only when it is a whole label; in "a*.org" it is an ordinary character.
bool hasStarLabel(std::string_view name)
{
    return name == "*" || name.starts_with("*.") || name.ends_with(".*") || name.find(".*.") != std::string_view::npos;
}

} // namespace

// Splits a pattern into its kind and its base. "+.example.org" covers the name and all below it,
// ".example.org" only those below, and text without such a prefix stands for itself.
DomainPattern::DomainPattern(std::string_view text)
{
    std::string t = canonical(text);
    // Taken before the prefix is cut off, so "+.example.org" counts 13 characters. HostsTable
    // orders its patterns by this length.
    m_length = t.size();
    if (t.starts_with("+.")) {
        m_kind = Kind::andBelow;
        t.erase(0, 2);
    } else if (t.starts_with('.')) {
        m_kind = Kind::below;
        t.erase(0, 1);
    }
    m_base = std::move(t);
    m_wildcard = hasStarLabel(m_base);
}

// name is compared as it is, while the base is in lower case without a trailing dot, so the caller
// has to pass a name in that form.
bool DomainPattern::matches(std::string_view name) const
{
    if (!m_wildcard) {
        // The size test demands at least one character before the dot, and the dot test keeps
        // "badexample.org" from matching the base "example.org".
        const bool below
            = name.size() > m_base.size() + 1 && name.ends_with(m_base) && name[name.size() - m_base.size() - 1] == '.';
        switch (m_kind) {
        case Kind::exact:
            return name == m_base;
        case Kind::andBelow:
            return name == m_base || below;
        case Kind::below:
            return below;
        }
        return false;
    }
    const std::size_t baseLabels = labelCount(m_base);
    const std::size_t nameLabels = labelCount(name);
    if (m_kind == Kind::exact)
        return nameLabels == baseLabels && labelsMatch(m_base, name);
    // A name with as many labels as the base can only be the base itself, which the below kind
    // leaves out.
    if (nameLabels < baseLabels || (m_kind == Kind::below && nameLabels == baseLabels))
        return false;
    // Only the tail as long as the base is compared: for "+.*.example.org", the name
    // "x.a.example.org" is reduced to "a.example.org", which fits.
    return labelsMatch(m_base, lastLabels(name, baseLabels));
}

bool isDomainPatternText(std::string_view text)
{
    return text.starts_with("+.") || text.starts_with('.') || DomainPattern(text).hasWildcard();
}

// Copies text into a large shared piece and returns a view of the copy. Pieces are not resized or
// moved once allocated, so earlier views stay valid while the arena lives; growing the list moves
// only the pointers.
std::string_view StringArena::keep(std::string_view text)
{
    constexpr std::size_t pieceSize = 256 * 1024;
    if (text.size() > m_left) {
        // Text longer than a piece gets one of its own size. What was left of the previous piece
        // stays unused.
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

// The table holds one number per key, the lowest seen, so the order of adding does not matter.
// Text goes to the arena only for a new key, so duplicates cost no memory there.
void DomainIndex::keepLowest(std::unordered_map<std::string_view, RuleNumber>& table, std::string_view key,
    RuleNumber number, StringArena& arena)
{
    if (auto it = table.find(key); it != table.end())
        it->second = std::min(it->second, number);
    else
        table.emplace(arena.keep(key), number);
}

void DomainIndex::addExact(std::string_view name, RuleNumber number, StringArena& arena)
{
    // The name is stored as given, unlike in addPattern, where DomainPattern normalizes it first.
    keepLowest(m_exact, name, number, arena);
}

void DomainIndex::addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena)
{
    keepLowest(m_suffix, suffix, number, arena);
}

void DomainIndex::addPattern(std::string_view text, RuleNumber number, StringArena& arena)
{
    DomainPattern pattern(text);
    const std::string& base = pattern.base();
    if (pattern.hasWildcard()) {
        // One "*" label in front of a plain suffix is the common case: one probe. "*" alone
        // (a name of one label) is compared as a pattern.
        const bool oneLevel = pattern.kind() == DomainPattern::Kind::exact && base.starts_with("*.")
            && base.find('*', 2) == std::string::npos;
        // "*.example.org" is stored under "example.org", the key that find probes at the second
        // label of a host.
        if (oneLevel)
            keepLowest(m_oneLevel, std::string_view(base).substr(2), number, arena);
        else
            m_patterns.emplace_back(std::move(pattern), number);
        return;
    }
    switch (pattern.kind()) {
    case DomainPattern::Kind::exact:
        keepLowest(m_exact, base, number, arena);
        break;
    case DomainPattern::Kind::andBelow:
        keepLowest(m_suffix, base, number, arena);
        break;
    case DomainPattern::Kind::below:
        keepLowest(m_below, base, number, arena);
        break;
    }
}

void DomainIndex::addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena)
{
    m_keywords.emplace_back(arena.keep(keyword), number);
}

// Returns the lowest number among all matches, or noRule. best is a running minimum, so noRule has
// to compare greater than real rule numbers. host is compared byte for byte and should already be
// in lower case without a trailing dot.
RuleNumber DomainIndex::find(std::string_view host) const
{
    RuleNumber best = noRule;
    if (!m_exact.empty()) {
        if (auto it = m_exact.find(host); it != m_exact.end())
            best = it->second;
    }
    // A suffix matches the name itself and every name below it: try each label boundary. The
    // names below a base start after the first label; one level below is that boundary only.
    if (!m_suffix.empty() || !m_below.empty() || !m_oneLevel.empty()) {
        auto probe = [&best](const std::unordered_map<std::string_view, RuleNumber>& table, std::string_view key) {
            if (table.empty())
                return;
            if (auto it = table.find(key); it != table.end())
                best = std::min(best, it->second);
        };
        // For "a.example.org" the keys tried are "a.example.org", "example.org" and "org". The
        // first is looked up as a suffix only, the second in all three tables, the third as a
        // suffix and as a base for names below it.
        for (std::size_t at = 0, label = 0; at < host.size(); ++label) {
            const std::string_view rest = host.substr(at);
            probe(m_suffix, rest);
            if (label > 0)
                probe(m_below, rest);
            if (label == 1)
                probe(m_oneLevel, rest);
            const auto dot = host.find('.', at);
            if (dot == std::string_view::npos)
                break;
            at = dot + 1;
        }
    }
    for (const auto& [keyword, number] : m_keywords) {
        // The cheap number test comes first: a keyword that could not improve the result is not
        // searched for.
        if (number < best && host.find(keyword) != std::string_view::npos)
            best = number;
    }
    for (const auto& [pattern, number] : m_patterns) {
        if (number < best && pattern.matches(host))
            best = number;
    }
    return best;
}

// Setting a key again replaces its address. Patterns count as the same when kind and base agree,
// so a different spelling of letter case does not add a second entry.
void HostsTable::set(std::string_view key, std::string address)
{
    if (!isDomainPatternText(key)) {
        m_names[canonical(key)] = std::move(address);
        return;
    }
    DomainPattern pattern(key);
    auto same = std::find_if(m_patterns.begin(), m_patterns.end(), [&](const auto& entry) {
        return entry.first.kind() == pattern.kind() && entry.first.base() == pattern.base();
    });
    if (same != m_patterns.end()) {
        same->second = std::move(address);
        return;
    }
    // Inserting before the first shorter pattern keeps the list ordered from long to short, with
    // equal lengths in the order they were added. find depends on this to take the first match.
    const auto at = std::find_if(m_patterns.begin(), m_patterns.end(),
        [&](const auto& entry) { return entry.first.length() < pattern.length(); });
    m_patterns.emplace(at, std::move(pattern), std::move(address));
}

// The returned pointer leads into the table, so it should not be kept across a later set. name is
// expected in the canonical form that the stored keys have.
const std::string* HostsTable::find(std::string_view name) const
{
    if (auto it = m_names.find(std::string(name)); it != m_names.end())
        return &it->second;
    for (const auto& [pattern, address] : m_patterns) {
        if (pattern.matches(name))
            return &address;
    }
    return nullptr;
}

// Takes an address with or without a prefix length and returns false, adding nothing, when either
// part is malformed. Without a slash the full length is used, so the entry matches that one
// address.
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
        // Digits only, and at most three, so a sign or a space is refused and std::stoi cannot
        // overflow.
        if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        prefix = std::stoi(std::string(digits));
        if (prefix > bits)
            return false;
    }
    // Finds or creates the table for this prefix length, then keeps the lower number when the same
    // network is added twice.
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
        // Gathers the 16 bytes into two 64-bit halves, most significant byte first, so that the
        // masks can work on whole numbers.
        for (int i = 0; i < 8; ++i) {
            key.high = key.high << 8 | b[static_cast<std::size_t>(i)];
            key.low = key.low << 8 | b[static_cast<std::size_t>(i) + 8];
        }
        // The prefix is spread over both halves: /48 keeps the top 48 bits of high and none of
        // low, /72 keeps all of high and the top 8 bits of low. Separate cases at 0 and 64 avoid
        // an undefined shift by 64.
        const std::uint64_t highMask = prefix >= 64 ? ~0ULL : prefix == 0 ? 0 : ~0ULL << (64 - prefix);
        const std::uint64_t lowMask = prefix <= 64 ? 0 : prefix == 128 ? ~0ULL : ~0ULL << (128 - prefix);
        keep(m_v6, prefix, V6Key{key.high & highMask, key.low & lowMask});
    }
    return true;
}

RuleNumber CidrIndex::find(const asio::ip::address& raw) const
{
    asio::ip::address address = raw;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    RuleNumber best = noRule;
    if (address.is_v4()) {
        const std::uint32_t value = address.to_v4().to_uint();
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
        key.low = key.low << 8 | b[static_cast<std::size_t>(i) + 8];
    }
    for (const auto& [prefix, table] : m_v6) {
        // These masks must be built exactly as in add, or the keys stored there would not be
        // found.
        const std::uint64_t highMask = prefix >= 64 ? ~0ULL : prefix == 0 ? 0 : ~0ULL << (64 - prefix);
        const std::uint64_t lowMask = prefix <= 64 ? 0 : prefix == 128 ? ~0ULL : ~0ULL << (128 - prefix);
        if (auto it = table.find(V6Key{key.high & highMask, key.low & lowMask}); it != table.end())
            best = std::min(best, it->second);
    }
    return best;
}

} // namespace tarnvik
