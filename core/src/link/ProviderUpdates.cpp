/*
 * Loads the proxy and rule providers a profile names, keeps http rule providers fresh, and
 * replaces geo databases on request. loadProviders turns each definition into a ProviderState, and
 * one that cannot be read stays in the list, empty. startProviderUpdates spawns a providerLoop for
 * each http rule provider that has a file; the loop downloads to a staged file, has the helper
 * check and compile it, then swaps the result into the runtime, the base providers and the rules.
 * Raising m_providerGeneration ends the loops, and rulesTurn lets one of them at a time rebuild
 * the rules.
 */
#include "link/CoreService.h"

#include "config/HomeFolder.h"
#include "link/CoreServiceParts.h"
#include "rules/GeoDownload.h"
#include "rules/RuleList.h"
#include "rules/RuleSet.h"
#include "rules/Rules.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <system_error>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace service;

namespace {

// UTC, with the milliseconds fixed at zero: 0 gives 1970-01-01T00:00:00.000Z, 24 characters, which
// the buffer holds.
std::string isoTime(std::time_t seconds)
{
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buffer;
}

// A file that cannot be examined gives the epoch, the same time loadProviders sets on a provider
// that has not been read.
std::string modifiedAt(const std::filesystem::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return isoTime(0);
    return isoTime(st.st_mtime);
}

} // namespace

// An empty result means the profile is accepted; a count equal to the maximum still passes.
std::string CoreService::checkProviders(const Profile& profile)
{
    if (profile.ruleProviders.size() > maxRuleProviders)
        return "the profile names " + std::to_string(profile.ruleProviders.size()) + " rule providers; at most "
            + std::to_string(maxRuleProviders) + " are read";
    return {};
}

// Fills the state from state.file, which must be set. Each early return leaves loaded unset and
// the provider empty, so a bad file does not stop the rest from loading.
void CoreService::readProxyProvider(ProviderState& state, ProviderTotals& totals)
{
    const std::string& name = state.def.name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(state.file, ec))
        return; // not there yet: the provider stays empty
    const auto size = std::filesystem::file_size(state.file, ec);
    if (ec)
        return;
    if (size > maxProfileBytes) {
        Log::warning("provider '" + name + "': its file is larger than "
            + std::to_string(maxProfileBytes / (1024 * 1024)) + " MiB; it stays empty");
        return;
    }
    // Read only what the bound on all the files leaves, should the file have grown meanwhile.
    const std::size_t limit = totals.fileBytesLeft();
    totals.takeFile(name, static_cast<std::size_t>(size));
    auto content = home::readFile(state.file, limit);
    if (!content) {
        Log::warning("provider '" + name + "': its file cannot be read whole; it stays empty");
        return;
    }
    // An empty result means the text was parsed; the proxies of a file that failed are not
    // counted.
    if (readProviderText(state, std::move(*content)).empty())
        totals.takeProxies(name, state.proxies.size());
}

// Empty when the bytes fit beside the others, the bound itself included. With a bound of 10 MiB
// and 7 held, a file of 3 MiB passes, while one of 4 gives "with its 4 MiB the rule providers
// would hold more than 10 MiB together".
std::string CoreService::overTotal(std::size_t others, std::size_t bytes)
{
    const std::size_t bound = ruleProvidersTotalBytes();
    if (others + bytes <= bound)
        return {};
    // Rounds up, so that a small size never shows as zero: 1 byte reads 1 KiB, and one and a half
    // MiB reads 2 MiB.
    const auto size = [](std::size_t n) {
        return n >= 1024 * 1024 ? std::to_string((n + 1024 * 1024 - 1) / (1024 * 1024)) + " MiB"
                                : std::to_string((n + 1023) / 1024) + " KiB";
    };
    return "with its " + size(bytes) + " the rule providers would hold more than " + size(bound) + " together";
}

// Sums the source sizes of the compiled rule sets. The provider named by except is left out
// because an update replaces its set, and the old and new text must not both count.
std::size_t CoreService::ruleBytes(const std::vector<ProviderState>& providers, const std::string& except)
{
    std::size_t total = 0;
    for (const auto& p : providers) {
        if (p.def.kind == ProviderKind::Rule && p.rules && p.def.name != except)
            total += p.rules->sourceBytes;
    }
    return total;
}

void CoreService::takeRuleList(ProviderState& state, RuleList list, std::size_t bytes)
{
    const ProviderRecord& def = state.def;
    if (!list.note.empty())
        Log::warning("rule provider '" + def.name + "': " + list.note);
    // Counted here because the next line moves the entries out.
    state.count = list.entries.size();
    RuleEntries entries = std::move(list.entries);
    state.rules = compileRuleSet(entries, def.behavior.empty() ? "classical" : def.behavior, def.name, bytes);
    state.loaded = true;
    state.updatedAt = modifiedAt(state.file);
}

// Returns an empty string on success, otherwise the reason, which is already logged. loaded is set
// only after parsing and compiling, so a failure leaves it as it was.
std::string CoreService::readProviderText(ProviderState& state, std::string content)
{
    const ProviderRecord& def = state.def;
    try {
        if (def.kind == ProviderKind::Proxy) {
            state.proxies = parseProviderProxies(content, def.name);
            state.count = state.proxies.size();
            state.loaded = true;
            state.updatedAt = modifiedAt(state.file);
            return {};
        }
        RuleList list = readRuleList(content, def.format, def.behavior);
        const std::size_t bytes = content.size();
        // Swapping with a temporary frees the text's memory before compiling, which clear() need
        // not do. The size is saved first, as takeRuleList still needs it.
        std::string().swap(content);
        if (!list.error.empty()) {
            Log::warning("rule provider '" + def.name + "': " + list.error + "; RULE-SET," + def.name + " never matches");
            return list.error;
        }
        takeRuleList(state, std::move(list), bytes);
    } catch (const ProfileError& e) {
        Log::warning("provider '" + def.name + "': " + e.what());
        return e.what();
    }
    return {};
}

// With readFiles false, only inline providers are filled. The others come back unloaded and
// without a file path, so startProviderUpdates would pass them over.
std::vector<ProviderState> CoreService::loadProviders(
    const std::filesystem::path& home, const Profile& profile, const std::string& profileId, bool readFiles)
{
    std::vector<ProviderState> out;
    // Grows as the rule providers are loaded in profile order, so earlier ones get their share of
    // the bound first.
    std::size_t ruleTotal = 0;
    ProviderTotals totals(profile.proxies.size());
    auto load = [&](const ProviderRecord& def) {
        ProviderState state;
        state.def = def;
        state.updatedAt = isoTime(0);
        // Done before the vehicle is looked at, so a proxy provider counts even when its file is
        // missing.
        if (def.kind == ProviderKind::Proxy) {
            totals.countProvider(def.name);
            totals.takeProxies(def.name, def.inlineProxies.size());
        }
        if (def.vehicle == "inline") {
            state.proxies = def.inlineProxies;
            if (def.kind == ProviderKind::Rule) {
                RuleEntries entries;
                std::size_t bytes = 0;
                for (const auto& rule : def.inlineRules) {
                    entries.add(rule);
                    // The extra byte stands for a line end, as if the rule came from a file: a
                    // rule of 12 characters adds 13. Inline rules are not refused for size here,
                    // but they leave less room for the files after them.
                    bytes += rule.size() + 1;
                }
                state.rules = compileRuleSet(entries, def.behavior.empty() ? "classical" : def.behavior, def.name, bytes);
                ruleTotal += bytes;
            }
            state.count = def.kind == ProviderKind::Proxy ? def.inlineProxies.size() : def.inlineRuleCount;
            state.loaded = true;
            state.updatedAt = isoTime(std::time(nullptr));
            out.push_back(std::move(state));
            return;
        }
        if (!readFiles) {
            out.push_back(std::move(state));
            return;
        }
        std::optional<std::filesystem::path> file;
        if (!def.path.empty()) {
            file = home::resolveInside(home, def.path);
        } else if (!profileId.empty()) {
            std::string name;
            // Builds a file name out of the provider's name: "my list/1" becomes "my_list_1.yaml".
            // The cast is needed because isalnum is undefined for negative char values.
            for (char c : def.name)
                name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
            file = home::providersFolder(home, profileId) / (name + ".yaml");
        }
        if (!file) {
            Log::warning("provider '" + def.name + "': its path leaves the home folder; it stays empty");
            out.push_back(std::move(state));
            return;
        }
        state.file = *file;
        if (def.kind == ProviderKind::Proxy) {
            readProxyProvider(state, totals);
            out.push_back(std::move(state));
            return;
        }
        {
            // What the providers hold together is bounded: one that would pass the bound is not read.
            std::error_code ec;
            const auto size = std::filesystem::file_size(state.file, ec);
            // A file whose size cannot be had is not refused here; the read below decides.
            if (!ec) {
                if (const std::string over = overTotal(ruleTotal, size); !over.empty()) {
                    Log::warning("rule provider '" + def.name + "': " + over + "; RULE-SET," + def.name + " never matches");
                    out.push_back(std::move(state));
                    return;
                }
            }
        }
        if (auto content = home::readFile(state.file, maxRuleProviderFileBytes))
            readProviderText(state, std::move(*content));
        // Only a compiled set counts, so a file that failed takes no room from the next one.
        if (state.rules)
            ruleTotal += state.rules->sourceBytes;
        out.push_back(std::move(state));
    };
    for (const auto& p : profile.proxyProviders)
        load(p);
    for (const auto& p : profile.ruleProviders)
        load(p);
    return out;
}

// Yields an empty string once the file is replaced, otherwise the reason. The type picks the URL
// and the check, while the name picks the file in the home folder.
asio::awaitable<std::string> CoreService::updateGeoData(Json data)
{
    const auto params = recordData(data);
    if (!params)
        co_return "the geo-data parameters are not a JSON object";
    if (!m_home)
        co_return "the core is not initialised: no home folder";
    const std::string type = stringField(*params, "geo-type");
    const std::string name = stringField(*params, "geo-name");
    const GeoUrls& urls = m_config.geoxUrl;
    std::string url;
    if (type == "MMDB")
        url = urls.mmdb;
    else if (type == "ASN")
        url = urls.asn;
    else if (type == "GeoIp")
        url = urls.geoip;
    else if (type == "GeoSite")
        url = urls.geosite;
    else
        co_return "unknown geo-data type '" + type + "' (supported: MMDB, ASN, GeoIp, GeoSite)";
    // The name is joined to the home folder below, so it must not carry a path of its own.
    if (!home::isPlainFileName(name))
        co_return "invalid geo-data file name '" + name + "'";
    const std::string ua = m_config.globalUa.value_or("TarnvikCore");
    const auto target = *m_home / name;
    // Only a file that opens as its kind of database replaces the one in use.
    const DownloadCheck check = [type](const std::filesystem::path& file) { return checkGeoFile(type, file); };
    Log::info("updating " + name + " from " + url);
    // Its host is found as connections find theirs: the applied profile's hosts and DNS.
    const NetSettingsPtr net = m_runtime ? m_runtime->net() : std::make_shared<const NetSettings>();
    std::string error = co_await downloadFile(url, target, ua, net, geoDataLimits, check);
    if (error.empty()) {
        Log::info(name + " updated");
        // Both the open database and the tried mark are cleared before the rebuild, so that the
        // rules are not compiled against the replaced file. The answer to the client waits for
        // that rebuild.
        if (type == "MMDB" && name == "geoip.metadb") {
            m_geoIpTried = false;
            m_geoIp.reset();
            co_await rebuildRules();
        }
    } else {
        Log::warning(name + ": " + error);
    }
    co_return error;
}

// The queue behind rulesTurn, first come, first served. Each handle shares ownership of it, so it
// lives until the last turn is given back.
struct CoreService::Turns {
    bool busy = false;
    std::deque<std::shared_ptr<asio::steady_timer>> waiting;
};

// Yields a handle that holds the turn until its last copy goes. If A holds it while B and C wait,
// A's release wakes B and busy stays true, so no newcomer slips in between; B then wakes C, and C,
// finding the queue empty, clears busy.
asio::awaitable<std::shared_ptr<void>> CoreService::rulesTurn()
{
    if (!m_rulesTurns)
        m_rulesTurns = std::make_shared<Turns>();
    auto turns = m_rulesTurns;
    if (turns->busy) {
        // Woken by the one before, which leaves the turn taken for this one.
        auto wake = std::make_shared<asio::steady_timer>(m_executor, asio::steady_timer::time_point::max());
        turns->waiting.push_back(wake);
        co_await wake->async_wait(asio::as_tuple(asio::use_awaitable));
    }
    turns->busy = true;
    // The pointer is null, but a shared_ptr made with a deleter still runs it. The handle
    // therefore tests false even while it holds the turn.
    co_return std::shared_ptr<void>(nullptr, [turns](void*) {
        if (turns->waiting.empty()) {
            turns->busy = false;
            return;
        }
        const auto next = std::move(turns->waiting.front());
        turns->waiting.pop_front();
        next->cancel();
    });
}

// The old loops are stopped first, and the generation is read after that, so the new loops carry
// the current number.
void CoreService::startProviderUpdates()
{
    stopProviderUpdates();
    if (!m_runtime)
        return;
    const unsigned generation = m_providerGeneration;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& p : m_runtime->providers()) {
        if (p.def.kind != ProviderKind::Rule || p.def.vehicle != "http" || p.file.empty())
            continue;
        // Due at once when nothing is loaded or the file is older than its interval. With an
        // interval of 3600, a file written 4000 seconds ago is fetched now; one written 600
        // seconds ago waits a full 3600 from here.
        bool due = !p.loaded;
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(p.file, ec);
        if (!ec && p.def.interval > 0 && now - written >= std::chrono::seconds(p.def.interval))
            due = true;
        asio::co_spawn(m_executor, providerLoop(p.def.name, due, generation), asio::detached);
    }
}

// Cancelling wakes the loops that sleep on their timers. Those inside a download or on the helper
// have no wait to cancel, and notice the raised generation when they next call current().
void CoreService::stopProviderUpdates()
{
    ++m_providerGeneration;
    for (auto& timer : m_providerTimers)
        timer->cancel();
    m_providerTimers.clear();
}

asio::awaitable<void> CoreService::providerLoop(std::string name, bool due, unsigned generation)
{
    auto timer = std::make_shared<asio::steady_timer>(m_executor);
    m_providerTimers.push_back(timer);
    // Looks the provider up afresh, since the runtime and its list may change during a co_await; a
    // pointer from before one must not be used after it. Null means this loop is to end.
    auto current = [&]() -> const ProviderState* {
        if (!m_runtime || generation != m_providerGeneration)
            return nullptr;
        for (const auto& p : m_runtime->providers()) {
            if (p.def.kind == ProviderKind::Rule && p.def.name == name)
                return &p;
        }
        return nullptr;
    };
    while (const ProviderState* state = current()) {
        const int interval = state->def.interval;
        if (due) {
            const std::string url = state->def.url;
            const std::filesystem::path file = state->file;
            const std::string ua = m_config.globalUa.value_or("TarnvikCore");
            // The download lands beside the file; it replaces it only once the helper thread has
            // read it as a rule list of the set's behaviour.
            const std::filesystem::path staged = file.parent_path() / ("." + file.filename().string() + ".staged");
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            const std::string error = co_await downloadFile(url, staged, ua, m_runtime->net(), ruleProviderLimits);
            state = current();
            if (!state) {
                std::filesystem::remove(staged, ec);
                co_return;
            }
            const std::string inUse
                = state->loaded ? "; the " + std::to_string(state->count) + " rules in use stay" : "";
            // Declared outside the branch so that the turn lasts through the helper's work and the
            // swap, and ends before the loop sleeps. A failed download takes no turn.
            std::shared_ptr<void> turn;
            if (error.empty()) {
                turn = co_await rulesTurn();
                state = current();
                if (!state) {
                    std::filesystem::remove(staged, ec);
                    co_return;
                }
            }
            if (!error.empty()) {
                Log::warning(std::string("rule provider '").append(name).append("': ").append(error).append(inUse));
            } else {
                // The helper works on copies, so it does not touch the service's members. They are
                // taken while the turn is held; otherwise two loops could each compile from a list
                // that lacks the other's new set, and the later swap would undo the earlier one.
                auto refresh = [fresh = *state, staged, client = m_config.rules, heldBase = m_baseProfile,
                                   providers = m_runtime->providers(), home = m_home, geo = m_geoIp,
                                   tried = m_geoIpTried]() mutable {
                    std::shared_ptr<RuleEngine> rules;
                    const auto base = std::move(heldBase);
                    std::error_code ec;
                    auto text = home::readFile(staged, maxRuleProviderFileBytes);
                    RuleList list;
                    if (!text)
                        list.error = "the rule file is too large";
                    else if (list = readRuleList(*text, fresh.def.format, fresh.def.behavior); list.error.empty())
                        list.error = overTotal(ruleBytes(providers, fresh.def.name), text->size());
                    if (!list.error.empty()) {
                        std::filesystem::remove(staged, ec);
                        return std::make_tuple("the downloaded file is refused: " + list.error + "; "
                                + fresh.file.filename().string() + " is left as it was",
                            std::move(fresh), std::move(rules), geo, tried);
                    }
                    // Renamed only after the list is read and fits the bound, so a refusal keeps
                    // the old file. It comes before takeRuleList, which reads the new file's time.
                    std::filesystem::rename(staged, fresh.file, ec);
                    if (ec) {
                        std::filesystem::remove(staged, ec);
                        return std::make_tuple("cannot replace " + fresh.file.filename().string() + ": " + ec.message(),
                            std::move(fresh), std::move(rules), geo, tried);
                    }
                    const std::size_t bytes = text->size();
                    text.reset();
                    // The set it replaces goes as soon as the new one is made.
                    fresh.rules.reset();
                    for (auto& p : providers) {
                        if (p.def.kind == ProviderKind::Rule && p.def.name == fresh.def.name)
                            p.rules.reset();
                    }
                    takeRuleList(fresh, std::move(list), bytes);
                    for (auto& p : providers) {
                        if (p.def.kind == ProviderKind::Rule && p.def.name == fresh.def.name)
                            p = fresh;
                    }
                    // Without a base profile no engine is compiled; rules stays null and the
                    // engine in use is kept.
                    if (base)
                        rules = compileRules(client, *base, providers, home, geo, tried);
                    return std::make_tuple(std::string(), std::move(fresh), std::move(rules), geo, tried);
                };
                auto [refused, fresh, rules, geo, tried] = co_await onHelper(m_helper, refresh);
                // Updates were stopped or the provider went away meanwhile, so the compiled result
                // is dropped.
                if (!current())
                    co_return;
                if (!refused.empty()) {
                    Log::warning(std::string("rule provider '").append(name).append("': ").append(refused).append(inUse));
                } else {
                    m_runtime->replaceProvider(fresh);
                    // Copied, changed and then swapped in, so that a holder of the old list does
                    // not see it change.
                    auto providers = std::make_shared<std::vector<ProviderState>>(*m_baseProviders);
                    for (auto& base : *providers) {
                        if (base.def.kind == ProviderKind::Rule && base.def.name == name)
                            base = fresh;
                    }
                    m_baseProviders = std::move(providers);
                    m_geoIp = geo;
                    m_geoIpTried = tried;
                    if (rules) {
                        release(std::exchange(m_rules, std::move(rules)));
                        publishRoutes();
                    }
                    Log::info("rule provider '" + name + "' updated: " + std::to_string(fresh.count) + " rules");
                    emitEvent("loaded", name);
                }
            }
        }
        // Each later round downloads, whether or not this one succeeded, so a failure is tried
        // again after the interval. Without a positive interval there is just this one round.
        due = true;
        if (interval <= 0)
            co_return;
        timer->expires_after(std::chrono::seconds(interval));
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

} // namespace tarnvik
