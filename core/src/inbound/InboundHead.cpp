/*
 * Turns the first bytes from a proxy client into either a refusal or the fields needed to dial
 * out. HTTP takes two steps: HeadScanner finds the end of the head over repeated calls, keeping
 * its place and verdict between them, then parseHttpRequest checks the lines up to headLength(),
 * takes out target and credentials and, for a plain request, builds the text to forward. The SOCKS
 * readers keep nothing between calls: each starts again from its message's first byte and reports
 * in `need` how many bytes to gather before calling again.
 */
#include "inbound/InboundHead.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace tarnvik::inbound {

namespace {

constexpr std::string_view kBadRequest = "400 Bad Request";

// Only text is lowered, so prefix must be given in lower case or it never matches.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// A byte of a token (a method, a header's name).
bool isToken(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The lines of a head, each without its line end (LF, or CR LF).
class HeadLines {
public:
    // Holds only a view, so a copy is a cheap bookmark from which the same lines can be walked
    // again.
    explicit HeadLines(std::string_view head) : m_rest(head) {}
    // False once every line was taken.
    bool next(std::string_view& line)
    {
        if (m_rest.empty())
            return false;
        const auto end = m_rest.find('\n');
        line = m_rest.substr(0, end);
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        // One CR is taken off; a second one stays in the line, and parseHttpRequest refuses it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }

private:
    std::string_view m_rest;
};

std::string kib(std::size_t bytes)
{
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

} // namespace

HeadScanner::State HeadScanner::refuse(std::string status, std::string reason)
{
    m_refusal = std::move(status);
    m_reason = std::move(reason);
    return State::Refused;
}

HeadScanner::State HeadScanner::scan(std::string_view seen)
{
    // Both verdicts are final: later calls repeat them without looking at the bytes again.
    if (!m_refusal.empty())
        return State::Refused;
    if (m_consumed > 0)
        return State::Complete;
    auto lineLimit = [&] { return m_lines == 0 ? m_limits.requestLine : m_limits.headerLine; };
    auto tooLong = [&] {
        return m_lines == 0 ? refuse("414 URI Too Long", "the request line is longer than " + kib(m_limits.requestLine))
                            : refuse("431 Request Header Fields Too Large",
                                     "a header line is longer than " + kib(m_limits.headerLine));
    };
    auto headTooLong = [&] {
        return refuse("431 Request Header Fields Too Large", "the request head is longer than " + kib(m_limits.head));
    };
    // Each byte is judged where it stands, so the verdict never depends on how the bytes were
    // split between reads.
    for (std::size_t i = m_scanned; i < seen.size(); ++i) {
        if (i >= m_limits.head)
            return headTooLong();
        const char c = seen[i];
        // CR and LF pass through here so that an empty first line reaches its own refusal below. A
        // leading space is no token byte and is refused.
        if (m_inMethod && c != '\r' && c != '\n') {
            if (c == ' ' && i > m_lineStart) {
                m_inMethod = false;
            } else if (!isToken(c)) {
                return refuse(std::string(kBadRequest), "it does not start with an HTTP method");
            }
        }
        if (c == '\n') {
            // The test against m_lineStart keeps i - 1 from wrapping when the very first byte is
            // LF.
            const std::size_t length = i - m_lineStart - (i > m_lineStart && seen[i - 1] == '\r' ? 1 : 0);
            if (length == 0) {
                if (m_lines == 0)
                    return refuse(std::string(kBadRequest), "the request line is empty");
                // For "GET / HTTP/1.1\r\n\r\n" the blank line starts at 16, so headLength is 16
                // and consumed is 18.
                m_headLength = m_lineStart;
                m_consumed = i + 1;
                m_scanned = i + 1;
                return State::Complete;
            }
            ++m_lines;
            m_inMethod = false;
            m_lineStart = i + 1;
            continue;
        }
        // The line so far, less a CR that may be the start of its end.
        const std::size_t open = i + 1 - m_lineStart - (c == '\r' ? 1 : 0);
        // Tested at each byte, so an endless line is refused without waiting for its LF. With a
        // limit of 8192, that many bytes and a CR still pass; any byte but LF after them makes the
        // count 8194.
        if (open > lineLimit())
            return tooLong();
    }
    m_scanned = seen.size();
    // A head whose blank line ends exactly at the limit has already returned Complete from the
    // loop.
    if (seen.size() >= m_limits.head)
        return headTooLong(); // no room for more in a head of that size
    return State::More;
}

// host and port may already be overwritten when this returns false, so they count only on true.
bool parseAuthority(std::string_view authority, std::uint16_t defaultPort, std::string& host, std::uint16_t& port)
{
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        // The brackets are dropped: "[::1]:8080" gives host "::1" and port text "8080".
        host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return false;
            portText = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.rfind(':');
        host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    // "host:" with nothing after the colon gets the default port too.
    port = defaultPort;
    if (!portText.empty()) {
        int value = 0;
        for (char c : portText) {
            // Testing value before it grows keeps it at 655359 or less, so a long run of digits
            // cannot overflow the int.
            if (c < '0' || c > '9' || value > 65535)
                return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return false;
        port = static_cast<std::uint16_t>(value);
    }
    // The length 5 is spelled out because the list ends in a NUL, which a plain C string would
    // lose. Refusing '@' keeps user info out of the host.
    return !host.empty() && host.find_first_of(std::string_view(" \t/@\0", 5)) == std::string::npos;
}

HttpRequest parseHttpRequest(std::string_view head)
{
    HttpRequest request;
    auto refuse = [&] {
        request.refusal = std::string(kBadRequest);
        request.forward.clear();
        return request;
    };
    // Every line ends in LF (or CR LF); a CR or NUL inside a line could split it for the origin,
    // and a header line is a name and a colon.
    if (head.empty() || head.back() != '\n')
        return refuse();
    HeadLines lines(head);
    std::string_view requestLine;
    lines.next(requestLine);
    // Kept just past the request line, so the header lines can be walked once to check them, once
    // for credentials and once to forward.
    const HeadLines headers = lines;
    // Each round tests the line taken in the round before for CR and NUL, starting with the
    // request line, which is thereby spared the colon test.
    for (std::string_view line = requestLine;; ) {
        if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
            return refuse();
        if (!lines.next(line))
            break;
        const auto colon = line.find(':');
        // A space before the colon, or a folded line that starts with one, fails the token test.
        if (colon == 0 || colon == std::string_view::npos || !std::all_of(line.begin(), line.begin() + colon, isToken))
            return refuse();
    }
    const auto s1 = requestLine.find(' ');
    const auto s2 = requestLine.rfind(' ');
    // Equal positions mean a single space, so the target or the version is missing.
    if (s1 == std::string_view::npos || s2 == s1)
        return refuse();
    const std::string_view method = requestLine.substr(0, s1);
    const std::string_view uri = requestLine.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view version = requestLine.substr(s2 + 1);
    if (method.empty() || version.substr(0, 5) != "HTTP/")
        return refuse();
    lines = headers;
    for (std::string_view line; lines.next(line);) {
        constexpr std::string_view name = "proxy-authorization:";
        if (!startsWithNoCase(line, name))
            continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // The scheme's case is ignored. Trailing blanks are already gone, so a bare "Basic" does
        // not match and leaves the credentials empty.
        if (startsWithNoCase(line, "basic ")) {
            line.remove_prefix(6);
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            request.basicCredentials = std::string(line);
        }
        // Only the first such header counts, whatever its scheme.
        break;
    }
    // The method's case matters: "connect" is read as a plain request.
    if (method == "CONNECT") {
        request.kind = RequestKind::Connect;
        if (!parseAuthority(uri, 443, request.host, request.port))
            return refuse();
        return request;
    }
    request.kind = RequestKind::Plain;
    if (!startsWithNoCase(uri, "http://"))
        return refuse();
    const std::string_view rest = uri.substr(7);
    const auto pathStart = rest.find_first_of("/?");
    if (!parseAuthority(rest.substr(0, pathStart), 80, request.host, request.port))
        return refuse();
    std::string path = pathStart == std::string_view::npos ? std::string("/") : std::string(rest.substr(pathStart));
    if (path.front() == '?')
        path.insert(0, "/");
    // One request per upstream connection: the origin closes after its answer, so a client's
    // next request (perhaps for another host) is routed on its own.
    request.forward.reserve(head.size() + 32);
    request.forward.append(method).append(" ").append(path).append(" ").append(version).append("\r\n");
    lines = headers;
    for (std::string_view line; lines.next(line);) {
        // The client's connection headers would contradict the close added below, and its proxy
        // credentials are not for the origin.
        if (startsWithNoCase(line, "proxy-connection:") || startsWithNoCase(line, "proxy-authorization:") ||
            startsWithNoCase(line, "connection:") || startsWithNoCase(line, "keep-alive:"))
            continue;
        request.forward.append(line).append("\r\n");
    }
    // Also supplies the blank line, which the head given here lacks.
    request.forward += "Connection: close\r\n\r\n";
    return request;
}

SocksGreeting readSocksGreeting(std::string_view bytes)
{
    SocksGreeting greeting;
    // The cast matters where char is signed: a count of 200 would turn negative. The bytes 5, 2,
    // 0, 2 need 4 and set both flags.
    greeting.need = bytes.size() < 2 ? 2 : 2u + static_cast<unsigned char>(bytes[1]);
    // The flags mean nothing until need is met; both false after that means no method known here
    // was offered.
    if (bytes.size() < greeting.need)
        return greeting;
    for (std::size_t i = 2; i < greeting.need; ++i) {
        greeting.noAuth = greeting.noAuth || bytes[i] == 0;
        greeting.userPassword = greeting.userPassword || bytes[i] == 2;
    }
    return greeting;
}

SocksLogin readSocksLogin(std::string_view bytes)
{
    SocksLogin login;
    login.need = 2;
    if (bytes.size() < login.need)
        return login;
    if (bytes[0] != 1) {
        login.malformed = true;
        return login;
    }
    const std::size_t userLength = static_cast<unsigned char>(bytes[1]);
    // need grows as the lengths come in: for a 4-byte user and a 6-byte password it is 2, then 7,
    // then 13.
    login.need = 2 + userLength + 1;
    if (bytes.size() < login.need)
        return login;
    const std::size_t passwordLength = static_cast<unsigned char>(bytes[2 + userLength]);
    login.need += passwordLength;
    if (bytes.size() < login.need)
        return login;
    // These views point into the caller's buffer and must not be used once it changes or goes
    // away.
    login.user = bytes.substr(2, userLength);
    login.password = bytes.substr(3 + userLength, passwordLength);
    return login;
}

SocksRequest readSocksRequest(std::string_view bytes)
{
    SocksRequest request;
    // Five bytes reach the name's length byte, and even the shortest request, with a one-byte
    // name, takes 8, so this never waits for bytes that will not come.
    request.need = 5;
    if (bytes.size() < request.need)
        return request;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (byte(0) != 5) {
        request.failure = '\x01';
        return request;
    }
    const unsigned type = byte(3);
    if (type == 1)
        request.need = 4 + 4 + 2;
    else if (type == 4)
        request.need = 4 + 16 + 2;
    else if (type == 3 && byte(4) > 0)
        request.need = 4 + 1 + byte(4) + 2u;
    else {
        request.failure = type == 3 ? '\x01' : '\x08'; // an empty name, or an address type we do not know
        // need stays at 5 here, since the request's real length cannot be known; look at failure
        // as well as need.
        return request;
    }
    if (bytes.size() < request.need)
        return request;
    if (type == 1) {
        boost::asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), bytes.data() + 4, 4);
        request.address = boost::asio::ip::make_address_v4(b);
    } else if (type == 4) {
        boost::asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), bytes.data() + 4, 16);
        request.address = boost::asio::ip::make_address_v6(b);
    } else {
        request.host.assign(bytes.data() + 5, byte(4));
    }
    // The port is the last two bytes, high byte first: 0x1F, 0x90 is 8080.
    request.port = static_cast<std::uint16_t>((byte(request.need - 2) << 8) | byte(request.need - 1));
    // Tested last, so a refused command still comes back with its address and port filled in and
    // need covering the whole request.
    if (byte(1) != 1)
        request.failure = '\x07'; // only CONNECT is carried
    return request;
}

} // namespace tarnvik::inbound
