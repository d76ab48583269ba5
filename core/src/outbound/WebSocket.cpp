/*
 * Carries a byte stream inside WebSocket frames, as the client end. handshake must run first: it
 * sends the HTTP upgrade, checks the answer and leaves what came after the head in m_in, where the
 * frame reader finds it. Going out, writeAll cuts data into masked binary frames. Coming in,
 * readSome returns bare payload, while readFrame answers pings and closes on the way. Both
 * directions meet in sendFrame, where m_writing and m_writeDone keep a reader's pong from mixing
 * with a writer's frame.
 */
#include "outbound/WebSocket.h"

#include "net/HeaderText.h"
#include "tls/Crypto.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

// What a frame carries at most going out: header and payload fill one TLS record.
constexpr std::size_t framePayloadBytes = 16 * 1024 - 8;

constexpr unsigned char opContinuation = 0x0;
constexpr unsigned char opText = 0x1;
constexpr unsigned char opBinary = 0x2;
constexpr unsigned char opClose = 0x8;
constexpr unsigned char opPing = 0x9;
constexpr unsigned char opPong = 0xA;

std::string acceptFor(const std::string& key)
{
    static constexpr char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[20];
    if (!crypto::digest(crypto::algorithms().sha1, { crypto::bytesOf(key), crypto::bytesOf(guid) }, digest))
        throw std::runtime_error("cannot compute the WebSocket key's answer");
    return crypto::base64(digest);
}

void randomBytes(unsigned char* out, std::size_t size)
{
    if (!crypto::randomBytes(out, size))
        throw std::runtime_error("no random bytes for the WebSocket");
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Looks for token in a comma-separated header value, ignoring case and blanks around the items;
// token itself must be given in lower case. A missing comma counts as one at the end, so the last
// item is checked too: in "keep-alive, Upgrade" start is 0, then 11, where "upgrade" matches.
bool hasToken(const std::string& list, const std::string& token)
{
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = std::min(list.find(',', start), list.size());
        if (lower(trimmed(list.substr(start, comma - start))) == token)
            return true;
        start = comma + 1;
    }
    return false;
}

// Headers the handshake writes itself; the profile's own are left out.
bool ownHeader(const std::string& lowerName)
{
    // The handshake does not write the last three names but drops them as well: the request has no
    // body, and a server could accept an extension offered here, which handshake then refuses.
    for (const char* name : {"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version",
                             "sec-websocket-extensions", "content-length", "transfer-encoding"}) {
        if (lowerName == name)
            return true;
    }
    return false;
}

// Bytes of extended length after a frame's first two: the second byte's length field says.
std::size_t extendedLengthBytes(unsigned char second)
{
    const unsigned char shortLength = second & 0x7f;
    return shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
}

// The payload length of the frame whose head (its first 2 + extra bytes) starts at head.
std::uint64_t frameLength(const unsigned char* head, std::size_t extra)
{
    if (extra == 0)
        return head[1] & 0x7f;
    std::uint64_t length = 0;
    for (std::size_t k = 0; k < extra; ++k)
        length = (length << 8) | head[2 + k];
    return length;
}

} // namespace

// The timer takes its executor from the member m_inner, as the parameter has been moved from. The
// 14 extra bytes of m_out hold the longest frame head: 2 bytes, 8 of extended length, 4 of mask.
WebSocketStream::WebSocketStream(StreamPtr inner, WebSocketOptions options)
    : m_inner(std::move(inner)),
      m_options(std::move(options)),
      m_in(maxHeadBytes),
      m_out(framePayloadBytes + 14),
      m_writeDone(m_inner->socket().get_executor())
{
}

// Waits until n unread bytes lie in m_in from m_inBegin on; false when the inner stream ends
// first, with what did arrive left in place. n must not exceed the buffer's size, or the read
// would get no room; the callers here ask for at most 125.
asio::awaitable<bool> WebSocketStream::need(std::size_t n)
{
    while (m_inEnd - m_inBegin < n) {
        if (m_in.size() - m_inBegin < n) {
            std::memmove(m_in.data(), m_in.data() + m_inBegin, m_inEnd - m_inBegin);
            m_inEnd -= m_inBegin;
            m_inBegin = 0;
        }
        const std::size_t got = co_await m_inner->readSome(asio::buffer(m_in.data() + m_inEnd, m_in.size() - m_inEnd));
        if (got == 0)
            co_return false;
        m_inEnd += got;
    }
    co_return true;
}

asio::awaitable<std::string> WebSocketStream::readHead()
{
    static constexpr std::string_view end = "\r\n\r\n";
    std::size_t searched = 0;
    for (;;) {
        const auto* begin = reinterpret_cast<const char*>(m_in.data());
        const std::string_view seen(begin, m_inEnd);
        const auto found = seen.find(end, searched);
        if (found != std::string_view::npos) {
            m_inBegin = found + end.size();
            co_return std::string(seen.substr(0, found));
        }
        // The terminator may be split between two reads, so the next search starts three bytes
        // back: with "\r\n\r" already here, a lone "\n" completes it.
        searched = m_inEnd < 3 ? 0 : m_inEnd - 3;
        const auto lastBreak = seen.rfind('\n');
        if (m_inEnd - (lastBreak == std::string_view::npos ? 0 : lastBreak + 1) > maxLineBytes)
            throw std::runtime_error("a line of the WebSocket server's answer is longer than " + std::to_string(maxLineBytes) +
                                     " bytes");
        if (m_inEnd == m_in.size())
            throw std::runtime_error("the WebSocket server's answer head is longer than " + std::to_string(maxHeadBytes) +
                                     " bytes");
        const std::size_t got = co_await m_inner->readSome(asio::buffer(m_in.data() + m_inEnd, m_in.size() - m_inEnd));
        if (got == 0)
            throw std::runtime_error("the WebSocket server closed the connection before answering the upgrade");
        m_inEnd += got;
    }
}

asio::awaitable<void> WebSocketStream::handshake()
{
    std::array<unsigned char, 16> nonce{};
    randomBytes(nonce.data(), nonce.size());
    const std::string key = crypto::base64(nonce);
    std::string request = "GET " + m_options.path + " HTTP/1.1\r\nHost: " + m_options.host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : m_options.headers) {
        if (!ownHeader(lower(name)))
            request.append(name).append(": ").append(value).append("\r\n");
    }
    request += "\r\n";
    co_await m_inner->writeAll(asio::buffer(request));

    const std::string head = co_await readHead();
    std::size_t lineEnd = head.find("\r\n");
    const std::string status = head.substr(0, lineEnd);
    // The code must be exactly 101: position 12 is the one after it, so "HTTP/1.1 1010" is
    // refused, while a status line that stops after the code passes.
    if (status.rfind("HTTP/1.1 101", 0) != 0 || (status.size() > 12 && status[12] != ' '))
        throw std::runtime_error("the WebSocket server refused the upgrade: " + shownLine(status));
    std::string upgrade, connection, accept;
    bool extensions = false;
    // readHead dropped the closing blank line, so the last header has no "\r\n" behind it and
    // lineEnd becomes npos there, which ends the loop. When a header is repeated, the last value
    // counts.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (line.size() > maxLineBytes)
            throw std::runtime_error("a line of the WebSocket server's answer is longer than " + std::to_string(maxLineBytes) +
                                     " bytes");
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("the WebSocket server's answer has a malformed header line: " + shownLine(line));
        const std::string name = lower(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-accept")
            accept = value;
        else if (name == "sec-websocket-extensions")
            extensions = true;
    }
    if (lower(upgrade) != "websocket" || !hasToken(connection, "upgrade"))
        throw std::runtime_error("the WebSocket server's answer does not upgrade the connection");
    if (accept != acceptFor(key))
        throw std::runtime_error("the WebSocket server's answer does not match our key");
    if (extensions)
        throw std::runtime_error("the WebSocket server asks for an extension we did not offer");
}

asio::awaitable<std::string> WebSocketStream::readPayload(std::size_t n)
{
    if (!co_await need(n))
        throw std::runtime_error("the WebSocket connection ended in the middle of a frame");
    std::string out(reinterpret_cast<const char*>(m_in.data() + m_inBegin), n);
    m_inBegin += n;
    co_return out;
}

// Sends one whole frame, built in out, the caller's scratch space, which must stay alive until the
// call is done. Throws once a close frame has gone out or when the write fails.
asio::awaitable<void> WebSocketStream::sendFrame(unsigned char opcode, const unsigned char* data, std::size_t size,
                                                 std::vector<unsigned char>& out)
{
    // The timer serves as a signal: it is set never to expire, and the sender that finishes
    // cancels it. as_tuple delivers that cancellation as a result instead of an exception, and the
    // flag is then tested again.
    while (m_writing) {
        m_writeDone.expires_at(asio::steady_timer::time_point::max());
        co_await m_writeDone.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    // Checked after the wait, because the frame waited for may have been the close frame.
    if (m_closeSent)
        throw std::runtime_error("the WebSocket connection is closed");
    std::size_t at = 0;
    out.resize(size + 14);
    out[at++] = static_cast<unsigned char>(0x80 | opcode);
    // The top bit of the second byte says the payload is masked. Up to 125 bytes fit its low seven
    // bits; 300 bytes give 126 followed by 0x01 0x2c; above 65535 it is 127 and eight bytes.
    if (size < 126) {
        out[at++] = static_cast<unsigned char>(0x80 | size);
    } else if (size <= 0xffff) {
        out[at++] = 0x80 | 126;
        out[at++] = static_cast<unsigned char>(size >> 8);
        out[at++] = static_cast<unsigned char>(size & 0xff);
    } else {
        out[at++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            out[at++] = static_cast<unsigned char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
    }
    unsigned char mask[4];
    randomBytes(mask, sizeof mask);
    std::memcpy(out.data() + at, mask, sizeof mask);
    at += sizeof mask;
    unsigned char* payload = out.data() + at;
    std::size_t i = 0;
    // Eight bytes at a time with the mask repeated, then the rest.
    std::uint64_t wide = 0;
    for (int k = 0; k < 8; ++k)
        reinterpret_cast<unsigned char*>(&wide)[k] = mask[k % 4];
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= wide;
        std::memcpy(payload + i, &word, 8);
    }
    // i is a multiple of 8 here, so i % 4 carries on the mask without a jump: 13 bytes leave i at
    // 8, and bytes 8 to 12 use mask bytes 0, 1, 2, 3, 0.
    for (; i < size; ++i)
        payload[i] = data[i] ^ mask[i % 4];
    if (opcode == opClose)
        m_closeSent = true;
    // Nothing suspends between the end of the wait and this line, so two coroutines on one thread
    // cannot both take the turn.
    m_writing = true;
    bool failed = false;
    // The failure is noted rather than thrown at once: m_writing must be cleared and the waiter
    // woken on both paths, or it would wait for good.
    try {
        co_await m_inner->writeAll(asio::buffer(out.data(), at + size));
    } catch (const std::exception&) {
        failed = true;
    }
    m_writing = false;
    m_writeDone.cancel();
    if (failed)
        throw std::runtime_error("the WebSocket connection broke while sending");
}

asio::awaitable<void> WebSocketStream::writeAll(asio::const_buffer data)
{
    if (data.size() == 0) {
        co_await m_inner->writeAll(data);
        co_return;
    }
    const auto* at = static_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        // Each piece becomes a message of its own: 40000 bytes go out as frames of 16376, 16376
        // and 7248.
        const std::size_t n = std::min(left, framePayloadBytes);
        co_await sendFrame(opBinary, at, n, m_out);
        at += n;
        left -= n;
    }
}

asio::awaitable<std::size_t> WebSocketStream::readSome(asio::mutable_buffer buffer)
{
    // Frames that have already arrived go out with this one: servers send a frame for every
    // few KiB, and whoever relays them would otherwise write (and wake its reader) once a frame.
    // What cannot be taken along without waiting (a control frame, a frame still on its way,
    // one that breaks the rules) is left for the next read, which deals with it.
    std::size_t total = co_await readFrame(buffer);
    // Stopping at a full buffer matters, since readFrame with no room would copy nothing and its 0
    // would read as the end.
    while (total > 0 && total < buffer.size() && m_frameLeft == 0 && dataFrameHere())
        total += co_await readFrame(buffer + total);
    co_return total;
}

// Tells whether readFrame would return payload at once, without waiting, answering a control frame
// or throwing. An exception there would lose the bytes readSome has already gathered. The tests
// mirror those of readFrame and have to change together with them.
bool WebSocketStream::dataFrameHere() const
{
    const std::size_t here = m_inEnd - m_inBegin;
    if (m_ended || here < 2)
        return false;
    const unsigned char first = m_in[m_inBegin];
    const unsigned char second = m_in[m_inBegin + 1];
    const unsigned char opcode = first & 0x0f;
    if ((first & 0x70) != 0 || (second & 0x80) != 0)
        return false;
    const bool data = opcode == opContinuation ? m_inMessage : (opcode == opText || opcode == opBinary) && !m_inMessage;
    const std::size_t extra = extendedLengthBytes(second);
    if (!data || here <= 2 + extra)
        return false;
    const std::uint64_t length = frameLength(m_in.data() + m_inBegin, extra);
    // An empty frame does not count, because readFrame would go on to the next head and might wait
    // for it.
    return length > 0 && length <= maxFrameBytes;
}

// Returns payload of the current frame, or 0 at the end of the stream. m_frameLeft counts the
// payload bytes still to deliver and m_inMessage says whether a fragmented message is open; both
// last from call to call, so a frame larger than the buffer is handed out in pieces.
asio::awaitable<std::size_t> WebSocketStream::readFrame(asio::mutable_buffer buffer)
{
    for (;;) {
        if (m_ended)
            co_return 0;
        if (m_frameLeft > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_frameLeft));
            std::size_t n = 0;
            if (m_inEnd > m_inBegin) {
                n = std::min(want, m_inEnd - m_inBegin);
                std::memcpy(buffer.data(), m_in.data() + m_inBegin, n);
                m_inBegin += n;
            } else {
                m_inBegin = m_inEnd = 0;
                // With nothing buffered the payload goes straight into the caller's memory; want
                // stops it at the frame's end, so the next head is never mixed in.
                n = co_await m_inner->readSome(asio::buffer(buffer.data(), want));
                if (n == 0)
                    throw std::runtime_error("the WebSocket connection ended in the middle of a frame");
            }
            m_frameLeft -= n;
            co_return n;
        }
        if (!co_await need(2)) {
            // An end is accepted only between frames and between messages; a lone first byte or an
            // unfinished message is an error.
            if (m_inEnd > m_inBegin || m_inMessage)
                throw std::runtime_error("the WebSocket connection ended in the middle of a frame");
            m_ended = true; // closed without a close frame: an end all the same
            co_return 0;
        }
        const unsigned char first = m_in[m_inBegin];
        const unsigned char second = m_in[m_inBegin + 1];
        const bool fin = (first & 0x80) != 0;
        const unsigned char opcode = first & 0x0f;
        if ((first & 0x70) != 0)
            throw std::runtime_error("the WebSocket server sent a frame with reserved bits set");
        if ((second & 0x80) != 0)
            throw std::runtime_error("the WebSocket server sent a masked frame");
        const std::size_t extra = extendedLengthBytes(second);
        if (!co_await need(2 + extra))
            throw std::runtime_error("the WebSocket connection ended in the middle of a frame");
        const std::uint64_t length = frameLength(m_in.data() + m_inBegin, extra);
        m_inBegin += 2 + extra;
        // Control frames may arrive between the fragments of a message, so this branch leaves
        // m_inMessage alone.
        if (opcode >= 0x8) {
            if (!fin)
                throw std::runtime_error("the WebSocket server sent a fragmented control frame");
            if (length > 125)
                throw std::runtime_error("the WebSocket server sent a control frame longer than 125 bytes");
            const std::string payload = co_await readPayload(static_cast<std::size_t>(length));
            const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
            std::vector<unsigned char> out;
            if (opcode == opClose) {
                // Set before the answer is sent, so the stream has ended even if sending it fails;
                // that failure is ignored, as there is nothing more to read.
                m_ended = true;
                if (!m_closeSent) {
                    try {
                        co_await sendFrame(opClose, bytes, payload.size() >= 2 ? 2 : 0, out); // the status code echoed
                    } catch (const std::exception&) {
                    }
                }
                co_return 0;
            }
            if (opcode == opPing) {
                co_await sendFrame(opPong, bytes, payload.size(), out);
                continue;
            }
            if (opcode == opPong)
                continue;
            throw std::runtime_error("the WebSocket server sent a frame of unknown opcode " + std::to_string(opcode));
        }
        if (opcode == opContinuation) {
            if (!m_inMessage)
                throw std::runtime_error("the WebSocket server sent a continuation frame outside a message");
        } else if (opcode == opText || opcode == opBinary) {
            if (m_inMessage)
                throw std::runtime_error("the WebSocket server began a message inside another");
        } else {
            throw std::runtime_error("the WebSocket server sent a frame of unknown opcode " + std::to_string(opcode));
        }
        if (length > maxFrameBytes)
            throw std::runtime_error("the WebSocket server sent a frame of " + std::to_string(length) + " bytes (at most " +
                                     std::to_string(maxFrameBytes) + ")");
        m_inMessage = !fin;
        // A frame without payload leaves 0 here, and the loop reads the next head instead of
        // returning 0, which would mean the end.
        m_frameLeft = length;
    }
}

} // namespace tarnvik
