// The core's profile reader: the profile document with its cross-checks, and the same text read
// as a proxy provider's and a rule provider's file. Only ProfileError may leave a reader; any
// other exception would end the request without an answer.

#include "config/ProfileParser.h"
#include "rules/RuleList.h"

#include <cstdint>
#include <string>

namespace {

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
    });
    expectProfileError([&] { (void)tarnvik::parseProviderProxies(text, "fuzz"); });
    // Rule lists report what is wrong in their result and never throw.
    for (const std::string_view format : {"yaml", "text", "mrs"}) {
        for (const std::string_view behavior : {"domain", "ipcidr", "classical"})
            (void)tarnvik::readRuleList(text, format, behavior);
    }
    expectProfileError([&] { (void)tarnvik::parseRule(std::string(text), "rules[0]", 1); });
    return 0;
}
