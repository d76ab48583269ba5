/*
 * Runs one endless coroutine per checked group: it tests the members, records and reports their
 * delays, then sleeps for the group's interval. Loops are ended by number: each carries the
 * generation it was started with and gives up once m_generation has moved on. Nothing here locks
 * m_generation or m_timers, so start(), stop() and the loops must take turns on one thread or
 * strand.
 */
#include "outbound/HealthChecks.h"

#include "base/Log.h"
#include "base/Parallel.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// Delay tests of one group that run at the same time.
constexpr std::size_t maxParallelChecks = 32;

} // namespace

HealthChecks::HealthChecks(asio::any_io_executor executor, Report report)
    : m_executor(std::move(executor)), m_report(std::move(report))
{
}

HealthChecks::~HealthChecks()
{
    stop();
}

void HealthChecks::start(std::shared_ptr<ProxyRuntime> runtime)
{
    // Comes before the null check, so start() with no runtime simply ends the running checks.
    stop();
    if (!runtime)
        return;
    const unsigned generation = m_generation;
    for (const auto* group : runtime->checkedGroups())
        asio::co_spawn(m_executor, loop(runtime, group->def.name, generation), asio::detached);
}

void HealthChecks::stop()
{
    // Cancelling wakes only loops asleep between rounds; one in the middle of a test has no
    // pending wait and learns from the new number that it is over.
    ++m_generation;
    for (auto& timer : m_timers)
        timer->cancel();
    m_timers.clear();
}

asio::awaitable<void> HealthChecks::loop(std::shared_ptr<ProxyRuntime> runtime, std::string groupName, unsigned generation)
{
    // Shared with m_timers, so the timer outlives the clear() in stop() until this loop has ended.
    auto timer = std::make_shared<asio::steady_timer>(m_executor);
    m_timers.push_back(timer);
    while (generation == m_generation) {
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
            // Stops at the first member without a result: if member 2 finishes before member 1,
            // its delay waits here and both go out once member 1 is done.
            for (; reported < results.size() && results[reported]; ++reported) {
                const auto& delay = *results[reported];
                runtime->recordDelay(members[reported], delay);
                m_report(members[reported], url, delay);
            }
        };
        const std::function<asio::awaitable<bool>()> step = [&]() -> asio::awaitable<bool> {
            if (next >= members.size() || generation != m_generation)
                co_return false;
            // Taken before the first suspension, so no two workers test the same member.
            const std::size_t i = next++;
            std::optional<int> delay;
            if (!runtime->unusable(members[i])) {
                try {
                    delay = co_await runtime->testDelay(members[i], url, timeout);
                } catch (const std::exception& e) {
                    Log::warning("delay test of '" + members[i] + "' failed: " + e.what());
                }
            }
            if (generation != m_generation)
                co_return false;
            results[i] = delay;
            report();
            co_return true;
        };
        co_await runWorkers(std::min<std::size_t>(members.size(), maxParallelChecks), step);
        if (generation != m_generation)
            co_return;
        timer->expires_after(interval);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

} // namespace tarnvik
