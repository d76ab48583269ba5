#pragma once

// The client's connection to the user's WebDAV server for backups: a ping at construction,
// and the archive written to and read from "Tarnvik/<file name>" under the account address.
// Authentication is adopted on the server's 401 challenge (Digest MD5, or Basic) and kept for
// later requests; credentials never follow a redirect to another origin.

#include "model/Future.h"
#include "model/SettingsProps.h"
#include "services/HttpClient.h"

#include <QCoroTask>

#include <memory>
#include <stdexcept>

namespace orv {

// A step that ended with a status outside the ones it accepts; carries the server's answer.
class DAVError : public std::runtime_error {
public:
    DAVError(const QByteArray& method, const QString& path, const HttpResponse& response);

    QByteArray method;
    QString path;
    HttpResponse response;
    int status() const { return response.status; }
    QString text() const { return QString::fromUtf8(what()); }
};

class DAVClient {
public:
    // The largest archive read back: a backup bigger than this is refused before it is read
    // whole (the archive reader bounds what it unpacks to the same size).
    static constexpr qint64 kMaxArchiveSize = 256 * 1024 * 1024;

    struct Options {
        // The phase limits are silences; each request has a limit on the whole too (an archive
        // of the largest size still fits it on a slow line), on a Qt timer unless a clock is set.
        HttpTimeouts timeouts {
            .connect = Millis(8'000), .send = Millis(60'000), .receive = Millis(60'000), .total = Millis(600'000)
        };
        // The routing of its requests; the application's proxy factory when unset.
        HttpClient::ProxyDecision proxyDecision;
    };

    explicit DAVClient(const DAV& dav) : DAVClient(dav, Options{}) {}
    DAVClient(const DAV& dav, Options options);
    ~DAVClient();
    DAVClient(const DAVClient&) = delete;
    DAVClient& operator=(const DAVClient&) = delete;

    // Completes once, with whether the server answered the ping made at construction.
    Future<bool> pingCompleter() const { return m_ping.future(); }

    // Stores the archive; true, or throws (a DAVError, or the client's HttpError).
    QCoro::Task<bool> backup(const QByteArray& data);
    // The stored archive; throws as backup does (a missing archive is the server's 404).
    QCoro::Task<QByteArray> recovery();

    // "/Tarnvik/" followed by the file name: the account's name without any folder in front of
    // it ("../x.zip" is "x.zip"). A name with nothing left ("..") fails backup and recovery.
    QString backupFile() const;
    const QString& fileName() const { return m_fileName; }
    // The account address with one trailing slash.
    QString baseUrl() const;
    const HttpTimeouts& timeouts() const;

    struct Connection;

private:
    std::shared_ptr<Connection> m_connection;
    QString m_fileName;
    QString m_givenName;
    Completer<bool> m_ping;
};

} // namespace orv
