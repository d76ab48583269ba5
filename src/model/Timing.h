#pragma once

// Debouncer, throttler and retry: the client's per-tag delayed calls.

#include "model/Enums.h"
#include "model/TimerSource.h"

#include <QCoroTask>

#include <QHash>
#include <QString>

#include <functional>
#include <stdexcept>

namespace orv {

inline constexpr Millis kDefaultDebounce{600};

// Per-tag trailing-edge debounce: the last call of a burst runs `duration` after it. Each owner
// has its own, over the timer source it is handed (which outlives it); what is pending when it
// goes never runs.
class Debouncer {
public:
    explicit Debouncer(TimerSource& timers) : m_timers(timers) {}
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void call(const QString& tag, std::function<void()> fn, Millis duration = kDefaultDebounce);
    void call(DebounceTag tag, std::function<void()> fn, Millis duration = kDefaultDebounce);
    void cancel(const QString& tag);
    void cancel(DebounceTag tag);
    bool isPending(const QString& tag) const { return m_pending.contains(tag); }

private:
    TimerSource& m_timers;
    QHash<QString, TimerSource::Id> m_pending;
};

// Per-tag throttle: the first call of a window runs once, at the window's end; the calls that
// follow within the window are dropped (and answer true).
class Throttler {
public:
    explicit Throttler(TimerSource& timers) : m_timers(timers) {}
    ~Throttler();
    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    bool call(const QString& tag, std::function<void()> fn, Millis duration = kDefaultDebounce);

private:
    TimerSource& m_timers;
    QHash<QString, TimerSource::Id> m_open;
};

class RetryError : public std::runtime_error {
public:
    RetryError() : std::runtime_error("unknown error") {}
};

// Up to three attempts, at once one after another, while retryIf flags the result; then
// "unknown error". An error of the task ends it at once.
template <class T>
QCoro::Task<T> retry(const std::function<QCoro::Task<T>()>& taskArgument, std::function<bool(const T&)> retryIf)
{
    const std::function<QCoro::Task<T>()> task = taskArgument;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto trying = task();
        T result = co_await trying;
        if (!retryIf(result))
            co_return result;
    }
    throw RetryError();
}

} // namespace orv
