/*
 * Builds the strings, extents and pass/fail answers behind the live lists from the values handed
 * in, without touching a window or a model. The extent functions take heights already measured by
 * the caller: a request row is measured with the width from chainsWidth() first, and the resulting
 * height then goes into requestExtent(). The date form of sourceLine() boils down to the
 * millisecond form, so both produce the same text.
 */
#include "screens/client/live/LiveRules.h"

#include "model/DateTimeExtension.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace orv::LiveRules {

QString connectionTitle(const Connection& connection)
{
    const Metadata& m = connection.metadata;
    QStringList parts;
    if (!m.host.isEmpty())
        parts.append(m.host);
    if (!m.destinationIP.isEmpty() && m.destinationIP != m.host)
        parts.append(m.destinationIP);
    return m.network + u"://"_s + parts.join(QLatin1Char('/')) + QLatin1Char(':') + m.destinationPort;
}

QString sourceLine(const Connection& connection, const QDateTime& now)
{
    return sourceLine(connection.metadata.process, connection.start.toMSecsSinceEpoch(), now.toMSecsSinceEpoch(),
                      RelativeTimeTexts::current());
}

QString sourceLine(const QString& process, qint64 startMs, qint64 nowMs, const RelativeTimeTexts& texts)
{
    const QString age = DateTimeExtension::lastUpdateTimeDesc(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC),
                                                              QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC), texts);
    return process.isEmpty() ? age : process + u" · "_s + age;
}

FixedTimeTexts::FixedTimeTexts(const RelativeTimeTexts& from)
    : m_years(from.years())
    , m_months(from.months())
    , m_days(from.days())
    , m_hours(from.hours())
    , m_minutes(from.minutes())
    , m_ago(from.ago())
    , m_just(from.just())
{
}

// The query is lowered once here because matches() compares it with lower-cased chains.
ConnectionFilter::ConnectionFilter(QList<QString> keywords, const QString& query)
    : m_keywords(std::move(keywords)), m_query(query.toLower().trimmed())
{
}

bool ConnectionFilter::matches(const Connection& connection) const
{
    const Metadata& m = connection.metadata;
    // Keywords narrow the list together: with the keywords A and B, a connection with chain A and
    // process B passes, one with chain A alone does not.
    for (const QString& keyword : m_keywords)
        if (!connection.chains.contains(keyword) && m.process != keyword)
            return false;
    if (m_query.isEmpty())
        return true;
    const auto has = [this](const QString& text) { return text.contains(m_query, Qt::CaseInsensitive); };
    if (has(m.network) || has(m.host) || has(m.destinationIP) || has(m.process))
        return true;
    // The names are joined without a gap, so a query may match across two of them: "bc" is found
    // in the chains "ab" and "cd".
    return connection.chains.join(QString()).toLower().contains(m_query);
}

QString logTime(const QDateTime& time)
{
    // The clock keeps milliseconds, so the microsecond digits are always zero and left out.
    return time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

double chainsWidth(double contentWidth, qsizetype count)
{
    // Three chips in a width of 400 leave 400 - 12 - 72 = 316.
    return contentWidth - double(count - 1) * 6 - double(count) * 24;
}

double requestExtent(double m, double title, double chains)
{
    // The line count is won back from the measured height. With m 20, title 24 and chains 40 there
    // are 2 lines, h is 24 + 40 + 24 + 24 = 112 and the row 164. Without chains the count is 0 and
    // the two 24s cancel out.
    const double lines = m > 0 ? std::round(chains / m) : 0;
    const double h = title + chains + 24 + (lines - 1) * 24;
    return m + h + 32;
}

double logExtent(double payload, double s, double m)
{
    return payload + s + 8 + m + 40;
}

const PageHandler& toolsPageHandler()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const PageHandler handler = [](PageLabel current, ViewMode viewMode) {
        return current == PageLabel::tools && viewMode == ViewMode::mobile;
    };
    return handler;
}

} // namespace orv::LiveRules
