#pragma once

#include "l10n/LocaleId.h"

#include <QString>
#include <QStringList>

#include <span>

class QObject;

namespace orv {

// The message catalog: one accessor per message key, each returning the current
// language's text with the key's English text as the built-in default. Instances hold
// nothing; every lookup goes to the one process-wide catalog state.
class AppLocalizations
{
public:
#include "AppLocalizationsAccessors.inc"

    QString trafficResetDate(qint64 days) const;

    // Keys built at run time: the key itself comes back when no table holds it.
    static QString messageByKey(const QString& key);

    // Names and canonicalises the locale, registers its table when there is one and makes
    // it current. A locale without a table is no error: the English defaults show.
    static AppLocalizations load(const LocaleId& locale);
    // The instance of the latest load; none before the first.
    static const AppLocalizations* current();

    // Registers the table matching the name; false when no supported tag matches.
    static bool initializeMessages(const QString& localeName);
    // The name lookups use: the latest loaded name, "en_US" when nothing was loaded.
    static QString defaultLocale();
    // The supported tags, in the order the language menu offers them.
    static const QStringList& supportedTags();
    // Emits localeChanged(QString) after every load.
    static QObject* notifier();

    struct Accessor {
        const char16_t* key;
        QString (AppLocalizations::*get)() const;
    };
    // Every accessor without an argument, by key.
    static std::span<const Accessor> accessors();

private:
    static QString lookup(const QString& key, const QString& fallback);
    static QString lookupWithArgument(const QString& key, const QString& fallback, const QString& argument);
};

// The process-wide catalog; reading it before the first load throws std::logic_error.
const AppLocalizations& appLocalizations();

} // namespace orv
