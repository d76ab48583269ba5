#pragma once

// Traffic samples and byte counts with their display units.

#include "model/Enums.h"
#include "model/Record.h"

#include <QDateTime>
#include <QString>

namespace orv {

struct TrafficValueShow {
    double value = 0;
    TrafficUnit unit = TrafficUnit::B;

    bool operator==(const TrafficValueShow&) const = default;
};

struct TrafficValue {
    qint64 value = 0; // bytes

    // The largest unit the count strictly exceeds: 1024 is 1024 B, 1025 is 1 KB.
    TrafficValueShow trafficValueShow() const;
    QString showValue() const;
    QString showUnit() const;
    QString show() const; // "1.5 KB"

    bool operator==(const TrafficValue&) const = default;
};
ORV_RECORD(TrafficValue, value)
QString orvText(const TrafficValue*, const TrafficValue& value); // "1.5KB"

// One sample: `id` is the time it was made, in milliseconds since the epoch, so two samples of
// different moments differ even with equal values.
struct Traffic {
    qint64 id = QDateTime::currentMSecsSinceEpoch();
    TrafficValue up;
    TrafficValue down;

    // Reads "up" and "down", each a whole number or absent (0); stamps the sample now.
    static Traffic fromMap(const Json& json);

    bool operator==(const Traffic&) const = default;
};
ORV_RECORD(Traffic, id, up, down)
ORV_RECORD_SPEC(Traffic, KeyCase::field, {.field = "id", .skip = true})
bool orvReadField(const Traffic*, std::string_view field, const Json& value, Traffic& out);
bool orvWriteField(const Traffic*, std::string_view field, const Traffic& in, Json& value);
QString orvText(const Traffic*, const Traffic& traffic); // "1.5KB↑ 0B↓"

} // namespace orv
