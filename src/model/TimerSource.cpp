#include "model/TimerSource.h"

#include <QElapsedTimer>
#include <QTimer>

namespace orv {

namespace {
TimerSource* g_current = nullptr;
} // namespace

TimerSource& TimerSource::current()
{
    static QtTimerSource loop;
    return g_current ? *g_current : loop;
}

void TimerSource::setCurrent(TimerSource* source)
{
    g_current = source;
}

TimerSource::Id QtTimerSource::start(Millis delay, std::function<void()> fn)
{
    const Id id = m_next++;
    auto* timer = new QTimer(&m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
        m_timers.remove(id);
        timer->deleteLater();
        fn();
    });
    m_timers.insert(id, timer);
    timer->start(delay);
    return id;
}

void QtTimerSource::cancel(Id id)
{
    if (QObject* timer = m_timers.take(id))
        delete timer;
}

Millis QtTimerSource::now() const
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Millis(clock.elapsed());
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
        m_now = next->second.due;
        auto fn = std::move(next->second.fn);
        m_timers.erase(next);
        fn();
    }
    m_now = target;
}

} // namespace orv
