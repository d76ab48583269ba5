#pragma once

// tinyproxy in the foreground on a free loopback port: a real HTTP proxy for upstream and
// per-request proxy tests. Its log (with every request line) is on the process's output.

#include "support/LoopbackServerProcess.h"

#include <QFile>
#include <QTemporaryDir>

namespace orvtest {

class Tinyproxy {
public:
    Tinyproxy()
    {
        const QString config = dir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("Port " + QByteArray::number(server.port()) + "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n");
        file.close();
        server.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config}, QProcess::MergedChannels);
    }
    int port() const { return server.port(); }
    bool ready() const { return server.ready(); }
    QProcess& process() { return server.process(); }

    QTemporaryDir dir;
    LoopbackServerProcess server; // after the folder, so it stops before its configuration goes
};

} // namespace orvtest
