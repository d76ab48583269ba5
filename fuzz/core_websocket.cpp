// The WebSocket client's readers: the server's answer to the upgrade and the frames after it,
// read through the stream as the relay reads it. The first byte chooses the answer's head: a
// proper 101 with the key's accept (so the frame reader is reached), or the input itself as the
// head; the rest arrives in reads of any size.

#include "ServerStream.h"
#include "outbound/WebSocket.h"

#include <boost/asio.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;

// The server's side of the connection: answers the upgrade request it is sent with the head
// the input chose, then the rest of the input.
class Server final : public fuzzstream::ServerStream {
public:
    Server(asio::io_context& io, std::vector<unsigned char> rest, bool properHead, std::size_t step)
        : ServerStream(io, {}, step), m_rest(std::move(rest)), m_properHead(properHead)
    {
    }
    asio::awaitable<void> writeAll(asio::const_buffer data) override
    {
        if (m_answered || data.size() == 0)
            co_return; // pongs and close frames
        m_answered = true;
        const std::string request(static_cast<const char*>(data.data()), data.size());
        std::string head;
        if (m_properHead) {
            const auto at = request.find("Sec-WebSocket-Key: ");
            if (at == std::string::npos)
                std::abort();
            const std::string key = request.substr(at + 19, request.find('\r', at) - at - 19) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha1(), nullptr);
            std::string accept(4 * ((size + 2) / 3) + 1, '\0');
            accept.resize(static_cast<std::size_t>(
                EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept.data()), digest, static_cast<int>(size))));
            head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
                   "\r\n\r\n";
        }
        m_bytes.assign(head.begin(), head.end());
        m_bytes.insert(m_bytes.end(), m_rest.begin(), m_rest.end());
    }

private:
    std::vector<unsigned char> m_rest;
    bool m_properHead;
    bool m_answered = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool properHead = (data[0] & 1) != 0;
    // Reads of a few bytes, or of a few kilobytes (each read is a round through the event loop).
    const std::size_t step = data[1] < 32 ? 1 + data[1] : data[1] * 64u;
    const std::size_t readSize = 1 + data[2] * 64u;

    asio::io_context io;
    auto inner = std::make_unique<Server>(io, std::vector<unsigned char>(data + 3, data + size), properHead, step);
    auto stream = std::make_shared<tarnvik::WebSocketStream>(std::move(inner), tarnvik::WebSocketOptions{"/fuzz", "fuzz.example", {}});
    fuzzstream::readToEnd(io, stream, readSize, [stream]() { return stream->handshake(); });
    return 0;
}
