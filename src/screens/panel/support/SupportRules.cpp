/*
 * Turns panel records into the maps that the support lists show, and numbers into fixed texts and
 * local times. Notices arrive as raw JSON, so their types are checked here, and a mismatch throws
 * and fails the whole fetch; tickets and messages arrive as typed records and are copied across.
 * The keys inserted into a row must match those its list model is built with, or views get no role
 * for them.
 */
#include "screens/panel/support/SupportRules.h"

#include "l10n/AppLocalizations.h"
#include "widgets/RichText.h"

#include <QDateTime>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orv::support {

namespace {

QString localText(qint64 seconds, const QString& pattern)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(pattern);
}

// A text, or `fallback` for a missing or null value; anything else is a type error.
QString textOf(const Json& notice, const char* key, const QString& fallback)
{
    const auto it = notice.find(key);
    if (it == notice.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw std::runtime_error(std::string("type error: notice ") + key + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString levelText(qint64 level)
{
    switch (level) {
    case 0: return u"低"_s;
    case 1: return u"中"_s;
    case 2: return u"高"_s;
    default: return u"未知"_s;
    }
}

QString statusText(qint64 status)
{
    switch (status) {
    case 0: return u"待处理"_s;
    case 1: return u"已关闭"_s;
    case 2: return u"已处理"_s;
    default: return u"未知"_s;
    }
}

QString listTime(qint64 seconds)
{
    return localText(seconds, u"yyyy-MM-dd HH:mm"_s);
}

QString detailTime(qint64 seconds)
{
    // Zero or less counts as no time, so it does not read as a date around 1970; an invalid date
    // formats to an empty string and gets the error text instead.
    if (seconds <= 0)
        return appLocalizations().unknownTime();
    const QString text = localText(seconds, u"yyyy-MM-dd HH:mm"_s);
    return text.isEmpty() ? appLocalizations().timeError() : text;
}

QString noticeDate(qint64 seconds)
{
    // The day depends on the local zone: 86399 is 1970-01-01 in UTC but 1970-01-02 eight hours
    // ahead of it.
    return localText(seconds, u"yyyy-MM-dd"_s);
}

QList<Json> visibleNotices(const QList<Json>& notices)
{
    QList<Json> out;
    for (const Json& notice : notices) {
        const auto show = notice.is_object() ? notice.find("show") : notice.end();
        // The order of these tests matters: `show` may be dereferenced only once it is known not
        // to be the end iterator.
        if (!notice.is_object() || show == notice.end() || !(show->is_boolean() || show->is_number_integer()))
            throw std::runtime_error("type error: notice show is neither a flag nor a whole number");
        // True and 1 pass, while false, 0 and 2 are left out; a 1.0 is stored as a floating-point
        // number and has already thrown above.
        if (show->is_boolean() ? show->get<bool>() : show->get<qint64>() == 1)
            out.append(notice);
    }
    return out;
}

QVariantMap noticeRow(const Json& notice)
{
    QVariantMap row;
    const QString content = textOf(notice, "content", QString());
    row.insert(u"title"_s, textOf(notice, "title", u"公告"_s));
    row.insert(u"content"_s, content);
    row.insert(u"imgUrl"_s, textOf(notice, "img_url", QString()));
    QString date;
    // A created_at of 0 is formatted like any other time; only a missing or null one leaves the
    // date blank.
    if (const auto at = notice.find("created_at"); at != notice.end() && !at->is_null()) {
        if (!at->is_number_integer())
            throw std::runtime_error("type error: notice created_at is not a whole number");
        date = noticeDate(at->get<qint64>());
    }
    row.insert(u"date"_s, date);
    row.insert(u"html"_s, RichText::isHtml(content));
    row.insert(u"expanded"_s, false);
    return row;
}

QVariantMap ticketRow(const Ticket& ticket)
{
    QVariantMap row;
    row.insert(u"ticketId"_s, ticket.id);
    row.insert(u"subject"_s, ticket.subject);
    row.insert(u"level"_s, ticket.level);
    row.insert(u"levelText"_s, levelText(ticket.level));
    row.insert(u"status"_s, ticket.status);
    row.insert(u"statusText"_s, statusText(ticket.status));
    row.insert(u"time"_s, listTime(ticket.created_at));
    // The preview is the last message in the list's own order; hasPreview stays true even when
    // that message's text is empty.
    const bool hasMessage = ticket.message && !ticket.message->isEmpty();
    row.insert(u"preview"_s, hasMessage ? ticket.message->last().message : QString());
    row.insert(u"hasPreview"_s, hasMessage);
    return row;
}

QVariantMap messageRow(const TicketMessage& message)
{
    QVariantMap row;
    row.insert(u"text"_s, message.message);
    row.insert(u"time"_s, detailTime(message.created_at));
    row.insert(u"isMe"_s, message.is_me);
    return row;
}

} // namespace orv::support
