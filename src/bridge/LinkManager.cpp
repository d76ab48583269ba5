/*
 * Routes deep links from an AppLinks source to one callback: subscribing drops the previous
 * connection first, then passes the links the source is still holding through the same handler
 * that serves later ones.
 */
#include "bridge/LinkManager.h"

#include "bridge/AppLinks.h"
#include "model/CommonPrint.h"

#include <QUrl>
#include <QUrlQuery>

namespace orv {

LinkManager& LinkManager::instance()
{
    static AppLinks source;
    static LinkManager manager(&source);
    return manager;
}

LinkManager::LinkManager(AppLinks* source) : m_appLinks(source) {}

void LinkManager::initAppLinksListen(Callback onInstall)
{
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    // Without this a second call would leave two connections, and each later link would reach the
    // callback twice.
    destroy();
    m_callback = std::move(onInstall);
    m_subscription = QObject::connect(m_appLinks, &AppLinks::linkReceived, m_appLinks,
                                      [this](const QString& link) { handle(link); });
    for (const QString& link : m_appLinks->takePending())
        handle(link);
}

void LinkManager::destroy()
{
    if (m_subscription)
        QObject::disconnect(m_subscription);
    m_subscription = {};
}

std::optional<QString> LinkManager::installUrl(const QString& link)
{
    const QUrl url(link);
    // QUrl lowercases the host, so a link written with INSTALL-CONFIG matches too.
    if (!url.isValid() || url.host() != QLatin1String("install-config"))
        return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url")))
        return std::nullopt;
    // Full decoding turns %3A%2F%2F back into ://. The first "url" wins when there are several,
    // and an empty one yields an empty string, not none.
    return query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
}

void LinkManager::handle(const QString& link) const
{
    // The logger cuts the link to scheme and host: the address inside may carry a token.
    commonPrint().log(QStringLiteral("onAppLink: ") + link);
    if (const auto url = installUrl(link); url && m_callback)
        m_callback(*url);
}

} // namespace orv
