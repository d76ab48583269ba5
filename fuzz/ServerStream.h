#pragma once

// The server's side of a connection for the targets of the core's stream readers: hands out
// its bytes in reads of at most `step` bytes; what the reader writes is dropped unless a
// subclass looks at it.

#include "net/Stream.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace fuzzstream {

class ServerStream : public tarnvik::Stream {
public:
    ServerStream(boost::asio::io_context& io, std::vector<unsigned char> bytes, std::size_t step)
        : m_bytes(std::move(bytes)), m_socket(io), m_step(step)
    {
    }
    boost::asio::awaitable<std::size_t> readSome(boost::asio::mutable_buffer buffer) override
    {
        const std::size_t n = std::min({buffer.size(), m_step, m_bytes.size() - m_at});
        if (n > 0)
            std::memcpy(buffer.data(), m_bytes.data() + m_at, n);
        m_at += n;
        co_return n;
    }
    boost::asio::awaitable<void> writeAll(boost::asio::const_buffer) override { co_return; }
    void shutdownSend() override {}
    boost::asio::ip::tcp::socket& socket() override { return m_socket; }
    boost::asio::ip::tcp::endpoint peer() override { return {}; }

protected:
    std::vector<unsigned char> m_bytes; // read from the start on

private:
    boost::asio::ip::tcp::socket m_socket;
    std::size_t m_step;
    std::size_t m_at = 0;
};

// Reads the stream to its end in reads of readSize bytes, as the relay reads it, after opening
// (what the reader does first: a handshake, a header sent); refusing an answer is a thrown text.
inline void readToEnd(boost::asio::io_context& io, std::shared_ptr<tarnvik::Stream> stream, std::size_t readSize,
                      std::function<boost::asio::awaitable<void>()> opening = {})
{
    boost::asio::co_spawn(
        io,
        [stream, readSize, opening]() -> boost::asio::awaitable<void> {
            if (opening)
                co_await opening();
            std::vector<unsigned char> buffer(readSize);
            for (;;) {
                const std::size_t n = co_await stream->readSome(boost::asio::buffer(buffer));
                if (n == 0)
                    break;
                if (n > buffer.size())
                    std::abort();
            }
        },
        [](std::exception_ptr) {});
    io.run();
}

// The completion of a reader's coroutine: a refusal is a thrown std::exception; anything else
// that leaves the reader escapes from here and ends the run as a fault.
inline void refusalsOnly(std::exception_ptr e)
{
    if (!e)
        return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception&) {
    }
}

} // namespace fuzzstream
