/*
 * Reads a file's size and modification time only after checking twice that it lies inside the
 * folder: first on the cleaned path text, then on the path with links resolved.
 */
#include "app/PagePorts.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
bool inside(const QString& folder, const QString& path)
{
    // The added slash keeps "/data/app2/x" from passing as inside "/data/app".
    return path.startsWith(folder + u'/') && path.size() > folder.size() + 1;
}
} // namespace

std::optional<FileInfo> fileInfoInFolder(const QString& folder, const QString& fileName)
{
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString wanted = QDir::cleanPath(base + u'/' + fileName);
    if (fileName.isEmpty() || QDir::isAbsolutePath(fileName) || !inside(base, wanted))
        throw std::invalid_argument("the file is outside the home folder");
    const QFileInfo file(wanted);
    // Has to precede the link check: a missing file has an empty canonical path, which would throw
    // there instead of returning none.
    if (!file.exists())
        return std::nullopt;
    // A link inside the folder that points out of it is refused like a path that leaves it.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || realBase.isEmpty() || !inside(realBase, real))
        throw std::invalid_argument("the file is outside the home folder");
    const QFileInfo target(real);
    if (!target.isFile() || !target.isReadable())
        return std::nullopt;
    const QDateTime modified = target.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return FileInfo{target.size(), modified};
}

} // namespace orv
