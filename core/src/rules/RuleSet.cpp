/*
 * Compiles a provider's entries into the shared, read-only set that rule tables look names and
 * addresses up in. Each entry goes to one of four places by behaviour and type: the domain
 * builder, one of two address sets, or the list of other entries, which RuleEngine compiles for
 * itself. What is left out or cannot match is counted on the way and logged once per cause at the
 * end.
 */
#include "rules/RuleSet.h"

#include "base/Log.h"
#include "config/ALabels.h"

#include <algorithm>
#include <cctype>

namespace tarnvik {

namespace {

std::vector<std::string_view> splitEntry(std::string_view entry)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto comma = entry.find(',');
        parts.push_back(trimmedEntry(entry.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        entry.remove_prefix(comma + 1);
    }
    return parts;
}

} // namespace

std::shared_ptr<const RuleSetData> compileRuleSet(
    const RuleEntries& entries, std::string_view behavior, std::string_view name, std::size_t sourceBytes)
{
    auto data = std::make_shared<RuleSetData>();
    data->sourceBytes = sourceBytes;
    DomainSet::Builder domains;
    std::size_t otherLeftOut = 0;
    // Names outside ASCII are kept as their A-labels, which clients ask for.
    std::size_t unconverted = 0;
    std::string firstUnconverted;
    std::string converted;
    // The result points into name or into converted, which the next conversion overwrites, so one
    // result must be used up before the next call.
    auto aLabels = [&](std::string_view name) -> std::string_view {
        if (!hasNonAscii(name))
            return name;
        std::string why;
        converted = toALabels(name, why);
        if (!why.empty() && unconverted++ == 0)
            firstUnconverted = why;
        return converted;
    };
    entries.forEach([&](std::string_view entry) {
        if (behavior == "domain") {
            domains.addPattern(aLabels(entry));
            return;
        }
        if (behavior == "ipcidr") {
            data->cidrs.add(entry);
            return;
        }
        const auto parts = splitEntry(entry);
        if (parts.size() < 2)
            return;
        // The size check above makes begin() + 2 valid. Options may stand in any order after the
        // payload, but are compared as written, in lower case.
        const bool noResolve = std::find(parts.begin() + 2, parts.end(), "no-resolve") != parts.end();
        const bool source = std::find(parts.begin() + 2, parts.end(), "src") != parts.end();
        std::string type(parts[0]);
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The order of this chain matters: the address branch adds the range inside its condition.
        // A range that fails to parse falls through to others, and RuleEngine's compile then warns
        // about it. Source ranges go there too, since both address sets are compared with the
        // destination.
        if (type == "DOMAIN")
            domains.addExact(aLabels(parts[1]));
        else if (type == "DOMAIN-SUFFIX")
            domains.addSuffix(aLabels(parts[1]));
        else if (type == "DOMAIN-KEYWORD")
            domains.addKeyword(parts[1]);
        else if ((type == "IP-CIDR" || type == "IP-CIDR6") && !source
            && (noResolve ? data->cidrsNoResolve : data->cidrs).add(parts[1]))
            return;
        else if (data->others.size() < maxOtherRuleSetEntries)
            data->others.push_back({std::move(type), std::string(parts[1]), noResolve, source});
        else
            ++otherLeftOut;
    });
    if (otherLeftOut > 0)
        Log::warning("rule provider '" + std::string(name) + "': " + std::to_string(otherLeftOut) + " entries are left out: a set holds at most "
            + std::to_string(maxOtherRuleSetEntries) + " entries of types other than DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD and IP-CIDR");
    if (unconverted > 0)
        Log::warning("rule provider '" + std::string(name) + "': " + std::to_string(unconverted)
            + (unconverted == 1 ? " name" : " names") + " outside ASCII never match: " + firstUnconverted
            + (unconverted > 1 ? ", and others" : ""));
    if (domains.shapesLeftOut() > 0)
        Log::warning("rule provider '" + std::string(name) + "': " + std::to_string(domains.shapesLeftOut())
            + " entries are left out: a set holds patterns of at most " + std::to_string(DomainSet::maxShapes)
            + " shapes (kinds, label counts and places of '*' labels)");
    // The sets are finished after the last add and before the data is shared as const.
    data->domains = domains.finish();
    data->cidrs.finish();
    data->cidrsNoResolve.finish();
    return data;
}

std::size_t RuleSetData::heldBytes() const
{
    // An estimate: a string's capacity is counted even where its text lies inside the string
    // object, and spare room in others is not counted.
    std::size_t bytes = sizeof *this + domains.heldBytes() + cidrs.heldBytes() + cidrsNoResolve.heldBytes();
    for (const auto& entry : others)
        bytes += sizeof entry + entry.type.capacity() + entry.payload.capacity();
    return bytes;
}

} // namespace tarnvik
