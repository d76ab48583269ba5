#pragma once

// What a client finds in its home when it starts, written by the tests that start one: the
// deployment file that points every address at one local server, and the stored settings.
// Qt Core alone, so a test that only runs the program can use it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvtest {

// The file with these bytes, its folder made first.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A deployment that leads the client to the server at `base` alone: its remote configuration,
// update manifest and live chat (loader and page); DNS-over-HTTPS questions go to `resolvers`
// (by default the server itself, twice).
inline QJsonObject demoPanelDeployment(const QString& base, const QJsonArray& resolvers = {})
{
    return QJsonObject{{QStringLiteral("configSources"), QJsonArray{QString(base + QStringLiteral("/ConFigOss.json"))}},
                       {QStringLiteral("dohResolvers"), resolvers.isEmpty() ? QJsonArray{base, base} : resolvers},
                       {QStringLiteral("updateManifestUrl"), QString(base + QStringLiteral("/update.json"))},
                       {QStringLiteral("chatBaseUrl"), base},
                       {QStringLiteral("chatHostUrl"), base}};
}

inline bool writeDeployment(const QString& path, const QJsonObject& deployment)
{
    return writeFile(path, QJsonDocument(deployment).toJson());
}

// The preference store as the client reads it: the settings record under "config" (as compact
// JSON text), beside any other stored keys (`extra`, such as the remembered account).
inline bool storeSettings(const QString& preferencesPath, const QJsonObject& config, const QJsonObject& extra = {})
{
    QJsonObject prefs = extra;
    prefs.insert(QStringLiteral("config"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    return writeFile(preferencesPath, QJsonDocument(prefs).toJson());
}

} // namespace orvtest
