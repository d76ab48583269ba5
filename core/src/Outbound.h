#pragma once

#include "ProfileParser.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

// One way out of the core: a proxy of the profile or a built-in (DIRECT, REJECT).
// The data plane adds the dialling; the control plane only needs delay tests.
class Outbound {
public:
    virtual ~Outbound() = default;

    // The kind shown to the client ("Shadowsocks", "Direct", …).
    virtual std::string_view kind() const = 0;

    // Round trip of one request to the URL through this outbound, in milliseconds;
    // nullopt when the outbound cannot reach it within the time-out.
    virtual boost::asio::awaitable<std::optional<int>> urlTest(std::string url, std::chrono::milliseconds timeout) = 0;
};

std::unique_ptr<Outbound> makeOutbound(const ProxySpec& spec);
std::unique_ptr<Outbound> makeBuiltinOutbound(std::string_view name);

} // namespace tarnvik
