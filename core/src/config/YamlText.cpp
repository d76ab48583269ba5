#include "config/YamlText.h"

#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/node/parse.h>

#include <cstdint>
#include <cstdio>

namespace tarnvik {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of "\uXXXX" at text[at]; -1 when there is none.
int escapedUnit(std::string_view text, std::size_t at)
{
    // Six characters are needed from at on: the backslash, the u and four digits. Near the end of
    // the text this test fails first, so the reads after it stay inside the text.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return -1;
        // Each digit shifts the earlier ones up four bits: d, 8, 3, c gives 0xd, 0xd8, 0xd83,
        // 0xd83c.
        value = value << 4 | digit;
    }
    return value;
}

bool mayHoldSurrogates(std::string_view text)
{
    for (auto at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        const int unit = escapedUnit(text, at);
        if (unit >= 0xd800 && unit <= 0xdfff)
            return true;
    }
    return false;
}

// Reads far enough into YAML to know where double-quoted scalars are: past comments,
// single-quoted and plain scalars, block scalars, anchors, tags and aliases.
class Scanner {
public:
    // Keeps a view, so the text must outlive the scanner. The position is not reset, so one
    // scanner serves one run().
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    std::string run()
    {
        std::string out;
        // Enough for the whole result, since a joined pair takes 10 characters where the source
        // had 12.
        out.reserve(m_text.size());
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n') {
                take(out, 1);
                m_lineStart = m_at;
                m_tokenMayStart = true;
                m_blockIndicatorMayStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                take(out, 1);
                continue;
            }
            if (c == '#' && (m_at == 0 || isBlank(m_text[m_at - 1]))) {
                takeToLineEnd(out);
                continue;
            }
            if (c == '"' && m_tokenMayStart) {
                doubleQuoted(out);
                continue;
            }
            if (c == '\'' && m_tokenMayStart) {
                singleQuoted(out);
                continue;
            }
            // Inside brackets YAML has no block scalars, so there these characters begin a plain
            // scalar.
            if ((c == '|' || c == '>') && m_blockIndicatorMayStart && m_flow == 0) {
                blockScalar(out);
                continue;
            }
            if (c == '[' || c == '{') {
                ++m_flow;
                indicator(out);
                continue;
            }
            if ((c == ']' || c == '}') && m_flow > 0) {
                --m_flow;
                indicator(out);
                continue;
            }
            if (c == ',' && m_flow > 0) {
                indicator(out);
                continue;
            }
            // These are indicators only when a blank or the end follows: "- a" opens a list item,
            // "-1" is a plain scalar. In a flow collection a colon also counts with no blank after
            // it, as in {"a":1}.
            if ((c == '-' || c == '?' || c == ':')
                && (m_at + 1 >= m_text.size() || isBlankOrEnd(m_text[m_at + 1]) || (c == ':' && m_flow > 0))) {
                indicator(out);
                continue;
            }
            // The token flag is left set on purpose: in "&name "text"" the quote after the anchor
            // still opens a scalar.
            if ((c == '&' || c == '!' || c == '*') && m_tokenMayStart) {
                // An anchor, a tag or an alias: a word, after which a scalar may still start.
                while (m_at < m_text.size() && !isBlankOrEnd(m_text[m_at]) && !(m_flow > 0 && isFlowEnd(m_text[m_at])))
                    take(out, 1);
                continue;
            }
            plain(out);
        }
        return out;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isBlankOrEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isFlowEnd(char c) { return c == ',' || c == ']' || c == '}'; }

    void take(std::string& out, std::size_t count)
    {
        // substr() clips a count that runs past the end, but m_at does not, so callers pass no
        // more than what is left.
        out.append(m_text.substr(m_at, count));
        m_at += count;
    }
    void takeToLineEnd(std::string& out)
    {
        const auto end = m_text.find('\n', m_at);
        take(out, (end == std::string_view::npos ? m_text.size() : end) - m_at);
    }
    void indicator(std::string& out)
    {
        take(out, 1);
        m_tokenMayStart = true;
        m_blockIndicatorMayStart = true;
    }

    void doubleQuoted(std::string& out)
    {
        take(out, 1);
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                take(out, 1);
                break;
            }
            if (c != '\\') {
                take(out, 1);
                continue;
            }
            const int unit = escapedUnit(m_text, m_at);
            if (unit < 0xd800 || unit > 0xdfff) {
                take(out, std::min<std::size_t>(2, m_text.size() - m_at));
                continue;
            }
            const int low = escapedUnit(m_text, m_at + 6);
            // A low half in first place, or a high half not directly followed by a low one, has no
            // character to stand for. lone() throws, so the code below has a valid pair.
            if (unit > 0xdbff || low < 0xdc00 || low > 0xdfff)
                lone(unit);
            const std::uint32_t code = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xd800) << 10)
                + (static_cast<std::uint32_t>(low) - 0xdc00);
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(code));
            out += escape;
            // Both source escapes, six characters each, are passed over without being copied.
            m_at += 12;
        }
        afterScalar();
    }

    void singleQuoted(std::string& out)
    {
        take(out, 1);
        while (m_at < m_text.size()) {
            if (m_text[m_at] == '\'') {
                const bool doubled = m_at + 1 < m_text.size() && m_text[m_at + 1] == '\'';
                take(out, doubled ? 2 : 1);
                if (!doubled)
                    break;
                continue;
            }
            take(out, 1);
        }
        afterScalar();
    }

    // "|" or ">": the lines after it that are blank or indented deeper than its own line.
    void blockScalar(std::string& out)
    {
        // Measured from the start of the line holding the indicator, not from the indicator. With
        // "  key: |" the indent is 2: a following line with three spaces belongs to the scalar,
        // one with two ends it.
        std::size_t indent = 0;
        while (m_lineStart + indent < m_text.size() && m_text[m_lineStart + indent] == ' ')
            ++indent;
        takeToLineEnd(out);
        while (m_at < m_text.size()) {
            const std::size_t next = m_at + 1;
            std::size_t spaces = 0;
            while (next + spaces < m_text.size() && m_text[next + spaces] == ' ')
                ++spaces;
            const bool blank
                = next + spaces >= m_text.size() || m_text[next + spaces] == '\n' || m_text[next + spaces] == '\r';
            // Leaves m_at on the line end, so run() handles that newline and resets its line start
            // and flags.
            if (!blank && spaces <= indent)
                break;
            take(out, 1); // the line end
            takeToLineEnd(out);
        }
    }

    // A plain scalar: to ": ", " #", the line's end, or in a flow collection its next indicator.
    void plain(std::string& out)
    {
        // The first character is taken unseen. That guarantees progress whatever run() sent here,
        // and makes the look at the previous character below valid.
        take(out, 1);
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n' || (c == '#' && isBlank(m_text[m_at - 1])))
                break;
            if (c == ':' && (m_at + 1 >= m_text.size() || isBlankOrEnd(m_text[m_at + 1]) || m_flow > 0))
                break;
            if (m_flow > 0 && isFlowEnd(c))
                break;
            take(out, 1);
        }
        afterScalar();
    }

    void afterScalar()
    {
        m_tokenMayStart = false;
        m_blockIndicatorMayStart = false;
    }

    // Throws with the place of the half at m_at. Line and column count from 0, so the column is
    // the distance from the character after the last newline: a newline at 9 and m_at 12 give
    // column 2.
    [[noreturn]] void lone(int unit) const
    {
        YAML::Mark mark;
        mark.pos = static_cast<int>(m_at);
        mark.line = 0;
        for (std::size_t i = 0; i < m_at; ++i)
            mark.line += m_text[i] == '\n';
        mark.column = static_cast<int>(
            m_at - (m_text.rfind('\n', m_at) == std::string_view::npos ? 0 : m_text.rfind('\n', m_at) + 1));
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
        throw YAML::ParserException(
            mark, std::string(escape) + " is half of a UTF-16 surrogate pair, without its other half");
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_lineStart = 0;
    // How many flow collections, [ or {, are open at m_at.
    int m_flow = 0;
    bool m_tokenMayStart = true;
    bool m_blockIndicatorMayStart = true;
};

} // namespace

std::optional<std::string> joinEscapedSurrogates(std::string_view text)
{
    if (!mayHoldSurrogates(text))
        return std::nullopt;
    return Scanner(text).run();
}

// Errors from Scanner and from yaml-cpp leave here as the same exception family, so callers need
// one handler for both.
YAML::Node loadYaml(std::string_view text)
{
    if (auto joined = joinEscapedSurrogates(text))
        return YAML::Load(*joined);
    return YAML::Load(std::string(text));
}

} // namespace tarnvik
