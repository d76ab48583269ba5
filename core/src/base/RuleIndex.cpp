/*
 * Matches host names and IP addresses against large rule tables, giving the lowest matching rule
 * number, a hosts address, or just whether anything matches. DomainPattern, HostsTable and the
 * DomainSet builder lower the case of what they store, but lookups take the name as given, so
 * callers normalize it first. Address texts all pass through parseRange, and lookups treat
 * IPv4-mapped addresses as IPv4. DomainIndex keeps views into a StringArena, which has to outlive
 * it. The two sets are filled first and finished before they are asked.
 */
#include "base/RuleIndex.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// Lower case, without one trailing dot.
std::string canonical(std::string_view text)
{
    if (text.size() > 1 && text.back() == '.')
        text.remove_suffix(1);
    std::string out(text);
    // tolower is undefined for negative values other than EOF, so a char from a UTF-8 byte has to
    // arrive as unsigned char.
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether the labels of name equal those of pattern, a "*" label of pattern standing for any one.
bool labelsMatch(std::string_view pattern, std::string_view name)
{
    for (;;) {
        const auto p = pattern.find('.');
        const auto n = name.find('.');
        const auto label = pattern.substr(0, p);
        // A plain label has to be equal, while a star only asks for a label that isn't empty: n ==
        // 0 is a name that begins with a dot.
        if (label != "*" ? label != name.substr(0, n) : n == 0 || name.empty())
            return false;
        // Both sides have to run out at the same label. For "*" against "a.b", p is npos and n is
        // 1, so the extra label fails the match.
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
    // Each step moves at to the previous dot, and the result starts just after it. For "a.b.org"
    // and 2, at goes 7, 3, 1 and "b.org" is returned; running out of dots gives the whole name.
    std::size_t at = name.size();
    for (std::size_t i = 0; i < count && at != std::string_view::npos; ++i)
        at = at == 0 ? std::string_view::npos : name.rfind('.', at - 1);
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool hasStarLabel(std::string_view name)
{
    // A star counts only as a whole label; in "a*.org" it is an ordinary character.
    return name == "*" || name.starts_with("*.") || name.ends_with(".*") || name.find(".*.") != std::string_view::npos;
}

} // namespace

DomainPattern::DomainPattern(std::string_view text)
{
    std::string t = canonical(text);
    // Taken before the prefix is cut, so "+.example.org" counts 13 and ".example.org" 12.
    // HostsTable orders its patterns by this.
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

bool DomainPattern::matches(std::string_view name) const
{
    if (!m_wildcard) {
        // Without the dot test "badexample.org" would pass for a name below "example.org". The
        // size test keeps the index in range and leaves out ".example.org", which has nothing
        // before its dot.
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
    // A star's text length is unknown, so labels are counted instead. For "+.*.example.org" and
    // "x.y.example.org" the counts are 3 and 4, and the last three labels, "y.example.org", are
    // compared with "*.example.org".
    const std::size_t baseLabels = labelCount(m_base);
    const std::size_t nameLabels = labelCount(name);
    if (m_kind == Kind::exact)
        return nameLabels == baseLabels && labelsMatch(m_base, name);
    if (nameLabels < baseLabels || (m_kind == Kind::below && nameLabels == baseLabels))
        return false;
    return labelsMatch(m_base, lastLabels(name, baseLabels));
}

bool isDomainPatternText(std::string_view text)
{
    return text.starts_with("+.") || text.starts_with('.') || DomainPattern(text).hasWildcard();
}

std::string_view StringArena::keep(std::string_view text)
{
    constexpr std::size_t pieceSize = 256 * 1024;
    // A text that doesn't fit starts a new piece, and the rest of the old one stays unused. Pieces
    // are never resized or moved, so earlier views stay valid for the arena's life even when
    // m_pieces itself grows.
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

void DomainIndex::keepLowest(std::unordered_map<std::string_view, RuleNumber>& table, std::string_view key,
    RuleNumber number, StringArena& arena)
{
    // Only a new key is copied to the arena; a repeat just lowers the number. The caller's text
    // may go away afterwards, but the arena may not.
    if (auto it = table.find(key); it != table.end())
        it->second = std::min(it->second, number);
    else
        table.emplace(arena.keep(key), number);
}

void DomainIndex::addExact(std::string_view name, RuleNumber number, StringArena& arena)
{
    keepLowest(m_exact, name, number, arena);
}

void DomainIndex::addSuffix(std::string_view suffix, RuleNumber number, StringArena& arena)
{
    keepLowest(m_suffix, suffix, number, arena);
}

void DomainIndex::addKeyword(std::string_view keyword, RuleNumber number, StringArena& arena)
{
    m_keywords.emplace_back(arena.keep(keyword), number);
}

RuleNumber DomainIndex::find(std::string_view host) const
{
    RuleNumber best = noRule;
    if (!m_exact.empty()) {
        if (auto it = m_exact.find(host); it != m_exact.end())
            best = it->second;
    }
    // A suffix matches the name itself and every name below it: try each label boundary.
    if (!m_suffix.empty()) {
        // For "a.b.org" the probes are "a.b.org", "b.org" and "org". The loop doesn't stop at the
        // first hit, because a shorter suffix may carry a lower number.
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
        // Comparing the numbers first saves the text search for a keyword that couldn't improve
        // the result.
        if (number < best && host.find(keyword) != std::string_view::npos)
            best = number;
    }
    return best;
}

// Plain names go to a hash table, patterns to a list kept longest first. Two patterns are the same
// key when kind and base agree, so "+.Example.org" replaces the address of "+.example.org" and
// keeps its place.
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
    // The new pattern goes before the first strictly shorter one, so patterns of equal length stay
    // in the order they were first set, and find takes the earlier.
    const auto at = std::find_if(m_patterns.begin(), m_patterns.end(),
        [&](const auto& entry) { return entry.first.length() < pattern.length(); });
    m_patterns.emplace(at, std::move(pattern), std::move(address));
}

// The first matching pattern decides, which relies on the order set keeps. The result points into
// the table, so a later set may change or move it; nullptr means no entry.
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

namespace {

// An address range as text ("10.0.0.0/8", "2001:db8::/32", a bare address), its address bits
// below the prefix cleared; nullopt when the text is none of them.
struct Range {
    bool v4 = true;
    int prefix = 0;
    std::uint32_t value = 0; // IPv4
    std::uint64_t high = 0; // IPv6
    std::uint64_t low = 0;
};

std::uint32_t maskV4(int prefix)
{
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart. Prefix 8 shifts by
    // 24 and gives 0xFF000000.
    return prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
}

// The edge cases are picked out so that no shift reaches 64 bits, which is undefined. Prefix 48
// shifts the high half by 16 and leaves low 0; prefix 72 fills the high half and shifts the low
// one by 56.
std::pair<std::uint64_t, std::uint64_t> maskV6(int prefix)
{
    const std::uint64_t high = prefix >= 64 ? ~0ULL : prefix == 0 ? 0 : ~0ULL << (64 - prefix);
    const std::uint64_t low = prefix <= 64 ? 0 : prefix == 128 ? ~0ULL : ~0ULL << (128 - prefix);
    return {high, low};
}

// The bytes are in network order, so comparing high and then low gives the numeric order of the
// addresses, which the intervals of CidrSet need.
std::pair<std::uint64_t, std::uint64_t> v6Halves(const asio::ip::address_v6& address)
{
    const auto b = address.to_bytes();
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        high = high << 8 | b[i];
        low = low << 8 | b[i + 8];
    }
    return {high, low};
}

std::optional<Range> parseRange(std::string_view text)
{
    const auto slash = text.find('/');
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(std::string(text.substr(0, slash)), ec);
    if (ec)
        return std::nullopt;
    Range out;
    out.v4 = address.is_v4();
    const int bits = out.v4 ? 32 : 128;
    out.prefix = bits;
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        out.prefix = std::stoi(std::string(digits));
        if (out.prefix > bits)
            return std::nullopt;
    }
    if (out.v4) {
        out.value = address.to_v4().to_uint() & maskV4(out.prefix);
    } else {
        const auto [high, low] = v6Halves(address.to_v6());
        const auto [highMask, lowMask] = maskV6(out.prefix);
        out.high = high & highMask;
        out.low = low & lowMask;
    }
    return out;
}

// IPv4 in IPv6 is looked up as IPv4.
asio::ip::address unmapped(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

} // namespace

bool isAddressRange(std::string_view text)
{
    return parseRange(text).has_value();
}

bool CidrIndex::add(std::string_view text, RuleNumber number)
{
    const auto range = parseRange(text);
    if (!range)
        return false;
    auto keep = [number](auto& tables, int length, const auto& key) {
        auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == length; });
        if (table == tables.end()) {
            tables.emplace_back();
            tables.back().first = length;
            // emplace_back may have moved the elements, so the iterator is taken anew.
            table = std::prev(tables.end());
        }
        auto [it, added] = table->second.try_emplace(key, number);
        if (!added)
            it->second = std::min(it->second, number);
    };
    if (range->v4)
        keep(m_v4, range->prefix, range->value);
    else
        keep(m_v6, range->prefix, V6Key{range->high, range->low});
    return true;
}

RuleNumber CidrIndex::find(const asio::ip::address& raw) const
{
    const asio::ip::address address = unmapped(raw);
    RuleNumber best = noRule;
    if (address.is_v4()) {
        const std::uint32_t value = address.to_v4().to_uint();
        for (const auto& [prefix, table] : m_v4) {
            if (auto it = table.find(value & maskV4(prefix)); it != table.end())
                best = std::min(best, it->second);
        }
        return best;
    }
    const auto [high, low] = v6Halves(address.to_v6());
    for (const auto& [prefix, table] : m_v6) {
        const auto [highMask, lowMask] = maskV6(prefix);
        if (auto it = table.find(V6Key{high & highMask, low & lowMask}); it != table.end())
            best = std::min(best, it->second);
    }
    return best;
}

bool CidrSet::add(std::string_view text)
{
    const auto range = parseRange(text);
    if (!range)
        return false;
    if (range->v4) {
        m_v4.emplace_back(range->value, range->value | ~maskV4(range->prefix));
    } else {
        const auto [highMask, lowMask] = maskV6(range->prefix);
        m_v6.emplace_back(V6{range->high, range->low}, V6{range->high | ~highMask, range->low | ~lowMask});
    }
    return true;
}

namespace {

// Sorted by their first address, ranges that overlap or touch made one.
template <class Ranges> void mergeRanges(Ranges& ranges)
{
    std::sort(ranges.begin(), ranges.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (kept > 0 && ranges[i].first <= ranges[kept - 1].second) {
            ranges[kept - 1].second = std::max(ranges[kept - 1].second, ranges[i].second);
            continue;
        }
        ranges[kept++] = ranges[i];
    }
    ranges.resize(kept);
    ranges.shrink_to_fit();
}

template <class Ranges, class Value> bool inRanges(const Ranges& ranges, const Value& value)
{
    // upper_bound gives the first range that starts after value, so the one before it is the only
    // candidate, as merged ranges don't overlap. begin() means that no range starts at or before
    // value.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), value, [](const Value& v, const auto& r) { return v < r.first; });
    return after != ranges.begin() && !(std::prev(after)->second < value);
}

} // namespace

void CidrSet::finish()
{
    mergeRanges(m_v4);
    mergeRanges(m_v6);
}

bool CidrSet::contains(const asio::ip::address& raw) const
{
    const asio::ip::address address = unmapped(raw);
    if (address.is_v4())
        return inRanges(m_v4, address.to_v4().to_uint());
    const auto [high, low] = v6Halves(address.to_v6());
    return inRanges(m_v6, V6{high, low});
}

// Sorts and shortens the caller's vector in place. From "cde", "ab", "ab" it makes the text
// "abcde" with the ends 2 and 5. contains relies on this byte order for its binary search.
void SortedNames::assign(std::vector<std::string_view>& names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::size_t total = 0;
    for (const auto name : names)
        total += name.size();
    m_text.clear();
    m_text.reserve(total);
    m_ends.clear();
    m_ends.reserve(names.size());
    for (const auto name : names) {
        m_text.append(name);
        m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
    }
}

std::string_view SortedNames::at(std::size_t i) const
{
    const std::size_t start = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_text).substr(start, m_ends[i] - start);
}

bool SortedNames::contains(std::string_view name) const
{
    std::size_t low = 0;
    std::size_t high = m_ends.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = at(middle).compare(name);
        if (order == 0)
            return true;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

// Entries are offsets and not views, because m_text may move while it grows.
void DomainSet::Builder::keep(std::size_t list, std::string_view name)
{
    if (m_entries.size() <= list)
        m_entries.resize(std::max<std::size_t>(list + 1, lists));
    const auto offset = static_cast<std::uint32_t>(m_text.size());
    for (const char c : name)
        m_text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_entries[list].emplace_back(offset, static_cast<std::uint32_t>(name.size()));
}

void DomainSet::Builder::addPattern(std::string_view text)
{
    if (text.size() > 1 && text.back() == '.')
        text.remove_suffix(1);
    List list = exact;
    if (text.starts_with("+.")) {
        list = suffix;
        text.remove_prefix(2);
    } else if (text.starts_with('.')) {
        list = below;
        text.remove_prefix(1);
    }
    if (text.empty())
        return;
    if (!hasStarLabel(text)) {
        keep(list, text);
        return;
    }
    // One "*" label in front of a plain suffix is the common case: one probe.
    if (list == exact && text.starts_with("*.") && !hasStarLabel(text.substr(2))) {
        keep(oneLevel, text.substr(2));
        return;
    }
    // The shape: the kind, then a mark a label ("*" for a star, "." for any other).
    std::string shape(1, static_cast<char>('0' + list));
    // "+.*.example.org" gives the key "1*..", with 1 for suffix, one star and two plain labels.
    // finish reads the kind and the stars back from it.
    for (std::size_t at = 0;;) {
        const auto dot = text.find('.', at);
        shape += text.substr(at, dot - at) == "*" ? '*' : '.';
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    auto it = m_shapeLists.find(shape);
    if (it == m_shapeLists.end()) {
        // Only a shape not met before is refused; patterns of known shapes are still taken. The
        // counter goes up for each refused pattern, not once a shape.
        if (m_shapes.size() >= maxShapes) {
            ++m_shapesLeftOut;
            return;
        }
        // Shape k has its names in m_entries[lists + k], a pairing finish depends on, so the
        // number is taken before m_shapes grows.
        it = m_shapeLists.emplace(shape, lists + m_shapes.size()).first;
        m_shapes.push_back(shape);
    }
    keep(it->second, text);
}

void DomainSet::Builder::addExact(std::string_view name)
{
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    keep(exact, name);
}

void DomainSet::Builder::addSuffix(std::string_view name)
{
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    // The dot is dropped and the name itself still matches, unlike in addPattern, where
    // ".example.org" leaves it out.
    if (name.starts_with('.'))
        name.remove_prefix(1);
    keep(suffix, name);
}

void DomainSet::Builder::addKeyword(std::string_view keyword)
{
    std::string lower(keyword);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    m_keywords.push_back(std::move(lower));
}

DomainSet DomainSet::Builder::finish()
{
    DomainSet out;
    m_entries.resize(lists + m_shapes.size());
    out.m_shapes.resize(m_shapes.size());
    for (std::size_t i = 0; i < m_shapes.size(); ++i) {
        Shape& shape = out.m_shapes[i];
        const std::string& key = m_shapes[i];
        shape.kind = key[0] == '0' + suffix ? DomainPattern::Kind::andBelow
            : key[0] == '0' + below         ? DomainPattern::Kind::below
                                            : DomainPattern::Kind::exact;
        for (std::size_t k = 1; k < key.size(); ++k)
            shape.star.push_back(key[k] == '*');
    }
    // The order has to follow the List enum, whose values index this array.
    SortedNames* fixed[lists] = {&out.m_exact, &out.m_suffix, &out.m_below, &out.m_oneLevel};
    for (std::size_t list = 0; list < m_entries.size(); ++list) {
        std::vector<std::string_view> names;
        names.reserve(m_entries[list].size());
        for (const auto& [offset, length] : m_entries[list])
            names.push_back(std::string_view(m_text).substr(offset, length));
        // The offsets are released as soon as they have become views, to hold less memory while
        // sorting. m_text has to stay until the last assign, since the views point into it.
        std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(m_entries[list]);
        (list < lists ? *fixed[list] : out.m_shapes[list - lists].patterns).assign(names);
    }
    std::string().swap(m_text);
    out.m_keywords = std::move(m_keywords);
    return out;
}

bool DomainSet::contains(std::string_view host) const
{
    // A suffix matches the name itself and every name below it: try each label boundary. The
    // names below a base start after the first label; one level below is that boundary only.
    if (m_exact.contains(host))
        return true;
    // For "a.b.org", label 0 is the whole name, which only m_suffix may match here; label 1 is
    // "b.org", tried in all three lists; at label 2, "org", m_oneLevel no longer counts.
    for (std::size_t at = 0, label = 0; at < host.size(); ++label) {
        const std::string_view rest = host.substr(at);
        if (m_suffix.contains(rest) || (label > 0 && m_below.contains(rest)) || (label == 1 && m_oneLevel.contains(rest)))
            return true;
        const auto dot = host.find('.', at);
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    for (const auto& keyword : m_keywords) {
        if (host.find(keyword) != std::string_view::npos)
            return true;
    }
    if (m_shapes.empty())
        return false;
    // The host's labels, left to right; a name has at most 128 of them.
    std::vector<std::string_view> labels;
    for (std::size_t at = 0;;) {
        const auto dot = host.find('.', at);
        labels.push_back(host.substr(at, dot - at));
        if (dot == std::string_view::npos)
            break;
        at = dot + 1;
    }
    std::string key;
    for (const Shape& shape : m_shapes) {
        // The fit is checked first because labels.size() - count would wrap for a host with fewer
        // labels than the shape.
        const std::size_t count = shape.star.size();
        const bool fits = shape.kind == DomainPattern::Kind::exact ? labels.size() == count
            : shape.kind == DomainPattern::Kind::andBelow          ? labels.size() >= count
                                                                   : labels.size() > count;
        if (!fits)
            continue;
        // The last count labels, a star's place read as "*" (it stands for one label, never none).
        key.clear();
        bool empty = false;
        // For the shape of "+.*.example.org" and the host "x.y.example.org", count is 3 and from
        // is 1, so the key becomes "*.example.org".
        for (std::size_t i = 0, from = labels.size() - count; i < count; ++i) {
            const std::string_view label = labels[from + i];
            empty = empty || (shape.star[i] && label.empty());
            if (i > 0)
                key += '.';
            key += shape.star[i] ? std::string_view("*") : label;
        }
        if (!empty && shape.patterns.contains(key))
            return true;
    }
    return false;
}

std::size_t DomainSet::heldBytes() const
{
    std::size_t bytes = m_exact.heldBytes() + m_suffix.heldBytes() + m_below.heldBytes() + m_oneLevel.heldBytes();
    for (const auto& keyword : m_keywords)
        bytes += sizeof keyword + keyword.capacity();
    for (const auto& shape : m_shapes)
        bytes += sizeof shape + shape.patterns.heldBytes() + shape.star.size() / 8;
    return bytes;
}

} // namespace tarnvik
