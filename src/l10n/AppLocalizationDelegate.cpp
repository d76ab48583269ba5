/*
 * Narrows a wanted locale to one of a fixed list and passes loading on to the message catalog.
 * load does not narrow by itself, so a caller that wants a listed locale calls resolve first.
 */
#include "l10n/AppLocalizationDelegate.h"

namespace orv {

using namespace Qt::StringLiterals;

const QList<LocaleId>& AppLocalizationDelegate::supportedLocales()
{
    static const QList<LocaleId> locales = {
        {u"en"_s, {}, std::nullopt}, {u"fa"_s, {}, std::nullopt}, {u"ja"_s, {}, std::nullopt},
        {u"ko"_s, {}, std::nullopt}, {u"ru"_s, {}, std::nullopt}, {u"vi"_s, {}, std::nullopt},
        {u"zh"_s, {}, u"CN"_s},      {u"zh"_s, {}, u"TW"_s},
    };
    return locales;
}

bool AppLocalizationDelegate::isSupported(const LocaleId& locale) const
{
    for (const LocaleId& s : supportedLocales()) {
        if (s.languageCode == locale.languageCode)
            return true;
    }
    return false;
}

AppLocalizations AppLocalizationDelegate::load(const LocaleId& locale) const
{
    return AppLocalizations::load(locale);
}

LocaleId AppLocalizationDelegate::resolve(const LocaleId& wanted)
{
    const auto& locales = supportedLocales();
    // A missing country and an empty one compare as equal. The script is not compared, so
    // zh_Hant_TW matches zh_TW here.
    const QString country = wanted.countryCode.value_or(QString());
    for (const LocaleId& s : locales) {
        if (s.languageCode == wanted.languageCode && s.countryCode.value_or(QString()) == country)
            return s;
    }
    // List order decides between countries: zh_HK gets zh_CN, the first Chinese entry. A language
    // not listed, such as fr, gets en.
    for (const LocaleId& s : locales) {
        if (s.languageCode == wanted.languageCode)
            return s;
    }
    return locales.front();
}

} // namespace orv
