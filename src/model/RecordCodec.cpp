/*
 * Turns names and values into text: hyphenated keys from camel-case names, and readable forms of
 * numbers, durations and JSON values. The functions keep no state. jsonText calls itself for the
 * elements of arrays and objects and uses doubleText for floating-point numbers, so these look the
 * same at any depth.
 */
#include "model/RecordCodec.h"

#include <cctype>
#include <cstdio>

namespace orv::detail {

std::string camelToHyphen(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            // Each capital starts a new part, except at the very start: "mixedPort" gives
            // "mixed-port" and "URLTest" gives "u-r-l-test".
            if (!out.empty())
                out += '-';
            out += char(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same value: 1e30 becomes "1e+30",
    // which the test below leaves alone because of its "e".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
    // A whole number still reads as a decimal: 2.0, not 2.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString durationText(std::chrono::microseconds value)
{
    // h:mm:ss.uuuuuu
    const bool negative = value.count() < 0;
    auto us = negative ? -value.count() : value.count();
    // For example, 3'661'000'001 µs splits into 1 h, 1 min, 1 s and 1 µs, giving "1:01:01.000001".
    // Hours are not wrapped at 24.
    const auto hours = us / 3'600'000'000LL;
    us %= 3'600'000'000LL;
    const auto minutes = us / 60'000'000LL;
    us %= 60'000'000LL;
    const auto seconds = us / 1'000'000LL;
    us %= 1'000'000LL;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld:%02lld.%06lld", negative ? "-" : "",
                  static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(us));
    return QString::fromLatin1(buffer);
}

QString jsonText(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    // Strings go out without quotes or escapes, so the result is for reading and cannot be relied
    // on to parse as JSON.
    case Json::value_t::string: return toQString(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_float: return doubleText(value.get<double>());
    case Json::value_t::array: {
        QString out = QStringLiteral("[");
        bool first = true;
        for (const auto& e : value) {
            out += (first ? QString() : QStringLiteral(", ")) + jsonText(e);
            first = false;
        }
        return out + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QString out = QStringLiteral("{");
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += (first ? QString() : QStringLiteral(", ")) + toQString(it.key()) + QStringLiteral(": ")
                + jsonText(it.value());
            first = false;
        }
        return out + QLatin1Char('}');
    }
    // Integers, signed and unsigned, take this branch.
    default: return toQString(value.dump());
    }
}

} // namespace orv::detail
