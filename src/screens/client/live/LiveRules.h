#pragma once

// The live views' rules that need no window: the title and source line of a connection row,
// the filter of the connection list, the time text of a log row, the fixed row extents of the
// request and log lists, and when a live page counts as the current one.

#include "app/Selectors.h"
#include "model/Connection.h"
#include "model/DateTimeExtension.h"
#include "model/ViewState.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace orv::LiveRules {

// "tcp://example.org/1.2.3.4:443"; a host equal to the address, or an empty one, leaves the
// address alone.
QString connectionTitle(const Connection& connection);
// The process (when known), " · " and how long ago the connection started.
QString sourceLine(const Connection& connection, const QDateTime& now);
// The same from epoch milliseconds, which needs no time-zone look-up.
QString sourceLine(const QString& process, qint64 startMs, qint64 nowMs, const RelativeTimeTexts& texts);

// The age texts of the current language, copied, for a worker to read while the language may
// change on the UI thread.
class FixedTimeTexts final : public RelativeTimeTexts {
public:
    explicit FixedTimeTexts(const RelativeTimeTexts& from = RelativeTimeTexts::current());
    QString years() const override { return m_years; }
    QString months() const override { return m_months; }
    QString days() const override { return m_days; }
    QString hours() const override { return m_hours; }
    QString minutes() const override { return m_minutes; }
    QString ago() const override { return m_ago; }
    QString just() const override { return m_just; }

private:
    QString m_years, m_months, m_days, m_hours, m_minutes, m_ago, m_just;
};
// The connection list's one filter: a connection passes when every keyword is among its chains
// or equal to its process, and the query, trimmed and in any case, is in its network, host,
// destination address, process or joined chains.
class ConnectionFilter {
public:
    ConnectionFilter(QList<QString> keywords, const QString& query);
    bool matches(const Connection& connection) const;

private:
    QList<QString> m_keywords;
    QString m_query;
};

// "2025-03-05 14:02:09.123" in local time.
QString logTime(const QDateTime& time);

// Extent of a request row: the one-line body height `m`, the title's height `title` and the
// height `chains` of the joined chain names (each measured at the content width).
double requestExtent(double m, double title, double chains);
// The width the joined chain names of `count` chips are measured in.
double chainsWidth(double contentWidth, qsizetype count);
// Extent of a log row: the payload's height, and the one-line small and medium body heights.
double logExtent(double payload, double s, double m);

// The connections, requests and logs pages also count as current while the tools page is
// current in the mobile view (they are opened from it there).
const PageHandler& toolsPageHandler();

} // namespace orv::LiveRules
