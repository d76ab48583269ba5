#pragma once

// The credential the client's own requests through the core carry. A profile that sets
// `authentication` makes the core ask every client of its mixed port to log in, the client
// itself included; the client then logs in with the profile's first entry. Safe to read from any
// thread (network threads ask for it at every request).

#include <QByteArrayView>
#include <QMutex>
#include <QString>

#include <optional>

namespace orv {

struct ProxyCredential {
    QString user;
    QString password;

    bool operator==(const ProxyCredential&) const = default;
};

// The first `user:password` entry of the profile's top-level `authentication` list (the user
// name ends at the first colon); none when the profile sets none. Only that entry's lines are
// read, and only so much of them, whatever the rest of the profile holds.
std::optional<ProxyCredential> profileCredential(QByteArrayView profileText);

// The credential of the profile the core runs now, set on the interface thread and read from
// any.
class ProxyCredentialHolder {
public:
    void set(std::optional<ProxyCredential> credential);
    std::optional<ProxyCredential> get() const;

private:
    mutable QMutex m_mutex;
    std::optional<ProxyCredential> m_credential;
};

} // namespace orv
