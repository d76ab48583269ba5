/*
 * Keeps http rule providers fresh with one coroutine each, which downloads when due, hands the
 * staged file to the take hook and sleeps for the interval. m_generation ties them together: stop
 * raises it, and a loop holding an older number finds out through current and ends. There is no
 * lock around m_generation and m_timers, so start, stop and the loops must not run at the same
 * time.
 */
#include "providers/RuleProviderUpdates.h"

#include "base/Log.h"
#include "rules/GeoDownload.h"

#include <boost/asio.hpp>

#include <chrono>
#include <system_error>

namespace tarnvik {

namespace asio = boost::asio;

RuleProviderUpdates::RuleProviderUpdates(asio::any_io_executor executor, Hooks hooks)
    : m_executor(std::move(executor)), m_hooks(std::move(hooks))
{
}

RuleProviderUpdates::~RuleProviderUpdates()
{
    try {
        stop();
    } catch (...) {
        // Nothing is left to tell at the end; what was running ends with its executor.
    }
}

void RuleProviderUpdates::start()
{
    stop();
    const auto set = m_hooks.providers();
    if (!set)
        return;
    // Read after stop has raised it, so the new loops match and the earlier ones do not.
    const unsigned generation = m_generation;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& p : set->rule) {
        if (p.def.vehicle != "http" || p.file.empty())
            continue;
        bool due = !p.loaded;
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(p.file, ec);
        // With an interval of 3600, a file 4000 seconds old is due at once. One 600 seconds old
        // waits a full interval first and is fetched at about 4200.
        if (!ec && p.def.interval > 0 && now - written >= std::chrono::seconds(p.def.interval))
            due = true;
        asio::co_spawn(m_executor, loop(p.def.name, due, generation), asio::detached);
    }
}

void RuleProviderUpdates::stop()
{
    // Cancelling wakes only loops asleep on a timer; one inside a download or a take learns of the
    // stop from the changed number.
    ++m_generation;
    for (auto& timer : m_timers)
        timer->cancel();
    m_timers.clear();
}

// The returned pointer leads into the set that hold keeps alive, so it must not be used once hold
// is reset or refilled.
const RuleProviderState* RuleProviderUpdates::current(
    const std::string& name, unsigned generation, std::shared_ptr<const ProviderSet>& hold) const
{
    if (generation != m_generation)
        return nullptr;
    hold = m_hooks.providers();
    return hold ? hold->ruleProvider(name) : nullptr;
}

// name is taken by value because the coroutine outlives the set it was started from.
asio::awaitable<void> RuleProviderUpdates::loop(std::string name, bool due, unsigned generation)
{
    auto timer = std::make_shared<asio::steady_timer>(m_executor);
    m_timers.push_back(timer);
    std::shared_ptr<const ProviderSet> hold;
    while (const RuleProviderState* state = current(name, generation, hold)) {
        const int interval = state->def.interval;
        if (due) {
            // Copies, since state is given up before the download that uses them.
            const std::string url = state->def.url;
            const std::filesystem::path file = state->file;
            // The download lands beside the file; it replaces it only once it is read as a rule
            // list of the set's behaviour.
            const std::filesystem::path staged = file.parent_path() / ("." + file.filename().string() + ".staged");
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            // A new profile applied while the download runs frees the old providers at once.
            state = nullptr;
            hold.reset();
            std::string error = co_await downloadFile(url, staged, m_hooks.userAgent(), m_hooks.net(), ruleProviderLimits);
            state = current(name, generation, hold);
            if (!state) {
                // take is not reached on this path, so the staged file is removed here.
                std::filesystem::remove(staged, ec);
                co_return;
            }
            const std::string inUse
                = state->loaded ? "; the " + std::to_string(state->count) + " rules in use stay" : "";
            if (error.empty()) {
                // Uses a holder of its own, so asking does not replace the set that state points
                // into.
                const auto live = [this, name, generation] {
                    std::shared_ptr<const ProviderSet> set;
                    return current(name, generation, set) != nullptr;
                };
                error = co_await m_hooks.take(*state, staged, live);
            }
            if (generation != m_generation)
                co_return;
            if (!error.empty())
                Log::warning(std::string("rule provider '").append(name).append("': ").append(error).append(inUse));
        }
        due = true;
        // Sleeping without the set lets a replaced one be freed; the next pass fetches the one in
        // force.
        hold.reset();
        if (interval <= 0)
            co_return;
        timer->expires_after(std::chrono::seconds(interval));
        // Cancellation arrives as an error value instead of an exception and ends the loop. A
        // failed download is also tried again only after this wait.
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
    }
}

} // namespace tarnvik
