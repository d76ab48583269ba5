#pragma once

// A loopback port nobody listens on right now, for servers a test starts.

#include <QHostAddress>
#include <QTcpServer>

namespace orvtest {

inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace orvtest
