#pragma once

// The subscription download client and the update comparison. Downloads carry the User-Agent
// subscription servers expect from the proxy core (read anew for every request), go direct or
// through the running core per request, and have no base URL, token or retry of their own.

#include "model/Json.h"
#include "model/ProfileServices.h"
#include "services/HttpClient.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace orv {

class ApiService;

class Request final : public SubscriptionDownloader {
public:
    struct Options {
        // The User-Agent of downloads (the global one of the core settings, else the client's
        // default core User-Agent); none sent while unset or empty.
        std::function<QString()> userAgent;
        // The installed version; none or empty while the package information is not known.
        std::function<QString()> installedVersion;
        // The routing of downloads; the application's proxy factory when unset.
        HttpClient::ProxyDecision proxyDecision;
        // The panel client that fetches the update manifest; an update check without one is a
        // fault of the wiring.
        ApiService* api = nullptr;
        // The connect phase takes in the TLS handshake and a proxy's CONNECT, so it has a limit
        // of its own: a server that accepts and never handshakes must not hold a download (and
        // the import overlay over the home screen) for ever. The phase limits are silences, so
        // the whole download has a limit too: a server that drips a byte a second ends there.
        HttpTimeouts timeouts{.connect = Millis(30'000), .send = Millis(35'000), .receive = Millis(40'000), .total = Millis(120'000)};
    };

    // The largest subscription read: real ones, a few thousand proxies, stay at a few megabytes.
    static constexpr qint64 kMaxSubscriptionSize = 16 * 1024 * 1024;

    // `timers`: the clock of the whole download's limit; it outlives the client.
    explicit Request(TimerSource& timers) : Request(timers, Options{}) {}
    Request(TimerSource& timers, Options options);

    // GET of an http or https URL, unchanged; any other address is refused. Replies outside
    // 2xx, time-outs and connection failures reach the caller as the client's HttpError.
    QCoro::Task<DownloadResponse> getFileResponseForUrl(const QString& url) override;

    // The update record when the published version is newer than the installed one.
    QCoro::Task<std::optional<Json>> checkForUpdate();
    // The same, but a manifest that cannot be fetched throws that failure instead of counting
    // as "no update", for the callers that tell the user why the check failed.
    QCoro::Task<std::optional<Json>> checkForUpdateOrThrow();

    static std::optional<QString> safeGetString(const Json& map, const char* key);

    HttpClient& client() { return m_client; }
    const HttpTimeouts& timeouts() const { return m_client.timeouts(); }

private:
    ApiService& api();

    Options m_options;
    HttpClient m_client;
};

} // namespace orv
