#include "services/HttpClient.h"

#include <QCoroNetworkReply>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <nlohmann/json.hpp>


namespace orv {

namespace {

HttpClient::ProxyDecision& processDecision()
{
    static HttpClient::ProxyDecision decision;
    return decision;
}

// Hands each request's URL to the client's decision.
class DecisionFactory final : public QNetworkProxyFactory {
public:
    explicit DecisionFactory(std::function<QNetworkProxy(const QUrl&)> decide) : m_decide(std::move(decide)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return {m_decide(query.url())}; }

private:
    std::function<QNetworkProxy(const QUrl&)> m_decide;
};

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray headerIn(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [k, v] : headers)
        if (sameName(k, name))
            return v;
    return {};
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// Network-level failures: the exchange did not complete, whatever status may have arrived.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code <= 99) || (code >= 101 && code <= 199);
}

Json decodeBody(const QByteArray& raw, const QByteArray& contentType, bool plainText)
{
    if (raw.isEmpty())
        return Json();
    if (!plainText && contentType.toLower().contains("json")) {
        Json parsed = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        if (!parsed.is_discarded())
            return parsed;
    }
    return Json(QString::fromUtf8(raw).toStdString());
}

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    return headerIn(headers, name);
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(QByteArrayView name)
{
    headers.removeIf([&](const auto& h) { return sameName(h.first, name); });
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return headerIn(headers, name);
}

HttpError::HttpError(HttpErrorKind k, HttpRequest r, QString text)
    : kind(k), request(std::move(r)), underlying(text), description(std::move(text)), m_what(description.toUtf8())
{
}

QCoro::Task<HttpResponse> HttpInterceptor::onError(const HttpError& error)
{
    HttpError failure = error;
    throw failure;
    co_return HttpResponse{};
}

HttpClient::HttpClient(QNetworkAccessManager* manager) : m_manager(manager)
{
    if (!m_manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownManager.get();
    }
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setProxyFactory(new DecisionFactory([this](const QUrl& url) { return proxyFor(url); }));
}

HttpClient::~HttpClient() = default;

void HttpClient::setProcessProxyDecision(ProxyDecision decision)
{
    processDecision() = std::move(decision);
}

QNetworkProxy HttpClient::proxyFor(const QUrl& url) const
{
    if (m_proxyDecision)
        return m_proxyDecision(url);
    if (const auto& decision = processDecision())
        return decision(url);
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.append(std::move(interceptor));
}

QUrl HttpClient::resolve(const QString& path) const
{
    if (path.startsWith(u"http://") || path.startsWith(u"https://"))
        return QUrl(path);
    return QUrl(m_baseUrl + path);
}

QCoro::Task<HttpResponse> HttpClient::fetch(const HttpRequest& original)
{
    HttpRequest request = original;
    request.url = resolve(request.path);
    HttpHeaders headers = m_defaultHeaders;
    for (const auto& [name, value] : request.headers) {
        headers.removeIf([&](const auto& h) { return sameName(h.first, name); });
        headers.append({name, value});
    }
    request.headers = std::move(headers);
    for (const auto& interceptor : m_interceptors)
        interceptor->onRequest(request);

    std::optional<HttpError> failure;
    try {
        HttpResponse response = co_await sendOnce(request);
        checkStatus(request, response);
        for (const auto& interceptor : m_interceptors)
            interceptor->onResponse(response);
        co_return response;
    } catch (const HttpError& e) {
        failure = e;
    }
    // Each failure hook may recover with a reply; the failure it throws goes to the next one.
    const auto interceptors = m_interceptors;
    for (const auto& interceptor : interceptors) {
        try {
            co_return co_await interceptor->onError(*failure);
        } catch (const HttpError& e) {
            failure = e;
        } catch (const std::exception& e) {
            HttpError wrapped(HttpErrorKind::other, failure->request, QString::fromUtf8(e.what()));
            failure = wrapped;
        }
    }
    throw *failure;
}

void HttpClient::checkStatus(const HttpRequest& request, const HttpResponse& response)
{
    if (!request.acceptAllStatuses && (response.status < 200 || response.status > 299)) {
        HttpError error(HttpErrorKind::badResponse, request,
                        QStringLiteral("The server answered with status %1").arg(response.status));
        error.response = response;
        throw error;
    }
}

QCoro::Task<HttpResponse> HttpClient::sendOnce(const HttpRequest& original)
{
    HttpRequest request = original;
    for (int hop = 0;; ++hop) {
        const QUrl url = request.url;
        if (url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
            throw HttpError(HttpErrorKind::other, request,
                            QStringLiteral("No host specified in URI ") + url.toString(QUrl::RemoveQuery));

        QNetworkRequest qrequest(url);
        for (const auto& [name, value] : request.headers)
            qrequest.setRawHeader(name, value);
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

        QNetworkReply* reply = request.method == "GET" && request.body.isEmpty()
                                   ? m_manager->get(qrequest)
                                   : m_manager->sendCustomRequest(qrequest, request.method, request.body);
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
            r->disconnect();
            r->deleteLater();
        });

        // Which phase ran out of time, if one did.
        struct Watch {
            bool connected = false;
            bool sent = false;
            std::optional<HttpErrorKind> expired;
        };
        auto watch = std::make_shared<Watch>();
        const bool hasBody = !request.body.isEmpty();
        auto* connectTimer = new QTimer(reply);
        auto* sendTimer = new QTimer(reply);
        auto* receiveTimer = new QTimer(reply);
        for (auto [timer, limit, kind] : {std::tuple{connectTimer, m_timeouts.connect, HttpErrorKind::connectTimeout},
                                          std::tuple{sendTimer, m_timeouts.send, HttpErrorKind::sendTimeout},
                                          std::tuple{receiveTimer, m_timeouts.receive, HttpErrorKind::receiveTimeout}}) {
            timer->setSingleShot(true);
            timer->setInterval(limit);
            QObject::connect(timer, &QTimer::timeout, reply, [reply, watch, kind = kind] {
                if (!watch->expired) {
                    watch->expired = kind;
                    reply->abort();
                }
            });
        }
        auto connected = [=] {
            if (watch->connected)
                return;
            watch->connected = true;
            connectTimer->stop();
            if (hasBody && !watch->sent)
                sendTimer->start();
        };
        auto sent = [=] {
            connected();
            if (watch->sent)
                return;
            watch->sent = true;
            sendTimer->stop();
            receiveTimer->start();
        };
        // The receive time-out is the longest silence while the reply arrives.
        auto received = [=] {
            connected();
            watch->sent = true;
            sendTimer->stop();
            receiveTimer->start();
        };
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [=](qint64 done, qint64) {
            if (done <= 0)
                return;
            connected();
            if (!watch->sent)
                sendTimer->start();
        });
        QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
        QObject::connect(reply, &QNetworkReply::requestSent, reply, sent);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, received);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, received);
        connectTimer->start();

        if (!reply->isFinished())
            co_await reply;

        if (watch->expired) {
            static const char* const texts[] = {"Connecting to the server timed out",
                                                "Sending the request timed out",
                                                "Receiving the reply timed out"};
            const int index = *watch->expired == HttpErrorKind::connectTimeout ? 0
                              : *watch->expired == HttpErrorKind::sendTimeout  ? 1
                                                                               : 2;
            HttpError error(*watch->expired, request, QString::fromLatin1(texts[index]));
            error.reachedServer = *watch->expired != HttpErrorKind::connectTimeout;
            throw error;
        }

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto networkError = reply->error();
        if (networkError != QNetworkReply::NoError && (isTransportError(networkError) || !statusAttribute.isValid())) {
            HttpErrorKind kind = HttpErrorKind::connectionError;
            bool socket = true;
            bool reached = true;
            switch (networkError) {
            case QNetworkReply::SslHandshakeFailedError:
                kind = HttpErrorKind::badCertificate;
                socket = false;
                break;
            case QNetworkReply::OperationCanceledError:
                kind = HttpErrorKind::cancel;
                socket = false;
                break;
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::ProxyConnectionRefusedError:
            case QNetworkReply::ProxyNotFoundError:
                reached = false;
                break;
            case QNetworkReply::TooManyRedirectsError:
            case QNetworkReply::InsecureRedirectError:
                kind = HttpErrorKind::other;
                socket = false;
                break;
            default:
                if (!isTransportError(networkError)) {
                    kind = HttpErrorKind::other;
                    socket = false;
                }
                break;
            }
            HttpError error(kind, request, reply->errorString());
            error.socketError = socket;
            error.reachedServer = reached;
            throw error;
        }

        HttpResponse response;
        response.status = statusAttribute.toInt();
        response.headers = reply->rawHeaderPairs();
        response.raw = reply->readAll();
        response.data = decodeBody(response.raw, response.header("Content-Type"), request.plainText);

        const QByteArray location = response.header("Location");
        if (!isRedirect(response.status) || location.isEmpty())
            co_return response;
        if (hop >= 5)
            throw HttpError(HttpErrorKind::other, request, QStringLiteral("Too many redirects"));
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // Credentials stay with the origin they were given for.
        if (!sameOrigin(url, next)) {
            request.removeHeader("Authorization");
            request.removeHeader("Cookie");
        }
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.removeHeader("Content-Type");
        }
        request.url = next;
    }
}

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text)
{
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isSecureOrLoopback(const QUrl& url)
{
    if (url.scheme() == u"https")
        return !url.host().isEmpty();
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace orv
