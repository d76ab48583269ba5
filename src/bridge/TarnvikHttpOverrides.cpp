#include "bridge/TarnvikHttpOverrides.h"

#include "model/CommonPrint.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace orv {

TarnvikHttpOverrides::TarnvikHttpOverrides(RunningPort runningPort) : m_runningPort(std::move(runningPort)) {}

QString TarnvikHttpOverrides::handleFindProxy(const QUrl& url) const
{
    if (url.host() == QLatin1String("127.0.0.1"))
        return QStringLiteral("DIRECT");
    const std::optional<int> port = m_runningPort ? m_runningPort() : std::nullopt;
    // The logger keeps only scheme and host of the address.
    commonPrint().log(QStringLiteral("find ") + url.toString() + QStringLiteral(" proxy:")
                      + (port ? QStringLiteral("true") : QStringLiteral("false")));
    if (!port)
        return QStringLiteral("DIRECT");
    return QStringLiteral("PROXY localhost:") + QString::number(*port);
}

QList<QNetworkProxy> TarnvikHttpOverrides::proxiesFor(const QString& directive)
{
    static const QLatin1String prefix("PROXY ");
    if (directive.startsWith(prefix)) {
        const QString target = directive.mid(prefix.size());
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0 && port <= 65535)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, target.left(colon), quint16(port))};
    }
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

QList<QNetworkProxy> TarnvikHttpOverrides::queryProxy(const QNetworkProxyQuery& query)
{
    // The decision is for HTTP requests; plain sockets of the process connect directly.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return proxiesFor(handleFindProxy(query.url()));
}

namespace {
TarnvikHttpOverrides::RunningPort& installed()
{
    static TarnvikHttpOverrides::RunningPort runningPort;
    return runningPort;
}
} // namespace

void TarnvikHttpOverrides::install(RunningPort runningPort)
{
    installed() = runningPort;
    QNetworkProxyFactory::setApplicationProxyFactory(new TarnvikHttpOverrides(std::move(runningPort)));
}

QNetworkProxy TarnvikHttpOverrides::proxyFor(const QUrl& url)
{
    return proxiesFor(TarnvikHttpOverrides(installed()).handleFindProxy(url)).first();
}

QNetworkAccessManager* TarnvikHttpOverrides::createHttpClient(QObject* parent)
{
    // A factory of the manager's own: the application-wide one is never asked for localhost,
    // which must reach the core's port too while it runs.
    auto* client = new QNetworkAccessManager(parent);
    client->setProxyFactory(new TarnvikHttpOverrides(installed()));
    return client;
}

} // namespace orv
