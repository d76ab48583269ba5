/*
 * Turns the text of a rule provider's file into trimmed entries, or into an error that leaves the
 * entries empty. readRuleList picks a path by format: plain lines, a quick pass over a "payload:"
 * block, a YAML tree, and plain lines again as the last resort. Each of these paths feeds a
 * LineReader, which tests entries with isRuleEntry, counts the misfits and decides in finish
 * whether the list as a whole stands. Only the form of entries is checked here; compileRuleSet
 * gives them their meaning.
 */
#include "rules/RuleList.h"

#include "base/RuleIndex.h"
#include "config/BlockList.h"
#include "config/Bounds.h"
#include "config/ProfileParser.h"
#include "config/YamlText.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>

namespace tarnvik {

std::string_view trimmedEntry(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    // substr would throw for npos, so a line of blanks is answered before it. The result is a view
    // into s and lives no longer than that text.
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

namespace {

bool isDomainPattern(std::string_view name)
{
    // A fully qualified name's trailing dot is dropped ("*." is "*", a name of one label).
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    if (name.starts_with("+.") || name.starts_with("*."))
        name.remove_prefix(2);
    else if (name.starts_with('.'))
        name.remove_prefix(1);
    // A lone "." is empty by now and is refused. 253 is the longest DNS name in text form, counted
    // here in bytes and without the prefix.
    if (name.empty() || name.size() > 253)
        return false;
    // Bytes from 0x80 up pass, so names in UTF-8 get through; compileRuleSet turns them into
    // A-labels.
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '*' || u >= 0x80;
    });
}

// Takes entries one a line. A list is refused when most of its lines are not entries of the
// behaviour (an error page, a captive portal's login form); a few odd lines are left out.
class LineReader {
public:
    explicit LineReader(std::string_view behavior) : m_behavior(behavior) {}

    void take(std::string_view raw, std::size_t line)
    {
        const auto entry = trimmedEntry(raw);
        if (entry.empty() || entry.front() == '#' || entry.starts_with("//"))
            return;
        // A YAML scalar may hold a line break. RuleEntries ends each entry with one, so such a
        // text would come back from forEach as two entries.
        if (entry.find('\n') == std::string_view::npos && isRuleEntry(entry, m_behavior)) {
            m_out.entries.add(entry);
        } else if (m_bad++ == 0) {
            m_firstBad = std::string(entry.substr(0, 60));
            m_firstBadLine = line;
        }
    }
    void takeLines(std::string_view text)
    {
        std::size_t line = 0;
        for (std::size_t start = 0; start < text.size();) {
            // A last line without a line break gives npos, which min turns into the text's end;
            // start then passes the size and the loop stops.
            const auto end = std::min(text.find('\n', start), text.size());
            take(text.substr(start, end - start), ++line);
            start = end + 1;
        }
    }
    // Moves the result out, so it is called once, after the last take. Blank lines and comments
    // are in neither count, and a list of nothing else is empty without an error.
    RuleList finish()
    {
        const std::size_t total = m_out.entries.size() + m_bad;
        const std::string behavior(m_behavior);
        if (total == 0)
            return std::move(m_out);
        // More than a tenth refuses the list: 1 misfit in 10 is left out with a note (10 > 10 is
        // false), 2 in 10 refuse it (20 > 10).
        if (m_bad * 10 > total) {
            m_out.entries.clear();
            m_out.error = "the file is not a list of " + behavior + " rules (line " + std::to_string(m_firstBadLine) + ": '"
                + m_firstBad + "')";
            return std::move(m_out);
        }
        if (m_bad > 0)
            m_out.note = std::to_string(m_bad) + " of its lines are not " + behavior + " rules and are left out (line "
                + std::to_string(m_firstBadLine) + ": '" + m_firstBad + "')";
        return std::move(m_out);
    }

private:
    // A view: the text of the behaviour must outlive the reader.
    std::string_view m_behavior;
    RuleList m_out;
    std::size_t m_bad = 0;
    std::string m_firstBad;
    std::size_t m_firstBadLine = 0;
};

RuleList readLines(std::string_view text, std::string_view behavior)
{
    LineReader reader(behavior);
    reader.takeLines(text);
    return reader.finish();
}

} // namespace

bool isRuleEntry(std::string_view entry, std::string_view behavior)
{
    if (behavior == "domain")
        return isDomainPattern(entry);
    if (behavior == "ipcidr")
        return isAddressRange(entry);
    // Only the type and the presence of something after the comma are checked: "DOMAIN," fails,
    // while "IP-CIDR,abc" passes and is reported when the rule table is made.
    const auto comma = entry.find(',');
    if (comma == std::string_view::npos || comma + 1 >= entry.size())
        return false;
    std::string type(trimmedEntry(entry.substr(0, comma)));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return isRuleType(type) && type != "MATCH" && type != "RULE-SET" && type != "SUB-RULE";
}

RuleList readRuleList(std::string_view text, std::string_view format, std::string_view behavior)
{
    RuleList out;
    if (format == "mrs") {
        out.error = "the binary mrs format is not read by this core";
        return out;
    }
    if (text.find('\0') != std::string_view::npos) {
        out.error = "the rule file is not text";
        return out;
    }
    if (format == "text")
        return readLines(text, behavior);
    // The common shape, "payload:" and one entry a line, is read without a YAML tree, and
    // without holding its items: each goes to the entries as it is read.
    {
        // The reader lives in this block so that entries taken before visitBlockList gives up go
        // away with it, and the next path starts from nothing.
        LineReader reader(behavior);
        std::size_t item = 0;
        if (visitBlockList(text, "payload", [&](std::string&& entry, int) { reader.take(entry, ++item); }))
            return reader.finish();
    }
    YAML::Node payload;
    // An oversized text leaves payload a null node. That is no sequence, so the text still gets
    // its try as plain lines below.
    const bool tooLargeForTree = text.size() > maxRuleYamlTreeBytes;
    try {
        if (!tooLargeForTree)
            payload = loadYaml(text);
        payload = payload.IsMap() ? payload["payload"] : YAML::Node();
    } catch (const YAML::Exception&) {
        payload = YAML::Node();
    }
    if (!payload.IsDefined() || !payload.IsSequence()) {
        // Converters publish one-rule-a-line lists under names that say nothing of it.
        out = readLines(text, behavior);
        // An empty result is a failure here, unlike for the text format, where a file of comments
        // is a valid empty list.
        if (out.error.empty() && !out.entries.empty()) {
            out.note = "the file has no 'payload' list, but its lines are " + std::string(behavior) +
                       " rules: it is read as a text list" + (out.note.empty() ? "" : "; " + out.note);
            return out;
        }
        out.entries.clear();
        out.note.clear();
        out.error = tooLargeForTree ? "the rule file is larger than " + std::to_string(maxRuleYamlTreeBytes / (1024 * 1024))
                + " MiB and not one entry a line (text, or a yaml 'payload:' block list)"
                                    : "the rule file has no 'payload' list";
        return out;
    }
    LineReader reader(behavior);
    std::size_t item = 0;
    for (const auto& entry : payload) {
        if (!entry.IsScalar()) {
            out.error = "every entry of 'payload' must be a text";
            return out;
        }
        reader.take(entry.Scalar(), ++item);
    }
    return reader.finish();
}

} // namespace tarnvik
