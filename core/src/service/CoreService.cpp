#include "service/CoreService.h"

#include "config/HomeFolder.h"
#include "config/ProfileBounds.h"
#include "inbound/InboundAuth.h"
#include "rules/Rules.h"
#include "service/CoreServiceParts.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace service;

CoreService::CoreService(asio::any_io_executor executor)
    : m_executor(std::move(executor))
    , m_checks(m_executor,
          [this](const std::string& member, const std::string& url, std::optional<int> delay) {
              emitEvent("delay", Json { { "name", member }, { "url", url }, { "value", delay.value_or(-1) } });
          })
    , m_ruleUpdates(m_executor,
          { [this] { return m_providers; },
              [this] { return m_runtime ? m_runtime->net() : std::make_shared<const NetSettings>(); },
              [this] { return m_config.globalUa.value_or("TarnvikCore"); },
              [this](RuleProviderState current, std::filesystem::path staged, std::function<bool()> live) {
                  return takeRuleDownload(std::move(current), std::move(staged), std::move(live));
              } })
{
    m_listener = std::make_unique<MixedListener>(m_executor);
    m_dnsListener = std::make_unique<DnsListener>(m_executor);
    // The helper yields to the threads that carry connections when the processor is busy.
    asio::post(m_helper, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5); });
    registerMethods();
    // Connections run on the listener's threads: what they log and announce is handed to this
    // one, which owns the link.
    Log::setSink([this, self = std::this_thread::get_id()](LogLevel level, const std::string& message) {
        if (std::this_thread::get_id() == self)
            logEvent(level, message);
        else
            asio::post(m_executor, [this, level, message] { logEvent(level, message); });
    });
    // New connections are gathered on their threads for as long as the link would hold their
    // announcements anyway, then go out together at once.
    m_announcements = std::make_unique<Handoff>(
        m_executor,
        [this](std::string& text, bool last) {
            emitEmbeddedEvent("request", text, !last);
        },
        std::chrono::milliseconds(10));
    m_connections.onNewConnection(
        [this](const ConnectionRecord&, std::string&& text) { m_announcements->push(std::move(text)); });
}

CoreService::~CoreService()
{
    m_listener.reset(); // its threads end before anything they use
    Log::setSink({});
    m_checks.stop();
    m_ruleUpdates.stop();
}

void CoreService::stop()
{
    m_checks.stop();
    m_ruleUpdates.stop();
    m_listener->stop();
    m_dnsListener->stop();
    m_connections.closeAll();
    m_events = nullptr;
}

void CoreService::setEventWriter(EventWriter writer)
{
    m_events = std::move(writer);
}

void CoreService::emitEvent(std::string_view type, const Json& data)
{
    if (m_events)
        emitEventText(type, dump(data));
}

void CoreService::emitEventText(std::string_view type, std::string_view data, std::optional<bool> hold)
{
    if (!m_events)
        return;
    // The line the library would write for {"method": "message", "data": <the text of
    // {"type": type, "data": data}>}, without building and walking two documents: the message
    // travels as a JSON string, and its text holds no control characters (they are escaped in
    // it), so only its quotes and backslashes need escaping again. The types need none.
    std::string escaped;
    escaped.reserve(data.size() + data.size() / 4);
    appendEmbedded(escaped, data);
    emitEmbeddedEvent(type, escaped, hold.value_or(type == "request" || type == "log"));
}

void CoreService::emitEmbeddedEvent(std::string_view type, std::string_view embedded, bool hold)
{
    if (!m_events)
        return;
    static constexpr std::string_view head = R"({"method":"message","data":"{\"type\":\")";
    static constexpr std::string_view middle = R"(\",\"data\":)";
    static constexpr std::string_view tail = "}\"}";
    std::string line;
    line.reserve(head.size() + type.size() + middle.size() + embedded.size() + tail.size());
    line += head;
    line += type;
    line += middle;
    line += embedded;
    line += tail;
    m_events(std::move(line), hold);
}

void CoreService::logEvent(LogLevel level, const std::string& message)
{
    if (!m_logging || level == LogLevel::silent || m_config.logLevel == LogLevel::silent || level < m_config.logLevel)
        return;
    emitEvent("log", Json{{"LogLevel", logLevelName(level)}, {"Payload", message}});
}

bool CoreService::initClash(const Json& data)
{
    const std::string path = textData(data);
    std::error_code ec;
    if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path, ec)) {
        Log::error("initClash: '" + path + "' is not an existing folder");
        return false;
    }
    m_home = std::filesystem::path(path).lexically_normal();
    m_isInit = true;
    Log::info("home folder is " + m_home->string());
    return true;
}

bool CoreService::setState(const Json& data)
{
    auto state = recordData(data);
    if (!state) {
        Log::warning("setState: the state is not a JSON object");
        return false;
    }
    m_currentProfileName = stringField(*state, "current-profile-name");
    const auto only = state->find("only-statistics-proxy");
    const bool onlyProxy = only != state->end() && only->is_boolean() && only->get<bool>();
    m_coreState = std::make_unique<Json>(std::move(*state));
    if (onlyProxy != m_onlyProxyTraffic) {
        m_onlyProxyTraffic = onlyProxy;
        if (m_runtime)
            publishRoutes();
    }
    return true;
}

asio::awaitable<std::string> CoreService::validateConfig(Json data)
{
    if (!data.is_string())
        co_return "the profile text is missing";
    // The client waits for its answer a while, whatever else the core is checking: a check still
    // waiting or running when that while is nearly over is answered as not made.
    const auto limit = validationTimeInUse();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::size_t ahead = m_validationsUnderWay++;
    auto check = [text = std::move(data.get_ref<std::string&>())]() mutable -> std::string {
        // The checks yield to the threads that carry connections when the processor is busy.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
        std::string error;
        try {
            const Profile profile = parseProfile(text);
            checkReferences(profile);
            error = checkProviders(profile);
            if (error.empty()) {
                // The rest of the load too, so that a profile that passes here is one applying
                // loads: its groups built with their filters, its rules compiled. Providers' files
                // are read when it is applied; inline providers are part of the text. What these
                // steps log (a rule set not loaded yet, …) is said when the profile is applied.
                Log::Held quiet;
                const ProviderSet providers = loadProviders({}, profile, {}, false);
                ProxyRuntime::build(profile, providers.proxy, ClientConfig {}, ExtendedParams {}, nullptr);
                RuleEngine rules({}, profile.rules, providers.rule);
            }
        } catch (const ProfileError& e) {
            error = e.what();
        }
        // What the check built is gone; give its memory back, as a load does.
        std::string().swap(text);
        ::malloc_trim(0);
        return error;
    };
    std::optional<std::string> answer;
    try {
        answer = co_await onHelperUntil(m_validations, std::move(check), deadline);
    } catch (...) {
        --m_validationsUnderWay;
        throw;
    }
    --m_validationsUnderWay;
    if (!answer) {
        const std::string others = ahead == 0 ? std::string()
            : ", behind " + std::to_string(ahead) + (ahead == 1 ? " other profile check" : " other profile checks");
        co_return "the profile could not be checked within " + durationText(limit) + others + "; try again";
    }
    co_return std::move(*answer);
}

std::shared_ptr<const GeoIpDatabase> CoreService::openGeoIpOnce(const std::optional<std::filesystem::path>& home,
                                                              std::shared_ptr<const GeoIpDatabase>& geo, bool& tried)
{
    if (!tried) {
        tried = true;
        std::string error = "the core has no home folder";
        if (home)
            geo = GeoIpDatabase::open(*home / "geoip.metadb", error);
        if (!geo)
            Log::warning("GEOIP rules never match: geoip.metadb cannot be read: " + error);
    }
    return geo;
}

std::shared_ptr<RuleEngine> CoreService::compileRules(const std::vector<RuleRecord>& client, const Profile& base,
                                                     const std::vector<RuleProviderState>& providers,
                                                     const std::optional<std::filesystem::path>& home,
                                                     std::shared_ptr<const GeoIpDatabase>& geo, bool& tried)
{
    auto source = [&]() { return openGeoIpOnce(home, geo, tried); };
    return std::make_shared<RuleEngine>(client, base.rules, providers, source);
}

asio::awaitable<void> CoreService::rebuildRules()
{
    if (!m_runtime || !m_baseProfile || !m_providers)
        co_return;
    const auto turn = co_await rulesTurn();
    if (!m_runtime || !m_baseProfile || !m_providers)
        co_return;
    auto compile = [client = m_config.rules, base = m_baseProfile, providers = m_providers, home = m_home,
                    geo = m_geoIp, tried = m_geoIpTried]() mutable {
        auto rules = compileRules(client, *base, providers->rule, home, geo, tried);
        return std::make_tuple(std::move(rules), geo, tried);
    };
    auto [rules, geo, tried] = co_await onHelper(m_helper, compile);
    m_geoIp = geo;
    m_geoIpTried = tried;
    release(std::exchange(m_rules, std::move(rules)));
    publishRoutes();
}

void CoreService::release(std::shared_ptr<const void> old)
{
    asio::post(m_helper, [old = std::move(old)]() mutable {
        old.reset();
        ::malloc_trim(0);
    });
}

struct CoreService::Load {
    UpdateConfigRequest request;
    bool patch = false;
    std::optional<std::filesystem::path> home;
    // A patch's: the profile in force (let go of on the helper thread, should it be the last hold).
    std::shared_ptr<const Profile> inForce;
    // Read: the profile as written, and its providers.
    Profile profile;
    std::shared_ptr<const ProviderSet> providers;
    // Built: the profile as written again, what is made of it, and the whole profile's group count.
    std::shared_ptr<const Profile> base;
    std::shared_ptr<ProxyRuntime> runtime;
    std::shared_ptr<RuleEngine> rules;
    std::shared_ptr<const GeoIpDatabase> geo;
    bool geoTried = false;
    std::size_t groups = 0;
};

std::string CoreService::readLoad(Load& load)
{
    if (load.patch || load.request.profileId.empty()) {
        // A patch starts from the profile in force; no profile at all is an empty one.
        if (const auto inForce = std::move(load.inForce))
            load.profile = *inForce;
        if (!load.providers)
            load.providers = std::make_shared<const ProviderSet>();
        return {};
    }
    const std::string& id = load.request.profileId;
    const auto path = home::profilePath(*load.home, id);
    std::error_code sizeError;
    if (std::filesystem::file_size(path, sizeError) > maxProfileBytes && !sizeError)
        return "profile '" + id + "' is larger than " + std::to_string(maxProfileBytes / (1024 * 1024))
            + " MiB; no real profile comes near that";
    const auto text = home::readFile(path, maxProfileBytes);
    if (!text)
        return "profile '" + id + "' not found (profiles/" + id + ".yaml)";
    try {
        load.profile = parseProfile(*text);
        if (std::string error = checkProviders(load.profile); !error.empty())
            return error;
        load.providers = std::make_shared<const ProviderSet>(loadProviders(*load.home, load.profile, id));
    } catch (const ProfileError& e) {
        return e.what();
    }
    return {};
}

std::string CoreService::buildLoad(Load& load)
{
    const UpdateConfigRequest& request = load.request;
    // The client's own groups come after the profile's, its rules before them.
    Profile& merged = load.profile;
    const std::size_t ownGroups = merged.groups.size();
    merged.groups.insert(merged.groups.end(), request.config.proxyGroups.begin(), request.config.proxyGroups.end());
    merged.rules.insert(merged.rules.begin(), request.config.rules.begin(), request.config.rules.end());
    try {
        checkReferences(merged);
        load.runtime = ProxyRuntime::build(merged, load.providers->proxy, request.config, request.params, nullptr);
    } catch (const ProfileError& e) {
        return e.what();
    }
    load.groups = merged.groups.size();
    // Back to the profile as it is written: patches start from it.
    merged.groups.resize(ownGroups);
    merged.rules.erase(merged.rules.begin(), merged.rules.begin() + static_cast<std::ptrdiff_t>(request.config.rules.size()));
    load.rules = compileRules(request.config.rules, merged, load.providers->rule, load.home, load.geo, load.geoTried);
    // The fallback's filter by country needs the database even where no rule does.
    const DnsSettings& dns = request.params.overrideDns ? request.config.dns : merged.settings.dns;
    if (dns.enable && dns.fallbackFilter.geoip)
        openGeoIpOnce(load.home, load.geo, load.geoTried);
    load.base = std::make_shared<const Profile>(std::move(merged));
    return {};
}

std::string CoreService::swapLoad(Load& load)
{
    const UpdateConfigRequest& request = load.request;
    // The client's DNS settings replace the profile's when it says so.
    const DnsSettings dns = request.params.overrideDns ? request.config.dns : load.base->settings.dns;
    std::shared_ptr<const Resolver> resolver;
    if (dns.enable) {
        Resolver::Options options;
        options.settings = dns;
        // The top-level ipv6 holds for every name: off, no AAAA query goes out and the listener
        // answers AAAA without an address.
        options.settings.ipv6 = dns.ipv6 && request.config.ipv6;
        options.hosts = load.runtime->net()->hosts;
        options.geo = [geo = load.geo] { return geo; };
        options.fakeIp = m_fakeIp;
        std::string error;
        resolver = Resolver::create(std::move(options), error);
        if (!resolver)
            return error;
    }
    load.runtime->net()->dns->set(resolver);

    load.runtime->setProfileId(request.profileId);
    load.runtime->carryOver(load.patch ? m_runtime.get() : nullptr);
    if (!request.config.externalController.empty())
        Log::debug("the external controller is not served; the client is the only controller");
    m_checks.stop();
    m_config = request.config;
    setDnsDebugLog(m_config.logLevel == LogLevel::debug);
    m_geoIp = load.geo;
    m_geoIpTried = load.geoTried;
    release(std::exchange(m_baseProfile, load.base));
    release(std::exchange(m_providers, load.providers));
    const bool reopen = m_listening && (m_listener->port() != request.config.mixedPort ||
                                        m_listener->allowLan() != request.config.allowLan || !m_listener->listening());
    auto oldRuntime = std::exchange(m_runtime, load.runtime);
    auto oldRules = std::exchange(m_rules, load.rules);
    m_resolver = std::move(resolver);
    m_dns = dns;
    m_dnsListener->setResolver(m_resolver);
    if (m_listening)
        openDnsListener();
    publishRoutes();
    release(std::move(oldRuntime));
    release(std::move(oldRules));
    if (reopen)
        openListener();
    Log::info((load.patch ? "patched profile '" : "applied profile '") +
              (request.profileId.empty() ? std::string("(empty)") : request.profileId) + "': " +
              std::to_string(m_baseProfile->proxies.size()) + " proxies, " + std::to_string(load.groups) + " groups, " +
              std::to_string(m_baseProfile->rules.size() + m_config.rules.size()) + " rules");
    if (!load.patch) {
        if (const std::string unusable = m_runtime->unusableSummary(); !unusable.empty())
            Log::warning("profile '" + request.profileId + "': " + unusable);
        if (const std::string& ignored = m_runtime->ignoredKeysSummary(); !ignored.empty())
            Log::warning("profile '" + request.profileId + "': " + ignored);
        for (const auto& p : m_providers->proxy) {
            if (p.loaded)
                emitEvent("loaded", p.def.name);
        }
        for (const auto& p : m_providers->rule) {
            if (p.loaded)
                emitEvent("loaded", p.def.name);
        }
        m_ruleUpdates.start();
    }
    if (m_listening)
        startChecks();
    return {};
}

asio::awaitable<std::string> CoreService::updateConfig(Json data)
{
    if (!data.is_string())
        co_return "the configuration parameters are missing";
    auto load = std::make_shared<Load>();
    try {
        load->request = parseUpdateConfig(data.get<std::string>());
    } catch (const RequestError& e) {
        co_return e.what();
    }
    const UpdateConfigRequest& request = load->request;

    if (request.config.tunEnable)
        co_return "TUN is not available: this core cannot create a TUN device here (it needs root rights and /dev/net/tun); "
                  "turn TUN off and use the system proxy instead";

    // A provider's refresh or a rebuild under way finishes first: what it swaps in would
    // otherwise replace this load's rules with ones made from what this load replaces.
    const auto turn = co_await rulesTurn();
    load->patch = request.params.isPatch && m_runtime && m_baseProfile && m_runtime->profileId() == request.profileId;
    if (!load->patch && !request.profileId.empty()) {
        if (!m_home)
            co_return "the core is not initialised: no home folder";
        if (!home::isValidProfileId(request.profileId))
            co_return "invalid profile id '" + request.profileId + "'";
    }
    load->home = m_home;
    if (load->patch) {
        load->inForce = m_baseProfile;
        load->providers = m_providers;
        load->geo = m_geoIp;
        load->geoTried = m_geoIpTried;
    }

    // Reading, checking and compiling run on the helper thread; connections carry on meanwhile.
    auto readAndBuild = [load]() -> std::string {
        std::string error = readLoad(*load);
        if (error.empty())
            error = buildLoad(*load);
        if (!error.empty()) {
            // What the refused profile took goes here, and its memory back, as a validation's does.
            *load = Load {};
            ::malloc_trim(0);
        }
        return error;
    };
    if (std::string error = co_await onHelper(m_helper, readAndBuild); !error.empty())
        co_return error;
    std::string error = swapLoad(*load);
    if (!error.empty())
        release(std::move(load));
    co_return error;
}

void CoreService::startChecks()
{
    m_checks.start(m_runtime);
}

std::string CoreService::changeProxy(const Json& data)
{
    const auto params = recordData(data);
    if (!params)
        return "the change parameters are not a JSON object";
    const std::string group = stringField(*params, "group-name");
    const std::string proxy = stringField(*params, "proxy-name");
    if (!m_runtime)
        return "no profile is loaded";
    auto error = m_runtime->changeProxy(group, proxy);
    if (error.empty())
        Log::info("proxy group '" + group + "' now uses '" + proxy + "'");
    return error;
}

void CoreService::publishRoutes()
{
    auto context = std::make_shared<InboundContext>();
    context->runtime = m_runtime;
    context->rules = m_rules;
    context->mode = m_config.mode;
    context->findProcess = m_config.findProcessMode == "always";
    context->traffic = &m_traffic;
    context->connections = &m_connections;
    context->onlyProxyTraffic = m_onlyProxyTraffic;
    if (m_baseProfile)
        context->auth = InboundAuth::make(m_baseProfile->settings.authentication, m_baseProfile->settings.skipAuthPrefixes);
    m_listener->setContext(std::move(context));
}

bool CoreService::openListener()
{
    // Nothing to carry before a configuration names the port.
    if (!m_runtime)
        return true;
    const std::string error = m_listener->start(m_config.mixedPort, m_config.allowLan);
    if (!error.empty()) {
        Log::error("mixed port: " + error);
        return false;
    }
    return true;
}

void CoreService::openDnsListener()
{
    if (!m_resolver || m_dns.listen.empty()) {
        m_dnsListener->stop();
        return;
    }
    const std::string error = m_dnsListener->start(m_dns.listen, m_config.allowLan);
    if (!error.empty())
        Log::error("DNS listener: " + error);
}

} // namespace tarnvik
