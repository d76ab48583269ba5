#include "widgets/KitText.h"

#include "l10n/AppLocalizations.h"
#include "model/DateTimeExtension.h"
#include "model/Traffic.h"
#include "widgets/Theme.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression& emojiPattern()
{
    // One emoji element: a character shown as emoji by default, or any pictographic character
    // asked to be one by the variation selector; either may carry a skin-tone modifier.
    // Text-default characters (©, ™, digits) without the selector stay text.
    static const QString element =
        u"(?:\\p{Emoji_Presentation}\\x{FE0F}?|\\p{Extended_Pictographic}\\x{FE0F})\\p{Emoji_Modifier}?"_s;
    static const QRegularExpression pattern(
        u"[0-9#*]\\x{FE0F}?\\x{20E3}"                         // key-cap sequences
        u"|\\p{Regional_Indicator}{2}"                        // flags
        u"|\\x{1F3F4}[\\x{E0020}-\\x{E007E}]+\\x{E007F}"      // subdivision flags
        u"|"_s + element +
        u"(?:\\x{200D}\\p{Extended_Pictographic}\\x{FE0F}?\\p{Emoji_Modifier}?)*"_s);
    return pattern;
}

} // namespace

QList<TextRun> emojiRuns(const QString& text)
{
    QList<TextRun> runs;
    qsizetype cursor = 0;
    auto matches = emojiPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto m = matches.next();
        if (m.capturedStart() > cursor)
            runs.append({text.mid(cursor, m.capturedStart() - cursor), false});
        runs.append({m.captured(), true});
        cursor = m.capturedEnd();
    }
    if (cursor < text.size())
        runs.append({text.mid(cursor), false});
    return runs;
}

QString emojiRichText(const QString& text, const QString& emojiFamily)
{
    QString out = u"<span style=\"white-space:pre-wrap\">"_s;
    const QString family = emojiFamily.toHtmlEscaped();
    for (const TextRun& run : emojiRuns(text)) {
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(u'\n', u"<br/>"_s);
        if (run.emoji)
            out += u"<span style=\"font-family:'%1'\">%2</span>"_s.arg(family, escaped);
        else
            out += escaped;
    }
    out += u"</span>"_s;
    return out;
}

QString subscriptionLine(const SubscriptionInfo& info, const std::optional<QString>& noExpiry)
{
    const QString expiry = info.expire != 0
        ? DateTimeExtension::show(QDateTime::fromMSecsSinceEpoch(info.expire * 1000).toLocalTime())
        : noExpiry.value_or(appLocalizations().infiniteTime());
    return TrafficValue{info.upload + info.download}.show() + u" / "_s + TrafficValue{info.total}.show() + u" · "_s
        + expiry;
}

KitText* KitText::instance()
{
    static KitText* kit = new KitText;
    return kit;
}

KitText* KitText::create(QQmlEngine*, QJSEngine*)
{
    KitText* kit = instance();
    QQmlEngine::setObjectOwnership(kit, QQmlEngine::CppOwnership);
    return kit;
}

QString KitText::emojiRichText(const QString& text) const
{
    return orv::emojiRichText(text, Theme::emojiFamily());
}

QVariantList KitText::emojiRuns(const QString& text) const
{
    QVariantList out;
    for (const TextRun& run : orv::emojiRuns(text))
        out.append(QVariantMap{{u"text"_s, run.text}, {u"emoji"_s, run.emoji}});
    return out;
}

namespace {

// Byte counts arrive from QML as numbers; anything not finite counts as 0.
qint64 bytes(double v)
{
    return std::isfinite(v) ? qint64(v) : 0;
}

} // namespace

QString KitText::subscriptionLine(double upload, double download, double total, double expire,
                                  const QString& noExpiry) const
{
    return orv::subscriptionLine({bytes(upload), bytes(download), bytes(total), bytes(expire)}, noExpiry);
}

double KitText::subscriptionProgress(double upload, double download, double total) const
{
    const qint64 t = bytes(total);
    if (t == 0)
        return 0;
    return double(bytes(upload) + bytes(download)) / double(t);
}

} // namespace orv
