/*
 * Gives QML a single object in front of the catalog. setLanguage settles on a supported locale and
 * loads it; the catalog's notifier then fires languageChanged, so bound texts can be read again.
 */
#include "L10n.h"

#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"

#include <QLocale>
#include <QQmlEngine>

namespace orv {

L10n::L10n()
{
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged,
            this, &L10n::languageChanged);
}

L10n* L10n::instance()
{
    static L10n* const object = new L10n; // lives as long as the process, like the catalog
    return object;
}

L10n* L10n::create(QQmlEngine*, QJSEngine*)
{
    L10n* object = instance();
    // The object is shared for the whole process, so a QML engine must not delete it when the
    // engine goes.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

QString L10n::currentLocale() const
{
    return AppLocalizations::defaultLocale();
}

QStringList L10n::supportedTags() const
{
    return AppLocalizations::supportedTags();
}

void L10n::setLanguage(const QString& tag)
{
    // An empty tag, or one with more than three parts, falls back to the system's locale.
    const auto stored = tag.isEmpty() ? std::nullopt : LocaleId::fromTag(tag);
    const LocaleId wanted = stored ? *stored : LocaleId::fromQLocale(QLocale::system());
    const AppLocalizationDelegate delegate;
    delegate.load(AppLocalizationDelegate::resolve(wanted));
}

QString L10n::messageByKey(const QString& key, const QString&) const
{
    return AppLocalizations::messageByKey(key);
}

QString L10n::trafficResetDate(const QString& days, const QString&) const
{
    // Instances hold nothing, so a temporary one will do, and unlike appLocalizations() it does
    // not throw before the first load.
    return AppLocalizations().trafficResetDate(days);
}

} // namespace orv
