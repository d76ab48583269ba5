/*
 * Runs a command line tool as a child process and turns its end into a single completion of a
 * future. run() connects the failure, finish and time-limit handlers before it starts the process;
 * the handler that ends the run copies the outcome into values, schedules the process object for
 * deletion and posts the completion to the application object. The two shared runners differ only
 * in whether a limit is set.
 */
#include "bridge/CommandRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QtGlobal>

#include <memory>

namespace orv {

Future<CommandResult> ProcessRunner::run(const QString& program, const QStringList& arguments)
{
    Completer<CommandResult> done;
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // The waiting side resumes from the event loop, never inside QProcess's own signal: it may
    // start further processes or end the loop that owns this one.
    const auto settle = [done](std::function<void(const Completer<CommandResult>&)> fn) {
        // Posted to the application object rather than to the process, which may already be
        // deleted when the call runs; fn therefore carries copies only.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, fn = std::move(fn)] { fn(done); },
                                  Qt::QueuedConnection);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, settle](QProcess::ProcessError error) {
        // FailedToStart is the one error with no finished() after it, so only it completes the
        // future here; doing the same for a crash would complete it twice.
        if (error != QProcess::FailedToStart)
            return; // a crash still ends in finished()
        const CommandStartError failure(
            QString(process->program() + QStringLiteral(": ") + process->errorString()).toStdString());
        process->deleteLater();
        settle([failure](const Completer<CommandResult>& c) { c.completeError(std::make_exception_ptr(failure)); });
    });
    // Set when the time limit killed the program: its end is then a failure, not a result.
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, process,
                     [process, settle, timedOut](int exitCode, QProcess::ExitStatus status) {
        // kill() ends in finished() with a crash status, so without this flag a timeout would pass
        // for a result with exit code -1.
        if (*timedOut) {
            const CommandTimeoutError failure(
                QString(process->program() + QStringLiteral(": no answer in time; stopped")).toStdString());
            process->deleteLater();
            settle([failure](const Completer<CommandResult>& c) { c.completeError(std::make_exception_ptr(failure)); });
            return;
        }
        CommandResult result{status == QProcess::NormalExit ? exitCode : -1, process->readAllStandardOutput()};
        process->deleteLater();
        settle([result](const Completer<CommandResult>& c) { c.complete(result); });
    });
    if (m_limit) {
        // A child of the process, so it is deleted with it. Should it fire between the program's
        // end and that deferred deletion, the state check keeps it from acting.
        auto* limit = new QTimer(process);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, process, [process, timedOut] {
            if (process->state() == QProcess::NotRunning)
                return;
            *timedOut = true;
            process->kill();
        });
        limit->start(*m_limit);
    }
    process->start(QIODevice::ReadOnly);
    return done.future();
}

CommandRunner& processRunner()
{
    static ProcessRunner runner;
    return runner;
}

CommandRunner& boundedProcessRunner()
{
    static ProcessRunner runner(kToolTimeLimit);
    return runner;
}

namespace {
QString overridable(const char* variable, const QString& fallback)
{
    // An unset variable and an empty one both read as empty, so either gives the fallback.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}
} // namespace

SystemToolPaths systemToolPaths()
{
    return SystemToolPaths{
        .networksetup = overridable("ORVANE_NETWORKSETUP", QStringLiteral("/usr/sbin/networksetup")),
        .stat = overridable("ORVANE_STAT", QStringLiteral("/usr/bin/stat")),
        .osascript = overridable("ORVANE_OSASCRIPT", QStringLiteral("/usr/bin/osascript")),
    };
}

} // namespace orv
