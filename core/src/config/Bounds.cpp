/*
 * Gives the bounds in force, which the environment may change, and writes numbers for error texts.
 * Each bound is read once, at the first call of its function, and then stays fixed for the
 * process, so its variable must be set before that call. Text after the number leaves the built-in
 * bound.
 */
#include "config/Bounds.h"

#include <cstdlib>

namespace tarnvik {

namespace {

// A whole number from the environment; fallback when it is unset or not one.
unsigned long long fromEnvironment(const char* name, unsigned long long fallback, bool zeroTaken)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' && (value > 0 || zeroTaken) ? value : fallback;
}

} // namespace

std::size_t ruleProvidersTotalBytes()
{
    static const auto bound = static_cast<std::size_t>(
        fromEnvironment("TARNVIK_RULE_PROVIDERS_TOTAL_BYTES", maxRuleProvidersTotalBytes, false));
    return bound;
}

std::chrono::milliseconds filterTimeInUse()
{
    // Zero is taken here, unlike for the other two bounds.
    static const std::chrono::milliseconds bound(
        fromEnvironment("TARNVIK_FILTER_TIME_MS", static_cast<unsigned long long>(maxFilterTime.count()), true));
    return bound;
}

std::chrono::milliseconds validationTimeInUse()
{
    static const std::chrono::milliseconds bound(
        fromEnvironment("TARNVIK_VALIDATION_TIME_MS", static_cast<unsigned long long>(maxValidationTime.count()), false));
    return bound;
}

std::string withCommas(std::size_t n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // With 20000, three digits remain at index 2, so the comma goes there: 20,000.
        if (at > 0 && (digits.size() - at) % 3 == 0)
            out += ',';
        out += digits[at];
    }
    return out;
}

std::string durationText(std::chrono::milliseconds time)
{
    const auto ms = time.count();
    // 10000 gives "10 s"; 1500 and 0 stay in ms.
    return ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace tarnvik
