#include "bridge/TarnvikHttpOverrides.h"

#include "model/CommonPrint.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

namespace orv {

TarnvikHttpOverrides::TarnvikHttpOverrides(RunningPort runningPort, Credential credential)
    : m_runningPort(std::move(runningPort)), m_credential(std::move(credential))
{
}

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

QList<QNetworkProxy> TarnvikHttpOverrides::proxiesFor(const QString& directive,
                                                     const std::optional<ProxyCredential>& credential)
{
    static const QLatin1String prefix("PROXY ");
    if (directive.startsWith(prefix)) {
        const QString target = directive.mid(prefix.size());
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0 && port <= 65535) {
            QNetworkProxy proxy(QNetworkProxy::HttpProxy, target.left(colon), quint16(port));
            if (credential) {
                proxy.setUser(credential->user);
                proxy.setPassword(credential->password);
            }
            return {proxy};
        }
    }
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

QList<QNetworkProxy> TarnvikHttpOverrides::queryProxy(const QNetworkProxyQuery& query)
{
    // The decision is for HTTP requests; plain sockets of the process connect directly.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return proxiesFor(handleFindProxy(query.url()), m_credential ? m_credential() : std::nullopt);
}

namespace {
struct Installed {
    TarnvikHttpOverrides::RunningPort runningPort;
    TarnvikHttpOverrides::Credential credential;
};
Installed& installed()
{
    static Installed decision;
    return decision;
}
} // namespace

void TarnvikHttpOverrides::install(RunningPort runningPort, Credential credential)
{
    installed() = Installed{runningPort, credential};
    QNetworkProxyFactory::setApplicationProxyFactory(
        new TarnvikHttpOverrides(std::move(runningPort), std::move(credential)));
}

QNetworkProxy TarnvikHttpOverrides::proxyFor(const QUrl& url)
{
    const Installed& decision = installed();
    return TarnvikHttpOverrides(decision.runningPort, decision.credential).queryProxy(QNetworkProxyQuery(url)).first();
}

namespace {

// A manager whose every reply keeps to the bounds: the body buffered by Qt until it is read
// stops at the limit, and a server that drips or goes silent is left at the deadline.
class BoundedNetworkAccess final : public QNetworkAccessManager {
public:
    BoundedNetworkAccess(QObject* parent, TarnvikHttpOverrides::Bounds bounds)
        : QNetworkAccessManager(parent), m_bounds(bounds)
    {
        setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        setTransferTimeout(m_bounds.silenceMs);
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        const qint64 limit = m_bounds.maxReply;
        // Qt stops reading from the network once this much waits unread, so a reply larger
        // than the limit never holds more than that, however fast it arrives.
        reply->setReadBufferSize(limit + 1);
        const auto tooLarge = [reply, limit](qint64 size, bool queued) {
            if (size <= limit || !reply->isRunning() || reply->property("orvTooLarge").toBool())
                return;
            reply->setProperty("orvTooLarge", true);
            commonPrint().log(QStringLiteral("A reply from ") + reply->url().toString()
                              + QStringLiteral(" is larger than the client accepts"));
            if (queued) // not from inside the reply's own header handling
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            else
                reply->abort();
        };
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
            tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), true);
        });
        connect(reply, &QNetworkReply::downloadProgress, reply, [tooLarge](qint64 received, qint64) { tooLarge(received, false); });
        // A reply that came whole in one read before it could be stopped: its readers (connected
        // after this) find no body.
        connect(reply, &QNetworkReply::finished, reply, [reply, limit] {
            if (reply->bytesAvailable() > limit) {
                commonPrint().log(QStringLiteral("A reply from ") + reply->url().toString()
                                  + QStringLiteral(" is larger than the client accepts"));
                (void)reply->readAll();
            }
        });
        if (m_bounds.totalMs > 0) {
            auto* deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, reply, [reply] {
                if (reply->isRunning())
                    reply->abort();
            });
            deadline->start(m_bounds.totalMs);
        }
        return reply;
    }

private:
    TarnvikHttpOverrides::Bounds m_bounds;
};

} // namespace

QNetworkAccessManager* TarnvikHttpOverrides::createHttpClient(QObject* parent)
{
    return createHttpClient(parent, Bounds{});
}

QNetworkAccessManager* TarnvikHttpOverrides::createHttpClient(QObject* parent, Bounds bounds)
{
    // A factory of the manager's own: the application-wide one is never asked for localhost,
    // which must reach the core's port too while it runs.
    auto* client = new BoundedNetworkAccess(parent, bounds);
    client->setProxyFactory(new TarnvikHttpOverrides(installed().runningPort, installed().credential));
    return client;
}

} // namespace orv
