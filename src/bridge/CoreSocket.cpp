/*
 * Carries bytes over a non-blocking Unix socket, driven by event loop notifiers. Outgoing bytes
 * pass through one queue, m_pending, with m_pendingOffset marking how much the kernel has already
 * taken; write(), endOfPass() and onWritable() all drain it through flushPending(). Incoming bytes
 * are emitted in chunks as they arrive, without regard to message boundaries. A descriptor of -1
 * means closed, and the handlers test for it before they touch the socket.
 */
#include "bridge/CoreSocket.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv {

namespace {
constexpr qsizetype kReadBytes = 64 * 1024;

QString errnoText(const char* what, int error)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

CoreSocket::CoreSocket(int descriptor, QObject* parent) : QObject(parent), m_fd(descriptor)
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_buffer.resize(kReadBytes);
    m_read = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_read, &QSocketNotifier::activated, this, &CoreSocket::onReadable);
    m_write = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_write->setEnabled(false);
    connect(m_write, &QSocketNotifier::activated, this, &CoreSocket::onWritable);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CoreSocket::endOfPass);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &CoreSocket::endOfPass);
    }
}

CoreSocket::~CoreSocket()
{
    close();
}

void CoreSocket::close()
{
    if (m_fd < 0)
        return;
    // Switched off before the descriptor is closed: its number can be reused at once, and a live
    // notifier would then watch an unrelated file.
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
    m_pendingOffset = 0;
}

void CoreSocket::write(const QByteArray& bytes)
{
    if (m_fd < 0 || bytes.isEmpty())
        return;
    // If A, B and C are written in one pass to an empty queue, A is sent at once, B and C are
    // appended, and endOfPass() sends those two together.
    if (!m_pending.isEmpty() || m_sentThisPass) {
        m_pending.append(bytes); // behind what is already waiting, in order
        return;
    }
    m_sentThisPass = true;
    m_pending = bytes;
    m_pendingOffset = 0;
    sendPending();
}

void CoreSocket::endOfPass()
{
    m_sentThisPass = false;
    // While the write notifier is on, the kernel's buffer is full: it sends when there is room.
    if (m_fd >= 0 && !m_pending.isEmpty() && !m_write->isEnabled())
        sendPending();
}

void CoreSocket::sendPending()
{
    // flushPending() also returns true when the kernel's buffer is full; bytes left in the queue
    // tell that case from a finished send.
    if (flushPending() && !m_pending.isEmpty())
        m_write->setEnabled(true);
}

bool CoreSocket::flushPending()
{
    while (m_pendingOffset < m_pending.size()) {
        const ssize_t n = ::send(m_fd, m_pending.constData() + m_pendingOffset, size_t(m_pending.size() - m_pendingOffset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // If the kernel takes 60 of 100 bytes, the offset becomes 60 and the next send offers
            // the remaining 40.
            m_pendingOffset += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the rest when the socket takes more
        failLater(errnoText("write to the core failed", errno));
        return false;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    return true;
}

void CoreSocket::onWritable()
{
    if (m_fd < 0)
        return;
    if (flushPending() && m_pending.isEmpty())
        m_write->setEnabled(false);
}

void CoreSocket::onReadable()
{
    if (m_fd < 0)
        return;
    // One read per activation: the notifier fires again while bytes remain, so other events get a
    // turn between chunks.
    const ssize_t n = ::recv(m_fd, m_buffer.data(), size_t(m_buffer.size()), MSG_DONTWAIT);
    if (n > 0) {
        emit received(QByteArray(m_buffer.constData(), n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Saved first, because the calls below may overwrite errno.
    const int error = errno;
    // A socket whose peer has closed stays readable, so an enabled notifier would keep firing.
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    if (n == 0)
        emit peerClosed();
    else
        emit failed(errnoText("read from the core failed", error));
}

void CoreSocket::failLater(const QString& text)
{
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    m_pending.clear(); // nothing more goes out on a failed socket
    m_pendingOffset = 0;
    // Reported from the event loop: the writer may be in the middle of a handler of this link.
    QTimer::singleShot(0, this, [this, text] {
        // The timer's context object drops the call if the socket object is destroyed first; this
        // test covers a close() in between.
        if (m_fd >= 0)
            emit failed(text);
    });
}

} // namespace orv
