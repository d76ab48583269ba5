#pragma once

// What the live views' tests share: connection records, and ports of the tests' own whose
// answers the test holds back and hands out.

#include "screens/client/live/LivePorts.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

#include <functional>

namespace orvtest {

inline orv::Connection connection(const QString& id, const QString& host, const QString& ip = QStringLiteral("1.2.3.4"),
                                  const QStringList& chains = {QStringLiteral("DIRECT")},
                                  const QString& process = {}, const QString& network = QStringLiteral("tcp"))
{
    orv::Connection c;
    c.id = id;
    c.start = QDateTime::currentDateTime();
    c.metadata.network = network;
    c.metadata.host = host;
    c.metadata.destinationIP = ip;
    c.metadata.destinationPort = QStringLiteral("443");
    c.metadata.process = process;
    c.chains = chains;
    return c;
}

// Opened by the test to let a held answer through.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

struct FakeLivePorts final : orv::LivePorts {
    // The next answers; none: the core said nothing.
    std::optional<QList<orv::Connection>> reply = QList<orv::Connection>{};
    bool hold = false;
    Gate gate;
    int asked = 0;
    int answered = 0;
    QStringList closed;
    int closedAll = 0;
    std::function<bool()> exporting = [] { return true; };

    QCoro::Task<std::optional<QList<orv::Connection>>> getConnections() override
    {
        ++asked;
        if (hold)
            co_await qCoro(&gate, &Gate::opened);
        ++answered;
        co_return reply;
    }
    void closeConnection(const QString& id) override { closed << id; }
    void closeConnections() override { ++closedAll; }
    QCoro::Task<bool> exportLogs() override { co_return exporting(); }
};

} // namespace orvtest
