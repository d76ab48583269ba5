#pragma once

#include "net/Stream.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnvik {

struct WebSocketOptions {
    std::string path = "/"; // sent as it stands, query included
    std::string host;       // the Host header
    std::vector<std::pair<std::string, std::string>> headers; // further headers, in profile order
};

// A WebSocket client (binary frames) over any stream: the proxy's own bytes travel as frame
// payloads, so the layers above do not know it is there. handshake() must succeed before use.
class WebSocketStream final : public Stream {
public:
    WebSocketStream(StreamPtr inner, WebSocketOptions options);

    // The upgrade request and its 101 answer; throws with the reason when the server refuses.
    boost::asio::awaitable<void> handshake();

    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override;
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer data) override;
    // A close frame (or the end of the stream below) ends both directions at servers, which
    // would cut off the answer still coming: the write side stays open until the end.
    void shutdownSend() override {}
    boost::asio::ip::tcp::socket& socket() override { return m_inner->socket(); }
    boost::asio::ip::tcp::endpoint peer() override { return m_inner->peer(); }

    // Bounds of what the server may send.
    static constexpr std::size_t maxLineBytes = 8 * 1024;
    static constexpr std::size_t maxHeadBytes = 16 * 1024;
    static constexpr std::uint64_t maxFrameBytes = 16 * 1024 * 1024;

private:
    // At least n bytes in the input buffer; false when the stream ends first.
    boost::asio::awaitable<bool> need(std::size_t n);
    boost::asio::awaitable<std::string> readHead();
    // A control frame's payload, read whole.
    boost::asio::awaitable<std::string> readPayload(std::size_t n);
    // The data of one frame (the next one's head read first when none is under way).
    boost::asio::awaitable<std::size_t> readFrame(boost::asio::mutable_buffer buffer);
    // The next frame carries data, and its head and some of that data are already here.
    bool dataFrameHere() const;
    // One masked frame of payload out; frames never interleave.
    boost::asio::awaitable<void> sendFrame(unsigned char opcode, const unsigned char* data, std::size_t size,
                                           std::vector<unsigned char>& out);

    StreamPtr m_inner;
    WebSocketOptions m_options;
    std::vector<unsigned char> m_in;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    std::vector<unsigned char> m_out;
    std::uint64_t m_frameLeft = 0; // payload bytes of the current data frame still to come
    bool m_inMessage = false;      // a fragmented data message has begun
    bool m_ended = false;
    bool m_closeSent = false;
    bool m_writing = false;
    boost::asio::steady_timer m_writeDone;
};

} // namespace tarnvik
