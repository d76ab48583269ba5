#pragma once

// External tools (networksetup, stat, osascript) are started directly with an argument list,
// never through a shell, so no character of an argument is ever interpreted. The runner is an
// interface so tests can count or refuse starts; the product uses ProcessRunner.

#include "model/Future.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace orv {

using Millis = std::chrono::milliseconds;

struct CommandResult {
    int exitCode = 0; // a crashed program reports -1
    QByteArray standardOutput;
};

// The program could not be started at all (missing, not executable).
class CommandStartError : public std::runtime_error {
public:
    explicit CommandStartError(const std::string& message) : std::runtime_error(message) {}
};

// The program was still running when its time limit ran out; it has been killed.
class CommandTimeoutError : public std::runtime_error {
public:
    explicit CommandTimeoutError(const std::string& message) : std::runtime_error(message) {}
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Starts at once; the future completes when the program has finished, or fails with
    // CommandStartError when it could not be started.
    virtual Future<CommandResult> run(const QString& program, const QStringList& arguments) = 0;
};

// Child processes of the Qt event loop: the client's environment and working directory,
// standard input empty, standard error discarded. With a time limit, a program still running
// when it runs out is killed and its future fails with CommandTimeoutError.
class ProcessRunner final : public CommandRunner {
public:
    explicit ProcessRunner(std::optional<Millis> limit = std::nullopt) : m_limit(limit) {}
    Future<CommandResult> run(const QString& program, const QStringList& arguments) override;

private:
    std::optional<Millis> m_limit;
};

// Without a limit: osascript waits for the user to type an administrator password.
CommandRunner& processRunner();
// For tools that answer at once (networksetup): a hung call must not hold up the calls
// queued behind it, quitting's restore of the system proxy above all.
CommandRunner& boundedProcessRunner();
inline constexpr Millis kToolTimeLimit{10'000};

// Where the system tools live. Each path can be overridden (ORVANE_NETWORKSETUP, ORVANE_STAT,
// ORVANE_OSASCRIPT) so a whole client can run against stand-ins; later this reads the
// deployment configuration instead.
struct SystemToolPaths {
    QString networksetup;
    QString stat;
    QString osascript;
};

SystemToolPaths systemToolPaths();

} // namespace orv
