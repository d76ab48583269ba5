#pragma once

// The whole client in this process, as the host runs it: the host's link and shell (signals,
// launch at login in the test's home) around the composition root; and what a walk through it
// against the demo panel starts from: the deployment and the stored settings in the test's home.

#include "host/HostShell.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

namespace orvtest {

struct WholeClient {
    static orv::Composition::Options optionsFor(orv::HostLink& link)
    {
        orv::Composition::Options options;
        options.arguments = QCoreApplication::arguments();
        options.version = QStringLiteral("0.1.0");
        options.host = &link;
        return options;
    }

    explicit WholeClient(const ClientHome& home)
        : shell(*qGuiApp, link, orv::host::XdgAutostart(QStringLiteral("/opt/Orvane"), home.filePath(QStringLiteral("config/autostart"))))
        , composition(optionsFor(link))
    {
    }

    orv::HostLink link;
    orv::host::HostShell shell;
    orv::Composition composition;
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Remote configuration, DNS answers, update manifest and chat page all from the panel at `base`;
// `extra` adds or replaces keys of the deployment.
inline bool useDeploymentOf(const ClientHome& home, const QString& base, const QJsonObject& extra = {})
{
    QJsonObject deployment{
        {QStringLiteral("configSources"), QJsonArray{QString(base + QStringLiteral("/ConFigOss.json"))}},
        {QStringLiteral("dohResolvers"), QJsonArray{base, base}},
        {QStringLiteral("updateManifestUrl"), QString(base + QStringLiteral("/update.json"))},
        {QStringLiteral("chatBaseUrl"), base},
        {QStringLiteral("chatHostUrl"), base}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        deployment.insert(it.key(), it.value());
    const QString path = home.filePath(QStringLiteral("deployment.json"));
    qputenv("ORVANE_DEPLOYMENT", path.toUtf8());
    return writeFile(path, QJsonDocument(deployment).toJson());
}

// The settings record the client finds stored when it starts.
inline bool storeSettings(const ClientHome& home, const QJsonObject& config)
{
    const QJsonObject prefs{{QStringLiteral("config"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))}};
    return writeFile(home.preferencesPath(), QJsonDocument(prefs).toJson());
}

// The home a walk in English against the demo panel at `base` starts from: its deployment, no
// update check, and a free mixed port.
inline bool prepareEnglishWalk(const ClientHome& home, const QString& base)
{
    const QJsonObject config{
        {QStringLiteral("appSetting"),
         QJsonObject{{QStringLiteral("autoCheckUpdate"), false}, {QStringLiteral("locale"), QStringLiteral("en")}}},
        {QStringLiteral("patchClashConfig"), QJsonObject{{QStringLiteral("mixed-port"), freePort()}}}};
    return useDeploymentOf(home, base) && storeSettings(home, config);
}

// Runs `walk` inside the client's event loop, then asks the client to quit as the system would;
// the exit code, or -1 when the walk did not get to its end.
inline int runWalk(WholeClient& client, const std::function<void(orv::Composition&)>& walk)
{
    orv::Composition& composition = client.composition;
    bool walked = false;
    QTimer::singleShot(0, &composition, [&] {
        walk(composition);
        walked = true;
        ::raise(SIGTERM);
    });
    const int code = composition.exec();
    return walked ? code : -1;
}

// The walk run in a fresh client; fails the test when the client did not quit cleanly after it.
inline void runWalkToTheEnd(const ClientHome& home, const std::function<void(orv::Composition&)>& walk)
{
    WholeClient client(home);
    const int code = runWalk(client, walk);
    if (!QTest::currentTestFailed())
        QCOMPARE(code, 0);
}

// The root window once it shows and the core is on the client's socket; null when it did not
// come within `waitMs`.
inline QQuickWindow* shownRootWindow(orv::Composition& composition, const std::function<bool()>& coreConnected, int waitMs)
{
    QQuickWindow* window = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            window = composition.rootWindow();
            return window && window->isVisible() && coreConnected();
        },
        waitMs);
    return shown && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace orvtest
