/*
 * Checks and grants the core's root rights by running stat and osascript through a replaceable
 * runner, and passes closing and hiding on to the main window. authorizeCore asks checkIsAdmin
 * first and prompts only when that says no. Path, tools, runner and window are looked up on each
 * call, so a setter takes effect from the next one.
 */
#include "bridge/System.h"

#include "bridge/AppPath.h"
#include "bridge/WindowService.h"
#include "model/CommonPrint.h"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QSysInfo>

namespace orv {

System& System::instance()
{
    static System system;
    return system;
}

System::System()
    : m_corePath(&AppPath::corePath)
    , m_tools(&systemToolPaths)
{
}

QString System::corePath() const
{
    return m_corePath();
}

CommandRunner& System::runner() const
{
    return m_runner ? *m_runner : processRunner();
}

bool System::isAuthorisedStatOutput(const QString& output)
{
    // "%Su:%Sg %Sp": the owner and group exactly, then the symbolic mode (-rwsr-sr-x).
    const QString text = output.trimmed();
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0 || QStringView(text).left(space) != QLatin1String("root:admin"))
        return false;
    const QStringView mode = QStringView(text).mid(space + 1);
    // In -rwsr-sr-x, places 1 to 3 are the owner's rws, and 5 and 8 are the write places of group
    // and others; ten characters keep both indexes in range. A capital S, set-user-ID without
    // execute, does not pass.
    if (mode.size() < 10)
        return false;
    // A core that group or others may rewrite would run their code as root.
    return mode.mid(1, 3) == QLatin1String("rws") && mode[5] != QLatin1Char('w') && mode[8] != QLatin1Char('w');
}

QString System::shellQuote(const QString& text)
{
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString System::authorizeScript(const QString& corePath)
{
    const QString path = shellQuote(corePath);
    // The owner changes first because chown can clear the set-ID bits that chmod then sets.
    const QString shell = QStringLiteral("chown root:admin ") + path + QStringLiteral("; chmod +sx ") + path;
    QString literal = shell;
    // Backslashes go first; otherwise those added before double quotes would themselves be doubled
    // and end the AppleScript string early.
    literal.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    literal.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("do shell script \"") + literal + QStringLiteral("\" with administrator privileges");
}

QCoro::Task<bool> System::checkIsAdmin()
{
    const QStringList arguments{QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), corePath()};
    try {
        const Future<CommandResult> running = runner().run(m_tools().stat, arguments);
        const CommandResult result = co_await running;
        // The exit code is not consulted: a stat that fails and prints nothing gives empty output,
        // which the test turns down.
        co_return isAuthorisedStatOutput(QString::fromLocal8Bit(result.standardOutput));
    } catch (const CommandStartError& e) {
        // Without the tool nothing can be verified; the caller then treats TUN as off.
        commonPrint().log(QString::fromStdString(e.what()));
        co_return false;
    }
}

QCoro::Task<AuthorizeCode> System::authorizeCore()
{
    QCoro::Task<bool> checking = checkIsAdmin();
    if (co_await checking)
        co_return AuthorizeCode::none;
    const QStringList arguments{QStringLiteral("-e"), authorizeScript(corePath())};
    try {
        const Future<CommandResult> running = runner().run(m_tools().osascript, arguments);
        const CommandResult result = co_await running;
        // Declining the administrator prompt makes osascript exit non-zero, so it is reported as
        // an error too.
        co_return result.exitCode == 0 ? AuthorizeCode::success : AuthorizeCode::error;
    } catch (const CommandStartError& e) {
        commonPrint().log(QString::fromStdString(e.what()));
        co_return AuthorizeCode::error;
    }
}

QCoro::Task<int> System::version()
{
    const int major = QOperatingSystemVersion::current().majorVersion();
    if (major >= 0)
        co_return major;
    // Linux keeps its own title bar: it answers as the last version whose windows keep theirs.
    co_return 10;
}

QCoro::Task<> System::exit()
{
    // Stands in while no window is set; static, so it outlives a suspended close().
    static HeadlessWindowService headless;
    QCoro::Task<> closing = (m_window ? m_window : &headless)->close();
    co_await closing;
}

QCoro::Task<> System::back()
{
    static HeadlessWindowService headless;
    QCoro::Task<> hiding = (m_window ? m_window : &headless)->hide();
    co_await hiding;
}

} // namespace orv
