#pragma once

// The panel API client: the one HTTP client through which the application talks to the
// service's web panel. It owns the base URL (the selected panel host), the default headers,
// the time-outs, the sign-in token (memory only, never logged or stored), the rule that adds
// the token to panel requests, the retry of requests that failed on the network, the reading
// of the panel's reply envelope, and the turning of every failure into the text screens show.

#include "services/HttpClient.h"
#include "services/PanelRecords.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

class ConfigService;

// The text an operation fails with; screens show text() unchanged.
class PanelFailure : public std::runtime_error {
public:
    explicit PanelFailure(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

class ApiService {
public:
    struct Options {
        // Waits between retries; required, and outlives the client.
        TimerSource* timers = nullptr;
        // The phase limits are silences; the whole of each attempt has a limit too, so a panel
        // that drips a byte a second ends a sign-in with an error. It runs on `timers`.
        HttpTimeouts timeouts { .total = Millis(60'000) };
        // Fetches the remote configuration when the update check finds none yet; none: the
        // deployment's manifest address is used.
        ConfigService* config = nullptr;
        // The name of the plan of a subscription the panel sent without one, looked up at each
        // reply (the catalog's, in the interface language); none: Plan::empty()'s.
        std::function<QString()> unknownPlanName;
    };

    // The largest reply the panel client reads: its records (a plan list, a page of orders)
    // stay far below this.
    static constexpr qint64 kMaxReplySize = 4 * 1024 * 1024;
    // The largest update manifest read: a version, a link and release notes.
    static constexpr qint64 kMaxManifestSize = 1024 * 1024;

    explicit ApiService(const Options& options);

    // "Mozilla/5.0 (<runtime>) Driftmark".
    static QString userAgent();

    void _updateBaseUrl();
    void _configureTimeout();
    void _configureInterceptors();
    std::optional<QString> _getToken() const { return m_token; }
    void clearToken() { m_token.reset(); }
    // Present means signed in.
    const std::optional<QString>& token() const { return m_token; }

    bool _shouldRetry(const HttpError& failure) const;
    QCoro::Task<HttpResponse> _retry(const HttpError& failure);
    // The failure an operation throws for an error met inside it.
    static std::exception_ptr _handleError(std::exception_ptr error, const QString& prefix);

    HttpClient& client() { return m_client; }
    const HttpTimeouts& timeouts() const { return m_options.timeouts; }
    TimerSource& timers() const { return *m_options.timers; }
    void setConfig(ConfigService* config) { m_options.config = config; }
    void setUnknownPlanName(std::function<QString()> name) { m_options.unknownPlanName = std::move(name); }
    QString unknownPlanName() const;

    // --- operations -------------------------------------------------------------------
    QCoro::Task<Json> login(const QString& email, const QString& password);
    // "register" is a reserved word in C++.
    QCoro::Task<Json> register_(const QString& email, const QString& password, const std::optional<QString>& inviteCode,
        const std::optional<QString>& emailCode);
    QCoro::Task<> sendEmailVerify(const QString& email);
    QCoro::Task<> resetPassword(const QString& email, const QString& emailCode, const QString& password);
    QCoro::Task<bool> changePassword(const QString& oldPassword, const QString& newPassword);
    QCoro::Task<UserInfoResponse> fetchUserInfo();
    QCoro::Task<SubscribeResponse> fetchSubscribeInfo();
    QCoro::Task<PlanResponse> fetchPlans();
    QCoro::Task<PlanDetail> fetchPlanDetail(qint64 planId);
    QCoro::Task<Json> checkCoupon(const QString& code, qint64 planId);
    QCoro::Task<QString> createOrder(qint64 planId, const QString& period, const std::optional<QString>& couponCode);
    QCoro::Task<OrderResponse> fetchOrders();
    QCoro::Task<OrderDetail> fetchOrderDetail(const QString& tradeNo);
    QCoro::Task<qint64> checkOrderStatus(const QString& tradeNo);
    QCoro::Task<bool> cancelOrder(const QString& tradeNo);
    QCoro::Task<QList<PaymentMethod>> fetchPaymentMethods();
    // {"type": the panel's payment type (1 when it sends none), "data": the text form of "data"}.
    QCoro::Task<Json> submitPayment(const QString& tradeNo, qint64 method);
    QCoro::Task<QList<Json>> fetchNotices();
    QCoro::Task<QList<Ticket>> fetchTickets();
    QCoro::Task<Ticket> fetchTicketDetail(qint64 ticketId);
    QCoro::Task<bool> createTicket(const QString& subject, qint64 level, const QString& message);
    QCoro::Task<bool> replyTicket(qint64 ticketId, const QString& message);
    QCoro::Task<bool> closeTicket(qint64 ticketId);
    QCoro::Task<QList<TrafficLog>> fetchTrafficLogs();
    QCoro::Task<QList<InviteCode>> fetchInviteCodes();
    QCoro::Task<> createInviteCode();
    QCoro::Task<bool> redeemGiftCard(const QString& giftCardCode);
    QCoro::Task<Json> fetchWithdrawConfig();
    QCoro::Task<bool> submitWithdraw(const QString& withdrawAccount, const QString& withdrawMethod);
    QCoro::Task<bool> transferCommission(qint64 amount);
    QCoro::Task<Json> fetchEmailWhitelistConfig();

    // --- update check -----------------------------------------------------------------
    // The update manifest, normalised ("version", "tag_name", "body" as texts,
    // "download_url" a text or null); none when the manifest could not be fetched.
    QCoro::Task<std::optional<Json>> checkAppUpdate();
    // The same, but a manifest that cannot be fetched (no usable address, no answer, an error
    // reply) throws that failure instead of giving none.
    QCoro::Task<std::optional<Json>> fetchAppUpdate();
    // What the manifest address answered: the record as above, and whether the manifest could
    // be read at all (an unreadable one gives the fallback record, which offers nothing).
    struct UpdateManifest {
        std::optional<Json> record;
        bool readable = true;
    };
    QCoro::Task<UpdateManifest> fetchUpdateManifest();
    // Defaults, then the "macos" override of "platforms"; never fails.
    static Json _extractPlatformSpecificUpdateInfo(const Json& manifest);
    // The text form of a present, non-null value; never fails.
    static std::optional<QString> safeGetString(const Json& map, const char* key);

    // The panel's reply envelope {"data", "message"}: E1 takes a missing "data", E2 does not,
    // E3 also refuses a "message" reply outside status 200. Throws PanelFailure.
    enum class Envelope { E1, E2, E3 };
    static void checkEnvelope(Envelope rule, const HttpResponse& response, const QString& prefix);

private:
    void requireToken(const char* notSignedIn) const;
    QCoro::Task<HttpResponse> send(const HttpRequest& request);

    Options m_options;
    HttpClient m_client;
    std::optional<QString> m_token;
    std::optional<Json> m_emailWhitelistConfig;
};

} // namespace orv
