#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// A rule list's entries in one text, one a line: a list of millions of entries is one
// allocation, not one each.
class RuleEntries {
public:
    void add(std::string_view entry)
    {
        m_text.append(entry);
        m_text += '\n';
        ++m_count;
    }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void clear()
    {
        std::string().swap(m_text);
        m_count = 0;
    }
    template <class Each> void forEach(Each&& each) const
    {
        for (std::size_t at = 0; at < m_text.size();) {
            const auto end = m_text.find('\n', at);
            each(std::string_view(m_text).substr(at, end - at));
            at = end + 1;
        }
    }

private:
    std::string m_text;
    std::size_t m_count = 0;
};

// What a rule provider's file holds, read for its behaviour (domain, ipcidr, classical) and
// format (yaml, text, mrs).
struct RuleList {
    RuleEntries entries;
    std::string error; // not empty: the file is not a rule list of this behaviour; entries is empty
    std::string note;  // what was read differently from what the provider says, for the log
};

RuleList readRuleList(std::string_view text, std::string_view format, std::string_view behavior);

// An entry without the blanks around it (spaces, tabs, a CR).
std::string_view trimmedEntry(std::string_view text);

// Whether one entry is a rule of the behaviour: a domain pattern, an address range, or a
// classical rule without a target ("DOMAIN-SUFFIX,example.org", "IP-CIDR,10.0.0.0/8,no-resolve").
bool isRuleEntry(std::string_view entry, std::string_view behavior);

} // namespace tarnvik
