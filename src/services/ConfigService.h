#pragma once

// Remote configuration and panel-host selection. The client carries no panel address: it reads
// the remote configuration from the deployment's sources (http(s) URLs first, then DNS names
// whose TXT records, fetched over DNS-over-HTTPS, carry it) and selects the first listed panel
// host that answers.

#include "services/HttpClient.h"
#include "services/PanelRecords.h"

#include <QCoroTask>

#include <optional>

namespace orv {

class ApiService;

class ConfigService {
public:
    struct Options {
        QList<QString> sources;
        // The two resolvers' base URLs, asked in this order.
        QList<QString> resolvers;
        // Each attempt has a limit on the whole too, on the panel client's timer source.
        HttpTimeouts timeouts { .total = Millis(30'000) };
    };

    // The largest remote configuration (or resolver answer) read: a few hosts and addresses.
    static constexpr qint64 kMaxConfigSize = 1024 * 1024;

    // `api`: the panel client that follows the selected host; it outlives this service.
    // The deployment's sources and resolvers, read at each fetch.
    explicit ConfigService(ApiService& api);
    ConfigService(ApiService& api, Options options);

    // What this run learnt; never persisted. The panel client and the pages read it here.
    std::optional<RemoteConfig> cachedRemoteConfig;
    std::optional<QString> selectedApiHost;
    std::optional<QString> availabilityErrorCode;

    QCoro::Task<RemoteConfig> fetchConfig();
    QCoro::Task<std::optional<QString>> findAvailableHost();
    QCoro::Task<bool> checkAvailability();

    QCoro::Task<std::optional<RemoteConfig>> _fetchFromUrl(const QString& entry);
    QCoro::Task<std::optional<RemoteConfig>> _fetchFromDnsTxtRecord(const QString& name);
    QCoro::Task<std::optional<RemoteConfig>> _fetchFromAliDnsTxtRecord(const QString& name);
    QCoro::Task<std::optional<RemoteConfig>> _fetchFromGoogleDnsTxtRecord(const QString& name);
    static std::optional<RemoteConfig> _processDnsTxtResponse(const Json& reply);
    // Base64 first, plain JSON as the fallback; gives a JSON object or nothing.
    static std::optional<Json> _decodeConfigData(const Json& data);
    QCoro::Task<std::optional<QString>> _checkHost(const QString& host);

    HttpClient& client() { return m_client; }

private:
    QCoro::Task<std::optional<RemoteConfig>> askResolver(const QString& base, const QString& name);
    QList<QString> sources() const;
    QString resolver(qsizetype index) const;

    ApiService& m_api;
    Options m_options;
    bool m_deploymentSources = false;
    HttpClient m_client;
};

class InitService {
public:
    // Waits a second, then checks availability; logs, never fails.
    QCoro::Task<> initApp(ConfigService& service, TimerSource& timers) const;
};

} // namespace orv
