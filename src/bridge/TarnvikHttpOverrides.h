#pragma once

// The proxy decision for the client's own HTTP requests: while the core runs they go through
// its mixed port (so the panel is reached the way the user's traffic is), except requests to
// 127.0.0.1 (the core's own controller). Installed once as the application's proxy factory, so
// every QNetworkAccessManager of the process follows it. Where the profile makes the core ask
// its clients to log in, the proxy carries the profile's credential (bridge/ProxyCredential.h).

#include "bridge/ProxyCredential.h"

#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace orv {

class TarnvikHttpOverrides final : public QNetworkProxyFactory {
public:
    // The mixed port while the proxy runs, none while it is stopped. Read at every request and
    // possibly from a network thread, so it must be safe to call from any thread.
    using RunningPort = std::function<std::optional<int>()>;
    // The credential of the profile the core runs, none when it asks for none; safe to call
    // from any thread.
    using Credential = std::function<std::optional<ProxyCredential>()>;

    explicit TarnvikHttpOverrides(RunningPort runningPort, Credential credential = {});

    // "DIRECT" or "PROXY localhost:<port>".
    QString handleFindProxy(const QUrl& url) const;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query = QNetworkProxyQuery()) override;

    // Makes the decision the process-wide one (Qt itself sends localhost requests of managers
    // made elsewhere directly).
    static void install(RunningPort runningPort, Credential credential = {});
    // The bounds of the process's QNetworkAccessManager clients (the interface engine's
    // pictures among them): the largest reply (declared or arriving), the longest silence and
    // the longest whole exchange. A reply beyond any of them is aborted
    // (QNetworkReply::OperationCanceledError).
    struct Bounds {
        qint64 maxReply = 16 * 1024 * 1024;
        int silenceMs = 30'000;
        int totalMs = 60'000;
    };
    // An HTTP client of the process; it asks the installed decision for every request, the
    // host localhost included, follows no redirect to a less safe scheme, and keeps to its
    // bounds. Every HTTP client of the client is made here. Safe to call from any thread.
    static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);
    static QNetworkAccessManager* createHttpClient(QObject* parent, Bounds bounds);
    // The proxies a directive names, carrying `credential` when one is given.
    static QList<QNetworkProxy> proxiesFor(const QString& directive,
                                           const std::optional<ProxyCredential>& credential = std::nullopt);
    // The installed decision for one URL, for HTTP clients that do not go through Qt's proxy
    // lookup (which sends localhost direct whatever the factory says).
    static QNetworkProxy proxyFor(const QUrl& url);

private:
    RunningPort m_runningPort;
    Credential m_credential;
};

} // namespace orv
