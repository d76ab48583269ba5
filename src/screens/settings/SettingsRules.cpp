/*
 * Turns typed settings text into checked values, and entry lists back into maps. The two numeric
 * checks first run the shared parser and then apply their own range, so malformed text fails with
 * the parser's message and a well-formed number out of range with the row's own. Both kinds of
 * failure leave as SettingsError, and nothing is stored here.
 */
#include "screens/settings/SettingsRules.h"

#include "model/Helpers.h"

#include <limits>

namespace orv::SettingsRules {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refuse(const QString& text, qsizetype at, int radix)
{
    throw SettingsError(u"Invalid radix-%1 number (at character %2): \"%3\""_s.arg(radix).arg(at + 1).arg(text));
}

int digitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    // Above either radix, so the caller's single `digit >= radix` test refuses non-digits as well
    // as letters in a decimal number.
    return 99;
}

} // namespace

qint64 parseWholeNumber(const QString& text)
{
    qsizetype at = 0;
    qsizetype end = text.size();
    while (at < end && text[at].isSpace())
        ++at;
    while (end > at && text[end - 1].isSpace())
        --end;
    bool negative = false;
    if (at < end && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    int radix = 10;
    // Needs a character after the prefix: a bare "0x" stays decimal and is refused at its "x",
    // character 2.
    if (end - at > 2 && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        radix = 16;
        at += 2;
    }
    if (at >= end)
        refuse(text, std::min(at, text.size()), radix);
    // Accumulated as a negative number, whose range is one larger, so the minimum fits.
    const qint64 limit = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (qsizetype i = at; i < end; ++i) {
        const int digit = digitValue(text[i]);
        if (digit >= radix)
            refuse(text, i, radix);
        // Tests before multiplying, since signed overflow is undefined. In decimal,
        // -922337203685477580 may still take an 8, which gives exactly the minimum, but not a 9.
        if (value < (limit + digit) / radix)
            refuse(text, i, radix);
        value = value * radix - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus is
        // refused at its last digit.
        if (value == limit)
            refuse(text, end - 1, radix);
        value = -value;
    }
    return value;
}

int checkMixedPort(const QString& text)
{
    const qint64 port = parseWholeNumber(text);
    if (port < 1024 || port > 49151)
        throw SettingsError(u"Invalid port"_s);
    return int(port);
}

int checkKeepAliveInterval(const QString& text)
{
    const qint64 seconds = parseWholeNumber(text);
    if (seconds <= 0 || seconds > std::numeric_limits<int>::max())
        throw SettingsError(u"Invalid keepAliveInterval"_s);
    return int(seconds);
}

QString checkTestUrl(const QString& text)
{
    if (!StringExtension::isUrl(text))
        throw SettingsError(u"Invalid url"_s);
    return text;
}

OrderedMap<QString, QString> mapOfEntries(const QList<std::pair<QString, QString>>& entries)
{
    OrderedMap<QString, QString> map;
    for (const auto& [key, value] : entries)
        map.insert(key, value);
    return map;
}

} // namespace orv::SettingsRules
