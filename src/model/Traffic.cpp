/*
 * Scales byte counts for display and reads and writes traffic samples as JSON. The text functions
 * all go through trafficValueShow(), so number and unit come from the same choice.
 */
#include "model/Traffic.h"

#include "model/Helpers.h"
#include "model/RecordCodec.h"

namespace orv {

TrafficValueShow TrafficValue::trafficValueShow() const
{
    constexpr double kb = 1024.0;
    const auto v = double(value);
    // Tested from the largest unit down, each with a strict comparison: 1536 gives 1.5 KB, while
    // exactly 1048576 is not above 1 << 20 and stays 1024 KB.
    if (value > (qint64(1) << 40))
        return {v / (kb * kb * kb * kb), TrafficUnit::TB};
    if (value > (qint64(1) << 30))
        return {v / (kb * kb * kb), TrafficUnit::GB};
    if (value > (qint64(1) << 20))
        return {v / (kb * kb), TrafficUnit::MB};
    if (value > 1024)
        return {v / kb, TrafficUnit::KB};
    return {v, TrafficUnit::B};
}

QString TrafficValue::showValue() const
{
    return NumExt::fixed(trafficValueShow().value);
}

QString TrafficValue::showUnit() const
{
    const auto name = enumName(trafficValueShow().unit);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString TrafficValue::show() const
{
    return showValue() + QLatin1Char(' ') + showUnit();
}

QString orvText(const TrafficValue*, const TrafficValue& value)
{
    return value.showValue() + value.showUnit();
}

bool orvReadField(const Traffic*, std::string_view field, const Json& value, Traffic& out)
{
    // A null leaves the slot as it was, so a fresh sample keeps its 0.
    if (value.is_null())
        return false;
    // Counters are whole numbers; a fraction means the document is not a traffic sample.
    if (!value.is_number_integer())
        detail::wrongType(field, "an integer", value);
    // Every name but "up" lands in down. This holds while the record spec skips id; a further
    // counter needs its own branch here and in orvWriteField.
    auto& slot = field == "up" ? out.up : out.down;
    slot.value = detail::truncateNumber<qint64>(value);
    return true;
}

bool orvWriteField(const Traffic*, std::string_view field, const Traffic& in, Json& value)
{
    value = field == "up" ? in.up.value : in.down.value;
    return true;
}

QString orvText(const Traffic*, const Traffic& traffic)
{
    return orvText(&traffic.up, traffic.up) + QStringLiteral("↑ ") + orvText(&traffic.down, traffic.down)
        + QStringLiteral("↓");
}

ORV_RECORD_IMPL(TrafficValue)
ORV_RECORD_IMPL(Traffic)

Traffic Traffic::fromMap(const Json& json)
{
    return fromJson<Traffic>(json);
}

} // namespace orv
