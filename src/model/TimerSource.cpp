/*
 * Runs one-shot callbacks in order of due time, on the Qt event loop or on a clock moved by hand.
 * In QtTimerSource, start and cancel edit the queue and then call arm, which sets one QTimer for
 * the earliest entry; its timeout calls fire, which runs what is due and arms again. m_queue and
 * m_dueOf must change together, as cancel finds the queue key through m_dueOf.
 */
#include "model/TimerSource.h"

#include <QElapsedTimer>
#include <QTimer>

namespace orv {

namespace {
// One clock for the process, started on first use, so due times and now() count from the same
// point.
const QElapsedTimer& sourceClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}
} // namespace

QtTimerSource::QtTimerSource() = default;

QtTimerSource::~QtTimerSource()
{
    delete m_timer;
}

QtTimerSource::Due QtTimerSource::nowNanos() const
{
    return sourceClock().nsecsElapsed();
}

TimerSource::Id QtTimerSource::start(Millis delay, std::function<void()> fn)
{
    const Id id = m_next++;
    const Due due = nowNanos() + std::chrono::nanoseconds(std::max(delay, Millis(0))).count();
    m_queue.emplace(std::pair{due, id}, std::move(fn));
    m_dueOf.insert(id, due);
    arm();
    return id;
}

void QtTimerSource::cancel(Id id)
{
    const auto it = m_dueOf.constFind(id);
    if (it == m_dueOf.constEnd())
        return;
    m_queue.erase(std::pair{*it, id});
    m_dueOf.erase(it);
    arm();
}

Millis QtTimerSource::now() const
{
    return Millis(sourceClock().elapsed());
}

void QtTimerSource::arm()
{
    if (m_queue.empty()) {
        if (m_timer)
            m_timer->stop();
        m_armedFor = -1;
        return;
    }
    const Due earliest = m_queue.begin()->first.first;
    // A start or cancel that leaves the earliest due time alone does not restart the Qt timer.
    if (m_timer && m_timer->isActive() && m_armedFor == earliest)
        return;
    if (!m_timer) {
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fire(); });
    }
    // Rounded up, so the timer never wakes before the earliest is due.
    const Due wait = std::max<Due>(earliest - nowNanos(), 0);
    m_armedFor = earliest;
    // 1'000'001 ns gives 2 ms.
    m_timer->start(int((wait + 999'999) / 1'000'000));
}

void QtTimerSource::fire()
{
    m_armedFor = -1;
    // Each due timer runs on its own: one may start or cancel others, which the next look sees.
    for (;;) {
        const auto next = m_queue.begin();
        if (next == m_queue.end() || next->first.first > nowNanos())
            break;
        // The entry leaves both containers before fn runs, so fn can start or cancel timers
        // without invalidating anything still used here.
        auto fn = std::move(next->second);
        m_dueOf.remove(next->first.second);
        m_queue.erase(next);
        fn();
    }
    arm();
}

TimerSource::Id ManualTimerSource::start(Millis delay, std::function<void()> fn)
{
    const Id id = m_next++;
    m_timers.emplace(id, Pending{m_now + std::max(delay, Millis(0)), std::move(fn)});
    return id;
}

void ManualTimerSource::cancel(Id id)
{
    m_timers.erase(id);
}

void ManualTimerSource::advance(Millis by)
{
    const Millis target = m_now + by;
    for (;;) {
        // The earliest due timer, the first started among equals; timers started while firing
        // are seen too.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end())
            break;
        // The clock stands at the due time while fn runs: in advance(10) from 0, a timer due at 4
        // that starts another with delay 3 has it fire at 7.
        m_now = next->second.due;
        auto fn = std::move(next->second.fn);
        m_timers.erase(next);
        fn();
    }
    m_now = target;
}

} // namespace orv
