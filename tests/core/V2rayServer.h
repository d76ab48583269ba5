#pragma once

// v2ray from Debian as the server of the core's tests: the inbounds a test describes, each on a
// free loopback port, and one outbound straight to the destination whose connections come
// from an address of its own (so the origin can tell that a request came through v2ray).

#include "DataPlaneKit.h"
#include "support/TestTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace dataplane {

class V2rayServer {
public:
    using Json = nlohmann::json;

    // Where v2ray's own connections to destinations come from.
    static constexpr const char* via = "127.0.0.7";

    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty(); }

    // streamSettings of an inbound: TLS with the certificate of makeTestCertificate in folder.
    static Json tls(const QString& certFolder, Json settings = Json::object())
    {
        settings["security"] = "tls";
        settings["tlsSettings"] = {{"certificates",
                                    {{{"certificateFile", certFolder.toStdString() + "/cert.pem"},
                                      {"keyFile", certFolder.toStdString() + "/key.pem"}}}}};
        return settings;
    }
    // streamSettings of a WebSocket inbound at path (over TLS when certFolder is given).
    static Json webSocket(const std::string& path, const QString& certFolder = QString())
    {
        Json settings = {{"network", "ws"}, {"wsSettings", {{"path", path}}}};
        return certFolder.isEmpty() ? settings : tls(certFolder, settings);
    }

    // inbounds: v2ray inbound objects ("protocol", "settings", "streamSettings"); "listen" and
    // "port" are filled in here. extra: more top-level sections ("policy", …). The
    // configuration is written into folder.
    V2rayServer(const QString& folder, std::vector<Json> inbounds, const Json& extra = Json::object())
        : m_inbounds(std::move(inbounds)), m_extra(extra), m_config(folder + QStringLiteral("/v2ray.json"))
    {
    }
    ~V2rayServer() { stop(); }

    // Starts v2ray and waits until every inbound listens; "" when it does, else why not. v2ray
    // binds with SO_REUSEPORT, so a port another v2ray (a test running beside this one) took
    // between the probe and the bind is shared with it: a start where any port has a listener
    // that is not this v2ray's own is undone and tried again on other ports.
    QString start()
    {
        QString why;
        for (int attempt = 0; attempt < 5; ++attempt) {
            why = startOnce();
            if (why.isEmpty())
                return {};
            stop();
        }
        return why;
    }

    // The port of inbound i.
    quint16 port(std::size_t i) const { return m_ports.at(i); }

private:
    QString startOnce()
    {
        m_ports.clear();
        Json list = Json::array();
        for (auto inbound : m_inbounds) {
            quint16 port = 0;
            do
                port = static_cast<quint16>(freePort());
            while (std::find(m_ports.begin(), m_ports.end(), port) != m_ports.end());
            m_ports.push_back(port);
            inbound["listen"] = "127.0.0.1";
            inbound["port"] = port;
            list.push_back(inbound);
        }
        Json config = {{"log", {{"loglevel", "warning"}}},
                       {"inbounds", list},
                       {"outbounds", {{{"protocol", "freedom"}, {"sendThrough", via}}}}};
        config.update(m_extra);
        if (!writeAll(m_config, QByteArray::fromStdString(config.dump(1))))
            return QStringLiteral("cannot write ") + m_config;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("v2ray"), {QStringLiteral("-config"), m_config});
        if (!m_process.waitForStarted())
            return QStringLiteral("v2ray does not start");
        for (quint16 port : m_ports) {
            if (!waitForPort(port))
                return QStringLiteral("v2ray does not listen on %1").arg(port);
            if (!soleListener(port))
                return QStringLiteral("port %1 is shared with another listener").arg(port);
        }
        return {};
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(orv::test::scaled(3000)))
                m_process.kill();
            m_process.waitForFinished(orv::test::scaled(1000));
        }
    }

    // Whether the one listening socket on the loopback port is this v2ray's.
    bool soleListener(quint16 port) const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return true; // nothing to check against
        const QByteArray local = QByteArrayLiteral("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        QList<QByteArray> inodes;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
                inodes.push_back(fields[9]);
        }
        if (inodes.size() != 1)
            return false;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        const QString wanted = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inodes.front()));
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget().endsWith(wanted) || QFile::symLinkTarget(fd.filePath()) == wanted)
                return true;
        }
        return false;
    }

    std::vector<Json> m_inbounds;
    Json m_extra;
    QString m_config;
    std::vector<quint16> m_ports;
    QProcess m_process;
};

} // namespace dataplane
