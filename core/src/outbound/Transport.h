#pragma once

#include "config/ProfileParser.h"
#include "net/Stream.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

namespace tarnvik {

// Appends a destination's address as proxy requests write it: a type byte (the protocol's own
// codes for IPv4, a name, IPv6), then 4 bytes, a length and the name, or 16 bytes. Throws for
// a name longer than 255 bytes.
struct AddressTypes {
    char ipv4;
    char name;
    char ipv6;
};
void appendAddress(std::string& out, const std::string& host, AddressTypes types);

// The TLS settings of a proxy that is spoken to over TLS: the sni (or servername) is sent and
// checked unless the profile skips the check; without one, the WebSocket Host, else the server.
// The protocols of its alpn are offered (h2 left out where HTTP/1.1 rides on the TLS).
TlsOptions tlsOptionsOf(const ProxyRecord& proxy);

// Lays the proxy's transport over a stream that leads to its server: TLS when tls is set, then
// a WebSocket with network ws. Throws with the reason, naming the proxy (kind: "vless", …).
boost::asio::awaitable<void> openTransport(StreamPtr& stream, const ProxyRecord& proxy, bool tls, std::string_view kind);

} // namespace tarnvik
