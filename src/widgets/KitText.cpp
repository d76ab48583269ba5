/*
 * Cuts text into emoji and plain runs, composes the subscription usage line and names controls
 * from a built-in table of translations. The free functions do this work from their arguments,
 * apart from the catalog's text for a missing expiry. The KitText singleton wraps them for QML: it
 * adds the current emoji font and locale, and turns QML's numbers into whole byte counts. When the
 * catalog's locale changes, it passes the signal on so that bindings read the control names again.
 */
#include "widgets/KitText.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/DateTimeExtension.h"
#include "model/Traffic.h"
#include "widgets/Theme.h"

#include <QDateTime>
#include <QHash>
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
    // The first alternative that matches wins, so the flags must stand before the single element:
    // regional indicators and U+1F3F4 are emoji by default themselves, and a flag would otherwise
    // fall apart into several runs. The tail takes in whatever zero-width joiners attach, so a
    // family of joined figures stays one match.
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
    // The cursor is the end of the last match. Text is added only where a gap lies before the next
    // match, so no run is empty, and the runs joined in order give the text back. "Hi 👍👍!" gives
    // "Hi ", "👍", "👍" and "!": neighbouring emoji are not merged.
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
        // Escaping comes before the line breaks are replaced; the other way round, the inserted
        // tags would be escaped and shown as text.
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(u'\n', u"<br/>"_s);
        // Both values go in with one arg call: with chained calls, a "%2" inside the family name
        // would be taken for a placeholder.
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
    // The expiry is in seconds, and 0 stands for none. A given but empty noExpiry is used as it
    // is; only an absent one brings in the catalog's text.
    const QString expiry = info.expire != 0
        ? DateTimeExtension::show(QDateTime::fromMSecsSinceEpoch(info.expire * 1000).toLocalTime())
        : noExpiry.value_or(appLocalizations().infiniteTime());
    return TrafficValue{info.upload + info.download}.show() + u" / "_s + TrafficValue{info.total}.show() + u" · "_s
        + expiry;
}

// A new control needs all eight texts in the order below, since the column picked at the end goes
// up to 7 and is not checked against the list's length. A name that is not in the table comes back
// unchanged, in whatever language it was passed.
QString controlName(const QString& name, const QString& localeName)
{
    // en, zh_CN, zh_TW, ja, ko, ru, vi, fa
    static const QHash<QString, QStringList> names{
        {u"Back"_s, {u"Back"_s, u"返回"_s, u"返回"_s, u"戻る"_s, u"뒤로"_s, u"Назад"_s, u"Quay lại"_s, u"بازگشت"_s}},
        {u"Close"_s, {u"Close"_s, u"关闭"_s, u"關閉"_s, u"閉じる"_s, u"닫기"_s, u"Закрыть"_s, u"Đóng"_s, u"بستن"_s}},
        {u"Dismiss"_s,
         {u"Dismiss"_s, u"收起"_s, u"收起"_s, u"閉じる"_s, u"닫기"_s, u"Скрыть"_s, u"Bỏ qua"_s, u"رد کردن"_s}},
        {u"Undo"_s, {u"Undo"_s, u"撤销"_s, u"復原"_s, u"元に戻す"_s, u"실행 취소"_s, u"Отменить"_s, u"Hoàn tác"_s, u"واگرد"_s}},
        {u"Torch"_s, {u"Torch"_s, u"手电筒"_s, u"手電筒"_s, u"ライト"_s, u"손전등"_s, u"Фонарик"_s, u"Đèn pin"_s, u"چراغ قوه"_s}},
        {u"Redo"_s, {u"Redo"_s, u"重做"_s, u"重做"_s, u"やり直す"_s, u"다시 실행"_s, u"Повторить"_s, u"Làm lại"_s, u"ازنو"_s}},
    };
    const auto it = names.constFind(name);
    if (it == names.cend())
        return name;
    // Both spellings of a locale are accepted: "zh-Hant" becomes "zh_Hant" and takes column 2,
    // "zh_CN" takes column 1, and "de_DE" matches nothing and stays at 0, English.
    QString tag = localeName;
    tag.replace(u'-', u'_');
    int column = 0;
    if (tag.startsWith(u"zh"_s))
        column = tag.contains(u"TW"_s) || tag.contains(u"Hant"_s) || tag.contains(u"HK"_s) ? 2 : 1;
    else if (tag.startsWith(u"ja"_s))
        column = 3;
    else if (tag.startsWith(u"ko"_s))
        column = 4;
    else if (tag.startsWith(u"ru"_s))
        column = 5;
    else if (tag.startsWith(u"vi"_s))
        column = 6;
    else if (tag.startsWith(u"fa"_s))
        column = 7;
    return it->at(column);
}

KitText::KitText()
{
    // The cast is unchecked, so notifier() has to give a CatalogNotifier.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &KitText::localeChanged);
}

// Like the other names below, it is looked up at each call and not cached, so a read after
// localeChanged gives the new language.
QString KitText::back() const
{
    return controlName(u"Back"_s, AppLocalizations::defaultLocale());
}

QString KitText::close() const
{
    return controlName(u"Close"_s, AppLocalizations::defaultLocale());
}

QString KitText::dismiss() const
{
    return controlName(u"Dismiss"_s, AppLocalizations::defaultLocale());
}

QString KitText::undo() const
{
    return controlName(u"Undo"_s, AppLocalizations::defaultLocale());
}

QString KitText::redo() const
{
    return controlName(u"Redo"_s, AppLocalizations::defaultLocale());
}

QString KitText::torch() const
{
    return controlName(u"Torch"_s, AppLocalizations::defaultLocale());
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
    // TextRun is a plain struct whose fields QML cannot read, so each run becomes a map.
    QVariantList out;
    for (const TextRun& run : orv::emojiRuns(text))
        out.append(QVariantMap{{u"text"_s, run.text}, {u"emoji"_s, run.emoji}});
    return out;
}

namespace {

// Byte counts arrive from QML as numbers; anything not finite counts as 0.
qint64 bytes(double v)
{
    // Fractions are cut off, so 1023.9 counts as 1023. The cast checks no range: a finite value
    // has to fit qint64.
    return std::isfinite(v) ? qint64(v) : 0;
}

} // namespace

QString KitText::subscriptionLine(double upload, double download, double total, double expire,
                                  const QString& noExpiry) const
{
    // The values are passed by position, so their order must follow SubscriptionInfo's. noExpiry
    // is present in each call from QML, even when empty, so the catalog's text is not used here.
    return orv::subscriptionLine({bytes(upload), bytes(download), bytes(total), bytes(expire)}, noExpiry);
}

double KitText::subscriptionProgress(double upload, double download, double total) const
{
    // The total is tested after its conversion, so NaN and fractions below 1 also end as 0 and
    // never reach the division.
    const qint64 t = bytes(total);
    if (t == 0)
        return 0;
    // The share is not capped: 20 up and 30 down of 200 give 0.25, while 150 and 100 of 200 give
    // 1.25.
    return double(bytes(upload) + bytes(download)) / double(t);
}

} // namespace orv
