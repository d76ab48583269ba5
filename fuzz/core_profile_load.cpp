// The whole load of a profile, as validateConfig runs it: the profile read and cross-checked,
// its inline providers taken (files are not read), its groups built with their filters and
// include-all, its rules compiled, and then the getProxies and provider answers written and a
// choice changed in every group. Only ProfileError may leave the load (a profile past a bound is
// refused with it); any other exception, or a crash, would take the core down with a
// subscription.

#include "config/ConfigOverrides.h"
#include "config/ProfileParser.h"
#include "service/CoreServiceParts.h"
#include "outbound/ProxyRuntime.h"
#include "providers/Providers.h"
#include "rules/Rules.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const tarnvik::Profile profile = tarnvik::parseProfile(text);
        tarnvik::checkReferences(profile);
        // Inline proxy providers as the load takes them; files are not read, as in a validation, and
        // rule sets stay empty (the profile target compiles them).
        tarnvik::ProviderSet providers;
        for (const auto& def : profile.proxyProviders) {
            auto& state = providers.proxy.emplace_back();
            state.def = def;
            state.proxies = def.inlineProxies;
            state.loaded = def.vehicle == "inline";
        }
        for (const auto& def : profile.ruleProviders) {
            auto& state = providers.rule.emplace_back();
            state.def = def;
            state.loaded = def.vehicle == "inline";
        }
        const auto runtime = tarnvik::ProxyRuntime::build(
            profile, providers.proxy, tarnvik::ClientConfig {}, tarnvik::ExtendedParams {}, nullptr);
        const tarnvik::RuleEngine rules({}, profile.rules, providers.rule);
        // As the core writes its answers.
        (void)tarnvik::service::dump(runtime->proxiesJson());
        (void)tarnvik::service::dump(providers.toJson());
        // Each group's last member, and a name no group has.
        for (const auto& group : profile.groups) {
            (void)runtime->changeProxy(group.name, "no such proxy");
            if (!group.proxies.empty())
                (void)runtime->changeProxy(group.name, group.proxies.back());
            (void)runtime->route(group.name, "example.org");
        }
        (void)runtime->unusableSummary();
    } catch (const tarnvik::ProfileError&) {
    }
    return 0;
}
