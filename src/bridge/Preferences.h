#pragma once

// The key-value settings store: one JSON object in "shared_preferences.json". The file is
// replaced atomically on every write; a file that exists but cannot be read makes the store
// unavailable (never silently started empty, never overwritten). A readable file whose stored
// settings record does not decode is copied aside before anything can write over it. The two
// passwords live only in the secure store. A save writes the file first and never waits on the
// secure store to do so: the WebDAV password follows on its own, and the file says whether the
// store's entry may be trusted.

#include "bridge/BridgeTexts.h"
#include "bridge/SecureStore.h"
#include "model/ClashConfig.h"
#include "model/Config.h"
#include "model/Future.h"
#include "model/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orv {

class Preferences {
public:
    static inline const QString kConfig = QStringLiteral("config");
    static inline const QString kClashConfig = QStringLiteral("clash_config");
    static inline const QString kEmail = QStringLiteral("email");
    static inline const QString kPassword = QStringLiteral("password");
    static inline const QString kAutoLogin = QStringLiteral("autoLogin");
    static inline const QString kRememberAccount = QStringLiteral("rememberAccount");
    // The secure-store entry of the WebDAV account's password.
    static inline const QString kDavPassword = QStringLiteral("webdav-password");
    // Set in the file while the secure store may still hold a WebDAV password that is no longer
    // the account's (a change that did not reach the store, whose old entry could not be
    // removed either): the entry is not read back, and goes once the store lets it.
    static inline const QString kDavPasswordStale = QStringLiteral("webdav-password-stale");

    using Notifier = std::function<void(const QString& text)>;

    // Reads the file at once. When a stored record ("config" or the legacy "clash_config") does
    // not decode, the whole file is first kept as "<file>.unreadable-<UTC time>" (once per
    // distinct damage) and one line names the copy. `notifier` shows the one-time notice that
    // passwords cannot be remembered.
    Preferences(QString filePath, SecureStore& secureStore, Notifier notifier = {}, BridgeTexts texts = {});
    // A store over `content`, the text the file at `filePath` holds, read as the start reads the
    // file once it is open (a copy of a file with an undecodable record is still kept beside
    // `filePath`, and writes go there).
    Preferences(QString filePath, const QByteArray& content, SecureStore& secureStore, Notifier notifier = {},
                BridgeTexts texts = {});
    ~Preferences();

    // The product's store over the home folder and the system keyring.
    static Preferences& instance();

    // The product's store is made before the interface exists; its notice and texts are
    // handed in once they do.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    void setTexts(BridgeTexts texts) { m_texts = std::move(texts); }

    // False when the file exists but could not be read as a settings object.
    bool isInit() const { return m_available; }
    QString filePath() const { return m_path; }
    // Where the file with an undecodable record was kept (made now or on an earlier start);
    // empty when every record decodes or the copy could not be written.
    QString keptCopyPath() const { return m_keptCopy; }
    // Deletes an unreadable file and starts over empty (the user agreed to it).
    bool deleteStoreFile();

    // None when absent or the store is unavailable; throws when the stored text does not decode.
    QCoro::Task<std::optional<Config>> getConfig();
    // Writes `config` to the file at once, then waits until the secure store holds its WebDAV
    // password (or turned it down). Saves made meanwhile are written at once as well; the store
    // is brought to the password of the latest. The result is the file's.
    QCoro::Task<bool> saveConfig(const Config& config);
    // The file's text as saveConfig writes it for `config` (the WebDAV password left out).
    std::string textWith(const Config& config) const;
    // The legacy core configuration of older versions; throws when it does not decode.
    std::optional<ClashConfig> getClashConfig() const;
    void clearClashConfig();

    // "password" goes to the secure store; every other key to the file.
    QCoro::Task<std::optional<QString>> getString(const QString& key);
    QCoro::Task<bool> setString(const QString& key, const QString& value);
    std::optional<bool> getBool(const QString& key) const;
    bool setBool(const QString& key, bool value);
    bool remove(const QString& key);

private:
    void load();
    void read(const QByteArray& bytes);
    void keepIfUndecodable(const QByteArray& bytes);
    Json withConfig(const Config& config) const;
    Json marked(Json next) const;
    bool davInStep() const;
    bool davTrusted() const;
    bool store(const Json& next);
    void secureUnavailable();
    Future<bool> davSync();
    QCoro::Task<> runDavSync(const Completer<bool>& done);
    QCoro::Task<bool> storeDavPassword(const std::optional<QString>& password);

    QString m_path;
    QString m_keptCopy;
    SecureStore& m_secure;
    Notifier m_notifier;
    BridgeTexts m_texts;
    std::unique_ptr<Json> m_data; // the file's object
    bool m_available = false;
    bool m_toldUnavailable = false;
    // The WebDAV password whose failed storing the user was last told of.
    std::optional<QString> m_toldDavPassword;
    // What the secure store is known to hold for the WebDAV account: none while that is not
    // known (not read yet, or a change whose outcome is unknown); an empty inner value for no
    // entry.
    std::optional<std::optional<QString>> m_davKept;
    // The WebDAV password of the latest save; none when no entry is wanted.
    std::optional<QString> m_davWanted;
    // The store being brought to `m_davWanted`; done with true once it holds it.
    std::optional<Completer<bool>> m_davSyncing;
    // Gone with the store: a secure-store call that ends later changes nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

inline Preferences& preferences()
{
    return Preferences::instance();
}

} // namespace orv
