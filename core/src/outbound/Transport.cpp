/*
 * Turns a proxy's profile record into the layers its traffic rides on, and writes destination
 * addresses for request headers. openTransport wraps the caller's stream in TLS first and in a
 * WebSocket second, and each layer takes the stream's place only once its handshake has succeeded.
 * The TLS server name and the WebSocket Host come from the same record and fall back on each
 * other's setting, then on the server's address.
 */
#include "outbound/Transport.h"

#include "net/Net.h"
#include "outbound/WebSocket.h"

#include <boost/asio.hpp>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

const std::string* hostHeader(const ProxyRecord& proxy)
{
    for (const auto& [name, value] : proxy.wsHeaders) {
        // A Host header with an empty value counts as absent, so the callers' fallbacks apply.
        if (lowerCase(name) == "host" && !value.empty())
            return &value;
    }
    return nullptr;
}

// The name of a Host header, without its port.
std::string nameOf(const std::string& host)
{
    // "[::1]:8443" has its ']' at position 4, so three characters from position 1 give "::1".
    if (!host.empty() && host.front() == '[')
        return host.substr(1, host.find(']') - 1);
    const auto colon = host.find(':');
    // Exactly one colon sets off a port: "a.example:8443" becomes "a.example". Two or more mean a
    // bare IPv6 address, which is kept whole.
    return colon != std::string::npos && host.find(':', colon + 1) == std::string::npos ? host.substr(0, colon) : host;
}

WebSocketOptions webSocketOptionsOf(const ProxyRecord& proxy, bool tls)
{
    WebSocketOptions ws;
    ws.path = proxy.wsPath;
    ws.headers = proxy.wsHeaders;
    if (const std::string* host = hostHeader(proxy)) {
        ws.host = *host;
    } else {
        ws.host = proxy.sni.empty() ? proxy.server : proxy.sni;
        // A fully qualified name's trailing dot is no part of the name a server knows itself by.
        if (ws.host.size() > 1 && ws.host.back() == '.')
            ws.host.pop_back();
        // An IPv6 address needs brackets before a port can follow: "2001:db8::1" on port 8443
        // becomes "[2001:db8::1]:8443".
        if (ws.host.find(':') != std::string::npos)
            ws.host = "[" + ws.host + "]";
        if (proxy.port != (tls ? 443 : 80))
            ws.host += ":" + std::to_string(proxy.port);
    }
    return ws;
}

} // namespace

void appendAddress(std::string& out, const std::string& host, AddressTypes types)
{
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec && address.is_v4()) {
        out += types.ipv4;
        const auto bytes = address.to_v4().to_bytes();
        out.append(bytes.begin(), bytes.end());
    } else if (!ec) {
        out += types.ipv6;
        const auto bytes = address.to_v6().to_bytes();
        out.append(bytes.begin(), bytes.end());
    } else {
        // The length is written as a single byte, so 255 is the longest name it can state.
        if (host.size() > 255)
            throw std::runtime_error("host name too long for a proxy request: " + host);
        out += types.name;
        out += static_cast<char>(host.size());
        out += host;
    }
}

TlsOptions tlsOptionsOf(const ProxyRecord& proxy)
{
    TlsOptions tls;
    if (!proxy.sni.empty())
        tls.serverName = proxy.sni;
    else if (const std::string* host = proxy.network == "ws" ? hostHeader(proxy) : nullptr)
        tls.serverName = nameOf(*host);
    else
        tls.serverName = proxy.server;
    tls.verifyName = tls.serverName;
    tls.verify = !proxy.skipCertVerify;
    // What rides on the TLS of a WebSocket, or of an http proxy, is HTTP/1.1: a server that
    // chose h2 would not understand it, so h2 is not offered there.
    const bool http11 = proxy.network == "ws" || proxy.type == "http";
    for (const auto& name : proxy.alpn) {
        if (http11 && name == "h2")
            continue;
        // ALPN's wire form puts a length byte before each name.
        tls.alpn += static_cast<char>(name.size());
        tls.alpn += name;
    }
    // A profile that listed only h2 has nothing left after the filter, so http/1.1 is offered
    // instead. A profile without any alpn still offers none.
    if (http11 && tls.alpn.empty() && !proxy.alpn.empty())
        tls.alpn = std::string("\x08http/1.1");
    tls.server = proxy.server + ':' + std::to_string(proxy.port);
    return tls;
}

asio::awaitable<void> openTransport(StreamPtr& stream, const ProxyRecord& proxy, bool tls, std::string_view kind)
{
    const std::string who = std::string(kind) + " proxy '" + proxy.name + "': ";
    if (tls) {
        // The caller's stream is moved from here on, so after a failed handshake it no longer
        // holds the connection.
        auto secured = std::make_unique<TlsStream>(std::move(stream), tlsOptionsOf(proxy));
        try {
            co_await secured->handshake();
        } catch (const std::exception& e) {
            throw std::runtime_error(who + e.what());
        }
        stream = std::move(secured);
    }
    if (proxy.network == "ws") {
        auto ws = std::make_unique<WebSocketStream>(std::move(stream), webSocketOptionsOf(proxy, tls));
        try {
            co_await ws->handshake();
        } catch (const std::exception& e) {
            throw std::runtime_error(who + e.what());
        }
        stream = std::move(ws);
    }
}

} // namespace tarnvik
