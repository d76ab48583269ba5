#include "net/IoThreads.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <malloc.h>
#include <sched.h>
#include <csignal>

#include <future>

namespace tarnvik {

namespace asio = boost::asio;

namespace {

constexpr std::size_t trimBytes = 1024 * 1024;
constexpr std::size_t padBytes = 256 * 1024;

// The processors this process may run on; false when the system does not say.
bool affinity(cpu_set_t& set)
{
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
}

} // namespace

IoThreads::IoThreads() = default;

IoThreads::~IoThreads()
{
    stop();
}

std::size_t IoThreads::processors()
{
    cpu_set_t set;
    if (affinity(set))
        return static_cast<std::size_t>(CPU_COUNT(&set));
    const auto n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void IoThreads::start()
{
    if (!m_loops.empty())
        return; // once per lifetime: after stop() the loops only wait to be destroyed
    const std::size_t count = processors();
    // Each connection takes some tens of KiB from its thread's heap and gives them back at its
    // end. With the usual threshold a heap that a few connections grew is cut back as soon as
    // they end, and grown again (and its pages faulted in anew) by the next few: a large share
    // of a short connection's cost. Heaps keep up to this much unused at their top.
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimBytes));
    ::mallopt(M_TOP_PAD, static_cast<int>(padBytes));
    for (std::size_t i = 0; i < count; ++i) {
        // Each loop is run by its one thread; posts from other threads keep their lock.
        m_loops.push_back(std::make_unique<asio::io_context>(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO));
    }
    // Signals stay with the main thread, which waits for them.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    for (auto& loop : m_loops) {
        m_threads.emplace_back([io = loop.get()] {
            auto work = asio::make_work_guard(*io);
            io->run();
        });
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Each thread stays on a processor of its own, in the order of the process's set: the
    // listener hands a connection to the thread of the processor its client runs on, so the
    // connection's work, its sockets' memory and the client share that processor's caches and
    // never wait for a thread to be moved. One thread alone is left to the scheduler.
    cpu_set_t set;
    if (m_threads.size() > 1 && affinity(set)) {
        std::size_t index = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && index < m_threads.size(); ++cpu) {
            if (!CPU_ISSET(cpu, &set))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::pthread_setaffinity_np(m_threads[index++].native_handle(), sizeof one, &one);
        }
    }
}

asio::any_io_executor IoThreads::executor(std::size_t index) const
{
    return m_loops.at(index)->get_executor();
}

void IoThreads::runOn(std::size_t index, const std::function<void()>& fn)
{
    if (m_threads.empty()) {
        fn();
        return;
    }
    std::promise<void> done;
    asio::post(*m_loops.at(index), [&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

void IoThreads::stop()
{
    for (auto& loop : m_loops)
        loop->stop();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
    // The loops themselves stay until destruction: sockets made on them may still be around.
}

} // namespace tarnvik
