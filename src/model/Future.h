#pragma once

// A minimal completer/future pair that QCoro coroutines can co_await, and the time limits every
// core request goes through.

#include "model/TimerSource.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

template <class T>
class Completer;

template <class T>
class Future {
public:
    bool isReady() const { return m_state->value || m_state->error; }

    // Runs once the future completes (at once when it already has).
    void then(std::function<void()> fn) const
    {
        if (isReady())
            fn();
        else
            m_state->continuations.push_back(std::move(fn));
    }
    // The same, handing the completed future to the continuation, so that the continuation
    // need not hold the future (which would keep a never-completed future alive for ever).
    void thenWith(std::function<void(const Future&)> fn) const
    {
        if (isReady()) {
            fn(*this);
            return;
        }
        std::weak_ptr<State> weak = m_state;
        m_state->continuations.push_back([weak, fn = std::move(fn)] {
            if (auto state = weak.lock())
                fn(Future(std::move(state)));
        });
    }

    // The value; rethrows the failure. Only valid once ready.
    T result() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }

    bool await_ready() const { return isReady(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        then([handle] { handle.resume(); });
    }
    T await_resume() const { return result(); }

private:
    friend class Completer<T>;
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> continuations;
    };
    explicit Future(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

template <class T>
class Completer {
public:
    Completer() : m_state(std::make_shared<typename Future<T>::State>()) {}

    Future<T> future() const { return Future<T>(m_state); }
    bool isCompleted() const { return m_state->value || m_state->error; }

    // The first completion wins; later ones are ignored.
    void complete(T value) const
    {
        if (isCompleted())
            return;
        m_state->value = std::move(value);
        fire();
    }
    void completeError(std::exception_ptr error) const
    {
        if (isCompleted())
            return;
        m_state->error = std::move(error);
        fire();
    }

private:
    void fire() const
    {
        auto continuations = std::move(m_state->continuations);
        m_state->continuations.clear();
        for (auto& fn : continuations)
            fn();
    }
    std::shared_ptr<typename Future<T>::State> m_state;
};

template <class T>
Future<T> readyFuture(T value)
{
    Completer<T> c;
    c.complete(std::move(value));
    return c.future();
}

namespace FutureExt {
// Completes like `future` if it does within `limit`, otherwise with onTimeout(); a later
// completion of `future` is ignored.
template <class T>
Future<T> withTimeout(const Future<T>& future, Millis limit, std::function<T()> onTimeout,
                      TimerSource& timers)
{
    Completer<T> out;
    const auto timer = timers.start(limit, [out, onTimeout = std::move(onTimeout)] {
        if (out.isCompleted())
            return;
        try {
            out.complete(onTimeout());
        } catch (...) {
            out.completeError(std::current_exception());
        }
    });
    future.thenWith([out, timer, &timers](const Future<T>& done) {
        if (out.isCompleted())
            return;
        timers.cancel(timer);
        try {
            out.complete(done.result());
        } catch (...) {
            out.completeError(std::current_exception());
        }
    });
    return out.future();
}
} // namespace FutureExt

namespace CompleterExt {
inline constexpr Millis kDefaultLimit{30'000};
inline constexpr Millis kCleanUpGrace{300};

// The completer's future limited to `limit`; `cleanUp` runs exactly once, `limit` + 300 ms after
// the call, whether or not the completer completed long before.
template <class T>
Future<T> safeFuture(const Completer<T>& completer, std::optional<Millis> limit, std::function<void()> cleanUp,
                     std::function<T()> onTimeout, TimerSource& timers)
{
    const Millis l = limit.value_or(kDefaultLimit);
    timers.start(l + kCleanUpGrace, std::move(cleanUp));
    return FutureExt::withTimeout(completer.future(), l, std::move(onTimeout), timers);
}
} // namespace CompleterExt

} // namespace orv
