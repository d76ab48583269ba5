#pragma once

// The fetches of one page. The latest request wins: a reply to a request older than the newest
// one is dropped, and so is every reply that arrives after the page has gone, so nothing is
// written into a page that is no longer there. A view-model keeps one guard per kind of fetch
// as a member; the guard's tickets outlive it safely.
//
//   const FetchGuard::Ticket ticket = m_fetch.begin();
//   QCoro::Task<QList<Ticket>> fetching = api().fetchTickets();
//   const auto list = co_await fetching;
//   if (!ticket.isCurrent())
//       co_return; // `this` may be gone: touch nothing
//
// or, with the reply and the failure handed on only while current:
//
//   QCoro::Task<> fetching = m_fetch.run(api().fetchTickets(), [this](auto list) { … }, [this](auto error) { … });
//   co_await fetching;

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orv {

class FetchGuard {
    struct State {
        unsigned long long latest = 0;
        bool alive = true;
    };

public:
    class Ticket {
    public:
        Ticket() = default;
        // True while the guard lives and no later fetch has begun.
        bool isCurrent() const { return m_state && m_state->alive && m_state->latest == m_number; }

    private:
        friend class FetchGuard;
        Ticket(std::shared_ptr<const State> state, unsigned long long number) : m_state(std::move(state)), m_number(number) {}
        std::shared_ptr<const State> m_state;
        unsigned long long m_number = 0;
    };

    FetchGuard() : m_state(std::make_shared<State>()) {}
    ~FetchGuard() { m_state->alive = false; }
    FetchGuard(const FetchGuard&) = delete;
    FetchGuard& operator=(const FetchGuard&) = delete;

    // A new fetch: every earlier ticket stops being current.
    Ticket begin() { return Ticket(m_state, ++m_state->latest); }
    // Drops every fetch in flight without starting one.
    void cancel() { ++m_state->latest; }

    // Awaits `task` as the newest fetch. `onValue` (with the result, or nothing for a task
    // without one) or `onError` (with the failure) runs only while its ticket is current.
    template <class T, class OnValue, class OnError>
    QCoro::Task<> run(QCoro::Task<T>&& task, const OnValue& onValue, const OnError& onError)
    {
        return deliver<T>(begin(), std::move(task), onValue, onError);
    }

private:
    // Static, so nothing of the guard is touched after the first suspension.
    template <class T, class OnValue, class OnError>
    static QCoro::Task<> deliver(const Ticket& ticketArgument, QCoro::Task<T>&& started, const OnValue& onValueArgument,
        const OnError& onErrorArgument)
    {
        const Ticket ticket = ticketArgument;
        QCoro::Task<T> task = std::move(started);
        // Not const: a handler may be a mutable lambda.
        OnValue onValue = onValueArgument;
        OnError onError = onErrorArgument;
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                value.emplace();
            } else {
                value.emplace(co_await task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!ticket.isCurrent())
            co_return;
        if (failure)
            onError(failure);
        else if constexpr (std::is_void_v<T>)
            onValue();
        else
            onValue(std::move(*value));
    }

    std::shared_ptr<State> m_state;
};

} // namespace orv
