#pragma once

// Helpers of the data-plane tests: a loopback HTTP origin served from threads, free
// ports, and curl through the core's mixed port.

#include "support/BuildPath.h"
#include "support/CiSkip.h"
#include "support/FreePort.h"
#include "support/TestTime.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dataplane {

// Requests from this peer get a slow answer on /204 (the origin's way to make one
// upstream slower than another).
inline std::string slowPeer = "127.0.0.2";

inline QString corePath()
{
    return orv::programPath(QStringLiteral("TarnvikCore"));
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
    return orv::test::pollUntil([port] { return portOpen("127.0.0.1", port); }, timeoutMs);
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
    // Ports on 127.0.0.1; with spread, each port on a loopback address of its own (host()).
    explicit Origin(int portCount, bool spread = false)
    {
        for (int i = 0; i < portCount; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(spread ? spreadAddress(i) : INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::listen(fd, 128);
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_ports.push_back(ntohs(addr.sin_port));
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            m_hosts.push_back(QString::fromLatin1(text));
            m_listeners.push_back(fd);
            m_threads.emplace_back([this, fd] { acceptLoop(fd); });
        }
    }
    ~Origin()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_released.notify_all();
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
    QString host(int i) const { return m_hosts.at(static_cast<std::size_t>(i)); }
    // Where port i listens when spread: 127.0.1.(i + 1).
    static std::uint32_t spreadAddress(int i) { return (127u << 24) | (1u << 8) | static_cast<std::uint32_t>(i + 1); }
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
    // While held, requests for path wait for their answer (counted when they arrive).
    void holdFile(const std::string& path, bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            if (held)
                m_held.insert(path);
            else
                m_held.erase(path);
        }
        m_released.notify_all();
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
            std::unique_lock lock(m_mutex);
            if (m_files.contains(path)) {
                ++m_fileRequests[path];
                m_released.wait(lock, [&] { return m_stopping || !m_held.contains(path); });
                file = m_files[path];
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
    std::set<std::string> m_held;
    std::condition_variable m_released;
    std::vector<quint16> m_ports;
    std::vector<QString> m_hosts;
    std::vector<int> m_listeners;
    std::vector<int> m_clients;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_streams{0};
};

// A self-signed certificate for localhost and 127.0.0.1, as cert.pem and key.pem in folder.
// A test's own files, written and read whole.
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// key.pem and cert.pem in folder: a certificate for localhost and 127.0.0.1, its key made by
// openssl's -newkey with newKey (an EC P-256 key unless asked otherwise).
inline bool makeTestCertificate(const QString& folder,
                                const QStringList& newKey = {QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                                             QStringLiteral("ec_paramgen_curve:prime256v1")})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("openssl"),
            QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey")}
                << newKey
                << QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"),
                               QStringLiteral("-out"), folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    return p.waitForFinished(orv::test::scaled(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct CurlResult {
    int exitCode = -1;
    QByteArray body;
};

enum class Via { Http, Connect, Socks };

// curl's limit is the test's ceiling on a transfer, so it takes the time factor.
inline QStringList curlArgs(Via via, quint16 mixedPort, const QString& url, int maxSeconds = 10)
{
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(mixedPort);
    QStringList args{QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("--max-time"),
                     QString::number(orv::test::scaled(maxSeconds * 1000) / 1000)};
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
    p.waitForFinished(orv::test::scaled(maxSeconds * 1000 + 5000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Byte i of a stream that numbers its own 4-byte words: a lost, doubled or swapped piece
// shows at the first byte that differs. salt tells the two directions apart.
inline char patternByte(std::size_t i, std::uint32_t salt)
{
    const std::uint32_t word = static_cast<std::uint32_t>(i / 4) ^ salt;
    return static_cast<char>((word >> (8 * (i % 4))) & 0xff);
}

// Sends size bytes of the pattern, then (halfClose) ends its side of the stream.
inline bool sendPattern(int fd, std::size_t size, std::uint32_t salt, bool halfClose)
{
    std::vector<char> chunk(64 * 1024);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(chunk.size(), size - at);
        for (std::size_t k = 0; k < n; ++k)
            chunk[k] = patternByte(at + k, salt);
        for (std::size_t done = 0; done < n;) {
            const auto w = ::send(fd, chunk.data() + done, n - done, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            done += static_cast<std::size_t>(w);
        }
        at += n;
    }
    return !halfClose || ::shutdown(fd, SHUT_WR) == 0;
}

// Reads size bytes, and then (toEnd) to the end of the stream; "" when exactly size bytes of
// the pattern came, else what went wrong.
inline std::string receivePattern(int fd, std::size_t size, std::uint32_t salt, bool toEnd)
{
    std::vector<char> buffer(64 * 1024);
    std::size_t at = 0;
    for (;;) {
        if (!toEnd && at == size)
            return {};
        const auto n = ::recv(fd, buffer.data(), toEnd ? buffer.size() : std::min(buffer.size(), size - at), 0);
        if (n < 0)
            return "read failed after " + std::to_string(at) + " bytes";
        if (n == 0)
            return at == size ? std::string() : "ended after " + std::to_string(at) + " of " + std::to_string(size) + " bytes";
        for (std::ptrdiff_t k = 0; k < n; ++k, ++at) {
            if (at >= size)
                return "more than " + std::to_string(size) + " bytes";
            if (buffer[static_cast<std::size_t>(k)] != patternByte(at, salt))
                return "byte " + std::to_string(at) + " differs";
        }
    }
}

inline void limitWaits(int fd)
{
    const timeval limit{static_cast<time_t>(orv::test::scaled(20000) / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A connection to a loopback port, its waits limited; -1 when it cannot be made.
inline int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    limitWaits(fd);
    return fd;
}

// A socket listening on a free loopback port (set into port), its waits limited.
inline int listenOnLoopback(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port = ntohs(addr.sin_port);
    limitWaits(fd);
    return fd;
}

// Takes one connection and checks what arrives while it sends its own pattern back.
class PatternPeer {
public:
    PatternPeer(std::size_t expectUp, std::size_t sendDown, bool halfClose) : m_listener(listenOnLoopback(m_port))
    {
        m_thread = std::thread([this, expectUp, sendDown, halfClose] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                m_verdict = "no connection came";
                return;
            }
            limitWaits(fd);
            std::thread writer([&] { m_sent = sendPattern(fd, sendDown, downSalt, halfClose); });
            m_verdict = receivePattern(fd, expectUp, upSalt, halfClose);
            writer.join();
            ::close(fd);
        });
    }
    ~PatternPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // "" when the upload arrived whole and in order and the download went out.
    std::string finish()
    {
        m_thread.join();
        m_thread = std::thread();
        return m_sent ? m_verdict : "the answer could not be sent (" + m_verdict + ")";
    }

    static constexpr std::uint32_t upSalt = 0x5a5a0000;
    static constexpr std::uint32_t downSalt = 0x00a5a500;

private:
    quint16 m_port = 0;
    int m_listener;
    std::thread m_thread;
    std::string m_verdict;
    bool m_sent = false;
};

// Exchanges of exchangePatterns that show a relay keeps every byte in order both ways.
struct PatternCase {
    const char* name;
    int up;
    int down;
    bool listenFirst;
};
inline constexpr PatternCase patternCases[] = {
    {"one byte each way", 1, 1, false},
    {"bulk both ways at once", 3000000, 5000000, false},
    {"a client that only listens", 0, 2000000, false},
    {"a server that speaks first", 100, 100000, true},
};

// What a client asks the mixed port for to reach 127.0.0.1:port: a socks5 greeting and CONNECT
// as one write, or an http CONNECT.
inline std::string loopbackRequest(bool socks, quint16 port)
{
    if (socks)
        return std::string("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11) + static_cast<char>(port >> 8) +
               static_cast<char>(port & 0xff);
    return "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n";
}

// Through the mixed port (socks5 or http CONNECT) to a PatternPeer: up bytes of one pattern
// go there while down bytes of another come back. halfClose: each side ends its stream when
// it has sent everything and reads to the other's end. listenFirst: the client sends only
// once the peer has said everything (a server that speaks first). peerSeesEnd false: the
// client's half-close need not reach the peer (TLS and WebSocket carry none), which stops at the
// upload's last byte and closes when it has sent everything. "" when both arrived whole and in
// order, else what went wrong.
inline std::string exchangePatterns(quint16 mixedPort, bool socks, std::size_t up, std::size_t down, bool halfClose,
                                    bool listenFirst = false, bool peerSeesEnd = true)
{
    PatternPeer peer(up, down, halfClose && peerSeesEnd);
    const int fd = connectToLoopback(mixedPort);
    if (fd < 0)
        return "cannot reach the mixed port";
    std::string head;
    char c = 0;
    const std::string request = loopbackRequest(socks, peer.port());
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (socks) {
        while (head.size() < 12 && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        if (head.size() < 12 || head.compare(0, 4, std::string("\x05\x00\x05\x00", 4)) != 0) {
            ::close(fd);
            return "the socks5 handshake failed";
        }
    } else {
        while ((head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        if (head.rfind("HTTP/1.1 200", 0) != 0) {
            ::close(fd);
            return "CONNECT failed: " + head;
        }
    }
    bool sent = false;
    std::string downVerdict;
    if (listenFirst) {
        downVerdict = receivePattern(fd, down, PatternPeer::downSalt, halfClose);
        sent = sendPattern(fd, up, PatternPeer::upSalt, halfClose);
    } else {
        std::thread writer([&] { sent = sendPattern(fd, up, PatternPeer::upSalt, halfClose); });
        downVerdict = receivePattern(fd, down, PatternPeer::downSalt, halfClose);
        writer.join();
    }
    // Without half-close the peer's check ends when it has the upload; only then may we close.
    const std::string upVerdict = peer.finish();
    ::close(fd);
    if (!downVerdict.empty())
        return "download: " + downVerdict;
    if (!sent)
        return "the upload could not be sent";
    return upVerdict.empty() ? upVerdict : "upload: " + upVerdict;
}

} // namespace dataplane
