/*
 * Serves a client that sends JSON request lines and keeps the proxy configuration those requests
 * act on. handleLine looks the method up in a table, serve awaits its handler on m_executor, and
 * the reply carries the same id back. Parsing, provider reading and rule compiling are pushed to a
 * helper thread through onHelper; the results are then swapped into the members on the executor,
 * and publishRoutes gives the listener a new context built from them. Delay checks and rule-set
 * downloads run as endless coroutines that end when their generation number is out of date. A home
 * folder has to be set with initClash before a named profile can be loaded, and the mixed port is
 * not opened until a configuration exists.
 */
#include "link/CoreService.h"

#include "config/HomeFolder.h"
#include "config/ProfileBounds.h"
#include "link/BoundedJson.h"
#include "link/Parallel.h"
#include "link/RequestLine.h"
#include "rules/GeoDownload.h"
#include "rules/RuleList.h"
#include "rules/Rules.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <ctime>
#include <fstream>
#include <thread>
#include <system_error>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;

namespace {

// Limit given to home::readFile for provider files, both when a profile is loaded and when a
// staged download is read: 64 MiB, which is 67,108,864 bytes.
constexpr std::size_t maxProviderBytes = 64u * 1024u * 1024u;
// Delay tests of one group that run at the same time.
constexpr std::size_t maxParallelChecks = 32;

// Indent -1 puts the whole document on one line, which the line-based link depends on; bytes that
// are not UTF-8 become the replacement character instead of raising an exception.
std::string dump(const Json& value)
{
    // Names from profiles are not guaranteed to be valid UTF-8; never fail on them.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Formats in UTC with the milliseconds fixed at .000, so 0 gives "1970-01-01T00:00:00.000Z".
// gmtime_r writes to the caller's own buffer, which matters because both the helper thread and the
// executor's thread come through here.
std::string isoTime(std::time_t seconds)
{
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buffer;
}

// A file that cannot be examined gets the epoch, the same value loadProviders gives a provider
// that has not been read yet.
std::string modifiedAt(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return isoTime(0);
    return isoTime(st.st_mtime);
}

// Data of another type becomes an empty string, so handlers treat a wrong type like a missing
// argument; initClash, for example, refuses both with one test.
std::string textData(const Json& data)
{
    return data.is_string() ? data.get<std::string>() : std::string();
}

// Parameter records arrive as JSON text inside "data".
std::optional<Json> recordData(const Json& data)
{
    if (!data.is_string())
        return std::nullopt;
    // Text that does not parse, is nested too deeply or holds something other than an object, such
    // as "[1,2]", ends in the same nullopt as data that is not a string. Callers therefore need
    // one check.
    try {
        auto parsed = parseBoundedJson(data.get<std::string>());
        if (!parsed.tooDeep && parsed.value.is_object())
            return std::move(parsed.value);
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

// Runs work on the helper thread and resumes the caller where it was, with its result (or its
// exception). What work logs there reaches the client from here, in order.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> onHelper(asio::thread_pool& helper, F& work)
{
    using Result = std::invoke_result_t<F&>;
    // An optional lets the result type do without a default constructor. It stays empty when work
    // throws, and in that case the rethrow below leaves before it is read.
    std::optional<Result> value;
    std::exception_ptr error;
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The job refers to locals of this coroutine. They outlive it because the coroutine stays
    // suspended at the co_await below until the job has finished.
    auto job = [&]() -> asio::awaitable<void> {
        Log::Held held;
        try {
            value.emplace(work());
        } catch (...) {
            // The exception is stored rather than let through, so that the held log lines are
            // still collected and can be passed on before the caller sees the failure.
            error = std::current_exception();
        }
        lines = held.release();
        co_return;
    };
    // Awaiting with use_awaitable resumes on the caller's own executor, so the code after an
    // onHelper call may touch the service's members again.
    co_await asio::co_spawn(helper, job, asio::use_awaitable);
    // Passed on before the rethrow: the client reads what the work logged first and the failure
    // after it.
    Log::pass(lines);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

// An absent key and a value that is not a string both give an empty string; callers that must tell
// them apart need their own lookup.
std::string stringField(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Has to run on the thread that runs m_executor. The log sink set below remembers the constructing
// thread as the one that may write to the link directly.
CoreService::CoreService(asio::any_io_executor executor) : m_executor(std::move(executor))
{
    m_listener = std::make_unique<MixedListener>(m_executor);
    m_dnsListener = std::make_unique<DnsListener>(m_executor);
    // The helper yields to the threads that carry connections when the processor is busy.
    asio::post(m_helper, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5); });
    registerMethods();
    // Connections run on the listener's threads: what they log and announce is handed to this
    // one, which owns the link.
    Log::setSink([this, self = std::this_thread::get_id()](LogLevel level, const std::string& message) {
        // On the owning thread a message is written at once, which keeps its place among the
        // replies and events around it. From another thread it is posted, with its own copy of the
        // text.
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
            // The last announcement of a batch is written with hold off and those before it with
            // hold on, so a batch does not end on a line that may still be held back.
            emitEmbeddedEvent("request", text, !last);
        },
        std::chrono::milliseconds(10));
    m_connections.onNewConnection(
        [this](const ConnectionRecord&, std::string&& text) { m_announcements->push(std::move(text)); });
}

CoreService::~CoreService()
{
    m_listener.reset(); // its threads end before anything they use
    // The sink captures this, so it is replaced before the members it uses are destroyed.
    Log::setSink({});
    stopChecks();
    stopProviderUpdates();
}

// The writer is dropped last, so that messages logged on this thread while listeners and
// connections close can still go out. After that the emit functions return at once.
void CoreService::stop()
{
    stopChecks();
    stopProviderUpdates();
    m_listener->stop();
    m_dnsListener->stop();
    m_connections.closeAll();
    m_events = nullptr;
}

void CoreService::setEventWriter(EventWriter writer)
{
    m_events = std::move(writer);
}

// Testing for a writer here, before emitEventText does it again, saves serialising the data when
// nobody receives events.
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
    // A quarter of extra room is a guess at the number of backslashes to come; a wrong guess costs
    // a reallocation, not correctness.
    escaped.reserve(data.size() + data.size() / 4);
    appendEmbedded(escaped, data);
    // Without an explicit choice, "request" and "log" events may be held back to go out with
    // others, while types such as "delay" and "loaded" go out at once.
    emitEmbeddedEvent(type, escaped, hold.value_or(type == "request" || type == "log"));
}

// Expects text that is already escaped for use inside a JSON string; raw JSON would break the
// line. Type delay with the escaped text {\"name\":\"a\"} gives
// {"method":"message","data":"{\"type\":\"delay\",\"data\":{\"name\":\"a\"}}"}.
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

// A message has to pass two gates: the client must have sent startLog, and the level must not lie
// below the configured one. The level silent is refused on both sides, as the level of a message
// and as the setting.
void CoreService::logEvent(LogLevel level, const std::string& message)
{
    if (!m_logging || level == LogLevel::silent || m_config.logLevel == LogLevel::silent || level < m_config.logLevel)
        return;
    emitEvent("log", Json{{"LogLevel", logLevelName(level)}, {"Payload", message}});
}

// A line that cannot be read and a request for an unknown method get no reply. A request that was
// read but refused is answered with the refusal text under its own id, so the client need not wait
// for a time-out.
void CoreService::handleLine(std::string_view raw, Writer reply)
{
    std::optional<RequestLine> request = readRequestLine(raw);
    if (!request)
        return;
    // Copied, because the name is needed in the completion handler after the parts of the request
    // have been moved into serve.
    const std::string name = request->method;
    if (!m_methods.contains(name)) {
        Log::warning("dropped a request for the unknown method '" + name + "'");
        return;
    }
    if (!request->refusal.empty()) {
        reply(dump(Json{{"method", name}, {"data", request->refusal}, {"id", std::move(request->id)}}));
        return;
    }
    // Counted up before the coroutine starts and down in its completion handler, which runs on
    // success and on failure alike, so the two stay paired.
    ++m_inFlight;
    asio::co_spawn(m_executor, serve(name, std::move(request->id), std::move(request->data), std::move(reply)),
                   [this, name](std::exception_ptr e) {
        --m_inFlight;
        // serve deals with failures of the handler itself. What arrives here was thrown outside
        // its try block, for example while the reply was written.
        if (!e)
            return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            Log::error(name + " failed: " + ex.what());
        }
    });
}

// The parameters are taken by value so that they live in the coroutine's frame; references to the
// caller's data would dangle once handleLine has returned.
asio::awaitable<void> CoreService::serve(std::string method, Json id, Json data, Writer reply)
{
    Json result;
    try {
        result = co_await m_methods.at(method)(std::move(data));
    } catch (const std::exception& e) {
        // A fault in one operation must not end the core; the client's wait ends by time-out.
        Log::error(method + " failed: " + e.what());
        co_return;
    }
    reply(dump(Json{{"method", method}, {"data", std::move(result)}, {"id", std::move(id)}}));
    // The shutdown handler itself merely answers true. The hook runs after the reply has been
    // handed to the writer, so the client's answer comes before the core begins to end.
    if (method == "shutdown" && m_onShutdown)
        m_onShutdown();
}

void CoreService::registerMethods()
{
    // Wraps a plain function as a coroutine, so that serve can await quick and slow methods in the
    // same way. Such a function runs on the executor's thread and holds up the link until it
    // returns, so slow work belongs in a coroutine that uses the helper.
    auto sync = [this](const char* name, std::function<Json(const Json&)> fn) {
        m_methods.emplace(name, [fn = std::move(fn)](Json data) -> asio::awaitable<Json> { co_return fn(data); });
    };
    sync("initClash", [this](const Json& d) { return Json(initClash(d)); });
    sync("getIsInit", [this](const Json&) { return Json(m_isInit); });
    // No collector runs here; malloc_trim asks the allocator to give free heap memory back to the
    // system, and the answer is true whether or not any was returned.
    sync("forceGc", [](const Json&) {
        ::malloc_trim(0);
        return Json(true);
    });
    sync("shutdown", [](const Json&) { return Json(true); });
    sync("setState", [this](const Json& d) { return Json(setState(d)); });
    m_methods.emplace("validateConfig", [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await validateConfig(std::move(d))); });
    m_methods.emplace("updateConfig", [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await updateConfig(std::move(d))); });
    // The answer is JSON text inside a JSON string, so the client has to parse it a second time.
    // With no profile loaded it is an empty string rather than an empty object.
    sync("getProxies", [this](const Json&) { return Json(m_runtime ? dump(m_runtime->proxiesJson()) : std::string()); });
    sync("changeProxy", [this](const Json& d) { return Json(changeProxy(d)); });
    sync("getTraffic", [this](const Json&) { return Json(dump(m_traffic.sample())); });
    sync("getTotalTraffic", [this](const Json&) { return Json(dump(m_traffic.total())); });
    sync("resetTraffic", [this](const Json&) {
        m_traffic.reset();
        return Json(true);
    });
    m_methods.emplace("asyncTestDelay", [this](Json d) { return testDelay(std::move(d)); });
    sync("getConnections", [this](const Json&) { return Json(dump(m_connections.toJson())); });
    sync("closeConnections", [this](const Json&) {
        m_connections.closeAll();
        return Json(true);
    });
    sync("closeConnection", [this](const Json& d) { return Json(m_connections.close(textData(d))); });
    sync("getExternalProviders", [this](const Json&) {
        return Json(m_runtime ? dump(m_runtime->providersJson()) : std::string());
    });
    sync("getExternalProvider", [this](const Json& d) {
        if (!m_runtime)
            return Json(std::string());
        const auto provider = m_runtime->providerJson(textData(d));
        return Json(provider ? dump(*provider) : std::string());
    });
    m_methods.emplace("updateGeoData", [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await updateGeoData(std::move(d))); });
    // Repeating the call while listening changes nothing and answers true. Before a configuration
    // exists openListener also succeeds, so the flag is set without an open port; updateConfig
    // later notices that the listener is not listening and opens it.
    sync("startListener", [this](const Json&) {
        if (!m_listening) {
            if (!openListener())
                return Json(false);
            m_listening = true;
            Log::info("listener started");
            openDnsListener();
            startChecks();
        }
        return Json(true);
    });
    // Checks stop before the listeners, and connections are closed after the listeners have
    // stopped, so that no newly accepted one is left behind. The runtime and rules stay loaded for
    // the next startListener.
    sync("stopListener", [this](const Json&) {
        if (m_listening) {
            m_listening = false;
            stopChecks();
            m_listener->stop();
            m_dnsListener->stop();
            m_connections.closeAll();
            Log::info("listener stopped");
        }
        return Json(true);
    });
    sync("startLog", [this](const Json&) {
        m_logging = true;
        return Json(true);
    });
    sync("stopLog", [this](const Json&) {
        m_logging = false;
        return Json(true);
    });
    sync("getCurrentProfileName", [this](const Json&) { return Json(m_currentProfileName); });
    // The second number in statm is the resident size in pages: 5000 pages of 4096 bytes are
    // reported as the text "20480000". If the file cannot be read the answer is "0".
    sync("getMemory", [](const Json&) {
        long pages = 0;
        long resident = 0;
        std::ifstream statm("/proc/self/statm");
        statm >> pages >> resident;
        return Json(std::to_string(resident * ::sysconf(_SC_PAGESIZE)));
    });
}

bool CoreService::initClash(const Json& data)
{
    const std::string path = textData(data);
    std::error_code ec;
    // A relative path is refused because its meaning would depend on the working directory. The
    // error_code overload makes an inaccessible path count as no folder instead of throwing.
    if (path.empty() || !std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path, ec)) {
        Log::error("initClash: '" + path + "' is not an existing folder");
        return false;
    }
    // Normalising works on the text alone, so /data/a/../b becomes /data/b without following
    // symbolic links. A later call replaces the folder, but a profile that is already loaded is
    // not read again.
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
    // A missing flag or one that is not a boolean counts as false. It is evaluated before the
    // state is moved from on the next line, since the iterator points into that object.
    const bool onlyProxy = only != state->end() && only->is_boolean() && only->get<bool>();
    m_coreState = std::make_unique<Json>(std::move(*state));
    // Routes are published again just for a changed flag, because the context handed to the
    // listener carries a copy of it.
    if (onlyProxy != m_onlyProxyTraffic) {
        m_onlyProxyTraffic = onlyProxy;
        if (m_runtime)
            publishRoutes();
    }
    return true;
}

// An empty answer means that the profile is valid. A ProfileError becomes the answer text; another
// exception passes through onHelper to serve, which logs it and sends no reply.
asio::awaitable<std::string> CoreService::validateConfig(Json data)
{
    if (!data.is_string())
        co_return "the profile text is missing";
    auto check = [text = std::move(data.get_ref<std::string&>())]() mutable -> std::string {
        std::string error;
        try {
            const Profile profile = parseProfile(text);
            checkReferences(profile);
        } catch (const ProfileError& e) {
            error = e.what();
        }
        // What the check built is gone; give its memory back, as a load does.
        std::string().swap(text);
        ::malloc_trim(0);
        return error;
    };
    co_return co_await onHelper(m_helper, check);
}

// An unreadable file gives false without a log line here, while unusable content is logged by
// readProviderText. In both cases the state stays as it was, with loaded unset for a new provider.
bool CoreService::readProvider(ProviderState& state)
{
    const auto content = home::readFile(state.file, maxProviderBytes);
    return content && readProviderText(state, *content).empty();
}

// Returns an empty string on success and the reason otherwise. The parsed content is assigned
// after parsing has succeeded, so a failure leaves the earlier proxies, rules and count of the
// state in place.
std::string CoreService::readProviderText(ProviderState& state, const std::string& content)
{
    const ProviderRecord& def = state.def;
    try {
        if (def.kind == ProviderKind::Proxy) {
            state.proxies = parseProviderProxies(content, def.name);
            state.count = state.proxies.size();
        } else {
            RuleList list = readRuleList(content, def.format, def.behavior);
            if (!list.error.empty()) {
                Log::warning("rule provider '" + def.name + "': " + list.error + "; RULE-SET," + def.name + " never matches");
                return list.error;
            }
            if (!list.note.empty())
                Log::warning("rule provider '" + def.name + "': " + list.note);
            state.count = list.entries.size();
            // The list is shared and immutable: copies of a ProviderState, which patches and
            // refreshes make freely, point to the same entries instead of duplicating every
            // string.
            state.rules = std::make_shared<const std::vector<std::string>>(std::move(list.entries));
        }
        state.loaded = true;
        // The time comes from the file and not from the clock, so a list read from disk shows its
        // real age. The file must therefore be in its final place before this function is called.
        state.updatedAt = modifiedAt(state.file);
    } catch (const ProfileError& e) {
        Log::warning("provider '" + def.name + "': " + e.what());
        return e.what();
    }
    return {};
}

std::shared_ptr<const GeoIpDatabase> CoreService::openGeoIpOnce(const std::optional<std::filesystem::path>& home,
                                                              std::shared_ptr<const GeoIpDatabase>& geo, bool& tried)
{
    // The flag is set before the attempt, so a failure is remembered too: later calls return null
    // without opening the file or warning again. updateGeoData clears the flag once a new database
    // is in place.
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
                                                     const std::vector<ProviderState>& providers,
                                                     const std::optional<std::filesystem::path>& home,
                                                     std::shared_ptr<const GeoIpDatabase>& geo, bool& tried)
{
    // Hands the engine a function instead of a database, so the file need not be opened unless a
    // rule asks for it. It refers to the caller's geo and tried, which callers read back after
    // compiling, and it must not be kept beyond them.
    auto source = [&]() { return openGeoIpOnce(home, geo, tried); };
    return std::make_shared<RuleEngine>(client, base.rules, providers, source);
}

asio::awaitable<void> CoreService::rebuildRules()
{
    if (!m_runtime || !m_baseProfile)
        co_return;
    // Everything the job needs is copied into it, because the members belong to the executor's
    // thread and may be replaced while the helper compiles. geo and tried travel back in the tuple
    // for the same reason.
    auto compile = [client = m_config.rules, base = m_baseProfile, providers = m_runtime->providers(), home = m_home,
                    geo = m_geoIp, tried = m_geoIpTried]() mutable {
        auto rules = compileRules(client, *base, providers, home, geo, tried);
        return std::make_tuple(std::move(rules), geo, tried);
    };
    auto [rules, geo, tried] = co_await onHelper(m_helper, compile);
    m_geoIp = geo;
    m_geoIpTried = tried;
    release(std::exchange(m_rules, std::move(rules)));
    publishRoutes();
}

// Dropping the last hold on a large profile or engine takes time, so it is done on the helper
// thread. If another owner remains, such as a connection's context, the object lives on until that
// one lets go. The void pointer still runs the right destructor, since shared_ptr keeps the
// original deleter.
void CoreService::release(std::shared_ptr<const void> old)
{
    asio::post(m_helper, [old = std::move(old)]() mutable {
        old.reset();
        ::malloc_trim(0);
    });
}

std::vector<ProviderState> CoreService::loadProviders(const std::filesystem::path& home, const Profile& profile,
                                                      const std::string& profileId)
{
    std::vector<ProviderState> out;
    auto load = [&](const ProviderRecord& def) {
        ProviderState state;
        state.def = def;
        state.updatedAt = isoTime(0);
        // Inline providers carry their content in the profile, so they count as loaded at once,
        // get the current time as their date and have no file. The download loop skips them
        // because of their vehicle.
        if (def.vehicle == "inline") {
            state.proxies = def.inlineProxies;
            state.rules = std::make_shared<const std::vector<std::string>>(def.inlineRules);
            state.count = def.kind == ProviderKind::Proxy ? def.inlineProxies.size() : def.inlineRuleCount;
            state.loaded = true;
            state.updatedAt = isoTime(std::time(nullptr));
            out.push_back(std::move(state));
            return;
        }
        std::optional<std::filesystem::path> file;
        if (!def.path.empty()) {
            file = home::resolveInside(home, def.path);
        } else if (!profileId.empty()) {
            std::string name;
            // Characters outside letters, digits, hyphen and underscore become underscores: "my
            // rules/1" is stored as my_rules_1.yaml. The cast is needed because isalnum is
            // undefined for negative char values, which non-ASCII bytes can be.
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
        // The result is ignored on purpose: a provider that cannot be read still joins the list
        // with loaded unset, and startProviderUpdates takes that as a reason to download a rule
        // set at once.
        readProvider(state);
        out.push_back(std::move(state));
    };
    for (const auto& p : profile.proxyProviders)
        load(p);
    for (const auto& p : profile.ruleProviders)
        load(p);
    return out;
}

// Returns an empty string on success and the reason otherwise. The service's members are not
// reassigned until the last early return is passed, so a refused request leaves the running
// configuration in force. Slow work happens in build on the helper; the swap that follows contains
// no further co_await.
asio::awaitable<std::string> CoreService::updateConfig(Json data)
{
    if (!data.is_string())
        co_return "the configuration parameters are missing";
    UpdateConfigRequest request;
    try {
        request = parseUpdateConfig(data.get<std::string>());
    } catch (const RequestError& e) {
        co_return e.what();
    }

    if (request.config.tunEnable)
        co_return "TUN is not available: this core cannot create a TUN device here (it needs root rights and /dev/net/tun); "
                  "turn TUN off and use the system proxy instead";

    // A patch reuses the loaded profile and needs the same profile id. A patch for "b" while "a"
    // is loaded becomes a full load of "b", which then has to meet the home folder and id checks
    // below.
    const bool patch = request.params.isPatch && m_runtime && m_baseProfile && m_runtime->profileId() == request.profileId;
    if (!patch && !request.profileId.empty()) {
        if (!m_home)
            co_return "the core is not initialised: no home folder";
        if (!home::isValidProfileId(request.profileId))
            co_return "invalid profile id '" + request.profileId + "'";
    }

    // Reading, checking and compiling run on the helper thread; connections carry on meanwhile.
    struct Built {
        // An empty error marks success. When it is set the pointers below may be null, so it has
        // to be tested before they are used.
        std::string error;
        std::shared_ptr<const Profile> base;
        std::shared_ptr<const std::vector<ProviderState>> providers;
        std::shared_ptr<ProxyRuntime> runtime;
        std::shared_ptr<RuleEngine> rules;
        std::shared_ptr<const GeoIpDatabase> geo;
        bool geoTried = false;
        // Counts the merged groups, the client's included. It is kept for the log line because the
        // stored base profile no longer contains the client's groups.
        std::size_t groups = 0;
    };
    // request is captured by reference: it lives in the frame of updateConfig, which stays
    // suspended until the job ends. A patch takes over the database already tried; a full load
    // starts without one, so geoip.metadb gets a new attempt.
    auto build = [&request, patch, home = m_home, oldBase = m_baseProfile, oldProviders = m_baseProviders,
                  geo = patch ? m_geoIp : nullptr, geoTried = patch && m_geoIpTried]() mutable -> Built {
        Built out;
        Profile merged;
        std::vector<ProviderState> providers;
        // Let go of the old profile here: if the swap has dropped it meanwhile, this is the last hold.
        const auto base = std::move(oldBase);
        const auto baseProviders = std::move(oldProviders);
        if (patch) {
            // Copies, because the shared base is const and may be in use elsewhere, while merged
            // is changed below.
            merged = *base;
            providers = *baseProviders;
        } else if (!request.profileId.empty()) {
            const auto path = home::profilePath(*home, request.profileId);
            std::error_code sizeError;
            // On failure file_size returns the largest possible number, which would pass for an
            // oversized file. The second test lets a missing file through to readFile, where it is
            // reported as not found.
            if (std::filesystem::file_size(path, sizeError) > maxProfileBytes && !sizeError) {
                out.error = "profile '" + request.profileId + "' is larger than " +
                            std::to_string(maxProfileBytes / (1024 * 1024)) + " MiB; no real profile comes near that";
                return out;
            }
            const auto text = home::readFile(path, maxProfileBytes);
            if (!text) {
                out.error = "profile '" + request.profileId + "' not found (profiles/" + request.profileId + ".yaml)";
                return out;
            }
            try {
                merged = parseProfile(*text);
            } catch (const ProfileError& e) {
                out.error = e.what();
                return out;
            }
            providers = loadProviders(*home, merged, request.profileId);
        }
        // The client's own groups come after the profile's, its rules before them.
        const std::size_t ownGroups = merged.groups.size();
        // With profile groups A, B and client group C the list becomes A, B, C, and cutting it
        // back to ownGroups = 2 restores it. With client rule r and profile rules p, q the list
        // becomes r, p, q, so r stands first, and erasing one from the front restores it.
        merged.groups.insert(merged.groups.end(), request.config.proxyGroups.begin(), request.config.proxyGroups.end());
        merged.rules.insert(merged.rules.begin(), request.config.rules.begin(), request.config.rules.end());
        try {
            checkReferences(merged);
            // Built from the merged lists, so it has to come before they are cut back. Its
            // provider list is the one the rules are compiled against further down.
            out.runtime = ProxyRuntime::build(merged, providers, request.config, request.params, nullptr);
        } catch (const ProfileError& e) {
            out.error = e.what();
            return out;
        } catch (const std::regex_error& e) {
            out.error = std::string("invalid filter: ") + e.what();
            return out;
        }
        out.groups = merged.groups.size();
        // Back to the profile as it is written: patches start from it.
        merged.groups.resize(ownGroups);
        merged.rules.erase(merged.rules.begin(), merged.rules.begin() + static_cast<std::ptrdiff_t>(request.config.rules.size()));
        // Client rules are passed separately, so merged must already be back to the profile's own
        // rules or they would be handed over twice. rebuildRules relies on the same split between
        // m_config.rules and m_baseProfile.
        out.rules = compileRules(request.config.rules, merged, out.runtime->providers(), home, geo, geoTried);
        // The fallback's filter by country needs the database even where no rule does.
        const DnsSettings& dns = request.params.overrideDns ? request.config.dns : merged.settings.dns;
        if (dns.enable && dns.fallbackFilter.geoip)
            openGeoIpOnce(home, geo, geoTried);
        out.geo = std::move(geo);
        out.geoTried = geoTried;
        out.base = std::make_shared<const Profile>(std::move(merged));
        out.providers = std::make_shared<const std::vector<ProviderState>>(std::move(providers));
        return out;
    };
    Built built = co_await onHelper(m_helper, build);
    if (!built.error.empty())
        co_return built.error;

    // The client's DNS settings replace the profile's when it says so.
    const DnsSettings dns = request.params.overrideDns ? request.config.dns : built.base->settings.dns;
    std::shared_ptr<const Resolver> resolver;
    // With DNS off the resolver stays null, and that null is passed on too: the runtime's dns is
    // set to it, and openDnsListener takes it as the sign to stop.
    if (dns.enable) {
        Resolver::Options options;
        options.settings = dns;
        // The top-level ipv6 holds for every name: off, no AAAA query goes out and the listener
        // answers AAAA without an address.
        options.settings.ipv6 = dns.ipv6 && request.config.ipv6;
        options.hosts = built.runtime->net()->hosts;
        options.geo = [geo = built.geo] { return geo; };
        options.fakeIp = m_fakeIp;
        std::string error;
        resolver = Resolver::create(std::move(options), error);
        if (!resolver)
            co_return error;
    }
    // Set before the runtime is published, so that connections do not meet the new runtime without
    // its resolver.
    built.runtime->net()->dns->set(resolver);

    built.runtime->setProfileId(request.profileId);
    // Must come before m_runtime is exchanged below: a patch is given the outgoing runtime to take
    // over from, a full load gets null and starts afresh.
    built.runtime->carryOver(patch ? m_runtime.get() : nullptr);
    if (!request.config.externalController.empty())
        Log::debug("the external controller is not served; the client is the only controller");
    // Check loops hold the old runtime and would go on announcing its delays, so they end before
    // the swap; new ones start at the end if the listener is on.
    stopChecks();
    // Assigned before publishRoutes, openListener and openDnsListener run, because these read
    // mode, port and LAN setting from m_config.
    m_config = request.config;
    setDnsDebugLog(m_config.logLevel == LogLevel::debug);
    m_geoIp = built.geo;
    m_geoIpTried = built.geoTried;
    release(std::exchange(m_baseProfile, built.base));
    m_baseProviders = built.providers;
    // Compares with what the listener really runs on. Moving from port 7890 to 7891 reopens it; an
    // unchanged port and LAN setting leave it running and it just receives the new context. The
    // last test covers a startListener that came before the first configuration.
    const bool reopen = m_listening && (m_listener->port() != request.config.mixedPort ||
                                        m_listener->allowLan() != request.config.allowLan || !m_listener->listening());
    // The old objects are kept until publishRoutes has installed the new context, and then go to
    // the helper thread to be freed.
    auto oldRuntime = std::exchange(m_runtime, built.runtime);
    auto oldRules = std::exchange(m_rules, built.rules);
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
    Log::info((patch ? "patched profile '" : "applied profile '") +
              (request.profileId.empty() ? std::string("(empty)") : request.profileId) + "': " +
              std::to_string(m_baseProfile->proxies.size()) + " proxies, " + std::to_string(built.groups) + " groups, " +
              std::to_string(m_baseProfile->rules.size() + m_config.rules.size()) + " rules");
    // A patch leaves the download loops running. They look their provider up by name in the
    // current m_runtime each round, so they carry on with the new runtime without a restart.
    if (!patch) {
        if (const std::string unusable = m_runtime->unusableSummary(); !unusable.empty())
            Log::warning("profile '" + request.profileId + "': " + unusable);
        for (const auto& p : m_runtime->providers()) {
            if (p.loaded)
                emitEvent("loaded", p.def.name);
        }
        startProviderUpdates();
    }
    if (m_listening)
        startChecks();
    co_return std::string();
}

// An empty answer means the change was made; otherwise it is the reason. The runtime decides
// whether group and proxy exist.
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

asio::awaitable<Json> CoreService::testDelay(Json data)
{
    // Unreadable parameters become an empty object, so the test runs with empty names and the
    // client still receives a complete answer.
    const auto params = recordData(data).value_or(Json::object());
    const std::string name = stringField(params, "proxy-name");
    const std::string url = stringField(params, "test-url");
    long long timeoutMs = 5000;
    // Kept between 1 ms and one minute: 0 becomes 1 and 120000 becomes 60000. A missing timeout or
    // one that is not a number leaves the default of 5000.
    if (auto it = params.find("timeout"); it != params.end() && it->is_number())
        timeoutMs = std::clamp(it->get<long long>(), 1LL, 60000LL);
    std::optional<int> delay;
    // Keep the runtime alive while the test runs, even if a new profile replaces it.
    auto runtime = m_runtime;
    if (runtime)
        delay = co_await runtime->testDelay(name, url, std::chrono::milliseconds(timeoutMs));
    // A value of -1 stands for no loaded profile as well as for a test without a result. Name and
    // address are echoed so the client can match the answer.
    co_return Json(dump(Json{{"name", name}, {"url", url}, {"value", delay.value_or(-1)}}));
}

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
    // A copy and not a reference, because updateConfig may replace m_config while the download is
    // awaited.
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
    // The name is appended to the home folder just below, so one with path parts could lead
    // elsewhere and is refused first.
    if (!home::isPlainFileName(name))
        co_return "invalid geo-data file name '" + name + "'";
    const std::string ua = m_config.globalUa.value_or("TarnvikCore");
    const auto target = *m_home / name;
    // Only a file that opens as its kind of database replaces the one in use.
    const DownloadCheck check = [type](const std::filesystem::path& file) { return checkGeoFile(type, file); };
    Log::info("updating " + name + " from " + url);
    std::string error = co_await downloadFile(url, target, ua, geoDataLimits, check);
    if (error.empty()) {
        Log::info(name + " updated");
        // The rules read no other file than this one, so other downloads need no recompiling. Flag
        // and pointer are cleared before rebuildRules copies them into its job; otherwise the job
        // would go on using the old database.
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

void CoreService::startProviderUpdates()
{
    stopProviderUpdates();
    if (!m_runtime)
        return;
    // Read after stopProviderUpdates has raised it, so the loops started here carry the current
    // number and older ones no longer match.
    const unsigned generation = m_providerGeneration;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& p : m_runtime->providers()) {
        if (p.def.kind != ProviderKind::Rule || p.def.vehicle != "http" || p.file.empty())
            continue;
        // Due at once if nothing is loaded or the file is older than its interval: with 86400
        // seconds, a file written 90000 seconds ago is fetched now. A loaded set with interval 0
        // is not due, and its loop ends without a download.
        bool due = !p.loaded;
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(p.file, ec);
        if (!ec && p.def.interval > 0 && now - written >= std::chrono::seconds(p.def.interval))
            due = true;
        asio::co_spawn(m_executor, providerLoop(p.def.name, due, generation), asio::detached);
    }
}

// Cancelling wakes loops that are waiting. Raising the number catches the rest: one in the middle
// of a download, or one whose timer has already fired, finds the mismatch at its next look-up.
// Each loop keeps its own hold on its timer, so clearing the list destroys none in use.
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
    // Looks the provider up afresh, because a pointer into the runtime's list does not survive a
    // change of runtime. It has to be called again after an await before the state is used; null
    // means that this loop is out of date.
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
            // Copied before the download, since state may point into a runtime that is gone by the
            // time it ends.
            const std::string url = state->def.url;
            const std::filesystem::path file = state->file;
            const std::string ua = m_config.globalUa.value_or("TarnvikCore");
            // The download lands beside the file; it replaces it only once the helper thread has
            // read it as a rule list of the set's behaviour.
            const std::filesystem::path staged = file.parent_path() / ("." + file.filename().string() + ".staged");
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            const std::string error = co_await downloadFile(url, staged, ua, ruleProviderLimits);
            state = current();
            if (!state) {
                std::filesystem::remove(staged, ec);
                co_return;
            }
            // Ending for the warnings below: with 1200 entries loaded it reads "; the 1200 rules
            // in use stay", and it is empty when nothing was loaded.
            const std::string inUse = state->loaded ? "; the " + std::to_string(state->count) + " rules in use stay" : "";
            if (!error.empty()) {
                Log::warning("rule provider '" + name + "': " + error + inUse);
            } else {
                auto refresh = [fresh = *state, staged, client = m_config.rules, heldBase = m_baseProfile,
                                providers = m_runtime->providers(), home = m_home, geo = m_geoIp, tried = m_geoIpTried]() mutable {
                    std::shared_ptr<RuleEngine> rules;
                    // Moved into a local so that this hold on the profile ends on the helper
                    // thread when the job returns, rather than later with the closure on the
                    // executor's thread.
                    const auto base = std::move(heldBase);
                    std::error_code ec;
                    const auto text = home::readFile(staged, maxProviderBytes);
                    RuleList list = text ? readRuleList(*text, fresh.def.format, fresh.def.behavior)
                                         : RuleList{{}, "the rule file is too large", {}};
                    // Refused before the rename, so the file on disk and the rules in use both
                    // stay as they were.
                    if (!list.error.empty()) {
                        std::filesystem::remove(staged, ec);
                        return std::make_tuple("the downloaded file is refused: " + list.error + "; " +
                                                   fresh.file.filename().string() + " is left as it was",
                                               std::move(fresh), std::move(rules), geo, tried);
                    }
                    std::filesystem::rename(staged, fresh.file, ec);
                    if (ec) {
                        std::filesystem::remove(staged, ec);
                        return std::make_tuple("cannot replace " + fresh.file.filename().string() + ": " + ec.message(),
                                               std::move(fresh), std::move(rules), geo, tried);
                    }
                    // Comes after the rename because the update time is taken from the final file.
                    // The same text has just been read as a rule list with the same format and
                    // behaviour, so the result is not checked again.
                    readProviderText(fresh, *text);
                    // The new set takes its place in the job's own copy of the provider list, so
                    // the engine is compiled with it while the running runtime stays untouched.
                    for (auto& p : providers) {
                        if (p.def.kind == ProviderKind::Rule && p.def.name == fresh.def.name)
                            p = fresh;
                    }
                    if (base)
                        rules = compileRules(client, *base, providers, home, geo, tried);
                    return std::make_tuple(std::string(), std::move(fresh), std::move(rules), geo, tried);
                };
                auto [refused, fresh, rules, geo, tried] = co_await onHelper(m_helper, refresh);
                // The configuration changed or updates were stopped while the helper worked. The
                // compiled result is dropped, but the new file is already in place for the next
                // load.
                if (!current())
                    co_return;
                if (!refused.empty()) {
                    Log::warning("rule provider '" + name + "': " + refused + inUse);
                } else {
                    m_runtime->replaceProvider(fresh);
                    // The stored list is const and a running build may hold it, so a changed copy
                    // replaces it. Without this step the next patch would start from the old rules
                    // again.
                    auto providers = std::make_shared<std::vector<ProviderState>>(*m_baseProviders);
                    for (auto& base : *providers) {
                        if (base.def.kind == ProviderKind::Rule && base.def.name == name)
                            base = fresh;
                    }
                    m_baseProviders = std::move(providers);
                    m_geoIp = geo;
                    m_geoIpTried = tried;
                    // Empty when there was no base profile to compile with; the engine in use then
                    // stays.
                    if (rules) {
                        release(std::exchange(m_rules, std::move(rules)));
                        publishRoutes();
                    }
                    Log::info("rule provider '" + name + "' updated: " + std::to_string(fresh.count) + " rules");
                    emitEvent("loaded", name);
                }
            }
        }
        // The first round may skip the download because the file is still fresh enough; after a
        // full interval each further round fetches.
        due = true;
        if (interval <= 0)
            co_return;
        timer->expires_after(std::chrono::seconds(interval));
        // as_tuple delivers a cancelled wait as an error code instead of an exception, so a
        // stopped loop ends quietly.
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

// Builds a new context each time instead of changing the one connection threads may be reading.
// Has to be called after a change to the runtime, the rules, the mode, the process lookup or the
// traffic flag, since the listener sees them through this copy. The raw pointers to traffic and
// connections hold because the destructor ends the listener before those members go.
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

// Without a resolver or a listen address the listener is stopped, which is also how a new
// configuration turns it off. A failure to open is logged and not returned, so startListener still
// answers true.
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

// Ends earlier loops first, so that a group is not tested by two at a time, and then reads the
// number that the new loops have to match.
void CoreService::startChecks()
{
    stopChecks();
    if (!m_runtime)
        return;
    const unsigned generation = m_checkGeneration;
    for (const auto* group : m_runtime->checkedGroups()) {
        asio::co_spawn(m_executor, checkLoop(m_runtime, group->def.name, generation), asio::detached);
    }
}

// Works like stopProviderUpdates: cancelling wakes sleeping loops, and the raised number stops
// those in the middle of a test.
void CoreService::stopChecks()
{
    ++m_checkGeneration;
    for (auto& timer : m_checkTimers)
        timer->cancel();
    m_checkTimers.clear();
}

// Holds the runtime by shared pointer, so the group pointers it uses stay valid across awaits even
// after updateConfig has installed another runtime.
asio::awaitable<void> CoreService::checkLoop(std::shared_ptr<ProxyRuntime> runtime, std::string groupName, unsigned generation)
{
    auto timer = std::make_shared<asio::steady_timer>(m_executor);
    m_checkTimers.push_back(timer);
    while (generation == m_checkGeneration) {
        const ProxyRuntime::Group* group = nullptr;
        for (const auto* g : runtime->checkedGroups()) {
            if (g->def.name == groupName)
                group = g;
        }
        if (!group)
            co_return;
        const std::string url = runtime->testUrlFor(*group);
        // A copy for the whole round, so that positions keep matching those in results while tests
        // are awaited.
        const auto members = group->members;
        const auto timeout = std::chrono::milliseconds(group->def.timeoutMs);
        const auto interval = std::chrono::seconds(group->def.interval);
        // Members are tested side by side, a bounded number at a time, so a round takes about
        // as long as its slowest working member; members the core cannot speak fail untested.
        // Results are reported in member order.
        std::vector<std::optional<std::optional<int>>> results(members.size());
        // In results an empty outer optional means that the test has not finished, an empty inner
        // one that it finished without a delay. report below relies on that difference.
        std::size_t next = 0;
        std::size_t reported = 0;
        // Moves on while the next member in order is finished. If the second of three ends first
        // nothing is sent; once the first ends, both go out, and the third follows by itself. A
        // failed test is announced as -1.
        auto report = [&] {
            for (; reported < results.size() && results[reported]; ++reported) {
                const auto& delay = *results[reported];
                runtime->recordDelay(members[reported], delay);
                emitEvent("delay", Json{{"name", members[reported]}, {"url", url}, {"value", delay.value_or(-1)}});
            }
        };
        // One unit of work for runWorkers: takes the next member and answers true, or answers
        // false when none is left or the loop is out of date. The index is taken before the await,
        // so that two workers do not test the same member.
        const std::function<asio::awaitable<bool>()> step = [&]() -> asio::awaitable<bool> {
            if (next >= members.size() || generation != m_checkGeneration)
                co_return false;
            const std::size_t i = next++;
            std::optional<int> delay;
            if (!runtime->unusable(members[i])) {
                try {
                    delay = co_await runtime->testDelay(members[i], url, timeout);
                } catch (const std::exception& e) {
                    // An exception counts as a failed test for this member alone; the delay stays
                    // empty and the round goes on.
                    Log::warning("delay test of '" + members[i] + "' failed: " + e.what());
                }
            }
            // Checked again after the await, so that a round stopped meanwhile neither records nor
            // announces late results.
            if (generation != m_checkGeneration)
                co_return false;
            results[i] = delay;
            report();
            co_return true;
        };
        // Five members get 5 workers, a hundred get 32. The await returns when the round is over,
        // so the references step holds to these locals stay valid throughout.
        co_await runWorkers(std::min<std::size_t>(members.size(), maxParallelChecks), step);
        if (generation != m_checkGeneration)
            co_return;
        // The interval runs from the end of a round, so rounds of one group do not overlap,
        // however slow the tests are.
        timer->expires_after(interval);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

} // namespace tarnvik
