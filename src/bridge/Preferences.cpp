#include "bridge/Preferences.h"

#include "bridge/AppPath.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/JsonReadError.h"
#include "model/PrivateFiles.h"
#include "model/Record.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orv {

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString qs(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Json parseStoredText(const std::string& raw)
{
    return parseJson(raw);
}

Config decodeConfig(const std::string& raw)
{
    return Config::compatibleFromJson(parseStoredText(raw));
}

ClashConfig decodeClashConfig(const std::string& raw)
{
    return fromJson<ClashConfig>(parseStoredText(raw));
}

// Why the stored record under `key` does not decode; empty when it does or is absent.
template <class Decode>
QString decodeFailure(const Json& data, const QString& key, Decode decode)
{
    const auto it = data.find(utf8(key));
    if (it == data.end())
        return {};
    if (!it->is_string())
        return key + QStringLiteral(": not a text");
    try {
        (void)decode(it->get<std::string>());
        return {};
    } catch (const std::exception& e) {
        return key + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Preferences::Preferences(QString filePath, SecureStore& secureStore, Notifier notifier, BridgeTexts texts)
    : m_path(std::move(filePath)), m_secure(secureStore), m_notifier(std::move(notifier)), m_texts(std::move(texts)),
      m_data(std::make_unique<Json>(Json::object()))
{
    load();
}

Preferences::Preferences(QString filePath, const QByteArray& content, SecureStore& secureStore, Notifier notifier,
                         BridgeTexts texts)
    : m_path(std::move(filePath)), m_secure(secureStore), m_notifier(std::move(notifier)), m_texts(std::move(texts)),
      m_data(std::make_unique<Json>(Json::object()))
{
    read(content);
}

Preferences::~Preferences() = default;

Preferences& Preferences::instance()
{
    static KeychainSecureStore keychain;
    static Preferences prefs(appPath().sharedPreferencesPath(), keychain);
    return prefs;
}

void Preferences::load()
{
    *m_data = Json::object();
    m_available = false;
    m_keptCopy.clear();
    QFile file(m_path);
    if (!file.exists()) {
        m_available = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        commonPrint().log(QStringLiteral("The preference store cannot be read: ") + file.errorString());
        return;
    }
    read(file.readAll());
}

// The file's text: a settings object, or the store stays unavailable.
void Preferences::read(const QByteArray& bytes)
{
    *m_data = Json::object();
    m_available = false;
    m_keptCopy.clear();
    JsonRefusal why;
    Json parsed = tryParseJson(jsonBytes(bytes), &why);
    if (parsed.is_discarded() || !parsed.is_object()) {
        commonPrint().log(QStringLiteral("The preference store is damaged: ")
            + (parsed.is_discarded() ? QString::fromStdString(why.text) : QStringLiteral("not an object")));
        return;
    }
    *m_data = std::move(parsed);
    m_available = true;
    keepIfUndecodable(bytes);
}

void Preferences::keepIfUndecodable(const QByteArray& bytes)
{
    QStringList failures;
    QStringList damagedKeys;
    for (const QString& key : {kConfig, kClashConfig}) {
        const QString failure = key == kConfig ? decodeFailure(*m_data, key, decodeConfig)
                                               : decodeFailure(*m_data, key, decodeClashConfig);
        if (!failure.isEmpty()) {
            failures << failure;
            damagedKeys << key;
        }
    }
    if (failures.isEmpty())
        return;
    const QString why = failures.join(QStringLiteral("; "));

    // The start goes on with defaults and its first save replaces the record, so the file is
    // copied first. A copy that already holds the same damaged values (an earlier start over the
    // same file) is enough.
    const QFileInfo info(m_path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QDir dir = info.absoluteDir();
    const QStringList earlier = dir.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        const QByteArray copyBytes = readFile(dir.filePath(name));
        const Json copy = tryParseJson(jsonBytes(copyBytes));
        if (!copy.is_object())
            continue;
        const bool same = std::all_of(damagedKeys.cbegin(), damagedKeys.cend(), [&](const QString& key) {
            const auto mine = m_data->find(utf8(key));
            const auto theirs = copy.find(utf8(key));
            return theirs != copy.end() && *theirs == *mine;
        });
        if (same) {
            m_keptCopy = dir.filePath(name);
            commonPrint().log(QStringLiteral("The stored settings cannot be decoded (") + why
                              + QStringLiteral("); the settings file was kept earlier as ") + m_keptCopy);
            return;
        }
    }

    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString lastError;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString name = prefix + stamp + (attempt > 1 ? u'-' + QString::number(attempt) : QString());
        QFile copy(dir.filePath(name));
        // A new file only: an earlier copy is never written over. Written in one piece, unbuffered.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            lastError = copy.errorString();
            if (copy.exists())
                continue;
            break;
        }
        if (copy.write(bytes) == bytes.size() && copy.flush()) {
            copy.close();
            m_keptCopy = copy.fileName();
            commonPrint().log(QStringLiteral("The stored settings cannot be decoded (") + why
                              + QStringLiteral("); the settings file was kept as ") + m_keptCopy);
            return;
        }
        lastError = copy.errorString();
        copy.close();
        copy.remove();
        break;
    }
    commonPrint().log(QStringLiteral("The stored settings cannot be decoded (") + why
                      + QStringLiteral(") and the settings file cannot be kept: ") + lastError);
}

bool Preferences::deleteStoreFile()
{
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        return false;
    load();
    return m_available;
}

bool Preferences::store(const Json& next)
{
    if (!m_available)
        return false;
    // Written beside the file and renamed over it: a kill mid-save leaves the old file.
    const std::string text = next.dump();
    const QString failure
        = PrivateFiles::write(m_path, QByteArray(text.data(), qsizetype(text.size())), QLatin1StringView("settings"));
    if (!failure.isEmpty()) {
        commonPrint().log(QStringLiteral("The preference store cannot be written: ") + failure);
        return false;
    }
    *m_data = next;
    return true;
}

void Preferences::secureUnavailable()
{
    if (m_toldUnavailable)
        return;
    m_toldUnavailable = true;
    const QString text = m_texts.secureStoreUnavailable();
    commonPrint().log(text);
    if (m_notifier)
        m_notifier(text);
}

QCoro::Task<std::optional<Config>> Preferences::getConfig()
{
    const std::weak_ptr<int> alive = m_life;
    auto loadingText = getString(kConfig);
    const auto text = co_await loadingText;
    if (!text)
        co_return std::nullopt;
    Config config = decodeConfig(utf8(*text));
    if (getBool(kDavPasswordStale).value_or(false)) {
        // The entry is an old password: never handed out; gone, and the mark with it, once the
        // store lets it go.
        auto removing = m_secure.remove(kDavPassword);
        const SecureStoreStatus removed = co_await removing;
        if (alive.expired())
            co_return config;
        if (removed == SecureStoreStatus::ok || removed == SecureStoreStatus::notFound) {
            m_davKept.emplace(std::nullopt);
            remove(kDavPasswordStale);
        }
    } else if (config.dav) {
        auto readingPassword = m_secure.read(kDavPassword);
        const SecureRead stored = co_await readingPassword;
        if (alive.expired())
            co_return config;
        // A password still in the stored settings (written before it moved) is kept until the
        // next save moves it.
        if (stored.status == SecureStoreStatus::ok) {
            config.dav->password = stored.value;
            m_davKept.emplace(stored.value.isEmpty() ? std::nullopt : std::optional<QString>(stored.value));
        } else if (stored.status == SecureStoreStatus::notFound) {
            m_davKept.emplace(std::nullopt);
        }
    } else {
        // No account and no mark: the save that left this removed the entry.
        m_davKept.emplace(std::nullopt);
    }
    co_return config;
}

Json Preferences::withConfig(const Config& config) const
{
    Json next = *m_data;
    next[utf8(kConfig)] = toJson(config).dump();
    return next;
}

// The store holds the latest account's password, or no entry when it has none.
bool Preferences::davInStep() const
{
    return m_davKept && *m_davKept == m_davWanted;
}

// What the store holds is the account's password or nothing: safe to read back at the next start.
bool Preferences::davTrusted() const
{
    return m_davKept && (!m_davKept->has_value() || *m_davKept == m_davWanted);
}

// `next` with the mark that keeps an entry which may be an old password from being read back.
Json Preferences::marked(Json next) const
{
    if (davTrusted())
        next.erase(utf8(kDavPasswordStale));
    else
        next[utf8(kDavPasswordStale)] = true;
    return next;
}

std::string Preferences::textWith(const Config& config) const
{
    return marked(withConfig(config)).dump();
}

// Brings the store to `password` (none: no entry); true once it holds it. A password the store
// turned down is reported, once for each password.
QCoro::Task<bool> Preferences::storeDavPassword(const std::optional<QString>& passwordArgument)
{
    const std::optional<QString> password = passwordArgument;
    const std::weak_ptr<int> alive = m_life;
    const auto gone = [](SecureStoreStatus status) {
        return status == SecureStoreStatus::ok || status == SecureStoreStatus::notFound;
    };
    // Until the store answers, what it holds is not known.
    m_davKept.reset();
    if (!password) {
        auto removing = m_secure.remove(kDavPassword);
        const SecureStoreStatus removed = co_await removing;
        if (alive.expired() || !gone(removed))
            co_return false;
        m_davKept.emplace(std::nullopt);
        co_return true;
    }
    auto writing = m_secure.write(kDavPassword, *password);
    const SecureStoreStatus written = co_await writing;
    if (alive.expired())
        co_return false;
    if (written == SecureStoreStatus::ok) {
        m_davKept.emplace(password);
        m_toldDavPassword.reset();
        co_return true;
    }
    if (written == SecureStoreStatus::unavailable) {
        // No store at all (or none that answers): the one notice that passwords are not remembered.
        secureUnavailable();
    } else if (m_toldDavPassword != password) {
        m_toldDavPassword = password;
        const QString text = m_texts.webDavPasswordNotSaved();
        commonPrint().log(text);
        if (m_notifier)
            m_notifier(text);
    }
    // The old password must not come back at the next start in place of the new one.
    auto removing = m_secure.remove(kDavPassword);
    const SecureStoreStatus removed = co_await removing;
    if (!alive.expired() && gone(removed))
        m_davKept.emplace(std::nullopt);
    co_return false;
}

// The store's round under way, or a new one: it ends once the store holds the latest saved
// password, or turned one down.
Future<bool> Preferences::davSync()
{
    if (m_davSyncing)
        return m_davSyncing->future();
    const Completer<bool> done;
    m_davSyncing = done;
    Future<bool> ended = done.future();
    detach(runDavSync(done), QStringLiteral("The WebDAV password was not stored: "));
    return ended;
}

QCoro::Task<> Preferences::runDavSync(const Completer<bool>& doneArgument)
{
    const Completer<bool> done = doneArgument;
    const std::weak_ptr<int> alive = m_life;
    bool refused = false;
    // A save during a call changes the password wanted: the store follows the latest.
    while (!refused && !davInStep()) {
        const std::optional<QString> wanted = m_davWanted;
        auto storing = storeDavPassword(wanted);
        refused = !(co_await storing);
        if (alive.expired())
            co_return;
    }
    // The file's mark follows what the store now holds, over the latest saved settings.
    if (m_available) {
        const Json next = marked(*m_data);
        if (next != *m_data)
            store(next);
    }
    m_davSyncing.reset();
    done.complete(davInStep());
}

QCoro::Task<bool> Preferences::saveConfig(const Config& configArgument)
{
    const Config config = configArgument;
    if (!m_available)
        co_return false;
    m_davWanted
        = config.dav && !config.dav->password.isEmpty() ? std::optional<QString>(config.dav->password) : std::nullopt;
    // The file first: its mark says whether the store's entry may be read back, whatever the
    // store does next.
    const bool written = store(marked(withConfig(config)));
    if (!davInStep()) {
        const Future<bool> syncing = davSync();
        co_await syncing;
    }
    co_return written;
}

std::optional<ClashConfig> Preferences::getClashConfig() const
{
    const auto it = m_data->find(utf8(kClashConfig));
    if (!m_available || it == m_data->end() || !it->is_string())
        return std::nullopt;
    return decodeClashConfig(it->get<std::string>());
}

void Preferences::clearClashConfig()
{
    remove(kClashConfig);
}

QCoro::Task<std::optional<QString>> Preferences::getString(const QString& keyArgument)
{
    const QString key = keyArgument;
    if (key == kPassword) {
        QCoro::Task<SecureRead> reading = m_secure.read(key);
        const SecureRead r = co_await reading;
        if (r.status == SecureStoreStatus::ok)
            co_return r.value;
        co_return std::nullopt;
    }
    if (!m_available)
        co_return std::nullopt;
    const auto it = m_data->find(utf8(key));
    if (it == m_data->end() || !it->is_string())
        co_return std::nullopt;
    co_return qs(it->get<std::string>());
}

QCoro::Task<bool> Preferences::setString(const QString& keyArgument, const QString& valueArgument)
{
    const QString key = keyArgument;
    const QString value = valueArgument;
    if (key == kPassword) {
        QCoro::Task<SecureStoreStatus> writing = m_secure.write(key, value);
        const SecureStoreStatus status = co_await writing;
        if (status == SecureStoreStatus::ok)
            co_return true;
        secureUnavailable();
        co_return false;
    }
    Json next = *m_data;
    next[utf8(key)] = utf8(value);
    co_return store(next);
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    if (!m_available)
        return std::nullopt;
    const auto it = m_data->find(utf8(key));
    if (it == m_data->end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

bool Preferences::setBool(const QString& key, bool value)
{
    Json next = *m_data;
    next[utf8(key)] = value;
    return store(next);
}

bool Preferences::remove(const QString& key)
{
    if (key == kPassword) {
        // Removal from the secure store needs no answer.
        detach(m_secure.remove(key));
        return true;
    }
    if (!m_available)
        return false;
    Json next = *m_data;
    next.erase(utf8(key));
    return store(next);
}

} // namespace orv
