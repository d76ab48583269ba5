/*
 * Writes each line to stderr while echo is on, then hands it to the thread's innermost Held or,
 * without one, to the sink if one is set. Held objects form a per-thread stack through m_outer, so
 * they must be destroyed in reverse order, on the thread that made them. Lines taken with
 * release() reach the sink through pass().
 */
#include "base/Log.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace tarnvik {

namespace {
Log::Sink& sink()
{
    static Log::Sink instance;
    return instance;
}

thread_local Log::Held* held = nullptr;
std::atomic<bool> echo{true};
} // namespace

Log::Held::Held() : m_outer(held)
{
    held = this;
}

Log::Held::~Held()
{
    held = m_outer;
}

std::vector<std::pair<LogLevel, std::string>> Log::Held::release()
{
    // Lines still here when the Held is destroyed never reach the sink.
    return std::exchange(m_lines, {});
}

// Goes straight to the sink, even while a Held is alive on the calling thread.
void Log::pass(const std::vector<std::pair<LogLevel, std::string>>& lines)
{
    if (!sink())
        return;
    for (const auto& [level, message] : lines)
        sink()(level, message);
}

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
        if (logLevelName(level) == text)
            return level;
    }
    return std::nullopt;
}

void Log::setSink(Sink s)
{
    sink() = std::move(s);
}

void Log::setEcho(bool on)
{
    echo = on;
}

void Log::write(LogLevel level, const std::string& message)
{
    if (echo) {
        // data() suits %s because each name is a whole literal, so a null ends it.
        std::fprintf(stderr, "[TarnvikCore] %s: %s\n", logLevelName(level).data(), message.c_str());
        std::fflush(stderr);
    }
    if (held)
        held->m_lines.emplace_back(level, message);
    else if (sink())
        sink()(level, message);
}

} // namespace tarnvik
