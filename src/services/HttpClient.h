#pragma once

// The HTTP client of the remote services: HTTP/1.1 over QTcpSocket/QSslSocket with what they
// need and QNetworkAccessManager lacks or gets wrong: separate connect, send and receive
// time-outs, failure kinds, request/response/failure hooks, a per-request proxy decision,
// redirects that never carry credentials or a body to another origin nor go from https to http,
// headers exactly as received (a repeated header stays two entries), a connection closed before
// the end of the body always reported as a network failure, and strict base64 and UTF-8
// decoding.

#include "model/Json.h"

#include <nlohmann/json.hpp>
#include "model/TimerSource.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace orv {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    // An absolute path appended to the base URL, or a full URL that replaces it.
    QString path;
    HttpHeaders headers;
    QByteArray body;
    // Every status counts as a reply; otherwise only 2xx does.
    bool acceptAllStatuses = false;
    // The body is kept as text whatever its declared type.
    bool plainText = false;
    // Attempts already retried; travels with the request through every retry.
    int retryCount = 0;
    // Filled by the client: the URL the request goes to.
    QUrl url;
    // 3xx replies with a Location are followed (at most five hops); otherwise they are replies.
    // A redirect from https to http, or one that would carry a body to another origin, is not
    // followed: it fails the request.
    bool followRedirects = true;
    // The largest body this one use reads (a manifest is far smaller than a subscription); zero:
    // the client's own limit. The smaller of the two holds.
    qint64 maxBodySize = 0;

    QByteArray header(QByteArrayView name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(QByteArrayView name);
};

struct HttpResponse {
    int status = 0;
    // In the order received; a header sent twice appears twice.
    HttpHeaders headers;
    QByteArray raw;
    // A body declared as JSON decoded; any other body as a JSON string; null when empty.
    Json data;

    QByteArray header(QByteArrayView name) const;
};

enum class HttpErrorKind { connectTimeout, sendTimeout, receiveTimeout, connectionError, badResponse, badCertificate, cancel, other };

// A failure of the client itself.
class HttpError : public std::exception {
public:
    HttpError(HttpErrorKind kind, HttpRequest request, QString description);

    HttpErrorKind kind;
    HttpRequest request;
    std::optional<HttpResponse> response;
    // The failure came from the operating system's socket layer.
    bool socketError = false;
    // The server may have received the request (false only when it certainly did not:
    // connect time-out, refused connection, unresolved name).
    bool reachedServer = true;
    // The underlying error as text.
    QString underlying;
    QString description;

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// A zero duration means no limit of this client's own for that phase. The phase limits are
// silences; `total` bounds the whole exchange (each redirect hop anew), so a server that
// drips a byte at a time cannot hold a request for ever. It runs on `clock` when one is given
// (tests step it), else on a Qt timer of the exchange's own.
struct HttpTimeouts {
    Millis connect{30'000};
    Millis send{30'000};
    Millis receive{35'000};
    Millis total{0};
    TimerSource* clock = nullptr;
};

class HttpClient;

// Hooks around every request of a client, in the order they were added.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual void onRequest(HttpRequest& request) { Q_UNUSED(request); }
    virtual void onResponse(HttpResponse& response) { Q_UNUSED(response); }
    // Recovers from a failure with a reply, or throws (the same or another failure).
    virtual QCoro::Task<HttpResponse> onError(const HttpError& error);
};

// Coroutines of the services take their class arguments by reference and copy them before the
// first suspension: GCC 12 mishandles by-value class parameters of a coroutine awaited from
// another coroutine (the parameter is destroyed twice).
class HttpClient {
public:
    using ProxyDecision = std::function<QNetworkProxy(const QUrl&)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setBaseUrl(const QString& base) { m_baseUrl = base; }
    const QString& baseUrl() const { return m_baseUrl; }
    void setDefaultHeaders(HttpHeaders headers) { m_defaultHeaders = std::move(headers); }
    const HttpHeaders& defaultHeaders() const { return m_defaultHeaders; }
    void setTimeouts(HttpTimeouts timeouts) { m_timeouts = timeouts; }
    const HttpTimeouts& timeouts() const { return m_timeouts; }
    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    void clearInterceptors() { m_interceptors.clear(); }
    // The largest reply body this client reads; a larger one is refused as soon as it shows
    // (declared or arriving), so a hostile server cannot exhaust memory.
    static constexpr qint64 kDefaultMaxBodySize = 64 * 1024 * 1024;
    void setMaxBodySize(qint64 bytes) { m_maxBodySize = bytes; }
    qint64 maxBodySize() const { return m_maxBodySize; }
    // The routing of this client's requests (the application's: direct, or through the core's
    // local port while the proxy runs), handed in by whoever owns the client. None: the
    // application's proxy factory decides (an HTTP proxy it names is used, anything else means
    // direct).
    void setProxyDecision(ProxyDecision decision) { m_proxyDecision = std::move(decision); }
    // The decision this client makes for a URL.
    QNetworkProxy proxyFor(const QUrl& url) const;

    // The whole pipeline: defaults, request hooks, the exchange, then response or failure hooks.
    QCoro::Task<HttpResponse> fetch(const HttpRequest& request);

    // The URL a request path resolves to against the base URL.
    QUrl resolve(const QString& path) const;

private:
    static void checkStatus(const HttpRequest& request, const HttpResponse& response);
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest& request);

    QString m_baseUrl;
    HttpHeaders m_defaultHeaders;
    HttpTimeouts m_timeouts;
    QList<std::shared_ptr<HttpInterceptor>> m_interceptors;
    ProxyDecision m_proxyDecision;
    qint64 m_maxBodySize = kDefaultMaxBodySize;
};

// The `data` of a reply: a body declared as JSON (and not asked for as plain text) decoded,
// any other body, or JSON that does not parse, as a JSON string; null when empty. JSON nested
// deeper than kMaxJsonDepth is refused with a JsonReadError.
Json decodeBody(const QByteArray& raw, const QByteArray& contentType, bool plainText);

// Strict decoders: any character outside the alphabet, or any invalid sequence, is a failure.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// The scheme, host and port of an address, for a message (no user, path, query or fragment).
QString originOf(const QUrl& url);

// Whether a URL may carry panel credentials: https, or http to a loopback address.
bool isSecureOrLoopback(const QUrl& url);

} // namespace orv
