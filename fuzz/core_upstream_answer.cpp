// What upstream proxies answer before their destination's bytes: an http proxy's reply to
// CONNECT, a socks5 proxy's method choice, login status and reply, and the answer heads of vless
// and vmess, read by the outbounds' own handshakes from bytes that arrive in reads of any size,
// then read on to their end as the relay reads them. A refusal is a thrown std::exception;
// anything else leaving the reader is a fault.

#include "ServerStream.h"
#include "config/ProfileParser.h"
#include "net/Net.h"
#include "outbound/Outbound.h"

#include <boost/asio.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace {

namespace asio = boost::asio;

const std::vector<std::unique_ptr<tarnvik::Outbound>>& outbounds()
{
    static const auto all = [] {
        auto net = std::make_shared<const tarnvik::NetSettings>();
        std::vector<std::unique_ptr<tarnvik::Outbound>> out;
        auto add = [&](const char* type, const char* user, const char* cipher) {
            tarnvik::ProxyRecord def;
            def.name = "fuzz";
            def.type = type;
            def.server = "127.0.0.1";
            def.port = 9;
            def.username = user;
            def.password = *user ? "secret" : "";
            def.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
            def.cipher = cipher;
            out.push_back(tarnvik::makeOutbound(def, net));
        };
        add("http", "", "");
        add("http", "orv", "");
        add("socks5", "", "");
        add("socks5", "orv", "");
        add("vless", "", "");
        add("vmess", "", "aes-128-gcm");
        add("vmess", "", "none");
        return out;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    tarnvik::Outbound& outbound = *outbounds()[data[0] % outbounds().size()];
    const std::size_t step = 1 + data[1] % 64;
    asio::io_context io;
    tarnvik::StreamPtr stream
        = std::make_unique<fuzzstream::ServerStream>(io, std::vector<unsigned char>(data + 2, data + size), step);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await outbound.handshake(stream, tarnvik::Target { "example.org", 443 });
            // vless and vmess send their header with the first bytes and read the answer's
            // head with the first read.
            co_await stream->writeAll(asio::const_buffer());
            std::vector<unsigned char> buffer(16 * 1024);
            while (co_await stream->readSome(asio::buffer(buffer)) > 0) { }
        },
        fuzzstream::refusalsOnly);
    io.run();
    return 0;
}
