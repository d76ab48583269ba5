#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

namespace tarnvik {

class CoreService;
class Session;

// The connection to the client's Unix socket. When the client drops it, the core tries
// again every 200 ms for up to 5 s and then gives up; a reconnect keeps the core's state.
class Link {
public:
    Link(boost::asio::io_context& io, std::string socketPath, CoreService& service);
    ~Link();

    // Runs until the link is lost for good or stop() is called; yields the exit code.
    boost::asio::awaitable<int> run();
    void stop();
    // Stops once everything queued so far has been written.
    void stopAfterFlush();

private:
    boost::asio::awaitable<bool> connect(boost::asio::local::stream_protocol::socket& socket);

    boost::asio::io_context& m_io;
    std::string m_path;
    CoreService& m_service;
    boost::asio::steady_timer m_retry;
    std::shared_ptr<Session> m_session;
    bool m_stopping = false;
};

} // namespace tarnvik
