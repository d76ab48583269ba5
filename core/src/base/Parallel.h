#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstddef>
#include <functional>

namespace tarnvik {

// Runs step in width coroutines side by side on the caller's executor, each calling it again
// until it answers false. step must not throw: one failing worker would cancel the others.
inline boost::asio::awaitable<void> runWorkers(std::size_t width, const std::function<boost::asio::awaitable<bool>()>& step)
{
    using namespace boost::asio::experimental::awaitable_operators;
    if (width <= 1) {
        while (co_await step()) {
        }
        co_return;
    }
    const std::size_t half = width / 2;
    co_await (runWorkers(half, step) && runWorkers(width - half, step));
}

} // namespace tarnvik
