#include "bridge/ClashService.h"

#include "bridge/AppPath.h"
#include "bridge/ClashMessage.h"
#include "bridge/CoreErrorSink.h"
#include "bridge/CoreSocket.h"
#include "model/CommonPrint.h"
#include "model/Helpers.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

namespace {

// Without a controller: the notice goes to the log and the core is restarted here.
class LoggingSink final : public CoreErrorSink {
public:
    explicit LoggingSink(ClashService& service) : m_service(service) {}
    void showNotice(const QString& text) override { commonPrint().log(lcCoreLink(), text); }
    void restartCore() override { m_service.reStart(); }

private:
    ClashService& m_service;
};

// Hands each accepted connection over as its descriptor: the link runs on it directly.
class CoreServer final : public QLocalServer {
public:
    CoreServer(QObject* parent, std::function<void(int)> onIncoming)
        : QLocalServer(parent), m_onIncoming(std::move(onIncoming))
    {
    }

protected:
    void incomingConnection(quintptr descriptor) override { m_onIncoming(int(descriptor)); }

private:
    std::function<void(int)> m_onIncoming;
};

enum class PathHolder { none, ours, other };

// Who holds a name: nobody, this user with a socket or plain file (an earlier run's), or anything
// else (a file of another user, a link, a folder), which is never removed.
PathHolder holderOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? PathHolder::none : PathHolder::other;
    const bool kind = S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
    return kind && st.st_uid == ::geteuid() ? PathHolder::ours : PathHolder::other;
}

TimerSource& timersOf(const ClashService::Options& o)
{
    if (!o.timers)
        qFatal("The core link was built without a timer source");
    return *o.timers;
}

ClashService::Options withDefaults(ClashService::Options o)
{
    if (o.socketPath.isEmpty())
        o.socketPath = unixSocketPath();
    if (o.corePath.isEmpty())
        o.corePath = AppPath::corePath();
    return o;
}

} // namespace

ClashService::ClashService(const Options& options, ClashMessage& messages)
    : ClashHandlerInterface(messages, timersOf(options))
    , m_options(withDefaults(options))
    , m_defaultSink(std::make_unique<LoggingSink>(*this))
{
    m_choosesPath = options.socketPath.isEmpty();
    m_sink = m_defaultSink.get();
}

ClashService::ClashService(const Options& options) : ClashService(options, ClashMessage::instance()) {}

ClashService::~ClashService()
{
    destroySocket();
    const auto processes = findChildren<QProcess*>();
    for (QProcess* p : processes) {
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(1000);
            }
        }
    }
    if (m_server && m_server->isListening()) {
        m_server->close();
        removeOwnSocket();
    }
}

void ClashService::removeOwnSocket()
{
    if (std::exchange(m_bound, false))
        QFile::remove(m_options.socketPath);
}

void ClashService::start()
{
    // The exit of a client closes the socket and stops the core; a client started after it over
    // the same link binds the socket again and starts a core of its own.
    if (m_server && !m_server->isListening()) {
        delete std::exchange(m_server, nullptr);
        m_serverCompleter = Completer<bool>();
    }
    initServer();
    if (!m_process && !m_isStarting)
        reStart();
}

void ClashService::setErrorSink(CoreErrorSink* sink)
{
    m_sink = sink ? sink : m_defaultSink.get();
}

qint64 ClashService::corePid() const
{
    return m_process ? m_process->processId() : 0;
}

void ClashService::initServer()
{
    if (m_server)
        return;
    m_server = new CoreServer(this, [this](int descriptor) { onNewConnection(descriptor); });
    // Owner-only: created in a private folder with these permissions and moved into place.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Another local user may have made the name first. Only a socket of our own (left by an
    // earlier run) is replaced; any other file is left alone and the run takes another number.
    for (int tries = 0; m_choosesPath && holderOf(m_options.socketPath) == PathHolder::other && tries < 100; ++tries)
        m_options.socketPath = otherUnixSocketPath();
    const PathHolder holder = holderOf(m_options.socketPath);
    if (holder == PathHolder::other) {
        const QString text = QStringLiteral("The core socket cannot be bound: ") + m_options.socketPath
            + QStringLiteral(" is a file that is not ours");
        commonPrint().log(lcCoreLink(), text);
        m_sink->showNotice(text);
        m_serverCompleter.complete(false);
        return;
    }
    if (holder == PathHolder::ours)
        QLocalServer::removeServer(m_options.socketPath);
    if (!m_server->listen(m_options.socketPath)) {
        const QString text = QStringLiteral("The core socket cannot be bound: ") + m_server->errorString();
        commonPrint().log(lcCoreLink(), text);
        m_sink->showNotice(text);
        m_serverCompleter.complete(false);
        return;
    }
    m_bound = true;
    QFile::setPermissions(m_options.socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_serverCompleter.complete(true);
}

bool ClashService::peerIsOurCore(int descriptor) const
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return false;
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid() && qint64(cred.pid) == m_process->processId();
}

void ClashService::onNewConnection(int descriptor)
{
    if (!peerIsOurCore(descriptor)) {
        commonPrint().log(lcCoreLink(), QStringLiteral("Refused a connection to the core socket from another process"));
        ::close(descriptor);
        return;
    }
    // A newer connection of our core replaces the older one.
    destroySocket();
    attach(new CoreSocket(descriptor, this));
}

void ClashService::attach(CoreSocket* socket)
{
    m_socket = socket;
    m_framer = std::make_unique<LineFramer>();
    connect(socket, &CoreSocket::received, this, [this, socket](const QByteArray& bytes) { readFrom(socket, bytes); });
    connect(socket, &CoreSocket::peerClosed, this, [this, socket] {
        if (socket != m_socket || !m_framer)
            return;
        // A reply handled here may resume a waiter that shuts the link down or replaces it
        // (quitting does): after each step the link is checked again, as the read path does.
        if (auto last = m_framer->finish()) {
            handleLine(*last);
            if (socket != m_socket)
                return;
        }
        destroySocket();
        onLinkFailure(QStringLiteral("The core closed its connection"));
    });
    connect(socket, &CoreSocket::failed, this, [this, socket](const QString& text) {
        if (socket != m_socket)
            return;
        destroySocket();
        onLinkFailure(text);
    });
    // Requests issued while no core was connected, in the order they were issued.
    const QStringList waiting = std::exchange(m_outbox, {});
    for (const QString& line : waiting)
        sendMessage(line);
}

void ClashService::readFrom(CoreSocket* socket, const QByteArray& bytes)
{
    if (socket != m_socket || !m_framer)
        return;
    receive(bytes);
}

void ClashService::receive(const QByteArray& bytes)
{
    if (!m_framer)
        m_framer = std::make_unique<LineFramer>();
    const CoreSocket* socket = m_socket;
    const QStringList lines = m_framer->feed(bytes);
    if (const int dropped = m_framer->takeDropped())
        commonPrint().log(lcCoreLink(),
            QStringLiteral("Dropped %1 line(s) from the core longer than %2 MiB")
                .arg(dropped)
                .arg(kCoreLineLimit / (1024 * 1024)));
    for (const QString& line : lines) {
        handleLine(line);
        if (socket != m_socket)
            return; // a handler replaced the link
    }
}

void ClashService::handleLine(const QString& line)
{
    const std::string raw = line.trimmed().toStdString();
    JsonRefusal why;
    Json json = tryParseJson(raw, &why);
    if (json.is_discarded() || !json.is_object()) {
        const QString reason = json.is_discarded() ? QString::fromStdString(why.text) : QStringLiteral("not an object");
        commonPrint().log(lcCoreLink(), QStringLiteral("Skipped a line from the core that is not a JSON object (") + reason
            + QStringLiteral("): ") + line.trimmed().left(80));
        return;
    }
    ActionResult result;
    try {
        result = fromJson<ActionResult>(json);
    } catch (const std::exception& e) {
        commonPrint().log(
            lcCoreLink(), QStringLiteral("Skipped an unreadable reply from the core: ") + QString::fromUtf8(e.what()));
        return;
    }
    handleResult(result);
}

void ClashService::sendMessage(const QString& line)
{
    if (!m_socket) {
        m_outbox.append(line);
        return;
    }
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    m_socket->write(bytes);
}

void ClashService::destroySocket()
{
    if (!m_socket)
        return;
    CoreSocket* socket = std::exchange(m_socket, nullptr);
    m_framer.reset();
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    linkLost();
}

void ClashService::stopProcess(QProcess* process)
{
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    // A core that ignores SIGTERM is not left behind.
    QTimer::singleShot(5000, process, [process] { process->kill(); });
}

QCoro::Task<bool> ClashService::shutdown()
{
    destroySocket();
    if (m_process)
        stopProcess(std::exchange(m_process, nullptr));
    co_return true;
}

QCoro::Task<bool> ClashService::reStart()
{
    if (m_isStarting)
        co_return false;
    m_isStarting = true;
    // The old core's link goes even when the old core has already exited.
    QCoro::Task<bool> stopping = shutdown();
    co_await stopping;
    Future<bool> binding = m_serverCompleter.future();
    const bool bound = co_await binding;
    if (!bound) {
        m_isStarting = false;
        co_return false;
    }
    auto* process = new QProcess(this);
    process->setProgram(m_options.corePath);
    process->setArguments({m_options.socketPath});
    // The core's output is not used; nothing is left to fill a pipe.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own process group: a terminal's Ctrl-C reaches the client, which stops the core.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != m_process)
            return;
        m_process = nullptr;
        process->deleteLater();
        destroySocket(); // its link dies with it
        onLinkFailure(status == QProcess::CrashExit ? QStringLiteral("The core crashed")
                                                    : QStringLiteral("The core exited with code %1").arg(code));
    });
    m_process = process;
    process->start();
    if (!process->waitForStarted(10000)) {
        commonPrint().log(lcCoreProcess(), QStringLiteral("The core cannot be started: ") + process->errorString());
        process->disconnect(this);
        m_process = nullptr;
        process->deleteLater();
        m_isStarting = false;
        co_return false;
    }
    m_failureReported = false;
    m_isStarting = false;
    co_return true;
}

QCoro::Task<bool> ClashService::destroy()
{
    Future<bool> binding = m_serverCompleter.future();
    co_await binding;
    if (m_server)
        m_server->close();
    removeOwnSocket();
    co_return true;
}

QCoro::Task<bool> ClashService::preload()
{
    Future<bool> binding = m_serverCompleter.future();
    co_return co_await binding;
}

void ClashService::onLinkFailure(const QString& text)
{
    commonPrint().log(lcCoreProcess(), text);
    // One report per failure: a dying core both drops the link and exits.
    if (m_failureReported)
        return;
    m_failureReported = true;
    const Millis now = m_options.timers->now();
    while (!m_restarts.isEmpty() && now - m_restarts.first() > m_options.quickRestartWindow)
        m_restarts.removeFirst();
    m_sink->showNotice(text);
    if (m_restarts.size() >= m_options.maxQuickRestarts) {
        commonPrint().log(lcCoreProcess(), QStringLiteral("The core keeps stopping; it is not restarted again"));
        return;
    }
    m_restarts.append(now);
    m_sink->restartCore();
}

} // namespace orv
