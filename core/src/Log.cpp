/*
 * Writes each message to stderr and then to one replaceable callback, and converts levels to names
 * and back, with logLevelName as the single table for both directions.
 */
#include "Log.h"

#include <cstdio>
#include <utility>

namespace tarnvik {

namespace {
Log::Sink& sink()
{
    static Log::Sink instance;
    return instance;
}
} // namespace

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::silent: return "silent";
    }
    return "info";
}

std::optional<LogLevel> parseLogLevel(std::string_view text)
{
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent}) {
        // The match is exact and case-sensitive: "info" gives a level, "Info" gives nullopt.
        if (logLevelName(level) == text)
            return level;
    }
    return std::nullopt;
}

void Log::setSink(Sink s)
{
    sink() = std::move(s);
}

void Log::write(LogLevel level, const std::string& message)
{
    // data() works as a C string here because logLevelName returns views of whole literals, which
    // end in a null.
    std::fprintf(stderr, "[TarnvikCore] %s: %s\n", logLevelName(level).data(), message.c_str());
    std::fflush(stderr);
    if (sink())
        sink()(level, message);
}

} // namespace tarnvik
