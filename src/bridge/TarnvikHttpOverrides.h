#pragma once

// The proxy decision for the client's own HTTP requests: while the core runs they go through
// its mixed port (so the panel is reached the way the user's traffic is), except requests to
// 127.0.0.1 (the core's own controller). Installed once as the application's proxy factory, so
// every QNetworkAccessManager of the process follows it.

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

    explicit TarnvikHttpOverrides(RunningPort runningPort);

    // "DIRECT" or "PROXY localhost:<port>".
    QString handleFindProxy(const QUrl& url) const;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query = QNetworkProxyQuery()) override;

    // Makes the decision the process-wide one (Qt itself sends localhost requests of managers
    // made elsewhere directly).
    static void install(RunningPort runningPort);
    // An HTTP client of the process; it asks the installed decision for every request, the
    // host localhost included. Every HTTP client of the client is made here.
    static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);
    // The proxies a directive names.
    static QList<QNetworkProxy> proxiesFor(const QString& directive);
    // The installed decision for one URL, for HTTP clients that do not go through Qt's proxy
    // lookup (which sends localhost direct whatever the factory says).
    static QNetworkProxy proxyFor(const QUrl& url);

private:
    RunningPort m_runningPort;
};

} // namespace orv
