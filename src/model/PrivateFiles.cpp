/*
 * Writes files that only their owner can read, and replaces a target in a single step so that a
 * reader finds the old content or the new, not a part. write makes the folder, fills and syncs a
 * temporary file, renames it over the target and then syncs the folder; that order is what makes
 * the result last. mend brings an existing tree to the same modes and removes temporary files left
 * behind. The one piece of shared state in the code here is the write hook, held in an atomic.
 */
#include "model/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::PrivateFiles {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Reads errno, so it must run before any other call that may change it.
QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A write may take only part of the data, so the loop moves on by what was taken. An interrupted
// call is repeated; a result of 0 counts as failure, which rules out an endless loop.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

std::atomic<WriteHook> g_writeHook{nullptr};

void atPhase(QLatin1StringView point, QLatin1StringView phase)
{
    if (const WriteHook hook = g_writeHook.load(std::memory_order_acquire))
        hook(point, phase);
}

// A rename is lasting only once the folder itself is synced. Errors are ignored because the new
// file is already in place.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool makeFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir())
        return true;
    // Parents are made first, each with the private mode; folders already there keep theirs. The
    // root is its own parent, which ends the recursion.
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeFolder(parent))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    // EEXIST may mean that someone else made the folder in the meantime; the last check still
    // refuses a plain file of that name.
    if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(absolute).isDir();
}

QString write(const QString& path, const QByteArray& bytes, QLatin1StringView pausePoint)
{
    const QFileInfo target(path);
    if (!makeFolder(target.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(target.absolutePath());
    // The temporary file sits in the target's folder because a rename cannot cross file systems.
    // The leading dot and the marker are what mend knows it by.
    const QString temp = QDir(target.absolutePath())
                             .filePath(u'.' + target.fileName() + kPartMarker
                                       + QString::number(QRandomGenerator::global()->generate64(), 36));
    const QByteArray nativeTemp = QFile::encodeName(temp);
    const QByteArray nativeTarget = QFile::encodeName(target.absoluteFilePath());
    // The data goes into a file without a name where the system has them, so a kill while it is
    // written leaves nothing behind; it is named only once it is whole and synced.
    const QByteArray nativeFolder = QFile::encodeName(target.absolutePath());
    int fd = ::open(nativeFolder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
    const bool unnamed = fd >= 0;
    // Where unnamed files are not supported, a named one is used from the start; O_EXCL refuses a
    // name that already exists.
    if (!unnamed)
        fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, reason());
    // Two halves let the hook run with the file partly written: 5 bytes go out as 2 and then 3.
    const qsizetype half = bytes.size() / 2;
    bool ok = writeAll(fd, bytes.constData(), half);
    if (ok && !pausePoint.isEmpty())
        atPhase(pausePoint, QLatin1StringView("middle"));
    ok = ok && writeAll(fd, bytes.constData() + half, bytes.size() - half);
    // The mode is set on the open file as well: a file made under a foreign mask is still private.
    ok = ok && ::fchmod(fd, kFileMode) == 0 && ::fsync(fd) == 0;
    if (ok && unnamed) {
        // The link under /proc/self/fd leads to the open file, and AT_SYMLINK_FOLLOW makes linkat
        // name that file rather than the link.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        ok = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, nativeTemp.constData(), AT_SYMLINK_FOLLOW) == 0;
    }
    // Kept now, since close may change errno.
    const QString failure = ok ? QString() : reason();
    // close stands first in the condition so that the descriptor is released even when an earlier
    // step failed.
    if (::close(fd) != 0 && ok) {
        ::unlink(nativeTemp.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, reason());
    }
    if (!ok) {
        // An unnamed file vanishes when it is closed, so only a named one has to be removed.
        if (!unnamed)
            ::unlink(nativeTemp.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, failure);
    }
    if (!pausePoint.isEmpty())
        atPhase(pausePoint, QLatin1StringView("rename"));
    if (::rename(nativeTemp.constData(), nativeTarget.constData()) != 0) {
        const QString why = reason();
        ::unlink(nativeTemp.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, why);
    }
    syncFolder(QFile::encodeName(target.absolutePath()));
    return {};
}

// Returns how many entries were changed or removed. Run it while no write is under way in the
// tree, as it would delete the temporary file that write is about to rename.
int mend(const QString& root)
{
    int changed = 0;
    auto fix = [&](const QString& path, bool folder) {
        struct stat info {};
        const QByteArray native = QFile::encodeName(path);
        // lstat looks at the entry itself; chmod would follow a link and change a file that may
        // lie outside the tree.
        if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode))
            return;
        if (!folder && QFileInfo(path).fileName().startsWith(u'.')
            && QFileInfo(path).fileName().contains(kPartMarker)) {
            if (::unlink(native.constData()) == 0)
                ++changed;
            return;
        }
        const mode_t wanted = folder ? kFolderMode : kFileMode;
        // The mask also covers the set-id and sticky bits. A file at 0644 goes to 0600 and counts;
        // one already at 0600 does not.
        if ((info.st_mode & 07777) != wanted && ::chmod(native.constData(), wanted) == 0)
            ++changed;
    };
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink())
        return 0;
    fix(root, true);
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        if (info.isSymLink())
            continue;
        if (info.isDir())
            fix(path, true);
        else if (info.isFile())
            fix(path, false);
    }
    return changed;
}

// Holds for the whole process: a file asked for with 0666 comes out as 0600, whichever code
// creates it.
void restrictCreationMask()
{
    ::umask(077);
}

void setWriteHook(WriteHook hook)
{
    // Pairs with the acquire load in atPhase; a null hook switches the calls off.
    g_writeHook.store(hook, std::memory_order_release);
}

} // namespace orv::PrivateFiles
