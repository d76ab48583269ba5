#pragma once

#include "outbound/ProxyRuntime.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik {

// The automatic checks of the url-test, fallback and load-balance groups: each group's members
// tested at its interval, the delays recorded in the runtime and reported one by one.
class HealthChecks {
public:
    // A member's delay as a check found it: milliseconds, or nothing when it failed.
    using Report = std::function<void(const std::string& member, const std::string& url, std::optional<int> delay)>;

    HealthChecks(boost::asio::any_io_executor executor, Report report);
    ~HealthChecks();
    HealthChecks(const HealthChecks&) = delete;
    HealthChecks& operator=(const HealthChecks&) = delete;

    // Starts over with the groups of runtime.
    void start(std::shared_ptr<ProxyRuntime> runtime);
    void stop();

private:
    boost::asio::awaitable<void> loop(std::shared_ptr<ProxyRuntime> runtime, std::string group, unsigned generation);

    boost::asio::any_io_executor m_executor;
    Report m_report;
    unsigned m_generation = 0;
    std::vector<std::shared_ptr<boost::asio::steady_timer>> m_timers;
};

} // namespace tarnvik
