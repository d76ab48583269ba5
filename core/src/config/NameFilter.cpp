#include "config/NameFilter.h"

#include <array>
#include <cctype>
#include <string_view>

namespace tarnvik {

namespace {

struct Construct {
    std::string_view text;
    std::string_view name;
};

// Forms of other regular-expression dialects that ECMAScript patterns do not know.
constexpr std::array constructs{
    Construct{"(?<=", "the look-behind '(?<='"},
    Construct{"(?<!", "the negative look-behind '(?<!'"},
    Construct{"(?P<", "the named group '(?P<'"},
    Construct{"(?<", "the named group '(?<'"},
    Construct{"\\p{", "the Unicode class '\\p{'"},
    Construct{"\\P{", "the Unicode class '\\P{'"},
    Construct{"\\A", "the anchor '\\A'"},
    Construct{"\\z", "the anchor '\\z'"},
    Construct{"(?#", "the comment '(?#'"},
};

// "(?flags)" or "(?flags:" at pos: the flags, else empty.
std::string_view inlineFlags(std::string_view pattern, std::size_t pos)
{
    if (pattern.compare(pos, 2, "(?") != 0)
        return {};
    std::size_t end = pos + 2;
    while (end < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[end])) || pattern[end] == '-'))
        ++end;
    if (end == pos + 2 || end >= pattern.size() || (pattern[end] != ')' && pattern[end] != ':'))
        return {};
    return pattern.substr(pos, end - pos + 1);
}

} // namespace

std::regex compileNameFilter(const std::string& pattern)
{
    std::string_view body = pattern;
    auto flags = std::regex::ECMAScript;
    // The leading "(?i)" is the one inline flag subscriptions use; it applies to the whole.
    if (body.starts_with("(?i)")) {
        flags |= std::regex::icase;
        body.remove_prefix(4);
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\\') {
            for (const auto& c : constructs) {
                if (body.compare(i, c.text.size(), c.text) == 0)
                    throw NameFilterError("uses " + std::string(c.name) + ", which this core cannot apply");
            }
            ++i;
            continue;
        }
        if (const auto f = inlineFlags(body, i); !f.empty())
            throw NameFilterError("uses the inline flag '" + std::string(f) +
                                  "'; only a leading '(?i)' for the whole pattern can be applied");
        for (const auto& c : constructs) {
            if (c.text.front() == '(' && body.compare(i, c.text.size(), c.text) == 0)
                throw NameFilterError("uses " + std::string(c.name) + ", which this core cannot apply");
        }
    }
    try {
        return std::regex(body.begin(), body.end(), flags);
    } catch (const std::regex_error&) {
        throw NameFilterError("is not a valid regular expression");
    }
}

} // namespace tarnvik
