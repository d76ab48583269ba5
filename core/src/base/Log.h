#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // Whether lines also go to stderr (on unless turned off, e.g. by a fuzz run that logs every
    // rejected input).
    static void setEcho(bool echo);
    static void write(LogLevel level, const std::string& message);

    // While one is alive on a thread, lines written there reach stderr at once but are kept
    // from the sink; release() hands them over to be passed on (with pass()) where the sink
    // may be called. Work done on a helper thread logs through one.
    class Held {
    public:
        Held();
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        std::vector<std::pair<LogLevel, std::string>> release();

    private:
        friend class Log;
        std::vector<std::pair<LogLevel, std::string>> m_lines;
        Held* m_outer;
    };
    // Lines held elsewhere, to the sink only (stderr has them).
    static void pass(const std::vector<std::pair<LogLevel, std::string>>& lines);

    static void debug(const std::string& message) { write(LogLevel::debug, message); }
    static void info(const std::string& message) { write(LogLevel::info, message); }
    static void warning(const std::string& message) { write(LogLevel::warning, message); }
    static void error(const std::string& message) { write(LogLevel::error, message); }
};

} // namespace tarnvik
