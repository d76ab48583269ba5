#pragma once

#include "config/ProfileBounds.h"
#include "config/ProfileParser.h"
#include "outbound/ProxyRuntime.h"
#include "rules/RuleList.h"
#include "rules/RuleSet.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik {

// The providers of the applied profile, each kind with what was read of it.
struct ProviderSet {
    std::vector<ProxyProviderState> proxy;
    std::vector<RuleProviderState> rule;

    // As the client lists them (getExternalProviders): the proxy providers, then the rule providers.
    nlohmann::ordered_json toJson() const;
    // One of them (getExternalProvider); nothing when none has the name.
    std::optional<nlohmann::ordered_json> toJson(const std::string& name) const;
    const RuleProviderState* ruleProvider(const std::string& name) const;
    // What the rule providers hold together, but for the one named except.
    std::size_t ruleBytes(const std::string& except = {}) const;
};

// "" when the profile's providers are within their bounds, else the reason.
std::string checkProviders(const Profile& profile);

// The profile's providers read for a load. readFiles false: only inline providers are read, the
// others stay empty (a check of the profile's text). Throws ProfileError at the proxy provider
// that passes the bounds on them (ProviderTotals); a rule provider past its bounds stays empty,
// with a warning.
ProviderSet loadProviders(const std::filesystem::path& home, const Profile& profile, const std::string& profileId,
                          bool readFiles = true);

// Why a rule provider of bytes is not read beside others bytes of rule providers; "" when it is.
std::string overRuleProvidersTotal(std::size_t others, std::size_t bytes);

// A rule list read from bytes of text into state, compiled.
void takeRuleList(RuleProviderState& state, RuleList list, std::size_t bytes);

// A rule provider's download in staged, read as a rule list of its behaviour within what the
// other providers of set leave; accepted, it replaces the provider's file and is compiled into
// fresh (a copy of the provider in set). Returns "" then, else why it is refused (staged is gone).
std::string takeRuleDownload(const ProviderSet& set, const std::filesystem::path& staged, RuleProviderState& fresh);

} // namespace tarnvik
