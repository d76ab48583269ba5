/*
 * Holds the profile screens' pure calculations: interval parsing and formatting, the form's field
 * messages and the layout sizes. The interval text goes through parseInterval() for the number and
 * then intervalDuration() for the range, and intervalError() runs both to choose its message.
 * Nothing here keeps state between calls.
 */
#include "screens/client/profiles/ProfileRules.h"

#include "l10n/AppLocalizations.h"
#include "model/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::profiles {

// One sign is taken before the base prefix, so "-0x1F" gives -31, while "0x" alone and "+-5" give
// none.
std::optional<qint64> parseInterval(const QString& text)
{
    QStringView rest = QStringView(text).trimmed();
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
        base = 16;
        rest = rest.mid(2);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the smallest 64-bit value as well.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar c : rest) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tests for overflow before multiplying, as signed overflow is undefined. In base 10,
        // after -922337203685477580 a digit 8 still fits and a 9 does not, because the division
        // truncates towards zero.
        if (value < (lowest + digit) / base)
            return std::nullopt;
        value = value * base - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart in 64 bits, so it is valid only with a minus
    // sign.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

std::optional<std::chrono::microseconds> intervalDuration(qint64 minutes)
{
    constexpr qint64 perMinute = 60'000'000;
    // Dividing the limits keeps the product below from overflowing: the largest minute count
    // accepted is 153722867280.
    if (minutes > std::numeric_limits<qint64>::max() / perMinute || minutes < std::numeric_limits<qint64>::min() / perMinute)
        return std::nullopt;
    return std::chrono::microseconds(minutes * perMinute);
}

QString intervalText(std::chrono::microseconds duration)
{
    return QString::number(duration.count() / 60'000'000);
}

QString nameError(const QString& name)
{
    return name.isEmpty() ? appLocalizations().profileNameNullValidationDesc() : QString();
}

QString urlError(const QString& url)
{
    const AppLocalizations& l = appLocalizations();
    if (url.isEmpty())
        return l.profileUrlNullValidationDesc();
    if (!StringExtension::isUrl(url))
        return l.profileUrlInvalidValidationDesc();
    return {};
}

QString intervalError(const QString& interval)
{
    const AppLocalizations& l = appLocalizations();
    if (interval.isEmpty())
        return l.profileAutoUpdateIntervalNullValidationDesc();
    const auto minutes = parseInterval(interval);
    // Two limits apply: 200000000000 parses as a number but is too many minutes for microseconds,
    // so it gets the invalid message too.
    if (!minutes || !intervalDuration(*minutes))
        return l.profileAutoUpdateIntervalInvalidValidationDesc();
    return {};
}

int columnsFor(double width)
{
    // A width of 699 gives 1 and 700 gives 2; below 350 the floor is 0 and is raised to 1.
    return std::max(1, int(std::floor(width / 350)));
}

QString titleOf(const Profile& profile)
{
    return profile.label.value_or(profile.id);
}

double scanWindowSide(double width)
{
    // A width of 300 gives 201; at 800 the 536 is capped to 400.
    return std::min(400.0, 0.67 * width);
}

} // namespace orv::profiles
