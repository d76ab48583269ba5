// Answers of name servers over a stream: the two-byte framing of DNS over TCP and TLS, and DNS
// over HTTPS as an HTTP/2 exchange (the server's settings, headers and data frames), read by the
// resolver's own code from bytes that arrive in reads of any size. The query is fixed, so an
// answer to it can be found. A failure is a thrown std::exception; anything else is a fault, and
// an answer taken must be one to the query.

#include "ServerStream.h"
#include "dns/DnsClient.h"
#include "dns/DnsMessage.h"

#include <boost/asio.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;

const tarnvik::dns::Nameserver& server(bool https)
{
    static const auto servers = [] {
        std::string why;
        return std::array { *tarnvik::dns::Nameserver::parse("tls://127.0.0.1:853", why),
            *tarnvik::dns::Nameserver::parse("https://127.0.0.1/dns-query", why) };
    }();
    return servers[https ? 1 : 0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool https = (data[0] & 0x80) != 0;
    const std::size_t step = 1 + data[0] % 64;
    static const tarnvik::dns::Bytes query = tarnvik::dns::buildQuery(0x1234, "example.org", 1);
    asio::io_context io;
    fuzzstream::ServerStream stream(io, std::vector<unsigned char>(data + 1, data + size), step);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            const auto answer = co_await tarnvik::dns::exchangeOverStream(stream, server(https), query);
            const auto message = tarnvik::dns::parse(answer);
            if (!message || message->id != 0x1234 || !message->response())
                std::abort();
        },
        fuzzstream::refusalsOnly);
    io.run();
    return 0;
}
