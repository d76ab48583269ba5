#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class QLocale;

namespace orv {

// A locale as the catalog sees it. The country is optional and may be present but empty;
// the two cases name the locale differently.
struct LocaleId {
    QString languageCode;
    QString scriptCode;
    std::optional<QString> countryCode;

    bool operator==(const LocaleId&) const = default;

    // The platform's locale by language and country only: the platform's implied script
    // (zh_CN is Hans) is no part of the names the tables are registered under.
    static LocaleId fromQLocale(const QLocale& locale);
    // A stored tag split at "_": language; language and country; language, script and
    // country. Any other number of parts gives none.
    static std::optional<LocaleId> fromTag(QStringView tag);

    // The locale's name: language, then script and country when non-empty; language alone
    // when a country is present but empty. Deprecated codes are replaced by current ones.
    QString name() const;
};

// "en-us" and "en_us" give "en_US"; names shorter than five characters stay as they are.
QString canonicalizedLocale(const QString& name);
// The language part, lower-cased: "en_US" gives "en".
QString shortLocale(const QString& name);
// The first of the name, its canonical form and its short form that passes the test.
std::optional<QString> verifiedLocale(const QString& name, const std::function<bool(const QString&)>& test);

} // namespace orv
