#pragma once

// Small helpers the screens share: the text a failure of the panel client or anything else
// shows and a one-shot wait on the process's timer source. A task nobody waits for is started
// by detach (model/Detach.h), which every screen reaches through this header.

#include "model/Detach.h"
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

} // namespace orv::panel
