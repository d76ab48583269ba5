#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnvik {

// Texts made on any thread, taken in order on the thread of one executor, gathered for up to
// `gather` after the first of them: a burst of texts costs the taking thread one wake-up and
// the threads that make them no more than a push into a queue. `last` marks the final text of
// what was gathered.
class Handoff {
public:
    using Take = std::function<void(std::string& text, bool last)>;

    Handoff(boost::asio::any_io_executor executor, Take take, std::chrono::milliseconds gather = {})
        : m_state(std::make_shared<State>(std::move(executor)))
    {
        m_state->take = std::move(take);
        m_state->gather = gather;
    }
    // On the executor's thread.
    ~Handoff()
    {
        std::lock_guard lock(m_state->lock);
        m_state->take = nullptr;
        m_state->queue.clear();
        m_state->timer.cancel();
    }
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    void push(std::string text)
    {
        bool first = false;
        {
            std::lock_guard lock(m_state->lock);
            first = !m_state->pending;
            m_state->pending = true;
            m_state->queue.push_back(std::move(text));
        }
        if (first)
            boost::asio::post(m_state->executor, [state = m_state] { state->start(); });
    }

private:
    struct State : std::enable_shared_from_this<State> {
        explicit State(boost::asio::any_io_executor on) : executor(std::move(on)), timer(executor) {}
        boost::asio::any_io_executor executor;
        std::mutex lock;
        std::vector<std::string> queue;
        bool pending = false; // a take is on its way: pushes need not post
        Take take;            // used on the executor's thread only, and cleared there
        std::chrono::milliseconds gather{};
        boost::asio::steady_timer timer; // the executor's thread's alone

        void start()
        {
            if (gather.count() <= 0) {
                drain();
                return;
            }
            timer.expires_after(gather);
            timer.async_wait([weak = weak_from_this()](const boost::system::error_code&) {
                if (auto self = weak.lock())
                    self->drain();
            });
        }
        void drain()
        {
            std::vector<std::string> taken;
            {
                std::lock_guard guard(lock);
                taken.swap(queue);
                pending = false;
            }
            for (std::size_t i = 0; i < taken.size(); ++i) {
                if (take)
                    take(taken[i], i + 1 == taken.size());
            }
        }
    };
    std::shared_ptr<State> m_state;
};

} // namespace tarnvik
