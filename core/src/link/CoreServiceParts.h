#pragma once

// What the files of the core service (CoreService.cpp, CoreMethods.cpp, ProviderUpdates.cpp,
// DelayChecks.cpp) share: the JSON forms of requests and replies, and the helper thread.

#include "base/BoundedJson.h"
#include "base/Log.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <exception>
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

} // namespace tarnvik::service
