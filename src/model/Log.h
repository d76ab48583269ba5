#pragma once

// One log line, from the core or from the client itself.

#include "model/Enums.h"
#include "model/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orv {

namespace detail {
quint64 nextLogSerial();
}

// Stamped with the local time when it is made (also when read from a core event). A log line
// is equal only to itself and its copies, never to another line with the same text.
struct Log {
    LogLevel logLevel = LogLevel::info;
    std::optional<QString> payload;
    QDateTime dateTime = QDateTime::currentDateTime(); // not part of the JSON form
    quint64 serial = detail::nextLogSerial();         // identity

    bool operator==(const Log& other) const { return serial == other.serial; }
};
ORV_RECORD(Log, logLevel, payload)
ORV_RECORD_SPEC(Log, KeyCase::field, {.field = "logLevel", .key = "LogLevel", .required = true},
                {.field = "payload", .key = "Payload"})
// "Log{logLevel: LogLevel.info, payload: …, dateTime: 2024-01-02 03:04:05.006}", also the line
// format of the exported log file.
QString orvText(const Log*, const Log& log);

} // namespace orv
