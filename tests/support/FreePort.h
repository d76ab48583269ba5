#pragma once

// A loopback port nobody listens on right now, for servers a test starts.

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace orvtest {

namespace detail {

// Tests run side by side, and a port one of them probed is free again until its server binds
// it, so another test could pick it in between. Each pick is held by a lock file for as long
// as the test process lives (the kernel drops the lock when the process ends, however it
// ends), and a port whose lock another process holds is passed over.
inline bool claimPort(int port)
{
    static const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/orvane-test-ports";
    ::mkdir(dir.constData(), 0700);
    const QByteArray path = dir + '/' + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock to be had here: fall back to the probe alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the lock with it, until the process ends
}

// Free for TCP and for UDP: some servers (a DNS listener, dnsmasq) bind both.
inline bool probeFree(quint16 port)
{
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress::LocalHost, port))
        return false;
    QUdpSocket udp;
    return udp.bind(QHostAddress::LocalHost, port);
}

} // namespace detail

// Picked below the range the system hands out as the local end of outgoing connections (32768
// and up on Linux): the tests make thousands of connections, and any of them could take a
// port of that range as its own end between this probe and the server's bind. Picked at
// random, so tests that probe at the same moment rarely pick alike.
inline int freePort()
{
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> below(20000, 32000);
    for (int tries = 0; tries < 256; ++tries) {
        const auto port = static_cast<quint16>(below(pick));
        if (detail::probeFree(port) && detail::claimPort(port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace orvtest
