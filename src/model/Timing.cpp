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
    const auto id = timers().start(duration, [this, tag, fn = std::move(fn)] {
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
        timers().cancel(it.value());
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
    const auto id = timers().start(duration, [this, tag, fn = std::move(fn)] {
        m_open.remove(tag);
        fn();
    });
    m_open.insert(tag, id);
    return false;
}

Debouncer& debouncer()
{
    static Debouncer instance;
    return instance;
}

Throttler& throttler()
{
    static Throttler instance;
    return instance;
}

} // namespace orv
