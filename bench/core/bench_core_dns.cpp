// The core's resolver on this machine: the cost of a lookup the cache answers, side by side
// with glibc's getaddrinfo of a name in /etc/hosts (the cheapest lookup the system resolver
// makes), and what slow name servers do to traffic that needs no lookup: the round trip of
// one byte through the core's mixed port while hundreds of connections wait for names that a
// name server answers only after seconds, as a share of the round trip with none waiting.
//
//   bench_core_dns [--lookups N]

#include "BenchLink.h"

#include "dns/DnsMessage.h"
#include "dns/Resolver.h"

#include <boost/asio.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace benchlink;
using Clock = std::chrono::steady_clock;
using asio::ip::udp;

namespace {

// A name server that answers every A query with 127.0.0.1 (TTL one hour), after delay.
class Responder {
public:
    explicit Responder(std::chrono::milliseconds delay) : m_socket(m_io, udp::endpoint(asio::ip::address_v4::loopback(), 0)), m_delay(delay)
    {
        receive();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~Responder()
    {
        m_io.stop();
        m_thread.join();
    }
    std::uint16_t port() const { return m_socket.local_endpoint().port(); }
    int answered() const { return m_answered; }

private:
    void receive()
    {
        m_socket.async_receive_from(asio::buffer(m_buffer), m_from, [this](boost::system::error_code ec, std::size_t n) {
            if (ec)
                return;
            const auto query = tarnvik::dns::parse(std::span<const std::uint8_t>(m_buffer.data(), n));
            if (query && !query->questions.empty()) {
                std::vector<tarnvik::dns::Answer> answers;
                if (query->questions.front().type == tarnvik::dns::typeA)
                    answers.push_back({tarnvik::dns::typeA, 3600, {127, 0, 0, 1}});
                auto reply = std::make_shared<tarnvik::dns::Bytes>(tarnvik::dns::buildResponse(*query, tarnvik::dns::noError, answers));
                auto timer = std::make_shared<asio::steady_timer>(m_io, m_delay);
                timer->async_wait([this, reply, timer, to = m_from](boost::system::error_code) {
                    ++m_answered;
                    m_socket.async_send_to(asio::buffer(*reply), to, [reply](boost::system::error_code, std::size_t) {});
                });
            }
            receive();
        });
    }

    asio::io_context m_io;
    udp::socket m_socket;
    std::chrono::milliseconds m_delay;
    std::array<std::uint8_t, 2048> m_buffer{};
    udp::endpoint m_from;
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Mean microseconds of one cached lookup through the resolver's public path.
double cachedLookup(int lookups, std::uint16_t serverPort)
{
    tarnvik::Resolver::Options options;
    options.settings.enable = true;
    options.settings.useSystemHosts = false;
    options.settings.nameserver = {"127.0.0.1:" + std::to_string(serverPort)};
    std::string error;
    const auto resolver = tarnvik::Resolver::create(options, error);
    if (!resolver)
        throw std::runtime_error(error);
    asio::io_context io;
    double micros = 0;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            const std::string name = "cached.bench.test";
            co_await resolver->resolve(name, tarnvik::Resolver::Use::direct); // fills the cache
            const auto started = Clock::now();
            for (int i = 0; i < lookups; ++i)
                co_await resolver->resolve(name, tarnvik::Resolver::Use::direct);
            micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count() / lookups;
        },
        [](std::exception_ptr e) {
            if (e)
                std::rethrow_exception(e);
        });
    io.run();
    return micros;
}

double getaddrinfoLookup(int lookups)
{
    const auto started = Clock::now();
    for (int i = 0; i < lookups; ++i) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (::getaddrinfo("localhost", nullptr, &hints, &result) != 0)
            throw std::runtime_error("getaddrinfo(localhost) failed");
        ::freeaddrinfo(result);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - started).count() / lookups;
}

// Echoes every byte back; one thread a connection.
class Echo {
public:
    Echo() : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        m_thread = std::thread([this] {
            for (;;) {
                boost::system::error_code ec;
                tcp::socket s(m_io);
                m_acceptor.accept(s, ec);
                if (ec)
                    return;
                s.set_option(tcp::no_delay(true), ec);
                std::lock_guard lock(m_lock);
                m_clients.emplace_back([socket = std::move(s)]() mutable {
                    char c[256];
                    boost::system::error_code e;
                    for (;;) {
                        const auto n = socket.read_some(asio::buffer(c), e);
                        if (e || asio::write(socket, asio::buffer(c, n), e) != n || e)
                            return;
                    }
                });
            }
        });
    }
    ~Echo()
    {
        // Closing alone does not wake an accept() that blocks in another thread; a shutdown does.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        boost::system::error_code ec;
        m_acceptor.close(ec);
        m_thread.join();
        for (auto& t : m_clients)
            t.detach();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::thread> m_clients;
};

// A SOCKS5 CONNECT through the core to host:port, the reply awaited unless wait is false.
int socksTo(std::uint16_t mixedPort, const std::string& host, std::uint16_t port, bool wait = true)
{
    const int fd = connectTo(mixedPort);
    const unsigned char hello[] = {5, 1, 0};
    sendAll(fd, hello, sizeof hello);
    unsigned char choice[2];
    readExactly(fd, choice, 2);
    std::string request{'\x05', '\x01', '\x00', '\x03', static_cast<char>(host.size())};
    request += host;
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xff);
    sendAll(fd, request.data(), request.size());
    if (wait) {
        unsigned char reply[10];
        readExactly(fd, reply, sizeof reply);
        if (reply[1] != 0)
            throw std::runtime_error("the core refused " + host);
    }
    return fd;
}

// Mean microseconds of a one-byte round trip on an open connection, and of opening one. Each
// figure is taken for at most half a second, so that on a loaded machine too both are taken
// well before the slow server answers the names asked for meanwhile.
std::pair<double, double> relayFigures(std::uint16_t mixedPort, std::uint16_t echoPort)
{
    constexpr auto budget = std::chrono::milliseconds(500);
    const int fd = socksTo(mixedPort, "127.0.0.1", echoPort);
    char c = 'x';
    int trips = 0;
    const auto started = Clock::now();
    while (trips < 2000 && Clock::now() - started < budget) {
        sendAll(fd, &c, 1);
        readExactly(fd, &c, 1);
        ++trips;
    }
    const double trip = std::chrono::duration<double, std::micro>(Clock::now() - started).count() / trips;
    ::close(fd);
    int opens = 0;
    const auto opened = Clock::now();
    while (opens < 200 && Clock::now() - opened < budget) {
        ::close(socksTo(mixedPort, "127.0.0.1", echoPort));
        ++opens;
    }
    return {trip, std::chrono::duration<double, std::micro>(Clock::now() - opened).count() / opens};
}

} // namespace

int main(int argc, char** argv)
{
    int lookups = 200000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--lookups")
            lookups = std::max(1000, std::atoi(argv[i + 1]));
    }
    try {
        {
            Responder fast(std::chrono::milliseconds(0));
            // Interleaved rounds; the best of each.
            double core = 1e9;
            double system = 1e9;
            for (int round = 0; round < 3; ++round) {
                core = std::min(core, cachedLookup(lookups, fast.port()));
                system = std::min(system, getaddrinfoLookup(lookups / 10));
            }
            std::printf("cached lookup:        %8.2f us   (getaddrinfo of a hosts-file name: %.2f us, ratio %.3f)\n", core, system,
                        core / system);
        }
        Responder slow(std::chrono::milliseconds(3000));
        Echo echo;
        const auto home = std::filesystem::temp_directory_path() / ("bench-core-dns-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        const std::uint16_t mixedPort = freePort();
        const std::string profile = "dns:\n  enable: true\n  ipv6: false\n  nameserver: ['127.0.0.1:" + std::to_string(slow.port()) +
                                    "']\nrules:\n  - MATCH,DIRECT\n";
        double quietTrip = 1e9, quietOpen = 1e9, busyTrip = 1e9, busyOpen = 1e9;
        {
            CoreLink core(home, mixedPort, profile);
            if (!waitForPort(mixedPort))
                throw std::runtime_error("the core does not listen");
            for (int round = 0; round < 5; ++round) {
                const auto [trip, open] = relayFigures(mixedPort, echo.port());
                quietTrip = std::min(quietTrip, trip);
                quietOpen = std::min(quietOpen, open);
                // Names only the slow server knows, each asked by a connection of its own.
                std::vector<int> waiting;
                for (int i = 0; i < 300; ++i)
                    waiting.push_back(socksTo(mixedPort, "slow-" + std::to_string(round) + "-" + std::to_string(i) + ".bench.test",
                                              echo.port(), false));
                std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all of them asked
                const auto [btrip, bopen] = relayFigures(mixedPort, echo.port());
                busyTrip = std::min(busyTrip, btrip);
                busyOpen = std::min(busyOpen, bopen);
                if (slow.answered() > round * 300)
                    std::printf("note: the slow server answered before the figures were taken\n");
                for (int fd : waiting)
                    ::close(fd);
                // The next round starts once these lookups are answered and their connections
                // are over (each dials the echo server, then finds its client gone): otherwise
                // they would land in its figures, quiet ones included.
                const auto drained = Clock::now() + std::chrono::seconds(10);
                while (slow.answered() < (round + 1) * 300 && Clock::now() < drained)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        }
        std::filesystem::remove_all(home);
        std::printf("relay round trip:     %8.2f us quiet, %8.2f us with 300 lookups waiting (ratio %.3f)\n", quietTrip, busyTrip,
                    busyTrip / quietTrip);
        std::printf("connection set-up:    %8.2f us quiet, %8.2f us with 300 lookups waiting (ratio %.3f)\n", quietOpen, busyOpen,
                    busyOpen / quietOpen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_core_dns: %s\n", e.what());
        return 1;
    }
    return 0;
}
