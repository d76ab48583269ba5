#pragma once

#include "base/RuleIndex.h"
#include "config/Bounds.h"
#include "config/ProviderStatus.h"
#include "rules/RuleList.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvik {

// A classical rule-set entry of a type the set does not index (GEOIP, ports, a process, …),
// compiled with each rule table: a GEOIP entry needs the country database in use then.
struct RuleSetEntry {
    std::string type; // upper case
    std::string payload;
    bool noResolve = false;
    bool source = false;
};

// What a rule provider's entries are compiled to, once each time its file is read, and shared
// by every rule table made while it stays (patches, the refresh of another provider).
struct RuleSetData {
    DomainSet domains;
    CidrSet cidrs; // resolved for unless the RULE-SET says no-resolve
    CidrSet cidrsNoResolve; // classical entries with their own no-resolve
    std::vector<RuleSetEntry> others;
    std::size_t sourceBytes = 0; // the size of the text it was read from

    // What the compiled set holds in memory; what it costs against the providers' bound is the
    // larger of that and its text's size.
    std::size_t heldBytes() const;
    std::size_t cost() const { return std::max(sourceBytes, heldBytes()); }
};

// A rule provider of the loaded profile with its entries as compiled, shared by the copies a
// patch or a refresh makes; rules is null while none are read.
struct RuleProviderState : ProviderStatus {
    std::shared_ptr<const RuleSetData> rules;
};

// entries: as readRuleList or an inline provider gives them. name: the provider's, for warnings.
std::shared_ptr<const RuleSetData> compileRuleSet(
    const RuleEntries& entries, std::string_view behavior, std::string_view name, std::size_t sourceBytes);

} // namespace tarnvik
