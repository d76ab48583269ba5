#pragma once

// The rules the notice and ticket screens share: the panel's level and status texts (fixed
// texts, shown in every language), the time texts, which notices are shown and what a notice
// card reads.

#include "model/Json.h"
#include "services/PanelRecords.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orv::support {

// "低", "中", "高", else "未知".
QString levelText(qint64 level);
// "待处理", "已关闭", "已处理", else "未知".
QString statusText(qint64 status);
// The local time "yyyy-MM-dd HH:mm" of Unix seconds; 0 is the epoch.
QString listTime(qint64 seconds);
// The same, with `unknownTime` for 0 or less.
QString detailTime(qint64 seconds);
// The local date "yyyy-MM-dd" of Unix seconds.
QString noticeDate(qint64 seconds);

// The notices to show, in panel order: `show` true or 1. Throws when a `show` is neither a
// flag nor a whole number (missing included).
QList<Json> visibleNotices(const QList<Json>& notices);
// What a card reads of a notice: title ("公告" when none), content, imgUrl, date (empty when
// none), html. Throws when a key holds a value of another type.
QVariantMap noticeRow(const Json& notice);

// A row of the ticket list.
QVariantMap ticketRow(const Ticket& ticket);
// A bubble of a ticket's thread.
QVariantMap messageRow(const TicketMessage& message);

} // namespace orv::support
