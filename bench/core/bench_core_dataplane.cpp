// Loopback figures for TarnvikCore's mixed port against a direct connection and two common
// upstream proxies (microsocks, tinyproxy): bulk throughput, connections per second and the
// memory of 1,000 idle connections. Prints the figures and their ratios to direct, and the CPU
// time each carrying process spends on a connection. bench_floor_relay, a relay that does
// nothing else, shows the highest connection rate any relay reaches on the machine. With
// shadowsocks-libev installed it also carries traffic through ss-server with each AEAD
// cipher, once through TarnvikCore and once through ss-local for comparison, and prints the
// core's figures as a share of ss-local's. Connection rates are the best of several rounds
// taken in turn, so a passing load on a shared machine hits every path alike.
//
//   bench_core_dataplane [megabytes per transfer, default 512] [--rounds N] [--only TEXT]…
//
// --only keeps the paths whose name contains TEXT (direct is always kept).

#include "support/BuildPath.h"
#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The origin: a client sends 8 bytes with the number of bytes it wants, the origin sends
// them and closes; 0 means hold the connection open until the client goes away.
class Origin {
public:
    Origin() : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        asio::co_spawn(m_io, accept(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Origin()
    {
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::awaitable<void> accept()
    {
        for (;;) {
            auto [ec, socket] = co_await m_acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec)
                co_return;
            asio::co_spawn(m_io, serve(std::move(socket)), asio::detached);
        }
    }
    static asio::awaitable<void> serve(tcp::socket socket)
    {
        std::uint64_t wanted = 0;
        auto [ec, n] = co_await asio::async_read(socket, asio::buffer(&wanted, sizeof wanted), asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        if (wanted == 0) {
            char c;
            co_await socket.async_read_some(asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        std::vector<char> chunk(256 * 1024, 'o');
        while (wanted > 0) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, chunk.size()));
            auto [wec, w] = co_await asio::async_write(socket, asio::buffer(chunk.data(), size), asio::as_tuple(asio::use_awaitable));
            if (wec)
                co_return;
            wanted -= w;
        }
        socket.shutdown(tcp::socket::shutdown_send, ec);
        char c;
        co_await socket.async_read_some(asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
    }

    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, const void* data, std::size_t size)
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

void readExactly(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const auto n = ::recv(fd, p, size, 0);
        if (n <= 0)
            throw std::runtime_error("connection closed early");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

enum class Kind { Direct, Socks5, HttpConnect };

struct Path {
    std::string name;
    Kind kind;
    std::uint16_t port;
    std::uint16_t origin = 0; // its own origin (the core routes by destination port); 0: the shared one
    std::string cipher;       // shadowsocks paths: the cipher, to pair the core with ss-local
    bool core = false;        // carried by TarnvikCore
    pid_t process = -1;       // the process that carries it, for its CPU time
};

// A connection to the origin along the path, ready to carry the request.
int openPath(const Path& path, std::uint16_t sharedOrigin)
{
    const std::uint16_t originPort = path.origin ? path.origin : sharedOrigin;
    const int fd = connectTo(path.kind == Kind::Direct ? originPort : path.port);
    if (path.kind == Kind::Socks5) {
        const unsigned char hello[] = {5, 1, 0};
        sendAll(fd, hello, sizeof hello);
        unsigned char choice[2];
        readExactly(fd, choice, 2);
        const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(originPort >> 8),
                                         static_cast<unsigned char>(originPort & 0xff)};
        sendAll(fd, request, sizeof request);
        unsigned char reply[10];
        readExactly(fd, reply, sizeof reply);
        if (choice[1] != 0 || reply[1] != 0)
            throw std::runtime_error(path.name + ": socks5 refused");
    } else if (path.kind == Kind::HttpConnect) {
        const std::string request = "CONNECT 127.0.0.1:" + std::to_string(originPort) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(originPort) + "\r\n\r\n";
        sendAll(fd, request.data(), request.size());
        // Read as an HTTP client does, a buffer at a time. Nothing can follow the head before
        // the request below has gone out, so no byte of the answer is taken with it.
        std::string head;
        char buffer[512];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                throw std::runtime_error(path.name + ": connection closed before the proxy's answer");
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (head.find(" 200") == std::string::npos)
            throw std::runtime_error(path.name + ": " + head.substr(0, head.find('\r')));
    }
    return fd;
}

double throughput(const Path& path, std::uint16_t originPort, std::uint64_t bytes)
{
    double best = 0;
    std::vector<char> buffer(256 * 1024);
    for (int round = 0; round < 3; ++round) {
        const int fd = openPath(path, originPort);
        const auto started = Clock::now();
        sendAll(fd, &bytes, sizeof bytes);
        std::uint64_t got = 0;
        while (got < bytes) {
            const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                throw std::runtime_error(path.name + ": transfer cut short");
            got += static_cast<std::uint64_t>(n);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ::close(fd);
        best = std::max(best, static_cast<double>(bytes) / seconds / 1e6);
    }
    return best; // MB/s
}

// User and system CPU time of a process so far, in seconds; 0 when it cannot be read.
double cpuSeconds(pid_t pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    // After the name: state and ten more fields, then utime and stime in clock ticks.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Rate {
    int connections = 0;
    double seconds = 0;
    double cpu = 0; // of the carrying process
};

Rate connectionsPerSecond(const Path& path, std::uint16_t originPort, std::chrono::milliseconds span)
{
    const auto started = Clock::now();
    const double cpuBefore = cpuSeconds(path.process);
    int count = 0;
    while (Clock::now() - started < span) {
        const int fd = openPath(path, originPort);
        const std::uint64_t one = 1;
        sendAll(fd, &one, sizeof one);
        char c;
        readExactly(fd, &c, 1);
        ::close(fd);
        ++count;
    }
    return {count, std::chrono::duration<double>(Clock::now() - started).count(), cpuSeconds(path.process) - cpuBefore};
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

std::uint16_t freePort()
{
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

bool waitForPort(std::uint16_t port)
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

pid_t spawn(std::vector<std::string> args, bool quiet = true)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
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

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

bool onPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (::access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Plays the client's side of the core link, just enough to configure and start it.
class CoreLink {
public:
    CoreLink(const std::filesystem::path& home, std::uint16_t mixedPort, const std::string& profile)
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
        pid = spawn({orv::buildPathStd(ORV_BIN_DIR "/TarnvikCore"), socketPath});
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

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t megabytes = 512;
    int rounds = 3;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only.emplace_back(argv[++i]);
        else
            megabytes = std::strtoull(arg.c_str(), nullptr, 10);
    }
    const std::uint64_t bytes = megabytes * 1024 * 1024;
    ::signal(SIGPIPE, SIG_IGN);
    // 1,000 idle connections need more descriptors than the usual soft limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    const auto home = std::filesystem::temp_directory_path() / ("bench-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    int status = 0;
    try {
        Origin origin;
        const std::uint16_t mixedPort = freePort();
        // One ss-server per cipher, each with an origin of its own that the core's rules send there.
        const char* ciphers[] = {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};
        const bool shadowsocks = onPath("ss-server") && onPath("ss-local");
        std::vector<std::unique_ptr<Origin>> ssOrigins;
        std::vector<pid_t> ssProcesses;
        std::vector<Path> ssPaths;
        std::string profile = "proxies:\n";
        std::string rules = "rules:\n";
        if (shadowsocks) {
            for (const char* cipher : ciphers) {
                const auto server = freePort();
                ssProcesses.push_back(spawn({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(server), "-k", "bench", "-m", cipher}));
                const auto local = freePort();
                ssProcesses.push_back(spawn({"ss-local", "-s", "127.0.0.1", "-p", std::to_string(server), "-l",
                                             std::to_string(local), "-k", "bench", "-m", cipher}));
                ssOrigins.push_back(std::make_unique<Origin>());
                const auto target = ssOrigins.back()->port();
                profile += "  - {name: ss-" + std::string(cipher) + ", type: ss, server: 127.0.0.1, port: " + std::to_string(server) +
                           ", cipher: " + cipher + ", password: bench}\n";
                rules += "  - DST-PORT," + std::to_string(target) + ",ss-" + cipher + "\n";
                if (waitForPort(server) && waitForPort(local)) {
                    ssPaths.push_back({"TarnvikCore socks5 -> ss " + std::string(cipher), Kind::Socks5, mixedPort, target, cipher, true});
                    ssPaths.push_back({"ss-local -> ss " + std::string(cipher), Kind::Socks5, local, target, cipher, false,
                                       ssProcesses.back()});
                }
            }
        } else {
            std::printf("shadowsocks-libev is not installed: its paths are left out\n");
        }
        profile = ssPaths.empty() ? std::string("rules:\n  - MATCH,DIRECT\n") : profile + rules + "  - MATCH,DIRECT\n";
        CoreLink core(home, mixedPort, profile);
        if (!waitForPort(mixedPort))
            throw std::runtime_error("the core does not listen on its mixed port");
        for (auto& path : ssPaths) {
            if (path.core)
                path.process = core.pid;
        }

        std::vector<Path> paths{{"direct", Kind::Direct, 0},
                                {"TarnvikCore socks5 (DIRECT)", Kind::Socks5, mixedPort, 0, {}, true, core.pid},
                                {"TarnvikCore http CONNECT (DIRECT)", Kind::HttpConnect, mixedPort, 0, {}, true, core.pid}};
        const auto floorPort = freePort();
        const pid_t floorRelay = spawn({orv::buildPathStd(ORV_BIN_DIR "/bench_floor_relay"), std::to_string(floorPort)});
        if (waitForPort(floorPort)) {
            paths.push_back({"floor relay socks5", Kind::Socks5, floorPort, 0, {}, false, floorRelay});
            paths.push_back({"floor relay http CONNECT", Kind::HttpConnect, floorPort, 0, {}, false, floorRelay});
        } else {
            std::printf("bench_floor_relay does not start: left out\n");
        }
        pid_t microsocks = -1;
        pid_t tinyproxy = -1;
        if (onPath("microsocks")) {
            const auto port = freePort();
            microsocks = spawn({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)});
            if (waitForPort(port))
                paths.push_back({"microsocks", Kind::Socks5, port, 0, {}, false, microsocks});
        } else {
            std::printf("microsocks is not installed: left out\n");
        }
        if (onPath("tinyproxy")) {
            const auto port = freePort();
            const auto conf = home / "tinyproxy.conf";
            std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 2000\nAllow 127.0.0.1\n"
                                << "LogLevel Critical\n";
            tinyproxy = spawn({"tinyproxy", "-d", "-c", conf.string()});
            if (waitForPort(port))
                paths.push_back({"tinyproxy", Kind::HttpConnect, port, 0, {}, false, tinyproxy});
        } else {
            std::printf("tinyproxy is not installed: left out\n");
        }

        paths.insert(paths.end(), ssPaths.begin(), ssPaths.end());
        const Path idlePath = paths[1];
        if (!only.empty()) {
            std::erase_if(paths, [&](const Path& p) {
                return p.kind != Kind::Direct &&
                       std::none_of(only.begin(), only.end(), [&](const std::string& t) { return p.name.find(t) != std::string::npos; });
            });
        }
        // The core's share of what direct (or, for shadowsocks, ss-local with the same cipher) reaches.
        auto share = [&](const std::vector<double>& figures, std::size_t i) {
            for (std::size_t j = 0; j < paths.size(); ++j) {
                if (!paths[i].cipher.empty() && paths[j].cipher == paths[i].cipher && !paths[j].core && figures[j] > 0)
                    return std::pair{100.0 * figures[i] / figures[j], std::string("of ss-local")};
            }
            return std::pair{100.0 * figures[i] / figures[0], std::string("of direct")};
        };
        auto print = [&](const char* unit, const std::vector<double>& figures) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto [percent, of] = share(figures, i);
                std::printf("  %-48s %9.0f %-5s %6.1f %% %s\n", paths[i].name.c_str(), figures[i], unit, percent, of.c_str());
            }
        };
        std::printf("bulk TCP throughput, %llu MiB per transfer, best of 3\n", static_cast<unsigned long long>(megabytes));
        std::vector<double> mbps;
        for (const auto& path : paths)
            mbps.push_back(throughput(path, origin.port(), bytes));
        print("MB/s", mbps);

        std::printf("connections per second (open, one byte, close), best of %d rounds of 1 s, paths in turn;\n"
                    "  CPU: time the carrying process spent per connection, over all rounds\n",
                    rounds);
        std::vector<double> rates(paths.size(), 0.0);
        std::vector<Rate> totals(paths.size());
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const Rate r = connectionsPerSecond(paths[i], origin.port(), std::chrono::milliseconds(1000));
                rates[i] = std::max(rates[i], r.connections / r.seconds);
                totals[i].connections += r.connections;
                totals[i].cpu += r.cpu;
            }
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto [percent, of] = share(rates, i);
            std::printf("  %-48s %9.0f /s    %6.1f %% %-12s", paths[i].name.c_str(), rates[i], percent, of.c_str());
            if (paths[i].process > 0 && totals[i].connections > 0)
                std::printf(" CPU %6.1f µs", 1e6 * totals[i].cpu / totals[i].connections);
            std::printf("\n");
        }

        // The goals, each a ratio from this run.
        std::printf("goals\n");
        auto goal = [](const char* what, double percent, double wanted) {
            std::printf("  %-62s %6.1f %%  (goal: at least %.0f %%) %s\n", what, percent, wanted, percent >= wanted ? "met" : "NOT MET");
        };
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].name.rfind("floor relay", 0) == 0)
                std::printf("  %-62s %6.1f %%  (a relay that does nothing else)\n", (paths[i].name + ": connections vs direct").c_str(),
                            share(rates, i).first);
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!paths[i].core)
                continue;
            const bool ss = !paths[i].cipher.empty();
            goal((paths[i].name + (ss ? ": connections vs ss-local" : ": connections vs direct")).c_str(), share(rates, i).first,
                 ss ? 100 : 50);
            goal((paths[i].name + (ss ? ": bulk vs ss-local" : ": bulk vs direct")).c_str(), share(mbps, i).first, ss ? 100 : 90);
        }

        const long before = residentKiB(core.pid);
        std::vector<int> idle;
        for (int i = 0; i < 1000; ++i) {
            const int fd = openPath(idlePath, origin.port());
            const std::uint64_t zero = 0;
            sendAll(fd, &zero, sizeof zero);
            idle.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long after = residentKiB(core.pid);
        std::printf("memory of TarnvikCore: %ld KiB resident, %ld KiB with 1,000 idle connections (%.1f KiB each)\n", before,
                    after, (after - before) / 1000.0);
        for (int fd : idle)
            ::close(fd);
        stop(microsocks);
        stop(floorRelay);
        stop(tinyproxy);
        for (pid_t p : ssProcesses)
            stop(p);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
