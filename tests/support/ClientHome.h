#pragma once

// A home of the test's own for a whole client: data, configuration, runtime (owner only, as
// the core's socket needs) and cache folders, named in the XDG variables before anything reads
// them.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace orvtest {

class ClientHome {
public:
    ClientHome()
    {
        if (!m_dir.isValid())
            return;
        bool made = true;
        for (const char* sub : {"data", "config", "runtime", "cache"})
            made = QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))) && made;
        m_ready = made;
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    }

    bool isValid() const { return m_ready; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // The client's settings file.
    QString preferencesPath() const { return filePath(QStringLiteral("data/Orvane/shared_preferences.json")); }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

} // namespace orvtest
