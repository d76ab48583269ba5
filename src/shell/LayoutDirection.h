#pragma once

// The window is laid out in the writing direction of the catalog's current language: Persian
// mirrors it (rail, sheets, rows, arrows), every other language lays it out left to right. Qt
// derives the direction from its own translators only, which the catalog is not.

#include <QString>
#include <QtCore/qnamespace.h>

class QObject;

namespace orv {

// The direction a language's text runs in, from its locale name ("fa", "en_US").
Qt::LayoutDirection layoutDirectionOf(const QString& localeName);

// Sets the application's layout direction from the current catalog language now and after every
// language switch, for as long as `context` lives.
void followCatalogDirection(QObject* context);

} // namespace orv
