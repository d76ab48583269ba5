#pragma once

#include "net/Net.h"
#include "providers/Providers.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnvik {

// The http rule providers of the applied profile, each downloaded when its file is missing or
// older than its interval, then every interval. A download lands beside the provider's file and
// is handed to the core, which reads it into the rules in force or refuses it.
class RuleProviderUpdates {
public:
    struct Hooks {
        // The providers in force; what the core replaces them with, a refresh goes on with.
        std::function<std::shared_ptr<const ProviderSet>()> providers;
        // How downloads find their hosts, and the User-Agent they send.
        std::function<NetSettingsPtr()> net;
        std::function<std::string()> userAgent;
        // Takes the download in staged for the provider current names; "" when its rules are in
        // force, else why it was refused (staged is gone then). live tells whether the refresh
        // still counts: once it does not, take drops it without a word.
        std::function<boost::asio::awaitable<std::string>(
            RuleProviderState current, std::filesystem::path staged, std::function<bool()> live)>
            take;
    };

    RuleProviderUpdates(boost::asio::any_io_executor executor, Hooks hooks);
    ~RuleProviderUpdates();
    RuleProviderUpdates(const RuleProviderUpdates&) = delete;
    RuleProviderUpdates& operator=(const RuleProviderUpdates&) = delete;

    // Starts over with the providers in force now.
    void start();
    void stop();

private:
    boost::asio::awaitable<void> loop(std::string name, bool due, unsigned generation);
    // The provider of that name in force, while the round of generation lasts; null after.
    const RuleProviderState* current(const std::string& name, unsigned generation,
                                     std::shared_ptr<const ProviderSet>& hold) const;

    boost::asio::any_io_executor m_executor;
    Hooks m_hooks;
    unsigned m_generation = 0;
    std::vector<std::shared_ptr<boost::asio::steady_timer>> m_timers;
};

} // namespace tarnvik
