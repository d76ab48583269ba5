/*
 * Carries links from a later copy of the client to the running one over a local socket, one line
 * per connection. listen() claims the socket path, accept() turns away peers with another user id,
 * and read() waits for a whole line before it signals. On the other side forward() writes that
 * line and leaves. A link from the program's own arguments does not use the socket: it is put in
 * the pending list and stays there until takePending() collects it.
 */
#include "bridge/AppLinks.h"

#include "model/CommonPrint.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace orv {

namespace {
const QString kScheme = QStringLiteral("orvane");

// The kernel supplies the peer's user id, so the peer cannot simply claim one. A closed socket or
// a failed query counts as a mismatch.
bool peerHasUid(QLocalSocket* socket, uid_t uid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const auto fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == uid;
}
} // namespace

AppLinks::AppLinks(QObject* parent) : QObject(parent), m_allowedUid(::getuid()) {}

AppLinks::~AppLinks()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

// listen() and forward() both default to this path, which is how a later copy finds the first.
QString AppLinks::defaultSocketPath()
{
    // Qt makes sure the runtime folder exists and only its user may enter it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("orvane-links.sock"));
}

bool AppLinks::listen(const QString& socketPath)
{
    // A second call does not move the server: the new path is ignored and the present state
    // returned.
    if (m_server)
        return m_server->isListening();
    {
        // A socket file that nobody answers on is left over from a crash.
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        // An answer means a live copy owns the path, so its socket file must be left alone.
        if (probe.waitForConnected(500))
            return false;
    }
    // Only reached when nobody answered; a leftover file would make listen() below fail.
    QLocalServer::removeServer(socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        commonPrint().log(QStringLiteral("link socket: ") + server->errorString());
        delete server;
        return false;
    }
    QFile::setPermissions(server->fullServerName(), QFile::ReadOwner | QFile::WriteOwner);
    // Set only after success, so a failed call can be repeated and socketPath() stays empty until
    // then.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &AppLinks::accept);
    return true;
}

QString AppLinks::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void AppLinks::setInitialLink(const QString& link)
{
    if (!link.isEmpty())
        m_pending.append(link);
}

QStringList AppLinks::takePending()
{
    // Empties the list as it is read, so a second call returns nothing.
    return std::exchange(m_pending, {});
}

void AppLinks::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerHasUid(socket, m_allowedUid)) {
            commonPrint().log(QStringLiteral("link from another user refused"));
            socket->abort();
            socket->deleteLater();
            emit refused();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that came before readyRead was connected raise no new signal, so they are looked
        // at right away.
        read(socket);
    }
}

// The bound is 65536 bytes without the line break. With 65536 bytes and no break the line is still
// incomplete; one more byte without a break makes it too long.
AppLinks::LinkLine AppLinks::readLinkLine(QByteArrayView received)
{
    // One link per connection, ended by a line break within the bound.
    const QByteArrayView head = received.first(std::min(received.size(), kMaxLinkBytes + 1));
    const qsizetype end = head.indexOf('\n');
    if (end >= 0)
        return {LinkLine::Kind::link, QString::fromUtf8(head.first(end)).trimmed()};
    if (received.size() > kMaxLinkBytes)
        return {LinkLine::Kind::tooLong, {}};
    return {};
}

void AppLinks::read(QLocalSocket* socket)
{
    // Peeking leaves the bytes in the buffer, so the next call sees the line from its start again.
    // The extra byte is what lets readLinkLine tell a full line from one too long.
    const LinkLine line = readLinkLine(socket->peek(kMaxLinkBytes + 1));
    if (line.kind == LinkLine::Kind::incomplete)
        return;
    if (line.kind == LinkLine::Kind::tooLong) {
        commonPrint().log(QStringLiteral("link socket: a line longer than a link is refused"));
        socket->abort();
        return;
    }
    socket->disconnectFromServer();
    // Sent before the link and also for an empty line, so a launch without a link still brings the
    // client forward.
    emit reopenRequested();
    if (!line.link.isEmpty())
        emit linkReceived(line.link);
}

bool AppLinks::forward(const QString& link, const QString& socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray line = link.toUtf8();
    // A break inside the link would end the line early: "a\nb" is sent as "ab" and one final
    // break.
    line.replace('\n', QByteArray());
    line.append('\n');
    socket.write(line);
    // The timeout applies to each wait, so a slow write may take longer than timeoutMs in total.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QString AppLinks::linkFromArguments(const QStringList& arguments)
{
    // The first argument is the program itself and is skipped.
    for (const QString& argument : arguments.mid(1)) {
        if (argument.startsWith(kScheme + QStringLiteral("://"), Qt::CaseInsensitive))
            return argument;
    }
    return {};
}

QString AppLinks::desktopEntry(const QString& exec)
{
    // Exec quoting first (backslash, quote, backtick, dollar), then the file's own string
    // escaping of backslashes; a percent sign would be a field code.
    QString quoted;
    // A dollar sign becomes two backslashes and the dollar, a backslash becomes four, a percent
    // sign two. Line breaks are dropped, as one would end the Exec line.
    for (const QChar c : exec) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            quoted += c;
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvane\n"
                          "Exec=\"")
        + quoted
        + QStringLiteral("\" %u\n"
                         "Terminal=false\n"
                         "NoDisplay=true\n"
                         "MimeType=x-scheme-handler/orvane;\n");
}

} // namespace orv
