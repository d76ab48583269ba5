#pragma once

// Date texts: the date of a moment and how long ago it was, in the current language.

#include <QDateTime>
#include <QString>

namespace orv {

// The unit texts of the age text. The defaults are English; the catalog puts in the current
// language's texts.
class RelativeTimeTexts {
public:
    virtual ~RelativeTimeTexts() = default;
    virtual QString years() const { return QStringLiteral("Years"); }
    virtual QString months() const { return QStringLiteral("Months"); }
    virtual QString days() const { return QStringLiteral("Days"); }
    virtual QString hours() const { return QStringLiteral("Hours"); }
    virtual QString minutes() const { return QStringLiteral("Minutes"); }
    virtual QString ago() const { return QStringLiteral(" Ago"); } // carries its own blank
    virtual QString just() const { return QStringLiteral("Just"); }

    // The texts in use; nullptr puts the English defaults back. Not owned.
    static const RelativeTimeTexts& current();
    static void setCurrent(const RelativeTimeTexts* texts);
};

namespace DateTimeExtension {
// "YYYY-MM-DD" in the value's own time zone.
QString show(const QDateTime& value);
bool isBeforeNow(const QDateTime& value, const QDateTime& now = QDateTime::currentDateTime());
// "3 Days Ago", "1 Years Ago", "Just", …
QString lastUpdateTimeDesc(const QDateTime& value, const QDateTime& now = QDateTime::currentDateTime(),
    const RelativeTimeTexts& texts = RelativeTimeTexts::current());
} // namespace DateTimeExtension

} // namespace orv
