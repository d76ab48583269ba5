#pragma once

// The platform's credential store, for the two passwords the client keeps (the sign-in
// password and the WebDAV account's). There is no plain-text fallback: when no store is
// available, passwords are simply not remembered.

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>

namespace orv {

enum class SecureStoreStatus {
    ok,
    notFound,    // read or remove of an entry that does not exist
    unavailable, // no store on this machine, or access refused
    failed,      // the store answered with another error
};

struct SecureRead {
    SecureStoreStatus status = SecureStoreStatus::notFound;
    QString value;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<SecureRead> read(const QString& key) = 0;
    virtual QCoro::Task<SecureStoreStatus> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<SecureStoreStatus> remove(const QString& key) = 0;
};

// The product's store: the desktop keyring through QtKeychain (libsecret). A keyring that does
// not answer within the limit (a locked collection with nobody to unlock it, a daemon that hangs)
// counts as no keyring: the call yields `unavailable`. Its job is left to end by itself, and
// until it does every later call yields `unavailable` at once, since the keyring takes its jobs
// one at a time and each would only wait behind it.
class KeychainSecureStore final : public SecureStore {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit { 4000 };

    explicit KeychainSecureStore(QString service = QStringLiteral("Orvane"));
    // The limit of every keyring call in this process; the test harness stretches it by its time
    // factor on slow machines.
    static void setLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds limit();
    QCoro::Task<SecureRead> read(const QString& key) override;
    QCoro::Task<SecureStoreStatus> write(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreStatus> remove(const QString& key) override;

private:
    QString m_service;
};

// Kept in memory only; tests switch it unavailable to see the no-store path.
class InMemorySecureStore final : public SecureStore {
public:
    QCoro::Task<SecureRead> read(const QString& key) override;
    QCoro::Task<SecureStoreStatus> write(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreStatus> remove(const QString& key) override;

    void setAvailable(bool available) { m_available = available; }
    const QHash<QString, QString>& entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
};

} // namespace orv
