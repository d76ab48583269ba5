/*
 * Brings new data into a running core: a geo-data file fetched into the home folder, or a rule
 * provider's staged download taken into the rules in force. Both operations are coroutines that
 * answer with an error text, empty when there is nothing to report. A rule update first waits for
 * its turn, then builds on the helper thread from copies, and changes the members only after it
 * has resumed. Members may change during an await, so what was read before one can be out of date
 * after it.
 */
#include "service/CoreService.h"

#include "config/HomeFolder.h"
#include "rules/GeoDownload.h"
#include "service/CoreServiceParts.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace service;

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
    // A copy, so the download does not depend on m_config staying as it is while the coroutine
    // waits.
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
        if (type == "MMDB" && name == "geoip.metadb") {
            // Cleared before the rebuild: with the tried flag still set, openGeoIpOnce would
            // answer with what its earlier call found.
            m_geoIpTried = false;
            m_geoIp.reset();
            co_await rebuildRules();
        }
    } else {
        Log::warning(name + ": " + error);
    }
    co_return error;
}

struct CoreService::Turns {
    bool busy = false;
    std::deque<std::shared_ptr<asio::steady_timer>> waiting;
};

asio::awaitable<std::shared_ptr<void>> CoreService::rulesTurn()
{
    if (!m_rulesTurns)
        m_rulesTurns = std::make_shared<Turns>();
    auto turns = m_rulesTurns;
    if (turns->busy) {
        // Woken by the one before, which leaves the turn taken for this one.
        auto wake = std::make_shared<asio::steady_timer>(m_executor, asio::steady_timer::time_point::max());
        turns->waiting.push_back(wake);
        // The timer is set to the end of time, so it is the cancel that ends this wait. as_tuple
        // hands the cancellation back as a value instead of throwing it.
        co_await wake->async_wait(asio::as_tuple(asio::use_awaitable));
    }
    turns->busy = true;
    // A shared_ptr to null still runs its deleter when the last copy goes. If A holds the turn
    // while B and C wait, A's release wakes B and leaves busy set, so a newcomer queues behind C.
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

asio::awaitable<std::string> CoreService::takeRuleDownload(
    RuleProviderState current, std::filesystem::path staged, std::function<bool()> live)
{
    std::error_code ec;
    const auto turn = co_await rulesTurn();
    // Asked after the wait, because the update may have been called off or the configuration
    // replaced while others had their turn.
    if (!live() || !m_providers || !m_baseProfile) {
        std::filesystem::remove(staged, ec);
        co_return std::string();
    }
    const std::string name = current.def.name;
    // The captures are copies or shared pointers, so the helper thread never reads the members
    // themselves.
    auto refresh = [fresh = std::move(current), staged, set = m_providers, client = m_config.rules,
                       base = m_baseProfile, home = m_home, geo = m_geoIp, tried = m_geoIpTried]() mutable {
        std::shared_ptr<const ProviderSet> providers;
        std::shared_ptr<RuleEngine> rules;
        // Qualified, since the plain name would find the member function. A refusal leaves
        // providers and rules null, and the caller returns before swapping them in.
        std::string refused = tarnvik::takeRuleDownload(*set, staged, fresh);
        if (refused.empty()) {
            auto next = std::make_shared<ProviderSet>(*set);
            for (auto& p : next->rule) {
                if (p.def.name == fresh.def.name)
                    p = fresh;
            }
            // The set it replaces goes as soon as the new rules are made, unless they still hold it.
            set.reset();
            rules = compileRules(client, *base, next->rule, home, geo, tried);
            providers = std::move(next);
        }
        return std::make_tuple(std::move(refused), std::move(providers), std::move(rules), fresh.count, geo, tried);
    };
    auto [refused, providers, rules, count, geo, tried] = co_await onHelper(m_helper, refresh);
    if (!live())
        co_return std::string();
    if (!refused.empty())
        co_return refused;
    // No await follows, so this coroutine does not give way between replacing the providers and
    // the rules made from them.
    release(std::exchange(m_providers, std::move(providers)));
    m_geoIp = geo;
    m_geoIpTried = tried;
    release(std::exchange(m_rules, std::move(rules)));
    publishRoutes();
    Log::info("rule provider '" + name + "' updated: " + std::to_string(count) + " rules");
    emitEvent("loaded", name);
    co_return std::string();
}

} // namespace tarnvik
