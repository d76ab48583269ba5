/*
 * Takes the lock with flock on an open file and keeps the descriptor in m_fd, so a repeated
 * acquire returns early and closing the descriptor gives the lock up.
 */
#include "bridge/SingleInstanceLock.h"

#include "model/CommonPrint.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orv {

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SingleInstanceLock& SingleInstanceLock::instance()
{
    static SingleInstanceLock lock;
    return lock;
}

bool SingleInstanceLock::acquire(const QString& lockFilePath)
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(lockFilePath);
    // Without O_CLOEXEC a program started from here would inherit the descriptor and keep the lock
    // after this process ended.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        commonPrint().log(QStringLiteral("Cannot open the lock file: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace orv
