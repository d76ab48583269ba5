/*
 * Turns a moment into a date or an age text. The age is counted in whole units, largest first, and
 * worded by the RelativeTimeTexts passed in.
 */
#include "model/DateTimeExtension.h"

namespace orv {

namespace {
// Borrowed: the object must stay alive while set, since current() hands out a reference to it.
const RelativeTimeTexts* g_texts = nullptr;
} // namespace

const RelativeTimeTexts& RelativeTimeTexts::current()
{
    static const RelativeTimeTexts english;
    return g_texts ? *g_texts : english;
}

void RelativeTimeTexts::setCurrent(const RelativeTimeTexts* texts)
{
    g_texts = texts;
}

QString DateTimeExtension::show(const QDateTime& value)
{
    return value.toString(Qt::ISODate).left(10);
}

bool DateTimeExtension::isBeforeNow(const QDateTime& value, const QDateTime& now)
{
    return value < now;
}

QString DateTimeExtension::lastUpdateTimeDesc(
    const QDateTime& value, const QDateTime& now, const RelativeTimeTexts& texts)
{
    // Divisions truncate: 90 minutes is 0 days and 1 hour, giving "1 Hours Ago". Months count 30
    // days and years 365, so 364 days gives "12 Months Ago".
    const qint64 ms = value.msecsTo(now);
    const qint64 days = ms / 86'400'000;
    const qint64 hours = ms / 3'600'000;
    const qint64 minutes = ms / 60'000;
    const auto ago = [&](qint64 n, const QString& unit) -> QString {
        return QString::number(n) + QLatin1Char(' ') + unit + texts.ago();
    };
    if (days >= 365)
        return ago(days / 365, texts.years());
    if (days >= 30)
        return ago(days / 30, texts.months());
    if (days >= 1)
        return ago(days, texts.days());
    if (hours >= 1)
        return ago(hours, texts.hours());
    if (minutes >= 1)
        return ago(minutes, texts.minutes());
    return texts.just(); // also a moment in the future
}

} // namespace orv
