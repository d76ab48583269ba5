#pragma once

// A server program the test runs as a process on a free loopback port (rclone's WebDAV server,
// tinyproxy): ready once the port accepts connections, stopped when the object goes.

#include "support/FreePort.h"
#include "support/TestTime.h"

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

namespace orvtest {

class LoopbackServerProcess {
public:
    // The port is taken now, so the program's configuration can name it before `start`.
    LoopbackServerProcess() : m_port(freePort()) {}
    ~LoopbackServerProcess() { stop(); }
    LoopbackServerProcess(const LoopbackServerProcess&) = delete;
    LoopbackServerProcess& operator=(const LoopbackServerProcess&) = delete;

    // Starts the program and waits up to ten seconds for it to listen; the result is `ready()`.
    bool start(const QString& program, const QStringList& arguments,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(channels);
        m_process.start();
        if (!m_process.waitForStarted(orv::test::scaled(5000)))
            return false;
        // Probed until it listens; a program that ends meanwhile never will.
        QTcpSocket probe;
        const bool listening = QTest::qWaitFor(
            [&] {
                if (m_process.state() == QProcess::NotRunning)
                    return true;
                probe.abort();
                probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
                return probe.waitForConnected(100);
            },
            orv::test::scaled(10000));
        m_ready = listening && m_process.state() != QProcess::NotRunning;
        return m_ready;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(orv::test::scaled(5000))) {
            m_process.kill();
            m_process.waitForFinished(orv::test::scaled(3000));
        }
    }

    int port() const { return m_port; }
    QProcess& process() { return m_process; }
    bool ready() const { return m_ready; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace orvtest
