#pragma once

#include "base/Handoff.h"
#include "base/Log.h"
#include "config/ConfigOverrides.h"
#include "config/ProfileParser.h"
#include "dns/DnsServer.h"
#include "dns/Resolver.h"
#include "inbound/Inbound.h"
#include "inbound/Registry.h"
#include "outbound/HealthChecks.h"
#include "outbound/ProxyRuntime.h"
#include "providers/Providers.h"
#include "providers/RuleProviderUpdates.h"
#include "rules/GeoData.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnvik {

// The core's state and every control operation. It knows nothing of sockets: the link
// hands it one line at a time and gives it a way to answer and to push events.
class CoreService {
public:
    using Writer = std::function<void(std::string line)>;
    // mayWait: the line is an event the client only shows in throttled views, so the link may
    // hold it for a moment and send it together with others.
    using EventWriter = std::function<void(std::string line, bool mayWait)>;

    explicit CoreService(boost::asio::any_io_executor executor);
    ~CoreService();
    CoreService(const CoreService&) = delete;
    CoreService& operator=(const CoreService&) = delete;

    // Where events go; unset while no client is connected (events are then dropped).
    void setEventWriter(EventWriter writer);

    // One request line from the client. The reply, if any, goes to reply, possibly later.
    void handleLine(std::string_view line, Writer reply);

    // Called after a shutdown request has been answered.
    void onShutdownRequested(std::function<void()> handler) { m_onShutdown = std::move(handler); }

    void stop();

    // Requests taken whose handlers have not finished (answered or failed) yet.
    std::size_t requestsInFlight() const { return m_inFlight; }

    TrafficMeter& traffic() { return m_traffic; }
    ConnectionRegistry& connections() { return m_connections; }

private:
    using Json = nlohmann::ordered_json;
    using Handler = std::function<boost::asio::awaitable<Json>(Json data)>;

    void registerMethods();
    boost::asio::awaitable<void> serve(std::string method, Json id, Json data, Writer reply);

    void emitEvent(std::string_view type, const Json& data);
    // data: the event's data as JSON text.
    // hold: the link may keep it back for a moment to send it with others ("request" and "log"
    // events, unless told otherwise).
    void emitEventText(std::string_view type, std::string_view data, std::optional<bool> hold = std::nullopt);
    // An event whose data is already escaped as the inside of a JSON string.
    void emitEmbeddedEvent(std::string_view type, std::string_view embedded, bool hold);
    void logEvent(LogLevel level, const std::string& message);

    bool initClash(const Json& data);
    bool setState(const Json& data);
    boost::asio::awaitable<std::string> validateConfig(Json data);
    boost::asio::awaitable<std::string> updateConfig(Json data);
    std::string changeProxy(const Json& data);
    boost::asio::awaitable<Json> testDelay(Json data);
    boost::asio::awaitable<std::string> updateGeoData(Json data);

    // A configuration applied in three steps: its profile read with its providers, the runtime
    // and rules built from that and the client's configuration (both on the helper thread), and
    // what was built swapped in at once. Each step that fails gives the reason.
    struct Load;
    static std::string readLoad(Load& load);
    static std::string buildLoad(Load& load);
    std::string swapLoad(Load& load);

    // Opens the country database at the first call; later calls return what that one found
    // (tried: asked already).
    static std::shared_ptr<const GeoIpDatabase> openGeoIpOnce(const std::optional<std::filesystem::path>& home,
                                                              std::shared_ptr<const GeoIpDatabase>& geo, bool& tried);
    // Compiles the rules of the client and the profile with these rule providers; geo holds the
    // country database once a GEOIP rule asked for it.
    static std::shared_ptr<RuleEngine> compileRules(const std::vector<RuleRecord>& client, const Profile& base,
                                                    const std::vector<RuleProviderState>& providers,
                                                    const std::optional<std::filesystem::path>& home,
                                                    std::shared_ptr<const GeoIpDatabase>& geo, bool& tried);
    boost::asio::awaitable<void> rebuildRules();
    // Rule tables made from the providers in force (a provider's refresh, a rebuild) take turns,
    // so that none is made from what another is replacing. The turn is held while the result lives.
    boost::asio::awaitable<std::shared_ptr<void>> rulesTurn();
    // A rule provider's download taken into the rules in force (RuleProviderUpdates::Hooks::take).
    boost::asio::awaitable<std::string> takeRuleDownload(RuleProviderState current, std::filesystem::path staged,
                                                         std::function<bool()> live);
    // Lets go of what a swap replaced on the helper thread, and gives the memory back.
    void release(std::shared_ptr<const void> old);
    void publishRoutes();
    bool openListener();
    void openDnsListener();
    void startChecks();

    boost::asio::any_io_executor m_executor;
    // Loading a profile or a rule set (reading, checking, compiling) runs here, off the threads
    // that carry connections; one thread, so loads finish in the order they came.
    boost::asio::thread_pool m_helper{1};
    // Profile checks run here, two side by side, apart from the loads: each answer stands alone.
    boost::asio::thread_pool m_validations{2};
    std::size_t m_validationsUnderWay = 0;
    std::unordered_map<std::string, Handler> m_methods;
    EventWriter m_events;
    std::function<void()> m_onShutdown;
    std::size_t m_inFlight = 0;

    std::optional<std::filesystem::path> m_home;
    bool m_isInit = false;
    bool m_logging = false;
    bool m_listening = false;
    std::unique_ptr<Json> m_coreState;
    std::string m_currentProfileName;
    bool m_onlyProxyTraffic = false;

    // The applied profile as parsed, before the client's overrides; patches rebuild from it.
    std::shared_ptr<const Profile> m_baseProfile;
    // Its providers as read, and as their refreshes left them.
    std::shared_ptr<const ProviderSet> m_providers;
    std::shared_ptr<ProxyRuntime> m_runtime;
    ClientConfig m_config;

    TrafficMeter m_traffic;
    ConnectionRegistry m_connections;
    std::shared_ptr<RuleEngine> m_rules;
    // The country database, opened when a GEOIP rule first needs it after each load.
    std::shared_ptr<const GeoIpDatabase> m_geoIp;
    bool m_geoIpTried = false;
    // Announcements of new connections, made on the listener's threads, for the link's.
    std::unique_ptr<Handoff> m_announcements;
    // After the meters: it is destroyed first, so nothing it carries outlives them.
    std::unique_ptr<MixedListener> m_listener;
    // Fake addresses outlive configurations, so connections to them keep their names.
    std::shared_ptr<FakeIpPool> m_fakeIp = std::make_shared<FakeIpPool>();
    std::shared_ptr<const Resolver> m_resolver;
    DnsSettings m_dns;
    std::unique_ptr<DnsListener> m_dnsListener;

    HealthChecks m_checks;
    struct Turns;
    std::shared_ptr<Turns> m_rulesTurns;
    RuleProviderUpdates m_ruleUpdates;
};

} // namespace tarnvik
