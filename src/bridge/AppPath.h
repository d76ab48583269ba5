#pragma once

// Where the client keeps its data: the application-support folder ("home") with the settings
// file, the profiles and the lock file; the downloads and temporary folders; the executable's
// folder with the core beside it.

#include <QString>

#include <optional>
#include <stdexcept>

namespace orv {

// A profile id that cannot name a file: it is refused rather than joined into a path.
class InvalidProfileId : public std::runtime_error {
public:
    explicit InvalidProfileId(const QString& id);
};

class AppPath {
public:
    // The platform's folders. A home folder given here replaces the application-support folder
    // (tests, a portable setup).
    explicit AppPath(std::optional<QString> homeDir = std::nullopt, std::optional<QString> downloadDir = std::nullopt);

    static AppPath& instance();

    // Created when it does not exist yet.
    QString homeDirPath() const;
    QString profilesPath() const;
    // Throw InvalidProfileId unless the id is a plain name (letters, digits, '-' and '_').
    QString getProfilePath(const QString& id) const;
    QString getProvidersPath(const QString& id) const;
    QString sharedPreferencesPath() const;
    QString lockFilePath() const;
    // What the user's desktop proxy settings were while the client's proxy points them at the
    // core (bridge/DesktopProxy.h).
    QString desktopProxyPath() const;
    // None when the platform has no downloads folder.
    std::optional<QString> downloadDirPath() const;
    QString tempDirPath() const;

    // The folder of the running executable, links resolved.
    static QString executableDirPath();
    static QString corePath();
    // The geo databases and other data shipped beside the executable.
    static QString assetsDataPath();

    static bool isValidProfileId(const QString& id);

private:
    QString m_home;
    std::optional<QString> m_downloads;
};

inline AppPath& appPath()
{
    return AppPath::instance();
}

} // namespace orv
