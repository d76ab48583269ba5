#pragma once

// Helpers of the data-plane tests: a loopback HTTP origin served from threads, free
// ports, and curl through the core's mixed port.

#include "support/BuildPath.h"
#include "support/FreePort.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dataplane {

// Requests from this peer get a slow answer on /204 (the origin's way to make one
// upstream slower than another).
inline std::string slowPeer = "127.0.0.2";

inline QString corePath()
{
    return orv::buildPath(ORV_BIN_DIR "/TarnvikCore");
}

// The one free-port probe all the tests share.
using orvtest::freePort;

inline bool portOpen(const char* address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QString::fromLatin1(address), port);
    return socket.waitForConnected(200);
}

inline bool waitForPort(quint16 port, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (portOpen("127.0.0.1", port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// A plain HTTP origin on several loopback ports, served from threads so that blocking
// clients (curl) can run while the test waits.
//   /whoami    the peer address of the request
//   /bytes/N   N bytes
//   /204       no content; slow for requests that came through tinyproxy
//   /hang      never answers
//   /stream    a body without end, a chunk every 20 ms, until the peer goes away
class Origin {
public:
    explicit Origin(int portCount)
    {
        for (int i = 0; i < portCount; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::listen(fd, 128);
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_ports.push_back(ntohs(addr.sin_port));
            m_listeners.push_back(fd);
            m_threads.emplace_back([this, fd] { acceptLoop(fd); });
        }
    }
    ~Origin()
    {
        m_stopping = true;
        for (int fd : m_listeners)
            ::shutdown(fd, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_clients)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : m_threads)
            t.join();
        for (int fd : m_listeners)
            ::close(fd);
    }
    quint16 port(int i) const { return m_ports.at(static_cast<std::size_t>(i)); }
    // Serves body at path (in place of the built-in paths); counts its requests.
    void setFile(const std::string& path, const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_files[path] = body;
    }
    int fileRequests(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_fileRequests[path];
    }
    int streamsRunning() const { return m_streams; }

private:
    void acceptLoop(int listener)
    {
        while (!m_stopping) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_clients.push_back(fd);
            m_threads.emplace_back([this, fd, address = std::string(text)] { serve(fd, address); });
        }
    }
    static bool sendAll(int fd, const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve(int fd, const std::string& peer)
    {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const auto start = head.find(' ');
        const std::string path = start == std::string::npos ? std::string() : head.substr(start + 1, head.find(' ', start + 1) - start - 1);
        auto respond = [&](const std::string& body) {
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        };
        std::optional<std::string> file;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_files.find(path); it != m_files.end()) {
                file = it->second;
                ++m_fileRequests[path];
            }
        }
        if (file) {
            respond(*file);
        } else if (path == "/whoami") {
            respond(peer);
        } else if (path.rfind("/bytes/", 0) == 0) {
            respond(std::string(std::stoul(path.substr(7)), 'x'));
        } else if (path == "/204") {
            if (peer == slowPeer)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        } else if (path == "/hang") {
            while (!m_stopping && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        } else if (path == "/stream") {
            ++m_streams;
            // A declared length, so that a cut is a short body and not a normal end.
            bool ok = sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\nConnection: close\r\n\r\n");
            const std::string chunk(16 * 1024, 's');
            while (ok && !m_stopping) {
                ok = sendAll(fd, chunk);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            --m_streams;
        } else {
            sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        std::lock_guard lock(m_mutex);
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), fd), m_clients.end());
        ::close(fd);
    }

    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_fileRequests;
    std::vector<quint16> m_ports;
    std::vector<int> m_listeners;
    std::vector<int> m_clients;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_streams{0};
};

struct CurlResult {
    int exitCode = -1;
    QByteArray body;
};

enum class Via { Http, Connect, Socks };

inline QStringList curlArgs(Via via, quint16 mixedPort, const QString& url, int maxSeconds = 10)
{
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(mixedPort);
    QStringList args{QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("--max-time"), QString::number(maxSeconds)};
    if (via == Via::Socks)
        args << QStringLiteral("--socks5-hostname") << proxy;
    else
        args << QStringLiteral("-x") << QStringLiteral("http://") + proxy;
    if (via == Via::Connect)
        args << QStringLiteral("-p");
    return args << url;
}

inline CurlResult curl(Via via, quint16 mixedPort, const QString& url, int maxSeconds = 10)
{
    QProcess p;
    p.start(QStringLiteral("curl"), curlArgs(via, mixedPort, url, maxSeconds));
    p.waitForFinished(15000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

} // namespace dataplane
