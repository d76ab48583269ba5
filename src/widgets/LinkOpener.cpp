/*
 * Turns an address string into a checked QUrl, passes it to the handler given at construction and
 * logs the outcome. open() goes through openable() first, so the handler gets only what passed,
 * while describe() builds the log text from the raw string. The installed opener sits in one
 * shared slot that instance() reads on each call, falling back to a refusing opener while the slot
 * is empty.
 */
#include "widgets/LinkOpener.h"

#include "model/CommonPrint.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

class RefusingHandler final : public UrlHandler {
public:
    bool openUrl(const QUrl&) override { return false; }
};

QPointer<LinkOpener>& installed()
{
    static QPointer<LinkOpener> opener;
    return opener;
}

LinkOpener* standIn()
{
    // Static because the opener keeps only a reference to its handler.
    static RefusingHandler handler;
    static auto* opener = new LinkOpener(handler);
    return opener;
}

} // namespace

bool DesktopUrlHandler::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

LinkOpener::LinkOpener(UrlHandler& handler, QObject* parent) : QObject(parent), m_handler(handler) {}

LinkOpener::~LinkOpener()
{
    // Only the opener still in the slot empties it, so destroying an older one leaves its
    // successor installed.
    if (installed() == this)
        installed() = nullptr;
}

LinkOpener* LinkOpener::instance()
{
    LinkOpener* opener = installed();
    return opener ? opener : standIn();
}

void LinkOpener::install(LinkOpener* opener)
{
    installed() = opener;
}

LinkOpener* LinkOpener::create(QQmlEngine*, QJSEngine*)
{
    LinkOpener* opener = instance();
    // Without this the QML engine would take ownership and delete an object that C++ callers
    // share.
    QQmlEngine::setObjectOwnership(opener, QQmlEngine::CppOwnership);
    return opener;
}

QUrl LinkOpener::openable(const QString& address, bool allowMail)
{
    // Strict mode rejects malformed text instead of repairing it.
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s)
        return url.host().isEmpty() ? QUrl() : url;
    // A mail link names one address and nothing else (no host, no "//").
    if (allowMail && scheme == u"mailto"_s && url.host().isEmpty() && url.path().contains(u'@'))
        return url;
    return {};
}

QString LinkOpener::describe(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return u"(no scheme)"_s;
    // A mailto address has no host and logs as "mailto:", without the mailbox.
    if (url.host().isEmpty())
        return scheme + u':';
    return scheme + u"://"_s + url.host();
}

bool LinkOpener::open(const QString& address, bool allowMail)
{
    const QUrl url = openable(address, allowMail);
    if (!url.isValid()) {
        commonPrint().log(u"Link refused: "_s + describe(address));
        return false;
    }
    const bool opened = m_handler.openUrl(url);
    commonPrint().log((opened ? u"Link opened: "_s : u"Link could not be opened: "_s) + describe(address));
    return opened;
}

} // namespace orv
