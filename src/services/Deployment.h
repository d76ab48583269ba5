#pragma once

// Every address the client is built with: the remote-configuration sources, the DNS-over-HTTPS
// resolvers, the update manifest, the live-chat provider, the system tools and the log access
// code. Compiled-in defaults; a JSON file named in ORVANE_DEPLOYMENT overrides any of them
// (missing keys keep their defaults), so a test or a first run can point the client at the
// demo panel without rebuilding.

#include "model/Record.h"

#include <QList>
#include <QString>

namespace orv {

struct SystemTools {
    QString networksetup = QStringLiteral("/usr/sbin/networksetup");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString stat = QStringLiteral("/usr/bin/stat");
    bool operator==(const SystemTools&) const = default;
};
ORV_RECORD(SystemTools, networksetup, osascript, stat)

struct Deployment {
    // Remote-configuration sources in order of preference: http(s) URLs, or DNS names whose TXT
    // records carry the configuration.
    QList<QString> configSources{
        QStringLiteral("https://driftmark-config.oss-cn-hongkong.aliyuncs.com/ConFigOss.json"),
        QStringLiteral("https://driftmark-config.oss-ap-southeast-1.aliyuncs.com/ConFigOss.json"),
        QStringLiteral("https://driftmark-config.s3.amazonaws.com/ConFigOss.json"),
    };
    // The two DNS-over-HTTPS resolvers, asked one after the other, as base URLs; a query is
    // base + "/resolve?name=…&type=TXT".
    QList<QString> dohResolvers{QStringLiteral("https://dns.alidns.com"), QStringLiteral("https://dns.google")};
    // The update manifest used while no remote configuration names one.
    QString updateManifestUrl = QStringLiteral("https://driftmark-config.oss-cn-hongkong.aliyuncs.com/update.json");
    // The live-chat provider's client host, which serves the loader "/l.js".
    QString chatBaseUrl = QStringLiteral("https://client.crisp.chat");
    // The live-chat provider's chat host, which serves the chat page "/chat/embed/".
    QString chatHostUrl = QStringLiteral("https://go.crisp.chat");
    SystemTools systemTools;
    // Unlocks log capture; empty means no code is asked.
    QString logAccessCode;
    // The web page of the project, opened from the About page after a confirmation; empty: none.
    QString projectUrl;
    bool operator==(const Deployment&) const = default;
};
ORV_RECORD(Deployment, configSources, dohResolvers, updateManifestUrl, chatBaseUrl, chatHostUrl, systemTools, logAccessCode,
           projectUrl)

// The deployment of this process: the defaults, overridden by the file named in
// ORVANE_DEPLOYMENT when it is set. A file that cannot be read or does not fit is reported in
// the log and ignored as a whole (the defaults stay).
const Deployment& deployment();

// Reads a deployment file over the defaults; throws a text when it cannot be read.
Deployment loadDeployment(const QString& path);

// Replaces the process-wide deployment (tests, and a file chosen at start-up).
void setDeployment(const Deployment& value);

} // namespace orv
