/*
 * Converts between locale parts and names, and supplies the matching rule the catalog uses to find
 * a table. A name is built from its parts with outdated codes replaced; verifiedLocale then tries
 * it in ever looser forms against a test given by the caller.
 */
#include "l10n/LocaleId.h"

#include <QLocale>
#include <QStringList>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

// Deprecated ISO codes and their replacements from the IANA language-subtag registry.
QString currentLanguageCode(const QString& code)
{
    static const QHash<QString, QString> replaced = {
        {u"in"_s, u"id"_s}, {u"iw"_s, u"he"_s}, {u"ji"_s, u"yi"_s},
        {u"jw"_s, u"jv"_s}, {u"mo"_s, u"ro"_s},
    };
    return replaced.value(code, code);
}

QString currentCountryCode(const QString& code)
{
    static const QHash<QString, QString> replaced = {
        {u"BU"_s, u"MM"_s}, {u"DD"_s, u"DE"_s}, {u"FX"_s, u"FR"_s},
        {u"TP"_s, u"TL"_s}, {u"YD"_s, u"YE"_s}, {u"ZR"_s, u"CD"_s},
    };
    return replaced.value(code, code);
}

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'_';
}

// The language is taken to be two or three characters long: "zh_CN" gives 2, "fil_PH" gives 3, and
// a separator further on gives -1.
qsizetype separatorIndex(const QString& name)
{
    if (name.size() < 3)
        return -1;
    if (isSeparator(name.at(2)))
        return 2;
    if (name.size() < 4)
        return -1;
    if (isSeparator(name.at(3)))
        return 3;
    return -1;
}

} // namespace

LocaleId LocaleId::fromQLocale(const QLocale& locale)
{
    const QString name = locale.name(); // "language_COUNTRY", or "C"
    const qsizetype sep = name.indexOf(u'_');
    if (sep < 0)
        return {name, {}, std::nullopt};
    return {name.left(sep), {}, name.mid(sep + 1)};
}

std::optional<LocaleId> LocaleId::fromTag(QStringView tag)
{
    const auto parts = tag.split(u'_');
    switch (parts.size()) {
    case 1:
        return LocaleId{parts[0].toString(), {}, std::nullopt};
    case 2:
        return LocaleId{parts[0].toString(), {}, parts[1].toString()};
    case 3:
        return LocaleId{parts[0].toString(), parts[1].toString(), parts[2].toString()};
    default:
        return std::nullopt;
    }
}

QString LocaleId::name() const
{
    QString language = currentLanguageCode(languageCode);
    // An empty country is not the same as none: it drops the script as well. "zh" with "Hant"
    // gives "zh" for an empty country but "zh_Hant" for a missing one.
    if (countryCode && countryCode->isEmpty())
        return language;
    QString out = language;
    if (!scriptCode.isEmpty())
        out += u'_' + scriptCode;
    if (countryCode)
        out += u'_' + currentCountryCode(*countryCode);
    return out;
}

QString canonicalizedLocale(const QString& name)
{
    if (name == u"C")
        return u"en_ISO"_s;
    if (name.size() < 5)
        return name;
    const qsizetype sep = separatorIndex(name);
    if (sep < 0)
        return name;
    const QString head = name.left(sep);
    QString tail = name.mid(sep + 1);
    // Only a short tail is taken for a country code and raised to capitals: "zh-cn" becomes
    // "zh_CN", while "zh-Hant" becomes "zh_Hant" with its case kept.
    if (tail.size() <= 3)
        tail = tail.toUpper();
    return head + u'_' + tail;
}

QString shortLocale(const QString& name)
{
    if (name == u"invalid")
        return u"in"_s;
    if (name.size() < 2)
        return name;
    const qsizetype sep = separatorIndex(name);
    // Without a separator only names under four characters are lowered: "EN" gives "en", a longer
    // name stays as it is.
    if (sep < 0)
        return name.size() < 4 ? name.toLower() : name;
    return name.left(sep).toLower();
}

std::optional<QString> verifiedLocale(const QString& name, const std::function<bool(const QString&)>& test)
{
    // The exact name goes first, then the canonical form, then the language alone: "ja-JP",
    // "ja_JP", "ja". The form that passed is returned, so the caller can use it as a key.
    for (const QString& candidate : {name, canonicalizedLocale(name), shortLocale(name)}) {
        if (test(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace orv
