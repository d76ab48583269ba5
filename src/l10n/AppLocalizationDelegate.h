#pragma once

#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"

#include <QList>

namespace orv {

// How the interface loads the catalog for the effective locale.
class AppLocalizationDelegate
{
public:
    // en, fa, ja, ko, ru, vi (language alone), zh_CN, zh_TW.
    static const QList<LocaleId>& supportedLocales();

    // Only the language is compared: every Chinese locale counts as supported.
    bool isSupported(const LocaleId& locale) const;
    AppLocalizations load(const LocaleId& locale) const;
    bool shouldReload(const AppLocalizationDelegate&) const { return false; }

    // The supported locale the interface uses for a wanted one: the same language and
    // country, else the first of the same language, else English.
    static LocaleId resolve(const LocaleId& wanted);
};

} // namespace orv
