#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

enum class LogLevel { debug, info, warning, error, silent };

std::string_view logLevelName(LogLevel level);
std::optional<LogLevel> parseLogLevel(std::string_view text);

// Every log line goes to stderr; the core service also forwards it to the client
// as a "log" event while the client has asked for logs.
class Log {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    static void setSink(Sink sink);
    static void write(LogLevel level, const std::string& message);

    static void debug(const std::string& message) { write(LogLevel::debug, message); }
    static void info(const std::string& message) { write(LogLevel::info, message); }
    static void warning(const std::string& message) { write(LogLevel::warning, message); }
    static void error(const std::string& message) { write(LogLevel::error, message); }
};

} // namespace tarnvik
