#pragma once

// What the core benchmarks share: blocking loopback sockets, child processes, and the client's
// side of the core link, just enough to configure and start a core.

#include "support/BuildPath.h"
#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace benchlink {

namespace asio = boost::asio;
using asio::ip::tcp;

// Connections leave from the addresses 127.0.0.1 to 127.0.0.250 in turn. The side that closes
// first keeps its end of a connection for a minute (TIME-WAIT), and the kernel lets a new
// connection to the same address and port take such an end only once it is a second old. From
// one address, tens of thousands of connections a second to one port leave every port of the
// range held, and each connect then searches the whole range (most of a processor in the
// kernel, milliseconds per connect): the load generator, not the path, would set the figure.
// Every path is reached the same way, so this holds for all of them alike.
inline int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    thread_local unsigned turn = static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + turn++ % 250);
    const int one = 1;
    // The port is chosen by connect, for the pair of ends, not by bind for the address alone.
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that holds a connection without an answer fails it after a while (counted beside
    // the figure) instead of holding its client, and the round, for good: v2ray's vmess server
    // takes a share of new connections for replays once it has seen many, and never answers them.
    const timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    return fd;
}

inline void sendAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

inline void readExactly(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const auto n = ::recv(fd, p, size, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw std::runtime_error("no answer within 5 s");
        if (n <= 0)
            throw std::runtime_error("connection closed early");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

inline std::uint16_t freePort()
{
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

inline bool waitForPort(std::uint16_t port)
{
    for (int i = 0; i < 100; ++i) {
        try {
            ::close(connectTo(port));
            return true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

inline pid_t spawn(std::vector<std::string> args, bool quiet = true)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A process started here is told to end when the benchmark ends, however it ends: a
        // peer left running would carry load into the next run. (One that changes its user,
        // as danted does when started as root, loses the request and is stopped as before.)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

class CoreLink {
public:
    // prefix: a command the core is started under (taskset -c CPUS), or none.
    CoreLink(const std::filesystem::path& home, std::uint16_t mixedPort, const std::string& profile,
             std::vector<std::string> prefix = {})
    {
        const std::string socketPath = (home / "core.sock").string();
        m_server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (::bind(m_server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_server, 1) != 0)
            throw std::runtime_error("cannot listen on " + socketPath);
        std::filesystem::create_directories(home / "profiles");
        std::ofstream(home / "profiles" / "bench.yaml") << profile;
        prefix.push_back(orv::buildPathStd(ORV_BIN_DIR "/TarnvikCore"));
        prefix.push_back(socketPath);
        pid = spawn(std::move(prefix));
        m_link = ::accept(m_server, nullptr, nullptr);
        call("initClash", "\"" + home.string() + "\"");
        const std::string params = "{\"profile-id\":\"bench\",\"config\":{\"mixed-port\":" + std::to_string(mixedPort) +
                                   ",\"log-level\":\"error\"},\"params\":{}}";
        std::string quoted = "\"";
        for (char c : params)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        call("updateConfig", quoted + "\"");
        call("startListener", "null");
        // The client reads every event ("request" for each connection); so does the benchmark.
        m_drain = std::thread([fd = m_link] {
            char buffer[65536];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        });
    }
    ~CoreLink()
    {
        stop(pid);
        ::shutdown(m_link, SHUT_RDWR);
        m_drain.join();
        ::close(m_link);
        ::close(m_server);
    }
    pid_t pid = -1;

private:
    void call(const std::string& method, const std::string& data)
    {
        const std::string id = method + "#" + std::to_string(++m_counter);
        const std::string line =
            "{\"method\":\"" + method + "\",\"data\":" + data + ",\"default-value\":null,\"id\":\"" + id + "\"}\n";
        sendAll(m_link, line.data(), line.size());
        for (;;) {
            std::string reply;
            char c;
            do {
                readExactly(m_link, &c, 1);
                reply += c;
            } while (c != '\n');
            if (reply.find("\"id\":\"" + id + "\"") != std::string::npos)
                return;
        }
    }
    int m_server = -1;
    int m_link = -1;
    std::thread m_drain;
    int m_counter = 0;
};

} // namespace benchlink
