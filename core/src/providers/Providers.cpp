/*
 * Turns the provider records of a profile into a ProviderSet and renders that set as JSON.
 * loadProviders walks the proxy providers and then the rule providers: each gets its common status
 * first, then its inline entries or its file, with a running total carried from one to the next. A
 * proxy provider that passes the totals ends the load with a ProfileError, while a rule provider
 * past its bound is logged and left without rules. takeRuleDownload serves later refreshes and
 * shares the reading, the bound and takeRuleList with the load, so a list is judged alike on both
 * paths.
 */
#include "providers/Providers.h"

#include "base/Log.h"
#include "config/HomeFolder.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <system_error>

namespace tarnvik {

using json = nlohmann::ordered_json;

namespace {

// UTC in whole seconds, with the milliseconds written as a fixed .000. isoTime(0) gives
// 1970-01-01T00:00:00.000Z, which stands for a provider that has not been read.
std::string isoTime(std::time_t seconds)
{
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buffer;
}

// A file that cannot be examined yields the epoch instead of an error, so the status still has a
// well-formed time.
std::string modifiedAt(const std::filesystem::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return isoTime(0);
    return isoTime(st.st_mtime);
}

json subscriptionJson(const std::optional<SubscriptionInfo>& info)
{
    if (!info)
        return nullptr;
    // The client reads the core's provider records with capitalised keys.
    return json { { "Upload", info->upload }, { "Download", info->download }, { "Total", info->total },
        { "Expire", info->expire } };
}

// An empty file path, as inline providers have, becomes a JSON null. A vehicle other than http or
// file is shown as Inline.
json statusJson(const ProviderStatus& p, const char* type, const std::optional<SubscriptionInfo>& info)
{
    const std::string vehicle = p.def.vehicle == "http" ? "HTTP" : p.def.vehicle == "file" ? "File" : "Inline";
    return json { { "name", p.def.name }, { "type", type },
        { "path", p.file.empty() ? json(nullptr) : json(p.file.string()) }, { "count", p.count },
        { "subscription-info", subscriptionJson(info) }, { "isUpdating", false }, { "vehicle-type", vehicle },
        { "update-at", p.updatedAt } };
}

// Reads a proxy provider's file text into state; false when it cannot be read (logged).
bool readProxyText(ProxyProviderState& state, const std::string& content)
{
    try {
        // The assignment happens after the parse returns, so a text that is refused leaves
        // proxies, count and loaded untouched.
        state.proxies = parseProviderProxies(content, state.def.name);
    } catch (const ProfileError& e) {
        Log::warning("provider '" + state.def.name + "': " + e.what());
        return false;
    }
    state.count = state.proxies.size();
    state.loaded = true;
    state.updatedAt = modifiedAt(state.file);
    return true;
}

// A proxy provider's file read into state, within what totals leaves; throws ProfileError at the
// bound it would pass.
void readProxyProvider(ProxyProviderState& state, ProviderTotals& totals)
{
    const std::string& name = state.def.name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(state.file, ec))
        return; // not there yet: the provider stays empty
    const auto size = std::filesystem::file_size(state.file, ec);
    if (ec)
        return;
    // Checked before the totals are charged: a single oversized file costs only its own provider
    // and does not end the load.
    if (size > maxProfileBytes) {
        Log::warning("provider '" + name + "': its file is larger than "
            + std::to_string(maxProfileBytes / (1024 * 1024)) + " MiB; it stays empty");
        return;
    }
    // Read only what the bound on all the files leaves, should the file have grown meanwhile.
    const std::size_t limit = totals.fileBytesLeft();
    // The limit above is taken before this call, so the file's own bytes are still part of what it
    // allows.
    totals.takeFile(name, static_cast<std::size_t>(size));
    auto content = home::readFile(state.file, limit);
    if (!content) {
        Log::warning("provider '" + name + "': its file cannot be read whole; it stays empty");
        return;
    }
    // takeProxies stands outside the catch in readProxyText. Its ProfileError therefore leaves the
    // whole load, while a text that does not parse leaves just this provider empty.
    if (readProxyText(state, *content))
        totals.takeProxies(name, state.proxies.size());
}

// A rule provider's file read into state, within what the others read before it (others) leave.
void readRuleProvider(RuleProviderState& state, std::size_t others)
{
    const ProviderRecord& def = state.def;
    {
        // What the providers hold together is bounded: one that would pass the bound is not read.
        std::error_code ec;
        // When the size cannot be had, as for a file not downloaded yet, the bound is skipped and
        // the read below decides.
        const auto size = std::filesystem::file_size(state.file, ec);
        if (!ec) {
            if (const std::string over = overRuleProvidersTotal(others, size); !over.empty()) {
                Log::warning("rule provider '" + def.name + "': " + over + "; RULE-SET," + def.name + " never matches");
                return;
            }
        }
    }
    auto content = home::readFile(state.file, maxRuleProviderFileBytes);
    // Nothing is logged here. loaded stays false, which RuleProviderUpdates::start takes as a sign
    // that an http provider is due for download.
    if (!content)
        return;
    try {
        RuleList list = readRuleList(*content, def.format, def.behavior);
        // The size is noted before the text is released, since takeRuleList needs the number but
        // not the text; the two need not share memory during the compile.
        const std::size_t bytes = content->size();
        content.reset();
        if (!list.error.empty()) {
            Log::warning("rule provider '" + def.name + "': " + list.error + "; RULE-SET," + def.name + " never matches");
            return;
        }
        takeRuleList(state, std::move(list), bytes);
    } catch (const ProfileError& e) {
        Log::warning("provider '" + def.name + "': " + e.what());
    }
}

// Where a provider's file is: its own path inside the home folder, else one named after it in
// the profile's providers folder; nothing when its path leaves the home folder.
std::optional<std::filesystem::path> providerFile(
    const std::filesystem::path& home, const ProviderRecord& def, const std::string& profileId)
{
    if (!def.path.empty())
        return home::resolveInside(home, def.path);
    if (profileId.empty())
        return std::nullopt;
    std::string name;
    // Path separators and dots become underscores, so the result is a single file name: "my
    // list/1" gives my_list_1.yaml. The cast matters because isalnum is undefined for negative
    // char values.
    for (char c : def.name)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return home::providersFolder(home, profileId) / (name + ".yaml");
}

} // namespace

json ProviderSet::toJson() const
{
    auto list = json::array();
    for (const auto& p : proxy)
        list.push_back(statusJson(p, "Proxy", p.subscriptionInfo));
    for (const auto& p : rule)
        list.push_back(statusJson(p, "Rule", std::nullopt));
    return list;
}

// Proxy providers are searched first, so a rule provider with the same name as one of them is not
// reached here.
std::optional<json> ProviderSet::toJson(const std::string& name) const
{
    for (const auto& p : proxy) {
        if (p.def.name == name)
            return statusJson(p, "Proxy", p.subscriptionInfo);
    }
    if (const auto* p = ruleProvider(name))
        return statusJson(*p, "Rule", std::nullopt);
    return std::nullopt;
}

// The pointer leads into the rule vector: it holds only as long as the set lives and the vector is
// not changed.
const RuleProviderState* ProviderSet::ruleProvider(const std::string& name) const
{
    for (const auto& p : rule) {
        if (p.def.name == name)
            return &p;
    }
    return nullptr;
}

// Providers without a compiled set add nothing. Leaving one out lets a replacement be measured
// without also counting the rules it replaces.
std::size_t ProviderSet::ruleBytes(const std::string& except) const
{
    std::size_t total = 0;
    for (const auto& p : rule) {
        if (p.rules && p.def.name != except)
            total += p.rules->cost();
    }
    return total;
}

std::string checkProviders(const Profile& profile)
{
    if (profile.ruleProviders.size() > maxRuleProviders)
        return "the profile names " + std::to_string(profile.ruleProviders.size()) + " rule providers; at most "
            + std::to_string(maxRuleProviders) + " are read";
    return {};
}

std::string overRuleProvidersTotal(std::size_t others, std::size_t bytes)
{
    const std::size_t bound = ruleProvidersTotalBytes();
    // Reaching the bound exactly is still accepted.
    if (others + bytes <= bound)
        return {};
    // Rounds up, so a small size is not shown as zero: 1500 bytes reads as 2 KiB, and 1572864
    // bytes (1.5 MiB) as 2 MiB.
    const auto size = [](std::size_t n) {
        return n >= 1024 * 1024 ? std::to_string((n + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB"
                                : std::to_string((n + 1023) / 1024) + " KiB";
    };
    return "with its " + size(bytes) + " the rule providers would hold more than " + size(bound) + " together";
}

void takeRuleList(RuleProviderState& state, RuleList list, std::size_t bytes)
{
    const ProviderRecord& def = state.def;
    if (!list.note.empty())
        Log::warning("rule provider '" + def.name + "': " + list.note);
    // Counted before the entries are moved out of the list on the next line.
    state.count = list.entries.size();
    RuleEntries entries = std::move(list.entries);
    state.rules = compileRuleSet(entries, def.behavior.empty() ? "classical" : def.behavior, def.name, bytes);
    state.loaded = true;
    state.updatedAt = modifiedAt(state.file);
}

std::string takeRuleDownload(const ProviderSet& set, const std::filesystem::path& staged, RuleProviderState& fresh)
{
    std::error_code ec;
    auto text = home::readFile(staged, maxRuleProviderFileBytes);
    RuleList list;
    // The refusals share list.error and the first one counts: unreadable text, then a list that
    // does not parse, then the total bound, measured without the provider being replaced.
    if (!text)
        list.error = "the rule file is too large";
    else if (list = readRuleList(*text, fresh.def.format, fresh.def.behavior); list.error.empty())
        list.error = overRuleProvidersTotal(set.ruleBytes(fresh.def.name), text->size());
    if (!list.error.empty()) {
        std::filesystem::remove(staged, ec);
        return "the downloaded file is refused: " + list.error + "; " + fresh.file.filename().string()
            + " is left as it was";
    }
    // The rename comes after every check on the list, so a refused download leaves the old file
    // alone. It also precedes takeRuleList, which reads the modification time of the file now in
    // place.
    std::filesystem::rename(staged, fresh.file, ec);
    if (ec) {
        std::filesystem::remove(staged, ec);
        return "cannot replace " + fresh.file.filename().string() + ": " + ec.message();
    }
    const std::size_t bytes = text->size();
    text.reset();
    // The set it replaces goes as soon as the new one is made, unless a rule table still holds it.
    fresh.rules.reset();
    takeRuleList(fresh, std::move(list), bytes);
    return {};
}

ProviderSet loadProviders(
    const std::filesystem::path& home, const Profile& profile, const std::string& profileId, bool readFiles)
{
    ProviderSet out;
    ProviderTotals totals(profile.proxies.size());
    // Inline ones are read from the profile; the others from their files, when those are read.
    auto begin = [&](ProviderStatus& state, const ProviderRecord& def) {
        // These defaults stay when no file is read: an epoch time, and an empty path that is
        // listed as null.
        state.def = def;
        state.updatedAt = isoTime(0);
        // Returns false although the provider counts as loaded, because there is no file to read.
        // Callers look at the vehicle again to tell this from a file that was skipped.
        if (def.vehicle == "inline") {
            state.loaded = true;
            state.updatedAt = isoTime(std::time(nullptr));
            return false;
        }
        if (!readFiles)
            return false;
        const auto file = providerFile(home, def, profileId);
        if (!file) {
            Log::warning("provider '" + def.name + "': its path leaves the home folder; it stays empty");
            return false;
        }
        state.file = *file;
        return true;
    };
    for (const auto& def : profile.proxyProviders) {
        // The reference is good for this pass only, as the next emplace_back may move the
        // elements.
        auto& state = out.proxy.emplace_back();
        totals.countProvider(def.name);
        totals.takeProxies(def.name, def.inlineProxies.size());
        if (begin(state, def))
            readProxyProvider(state, totals);
        else if (def.vehicle == "inline") {
            state.proxies = def.inlineProxies;
            state.count = def.inlineProxies.size();
        }
    }
    // Profile order decides who is left out. If costs equal file sizes and the bound were 10 MiB,
    // files of 6, 5 and 3 MiB would load the first, refuse the second (11) and load the third (9).
    std::size_t ruleTotal = 0;
    for (const auto& def : profile.ruleProviders) {
        auto& state = out.rule.emplace_back();
        if (begin(state, def)) {
            readRuleProvider(state, ruleTotal);
        } else if (def.vehicle == "inline") {
            RuleEntries entries;
            std::size_t bytes = 0;
            for (const auto& rule : def.inlineRules) {
                entries.add(rule);
                // One byte more per rule, as for a line break: "a.com" and "b.org" count as 12
                // bytes.
                bytes += rule.size() + 1;
            }
            state.rules = compileRuleSet(entries, def.behavior.empty() ? "classical" : def.behavior, def.name, bytes);
            state.count = def.inlineRuleCount;
        }
        // A refused or missing provider has no rules and takes nothing from those after it.
        if (state.rules)
            ruleTotal += state.rules->cost();
    }
    return out;
}

} // namespace tarnvik
