/*
 * Talks to the panel's HTTP API, one coroutine per operation. An operation hands guard a body that
 * builds a request, awaits send, checks the reply and converts its JSON; those for a signed-in
 * user first require a token, which login stores. PanelInterceptor sets the Authorization header
 * and passes network failures to _retry. What the body throws comes back to guard, which uses the
 * operation's fixed text if it has one for that error and _handleError's result otherwise.
 */
#include "services/ApiService.h"

#include "model/CommonPrint.h"
#include "model/Future.h"
#include "services/ConfigService.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <functional>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// The explicit length keeps text that follows an embedded NUL.
QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The result is UTF-8, which Json needs: its dump() throws on invalid UTF-8.
std::string toStd(const QString& s)
{
    return s.toStdString();
}

// A member of a reply body; null when the body is no object or lacks it.
const Json& member(const Json& body, const char* key)
{
    // Static because the function returns a reference, which must outlive the call. A member that
    // is found is a reference into `body`, so the reply must stay alive while it is used. An
    // explicit JSON null reads the same as a missing member.
    static const Json null;
    if (!body.is_object())
        return null;
    const auto it = body.find(key);
    return it == body.end() ? null : *it;
}

// A string comes without its quotes, anything else as JSON text: "abc" gives abc, 42 gives 42 and
// {"a":1} stays {"a":1}.
QString textForm(const Json& value)
{
    return value.is_string() ? toQ(value.get<std::string>()) : toQ(value.dump());
}

// Throws, so a coroutine body can end in it instead of a co_return. guard catches the failure and,
// unless an override replaces it, puts the operation's prefix before the text.
[[noreturn]] void fail(const QString& text)
{
    throw PanelFailure(text);
}

// The message of a body, else a fallback.
QString messageOr(const Json& body, const QString& fallback)
{
    const Json& message = member(body, "message");
    // A message that is not a string is still shown, as its JSON text.
    return message.is_null() ? fallback : textForm(message);
}

// Strict on purpose of meaning: 1 and "true" are refused, with the value quoted in the failure. A
// JSON false passes and is returned as the panel's answer.
bool asFlag(const Json& value)
{
    if (!value.is_boolean())
        fail(u"expected a flag, got "_s + textForm(value));
    return value.get<bool>();
}

// Hands its argument back by reference, valid only while the reply lives; callers copy it out
// before their coroutine ends.
const Json& asObject(const Json& value)
{
    if (!value.is_object())
        fail(u"expected an object, got "_s + textForm(value));
    return value;
}

// An empty array passes, so a user without entries gets an empty list and no failure.
const Json& asList(const Json& value)
{
    if (!value.is_array())
        fail(u"expected a list, got "_s + textForm(value));
    return value;
}

// A value as it stands in a query: a trade number holding "&" or "#" stays one value.
QString queryValue(const QString& value)
{
    // Percent-encoded text is plain ASCII, so Latin-1 loses nothing: "A&1" becomes "A%261".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// `acceptAll` asks the client to hand back replies with an error status too, so that the operation
// can read the status and the panel's message itself.
HttpRequest get(const char* path, bool acceptAll = false)
{
    return HttpRequest{.method = "GET", .path = QString::fromLatin1(path), .acceptAllStatuses = acceptAll};
}

// The path goes out as given, query included, so text put into the query must have gone through
// queryValue first.
HttpRequest getWith(const QString& path, bool acceptAll = false)
{
    return HttpRequest{.method = "GET", .path = path, .acceptAllStatuses = acceptAll};
}

HttpRequest postJson(const char* path, const Json& body, bool acceptAll = false)
{
    const std::string text = body.dump();
    return HttpRequest{.method = "POST",
                       .path = QString::fromLatin1(path),
                       .headers = {{"Content-Type", "application/json"}},
                       .body = QByteArray(text.data(), qsizetype(text.size())),
                       .acceptAllStatuses = acceptAll};
}

// Keys and values are encoded separately, so a "&" or "=" inside a value cannot split the body. An
// empty value is still sent: code = "" gives "code=".
HttpRequest postForm(const char* path, const QList<std::pair<QString, QString>>& fields, bool acceptAll = false)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        // The separator is added only once something has been written: "a=1", then "a=1&b=2".
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return HttpRequest{.method = "POST",
                       .path = QString::fromLatin1(path),
                       .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                       .body = body,
                       .acceptAllStatuses = acceptAll};
}

// A failure an operation reports with a fixed text instead of the usual rule.
using Override = std::function<std::optional<QString>(const std::exception_ptr&)>;

template <class T>
QCoro::Task<T> guard(const QString& prefixArgument, const std::function<QCoro::Task<T>()>& bodyArgument,
                     const Override& overrideArgument = {})
{
    // The arguments are references to the caller's temporaries, which are gone once guard first
    // suspends, so the coroutine frame keeps copies. `body` must also outlive the task it starts:
    // a lambda coroutine reads its captures from the lambda object, not from its own frame.
    const QString prefix = prefixArgument;
    const std::function<QCoro::Task<T>()> body = bodyArgument;
    const Override override = overrideArgument;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            QCoro::Task<T> running = body();
            co_await running;
            co_return;
        } else {
            QCoro::Task<T> running = body();
            co_return co_await running;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The override sees the error as it was thrown, before the usual rule has changed its type or
    // text. Returning none leaves the error to that rule.
    if (override)
        if (auto text = override(error))
            throw PanelFailure(*text);
    // Each branch of _handleError gives an exception, as rethrow_exception needs: a null pointer
    // here would be undefined behaviour.
    std::rethrow_exception(ApiService::_handleError(error, prefix));
}

template <class E>
bool holds(const std::exception_ptr& error)
{
    // An exception_ptr shows its type only by being rethrown. Types derived from E match as well;
    // the pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

Future<bool> waitFor(TimerSource& timers, Millis delay)
{
    Completer<bool> done;
    // The callback keeps its own copy of the completer, so the future can still be completed after
    // this function has returned.
    timers.start(delay, [done] { done.complete(true); });
    return done.future();
}

// The Authorization rule before sending, the retry rule on failure.
class PanelInterceptor final : public HttpInterceptor {
public:
    explicit PanelInterceptor(ApiService* api) : m_api(api) {}

    void onRequest(HttpRequest& request) override
    {
        // Read for each request, so a repeated one carries the token of that moment, not the one
        // it first went out with.
        const auto token = m_api->_getToken();
        const QUrl base(m_api->client().baseUrl());
        // Only requests to the panel's own host carry the token; for another host the header is
        // removed even if the caller had set it. The empty-host test matters while no base address
        // is set: otherwise a request without a host would match it. Host names are compared
        // without regard to case.
        if (token && !base.host().isEmpty() && request.url.host().compare(base.host(), Qt::CaseInsensitive) == 0)
            request.setHeader("Authorization", token->toUtf8());
        else
            request.removeHeader("Authorization");
    }

    QCoro::Task<HttpResponse> onError(const HttpError& error) override
    {
        // Copied because the wait inside _retry can outlast the reference.
        const HttpError failure = error;
        if (!m_api->_shouldRetry(failure))
            throw failure;
        // The repeated request goes through the same client, so if it fails too, its error comes
        // back here with a higher retryCount, until _retry gives up.
        QCoro::Task<HttpResponse> retrying = m_api->_retry(failure);
        co_return co_await retrying;
    }

private:
    ApiService* m_api;
};

} // namespace

ApiService::ApiService(const Options& options)
    : m_options(options)
{
    // _retry uses the timer source without a check of its own, so a missing one stops the process
    // here and not at the first network failure.
    if (!m_options.timers)
        qFatal("The panel client was built without a timer source");
    // Without a clock of their own, the timeouts run on the same source as the waits between
    // attempts.
    if (!m_options.timeouts.clock)
        m_options.timeouts.clock = m_options.timers;
    _updateBaseUrl();
    _configureTimeout();
    _configureInterceptors();
}

QString ApiService::userAgent()
{
    // qVersion() is the version of the Qt library loaded at run time, which can differ from the
    // one built against.
    return u"Mozilla/5.0 (Qt "_s + QString::fromLatin1(qVersion()) + u") Driftmark"_s;
}

void ApiService::_updateBaseUrl()
{
    // With no configuration or no chosen host the base address is empty, and PanelInterceptor then
    // attaches no token.
    m_client.setBaseUrl(m_options.config ? m_options.config->selectedApiHost.value_or(QString()) : QString());
    m_client.setDefaultHeaders({{"Content-Type", "application/json"},
                                {"Accept", "application/json"},
                                {"User-Agent", userAgent().toUtf8()}});
}

void ApiService::_configureTimeout()
{
    m_client.setTimeouts(m_options.timeouts);
    // Panel replies are small records; anything near this is not a panel speaking.
    m_client.setMaxBodySize(kMaxReplySize);
}

void ApiService::_configureInterceptors()
{
    // Cleared first, so configuring twice still leaves one interceptor; two would each repeat the
    // same failed request.
    m_client.clearInterceptors();
    // The interceptor holds a plain pointer to this service, so the service must stay at its
    // address while the client uses it.
    m_client.addInterceptor(std::make_shared<PanelInterceptor>(this));
}

bool ApiService::_shouldRetry(const HttpError& failure) const
{
    // Only failures of the connection count. An error that merely reports a bad status has none of
    // these kinds and, unless socketError is set, is passed on at once.
    const bool network = failure.kind == HttpErrorKind::connectTimeout || failure.kind == HttpErrorKind::sendTimeout
                         || failure.kind == HttpErrorKind::receiveTimeout
                         || failure.kind == HttpErrorKind::connectionError || failure.socketError;
    if (!network)
        return false;
    // A request that changes something is sent again only when the server certainly never got
    // it: an order, a payment or a transfer must not run twice.
    const bool idempotent = failure.request.method == "GET" || failure.request.method == "HEAD";
    // A GET that timed out while receiving is sent again. A POST with the same failure is not if
    // it reached the server, but is if the connection was never made.
    return idempotent || !failure.reachedServer;
}

QCoro::Task<HttpResponse> ApiService::_retry(const HttpError& error)
{
    const HttpError failure = error;
    // The count travels in the request itself, so it survives the way through the client and back
    // to onError. 0, 1 and 2 lead to another attempt, 3 ends it: at most four sends in all.
    const int attempts = failure.request.retryCount;
    if (attempts >= 3) {
        HttpError exhausted(HttpErrorKind::other, failure.request, u"请求失败，已重试3次"_s);
        throw exhausted;
    }
    HttpRequest again = failure.request;
    again.retryCount = attempts + 1;
    // The query is cut from the logged address, so trade numbers and ids in it stay out of the
    // log.
    commonPrint().log(lcPanelHttp(),
        u"请求失败，%1 秒后第 %2 次重试: "_s.arg(attempts + 1).arg(attempts + 1) + QString::fromLatin1(again.method)
            + u' ' + again.url.toString(QUrl::RemoveQuery));
    // The wait grows with the count: 1 s, 2 s, then 3 s, so a request that fails each time spends
    // 6 s waiting in total.
    Future<bool> waiting = waitFor(*m_options.timers, Millis((attempts + 1) * 1000));
    co_await waiting;
    QCoro::Task<HttpResponse> fetching = m_client.fetch(again);
    co_return co_await fetching;
}

std::exception_ptr ApiService::_handleError(std::exception_ptr error, const QString& prefix)
{
    // Rethrown to sort it by type. The specific handlers stand before std::exception, so it cannot
    // take an error meant for them.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        // A message in the body of an error reply is the panel's own explanation and is shown
        // alone, without the prefix. Otherwise the client's description follows the prefix.
        if (e.response) {
            const Json& message = member(e.response->data, "message");
            if (!message.is_null())
                return std::make_exception_ptr(PanelFailure(textForm(message)));
        }
        return std::make_exception_ptr(PanelFailure(prefix + u": "_s + e.description));
    } catch (const PanelException&) {
        // Passed on as it is, so callers can still tell this type from a PanelFailure.
        return error;
    } catch (const PanelFailure& e) {
        // Texts from fail() arrive here: prefix "P" and text "x" become "P: x".
        return std::make_exception_ptr(PanelFailure(prefix + u": "_s + e.text()));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(PanelFailure(prefix + u": "_s + QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(PanelFailure(prefix + u": unknown error"_s));
    }
}

void ApiService::requireToken(const char* notSignedIn) const
{
    // Called before a request is built, so nothing is sent without a token. It tests only that
    // there is one; whether the panel still accepts it shows in the reply.
    if (!_getToken())
        fail(QString::fromUtf8(notSignedIn));
}

QCoro::Task<HttpResponse> ApiService::send(const HttpRequest& request)
{
    return m_client.fetch(request);
}

void ApiService::checkEnvelope(Envelope rule, const HttpResponse& response, const QString& prefix)
{
    const Json& body = response.data;
    // A null body counts as no reply at all and fails under each rule, even with status 200.
    const bool present = !body.is_null();
    const Json& message = member(body, "message");
    const Json& data = member(body, "data");
    if (present && !message.is_null()) {
        // A message alone is no refusal, since successful replies may carry one; it becomes the
        // failure text when data is null. E3 also refuses on a status other than 200. It is the
        // rule used with requests that accept all statuses: {"message":"x","data":1} with status
        // 400 fails with "x" under E3, but with the general text under E1 and E2.
        const bool refuse = rule == Envelope::E3 ? (data.is_null() || response.status != 200) : data.is_null();
        if (refuse)
            fail(textForm(message));
    }
    // E1 does without data: {} with status 200 passes it but fails E2 and E3. A data of false is
    // not null and passes all three.
    const bool ok = response.status == 200 && present && (rule == Envelope::E1 || !data.is_null());
    if (!ok)
        fail(prefix + u"，服务器返回异常数据"_s);
}

// --- sign-in and account ---------------------------------------------------------------

QCoro::Task<Json> ApiService::login(const QString& email, const QString& password)
{
    const QString prefix = u"登录失败"_s;
    return guard<Json>(
        prefix,
        [this, email, password]() -> QCoro::Task<Json> {
            // The password goes as typed: registration and reset keep edge blanks, so must sign-in.
            Json body = Json::object();
            // Only sign-in trims the address; registration, verification and reset send it as
            // passed.
            body["email"] = toStd(email.trimmed());
            body["password"] = toStd(password);
            // No token is required, since this call is what obtains one. All statuses are
            // accepted, so a refused sign-in can still show the panel's message.
            QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/passport/auth/login", body, true));
            const auto r = co_await sending;
            const Json& data = member(r.data, "data");
            const Json& auth = member(data, "auth_data");
            // Success is decided by a non-empty auth_data string. An empty one is treated as a
            // failed sign-in, so it never becomes the token.
            if (data.is_object() && auth.is_string() && !auth.get<std::string>().empty()) {
                // Set only after the checks, so a failed sign-in leaves the token as it was.
                m_token = toQ(auth.get<std::string>());
                co_return data;
            }
            fail(messageOr(r.data, u"登录失败，请稍后重试"_s));
        },
        [](const std::exception_ptr& error) -> std::optional<QString> {
            // Only the three timeouts get the fixed text. Whatever else is caught here may be
            // dropped, because guard still holds the original error and applies the usual rule to
            // it.
            try {
                std::rethrow_exception(error);
            } catch (const HttpError& e) {
                if (e.kind == HttpErrorKind::connectTimeout || e.kind == HttpErrorKind::sendTimeout
                    || e.kind == HttpErrorKind::receiveTimeout)
                    return u"网络连接超时，请检查网络后重试"_s;
            } catch (...) {
            }
            return std::nullopt;
        });
}

// The underscore is needed because `register` is a reserved word in C++.
QCoro::Task<Json> ApiService::register_(const QString& email, const QString& password,
    const std::optional<QString>& inviteCode, const std::optional<QString>& emailCode)
{
    return guard<Json>(u"注册失败"_s, [this, email, password, inviteCode, emailCode]() -> QCoro::Task<Json> {
        // Codes that were not given are sent as empty fields, so the form has the same four keys
        // each time.
        HttpRequest request = postForm("/api/v1/passport/auth/register",
                                              {{u"email"_s, email},
                                               {u"password"_s, password},
                                               {u"invite_code"_s, inviteCode.value_or(QString())},
                                               {u"email_code"_s, emailCode.value_or(QString())}},
                                              true);
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        if (member(r.data, "data").is_null())
            fail(messageOr(r.data, u"注册失败，请稍后重试"_s));
        // The caller gets the whole body, where login returns only its data.
        co_return r.data;
    });
}

QCoro::Task<> ApiService::sendEmailVerify(const QString& email)
{
    return guard<void>(u"发送验证码失败"_s, [this, email]() -> QCoro::Task<> {
        HttpRequest request = postForm("/api/v1/passport/comm/sendEmailVerify",
                                              {{u"email"_s, email}, {u"recaptcha_data"_s, QString()}}, true);
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        // A 200 without data is still a failure. For other statuses the fallback names the code,
        // as in "服务器错误 (500)", when the panel sent no message.
        if (r.status == 200) {
            if (member(r.data, "data").is_null())
                fail(messageOr(r.data, u"发送验证码失败"_s));
            co_return;
        }
        fail(messageOr(r.data, u"服务器错误 (%1)"_s.arg(r.status)));
    });
}

QCoro::Task<> ApiService::resetPassword(const QString& email, const QString& emailCode, const QString& password)
{
    return guard<void>(u"重置密码失败"_s, [this, email, emailCode, password]() -> QCoro::Task<> {
        HttpRequest request = postForm(
            "/api/v1/passport/auth/forget",
            {{u"email"_s, email}, {u"password"_s, password}, {u"email_code"_s, emailCode}}, true);
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        if (!member(r.data, "data").is_null())
            co_return;
        // Made once, so the log and the failure carry the same words; guard adds its prefix only
        // to the second.
        const QString text = messageOr(r.data, u"重置密码失败，请稍后重试"_s);
        commonPrint().log(lcPanelHttp(), u"重置密码失败: "_s + text);
        fail(text);
    });
}

QCoro::Task<bool> ApiService::changePassword(const QString& oldPassword, const QString& newPassword)
{
    return guard<bool>(u"修改密码失败"_s, [this, oldPassword, newPassword]() -> QCoro::Task<bool> {
        requireToken("未登录，无法修改密码");
        Json body = Json::object();
        body["old_password"] = toStd(oldPassword);
        body["new_password"] = toStd(newPassword);
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/changePassword", body, true));
        const auto r = co_await sending;
        // Only the JSON value true counts. A missing data, 1 or "true" compares unequal and leads
        // to the failure below.
        if (member(r.data, "data") == Json(true))
            co_return true;
        fail(messageOr(r.data, u"修改密码失败"_s));
    });
}

QCoro::Task<UserInfoResponse> ApiService::fetchUserInfo()
{
    const QString prefix = u"获取用户信息失败"_s;
    return guard<UserInfoResponse>(prefix, [this, prefix]() -> QCoro::Task<UserInfoResponse> {
        requireToken("未登录，无法获取用户信息");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/info"));
        const auto r = co_await sending;
        // E1 lets a reply without data through, and the whole body goes to fromJson, which has to
        // deal with that case.
        checkEnvelope(Envelope::E1, r, prefix);
        co_return UserInfoResponse::fromJson(r.data);
    });
}

QString ApiService::unknownPlanName() const
{
    // Asked at each fetch and not stored, so a name that changes while running is picked up.
    // Without the option the empty plan's name is used.
    return m_options.unknownPlanName ? m_options.unknownPlanName() : Plan::empty().name;
}

QCoro::Task<SubscribeResponse> ApiService::fetchSubscribeInfo()
{
    const QString prefix = u"获取订阅信息失败"_s;
    return guard<SubscribeResponse>(prefix, [this, prefix]() -> QCoro::Task<SubscribeResponse> {
        requireToken("未登录，无法获取订阅信息");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/getSubscribe"));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E1, r, prefix);
        co_return SubscribeResponse::fromJson(r.data, unknownPlanName());
    });
}

// --- plans, coupons, orders, payment -----------------------------------------------------

QCoro::Task<PlanResponse> ApiService::fetchPlans()
{
    return guard<PlanResponse>(u"获取套餐数据失败"_s, [this]() -> QCoro::Task<PlanResponse> {
        requireToken("未登录，无法获取套餐数据");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/plan/fetch"));
        const auto r = co_await sending;
        // Only the outer shape is checked here; what the object must contain is left to
        // PlanResponse::fromJson.
        co_return PlanResponse::fromJson(asObject(r.data));
    });
}

QCoro::Task<PlanDetail> ApiService::fetchPlanDetail(qint64 planId)
{
    return guard<PlanDetail>(u"获取套餐详情失败"_s, [this, planId]() -> QCoro::Task<PlanDetail> {
        requireToken("未登录，无法获取套餐详情");
        // The same path as fetchPlans; the id narrows the reply to one plan. A number needs no
        // encoding in a query.
        QCoro::Task<HttpResponse> sending = send(getWith(u"/api/v1/user/plan/fetch?id="_s + QString::number(planId)));
        const auto r = co_await sending;
        if (r.status != 200)
            fail(u"获取套餐详情失败: "_s + QString::number(r.status));
        const Json& data = member(r.data, "data");
        // Null is tested before the shape so that the two cases get different texts: a missing
        // data gives this one, a data of [] the next.
        if (data.is_null())
            fail(u"获取套餐详情失败: 数据格式错误"_s);
        if (!data.is_object())
            fail(u"解析套餐详情数据失败，请联系客服"_s);
        co_return PlanDetail::fromJson(data);
    });
}

QCoro::Task<Json> ApiService::checkCoupon(const QString& code, qint64 planId)
{
    const QString prefix = u"检查优惠券失败"_s;
    return guard<Json>(prefix, [this, code, planId, prefix]() -> QCoro::Task<Json> {
        requireToken("未登录，无法检查优惠券");
        Json body = Json::object();
        body["code"] = toStd(code);
        // Sent as a JSON number, whereas createOrder's form carries the same id as decimal text.
        body["plan_id"] = planId;
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/coupon/check", body));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        co_return asObject(member(r.data, "data"));
    });
}

QCoro::Task<QString> ApiService::createOrder(
    qint64 planId, const QString& period, const std::optional<QString>& couponCode)
{
    const QString prefix = u"创建订单失败"_s;
    return guard<QString>(
        prefix,
        [this, planId, period, couponCode, prefix]() -> QCoro::Task<QString> {
            requireToken("未登录，无法创建订单");
            HttpRequest request = postForm("/api/v1/user/order/save",
                                                  {{u"period"_s, period},
                                                   {u"plan_id"_s, QString::number(planId)},
                                                   {u"coupon_code"_s, couponCode.value_or(QString())}},
                                                  true);
            QCoro::Task<HttpResponse> sending = send(request);
            const auto r = co_await sending;
            // E3 with all statuses accepted: a refused order shows the panel's reason even when it
            // comes with an error status.
            checkEnvelope(Envelope::E3, r, prefix);
            // The trade number is returned as text whether the panel sends it as a string or as a
            // number: 2024 gives "2024".
            co_return textForm(member(r.data, "data"));
        },
        [](const std::exception_ptr& error) -> std::optional<QString> {
            // Covers a request that failed in the client, including one whose attempts ran out. A
            // refusal by the panel is a PanelFailure, so it keeps its own reason.
            if (holds<HttpError>(error))
                return u"创建订单失败，请检查网络连接或稍后重试"_s;
            return std::nullopt;
        });
}

QCoro::Task<OrderResponse> ApiService::fetchOrders()
{
    const QString prefix = u"获取订单数据失败"_s;
    return guard<OrderResponse>(prefix, [this, prefix]() -> QCoro::Task<OrderResponse> {
        requireToken("未登录，无法获取订单数据");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/order/fetch"));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        // The list's type reads the whole body, while fetchOrderDetail hands over only the data
        // member.
        co_return OrderResponse::fromJson(r.data);
    });
}

QCoro::Task<OrderDetail> ApiService::fetchOrderDetail(const QString& tradeNo)
{
    const QString prefix = u"获取订单详情失败"_s;
    return guard<OrderDetail>(prefix, [this, tradeNo, prefix]() -> QCoro::Task<OrderDetail> {
        requireToken("未登录，无法获取订单详情");
        // The trade number is free text here, so it is encoded; the result is read under E3
        // because error statuses are accepted.
        QCoro::Task<HttpResponse> sending
            = send(getWith(u"/api/v1/user/order/detail?trade_no="_s + queryValue(tradeNo), true));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E3, r, prefix);
        co_return OrderDetail::fromJson(member(r.data, "data"));
    });
}

QCoro::Task<qint64> ApiService::checkOrderStatus(const QString& tradeNo)
{
    const QString prefix = u"检查订单状态失败"_s;
    return guard<qint64>(prefix, [this, tradeNo, prefix]() -> QCoro::Task<qint64> {
        requireToken("未登录，无法检查订单状态");
        QCoro::Task<HttpResponse> sending
            = send(getWith(u"/api/v1/user/order/check?trade_no="_s + queryValue(tradeNo)));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        const Json& data = member(r.data, "data");
        // Tested first because get<qint64>() would quietly cut 1.5 down to 1. Both 1.0 and "1" are
        // refused.
        if (!data.is_number_integer())
            fail(u"expected an integer, got "_s + textForm(data));
        co_return data.get<qint64>();
    });
}

QCoro::Task<bool> ApiService::cancelOrder(const QString& tradeNo)
{
    const QString prefix = u"取消订单失败"_s;
    return guard<bool>(prefix, [this, tradeNo, prefix]() -> QCoro::Task<bool> {
        requireToken("未登录，无法取消订单");
        HttpRequest request = postForm("/api/v1/user/order/cancel", {{u"trade_no"_s, tradeNo}});
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        // A false from the panel is returned to the caller as false; only a value that is no flag
        // is a failure.
        co_return asFlag(member(r.data, "data"));
    });
}

QCoro::Task<QList<PaymentMethod>> ApiService::fetchPaymentMethods()
{
    const QString prefix = u"获取支付方式失败"_s;
    return guard<QList<PaymentMethod>>(prefix, [this, prefix]() -> QCoro::Task<QList<PaymentMethod>> {
        requireToken("未登录，无法获取支付方式");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/order/getPaymentMethod", true));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E3, r, prefix);
        QList<PaymentMethod> methods;
        // One element that is not an object fails the whole call; no shortened list is returned.
        for (const auto& element : asList(member(r.data, "data")))
            methods.append(PaymentMethod::fromJson(asObject(element)));
        co_return methods;
    });
}

QCoro::Task<Json> ApiService::submitPayment(const QString& tradeNo, qint64 method)
{
    const QString prefix = u"提交支付失败"_s;
    return guard<Json>(prefix, [this, tradeNo, method, prefix]() -> QCoro::Task<Json> {
        requireToken("未登录，无法提交支付");
        Json body = Json::object();
        body["trade_no"] = toStd(tradeNo);
        body["method"] = method;
        HttpRequest request = postJson("/api/v1/user/order/checkout", body, true);
        request.setHeader("Authorization", _getToken().value_or(QString()).toUtf8());
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        checkEnvelope(Envelope::E3, r, prefix);
        // `type` stands beside data at the top of the body, not inside it.
        const Json& type = member(r.data, "type");
        const Json& data = member(r.data, "data");
        Json out = Json::object();
        // The caller gets the same two keys each time: a missing type becomes 1, and data is
        // turned into text. {"data":true} gives type 1 and data "true".
        out["type"] = type.is_null() ? Json(1) : type;
        out["data"] = data.is_null() ? std::string() : toStd(textForm(data));
        co_return out;
    });
}

// --- notices and tickets -----------------------------------------------------------------

QCoro::Task<QList<Json>> ApiService::fetchNotices()
{
    const QString prefix = u"获取公告信息失败"_s;
    return guard<QList<Json>>(prefix, [this, prefix]() -> QCoro::Task<QList<Json>> {
        requireToken("未登录，无法获取公告信息");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/notice/fetch"));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        QList<Json> notices;
        // Notices stay raw JSON, so this check is the only one their shape gets here.
        for (const auto& element : asList(member(r.data, "data")))
            notices.append(asObject(element));
        co_return notices;
    });
}

QCoro::Task<QList<Ticket>> ApiService::fetchTickets()
{
    const QString prefix = u"获取工单列表失败"_s;
    return guard<QList<Ticket>>(prefix, [this, prefix]() -> QCoro::Task<QList<Ticket>> {
        requireToken("未登录，无法获取工单列表");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/ticket/fetch"));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        QList<Ticket> tickets;
        // Elements go to fromJson without a check here; what it throws for a malformed one reaches
        // guard and fails the whole list.
        for (const auto& element : asList(member(r.data, "data")))
            tickets.append(fromJson<Ticket>(element));
        co_return tickets;
    });
}

QCoro::Task<Ticket> ApiService::fetchTicketDetail(qint64 ticketId)
{
    const QString prefix = u"获取工单详情失败"_s;
    return guard<Ticket>(prefix, [this, ticketId, prefix]() -> QCoro::Task<Ticket> {
        requireToken("未登录，无法获取工单详情");
        // The same path as fetchTickets, but with an id data holds one ticket and not a list.
        QCoro::Task<HttpResponse> sending
            = send(getWith(u"/api/v1/user/ticket/fetch?id="_s + QString::number(ticketId)));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        co_return fromJson<Ticket>(member(r.data, "data"));
    });
}

QCoro::Task<bool> ApiService::createTicket(const QString& subject, qint64 level, const QString& message)
{
    const QString prefix = u"创建工单失败"_s;
    return guard<bool>(prefix, [this, subject, level, message, prefix]() -> QCoro::Task<bool> {
        requireToken("未登录，无法创建工单");
        // A form carries only text, so the level goes as decimal digits.
        HttpRequest request = postForm(
            "/api/v1/user/ticket/save",
            {{u"subject"_s, subject}, {u"level"_s, QString::number(level)}, {u"message"_s, message}}, true);
        QCoro::Task<HttpResponse> sending = send(request);
        const auto r = co_await sending;
        checkEnvelope(Envelope::E3, r, prefix);
        co_return asFlag(member(r.data, "data"));
    });
}

QCoro::Task<bool> ApiService::replyTicket(qint64 ticketId, const QString& message)
{
    const QString prefix = u"回复工单失败"_s;
    return guard<bool>(prefix, [this, ticketId, message, prefix]() -> QCoro::Task<bool> {
        requireToken("未登录，无法回复工单");
        Json body = Json::object();
        body["id"] = ticketId;
        body["message"] = toStd(message);
        // Statuses are all accepted, so E3 below can pass on the panel's reason for refusing a
        // reply.
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/ticket/reply", body, true));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E3, r, prefix);
        co_return asFlag(member(r.data, "data"));
    });
}

QCoro::Task<bool> ApiService::closeTicket(qint64 ticketId)
{
    const QString prefix = u"关闭工单失败"_s;
    return guard<bool>(prefix, [this, ticketId, prefix]() -> QCoro::Task<bool> {
        requireToken("未登录，无法关闭工单");
        Json body = Json::object();
        body["id"] = ticketId;
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/ticket/close", body));
        const auto r = co_await sending;
        // This request does not accept all statuses; an error status is left to the client, and
        // _handleError then looks for the panel's message.
        checkEnvelope(Envelope::E2, r, prefix);
        co_return asFlag(member(r.data, "data"));
    });
}

QCoro::Task<QList<TrafficLog>> ApiService::fetchTrafficLogs()
{
    return guard<QList<TrafficLog>>(u"获取流量明细失败"_s, [this]() -> QCoro::Task<QList<TrafficLog>> {
        requireToken("未登录,无法获取流量明细");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/stat/getTrafficLog"));
        const auto r = co_await sending;
        const Json& data = member(r.data, "data");
        // Only a null data is a failure; the status is not looked at. An empty list is a valid
        // answer and gives no entries.
        if (data.is_null())
            fail(messageOr(r.data, u"获取流量明细失败"_s));
        QList<TrafficLog> logs;
        for (const auto& element : asList(data))
            logs.append(fromJson<TrafficLog>(element));
        co_return logs;
    });
}

// --- invitations, gift cards, commission -------------------------------------------------

QCoro::Task<QList<InviteCode>> ApiService::fetchInviteCodes()
{
    return guard<QList<InviteCode>>(u"获取邀请码失败"_s, [this]() -> QCoro::Task<QList<InviteCode>> {
        requireToken("未登录，无法获取邀请码信息");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/invite/fetch", true));
        const auto r = co_await sending;
        // The status comes first, so an error reply is reported by its number, as in "HTTP 500",
        // and its body is not read.
        if (r.status != 200)
            fail(u"获取邀请码失败: HTTP "_s + QString::number(r.status));
        if (r.data.is_null())
            fail(u"获取邀请码失败: 响应数据为空"_s);
        const Json& message = member(r.data, "message");
        const Json& data = member(r.data, "data");
        // The panel's own message is preferred when data is null; the fixed text below serves only
        // a reply without one.
        if (!message.is_null() && data.is_null())
            fail(textForm(message));
        if (data.is_null())
            fail(u"获取邀请码失败: 数据为空"_s);
        if (!data.is_object())
            fail(u"获取邀请码失败: 数据格式错误"_s);
        // The steps go from the outside in, as each needs the one before: find() is asked only of
        // an object and the loop runs only over an array. Each step has its own text, so the
        // failure tells which level was wrong.
        const auto codes = data.find("codes");
        if (codes == data.end())
            fail(u"获取邀请码失败: 缺少必要的数据字段"_s);
        if (!codes->is_array())
            fail(u"获取邀请码失败: codes 数据格式错误"_s);
        QList<InviteCode> out;
        // An empty array gives an empty list. A single element that is no object fails the call.
        for (const auto& element : *codes) {
            if (!element.is_object())
                fail(u"邀请码数据格式错误"_s);
            out.append(fromJson<InviteCode>(element));
        }
        co_return out;
    });
}

QCoro::Task<> ApiService::createInviteCode()
{
    return guard<void>(u"创建邀请码失败"_s, [this]() -> QCoro::Task<> {
        requireToken("未登录，无法创建邀请码");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/invite/save", true));
        const auto r = co_await sending;
        // From here on each failure prefers the panel's message where a body can hold one; the
        // fixed texts tell the cases apart when it does not.
        if (r.status != 200)
            fail(messageOr(r.data, u"服务器错误 (%1)"_s.arg(r.status)));
        if (r.data.is_null())
            fail(u"创建邀请码失败：服务器返回数据为空"_s);
        const Json& data = member(r.data, "data");
        if (data.is_null())
            fail(messageOr(r.data, u"创建邀请码失败：响应数据无效"_s));
        // Data is present but is not the value true, so no code is reported as created.
        if (data != Json(true))
            fail(messageOr(r.data, u"创建邀请码失败"_s));
        co_return;
    });
}

QCoro::Task<bool> ApiService::redeemGiftCard(const QString& giftCardCode)
{
    return guard<bool>(u"兑换礼品卡失败"_s, [this, giftCardCode]() -> QCoro::Task<bool> {
        requireToken("未登录，无法兑换礼品卡");
        Json body = Json::object();
        body["giftcard"] = toStd(giftCardCode);
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/redeemgiftcard", body));
        const auto r = co_await sending;
        // The same test as in changePassword: only the value true is success, and a false turns
        // into a failure with the panel's message.
        if (member(r.data, "data") == Json(true))
            co_return true;
        fail(messageOr(r.data, u"兑换礼品卡失败"_s));
    });
}

QCoro::Task<Json> ApiService::fetchWithdrawConfig()
{
    const QString prefix = u"获取提现配置失败"_s;
    return guard<Json>(prefix, [this, prefix]() -> QCoro::Task<Json> {
        requireToken("未登录，无法获取提现配置");
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/user/comm/config"));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        // The object is returned as raw JSON, so its members are for the caller to check.
        co_return asObject(member(r.data, "data"));
    });
}

QCoro::Task<bool> ApiService::submitWithdraw(const QString& withdrawAccount, const QString& withdrawMethod)
{
    const QString prefix = u"提交提现申请失败"_s;
    return guard<bool>(
        prefix,
        [this, withdrawAccount, withdrawMethod, prefix]() -> QCoro::Task<bool> {
            requireToken("未登录，无法提交提现申请");
            Json body = Json::object();
            body["withdraw_account"] = toStd(withdrawAccount);
            body["withdraw_method"] = toStd(withdrawMethod);
            QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/ticket/withdraw", body));
            const auto r = co_await sending;
            checkEnvelope(Envelope::E2, r, prefix);
            co_return asFlag(member(r.data, "data"));
        },
        [](const std::exception_ptr& error) -> std::optional<QString> {
            // Failures of the request itself get this fixed text. A missing token or a refusal
            // found by checkEnvelope is a PanelFailure, so it goes to the usual rule with its own
            // text.
            if (holds<HttpError>(error) || holds<PanelException>(error))
                return u"获取API请求失败,请检查余额信息!"_s;
            return std::nullopt;
        });
}

QCoro::Task<bool> ApiService::transferCommission(qint64 amount)
{
    const QString prefix = u"划转佣金失败"_s;
    return guard<bool>(prefix, [this, amount, prefix]() -> QCoro::Task<bool> {
        requireToken("未登录，无法划转佣金");
        Json body = Json::object();
        // Sent as passed, with no scaling, so the caller must already use the panel's unit.
        body["transfer_amount"] = amount;
        QCoro::Task<HttpResponse> sending = send(postJson("/api/v1/user/transfer", body));
        const auto r = co_await sending;
        checkEnvelope(Envelope::E2, r, prefix);
        const bool done = asFlag(member(r.data, "data"));
        // Logged only for a true flag; a false is returned without a log line or a failure.
        if (done)
            commonPrint().log(lcPanelHttp(), u"划转佣金成功"_s);
        co_return done;
    });
}

QCoro::Task<Json> ApiService::fetchEmailWhitelistConfig()
{
    return guard<Json>(u"获取邮箱白名单配置失败"_s, [this]() -> QCoro::Task<Json> {
        // Answers from the first successful fetch for the rest of this service's life. A failed
        // one stores nothing, so the next call asks again. No token is needed on this path.
        if (m_emailWhitelistConfig) {
            // A copy: the coroutine moves what it returns, and the cache serves every page after.
            Json cached = *m_emailWhitelistConfig;
            co_return cached;
        }
        QCoro::Task<HttpResponse> sending = send(get("/api/v1/guest/comm/config"));
        const auto r = co_await sending;
        if (member(r.data, "data").is_null())
            fail(u"获取邮箱白名单配置失败：返回数据为空"_s);
        Json config = asObject(member(r.data, "data"));
        // Suffixes are normalised only if they come as an array; another type, or none, is left as
        // it came.
        if (auto it = config.find("email_whitelist_suffix"); it != config.end() && it->is_array()) {
            // Collected in a new array, since the old one is being walked.
            // ["a.com","@b.com",null,""] becomes ["@a.com","@b.com"]: blanks are dropped and a
            // missing "@" is added.
            Json suffixes = Json::array();
            for (const auto& element : *it) {
                QString text = element.is_null() ? QString() : textForm(element);
                if (text.isEmpty())
                    continue;
                if (!text.startsWith(u'@'))
                    text.prepend(u'@');
                suffixes.push_back(toStd(text));
            }
            *it = std::move(suffixes);
        }
        // Stored after the suffixes are normalised, so the first caller and those served from the
        // cache see the same form.
        m_emailWhitelistConfig = config;
        co_return config;
    });
}

} // namespace orv
