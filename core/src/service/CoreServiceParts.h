#pragma once

// What the files of the core service (CoreService.cpp, CoreMethods.cpp, Updates.cpp) share: the
// JSON forms of requests and replies, and the helper thread.

#include "base/BoundedJson.h"
#include "base/Log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnvik::service {

using Json = nlohmann::ordered_json;

inline std::string dump(const Json& value)
{
    // Names from profiles are not guaranteed to be valid UTF-8; never fail on them.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline std::string textData(const Json& data)
{
    return data.is_string() ? data.get<std::string>() : std::string();
}

// Parameter records arrive as JSON text inside "data".
inline std::optional<Json> recordData(const Json& data)
{
    if (!data.is_string())
        return std::nullopt;
    try {
        auto parsed = parseBoundedJson(data.get<std::string>());
        if (!parsed.tooDeep && parsed.value.is_object())
            return std::move(parsed.value);
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

inline std::string stringField(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs work on the helper thread and resumes the caller where it was, with its result (or its
// exception). What work logs there reaches the client from here, in order.
template <class F> boost::asio::awaitable<std::invoke_result_t<F&>> onHelper(boost::asio::thread_pool& helper, F& work)
{
    using Result = std::invoke_result_t<F&>;
    std::optional<Result> value;
    std::exception_ptr error;
    std::vector<std::pair<LogLevel, std::string>> lines;
    auto job = [&]() -> boost::asio::awaitable<void> {
        Log::Held held;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        lines = held.release();
        co_return;
    };
    co_await boost::asio::co_spawn(helper, job, boost::asio::use_awaitable);
    Log::pass(lines);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

// As onHelper, but the caller waits only until deadline: then it resumes with nothing. Work that
// has not begun by then is skipped; work under way runs to its end, and its result and what it
// logged are let go of.
template <class F>
boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> onHelperUntil(
    boost::asio::thread_pool& helper, F work, std::chrono::steady_clock::time_point deadline)
{
    using Result = std::invoke_result_t<F&>;
    struct State {
        State(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::time_point at)
            : wake(executor, at)
        {
        }
        boost::asio::steady_timer wake; // the caller's thread only
        bool done = false; // the caller's thread only
        std::atomic<bool> abandoned { false };
        std::optional<Result> value;
        std::exception_ptr error;
        std::vector<std::pair<LogLevel, std::string>> lines;
    };
    const auto executor = co_await boost::asio::this_coro::executor;
    auto state = std::make_shared<State>(executor, deadline);
    boost::asio::post(helper, [state, executor, work = std::move(work)]() mutable {
        if (!state->abandoned.load()) {
            Log::Held held;
            try {
                state->value.emplace(work());
            } catch (...) {
                state->error = std::current_exception();
            }
            state->lines = held.release();
        }
        // What the work wrote is read where this lands, after it.
        boost::asio::post(executor, [state] {
            state->done = true;
            state->wake.cancel();
        });
    });
    co_await state->wake.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!state->done) {
        state->abandoned = true;
        co_return std::nullopt;
    }
    Log::pass(state->lines);
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

} // namespace tarnvik::service
