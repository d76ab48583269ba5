/*
 * Downloads subscriptions under size and time limits, and decides whether a published record is
 * newer than the installed version. A download has its scheme and host checked, then goes through
 * the HTTP client, whose interceptor sets the User-Agent. The update check takes another path: the
 * panel client fetches the manifest, one coroutine compares versions, and a wrapper around it
 * turns a failure into an empty result.
 */
#include "services/Request.h"

#include "model/CommonPrint.h"
#include "model/Other.h"
#include "services/ApiService.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// Writes the current User-Agent into every request just before it is sent.
class UserAgentHook final : public HttpInterceptor {
public:
    explicit UserAgentHook(const std::function<QString()>* source) : m_source(source) {}
    void onRequest(HttpRequest& request) override
    {
        const QString agent = *m_source ? (*m_source)() : QString();
        // Removing the header also drops one already set on the request, so no stale or blank
        // User-Agent goes out.
        if (agent.isEmpty())
            request.removeHeader("User-Agent");
        else
            request.setHeader("User-Agent", agent.toUtf8());
    }

private:
    const std::function<QString()>* m_source;
};

} // namespace

Request::Request(TimerSource& timers, Options options) : m_options(std::move(options))
{
    // Replaces whatever clock the caller's options held, and must come before the timeouts are
    // handed to the client.
    m_options.timeouts.clock = &timers;
    m_client.setTimeouts(m_options.timeouts);
    m_client.setMaxBodySize(kMaxSubscriptionSize);
    if (m_options.proxyDecision)
        m_client.setProxyDecision(m_options.proxyDecision);
    // The hook points into m_options, which is declared before m_client and therefore destroyed
    // after it; keep that member order.
    m_client.addInterceptor(std::make_shared<UserAgentHook>(&m_options.userAgent));
}

ApiService& Request::api()
{
    // Checked on use, not in the constructor, so a client that only downloads can be built without
    // one; qFatal ends the process before the null pointer is dereferenced.
    if (!m_options.api)
        qFatal("The download client was built without the panel client its update check needs");
    return *m_options.api;
}

QCoro::Task<DownloadResponse> Request::getFileResponseForUrl(const QString& urlArgument)
{
    const QString address = urlArgument;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // A profile address comes from a link or a QR code: only the web is fetched, never a
    // local file or another scheme.
    if (scheme != u"http" && scheme != u"https")
        throw ProfileError(scheme.isEmpty()
                               ? u"Only http and https addresses can be downloaded; this address has no scheme"_s
                               : u"Only http and https addresses can be downloaded, not \"%1\""_s.arg(scheme));
    if (url.host().isEmpty())
        throw ProfileError(u"The download address has no host"_s);
    HttpRequest get{.method = "GET", .path = address};
    get.plainText = true;
    QCoro::Task<HttpResponse> downloading = m_client.fetch(get);
    const HttpResponse reply = co_await downloading;
    co_return DownloadResponse{reply.status, reply.headers, reply.raw};
}

std::optional<QString> Request::safeGetString(const Json& map, const char* key)
{
    return ApiService::safeGetString(map, key);
}

QCoro::Task<std::optional<Json>> Request::checkForUpdate()
{
    std::optional<Json> result;
    try {
        QCoro::Task<std::optional<Json>> checking = checkForUpdateOrThrow();
        result = co_await checking;
    } catch (...) {
        result.reset();
    }
    co_return result;
}

QCoro::Task<std::optional<Json>> Request::checkForUpdateOrThrow()
{
    // Stands outside the try below on purpose: a failed fetch reaches the caller, while a failed
    // comparison is caught and offers the record.
    QCoro::Task<ApiService::UpdateManifest> fetching = api().fetchUpdateManifest();
    const ApiService::UpdateManifest manifest = co_await fetching;
    const std::optional<Json>& record = manifest.record;
    // The fallback record of an unreadable manifest (an HTML page, broken JSON) names no
    // published version: nothing is offered, whatever version is installed.
    if (!record || !manifest.readable)
        co_return std::nullopt;
    std::optional<Json> result;
    bool failed = false;
    try {
        // "version" wins; "tag_name" is read only when it yields no text.
        auto published = safeGetString(*record, "version");
        if (!published)
            published = safeGetString(*record, "tag_name");
        QString installed = m_options.installedVersion ? m_options.installedVersion() : QString();
        if (published && installed.trimmed().isEmpty()) {
            // Nothing to compare with is no failed comparison: no update is offered.
            commonPrint().log(u"The installed version is not known; no update is offered"_s);
            co_return std::nullopt;
        }
        if (published) {
            QString latest = *published;
            // Removes every lowercase v on both sides, so a "v1.3.0" tag and an installed "1.3.0"
            // compare as equal and offer nothing.
            latest.remove(u'v');
            installed.remove(u'v');
            if (Other::compareVersions(latest.trimmed(), installed.trimmed()) > 0) {
                Json copy = *record;
                // Fills in "tag_name" only when absent: the text "1.3.0" gives "v1.3.0", and a
                // number 2 gives "v2" through dump().
                if (!copy.contains("tag_name") && copy.contains("version"))
                    copy["tag_name"] = "v" + (copy["version"].is_string() ? copy["version"].get<std::string>()
                                                                           : copy["version"].dump());
                if (!copy.contains("body"))
                    copy["body"] = copy.contains("changelog") ? copy["changelog"] : Json("新版本发布");
                result = std::move(copy);
            }
        }
    } catch (...) {
        failed = true;
    }
    // A comparison that cannot be made hands the record on as an update.
    if (failed)
        co_return record;
    // Empty when neither key gave a version or the published one is not newer.
    co_return result;
}

} // namespace orv
