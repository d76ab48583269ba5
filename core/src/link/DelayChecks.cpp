/*
 * Measures proxy delays, once on request and repeatedly for the checked groups of the current
 * runtime. A request carries its parameters as JSON text and gets its reply the same way, while
 * the periodic loops record each delay in the runtime and emit it as an event. Starting the checks
 * first ends the earlier loops, then spawns one loop per checked group. Loops are ended through a
 * shared generation counter: each keeps the number it was started with and quits once the counter
 * has moved on.
 */
#include "link/CoreService.h"

#include "link/CoreServiceParts.h"
#include "link/Parallel.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tarnvik {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace service;

namespace {

// Delay tests of one group that run at the same time.
constexpr std::size_t maxParallelChecks = 32;

} // namespace

asio::awaitable<Json> CoreService::testDelay(Json data)
{
    const auto params = recordData(data).value_or(Json::object());
    const std::string name = stringField(params, "proxy-name");
    const std::string url = stringField(params, "test-url");
    // A missing or non-numeric timeout leaves 5000 ms; a number is clamped, so 0 becomes 1 and
    // 90000 becomes 60000.
    long long timeoutMs = 5000;
    if (auto it = params.find("timeout"); it != params.end() && it->is_number())
        timeoutMs = std::clamp(it->get<long long>(), 1LL, 60000LL);
    std::optional<int> delay;
    // Keep the runtime alive while the test runs, even if a new profile replaces it.
    auto runtime = m_runtime;
    if (runtime)
        delay = co_await runtime->testDelay(name, url, std::chrono::milliseconds(timeoutMs));
    // The reply is a JSON string holding the object's text, and -1 stands for no measured delay,
    // including when there is no runtime.
    co_return Json(dump(Json { { "name", name }, { "url", url }, { "value", delay.value_or(-1) } }));
}

void CoreService::startChecks()
{
    stopChecks();
    if (!m_runtime)
        return;
    // Read after stopChecks() has raised the counter; an earlier value would make the new loops
    // quit at once.
    const unsigned generation = m_checkGeneration;
    for (const auto* group : m_runtime->checkedGroups()) {
        asio::co_spawn(m_executor, checkLoop(m_runtime, group->def.name, generation), asio::detached);
    }
}

void CoreService::stopChecks()
{
    // Cancelling wakes only loops that are waiting between rounds; one in the middle of a test
    // notices the new number when the test returns.
    ++m_checkGeneration;
    for (auto& timer : m_checkTimers)
        timer->cancel();
    m_checkTimers.clear();
}

asio::awaitable<void> CoreService::checkLoop(
    std::shared_ptr<ProxyRuntime> runtime, std::string groupName, unsigned generation)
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
        const auto members = group->members;
        const auto timeout = std::chrono::milliseconds(group->def.timeoutMs);
        const auto interval = std::chrono::seconds(group->def.interval);
        // Members are tested side by side, a bounded number at a time, so a round takes about
        // as long as its slowest working member; members the core cannot speak fail untested.
        // Results are reported in member order.
        std::vector<std::optional<std::optional<int>>> results(members.size());
        std::size_t next = 0;
        std::size_t reported = 0;
        auto report = [&] {
            // An empty outer optional means not finished, an empty inner one means no delay. If
            // member 2 finishes first, it waits here until 0 and 1 are in, then all three go out.
            for (; reported < results.size() && results[reported]; ++reported) {
                const auto& delay = *results[reported];
                runtime->recordDelay(members[reported], delay);
                emitEvent(
                    "delay", Json { { "name", members[reported] }, { "url", url }, { "value", delay.value_or(-1) } });
            }
        };
        const std::function<asio::awaitable<bool>()> step = [&]() -> asio::awaitable<bool> {
            if (next >= members.size() || generation != m_checkGeneration)
                co_return false;
            const std::size_t i = next++;
            std::optional<int> delay;
            if (!runtime->unusable(members[i])) {
                try {
                    delay = co_await runtime->testDelay(members[i], url, timeout);
                } catch (const std::exception& e) {
                    Log::warning("delay test of '" + members[i] + "' failed: " + e.what());
                }
            }
            // The checks may have been stopped during the test, so a late result is dropped
            // unreported.
            if (generation != m_checkGeneration)
                co_return false;
            results[i] = delay;
            report();
            co_return true;
        };
        co_await runWorkers(std::min<std::size_t>(members.size(), maxParallelChecks), step);
        if (generation != m_checkGeneration)
            co_return;
        // The interval counts from the end of a round: 300 s after a 5 s round gives a start every
        // 305 s.
        timer->expires_after(interval);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

} // namespace tarnvik
