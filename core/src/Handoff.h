#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnvik {

// Texts made on any thread, taken in order on the thread of one executor. Only a push into an
// empty queue posts, so a burst of texts costs the taking thread one wake-up.
class Handoff {
public:
    using Take = std::function<void(std::string& text)>;

    Handoff(boost::asio::any_io_executor executor, Take take) : m_state(std::make_shared<State>())
    {
        m_state->executor = std::move(executor);
        m_state->take = std::move(take);
    }
    ~Handoff()
    {
        std::lock_guard lock(m_state->lock);
        m_state->take = nullptr;
        m_state->queue.clear();
    }
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    void push(std::string text)
    {
        bool first = false;
        {
            std::lock_guard lock(m_state->lock);
            first = m_state->queue.empty();
            m_state->queue.push_back(std::move(text));
        }
        if (first)
            boost::asio::post(m_state->executor, [state = m_state] { state->drain(); });
    }

private:
    struct State {
        boost::asio::any_io_executor executor;
        std::mutex lock;
        std::vector<std::string> queue;
        Take take; // used on the executor's thread only, and cleared there

        void drain()
        {
            std::vector<std::string> taken;
            {
                std::lock_guard guard(lock);
                taken.swap(queue);
            }
            for (auto& text : taken) {
                if (take)
                    take(text);
            }
        }
    };
    std::shared_ptr<State> m_state;
};

} // namespace tarnvik
