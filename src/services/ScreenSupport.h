#pragma once

// Small helpers the screens share: the text a failure of the panel client or anything else
// shows, a one-shot wait on the process's timer source, and running a task nobody waits for.

#include "model/TimerSource.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace orv::panel {

// The text of a failure as a screen shows it: the panel client's text, a reader's
// "Exception: …" text, or what() of any other error.
QString failureText(const std::exception_ptr& error);

// The same with every "Exception: " removed.
QString failureTextPlain(const std::exception_ptr& error);

// Completes after `delay` on `timers`.
QCoro::Task<> waitFor(TimerSource& timers, Millis delay);

// Runs a task to its end without anyone waiting. Its failure has already been handled; when
// `failureLog` is given, a failure that still gets here is logged after it.
QCoro::Task<> detach(QCoro::Task<>&& started, const QString& failureLog = {});

} // namespace orv::panel
