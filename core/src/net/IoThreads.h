#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace tarnvik {

// The threads that carry connections: one event loop each, so a connection's sockets are only
// ever touched by the thread it was accepted on and asio needs no locks around them.
class IoThreads {
public:
    IoThreads();
    ~IoThreads();
    IoThreads(const IoThreads&) = delete;
    IoThreads& operator=(const IoThreads&) = delete;

    // Starts the threads (once); one per processor this process may run on, each kept on its
    // processor.
    void start();
    bool running() const { return !m_threads.empty(); }
    std::size_t size() const { return m_loops.size(); }
    boost::asio::any_io_executor executor(std::size_t index) const;

    // Runs fn on the loop of that thread and waits until it has run.
    void runOn(std::size_t index, const std::function<void()>& fn);

    // Ends every loop and waits for the threads; what is still queued is dropped with them.
    void stop();

    // The processors this process may run on (affinity), at least 1.
    static std::size_t processors();

private:
    std::vector<std::unique_ptr<boost::asio::io_context>> m_loops;
    std::vector<std::thread> m_threads;
};

} // namespace tarnvik
