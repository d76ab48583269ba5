#pragma once

// Core authorisation and the small system queries. The core needs root rights to open the TUN
// interface; they are granted once, through the administrator prompt, by giving the executable
// to root:admin with the set-user-ID and set-group-ID bits, so later starts need no prompt.

#include "bridge/CommandRunner.h"
#include "model/Enums.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace orv {

class WindowService;

class System {
public:
    using PathSource = std::function<QString()>;
    using ToolSource = std::function<SystemToolPaths()>;

    static System& instance();

    // True when the core executable belongs to root:admin, its owner may read, write and
    // set-user-ID-execute it, and neither group nor others may write it.
    QCoro::Task<bool> checkIsAdmin();
    // none when already authorised; otherwise the administrator prompt: success or error.
    QCoro::Task<AuthorizeCode> authorizeCore();
    // The operating system's major version.
    QCoro::Task<int> version();
    // Closes the main window, which ends the process.
    QCoro::Task<> exit();
    // Hides the main window; the process keeps running.
    QCoro::Task<> back();

    // The test of the `stat` output ("root:admin -rwsr-sr-x").
    static bool isAuthorisedStatOutput(const QString& output);
    // A word the shell takes literally: single quotes, each inner quote as '\''.
    static QString shellQuote(const QString& text);
    // The script handed to osascript for the core at `corePath`.
    static QString authorizeScript(const QString& corePath);

    // Wiring: where the core lives, where the tools are, how they run, and the main window.
    void setCorePathSource(PathSource source) { m_corePath = std::move(source); }
    void setToolSource(ToolSource source) { m_tools = std::move(source); }
    void setRunner(CommandRunner* runner) { m_runner = runner; }
    void setWindow(WindowService* window) { m_window = window; }

private:
    System();
    QString corePath() const;
    CommandRunner& runner() const;

    PathSource m_corePath;
    ToolSource m_tools;
    CommandRunner* m_runner = nullptr;
    WindowService* m_window = nullptr;
};

inline System& system()
{
    return System::instance();
}

} // namespace orv
