/*
 * Turns each line of text from the client into a method call and writes its answer back.
 * handleLine looks the name up in m_methods, which registerMethods fills while the service is
 * constructed, and spawns serve to await the handler and reply under the request's id. The table
 * holds one shape of handler, a coroutine from Json to Json; plain functions are wrapped to fit
 * and run to their end without yielding.
 */
#include "service/CoreService.h"

#include "service/CoreServiceParts.h"
#include "service/RequestLine.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace service;

void CoreService::handleLine(std::string_view raw, Writer reply)
{
    std::optional<RequestLine> request = readRequestLine(raw);
    if (!request)
        return;
    const std::string name = request->method;
    if (!m_methods.contains(name)) {
        Log::warning("dropped a request for the unknown method '" + name + "'");
        return;
    }
    // A known method can still carry a refusal: its text goes back as the data, under the same id,
    // and the handler never starts.
    if (!request->refusal.empty()) {
        reply(dump(Json { { "method", name }, { "data", request->refusal }, { "id", std::move(request->id) } }));
        return;
    }
    // Raised before the spawn and lowered in the completion handler, which runs whether serve ends
    // normally or throws, so the count stays balanced.
    ++m_inFlight;
    asio::co_spawn(m_executor, serve(name, std::move(request->id), std::move(request->data), std::move(reply)),
        [this, name](const std::exception_ptr& e) {
            --m_inFlight;
            if (!e)
                return;
            // serve turns a handler's exceptions into answers, so what arrives here was thrown
            // outside its try block, for example while writing the reply.
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                Log::error(name + " failed: " + ex.what());
            }
        });
}

asio::awaitable<void> CoreService::serve(std::string method, Json id, Json data, Writer reply)
{
    // A fault in one operation must not end the core, nor leave the client waiting: the request
    // is answered with what went wrong.
    Json result;
    std::string failure;
    try {
        result = co_await m_methods.at(method)(std::move(data));
    } catch (const std::exception& e) {
        failure = method + " failed: " + e.what();
    } catch (...) {
        failure = method + " failed: an internal error";
    }
    if (!failure.empty()) {
        Log::error(failure);
        result = failure;
    }
    reply(dump(Json { { "method", method }, { "data", std::move(result) }, { "id", std::move(id) } }));
    // Comes after the reply, so the client has its answer before the shutdown callback runs. The
    // name is still needed here, which is why the reply copies it while moving the rest.
    if (method == "shutdown" && m_onShutdown)
        m_onShutdown();
}

asio::awaitable<Json> CoreService::testDelay(Json data)
{
    const auto params = recordData(data).value_or(Json::object());
    const std::string name = stringField(params, "proxy-name");
    const std::string url = stringField(params, "test-url");
    long long timeoutMs = 5000;
    // Milliseconds, held within 1 to 60000: 0 becomes 1 and 90000 becomes 60000. A missing or
    // non-numeric timeout keeps 5000.
    if (auto it = params.find("timeout"); it != params.end() && it->is_number())
        timeoutMs = std::clamp(it->get<long long>(), 1LL, 60000LL);
    std::optional<int> delay;
    // Keep the runtime alive while the test runs, even if a new profile replaces it.
    auto runtime = m_runtime;
    if (runtime)
        delay = co_await runtime->testDelay(name, url, std::chrono::milliseconds(timeoutMs));
    // The data is a string holding JSON text, so the client parses it a second time. A value of -1
    // stands for no measured delay, including when no profile is loaded.
    co_return Json(dump(Json { { "name", name }, { "url", url }, { "value", delay.value_or(-1) } }));
}

void CoreService::registerMethods()
{
    // A coroutine lambda reads its captures from the closure stored in the table, not from its own
    // frame, so an entry must not be replaced or erased while a call to it is suspended.
    auto sync = [this](const char* name, std::function<Json(const Json&)> fn) {
        m_methods.emplace(name, [fn = std::move(fn)](Json data) -> asio::awaitable<Json> { co_return fn(data); });
    };
    sync("initClash", [this](const Json& d) { return Json(initClash(d)); });
    sync("getIsInit", [this](const Json&) { return Json(m_isInit); });
    sync("forceGc", [](const Json&) {
        ::malloc_trim(0);
        return Json(true);
    });
    // Only supplies the answer; serve acts on the name once the reply is written.
    sync("shutdown", [](const Json&) { return Json(true); });
    sync("setState", [this](const Json& d) { return Json(setState(d)); });
    // An empty string means the profile passed; otherwise the string is the reason it did not.
    m_methods.emplace("validateConfig",
        [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await validateConfig(std::move(d))); });
    m_methods.emplace("updateConfig",
        [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await updateConfig(std::move(d))); });
    sync(
        "getProxies", [this](const Json&) { return Json(m_runtime ? dump(m_runtime->proxiesJson()) : std::string()); });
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
    sync("getExternalProviders",
        [this](const Json&) { return Json(m_providers ? dump(m_providers->toJson()) : std::string()); });
    sync("getExternalProvider", [this](const Json& d) {
        if (!m_providers)
            return Json(std::string());
        const auto provider = m_providers->toJson(textData(d));
        return Json(provider ? dump(*provider) : std::string());
    });
    m_methods.emplace("updateGeoData",
        [this](Json d) -> asio::awaitable<Json> { co_return Json(co_await updateGeoData(std::move(d))); });
    sync("startListener", [this](const Json&) {
        if (!m_listening) {
            // Also succeeds with no profile loaded, when no port is opened yet; m_listening is
            // then set, and applying a configuration opens the port. On failure the flag stays
            // false, so a later call tries again.
            if (!openListener())
                return Json(false);
            m_listening = true;
            Log::info("listener started");
            openDnsListener();
            startChecks();
        }
        return Json(true);
    });
    sync("stopListener", [this](const Json&) {
        if (m_listening) {
            // While this is false, applying a configuration leaves the port closed. The listeners
            // stop before the connections are closed, since one accepted in between would
            // otherwise stay open.
            m_listening = false;
            m_checks.stop();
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
    sync("getMemory", [](const Json&) {
        long pages = 0;
        long resident = 0;
        std::ifstream statm("/proc/self/statm");
        statm >> pages >> resident;
        // The second field of statm counts resident pages, so 5000 pages of 4096 bytes give
        // "20480000". If the file cannot be read the answer is "0".
        return Json(std::to_string(resident * ::sysconf(_SC_PAGESIZE)));
    });
}

} // namespace tarnvik
