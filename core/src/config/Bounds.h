#pragma once

// Every bound on what a profile may make the core hold or do, in one place: the profile itself,
// its proxy and rule providers, the groups it expands to, the time its checks may take and the
// downloads it asks for. Real profiles stay far below each; past one, memory or time would be at
// risk in the core and in the client that reads its answers, and the profile (or the one part of
// it) is refused with the reason.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnvik {

// Profiles (and each proxy provider's file). Real subscriptions carry a few thousand proxies and
// long rule lists a few hundred thousand rules (read line by line, not counted here); the YAML
// tree of anything far beyond costs hundreds of bytes a value, so a hostile or broken
// subscription is refused before that tree is built.
constexpr std::size_t maxProfileBytes = 48u * 1024u * 1024u;
constexpr std::size_t maxProfileProxies = 20000;
constexpr std::size_t maxYamlValues = 1000000;
// The bytes of all the texts of its values (keys too); without aliases a profile's are less than
// the profile itself.
constexpr std::size_t maxYamlTextBytes = 64u * 1024u * 1024u;

// Proxy providers: how many one profile may name, the proxies of the profile and of all its
// providers together (inline ones too; each file holds at most maxProfileProxies), and the bytes
// of their files together. The proxies' records, their ways out and their entries in the
// getProxies answer are each held once a proxy, so the total stays well within the answer's bound.
constexpr std::size_t maxProxyProviders = 128;
constexpr std::size_t maxProxiesWithProviders = 50000;
constexpr std::size_t maxProxyProviderFileBytes = 64u * 1024u * 1024u;

// Rule providers: how many one profile may name, what one file may hold, and what their files
// hold together (each may reach the file bound, but dozens of them at that size would take the
// memory of the machine; ruleProvidersTotalBytes() gives the one in force).
constexpr std::size_t maxRuleProviders = 128;
constexpr std::size_t maxRuleProviderFileBytes = 64u * 1024u * 1024u;
constexpr std::size_t maxRuleProvidersTotalBytes = 5 * maxRuleProviderFileBytes;
// Files larger than this are read only in the one-entry-a-line shapes (text, or a yaml
// "payload:" block list), never as a general YAML tree, which would take many times their size.
constexpr std::size_t maxRuleYamlTreeBytes = 16u * 1024u * 1024u;
// Classical entries of types a set does not index (GEOIP, ports, a process, …) kept of one set; a
// set of millions of them would cost a rule table hundreds of bytes each.
constexpr std::size_t maxOtherRuleSetEntries = 10000;

// What a profile may expand to once its groups are built: groups, members of all groups
// together (include-all puts every proxy into each group that asks), and the size of the
// getProxies answer that lists them.
constexpr std::size_t maxProfileGroups = 1000;
constexpr std::size_t maxGroupMemberships = 250000;
constexpr std::size_t maxProxiesAnswerBytes = 16u * 1024u * 1024u;

// The longest the groups' filters may take over the proxies' names in one load, all together
// (filterTimeInUse() gives the one in force).
constexpr std::chrono::milliseconds maxFilterTime { 10000 };
// The longest a profile check may take from its request to its answer, waiting behind other
// checks included: the client waits 30 s for it (validationTimeInUse() gives the one in force).
constexpr std::chrono::milliseconds maxValidationTime { 25000 };

// Downloads: how large one may be and how long all of it (redirects included) may take. Geo
// databases are tens of MiB; rule providers are read back with the same bound as their files.
constexpr std::uint64_t maxGeoDataBytes = 128ull * 1024 * 1024;
constexpr std::chrono::seconds maxGeoDataDownloadTime = std::chrono::minutes(10);
constexpr std::uint64_t maxRuleProviderDownloadBytes = maxRuleProviderFileBytes;
constexpr std::chrono::seconds maxRuleProviderDownloadTime = std::chrono::minutes(5);

// The bounds in force. Tests set smaller ones through the environment, so that they need not
// download hundreds of MiB or wait out seconds to reach them: TARNVIK_RULE_PROVIDERS_TOTAL_BYTES,
// TARNVIK_FILTER_TIME_MS, TARNVIK_VALIDATION_TIME_MS.
std::size_t ruleProvidersTotalBytes();
std::chrono::milliseconds filterTimeInUse();
std::chrono::milliseconds validationTimeInUse();

// "20,000" for 20000: the counts of the bounds' error texts.
std::string withCommas(std::size_t n);
// "10 s" for whole seconds, else "250 ms": the times of the bounds' error texts.
std::string durationText(std::chrono::milliseconds time);

} // namespace tarnvik
