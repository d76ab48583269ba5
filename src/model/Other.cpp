/*
 * Stateless functions that mostly format or parse text, each usable on its own and in any order.
 * The parsing ones work in two stages: versionParts feeds compareVersions, while headerParameters
 * and percentDecode feed getFileNameForDisposition. Input they cannot read ends in a FormatError,
 * as does a label counter too large to raise, whereas parseReleaseBody falls back to the text it
 * was given. Network interfaces and displays come from functions the caller passes in. Compiled
 * patterns and one transliterator per thread are kept between calls.
 */
#include "model/Other.h"

#include "model/Helpers.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace orv {

QString Other::id()
{
    // Two ids made in the same microsecond differ only by their letters. This is the system clock,
    // which can be set back, so a later id is not bound to sort after an earlier one.
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    QString out = QString::number(micros.count());
    auto* random = QRandomGenerator::global();
    // bounded(26) gives 0 to 25, so the letters run from "a" to "z".
    for (int i = 0; i < 8; ++i)
        out += QChar(u'a' + char16_t(random->bounded(26)));
    return out;
}

QString Other::uuidV4()
{
    quint8 bytes[16];
    auto* random = QRandomGenerator::global();
    for (auto& b : bytes)
        b = quint8(random->bounded(256));
    // The upper half of byte 6 holds the version and the top two bits of byte 8 the variant; the
    // other 122 bits stay random. For example 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF
    // in byte 8.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    QString out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += QLatin1Char('-');
        // Width 2 with a "0" fill keeps small bytes at two digits: 10 gives "0a".
        out += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString Other::getDateStringLast2(qint64 number)
{
    return QString(QLatin1Char('0') + QString::number(number)).right(2);
}

QString Other::getTimeText(qint64 milliseconds)
{
    const double s = double(milliseconds) / 1000.0;
    // std::fmod keeps the sign of its first argument, so a negative rest is moved up by b: -5 with
    // 60 gives 55.
    const auto positiveMod = [](double a, double b) {
        const double r = std::fmod(a, b);
        return r < 0 ? r + b : r;
    };
    // Hours are checked before the rest because only two digits are shown; 99 hours still pass and
    // reach "99:59:59" by themselves. 3,661,000 ms is 3661 s: 1 hour, minute 61 mod 60 = 1, second
    // 1, so "01:01:01".
    const double hours = std::floor(s / 3600.0);
    if (hours > 99)
        return QStringLiteral("99:59:59");
    const auto minutes = qint64(std::floor(positiveMod(s / 60.0, 60.0)));
    const auto seconds = qint64(std::floor(positiveMod(s, 60.0)));
    return getDateStringLast2(qint64(hours)) + QLatin1Char(':') + getDateStringLast2(minutes) + QLatin1Char(':')
        + getDateStringLast2(seconds);
}

QString Other::getTimeDifference(const QDateTime& since, const QDateTime& now)
{
    // Whole-number division drops the started second: 3,725,900 ms gives 1 hour, 62 % 60 = 2
    // minutes and 3725 % 60 = 5 seconds, "01:02:05".
    const qint64 ms = since.msecsTo(now);
    return getDateStringLast2(ms / 3'600'000) + QLatin1Char(':') + getDateStringLast2(ms / 60'000 % 60)
        + QLatin1Char(':') + getDateStringLast2(ms / 1000 % 60);
}

namespace {

// Reads one piece as a decimal number, with an optional sign and blanks around it. A piece that
// fails the pattern and one that overflows 64 bits both leave ok false and so throw; the message
// quotes the whole version, not just the piece.
qint64 parseInteger(const QString& piece, const QString& whole)
{
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    const QString trimmed = piece.trimmed();
    bool ok = false;
    const qint64 value = integer.match(trimmed).hasMatch() ? trimmed.toLongLong(&ok, 10) : 0;
    if (!ok)
        throw FormatError("not a version number: \"" + whole.toStdString() + "\"");
    return value;
}

// Splits "1.2.3+45" into {1, 2, 3, 45}. Missing pieces stay 0, so "1.2" equals "1.2.0+0". Pieces
// after the third dot-separated one or after a second "+" are not read at all, but an empty one
// among those read throws, and so does an empty version.
std::array<qint64, 4> versionParts(const QString& version)
{
    const auto plus = version.split(QLatin1Char('+'));
    const auto dots = plus.first().split(QLatin1Char('.'));
    std::array<qint64, 4> parts { 0, 0, 0, 0 };
    for (qsizetype i = 0; i < std::min<qsizetype>(dots.size(), 3); ++i)
        parts[std::size_t(i)] = parseInteger(dots[i], version);
    if (plus.size() > 1)
        parts[3] = parseInteger(plus[1], version);
    return parts;
}

} // namespace

int Other::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // The first differing part decides, compared as numbers: "1.10.0" is above "1.9.0" because 10
    // > 9, where a text comparison would say the opposite.
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i])
            return left[i] > right[i] ? 1 : -1;
    return 0;
}

QStringList Other::parseReleaseBody(const QString& body)
{
    if (body.isEmpty())
        return { QStringLiteral("有新版本可用") };
    // Three attempts, from strict to loose: the texts after "- ", then the non-blank lines, then
    // the body as it came. Anything thrown on the way also ends in the last one, which keeps the
    // promise never to fail.
    try {
        // "." stops at any line end, as in the release tool's own notes format.
        static const QRegularExpression change(QStringLiteral(R"(- \s*([^\r\n\x{2028}\x{2029}]*))"));
        QStringList lines;
        for (auto it = change.globalMatch(body); it.hasNext();) {
            const QString text = it.next().captured(1);
            if (!text.isEmpty())
                lines.append(text);
        }
        if (!lines.isEmpty())
            return lines;
        lines.clear();
        for (const auto& line : body.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                lines.append(trimmed);
        }
        // A single line is no list, so the untrimmed body is returned instead.
        if (lines.size() > 1)
            return lines;
    } catch (...) {
    }
    return { body };
}

namespace {

// Parameters of a header value "value; name=token; name="quoted \" text"": names in lower
// case, the later of two equal names wins, a parameter without "=" has no value.
QList<std::pair<QString, std::optional<QString>>> headerParameters(const QString& header)
{
    // A list in header order, in which a repeated name appears twice; the later one wins because
    // the caller overwrites as it walks through.
    QList<std::pair<QString, std::optional<QString>>> out;
    qsizetype i = header.indexOf(QLatin1Char(';')); // the leading value is not needed
    if (i < 0)
        return out;
    ++i;
    const qsizetype n = header.size();
    const auto isBlank = [&](qsizetype at) { return header[at] == u' ' || header[at] == u'\t'; };
    while (i < n) {
        while (i < n && isBlank(i))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && header[i] != u'=' && header[i] != u';')
            ++i;
        const QString name = header.mid(nameStart, i - nameStart).trimmed().toLower();
        // A parameter that ends before any "=" is kept without a value; an empty one, as between
        // ";;", is dropped.
        if (i >= n || header[i] == u';') {
            if (!name.isEmpty())
                out.append({ name, std::nullopt });
            ++i;
            continue;
        }
        ++i; // '='
        while (i < n && isBlank(i))
            ++i;
        QString value;
        // Inside quotes ";" is plain text, so filename="a;b.txt" gives a;b.txt. A backslash is
        // dropped and the character after it taken as it is, even a quote; a backslash at the very
        // end leaves the string unclosed and throws.
        if (i < n && header[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (header[i] == u'\\') {
                    if (i + 1 >= n)
                        break;
                    ++i;
                } else if (header[i] == u'"') {
                    closed = true;
                    ++i;
                    break;
                }
                value += header[i++];
            }
            if (!closed)
                throw FormatError("unterminated quoted string in a Content-Disposition header");
            while (i < n && header[i] != u';') // anything after the closing quote is ignored
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && header[i] != u';')
                ++i;
            value = header.mid(valueStart, i - valueStart).trimmed();
        }
        out.append({ name, value });
        ++i; // ';'
    }
    return out;
}

// Percent-decoding as UTF-8; "+" stays "+".
QString percentDecode(const QString& text)
{
    QByteArray bytes;
    // Working on UTF-8 bytes lets unescaped non-ASCII characters pass through and join the decoded
    // ones in a single byte sequence: "%E4%B8%AD" collects the three bytes of "中".
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        bool ok = false;
        const int byte = i + 2 < utf8.size() ? utf8.mid(i + 1, 2).toInt(&ok, 16) : 0;
        // toInt alone would accept a sign, as in "%+4", so both characters must be hex digits as
        // well. With fewer than two characters left ok is false, and the short circuit keeps the
        // index in range.
        if (!ok || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(utf8[i + 2])))
            throw FormatError("malformed percent escape in a Content-Disposition file name");
        bytes += char(byte);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error. The decoder works only when
    // its result is converted to a QString, so hasError must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        throw FormatError("the Content-Disposition file name is not UTF-8");
    return decoded;
}

} // namespace

std::optional<QString> Other::getFileNameForDisposition(const std::optional<QString>& header)
{
    if (!header)
        return std::nullopt;
    // The outer optional tells whether the parameter was there, the inner one whether it had a
    // value.
    std::optional<std::optional<QString>> extended;
    std::optional<std::optional<QString>> plain;
    for (const auto& [name, value] : headerParameters(*header)) {
        if (name == QLatin1String("filename*"))
            extended = value;
        else if (name == QLatin1String("filename"))
            plain = value;
    }
    // For "UTF-8''a%20b.txt" the two quotes are at 5, so decoding starts at 7 and gives "a b.txt".
    // The charset before them is not read. A value without two adjacent quotes falls back to the
    // plain name.
    if (extended && *extended) {
        const qsizetype at = (*extended)->indexOf(QLatin1String("''"));
        if (at >= 0)
            return percentDecode((*extended)->mid(at + 2));
    }
    if (plain)
        return *plain;
    return std::nullopt;
}

std::optional<LocaleParts> Other::getLocaleForString(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // The number of parts decides their meaning: with two, the second is the country, so "zh_TW"
    // has no script. Four or more give nothing, while an empty text gives an empty language code.
    const auto parts = text->split(QLatin1Char('_'));
    switch (parts.size()) {
    case 1:
        return LocaleParts { parts[0], std::nullopt, std::nullopt };
    case 2:
        return LocaleParts { parts[0], std::nullopt, parts[1] };
    case 3:
        return LocaleParts { parts[0], parts[1], parts[2] };
    default:
        return std::nullopt;
    }
}

bool NetworkInterfaceExt::includesIPv4(const NetworkInterfaceInfo& interface)
{
    return std::any_of(
        interface.addresses.begin(), interface.addresses.end(), [](const auto& address) { return address.isIPv4; });
}

bool NetworkInterfaceExt::isWifi(const NetworkInterfaceInfo& interface)
{
    const QString name = interface.name.toLower();
    return name.contains(QLatin1String("wlan")) || name.contains(QLatin1String("wi-fi")) || name == QLatin1String("en0")
        || name == QLatin1String("eth0");
}

QCoro::Task<QString> Other::getLocalIpAddress(const InterfaceLister& listerRef)
{
    // The copy lives in the coroutine frame, so whatever the function object captures lasts until
    // the listing is done.
    const InterfaceLister lister = listerRef; // before the first wait: the caller's may go
    if (!lister)
        co_return QString();
    QCoro::Task<QList<NetworkInterfaceInfo>> listing = lister();
    QList<NetworkInterfaceInfo> interfaces = co_await listing;
    // Ranks are 0 for Wi-Fi with IPv4, 1 for Wi-Fi without, 2 for others with IPv4 and 3 for the
    // rest, so Wi-Fi with only IPv6 still beats a cable with IPv4. The stable sort keeps the
    // lister's order among equals.
    const auto rank = [](const NetworkInterfaceInfo& i) {
        return (NetworkInterfaceExt::isWifi(i) ? 0 : 2) + (NetworkInterfaceExt::includesIPv4(i) ? 0 : 1);
    };
    std::stable_sort(
        interfaces.begin(), interfaces.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    for (const auto& interface : std::as_const(interfaces)) {
        // An interface without addresses can rank high by its name alone, so it is passed over
        // here.
        if (interface.addresses.isEmpty())
            continue;
        auto addresses = interface.addresses;
        std::stable_partition(addresses.begin(), addresses.end(), [](const auto& a) { return a.isIPv4; });
        co_return addresses.first().text;
    }
    co_return QString();
}

QString Other::getOverwriteLabel(const QString& label)
{
    // Only a counter at the very end counts; \z, unlike $, does not match before a final line
    // break. "Work()" has no digits and becomes "Work()(1)", while "Work(007)" becomes "Work(8)".
    static const QRegularExpression counter(QStringLiteral(R"(\(([0-9]+)\)\z)"));
    const auto match = counter.match(label);
    if (!match.hasMatch())
        return label + QStringLiteral("(1)");
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok, 10);
    // The largest value is refused as well, since n + 1 would overflow.
    if (!ok || n == std::numeric_limits<qint64>::max())
        throw FormatError("the counter of \"" + label.toStdString() + "\" is too large");
    return label.left(match.capturedStart()) + QLatin1Char('(') + QString::number(n + 1) + QLatin1Char(')');
}

int Other::sortByChar(const QString& a, const QString& b)
{
    // Character by character in lower case, so that the order stays transitive.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (const int c = StringExtension::compareToLower(QString(a[i]), QString(b[i])))
            return c;
    }
    // With no difference in the common part the shorter text goes first: "Ab" comes before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString Other::getPinyin(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A character outside the basic plane takes two UTF-16 units, and taking one would cut it in
    // half.
    const qsizetype length = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    // Building the transliterator loads rule data; keep one per thread (it is not thread-safe).
    thread_local const std::unique_ptr<icu::Transliterator> transliterator = [] {
        // The steps run in order: Han to Latin with tone marks, marks removed, then lower case, so
        // "中" goes by way of "zhōng" to "zhong". If creation fails, the null is kept and this
        // thread uses the plain lower-case fallback from then on.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII; Lower"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    if (!transliterator)
        return text.left(length).toLower();
    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(length));
    transliterator->transliterate(value);
    return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

QString Other::logFile(const QDateTime& now)
{
    return QStringLiteral("Tarnvik_") + DateTimeExtension::show(now) + QStringLiteral(".log");
}

QString Other::getBackupFileName(const QDateTime& now)
{
    return QStringLiteral("Tarnvik_backup_") + DateTimeExtension::show(now) + QStringLiteral(".zip");
}

QSizeF Other::getScreenSize(const DisplayLister& displays)
{
    if (!displays)
        return {};
    const auto views = displays();
    // A ratio of zero or less would make the division meaningless, so it gives the default QSizeF,
    // whose sides are -1. Otherwise 2880 × 1800 at ratio 2 gives 1440 × 900.
    if (views.isEmpty() || views.first().devicePixelRatio <= 0)
        return {};
    return views.first().physicalSize / views.first().devicePixelRatio;
}

} // namespace orv
