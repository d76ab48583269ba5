#pragma once

// What the live views ask of the application: the core's open connections and the closing of
// them, and the controller's log export. The composition hands its engine the one over the real
// core and controller (LiveContext); tests hand in their own.

#include "model/Connection.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace orv {

class Throttler;
class TimerSource;

class LivePorts {
public:
    virtual ~LivePorts() = default;

    // None when the core gave no answer (or one that could not be read).
    virtual QCoro::Task<std::optional<QList<Connection>>> getConnections() = 0;
    // Neither waits for the core.
    virtual void closeConnection(const QString& id) = 0;
    virtual void closeConnections() = 0;
    // Every kept log line to a file the user places: true when it was written, false when the
    // dialog was cancelled; a failure to write throws its text.
    virtual QCoro::Task<bool> exportLogs() = 0;
};

// The live views' services, as their engine is handed them; a live page QML makes reads them in
// classBegin(). The timer source paces the connections page's rounds; the throttler, one per
// engine, the requests' and logs' copies.
struct LiveContext {
    LivePorts* ports = nullptr;
    TimerSource* timers = nullptr;
    Throttler* throttler = nullptr;
};

} // namespace orv
