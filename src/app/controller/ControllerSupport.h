#pragma once

// What the controller's jobs share: the catalog and the clock as the controller was handed them,
// its timer source, and a wait on it.

#include "model/TimerSource.h"
#include "model/Timing.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

// A catalog message by key ("tip", "add", …); none gives the key itself.
using CatalogText = std::function<QString(const QString& key)>;
// The wall clock unless a test hands its own.
using WallClock = std::function<QDateTime()>;

QString catalogOr(const CatalogText& text, const QString& key);
QDateTime nowOr(const WallClock& now);
// The timer source a job needs; the controller is built with one, its absence is a wiring fault.
TimerSource& requiredTimers(TimerSource* timers);
QCoro::Task<> delayFor(TimerSource& timers, Millis duration);
// A job's debouncer, made over the timer source at its first debounced call.
Debouncer& debouncerOn(std::optional<Debouncer>& held, TimerSource* timers);

// A failure the controller reports by its text (a core's refusal, a restore that cannot go on).
class ControllerError : public std::runtime_error {
public:
    explicit ControllerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace orv
