// The floor for the connection rates: a relay that does nothing but relay, for a client that
// opens one connection at a time. It takes one connection, answers its socks5 or http
// CONNECT request with blocking calls, relays until both ends are done, then takes the next:
// no event loop, no rules, no records. What it reaches is what any relay can reach on the
// machine at hand.
//
//   bench_floor_relay <port>   (listens on 127.0.0.1; IPv4 destinations only)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads until `in` holds at least `size` bytes, a buffer at a time, so a message that arrives
// whole costs one call; false when the client goes away first.
bool need(int fd, std::string& in, std::size_t size)
{
    while (in.size() < size) {
        char buffer[1024];
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void sendText(int fd, const char* text, std::size_t size)
{
    ::send(fd, text, size, MSG_NOSIGNAL);
}

// A connection to the target; -1 when it cannot be made.
int dial(const sockaddr_in& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The upstream for the client's request, with the client told; -1 when there is none. The
// benchmark's client sends nothing after a request before its answer, so nothing is left over.
int request(int client)
{
    std::string in;
    if (!need(client, in, 1))
        return -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (in[0] == 5) {
        // Greeting: version, one method, no authentication.
        if (!need(client, in, 3) || in[1] != 1 || in[2] != 0)
            return -1;
        sendText(client, "\x05\x00", 2);
        // Request: CONNECT to an IPv4 address.
        in.erase(0, 3);
        if (!need(client, in, 10) || in[1] != 1 || in[3] != 1)
            return -1;
        std::memcpy(&target.sin_addr, in.data() + 4, 4);
        std::memcpy(&target.sin_port, in.data() + 8, 2);
        const int upstream = dial(target);
        if (upstream >= 0)
            sendText(client, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        return upstream;
    }
    // "CONNECT 127.0.0.1:port HTTP/1.1", up to the blank line.
    std::string& head = in;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
        if (!need(client, head, head.size() + 1))
            return -1;
    }
    const auto colon = head.find(':');
    if (head.rfind("CONNECT 127.0.0.1:", 0) != 0 || colon == std::string::npos)
        return -1;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<std::uint16_t>(std::atoi(head.c_str() + colon + 1)));
    const int upstream = dial(target);
    if (upstream >= 0) {
        static constexpr char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        sendText(client, ok, sizeof ok - 1);
    }
    return upstream;
}

void relay(int client, int upstream)
{
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    int open = 2;
    unsigned char buffer[64 * 1024];
    while (open > 0 && ::poll(ends, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || (ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const int to = i == 0 ? upstream : client;
            const auto n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // The end that comes second needs no shutdown: both sockets are closed next.
                if (--open > 0)
                    ::shutdown(to, SHUT_WR);
                ends[i].fd = -1;
                continue;
            }
            ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0)
        return 1;
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int upstream = request(client);
        if (upstream >= 0) {
            relay(client, upstream);
            ::close(upstream);
        }
        ::close(client);
    }
}
