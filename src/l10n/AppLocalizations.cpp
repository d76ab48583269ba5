/*
 * Keeps one process-wide catalog and answers text lookups from the table of the current locale.
 * load canonicalises the name, registers a matching table, makes the name current and then tells
 * listeners; lookups find their table through currentTable, which remembers its last answer.
 * Tables are read from embedded JSON on first need and kept, and the registry and the cache hold
 * plain pointers to them. A lookup that finds no table or no entry gives the caller's fallback
 * text.
 */
#include "l10n/AppLocalizations.h"

#include "l10n/CatalogNotifier.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcL10n, "orvane.l10n")

namespace orv {

using namespace Qt::StringLiterals;

namespace {

// Where the one message with an argument takes it, in the data files.
constexpr QStringView kPlaceholder = u"{days}";
constexpr QStringView kArgumentKey = u"trafficResetDate";

// One locale's texts. The message with an argument is kept apart, already cut at its placeholder,
// so a lookup only joins prefix, argument and suffix.
struct MessageLookup {
    QString localeName;
    QHash<QString, QString> messages;
    bool hasArgumentMessage = false;
    QString argumentPrefix;
    QString argumentSuffix;
};

// Reads one embedded table. A missing file is a locale without a table; a malformed file
// or entry is reported and left out, so the English defaults show in its place.
std::optional<MessageLookup> readTable(const QString& tag)
{
    QFile file(u":/orvane/l10n/"_s + tag + u".json"_s);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcL10n) << "cannot read the table" << tag << file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next test catches.
    const auto json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        qCWarning(lcL10n) << "the table" << tag << "is not a JSON object; it is left out";
        return std::nullopt;
    }
    MessageLookup table;
    table.localeName = tag;
    table.messages.reserve(qsizetype(json.size()));
    for (const auto& [rawKey, value] : json.items()) {
        const QString key = QString::fromStdString(rawKey);
        if (!value.is_string()) {
            qCWarning(lcL10n) << "table" << tag << "key" << key << "has no text; left out";
            continue;
        }
        const QString text = QString::fromStdString(value.get<std::string>());
        if (key == kArgumentKey) {
            const qsizetype at = text.indexOf(kPlaceholder);
            // The placeholder must occur exactly once. "Resets in {days} days" is cut into "Resets
            // in " and " days"; with none or two of them the message is left out and the fallback
            // is used.
            if (at < 0 || text.indexOf(kPlaceholder, at + 1) >= 0) {
                qCWarning(lcL10n) << "table" << tag << "has no single" << kPlaceholder << "in" << key;
                continue;
            }
            table.hasArgumentMessage = true;
            table.argumentPrefix = text.left(at);
            table.argumentSuffix = text.mid(at + kPlaceholder.size());
            continue;
        }
        table.messages.insert(key, text);
    }
    return table;
}

struct CatalogState {
    std::optional<QString> defaultLocale;
    // Created by the first successful initializeMessages; name -> table.
    std::optional<QHash<QString, const MessageLookup*>> registry;
    // One-entry cache of the latest locale looked up and its table (possibly none).
    std::optional<QString> lastLocale;
    // Points into tables, as the registry's values do, so an entry there must not be erased or
    // replaced while the catalog is in use.
    const MessageLookup* lastTable = nullptr;
    // Tables read so far, by exact tag; std::map keeps their addresses stable.
    std::map<QString, std::optional<MessageLookup>> tables;
    std::optional<AppLocalizations> current;
    CatalogNotifier notifier;
};

CatalogState& state()
{
    static CatalogState s;
    return s;
}

const MessageLookup* findExact(const QString& name)
{
    // Names outside the supported tags are turned away before a file is tried or a cache entry
    // made.
    if (!AppLocalizations::supportedTags().contains(name))
        return nullptr;
    auto& tables = state().tables;
    // A failed read is stored as an empty optional, so a missing or malformed table is tried, and
    // its warning logged, only once.
    auto it = tables.find(name);
    if (it == tables.end())
        it = tables.emplace(name, readTable(name)).first;
    return it->second ? &*it->second : nullptr;
}

// An exception while reading counts as no table, so the search can go on to the next form of the
// name.
bool messagesExistFor(const QString& name)
{
    try {
        return findExact(name) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

const MessageLookup* findGeneratedMessagesFor(const QString& name)
{
    const auto match = verifiedLocale(name, messagesExistFor);
    return match ? findExact(*match) : nullptr;
}

// The table for the current default locale, or none; step 3 of every lookup.
const MessageLookup* currentTable()
{
    CatalogState& s = state();
    if (!s.defaultLocale)
        s.defaultLocale = u"en_US"_s;
    if (!s.registry)
        return nullptr;
    const QString& locale = *s.defaultLocale;
    // An unset lastLocale equals no name, so a reset forces a new search. A remembered null is a
    // valid answer too: the locale has no registered table.
    if (s.lastLocale == locale)
        return s.lastTable;
    const auto& registry = *s.registry;
    // Only registered tables are searched, not all those read. With "en_US" current the forms
    // tried end in "en", which matches once that table is registered.
    const auto match = verifiedLocale(locale, [&](const QString& c) { return registry.contains(c); });
    s.lastLocale = locale;
    s.lastTable = match ? registry.value(*match) : nullptr;
    return s.lastTable;
}

} // namespace

const QStringList& AppLocalizations::supportedTags()
{
    static const QStringList tags = {u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s,
                                     u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s};
    return tags;
}

bool AppLocalizations::initializeMessages(const QString& localeName)
{
    // Every supported tag has a loader; all tables are built in, so loading is immediate.
    const auto& tags = supportedTags();
    // "ja_JP" matches as "ja" and "zh-CN" as "zh_CN". Plain "zh" matches nothing, because the
    // Chinese tags all carry a country.
    const auto matched = verifiedLocale(localeName, [&](const QString& c) { return tags.contains(c); });
    if (!matched)
        return false;
    CatalogState& s = state();
    if (!s.registry)
        s.registry.emplace();
    if (!s.registry->contains(*matched)) {
        const QString canonical = canonicalizedLocale(*matched);
        if (const MessageLookup* table = findGeneratedMessagesFor(canonical)) {
            // The present tags are already canonical, so both inserts use the same key; the second
            // matters only for a tag whose canonical form differs.
            s.registry->insert(*matched, table);
            s.registry->insert(canonical, table);
            s.lastLocale.reset(); // a cached miss may now find this table
        }
    }
    // True means that a supported tag matched, even when its table could not be read.
    return true;
}

AppLocalizations AppLocalizations::load(const LocaleId& locale)
{
    const QString name = canonicalizedLocale(locale.name());
    initializeMessages(name);
    CatalogState& s = state();
    // The new name must be in place before the signal, because directly connected listeners run
    // inside the emit and may read texts at once. The signal goes out even when the same locale is
    // loaded again.
    s.defaultLocale = name;
    s.current.emplace();
    emit s.notifier.localeChanged(name);
    return *s.current;
}

const AppLocalizations* AppLocalizations::current()
{
    const auto& c = state().current;
    return c ? &*c : nullptr;
}

QString AppLocalizations::defaultLocale()
{
    return state().defaultLocale.value_or(u"en_US"_s);
}

QObject* AppLocalizations::notifier()
{
    return &state().notifier;
}

QString AppLocalizations::lookup(const QString& key, const QString& fallback)
{
    const MessageLookup* table = currentTable();
    if (!table)
        return fallback;
    // A message without a key of its own is looked up by its fallback text.
    const auto it = table->messages.constFind(key.isEmpty() ? fallback : key);
    return it == table->messages.cend() ? fallback : *it;
}

QString AppLocalizations::lookupWithArgument(const QString& key, const QString& fallback, const QString& argument)
{
    const MessageLookup* table = currentTable();
    if (table && key == kArgumentKey && table->hasArgumentMessage)
        return table->argumentPrefix + argument + table->argumentSuffix;
    // The fallback carries the same placeholder: "{days}" with the argument "5" becomes "5". This
    // path also serves a table whose argument message was left out.
    QString text = fallback;
    return text.replace(kPlaceholder.toString(), argument);
}

QString AppLocalizations::messageByKey(const QString& key)
{
    return lookup(key, key);
}

QString AppLocalizations::trafficResetDate(qint64 days) const
{
    return trafficResetDate(QString::number(days));
}

const AppLocalizations& appLocalizations()
{
    const AppLocalizations* c = AppLocalizations::current();
    if (!c)
        throw std::logic_error("appLocalizations read before the catalog was loaded");
    return *c;
}

} // namespace orv
