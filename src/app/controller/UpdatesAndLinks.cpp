/*
 * Shows two kinds of outside input in a rich-text dialog and acts on them only after a yes: a
 * release manifest, whose download is then opened, and an install link, which goes to the profile
 * operations. Text from outside is escaped before it enters the dialog's markup, and an address
 * must pass isWebUrl before it is opened or offered. Links arrive only after initLink has
 * registered the listener; a manifest comes from autoCheckUpdate or straight from a caller of
 * checkUpdateResultHandle.
 */
#include "app/controller/UpdatesAndLinks.h"

#include "app/controller/ProfileOperations.h"

#include "bridge/LinkManager.h"

#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/Other.h"

#include <QUrl>

#include <exception>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// The fallback replaces only a missing or null value; an empty string in the map comes back empty.
QString textOf(const QVariantMap& map, const QString& key, const QString& fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->isNull() || !it->isValid())
        return fallback;
    return it->toString();
}

} // namespace

UpdatesAndLinks::UpdatesAndLinks(StateProviders& providers, ProfileOperations& profiles, UpdatesAndLinksDeps deps)
    : m_providers(providers), m_global(providers.global), m_profiles(profiles), m_deps(std::move(deps))
{
}

bool UpdatesAndLinks::isWebUrl(const QString& url)
{
    // Strict parsing rejects malformed text instead of repairing it, and the host check rejects an
    // address such as "https:" with nothing behind it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

QCoro::Task<> UpdatesAndLinks::autoCheckUpdate()
{
    if (!m_providers.appSetting.state().autoCheckUpdate || !m_deps.updateChecker)
        co_return;
    auto checking = m_deps.updateChecker->checkForUpdate();
    const std::optional<QVariantMap> manifest = co_await checking;
    // handleError stays false here, so an automatic check that brings no manifest ends without a
    // message.
    auto handling = checkUpdateResultHandle(manifest);
    co_await handling;
}

// handleError decides whether a missing manifest or an exception is shown to the user; without it
// both end silently.
QCoro::Task<> UpdatesAndLinks::checkUpdateResultHandle(const std::optional<QVariantMap>& dataRef, bool handleError)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): held across its waits
    const std::optional<QVariantMap> data = dataRef;
    if (!data) {
        if (handleError)
            detach(m_global.showMessage(catalog(u"checkUpdate"_s), catalog(u"checkUpdateError"_s)));
        co_return;
    }
    std::exception_ptr failure;
    try {
        const QString tagName = textOf(*data, u"tag_name"_s, u"新版本"_s);
        const QString body = textOf(*data, u"body"_s, u"有新版本可用"_s);
        const QString downloadUrl = textOf(*data, u"download_url"_s, QString());
        const QStringList lines = Other::parseReleaseBody(body);
        // The dialog shows rich text: everything from the manifest is escaped. The version line
        // is in the kit's headline-small style (24 px, regular weight), the rest in the dialog's
        // body style.
        QString message = u"<span style=\"font-size:24px; font-weight:400\">"_s + tagName.toHtmlEscaped()
            + u" (macOS) <br></span>"_s + u"<br>"_s;
        for (const QString& line : lines)
            message += u"- "_s + line.toHtmlEscaped() + u" <br>"_s;
        auto asking = m_global.showRichMessage(catalog(u"discoverNewVersion"_s), message, catalog(u"goDownload"_s));
        const std::optional<bool> answer = co_await asking;
        // A dialog that returns no value counts as a no.
        if (answer != true)
            co_return;
        // Asked after the dialog's wait, during which the view may have been unmounted.
        const bool mounted = m_deps.view && m_deps.view->isMounted();
        if (downloadUrl.isEmpty()) {
            if (mounted)
                m_deps.view->showSnackBar(u"更新接口未提供macOS平台的下载链接"_s, Millis(3000));
            co_return;
        }
        // Stays false for an address that is not a web one, a missing launcher, a link that cannot
        // be launched and a failed launch, so all four end in the same message.
        bool opened = false;
        // Only web addresses are opened: the manifest comes from outside.
        if (isWebUrl(downloadUrl) && m_deps.urlLauncher) {
            const QUrl url(downloadUrl, QUrl::StrictMode);
            auto checkingLink = m_deps.urlLauncher->canLaunchUrl(url);
            const bool can = co_await checkingLink;
            if (can) {
                auto launching = m_deps.urlLauncher->launchUrl(url);
                opened = co_await launching;
            }
        }
        // The mounted state is asked again, since the launcher calls above may have waited too.
        if (!opened && m_deps.view && m_deps.view->isMounted())
            m_deps.view->showSnackBar(catalog(u"unableToOpenLink"_s), Millis(3000));
    } catch (...) {
        // Kept so that the message is built after the handler has ended.
        failure = std::current_exception();
    }
    if (failure && handleError)
        detach(
            m_global.showMessage(catalog(u"checkUpdate"_s), u"处理更新信息失败: "_s + GlobalState::errorText(failure)));
}

void UpdatesAndLinks::initLink()
{
    if (!m_deps.linkManager)
        return;
    // The listener holds this object's address, so the object must live as long as the manager may
    // call it. The callback cannot wait, hence the detached task.
    m_deps.linkManager->initAppLinksListen([this](const QString& url) { detach(handleInstallLink(url)); });
}

QCoro::Task<> UpdatesAndLinks::handleInstallLink(const QString& urlRef)
{
    // A copy, because the address is used again after the dialog's wait.
    const QString url = urlRef;
    if (!isWebUrl(url)) {
        commonPrint().log(lcProfiles(), u"install link refused: not a web address"_s);
        co_return;
    }
    const QString colour = m_deps.view ? m_deps.view->primaryColorName() : QString();
    // Both %1 marks take the same colour: "#336699" colours the text and its underline alike.
    // Without a colour only the underline is set.
    const QString style = colour.isEmpty() ? u"text-decoration: underline"_s
                                           : u"color: %1; text-decoration: underline; text-decoration-color: %1"_s.arg(colour);
    const QString message = catalog(u"doYouWantToPass"_s).toHtmlEscaped() + u"<span style=\""_s + style + u"\"> "_s
        + url.toHtmlEscaped() + u" </span>"_s + QString(catalog(u"create"_s) + catalog(u"profile"_s)).toHtmlEscaped();
    auto asking = m_global.showRichMessage(catalog(u"add"_s) + catalog(u"profile"_s), message);
    const std::optional<bool> answer = co_await asking;
    // Detached, so this handler ends without waiting for the profile to be added.
    if (answer == true)
        detach(m_profiles.addProfileFormURL(url));
}

} // namespace orv
