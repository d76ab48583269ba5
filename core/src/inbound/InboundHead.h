#pragma once

// The readers of what a client sends first on the mixed port: an HTTP proxy request head or a
// SOCKS5 greeting and request. They only look at bytes (no sockets), so every bound they keep is
// visible here and each can be tried with any input.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvik::inbound {

// What a request head may hold. Request lines and header lines of real clients are far below
// these; the head as a whole is what one read buffer keeps.
struct HeadLimits {
    std::size_t requestLine = 8 * 1024;
    std::size_t headerLine = 8 * 1024;
    std::size_t head = 64 * 1024;
};

// Finds the end of an HTTP request head in the bytes received so far. It remembers where it
// stopped, so each call only looks at the bytes that came since the last one. A line ends in
// CR LF or, as common servers read it, in a bare LF. Bytes that can never start a request (a
// request line that does not begin with a method: a TLS hello, a SOCKS4 request, binary) are
// refused as soon as they are seen, not when the head's time is up.
class HeadScanner {
public:
    enum class State { More, Complete, Refused };

    explicit HeadScanner(HeadLimits limits = {}) : m_limits(limits) {}

    // `seen` is everything received so far (always the same bytes, growing).
    State scan(std::string_view seen);

    // Once complete: the head's length without the blank line (the lines and their line ends).
    std::size_t headLength() const { return m_headLength; }
    // Once complete: the bytes up to and including the blank line.
    std::size_t consumed() const { return m_consumed; }
    // Once refused: the status line's text to answer with ("431 Request Header Fields Too Large").
    const std::string& refusal() const { return m_refusal; }
    // Once refused: why, for the log.
    const std::string& reason() const { return m_reason; }

private:
    State refuse(std::string status, std::string reason);

    HeadLimits m_limits;
    std::size_t m_lineStart = 0; // start of the line not yet ended
    std::size_t m_scanned = 0;   // bytes looked at
    std::size_t m_lines = 0;     // lines ended so far
    bool m_inMethod = true;      // still in the request line's first word
    std::size_t m_headLength = 0;
    std::size_t m_consumed = 0;
    std::string m_refusal;
    std::string m_reason;
};

enum class RequestKind { Connect, Plain };

struct HttpRequest {
    RequestKind kind = RequestKind::Plain;
    std::string host;
    std::uint16_t port = 0;
    // For a plain request: the request rewritten for the origin (origin-form target, the proxy's
    // own headers dropped, "Connection: close"), head and blank line included.
    std::string forward;
    // Set when the request cannot be carried: the status line's text ("400 Bad Request").
    std::string refusal;
    // The credentials of a Proxy-Authorization header in the Basic scheme (the base64 text
    // after "Basic "); empty when there is none or it is in another scheme.
    std::string basicCredentials;
};

// Reads a complete head (as HeadScanner found it: the lines with their line ends, no blank line).
// Every header line must be a name (a token) and a colon; what goes on to the origin ends its
// lines in CR LF however the client ended them.
HttpRequest parseHttpRequest(std::string_view head);

// "host:port", "[v6]:port" or a bare host with the default port; false when malformed.
bool parseAuthority(std::string_view authority, std::uint16_t defaultPort, std::string& host, std::uint16_t& port);

struct SocksGreeting {
    std::size_t need = 0;  // bytes the greeting takes; more than given means read more
    bool noAuth = false;   // the client offers "no authentication"
    bool userPassword = false; // the client offers user name and password (RFC 1929)
};

// The greeting: version 5, a method count and the methods. Never more than 257 bytes.
SocksGreeting readSocksGreeting(std::string_view bytes);

struct SocksRequest {
    std::size_t need = 0;  // bytes the request takes; more than given means read more
    char failure = 0;      // a SOCKS5 reply code when the request is refused, else 0
    std::string host;      // the name asked for, when it is a name
    std::optional<boost::asio::ip::address> address; // the address asked for, when it is one
    std::uint16_t port = 0;
};

// A user name and password (RFC 1929): version 1, each a length byte and up to 255 bytes.
// Never more than 513 bytes.
struct SocksLogin {
    std::size_t need = 0; // bytes the login takes; more than given means read more
    bool malformed = false; // not version 1
    std::string_view user; // inside the bytes given
    std::string_view password;
};
SocksLogin readSocksLogin(std::string_view bytes);

// The request after the greeting: version, command, reserved byte, address and port. Never more
// than 262 bytes. Only CONNECT is carried.
SocksRequest readSocksRequest(std::string_view bytes);

} // namespace tarnvik::inbound
