/*
 * Numbers log lines and turns a Log into one line of text.
 */
#include "model/Log.h"

#include "model/RecordCodec.h"

#include <atomic>

namespace orv {

quint64 detail::nextLogSerial()
{
    // One atomic counter for the process, so lines made on different threads get different
    // serials; the first is 1.
    static std::atomic<quint64> serial{0};
    return ++serial;
}

QString orvText(const Log*, const Log& log)
{
    return QStringLiteral("Log{logLevel: ") + enumText(log.logLevel) + QStringLiteral(", payload: ")
        + log.payload.value_or(QStringLiteral("null")) + QStringLiteral(", dateTime: ")
        + log.dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('}');
}

ORV_RECORD_IMPL(Log)

} // namespace orv
