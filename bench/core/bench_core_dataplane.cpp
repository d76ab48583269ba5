// Loopback figures for TarnvikCore's mixed port against a direct connection and the common
// proxies of the distribution, run side by side in the same run: bulk throughput with 1 and 8
// transfers at once, connections per second with 1, 8 and 64 clients in parallel (p50 and p99
// latency at 64), the CPU time each carrying process spends on a connection, and the memory of
// 1,000 idle connections. The peers: bench_floor_relay (a relay that does nothing else: the
// highest connection rate any relay reaches on the machine), microsocks, tinyproxy, dante and
// v2ray (socks and http inbounds). With shadowsocks-libev installed it also carries traffic
// through ss-server with each AEAD cipher, through TarnvikCore, ss-local and (aes-128-gcm) v2ray,
// and with v2ray installed through a v2ray server for each upstream kind of its table (vless,
// vmess and vmess over WebSocket, each over plain TCP and over TLS, and trojan), through
// TarnvikCore and v2ray's own client, with the CPU each spends on a TLS handshake.
// Every figure is printed with its ratio to a peer of the same run. Throughputs and connection
// rates are the best of several rounds, the paths taken in turn in each, so a passing load on a
// shared machine hits every path alike.
//
//   bench_core_dataplane [megabytes per transfer, default 512] [--rounds N] [--only TEXT]…
//                        [--clients N]… [--pin CPUS]
//
// --only keeps the paths whose name contains TEXT (direct is always kept, and a path over TLS
// keeps its twin over plain TCP); --clients replaces
// the levels of parallel clients (1, 8, 64); --pin runs every carrying process under
// taskset -c CPUS (the load generator and the origin stay unpinned).

#include "BenchLink.h"
#include "ProcessFigures.h"
#include "support/BuildPath.h"
#include <boost/asio.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using benchlink::connectTo;
using benchlink::CoreLink;
using benchlink::freePort;
using benchlink::readExactly;
using benchlink::sendAll;
using benchlink::stop;
using benchlink::waitForPort;
using benchproc::CpuTimes;
using benchproc::cpuTimes;
using benchproc::residentKiB;

// The origin: a client sends 8 bytes with the number of bytes it wants, the origin sends
// them and closes; 0 means hold the connection open until the client goes away.
class Origin {
public:
    // Several threads, each with a listening socket of its own on the shared port, so that the
    // origin never limits what a path reaches.
    explicit Origin(int threads = 4)
    {
        std::uint16_t port = 0;
        for (int i = 0; i < threads; ++i) {
            auto& lane = m_lanes.emplace_back(std::make_unique<Lane>());
            lane->acceptor.open(tcp::v4());
            const int on = 1;
            ::setsockopt(lane->acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            lane->acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port));
            lane->acceptor.listen(asio::socket_base::max_listen_connections);
            port = lane->acceptor.local_endpoint().port();
            asio::co_spawn(lane->io, accept(*lane), asio::detached);
        }
        m_port = port;
        for (auto& lane : m_lanes)
            lane->thread = std::thread([io = &lane->io] { io->run(); });
    }
    ~Origin()
    {
        for (auto& lane : m_lanes) {
            lane->io.stop();
            lane->thread.join();
        }
    }
    std::uint16_t port() const { return m_port; }

private:
    struct Lane {
        asio::io_context io{1};
        tcp::acceptor acceptor{io};
        std::thread thread;
    };
    static asio::awaitable<void> accept(Lane& lane)
    {
        for (;;) {
            auto [ec, socket] = co_await lane.acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec)
                co_return;
            asio::co_spawn(lane.io, serve(std::move(socket)), asio::detached);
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
        // One chunk for every connection, written once: a reply of 8 bytes must not cost the
        // origin a fresh quarter megabyte to fill.
        static const std::vector<char> chunk(256 * 1024, 'o');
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

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::uint16_t m_port = 0;
};

enum class Kind { Direct, Socks5, HttpConnect };

struct Path {
    std::string name;
    Kind kind;
    std::uint16_t port;
    std::uint16_t origin = 0; // its own origin (the core routes by destination port); 0: the shared one
    std::string cipher;       // encrypted upstreams: the cipher or kind, to pair the core with its reference client
    bool core = false;        // carried by TarnvikCore
    pid_t process = -1;       // the process that carries it, for its CPU time
    std::string peer;         // what its figures are set against in the goals (the core: its group, or "")
    bool reference = false;   // the client (ss-local, v2ray's own) the core's path of the same cipher is set against
    std::function<void()> fresh; // starts its server afresh, before each of its connection rounds; or none
    std::string plain;        // over TLS: the kind (cipher) of its twin over plain TCP, through the same carrier
};

// Upstream kinds spoken to a v2ray server, by the core and by v2ray's own client (a socks inbound
// and the kind's outbound). @PORT@ is the server's port, @UUID@, @CERT@ and @KEY@ what they say.
// Each kind over TLS names its twin over plain TCP (trojan, which has none, vless's, the same
// head and stream): what a connection costs more over TLS is the cost of its TLS handshake.
struct V2rayUpstream {
    const char* name;
    const char* server; // the server's inbound without listen and port
    const char* client; // the client's outbound without its tag
    const char* proxy;  // the core's proxy entry after its name
    const char* plain = nullptr; // over TLS: the kind its handshake's CPU is set against
};

#define BENCH_TLS_SERVER R"("security":"tls","tlsSettings":{"certificates":[{"certificateFile":"@CERT@","keyFile":"@KEY@"}]})"
#define BENCH_TLS_CLIENT R"("security":"tls","tlsSettings":{"serverName":"localhost","allowInsecure":true})"
#define BENCH_VLESS_SERVER R"("protocol":"vless","settings":{"clients":[{"id":"@UUID@"}],"decryption":"none"},)"
#define BENCH_VLESS_CLIENT R"("protocol":"vless","settings":{"vnext":[{"address":"127.0.0.1","port":@PORT@,"users":[{"id":"@UUID@","encryption":"none"}]}]},)"
#define BENCH_VMESS_SERVER R"("protocol":"vmess","settings":{"clients":[{"id":"@UUID@","alterId":0}]},)"
#define BENCH_VMESS_CLIENT R"("protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":@PORT@,"users":[{"id":"@UUID@","alterId":0,"security":"aes-128-gcm"}]}]},)"
#define BENCH_VMESS_PROXY "type: vmess, server: 127.0.0.1, port: @PORT@, uuid: @UUID@, alterId: 0, cipher: aes-128-gcm"
#define BENCH_WS R"("network":"ws","wsSettings":{"path":"/ws"})"

constexpr V2rayUpstream v2rayUpstreams[] = {
    {"vless", BENCH_VLESS_SERVER R"("streamSettings":{"network":"tcp"})", BENCH_VLESS_CLIENT R"("streamSettings":{"network":"tcp"})",
     "type: vless, server: 127.0.0.1, port: @PORT@, uuid: @UUID@"},
    {"vless tls", BENCH_VLESS_SERVER R"("streamSettings":{"network":"tcp",)" BENCH_TLS_SERVER "}",
     BENCH_VLESS_CLIENT R"("streamSettings":{"network":"tcp",)" BENCH_TLS_CLIENT "}",
     "type: vless, server: 127.0.0.1, port: @PORT@, uuid: @UUID@, tls: true, servername: localhost, skip-cert-verify: true", "vless"},
    {"vmess", BENCH_VMESS_SERVER R"("streamSettings":{"network":"tcp"})", BENCH_VMESS_CLIENT R"("streamSettings":{"network":"tcp"})",
     BENCH_VMESS_PROXY},
    {"vmess tls", BENCH_VMESS_SERVER R"("streamSettings":{"network":"tcp",)" BENCH_TLS_SERVER "}",
     BENCH_VMESS_CLIENT R"("streamSettings":{"network":"tcp",)" BENCH_TLS_CLIENT "}",
     BENCH_VMESS_PROXY ", tls: true, servername: localhost, skip-cert-verify: true", "vmess"},
    {"vmess ws", BENCH_VMESS_SERVER R"("streamSettings":{)" BENCH_WS "}", BENCH_VMESS_CLIENT R"("streamSettings":{)" BENCH_WS "}",
     BENCH_VMESS_PROXY ", network: ws, ws-opts: {path: /ws}"},
    {"vmess ws tls", BENCH_VMESS_SERVER R"("streamSettings":{)" BENCH_WS "," BENCH_TLS_SERVER "}",
     BENCH_VMESS_CLIENT R"("streamSettings":{)" BENCH_WS "," BENCH_TLS_CLIENT "}",
     BENCH_VMESS_PROXY ", tls: true, servername: localhost, skip-cert-verify: true, network: ws, ws-opts: {path: /ws}", "vmess ws"},
    {"trojan tls", R"("protocol":"trojan","settings":{"clients":[{"password":"bench"}]},"streamSettings":{"network":"tcp",)" BENCH_TLS_SERVER "}",
     R"("protocol":"trojan","settings":{"servers":[{"address":"127.0.0.1","port":@PORT@,"password":"bench"}]},"streamSettings":{"network":"tcp",)" BENCH_TLS_CLIENT "}",
     "type: trojan, server: 127.0.0.1, port: @PORT@, password: bench, sni: localhost, skip-cert-verify: true", "vless"},
};

std::string filledIn(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// The path's own handshake on a connected socket: none, socks5 or http CONNECT.
void greet(const Path& path, int fd, std::uint16_t originPort)
{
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
}

// A connection to the origin along the path, ready to carry the request.
int openPath(const Path& path, std::uint16_t sharedOrigin)
{
    const std::uint16_t originPort = path.origin ? path.origin : sharedOrigin;
    const int fd = connectTo(path.kind == Kind::Direct ? originPort : path.port);
    try {
        greet(path, fd, originPort);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

// MB/s of transfers at once along the path, each of bytes.
double throughput(const Path& path, std::uint16_t originPort, std::uint64_t bytes, int transfers)
{
    std::atomic<bool> failed = false;
    std::mutex whyLock;
    std::string why; // the first transfer's failure
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(transfers));
    // Each transfer opens its own connection: a relay that serves one connection at a time
    // (the floor) then carries them one after another instead of holding the rest unanswered.
    for (int i = 0; i < transfers; ++i) {
        threads.emplace_back([&] {
            std::vector<char> buffer(256 * 1024);
            int fd = -1;
            try {
                fd = openPath(path, originPort);
                sendAll(fd, &bytes, sizeof bytes);
                std::uint64_t got = 0;
                while (got < bytes) {
                    const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (n <= 0)
                        throw std::runtime_error("cut short after " + std::to_string(got) + " of " + std::to_string(bytes) +
                                                 " bytes");
                    got += static_cast<std::uint64_t>(n);
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(whyLock);
                if (!failed.exchange(true))
                    why = e.what();
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (failed)
        throw std::runtime_error(path.name + ": transfer failed: " + why);
    return static_cast<double>(bytes) * transfers / seconds / 1e6;
}

// The same for a process and its children (dante carries connections in child processes).
CpuTimes familyCpuTimes(pid_t pid)
{
    CpuTimes total = cpuTimes(pid);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto nameEnd = text.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(text.substr(nameEnd + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid)
            total += cpuTimes(std::stoi(name));
    }
    return total;
}

struct Rate {
    int connections = 0;
    int onTime = 0;                // of them, those done within the round's span
    int failures = 0;              // connections that did not carry their 8 bytes
    std::string why;               // the first failure's reason
    CpuTimes cpu;                  // of the carrying process
    std::vector<double> latencies; // µs from connect to the last byte, of every connection
};

// clients threads, each making connections one after the other for the span: open the path,
// ask for 8 bytes, read them, close. A connection that fails is counted and the client goes on,
// so one refused connection of a peer under load does not end the whole run. The rate counts
// the connections done within the span over the span: a client held past it by a connection
// that gets no answer costs the round that client's share, not the seconds it waited.
Rate connectionsPerSecond(const Path& path, std::uint16_t originPort, int clients, std::chrono::milliseconds span)
{
    std::vector<Rate> per(static_cast<std::size_t>(clients));
    const CpuTimes cpuBefore = familyCpuTimes(path.process);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Rate& mine = per[static_cast<std::size_t>(c)];
            mine.latencies.reserve(8192);
            while (Clock::now() - started < span) {
                const auto begun = Clock::now();
                int fd = -1;
                try {
                    fd = openPath(path, originPort);
                    const std::uint64_t wanted = 8;
                    sendAll(fd, &wanted, sizeof wanted);
                    char answer[8];
                    readExactly(fd, answer, sizeof answer);
                    const auto done = Clock::now();
                    mine.latencies.push_back(std::chrono::duration<double, std::micro>(done - begun).count());
                    ++mine.connections;
                    if (done - started <= span)
                        ++mine.onTime;
                } catch (const std::exception& e) {
                    if (mine.failures++ == 0)
                        mine.why = e.what();
                }
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    Rate all;
    all.cpu = familyCpuTimes(path.process) - cpuBefore;
    for (auto& r : per) {
        all.connections += r.connections;
        all.onTime += r.onTime;
        all.failures += r.failures;
        if (all.why.empty())
            all.why = r.why;
        all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
    }
    return all;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// "taskset -c CPUS" with --pin: carrying processes are started under it.
std::vector<std::string> pinPrefix;

pid_t spawn(std::vector<std::string> args, bool quiet = true, bool pinned = true)
{
    if (pinned && !pinPrefix.empty())
        args.insert(args.begin(), pinPrefix.begin(), pinPrefix.end());
    return benchlink::spawn(std::move(args), quiet);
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

// A peer started from a configuration file of its own in the home folder.
pid_t spawnWithConfig(const std::filesystem::path& file, const std::string& text, std::vector<std::string> args)
{
    std::ofstream(file) << text;
    return spawn(std::move(args));
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t megabytes = 512;
    int rounds = 3;
    std::vector<std::string> only;
    std::vector<int> levels;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only.emplace_back(argv[++i]);
        else if (arg == "--clients" && i + 1 < argc)
            levels.push_back(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--pin" && i + 1 < argc)
            pinPrefix = {"taskset", "-c", argv[++i]};
        else
            megabytes = std::strtoull(arg.c_str(), nullptr, 10);
    }
    if (levels.empty())
        levels = {1, 8, 64};
    const std::uint64_t bytes = megabytes * 1024 * 1024;
    ::signal(SIGPIPE, SIG_IGN);
    // 1,000 idle connections need more descriptors than the usual soft limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    const auto home = std::filesystem::temp_directory_path() / ("bench-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    int status = 0;
    std::vector<pid_t> peers;
    try {
        Origin origin;
        const std::uint16_t mixedPort = freePort();
        // One ss-server per cipher, each with an origin of its own that the core's rules send there.
        const char* ciphers[] = {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};
        const bool shadowsocks = onPath("ss-server") && onPath("ss-local");
        std::vector<std::unique_ptr<Origin>> ssOrigins;
        std::vector<Path> ssPaths;
        std::uint16_t firstSsServer = 0;
        std::uint16_t firstSsOrigin = 0;
        std::string profile = "proxies:\n";
        std::string rules = "rules:\n";
        if (shadowsocks) {
            for (const char* cipher : ciphers) {
                const auto server = freePort();
                peers.push_back(spawn({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(server), "-k", "bench", "-m", cipher},
                                      true, false));
                const auto local = freePort();
                const pid_t ssLocal = spawn({"ss-local", "-s", "127.0.0.1", "-p", std::to_string(server), "-l",
                                             std::to_string(local), "-k", "bench", "-m", cipher});
                peers.push_back(ssLocal);
                ssOrigins.push_back(std::make_unique<Origin>(2));
                const auto target = ssOrigins.back()->port();
                profile += "  - {name: ss-" + std::string(cipher) + ", type: ss, server: 127.0.0.1, port: " + std::to_string(server) +
                           ", cipher: " + cipher + ", password: bench}\n";
                rules += "  - DST-PORT," + std::to_string(target) + ",ss-" + cipher + "\n";
                if (waitForPort(server) && waitForPort(local)) {
                    ssPaths.push_back({"TarnvikCore socks5 -> ss " + std::string(cipher), Kind::Socks5, mixedPort, target, cipher, true,
                                       -1, "ss " + std::string(cipher)});
                    ssPaths.push_back({"ss-local -> ss " + std::string(cipher), Kind::Socks5, local, target, cipher, false, ssLocal,
                                       "ss " + std::string(cipher), true});
                    if (!firstSsServer) {
                        firstSsServer = server;
                        firstSsOrigin = target;
                    }
                }
            }
        } else {
            std::printf("shadowsocks-libev is not installed: its paths are left out\n");
        }
        // One v2ray server with an inbound per upstream kind, and v2ray's own client with a socks
        // inbound for each; each kind has an origin of its own that the core's rules send there.
        if (onPath("v2ray") && onPath("openssl")) {
            const std::string cert = (home / "cert.pem").string();
            const std::string key = (home / "key.pem").string();
            const pid_t made = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                      "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                      "subjectAltName=DNS:localhost"},
                                     true, false);
            int madeStatus = 0;
            ::waitpid(made, &madeStatus, 0);
            std::string server = R"({"log":{"loglevel":"none"},"inbounds":[)";
            std::string client = R"({"log":{"loglevel":"none"},"inbounds":[)";
            std::string outbounds, routes;
            std::vector<Path> kindPaths;
            std::vector<std::uint16_t> serverPorts;
            for (std::size_t k = 0; k < std::size(v2rayUpstreams); ++k) {
                const auto& kind = v2rayUpstreams[k];
                const auto serverPort = serverPorts.emplace_back(freePort());
                const auto socksPort = freePort();
                const std::map<std::string, std::string> values{{"@PORT@", std::to_string(serverPort)},
                                                                {"@UUID@", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                                                                {"@CERT@", cert},
                                                                {"@KEY@", key}};
                const std::string tag = "k" + std::to_string(k);
                const std::string comma = k > 0 ? "," : "";
                server += comma + R"({"listen":"127.0.0.1","port":)" + std::to_string(serverPort) + "," + filledIn(kind.server, values) + "}";
                client += comma + R"({"tag":")" + tag + R"(","listen":"127.0.0.1","port":)" + std::to_string(socksPort) +
                          R"(,"protocol":"socks","settings":{"auth":"noauth","udp":false}})";
                outbounds += comma + R"({"tag":")" + tag + R"(",)" + filledIn(kind.client, values) + "}";
                routes += comma + R"({"type":"field","inboundTag":[")" + tag + R"("],"outboundTag":")" + tag + R"("})";
                ssOrigins.push_back(std::make_unique<Origin>(2));
                const auto target = ssOrigins.back()->port();
                profile += "  - {name: " + std::string(kind.name) + ", " + filledIn(kind.proxy, values) + "}\n";
                rules += "  - DST-PORT," + std::to_string(target) + "," + kind.name + "\n";
                const std::string plain = kind.plain ? kind.plain : "";
                kindPaths.push_back({"TarnvikCore socks5 -> " + std::string(kind.name), Kind::Socks5, mixedPort, target, kind.name, true,
                                     -1, kind.name, false, {}, plain});
                kindPaths.push_back({"v2ray client -> " + std::string(kind.name), Kind::Socks5, socksPort, target, kind.name, false,
                                     -1, kind.name, true, {}, plain});
            }
            server += R"(],"outbounds":[{"protocol":"freedom","settings":{}}]})";
            client += R"(],"outbounds":[)" + outbounds + R"(],"routing":{"rules":[)" + routes + "]}}";
            const std::vector<std::string> serverArgs = {"v2ray", "-config", (home / "v2ray-server.json").string()};
            const std::size_t serverSlot = peers.size();
            peers.push_back(spawnWithConfig(home / "v2ray-server.json", server, serverArgs));
            // v2ray's vmess server keeps what it has seen of its clients' auth ids in a filter that
            // takes a growing share of new ones for replays as it fills, and never answers those:
            // a client it holds so is lost to the rest of its round. The server is started afresh
            // before each round of every path through it (and warmed by that path), so each round,
            // of either client and either kind, meets the same server.
            const auto freshServer = [&peers, serverSlot, serverArgs, serverPorts] {
                stop(peers[serverSlot]);
                peers[serverSlot] = spawn(serverArgs);
                for (const auto port : serverPorts)
                    waitForPort(port);
            };
            const pid_t v2rayClient =
                spawnWithConfig(home / "v2ray-client.json", client, {"v2ray", "-config", (home / "v2ray-client.json").string()});
            peers.push_back(v2rayClient);
            const bool serving = std::all_of(serverPorts.begin(), serverPorts.end(), [](std::uint16_t port) { return waitForPort(port); });
            for (auto& path : kindPaths) {
                if (!path.core)
                    path.process = v2rayClient;
                path.fresh = freshServer;
                if (serving && (path.core || waitForPort(path.port))) // the core's mixed port opens later
                    ssPaths.push_back(path);
                else
                    std::printf("%s does not start: left out\n", path.name.c_str());
            }
        } else {
            std::printf("v2ray or openssl is not installed: the v2ray upstream paths are left out\n");
        }
        profile = ssPaths.empty() ? std::string("rules:\n  - MATCH,DIRECT\n") : profile + rules + "  - MATCH,DIRECT\n";
        CoreLink core(home, mixedPort, profile, pinPrefix);
        if (!waitForPort(mixedPort))
            throw std::runtime_error("the core does not listen on its mixed port");
        for (auto& path : ssPaths) {
            if (path.core)
                path.process = core.pid;
        }

        std::vector<Path> paths{{"direct", Kind::Direct, 0},
                                {"TarnvikCore socks5 (DIRECT)", Kind::Socks5, mixedPort, 0, {}, true, core.pid},
                                {"TarnvikCore http CONNECT (DIRECT)", Kind::HttpConnect, mixedPort, 0, {}, true, core.pid}};
        auto addPeer = [&](const char* tool, Path path, pid_t pid) {
            peers.push_back(pid);
            path.process = pid;
            if (waitForPort(path.port))
                paths.push_back(std::move(path));
            else
                std::printf("%s does not start: left out\n", tool);
        };
        const auto floorPort = freePort();
        addPeer("bench_floor_relay", {"floor relay socks5", Kind::Socks5, floorPort, 0, {}, false, -1, "floor socks5"},
                spawn({orv::buildPathStd(ORV_BIN_DIR "/bench_floor_relay"), std::to_string(floorPort)}));
        if (paths.back().port == floorPort)
            paths.push_back({"floor relay http CONNECT", Kind::HttpConnect, floorPort, 0, {}, false, paths.back().process,
                             "floor CONNECT"});
        if (onPath("microsocks")) {
            const auto port = freePort();
            addPeer("microsocks", {"microsocks", Kind::Socks5, port, 0, {}, false, -1, "socks5"},
                    spawn({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)}));
        } else {
            std::printf("microsocks is not installed: left out\n");
        }
        if (onPath("tinyproxy")) {
            const auto port = freePort();
            const auto conf = home / "tinyproxy.conf";
            addPeer("tinyproxy", {"tinyproxy", Kind::HttpConnect, port, 0, {}, false, -1, "CONNECT"},
                    spawnWithConfig(conf,
                                    "Port " + std::to_string(port) +
                                        "\nListen 127.0.0.1\nTimeout 60\nMaxClients 2000\nAllow 127.0.0.0/8\nLogLevel Critical\n",
                                    {"tinyproxy", "-d", "-c", conf.string()}));
        } else {
            std::printf("tinyproxy is not installed: left out\n");
        }
        if (onPath("danted")) {
            const auto port = freePort();
            const auto conf = home / "danted.conf";
            addPeer("dante", {"dante", Kind::Socks5, port, 0, {}, false, -1, "socks5"},
                    spawnWithConfig(conf,
                                    "logoutput: /dev/null\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                        "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                        "user.privileged: root\nuser.unprivileged: nobody\n"
                                        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                        "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n",
                                    {"danted", "-f", conf.string(), "-N", "4"}));
        } else {
            std::printf("dante (danted) is not installed: left out\n");
        }
        if (onPath("v2ray")) {
            const auto socksPort = freePort();
            const auto httpPort = freePort();
            const auto ssPort = freePort();
            const auto conf = home / "v2ray.json";
            std::string config = R"({"log":{"loglevel":"none"},"inbounds":[)"
                                 R"({"tag":"socks","listen":"127.0.0.1","port":)" + std::to_string(socksPort) +
                                 R"(,"protocol":"socks","settings":{"auth":"noauth","udp":false}},)"
                                 R"({"tag":"http","listen":"127.0.0.1","port":)" + std::to_string(httpPort) +
                                 R"(,"protocol":"http","settings":{}})";
            if (firstSsServer)
                config += R"(,{"tag":"ss","listen":"127.0.0.1","port":)" + std::to_string(ssPort) +
                          R"(,"protocol":"socks","settings":{"auth":"noauth","udp":false}})";
            config += R"(],"outbounds":[{"tag":"direct","protocol":"freedom","settings":{}})";
            if (firstSsServer)
                config += R"(,{"tag":"toss","protocol":"shadowsocks","settings":{"servers":[{"address":"127.0.0.1","port":)" +
                          std::to_string(firstSsServer) + R"(,"method":"aes-128-gcm","password":"bench"}]}})";
            config += R"(],"routing":{"rules":[{"type":"field","inboundTag":["ss"],"outboundTag":"toss"}]}})";
            const pid_t v2ray = spawnWithConfig(conf, config, {"v2ray", "-config", conf.string()});
            addPeer("v2ray", {"v2ray socks", Kind::Socks5, socksPort, 0, {}, false, -1, "socks5"}, v2ray);
            if (paths.back().process == v2ray) {
                paths.push_back({"v2ray http CONNECT", Kind::HttpConnect, httpPort, 0, {}, false, v2ray, "CONNECT"});
                if (firstSsServer && waitForPort(ssPort))
                    ssPaths.push_back({"v2ray socks -> ss aes-128-gcm", Kind::Socks5, ssPort, firstSsOrigin, "aes-128-gcm", false,
                                       v2ray, "ss aes-128-gcm"});
            }
        } else {
            std::printf("v2ray is not installed: left out\n");
        }

        paths.insert(paths.end(), ssPaths.begin(), ssPaths.end());
        const Path idlePath = paths[1];
        std::optional<Path> idleSsPath;
        for (const auto& p : ssPaths)
            if (p.core && !idleSsPath && p.name.find("-> ss ") != std::string::npos)
                idleSsPath = p;
        if (!only.empty()) {
            const auto named = [&](const Path& p) {
                return std::any_of(only.begin(), only.end(), [&](const std::string& t) { return p.name.find(t) != std::string::npos; });
            };
            // A path over TLS keeps its twin over plain TCP, for the cost of its handshake.
            std::set<std::string> twins;
            for (const auto& p : paths)
                if (named(p) && !p.plain.empty())
                    twins.insert(p.plain);
            std::erase_if(paths, [&](const Path& p) { return p.kind != Kind::Direct && !named(p) && !twins.count(p.cipher); });
        }
        // The core's share of what direct (or, for shadowsocks, ss-local with the same cipher) reaches.
        auto share = [&](const std::vector<double>& figures, std::size_t i) {
            for (std::size_t j = 0; j < paths.size(); ++j) {
                if (!paths[i].cipher.empty() && paths[j].cipher == paths[i].cipher && paths[j].reference && figures[j] > 0)
                    return std::pair{100.0 * figures[i] / figures[j], "of " + paths[j].name.substr(0, paths[j].name.find(' '))};
            }
            return std::pair{100.0 * figures[i] / figures[0], std::string("of direct")};
        };
        auto print = [&](const char* unit, const std::vector<double>& figures) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto [percent, of] = share(figures, i);
                std::printf("  %-44s %9.0f %-5s %6.1f %% %s\n", paths[i].name.c_str(), figures[i], unit, percent, of.c_str());
            }
        };
        std::map<int, std::vector<double>> mbps;
        for (int transfers : {1, 8}) {
            std::printf("bulk TCP throughput, %d transfer%s at once, %llu MiB in all, best of 3 rounds, paths in turn\n", transfers,
                        transfers > 1 ? "s" : "", static_cast<unsigned long long>(megabytes));
            auto& best = mbps[transfers];
            best.assign(paths.size(), 0.0);
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i)
                    best[i] = std::max(best[i], throughput(paths[i], origin.port(), bytes / static_cast<std::uint64_t>(transfers), transfers));
            }
            print("MB/s", best);
        }

        std::map<int, std::vector<double>> rates;
        std::map<int, std::vector<Rate>> totals;
        constexpr std::chrono::seconds roundSpan{1};
        for (int clients : levels) {
            std::printf("connections per second with %d client%s in parallel (open, ask for 8 bytes, read them, close),\n"
                        "  best of %d rounds of %lld s, paths in turn; CPU: time the carrying process spent per connection (user: outside the kernel)%s\n",
                        clients, clients > 1 ? "s" : "", rounds, static_cast<long long>(roundSpan.count()),
                        clients == levels.back() ? "; latency of all rounds" : "");
            auto& best = rates[clients];
            auto& total = totals[clients];
            best.assign(paths.size(), 0.0);
            total.assign(paths.size(), Rate{});
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    if (paths[i].fresh) {
                        // A server just started is slow to its first connections: warmed by this
                        // path's own before the round counts.
                        paths[i].fresh();
                        connectionsPerSecond(paths[i], origin.port(), clients, std::chrono::milliseconds(200));
                    }
                    Rate r = connectionsPerSecond(paths[i], origin.port(), clients, roundSpan);
                    best[i] = std::max(best[i], r.onTime / std::chrono::duration<double>(roundSpan).count());
                    total[i].connections += r.connections;
                    total[i].failures += r.failures;
                    if (total[i].why.empty())
                        total[i].why = r.why;
                    total[i].cpu += r.cpu;
                    total[i].latencies.insert(total[i].latencies.end(), r.latencies.begin(), r.latencies.end());
                }
            }
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto [percent, of] = share(best, i);
                std::printf("  %-44s %9.0f /s  %6.1f %% %-11s", paths[i].name.c_str(), best[i], percent, of.c_str());
                if (paths[i].process > 0 && total[i].connections > 0)
                    std::printf(" CPU %6.1f µs (user %5.1f)", 1e6 * total[i].cpu.total() / total[i].connections,
                                1e6 * total[i].cpu.user / total[i].connections);
                if (clients == levels.back())
                    std::printf("  p50 %7.0f µs  p99 %7.0f µs", percentile(total[i].latencies, 0.5),
                                percentile(total[i].latencies, 0.99));
                if (total[i].failures > 0)
                    std::printf("  %d FAILED (%s)", total[i].failures, total[i].why.c_str());
                std::printf("\n");
            }
        }

        auto cpuPer = [&](int clients) {
            std::vector<double> cpu;
            for (const auto& t : totals[clients])
                cpu.push_back(t.connections > 0 ? t.cpu.total() / t.connections : 0);
            return cpu;
        };
        // What a connection over TLS costs its carrier more than one of its twin over plain TCP,
        // by level: the CPU of its TLS handshake (and of the records around it); 0 where a path has
        // no TLS, or no twin in this run.
        std::map<int, std::vector<double>> handshakes;
        for (int clients : levels) {
            const auto cpu = cpuPer(clients);
            auto& each = handshakes[clients];
            each.assign(paths.size(), 0.0);
            for (std::size_t i = 0; i < paths.size(); ++i) {
                for (std::size_t j = 0; j < paths.size() && !paths[i].plain.empty(); ++j) {
                    if (paths[j].cipher == paths[i].plain && paths[j].core == paths[i].core && paths[j].reference == paths[i].reference &&
                        cpu[i] > 0 && cpu[j] > 0)
                        each[i] = cpu[i] - cpu[j];
                }
            }
        }
        if (std::any_of(handshakes[levels.front()].begin(), handshakes[levels.front()].end(), [](double h) { return h != 0; })) {
            std::printf("CPU per TLS handshake: the carrying process's CPU per connection over TLS less that over plain TCP of the\n"
                        "  same kind (trojan: of vless), all rounds, by clients in parallel; the core's beside its reference client's\n");
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (handshakes[levels.front()][i] == 0)
                    continue;
                std::printf("  %-44s", paths[i].name.c_str());
                for (int clients : levels) {
                    const auto& h = handshakes[clients];
                    std::printf("  %3d: %6.0f µs", clients, 1e6 * h[i]);
                    if (const auto [percent, of] = share(h, i); paths[i].core && of != "of direct" && h[i] > 0)
                        std::printf(" (%3.0f %% %s)", percent, of.c_str());
                }
                std::printf("\n");
            }
        }

        // The goals, each a ratio to peers of this run.
        std::printf("goals%s\n", pinPrefix.empty() ? "" : (", every carrying process pinned to CPUs " + pinPrefix.back()).c_str());
        auto goal = [](const std::string& what, double percent, double wanted) {
            std::printf("  %-70s %6.1f %%  (at least %.0f %%) %s\n", what.c_str(), percent, wanted, percent >= wanted ? "met" : "NOT MET");
        };
        // The best of the peers that stand for `group` (the core's path's kind), per figure.
        auto bestPeer = [&](const std::vector<double>& figures, const std::string& group, bool lowest = false) {
            double found = 0;
            std::string name;
            for (std::size_t j = 0; j < paths.size(); ++j) {
                if (paths[j].core || paths[j].peer != group || figures[j] <= 0)
                    continue;
                if (name.empty() || (lowest ? figures[j] < found : figures[j] > found)) {
                    found = figures[j];
                    name = paths[j].name;
                }
            }
            return std::pair{found, name};
        };
        auto p99 = [&](int clients) {
            std::vector<double> out;
            for (const auto& t : totals[clients])
                out.push_back(percentile(t.latencies, 0.99));
            return out;
        };
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!paths[i].core)
                continue;
            const bool ss = !paths[i].cipher.empty(); // an encrypted upstream, set against its reference client
            const std::string group = ss ? paths[i].peer : paths[i].kind == Kind::Socks5 ? "socks5" : "CONNECT";
            const std::string reference = ss ? share(rates[levels.front()], i).second.substr(3) : std::string();
            const std::string floor = paths[i].kind == Kind::Socks5 ? "floor socks5" : "floor CONNECT";
            for (int clients : levels) {
                const auto& r = rates[clients];
                if (clients == 1 && ss) {
                    goal(paths[i].name + ": conn/s, 1 client, vs " + reference, share(r, i).first, 100);
                    continue;
                }
                if (clients == 1) {
                    const auto [figure, name] = bestPeer(r, floor);
                    if (figure > 0)
                        goal(paths[i].name + ": conn/s, 1 client, vs " + name, 100 * r[i] / figure, 100);
                    continue;
                }
                const auto [figure, name] = bestPeer(r, group);
                if (figure > 0)
                    goal(paths[i].name + ": conn/s, " + std::to_string(clients) + " clients, vs best: " + name, 100 * r[i] / figure,
                         100);
            }
            const int top = levels.back();
            const auto latency = p99(top);
            if (const auto [figure, name] = bestPeer(latency, group, true); figure > 0)
                goal(paths[i].name + ": p99 at " + std::to_string(top) + ", best (" + name + ") / core", 100 * figure / latency[i],
                     100);
            const auto cpu = cpuPer(top);
            if (ss && cpu[i] > 0 && share(cpu, i).second != "of direct")
                goal(paths[i].name + ": CPU per connection, " + reference + " / core", 10000 / share(cpu, i).first, 100);
            else if (const auto [figure, name] = bestPeer(cpu, floor, true); !ss && figure > 0 && cpu[i] > 0)
                goal(paths[i].name + ": CPU per connection, " + name + " / core", 100 * figure / cpu[i], 91);
            if (const auto& h = handshakes[top]; h[i] > 0 && share(h, i).second != "of direct")
                goal(paths[i].name + ": CPU per TLS handshake, " + reference + " / core", 10000 / share(h, i).first, 100);
            for (int transfers : {1, 8})
                goal(paths[i].name + ": bulk, " + std::to_string(transfers) + " transfers, vs " + (ss ? reference : "direct"),
                     share(mbps[transfers], i).first, ss ? 100 : 90);
        }

        // Each on a core of its own, started for it: the one above has carried the bulk
        // transfers, and the heap they grew and gave back would take the idle connections'
        // memory unseen.
        int idleRun = 0;
        auto idleMemory = [&](Path path) {
            const auto idleHome = home / ("idle-" + std::to_string(++idleRun));
            std::filesystem::create_directories(idleHome);
            path.port = freePort();
            CoreLink idleCore(idleHome, path.port, profile, pinPrefix);
            if (!waitForPort(path.port))
                throw std::runtime_error("the idle-memory core does not listen on its mixed port");
            const long before = residentKiB(idleCore.pid);
            std::vector<int> idle;
            for (int i = 0; i < 1000; ++i) {
                const int fd = openPath(path, origin.port());
                const std::uint64_t zero = 0;
                sendAll(fd, &zero, sizeof zero);
                idle.push_back(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const long after = residentKiB(idleCore.pid);
            for (int fd : idle)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return std::pair{before, after};
        };
        const auto [before, after] = idleMemory(idlePath);
        auto verdict = [](double each, double most) { return each <= most ? "met" : "NOT MET"; };
        std::printf("memory of TarnvikCore: %ld KiB resident, %ld KiB with 1,000 idle connections (%.1f KiB each; goal: at most 14) %s\n",
                    before, after, (after - before) / 1000.0, verdict((after - before) / 1000.0, 14));
        if (idleSsPath) {
            const auto [ssBefore, ssAfter] = idleMemory(*idleSsPath);
            std::printf("  through ss: %ld KiB, %ld KiB with 1,000 idle connections (%.1f KiB each; goal: at most 16) %s\n", ssBefore,
                        ssAfter, (ssAfter - ssBefore) / 1000.0, verdict((ssAfter - ssBefore) / 1000.0, 16));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    }
    for (pid_t p : peers)
        stop(p);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
