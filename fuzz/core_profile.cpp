// The core's profile reader: the profile document with its cross-checks, and the same text read
// as a proxy provider's and a rule provider's file; the rule sets read (inline ones too) are
// compiled and asked about a few names. Only ProfileError may leave a reader; any other
// exception would end the request without an answer.

#include "config/ProfileParser.h"
#include "rules/RuleList.h"
#include "rules/RuleSet.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace {

void compileAndAsk(const tarnvik::RuleEntries& entries, std::string_view behavior)
{
    const auto set = tarnvik::compileRuleSet(entries, behavior, "fuzz", 0);
    for (const char* name : {"a", "example.org", "a.b.example.org", "localhost"})
        (void)set->domains.contains(name);
    (void)set->cidrs.contains(boost::asio::ip::make_address("10.1.2.3"));
    (void)set->cidrs.contains(boost::asio::ip::make_address("2001:db8::1"));
}

template <class F>
void expectProfileError(F&& read)
{
    try {
        read();
    } catch (const tarnvik::ProfileError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    expectProfileError([&] {
        const tarnvik::Profile profile = tarnvik::parseProfile(text);
        tarnvik::checkReferences(profile);
        for (const auto& provider : profile.ruleProviders) {
            tarnvik::RuleEntries entries;
            for (const auto& rule : provider.inlineRules)
                entries.add(rule);
            compileAndAsk(entries, provider.behavior);
        }
    });
    expectProfileError([&] { (void)tarnvik::parseProviderProxies(text, "fuzz"); });
    // Rule lists report what is wrong in their result and never throw.
    for (const std::string_view format : {"yaml", "text", "mrs"}) {
        for (const std::string_view behavior : {"domain", "ipcidr", "classical"})
            compileAndAsk(tarnvik::readRuleList(text, format, behavior).entries, behavior);
    }
    expectProfileError([&] { (void)tarnvik::parseRule(std::string(text), "rules[0]", 1); });
    return 0;
}
