/*
 * Supplies fallbacks for a missing catalog or clock, stops the process when the timer source is
 * missing, and makes a timer awaitable.
 */
#include "app/controller/ControllerSupport.h"

#include "model/Future.h"

namespace orv {

QString catalogOr(const CatalogText& text, const QString& key)
{
    return text ? text(key) : key;
}

QDateTime nowOr(const WallClock& now)
{
    return now ? now() : QDateTime::currentDateTime();
}

TimerSource& requiredTimers(TimerSource* timers)
{
    if (!timers)
        qFatal("The controller was built without a timer source");
    return *timers;
}

QCoro::Task<> delayFor(TimerSource& timers, Millis duration)
{
    Completer<bool> done;
    // The callback keeps its own copy of the completer, which ends the wait when the timer fires.
    timers.start(duration, [done] { done.complete(true); });
    Future<bool> future = done.future();
    co_await future;
}

Debouncer& debouncerOn(std::optional<Debouncer>& held, TimerSource* timers)
{
    if (!held)
        held.emplace(requiredTimers(timers));
    return *held;
}

} // namespace orv
