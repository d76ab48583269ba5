/*
 * Keeps the application's layout direction in step with the catalog's language, for as long as the
 * caller's context object lives.
 */
#include "shell/LayoutDirection.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"

#include <QGuiApplication>
#include <QLocale>

namespace orv {

Qt::LayoutDirection layoutDirectionOf(const QString& localeName)
{
    return QLocale(localeName).textDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

void followCatalogDirection(QObject* context)
{
    const auto apply = [](const QString& name) { QGuiApplication::setLayoutDirection(layoutDirectionOf(name)); };
    QObject::connect(
        static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, context, apply);
    // The signal tells of later switches only, so the present locale is applied once here.
    apply(AppLocalizations::defaultLocale());
}

} // namespace orv
