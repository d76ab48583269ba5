/*
 * Both classes map a tag to the id of its running timer and differ in what a repeated tag does:
 * the debouncer cancels and restarts, the throttler keeps the first timer and its function. The
 * enum overloads turn their tag into text, so they share entries with the string ones.
 */
#include "model/Timing.h"

namespace orv {

namespace {
QString tagName(DebounceTag tag)
{
    return enumText(tag);
}
} // namespace

void Debouncer::call(const QString& tag, std::function<void()> fn, Millis duration)
{
    cancel(tag);
    const auto id = m_timers.start(duration, [this, tag, fn = std::move(fn)] {
        // The entry goes before fn runs, so that fn may call again with the same tag without its
        // new entry being removed afterwards.
        m_pending.remove(tag);
        fn();
    });
    m_pending.insert(tag, id);
}

void Debouncer::call(DebounceTag tag, std::function<void()> fn, Millis duration)
{
    call(tagName(tag), std::move(fn), duration);
}

void Debouncer::cancel(const QString& tag)
{
    if (auto it = m_pending.find(tag); it != m_pending.end()) {
        m_timers.cancel(it.value());
        m_pending.erase(it);
    }
}

void Debouncer::cancel(DebounceTag tag)
{
    cancel(tagName(tag));
}

bool Throttler::call(const QString& tag, std::function<void()> fn, Millis duration)
{
    if (m_open.contains(tag))
        return true;
    const auto id = m_timers.start(duration, [this, tag, fn = std::move(fn)] {
        m_open.remove(tag);
        fn();
    });
    m_open.insert(tag, id);
    return false;
}

Debouncer::~Debouncer()
{
    for (const TimerSource::Id id : std::as_const(m_pending))
        m_timers.cancel(id);
}

Throttler::~Throttler()
{
    for (const TimerSource::Id id : std::as_const(m_open))
        m_timers.cancel(id);
}

} // namespace orv
