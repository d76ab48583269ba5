/*
 * Builds the paths of the client's files by joining fixed names onto the home folder or the
 * executable's folder. The paths below home are built from homeDirPath, so merely asking for one
 * of them can create the home folder; the profiles and providers folders are only named here, not
 * created. An id becomes part of a path only after isValidProfileId has accepted it.
 */
#include "bridge/AppPath.h"

#include "model/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orv {

namespace {

QString join(const QString& a, const QString& b)
{
    return QDir(a).filePath(b);
}

} // namespace

// The id is cut to 64 characters, so an overlong one cannot blow up the message.
InvalidProfileId::InvalidProfileId(const QString& id)
    : std::runtime_error(QString(u"Invalid profile id \"" + id.left(64) + u"\"").toStdString())
{
}

AppPath::AppPath(std::optional<QString> homeDir, std::optional<QString> downloadDir)
{
    m_home = homeDir ? *homeDir : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (downloadDir) {
        m_downloads = *downloadDir;
    } else {
        const QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // An empty location leaves m_downloads unset, so downloadDirPath returns nullopt rather
        // than an empty path.
        if (!d.isEmpty())
            m_downloads = d;
    }
}

AppPath& AppPath::instance()
{
    // Built on the first call and kept from then on. The application-data location depends on the
    // application's name, so that has to be set before anything asks for a path.
    static AppPath path;
    return path;
}

QString AppPath::homeDirPath() const
{
    // Repeated on every call, so a home folder removed while running is made again. The result is
    // not looked at: the path is returned even when the folder could not be made.
    PrivateFiles::makeFolder(m_home);
    return m_home;
}

QString AppPath::profilesPath() const
{
    return join(homeDirPath(), QStringLiteral("profiles"));
}

bool AppPath::isValidProfileId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    // With '.', '/' and '\' outside the set, an id such as "../x" fails at its first character and
    // cannot lead out of the profiles folder.
    for (const QChar c : id) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

QString AppPath::getProfilePath(const QString& id) const
{
    if (!isValidProfileId(id))
        throw InvalidProfileId(id);
    return join(profilesPath(), id + QStringLiteral(".yaml"));
}

QString AppPath::getProvidersPath(const QString& id) const
{
    if (!isValidProfileId(id))
        throw InvalidProfileId(id);
    // The id "work" gives profiles/providers/work here and profiles/work.yaml in getProfilePath.
    // The suffix keeps even a profile called "providers" apart from this folder.
    return join(join(profilesPath(), QStringLiteral("providers")), id);
}

QString AppPath::sharedPreferencesPath() const
{
    return join(homeDirPath(), QStringLiteral("shared_preferences.json"));
}

QString AppPath::lockFilePath() const
{
    return join(homeDirPath(), QStringLiteral("TarnvikCore.lock"));
}

QString AppPath::desktopProxyPath() const
{
    return join(homeDirPath(), QStringLiteral("desktop_proxy.json"));
}

std::optional<QString> AppPath::downloadDirPath() const
{
    return m_downloads;
}

QString AppPath::tempDirPath() const
{
    return QDir::tempPath();
}

QString AppPath::executableDirPath()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // canonicalPath is empty when the file no longer exists, for example after it was replaced on
    // disk; the unresolved folder then serves.
    const QString canonical = exe.canonicalPath();
    return canonical.isEmpty() ? exe.absolutePath() : canonical;
}

QString AppPath::corePath()
{
    return join(executableDirPath(), QStringLiteral("TarnvikCore"));
}

QString AppPath::assetsDataPath()
{
    return join(executableDirPath(), QStringLiteral("assets/data"));
}

} // namespace orv
