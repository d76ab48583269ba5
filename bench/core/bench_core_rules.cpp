// Large rule tables in TarnvikCore, measured from outside on loopback, each figure beside its
// goal:
//   - connections per second with 100,000 DOMAIN-SUFFIX rules, as a share of a core that has
//     one MATCH rule (the two run side by side, rounds taken in turn);
//   - the time and resident memory of loading a 200,000-rule profile;
//   - the longest wait of a running relay (a ping every millisecond) while a 200,000-rule
//     profile, and then a 200,000-entry rule set, load;
//   - a delay test to a closed port with a 5 s time-out;
//   - five 60 MB domain rule sets (8.5 million names), and then five of patterns with a "*" label
//     inside, downloaded side by side from a local server: the core's peak and settled resident
//     memory, the time of a request by name and connections per second through them against one
//     MATCH rule.
//
//   bench_core_rules [--rounds N]

#include "BenchLink.h"
#include "ProcessFigures.h"
#include "support/BuildPath.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Reads the steady clock, so a change of the wall clock cannot distort a figure. The result keeps
// fractions of a millisecond.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every byte of a text onto a socket.
void writeAll(int fd, const std::string& data)
{
    benchlink::sendAll(fd, data.data(), data.size());
}

using benchlink::readExactly;

// Returns a listening socket that the caller has to close, and stores the port it got in the
// argument. Both origins call it from their constructors.
int listenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroing the address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // then overwrites the structure with the real port, read below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1024);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port = ntohs(addr.sin_port);
    return fd;
}

// Echoes every byte back until the peer goes away; one thread per connection.
class EchoOrigin {
public:
    EchoOrigin() : m_fd(listenLoopback(m_port))
    {
        m_thread = std::thread([this] {
            for (;;) {
                // The shutdown in the destructor makes this accept fail, which is how the thread
                // learns that it has to end.
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                // The thread takes nothing but the descriptor, by value, so it may go on after the
                // EchoOrigin is gone. It closes the descriptor itself.
                std::thread([c] {
                    char buffer[4096];
                    for (;;) {
                        const auto n = ::recv(c, buffer, sizeof buffer, 0);
                        if (n <= 0 || ::send(c, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                            break;
                    }
                    ::close(c);
                }).detach();
            }
        });
    }
    // Shutdown wakes the blocked accept, the join waits for the thread, and only then is the
    // descriptor closed. Closing first could let its number be reused while the thread still
    // accepts on it.
    ~EchoOrigin()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }

private:
    // Has to stay declared before m_fd: members are initialised in this order, and the call that
    // sets m_fd writes the port here. The other way round, the initialiser would put it back to 0.
    std::uint16_t m_port = 0;
    int m_fd;
    std::thread m_thread;
};

// Serves fixed bodies over HTTP/1.1, one request a connection; one thread per connection.
class FileOrigin {
public:
    // Takes the bodies by value and moves them in, so a caller that passes an rvalue avoids
    // copying them. Nothing changes the map afterwards, which lets the connection threads read it
    // without a lock.
    explicit FileOrigin(std::map<std::string, std::string> files) : m_files(std::move(files)), m_fd(listenLoopback(m_port))
    {
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::thread([this, c] { serve(c); }).detach();
            }
        });
    }
    ~FileOrigin()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve(int c)
    {
        // Collects the request until the blank line that ends its header. A peer that goes away
        // earlier ends the loop too, and whatever arrived is parsed.
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // The path lies between the first two spaces: in "GET /set-0.txt HTTP/1.1" start is 4, the
        // next space is at 14, and the ten characters between are the key. With no space at all,
        // npos + 1 wraps to 0 and the whole text becomes the key, which leads to a 404.
        const auto start = head.find(' ') + 1;
        const auto it = m_files.find(head.substr(start, head.find(' ', start) - start));
        const std::string empty;
        // A reference to the stored text, so that a body of 60 MB is not copied for each request.
        // The empty string is a named local because the reference must stay valid until the body
        // is sent.
        const std::string& body = it == m_files.end() ? empty : it->second;
        writeAll(c, "HTTP/1.1 " + std::string(it == m_files.end() ? "404 Not Found" : "200 OK") + "\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
        benchlink::sendAll(c, body.data(), body.size());
        ::shutdown(c, SHUT_WR);
        // Reads until the client closes its side. Closing a socket that still has unread input can
        // make TCP reset the connection and lose the end of the body on its way.
        while (::recv(c, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(c);
    }

    const std::map<std::string, std::string> m_files;
    std::uint16_t m_port = 0;
    int m_fd;
    std::thread m_thread;
};

// A SOCKS5 connection through the mixed port to host:port, by name.
int socksTo(std::uint16_t mixedPort, const std::string& host, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(mixedPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot reach the mixed port");
    // Without this, Nagle's algorithm could hold back the small writes of the benchmark and add
    // its delay to the measured times.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The greeting (5, 1, 0) and the start of the CONNECT request (5, 1, 0, 3 for a host name) go
    // out together, without waiting for the answer to the greeting. The explicit length 7 is
    // needed because the literal contains zero bytes.
    std::string request("\x05\x01\x00\x05\x01\x00\x03", 7);
    // The length of the name has one byte in SOCKS5, so host may have at most 255 characters.
    request += static_cast<char>(host.size());
    request += host;
    // The port goes high byte first: 8080 is sent as 0x1f, 0x90.
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xff);
    writeAll(fd, request);
    // Two answers are read at once: 2 bytes for the chosen method and 10 for the CONNECT reply,
    // the length it has with an IPv4 address. So reply[1] is the method and reply[3] the result of
    // the connection, and both have to be 0.
    char reply[12];
    readExactly(fd, reply, sizeof reply);
    if (reply[1] != 0 || reply[3] != 0)
        throw std::runtime_error("the core refused the connection");
    return fd;
}

double cpuMs(pid_t pid)
{
    return benchproc::cpuSeconds(pid) * 1000.0;
}

using benchproc::residentKiB;

// Wraps a text as a JSON string so that a JSON object can travel as the data of a call. It escapes
// double quotes and nothing else, so the text must not contain backslashes or line breaks.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// A core process and the client's side of its link; replies are collected by a reader thread
// (which also swallows every event).
class Core {
public:
    // The benchmark is the listening side of the link: it opens a Unix socket in home, starts the
    // core with the socket's path as its argument and waits for the core to connect.
    explicit Core(const std::filesystem::path& home) : m_home(home)
    {
        // Creates home along with the subdirectory. It has to come before bind, which makes the
        // socket file inside home.
        std::filesystem::create_directories(home / "profiles");
        const std::string socketPath = (home / "core.sock").string();
        m_server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        // Listening starts before the fork, so the core finds the socket ready however early it
        // connects.
        if (::bind(m_server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_server, 1) != 0)
            throw std::runtime_error("cannot listen on " + socketPath);
        pid = ::fork();
        if (pid == 0) {
            const std::string program = orv::buildPathStd(ORV_BIN_DIR "/TarnvikCore");
            // Applies to the child alone and stays in force across exec, so the core's log does
            // not mix with the printed figures.
            std::freopen("/dev/null", "w", stderr);
            ::execl(program.c_str(), program.c_str(), socketPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_link = ::accept(m_server, nullptr, nullptr);
        // The reader has to run before the first call, because call only waits for the queue that
        // this thread fills.
        m_reader = std::thread([this] { readLines(); });
        call("initClash", quoted(home.string()));
    }
    // The core is ended and reaped first; the shutdown then wakes a reader still blocked in recv,
    // and the descriptors are closed after the join, when no thread uses them.
    ~Core()
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::shutdown(m_link, SHUT_RDWR);
        m_reader.join();
        ::close(m_link);
        ::close(m_server);
    }

    // The reply line to the request.
    std::string call(const std::string& method, const std::string& data)
    {
        // The id ties a reply to its request, as in "initClash#1". The counter has no lock, so
        // calls on one Core have to come from one thread at a time.
        const std::string id = method + "#" + std::to_string(++m_counter);
        writeAll(m_link, "{\"method\":\"" + method + "\",\"data\":" + data + ",\"default-value\":null,\"id\":\"" + id + "\"}\n");
        // The lock is taken after sending, so the reply may be in the queue already. That is why
        // the loop searches first and waits afterwards.
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
                // The closing quote belongs to the search text: without it, the id ending in #1
                // would also match the reply to #10. Lines with another id stay in the queue.
                if (it->find("\"id\":\"" + id + "\"") != std::string::npos) {
                    std::string reply = std::move(*it);
                    m_replies.erase(it);
                    return reply;
                }
            }
            // Tested after the search, so a reply that came in just before the link closed is
            // still returned.
            if (m_closed)
                throw std::runtime_error("the core went away");
            m_changed.wait(lock);
        }
    }

    void apply(const std::string& profile, std::uint16_t mixedPort)
    {
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before the core is told to load it.
        std::ofstream(m_home / "profiles" / "bench.yaml") << profile;
        const std::string params = "{\"profile-id\":\"bench\",\"config\":{\"mixed-port\":" + std::to_string(mixedPort) +
                                   ",\"log-level\":\"error\",\"dns\":{\"use-hosts\":true}},\"params\":{}}";
        // Blocks until the core replies, so the time the callers measure around apply covers
        // everything the core does before it answers.
        const std::string reply = call("updateConfig", quoted(params));
        if (reply.find("\"data\":\"\"") == std::string::npos)
            throw std::runtime_error("the profile was refused: " + reply.substr(0, 300));
    }

    // Public because the memory and CPU figures are read from outside, by process id.
    pid_t pid = -1;

private:
    void readLines()
    {
        // Holds the bytes of a line whose end has not arrived yet, since one recv may bring
        // several lines or part of one.
        std::string pending;
        char buffer[65536];
        for (;;) {
            const auto n = ::recv(m_link, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            // Takes out each complete line and leaves the rest: with "a\nb\nc" pending, a and b
            // are handled, start ends at 4 and the erase below keeps "c".
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string line = pending.substr(start, end - start);
                // Events are dropped here because no call would ever take them out, and the queue
                // would grow with them.
                if (line.rfind("{\"method\":\"message\"", 0) == 0)
                    continue;
                std::lock_guard lock(m_mutex);
                m_replies.push_back(std::move(line));
                m_changed.notify_all();
            }
            pending.erase(0, start);
        }
        // Wakes a caller that still waits for a reply, so that it throws instead of blocking for
        // good.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

    std::filesystem::path m_home;
    int m_server = -1;
    int m_link = -1;
    std::thread m_reader;
    // Guards m_replies and m_closed, the state shared by the reader thread and call.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_replies;
    bool m_closed = false;
    int m_counter = 0;
};

// Starts each profile built here, so that connections to origin.bench reach the local origins
// without a name server.
const std::string hosts = "hosts:\n  origin.bench: 127.0.0.1\n";

// With count 0 this is the profile with one MATCH rule that the others are compared with. No
// suffix covers origin.bench, so a measured connection falls through the whole table to MATCH.
std::string suffixProfile(int count)
{
    std::string p = hosts + "rules:\n";
    for (int i = 0; i < count; ++i)
        p += "  - DOMAIN-SUFFIX,site-" + std::to_string(i) + ".example,REJECT\n";
    return p + "  - MATCH,DIRECT\n";
}

// The mix of a large published rule collection: mostly suffixes, then names, ranges, keywords.
std::string entry(int i, bool classical)
{
    const std::string n = std::to_string(i);
    // Out of every 20 entries 3 are names, 2 are ranges and 15 are suffixes.
    switch (i % 20) {
    case 0:
    case 1:
    case 2: return "DOMAIN," + n + ".host.example";
    case 3:
    case 4: {
        const std::string range = std::to_string(10 + (i >> 16) % 200) + "." + std::to_string((i >> 8) & 0xff) + "." +
                                  std::to_string(i & 0xff) + ".0/24";
        return classical ? "IP-CIDR," + range + ",no-resolve" : range;
    }
    default: return "DOMAIN-SUFFIX,s" + n + ".example";
    }
}

std::string largeProfile(int count)
{
    std::string p = hosts + "rules:\n";
    for (int i = 0; i < count; ++i) {
        std::string e = entry(i, true);
        // Replaces one entry in 1000, 200 of them in 200,000. An index ending in 999 leaves 19
        // modulo 20, so it is always a suffix that gives way.
        if (i % 1000 == 999)
            e = "DOMAIN-KEYWORD,kw" + std::to_string(i);
        const auto comma = e.find(",no-resolve");
        p += "  - " + (comma == std::string::npos ? e + ",REJECT" : e.substr(0, comma) + ",REJECT,no-resolve") + "\n";
    }
    return p + "  - MATCH,DIRECT\n";
}

// Connections per second over span: each connects by name, sends a byte and reads it back.
double connectionRate(std::uint16_t mixedPort, std::uint16_t originPort, std::chrono::milliseconds span)
{
    // Connections are made one after another, so the rate is the inverse of the mean time of one
    // connection, not the throughput under parallel load.
    const auto start = Clock::now();
    int count = 0;
    while (Clock::now() - start < span) {
        const int fd = socksTo(mixedPort, "origin.bench", originPort);
        char c = 'x';
        writeAll(fd, std::string(1, c));
        // Waiting for the echoed byte makes sure that the relay reached the origin and carries
        // data both ways.
        readExactly(fd, &c, 1);
        ::close(fd);
        ++count;
    }
    // Divides by the time really spent, since the last connection may end after span.
    return count / (msSince(start) / 1000.0);
}

// Pings through a relay every millisecond while work runs; the longest round trip in ms.
template <class Work>
double longestStall(std::uint16_t mixedPort, std::uint16_t echoPort, Work work)
{
    // The relay is opened before the work starts, so the figure concerns a connection that already
    // exists.
    const int fd = socksTo(mixedPort, "origin.bench", echoPort);
    std::atomic<bool> done{false};
    // Written by the pinger alone and read after the join, so it needs no lock or atomic.
    double longest = 0;
    std::thread pinger([&] {
        char c = 'p';
        while (!done) {
            // The next ping leaves only after the previous one is back, so a stall is seen by the
            // single ping in flight: one held up for 40 ms raises the maximum to about 40.
            const auto sent = Clock::now();
            writeAll(fd, std::string(1, c));
            readExactly(fd, &c, 1);
            longest = std::max(longest, msSince(sent));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Lets the pinger get going before the work begins; the pause after the work catches a stall
    // that outlasts the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    work();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
    pinger.join();
    ::close(fd);
    return longest;
}

// Prints the verdict only. A missed goal does not change the exit status; an exception does.
void figure(const char* what, double value, const char* unit, const char* goal, bool met)
{
    std::printf("%-72s %10.1f %-4s goal %-10s %s\n", what, value, unit, goal, met ? "met" : "NOT MET");
}

// Five 60 MB rule sets of behaviour domain, each line made by format from a random part, a
// number and the set's, downloaded side by side from a local server: the core's peak and settled
// resident memory, and connections by name through them against a core with one MATCH rule.
void fiveLargeSets(const char* kind, const char* format, int rounds, EchoOrigin& echo, const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    std::size_t names = 0;
    for (int k = 0; k < 5; ++k) {
        std::string body;
        // The loop stops at the first name that reaches 60,000,000 bytes, so the text fits the
        // reservation and is not moved while it grows.
        body.reserve(61 * 1000 * 1000);
        // Starts each set from its own fixed value, so the sets differ from each other but are the
        // same on every run. The unsigned arithmetic wraps by design.
        std::uint64_t seed = 0x9e3779b97f4a7c15ULL * std::uint64_t(k + 1);
        for (std::size_t i = 0; body.size() < 60 * 1000 * 1000; ++i, ++names) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            char name[96];
            // The shift leaves 40 bits, exactly ten hexadecimal digits. The format has to take an
            // unsigned long long, a size_t and an int in that order and end with a line break,
            // since each name is one line of the file.
            std::snprintf(name, sizeof name, format, static_cast<unsigned long long>(seed >> 24), i % 5000, k);
            body += name;
        }
        files["/set-" + std::to_string(k) + ".txt"] = std::move(body);
    }
    // Created before the profile, which needs its port, and before the cores, so that they are
    // destroyed first and the server outlives their downloads.
    FileOrigin origin(std::move(files));
    std::string profile = hosts + "rule-providers:\n";
    for (int k = 0; k < 5; ++k)
        profile += "  s" + std::to_string(k) + ": {type: http, behavior: domain, format: text, interval: 0, url: 'http://127.0.0.1:"
            + std::to_string(origin.port()) + "/set-" + std::to_string(k) + ".txt', path: sets/s" + std::to_string(k) + ".txt}\n";
    profile += "rules:\n";
    for (int k = 0; k < 5; ++k)
        profile += "  - RULE-SET,s" + std::to_string(k) + ",REJECT\n";
    profile += "  - MATCH,DIRECT\n";
    Core sets(root);
    Core small(root.string() + "-small");
    const std::uint16_t port = benchlink::freePort();
    const std::uint16_t smallPort = benchlink::freePort();
    // The clock starts before the profile is applied, so the load time covers download and
    // parsing, to within the 200 ms between two polls.
    const auto started = Clock::now();
    sets.apply(profile, port);
    // Every set is in place once the providers' list counts all of their names.
    for (;;) {
        const std::string reply = sets.call("getExternalProviders", "null");
        std::size_t counted = 0;
        // The list arrives as JSON inside a JSON string, hence the backslash before each quote.
        // The search text has 10 characters, so adding 10 puts the position on the digits, and the
        // search goes on from there to the next set.
        for (std::size_t at = 0; (at = reply.find("\\\"count\\\":", at)) != std::string::npos;)
            counted += std::strtoull(reply.c_str() + (at += 10), nullptr, 10);
        if (counted == names)
            break;
        if (msSince(started) > 600000)
            throw std::runtime_error(std::string("the ") + kind + " did not load in 10 minutes");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double loadMs = msSince(started);
    // Collects garbage first, so that the settled figure shows what the tables hold and not what
    // loading left behind.
    sets.call("forceGc", "null");
    // The kernel keeps this high-water mark for the life of the process, so the peak of the load
    // can still be read now.
    const long peak = benchproc::statusKiB(sets.pid, "VmHWM:");
    const long settled = residentKiB(sets.pid);
    const std::string what = std::string("five 60 MB ") + kind;
    std::printf("%s (%zu entries) in force after %.1f s\n", what.c_str(), names, loadMs / 1000.0);
    figure((what + ": peak resident memory of the core").c_str(), peak / 1024.0, "MB", "< 1024 MB", peak < 1024 * 1024);
    figure((what + ": resident memory once loaded").c_str(), settled / 1024.0, "MB", "< 400 MB", settled < 400 * 1024);
    small.apply(suffixProfile(0), smallPort);
    sets.call("startListener", "null");
    small.call("startListener", "null");
    double bestSets = 0;
    double bestSmall = 0;
    // The two cores take turns so that load from elsewhere on the machine hits both, and the best
    // round of each is kept as the least disturbed.
    for (int r = 0; r < rounds; ++r) {
        bestSets = std::max(bestSets, connectionRate(port, echo.port(), std::chrono::milliseconds(1000)));
        bestSmall = std::max(bestSmall, connectionRate(smallPort, echo.port(), std::chrono::milliseconds(1000)));
    }
    // Milliseconds per request follow from the rate because requests do not overlap: 500 a second
    // are 2 ms each.
    const double ms = 1000.0 / bestSets;
    std::printf("a request by name: %.2f ms through the %s, %.2f ms with one MATCH rule (%.2f times)\n", ms, kind,
        1000.0 / bestSmall, bestSmall / bestSets);
    figure((what + ": a request by name").c_str(), ms, "ms", "< 10 ms", ms < 10);
    const double share = 100.0 * bestSets / bestSmall;
    figure(("connections per second through the " + std::string(kind) + ", against one MATCH rule").c_str(), share, "%",
        ">= 80 %", share >= 80);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        // The name needs a value after it, or the loop does not reach it. A value that is not a
        // number reads as 0 and is raised to 1.
        if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The process id keeps two runs at the same time out of each other's files.
    const auto root = std::filesystem::temp_directory_path() / ("bench-core-rules-" + std::to_string(::getpid()));
    int status = 0;
    try {
        // Declared outside the sections so that it outlives the cores that relay to it.
        EchoOrigin echo;

        // Connection rate: 100k suffix rules against one MATCH rule, in turns.
        {
            Core large(root / "large");
            Core small(root / "small");
            const std::uint16_t largePort = benchlink::freePort();
            const std::uint16_t smallPort = benchlink::freePort();
            large.apply(suffixProfile(100000), largePort);
            small.apply(suffixProfile(0), smallPort);
            large.call("startListener", "null");
            small.call("startListener", "null");
            double bestLarge = 0;
            double bestSmall = 0;
            for (int r = 0; r < rounds; ++r) {
                bestLarge = std::max(bestLarge, connectionRate(largePort, echo.port(), std::chrono::milliseconds(1000)));
                bestSmall = std::max(bestSmall, connectionRate(smallPort, echo.port(), std::chrono::milliseconds(1000)));
            }
            std::printf("connections per second: %.0f with 100k DOMAIN-SUFFIX rules, %.0f with one MATCH rule\n", bestLarge,
                        bestSmall);
            const double share = 100.0 * bestLarge / bestSmall;
            figure("connections per second with 100k suffix rules, against one MATCH rule", share, "%", ">= 80 %", share >= 80);

            // A failing delay test: a closed port, a 5 s time-out.
            const std::string closed = "http://127.0.0.1:" + std::to_string(benchlink::freePort()) + "/";
            const auto started = Clock::now();
            const std::string reply =
                small.call("asyncTestDelay", quoted("{\"proxy-name\":\"DIRECT\",\"timeout\":5000,\"test-url\":\"" + closed + "\"}"));
            const double ms = msSince(started);
            // The timing means something only if the test failed, so any other result ends the
            // run.
            if (reply.find("\\\"value\\\":-1") == std::string::npos)
                throw std::runtime_error("the delay test did not fail: " + reply);
            figure("a failing delay test (closed port, 5 s time-out)", ms, "ms", "< 100 ms", ms < 100);
        }

        // Load time and memory of a 200k-rule profile in a fresh core; the best of three loads,
        // each after a small profile, since the machine is shared.
        const std::string big = largeProfile(200000);
        {
            Core fresh(root / "load");
            const std::uint16_t port = benchlink::freePort();
            fresh.apply(suffixProfile(0), port);
            // Taken with the small profile in force, as the base to compare the loads with.
            const long before = residentKiB(fresh.pid);
            double best = 1e9;
            double cpu = 0;
            long first = 0;
            long after = 0;
            for (int r = 0; r < 3; ++r) {
                const double cpuBefore = cpuMs(fresh.pid);
                const auto started = Clock::now();
                fresh.apply(big, port);
                const double ms = msSince(started);
                // The CPU time is kept from the same load as the best time, so the two printed
                // figures belong together.
                if (ms < best) {
                    best = ms;
                    cpu = cpuMs(fresh.pid) - cpuBefore;
                }
                after = std::max(after, residentKiB(fresh.pid));
                // The goal is judged on the first load, before memory left over from earlier loads
                // can add to it.
                if (r == 0)
                    first = after;
                // Goes back to the small profile and collects, so that each load starts from a
                // small table instead of replacing a large one.
                fresh.apply(suffixProfile(0), port);
                fresh.call("forceGc", "null");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            std::printf("the best load took %.0f ms of the core's CPU time\n", cpu);
            std::printf("resident memory: %.1f MB before, %.1f MB at most over the three loads\n", before / 1024.0, after / 1024.0);
            figure("load of a 200k-rule profile: time", best, "ms", "< 1000 ms", best < 1000);
            figure("load of a 200k-rule profile: resident memory of the core (first load)", first / 1024.0, "MB", "< 60 MB",
                   first < 60 * 1024);
            std::printf("resident memory after a small profile replaced it: %.1f MB\n", residentKiB(fresh.pid) / 1024.0);
        }

        // Each call holds about 300 MB of generated text in this process and releases it on
        // return, before the next one starts.
        fiveLargeSets("domain sets", "+.h%010llx.site%zu.example-%d.com\n", rounds, echo, root / "sets");
        fiveLargeSets("wildcard sets", "www.*.h%010llx.site%zu.example-%d.com\n", rounds, echo, root / "wildcards");

        // Stalls of a running relay while large tables load.
        {
            Core running(root / "stall");
            const std::uint16_t port = benchlink::freePort();
            running.apply(suffixProfile(0), port);
            running.call("startListener", "null");
            // Each the best of three tries: a shared machine adds waits of its own.
            auto best = [&](auto work) {
                double least = 1e9;
                for (int r = 0; r < 3; ++r) {
                    least = std::min(least, longestStall(port, echo.port(), work));
                    // Puts the small profile back between tries. This happens after the pinger has
                    // stopped, so the switch back is not measured.
                    running.apply(suffixProfile(0), port);
                }
                return least;
            };
            // Shows how long a ping waits on this machine when nothing loads. It is printed for
            // comparison and has no goal.
            const double idle = best([] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
            const double profile = best([&] { running.apply(big, port); });
            std::filesystem::create_directories(root / "stall" / "sets");
            {
                // The block closes the file before the profile that names it is applied. The
                // profile gives the relative path sets/big.list, and the file is put under this
                // core's home.
                std::ofstream set(root / "stall" / "sets" / "big.list");
                // Every third entry is a plain name, such as n0.example, and the others are
                // suffixes, such as +.s1.example: 66,667 and 133,333.
                for (int i = 0; i < 200000; ++i)
                    set << (i % 3 ? "+.s" : "n") << i << ".example\n";
            }
            const std::string withSet = hosts +
                                        "rule-providers:\n  big: {type: file, behavior: domain, format: text, path: sets/big.list}\n"
                                        "rules:\n  - RULE-SET,big,REJECT\n  - MATCH,DIRECT\n";
            const double set = best([&] { running.apply(withSet, port); });
            std::printf("longest round trip of a running relay over 1.5 s with nothing loading: %.1f ms\n", idle);
            figure("longest stall of a running relay while a 200k-rule profile loads", profile, "ms", "< 50 ms", profile < 50);
            figure("longest stall of a running relay while a 200k-entry rule set loads", set, "ms", "< 50 ms", set < 50);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_core_rules: %s\n", e.what());
        status = 1;
    }
    // The cores have ended by now, on the error path too, as their blocks were left. With an error
    // code, a failed clean-up neither throws nor changes the exit status.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
