#pragma once

// The stand-in system tools (tests/fixtures/system, and the native networksetup of
// tests/support/fakenetworksetup): each invocation is one JSON line in a log file, read back
// here as (tool, argv).

#include "support/BuildPath.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace orvtest {

inline QString fixture(const QString& name)
{
    return orv::buildPath(ORV_FIXTURES "/system/") + name;
}

struct Invocation {
    QString tool;
    QStringList args;
    bool operator==(const Invocation&) const = default;
};

// Points the client's tool paths and the stand-ins' log at a fresh folder.
class FakeTools {
public:
    FakeTools()
    {
        qputenv("ORVANE_NETWORKSETUP", orv::buildPath(ORV_BIN_DIR "/fake-networksetup").toUtf8());
        qputenv("ORVANE_STAT", fixture(QStringLiteral("stat")).toUtf8());
        qputenv("ORVANE_OSASCRIPT", fixture(QStringLiteral("osascript")).toUtf8());
        qputenv("ORV_FAKE_LOG", logPath().toUtf8());
        qunsetenv("ORV_FAKE_ROOTBIN");
        qunsetenv("ORV_FAKE_STAT");
        qunsetenv("ORV_FAKE_OSASCRIPT_EXIT");
        qunsetenv("ORV_FAKE_HANG");
        setServices(QByteArray());
    }

    // The next networksetup call never answers (until it is killed); true once it has begun.
    void hangNextNetworksetup()
    {
        QFile marker(hangMarker());
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
        qputenv("ORV_FAKE_HANG", hangMarker().toUtf8());
    }
    bool hangBegun() const { return !QFile::exists(hangMarker()); }

    QString logPath() const { return dir.filePath(QStringLiteral("argv.log")); }
    QString hangMarker() const { return dir.filePath(QStringLiteral("hang")); }

    void setServices(const QByteArray& listing)
    {
        const QString path = dir.filePath(QStringLiteral("services.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(listing);
        qputenv("ORV_FAKE_SERVICES", path.toUtf8());
    }

    QList<Invocation> log() const
    {
        QList<Invocation> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            QStringList args;
            for (const auto& a : o.value(QStringLiteral("args")).toArray())
                args.append(a.toString());
            out.append({o.value(QStringLiteral("tool")).toString(), args});
        }
        return out;
    }

    QTemporaryDir dir;
};

} // namespace orvtest
