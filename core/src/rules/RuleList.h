#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// What a rule provider's file holds, read for its behaviour (domain, ipcidr, classical) and
// format (yaml, text, mrs).
struct RuleList {
    std::vector<std::string> entries;
    std::string error; // not empty: the file is not a rule list of this behaviour; entries is empty
    std::string note;  // what was read differently from what the provider says, for the log
};

RuleList readRuleList(std::string_view text, std::string_view format, std::string_view behavior);

// Whether one entry is a rule of the behaviour: a domain pattern, an address range, or a
// classical rule without a target ("DOMAIN-SUFFIX,example.org", "IP-CIDR,10.0.0.0/8,no-resolve").
bool isRuleEntry(std::string_view entry, std::string_view behavior);

} // namespace tarnvik
