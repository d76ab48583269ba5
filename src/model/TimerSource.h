#pragma once

// Every timer of the client goes through a TimerSource its owner is handed (the run's event-loop
// source, which the host owns), so tests of long timers and back-offs advance a manual clock of
// their own instead of sleeping.

#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>

class QTimer;

namespace orv {

using Millis = std::chrono::milliseconds;

class TimerSource {
public:
    using Id = quint64;
    virtual ~TimerSource() = default;

    // A one-shot timer; the function runs on the event loop's thread once the delay has passed.
    virtual Id start(Millis delay, std::function<void()> fn) = 0;
    // Stops a pending timer; an unknown or fired id is ignored.
    virtual void cancel(Id id) = 0;
    // Monotonic time of this source.
    virtual Millis now() const = 0;
};

// Timers of the Qt event loop. Every request to the core holds two timers for half a minute,
// so thousands are pending at once: they wait in one ordered queue behind a single Qt timer
// armed for the earliest, instead of a Qt timer each (whose registration grows with their number).
class QtTimerSource final : public TimerSource {
public:
    QtTimerSource();
    ~QtTimerSource() override;
    Id start(Millis delay, std::function<void()> fn) override;
    void cancel(Id id) override;
    Millis now() const override;
    int pendingCount() const { return int(m_queue.size()); }

private:
    using Due = qint64; // nanoseconds of the source's clock
    Due nowNanos() const;
    void arm();
    void fire();

    std::map<std::pair<Due, Id>, std::function<void()>> m_queue; // ids grow: equal due times keep start order
    QHash<Id, Due> m_dueOf;
    QTimer* m_timer = nullptr; // made on first use, on the thread of the event loop
    Due m_armedFor = -1;
    Id m_next = 1;
};

// A clock that moves only when told: advance() fires due timers in time order.
class ManualTimerSource final : public TimerSource {
public:
    Id start(Millis delay, std::function<void()> fn) override;
    void cancel(Id id) override;
    Millis now() const override { return m_now; }

    void advance(Millis by);
    int pendingCount() const { return int(m_timers.size()); }

private:
    struct Pending {
        Millis due;
        std::function<void()> fn;
    };
    Millis m_now{0};
    std::map<Id, Pending> m_timers; // ids grow, so equal due times fire in start order
    Id m_next = 1;
};

} // namespace orv
