/*
 * Sends HTTP/1.1 requests over plain or TLS sockets and turns the outcome into a response with a
 * decoded body, or into an HttpError. A fetch merges the headers and lets the interceptors change
 * the request; a redirect loop then runs one single-use Wire per hop and awaits its future. The
 * status is checked after the last hop, and a failure passes through the interceptors in the order
 * they were added, so that one may recover it. Inside a wire, socket and timer signals share one
 * stage variable: the first event to finish the exchange settles it, and later ones find it
 * finished.
 */
#include "services/HttpClient.h"

#include "model/Future.h"
#include "model/JsonReadError.h"
#include "model/Traffic.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>


namespace orv {

namespace {

// Header names compare without case, as HTTP has it, so "content-type" finds "Content-Type".
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first match wins when a name is repeated. A missing header and one with an empty value both
// come back empty, so callers cannot tell them apart.
QByteArray headerIn(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [k, v] : headers)
        if (sameName(k, name))
            return v;
    return {};
}

// 300 and 304 are left out: neither is an order to repeat the request at the Location address.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

// One HTTP/1.1 exchange on its own connection ("Connection: close"): connect (through an HTTP
// proxy when the decision names one), write the request, read status, headers and body. The
// body ends by its length, by the last chunk, or (when neither is declared) by the close; any
// other close is a failure, however much had arrived.
struct WireReply {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Good for one exchange: start() is called once and the stage moves forward only, from connecting
// to finished. Handlers that act on the socket or a timer check the stage first, which keeps the
// future from being completed twice.
class Wire final : public QObject {
public:
    // Bounds of the framing: the status line, a header, chunk-size or trailer line, and the
    // whole header block (the trailers too).
    static constexpr qsizetype kMaxLineSize = 16 * 1024;
    static constexpr qsizetype kMaxHeadSize = 256 * 1024;
    // Interim (1xx) replies before the real one: each re-arms the silence limit, so a server
    // could otherwise hold the request with an endless row of them.
    static constexpr int kMaxInterimReplies = 5;

    Wire(const HttpRequest& request, const QNetworkProxy& proxy, const HttpTimeouts& timeouts, qint64 maxBody)
        : m_request(request), m_proxy(proxy), m_timeouts(timeouts), m_maxBody(maxBody)
    {
    }
    // The overall deadline on the clock handed in is never cancelled from here: an exchange may
    // outlive the clock's owner (a coroutine still suspended when the client goes), so the wire
    // leaves the timer to run out, and its callback finds the wire gone or finished.
    ~Wire() override = default;

    // Connects the signals and arms the limits before the connection is begun, so no early signal
    // or failure is missed. The result arrives through the returned future, and the wire must stay
    // alive until then.
    Future<WireReply> start()
    {
        const QUrl& url = m_request.url;
        const bool secure = url.scheme() == u"https";
        const QString host = url.host();
        const quint16 port = quint16(url.port(secure ? 443 : 80));
        const bool viaProxy = m_proxy.type() == QNetworkProxy::HttpProxy && !m_proxy.hostName().isEmpty();
        // Plain http through a proxy names the whole URL in the request line and talks to the
        // proxy itself. With https the proxy only opens a tunnel, so the request line keeps the
        // short form.
        m_absoluteForm = viaProxy && !secure;

        if (secure) {
            auto* ssl = new QSslSocket(this);
            m_socket = ssl;
            // Waiting for the finished handshake rather than the bare connection keeps the stage
            // at connecting until then, so the connect limit covers the TLS handshake as well.
            connect(ssl, &QSslSocket::encrypted, this, [this] { onConnected(); });
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { onWritten(); });
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
        }
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onError(e); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { onClosed(); });

        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        arm(m_timeouts.connect, HttpErrorKind::connectTimeout);
        if (m_timeouts.total.count() > 0 && m_timeouts.clock) {
            // The clock's timer can fire after the wire is deleted; the guarded pointer is null by
            // then and the callback does nothing.
            const QPointer<Wire> self(this);
            (void)m_timeouts.clock->start(m_timeouts.total, [self] {
                if (self)
                    self->onDeadline();
            });
        } else if (m_timeouts.total.count() > 0) {
            m_ownDeadline.setSingleShot(true);
            connect(&m_ownDeadline, &QTimer::timeout, this, [this] { onDeadline(); });
            m_ownDeadline.start(m_timeouts.total);
        }

        if (secure) {
            // Through a proxy the tunnel is asked for with CONNECT.
            m_socket->setProxy(viaProxy ? m_proxy : QNetworkProxy(QNetworkProxy::NoProxy));
            static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(host, port);
        } else {
            // Set explicitly because a Qt socket otherwise follows the application's proxy
            // settings. With a proxy in use the socket already connects to the proxy's own
            // address, and must not be routed through one again.
            m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            if (viaProxy)
                m_socket->connectToHost(m_proxy.hostName(), m_proxy.port());
            else
                m_socket->connectToHost(host, port);
        }
        return m_done.future();
    }

private:
    // Also decides what a failure reports: one met while still connecting is marked as not having
    // reached the server.
    enum class Stage { connecting, sending, receiving, finished };
    // How the end of the body is recognised; chosen once in readHead from the method, the status
    // and the headers.
    enum class Body { none, length, chunked, untilClose };

    // One timer serves the phases in turn, so arming a limit replaces the one before it. A limit
    // of zero or less leaves the phase without a limit.
    void arm(Millis limit, HttpErrorKind kind)
    {
        m_timer.stop();
        m_timerKind = kind;
        if (limit.count() > 0)
            m_timer.start(limit);
    }

    // Builds the request line and headers; the body is written separately after them. The headers
    // that frame the message are written here and not taken over from the caller, so they match
    // what is really sent.
    QByteArray requestBytes() const
    {
        const QUrl& url = m_request.url;
        QByteArray target;
        if (m_absoluteForm) {
            target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        } else {
            target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
            if (target.isEmpty() || target.front() != '/')
                target.prepend('/');
        }
        QByteArray out = m_request.method + ' ' + target + " HTTP/1.1\r\n";
        QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // A colon in the host can only mean an IPv6 address, which needs brackets so that its
        // colons are not taken for the port separator: "::1" with port 8080 is sent as
        // "[::1]:8080".
        if (host.contains(':'))
            host = '[' + host + ']';
        const bool secure = url.scheme() == u"https";
        if (url.port() != -1 && url.port() != (secure ? 443 : 80))
            host += ':' + QByteArray::number(url.port());
        out += "Host: " + host + "\r\n";
        if (m_absoluteForm && !m_proxy.user().isEmpty()) {
            // The core asks for the profile's credential; it is loopback, so it goes at once.
            const QByteArray pair = (m_proxy.user() + u':' + m_proxy.password()).toUtf8();
            out += "Proxy-Authorization: Basic " + pair.toBase64() + "\r\n";
        }
        bool lengthGiven = false;
        for (const auto& [name, value] : m_request.headers) {
            if (sameName(name, "Host") || sameName(name, "Connection") || sameName(name, "Transfer-Encoding"))
                continue;
            // A caller's Content-Length keeps its place in the order but not its value: the number
            // is counted from the body, because a wrong one would make the server wait for more or
            // cut the body short.
            if (sameName(name, "Content-Length")) {
                lengthGiven = true;
                out += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
                continue;
            }
            out += name + ": " + value + "\r\n";
        }
        // These methods normally carry a body, so an empty one is announced as "Content-Length:
        // 0"; a GET without a body gets no length at all.
        const bool bodyMethod = m_request.method == "POST" || m_request.method == "PUT" || m_request.method == "PATCH";
        if (!lengthGiven && (!m_request.body.isEmpty() || bodyMethod))
            out += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out;
    }

    // Runs after the TCP connection, or after the handshake for https. A request without a body is
    // small enough to count as sent at once, so the wait for the reply is timed from here.
    void onConnected()
    {
        if (m_stage != Stage::connecting)
            return;
        m_stage = Stage::sending;
        m_socket->write(requestBytes());
        if (!m_request.body.isEmpty())
            m_socket->write(m_request.body);
        if (!m_request.body.isEmpty())
            arm(m_timeouts.send, HttpErrorKind::sendTimeout);
        else
            arm(m_timeouts.receive, HttpErrorKind::receiveTimeout);
    }

    // Ends the sending stage once nothing is left to write. If the reply has already begun, the
    // stage is past sending and this does nothing.
    void onWritten()
    {
        if (m_stage != Stage::sending || m_socket->bytesToWrite() > 0)
            return;
        // A TLS socket has a second queue: bytes that are already encrypted but not yet handed to
        // the network. The request has gone out only when both queues are empty.
        if (auto* ssl = qobject_cast<QSslSocket*>(m_socket); ssl && ssl->encryptedBytesToWrite() > 0)
            return;
        m_stage = Stage::receiving;
        arm(m_timeouts.receive, HttpErrorKind::receiveTimeout);
    }

    void onReadyRead()
    {
        if (m_stage == Stage::finished || m_stage == Stage::connecting)
            return;
        m_buffer += m_socket->readAll();
        // A server may answer before it has read the whole body, for example to refuse it. The
        // reply is read at once, and the send limit gives way to the receive limit.
        if (m_stage == Stage::sending)
            m_stage = Stage::receiving;
        // The receive time-out is the longest silence while the reply arrives.
        arm(m_timeouts.receive, HttpErrorKind::receiveTimeout);
        parse();
    }

    // Moves through the buffer as far as it goes; finishes when the reply is complete.
    void parse()
    {
        while (m_stage != Stage::finished) {
            if (!m_headersDone) {
                // The search resumes where the last one stopped, so a head that arrives in many
                // small pieces is not scanned from its start each time.
                const qsizetype end = m_buffer.indexOf("\r\n\r\n", m_headScanned);
                if (!headWithinBounds(end < 0 ? m_buffer.size() : end))
                    return;
                if (end < 0) {
                    // Up to three bytes of the four-byte end mark may already be here. With 100
                    // bytes buffered the next search starts at 97, so a mark split between two
                    // reads is still found.
                    m_headScanned = std::max<qsizetype>(0, m_buffer.size() - 3);
                    return;
                }
                // Back to zero because these offsets count from the front of the buffer, which is
                // about to move. After an interim reply the next head is scanned with them from
                // the start.
                m_headScanned = m_lineStart = m_lineScanned = 0;
                if (!readHead(m_buffer.left(end)))
                    return;
                m_buffer.remove(0, end + 4);
                // After an interim reply m_headersDone is still false, so the loop reads another
                // head; otherwise it goes on to the body with whatever arrived along with the
                // headers.
                continue;
            }
            switch (m_body) {
            case Body::none:
                succeed();
                return;
            case Body::length:
                if (m_buffer.size() < m_remaining)
                    return;
                m_reply.body = m_buffer.left(m_remaining);
                succeed();
                return;
            case Body::untilClose:
                // With no declared length the size can only be checked as it grows. The body is
                // handed over in onClosed, as the close is its end mark.
                if (m_buffer.size() > m_maxBody)
                    tooLarge();
                return;
            case Body::chunked:
                if (!readChunks())
                    return;
                break;
            }
        }
    }

    // The status line and headers; false when it failed or waits for more.
    bool readHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
        if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(HttpErrorKind::other, QStringLiteral("The server sent no valid HTTP reply"));
            return false;
        }
        HttpHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with nothing before it, fails the whole reply. This also
            // refuses old-style folded headers whose continuation line has no colon.
            if (colon <= 0) {
                fail(HttpErrorKind::other, QStringLiteral("The server sent a malformed reply header"));
                return false;
            }
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (status >= 100 && status < 200) {
            // An interim reply; the real one follows.
            if (++m_interimReplies > kMaxInterimReplies) {
                fail(HttpErrorKind::other,
                    QStringLiteral("The server sent more than %1 interim replies, the most this client reads")
                        .arg(kMaxInterimReplies));
                return false;
            }
            return true;
        }
        m_headersDone = true;
        m_reply.status = status;
        m_reply.headers = headers;
        const QByteArray encoding = headerIn(headers, "Transfer-Encoding").toLower();
        const QByteArray length = headerIn(headers, "Content-Length");
        // These replies have no body even when a Content-Length is given: for HEAD it tells the
        // size a GET would have had. Waiting for that many bytes would end in a time-out.
        if (m_request.method == "HEAD" || status == 204 || status == 304) {
            m_body = Body::none;
        } else if (encoding.contains("chunked")) {
            m_body = Body::chunked;
        } else if (!length.isEmpty()) {
            bool valid = false;
            m_remaining = length.trimmed().toLongLong(&valid);
            if (!valid || m_remaining < 0) {
                fail(HttpErrorKind::other, QStringLiteral("The server sent an invalid Content-Length"));
                return false;
            }
            // Refused on the declared size, before the body is collected. The limit itself is
            // still accepted: with a limit of 1000 bytes, 1000 passes and 1001 fails.
            if (m_remaining > m_maxBody) {
                fail(HttpErrorKind::other,
                    QStringLiteral("The reply declares a body of %1, more than the %2 this client accepts")
                        .arg(TrafficValue { m_remaining }.show(), TrafficValue { m_maxBody }.show()));
                return false;
            }
            m_body = m_remaining == 0 ? Body::none : Body::length;
        } else {
            m_body = Body::untilClose;
        }
        return true;
    }

    // One step of a chunked body; false when it waits for more or failed.
    bool readChunks()
    {
        // Traced for "5\r\nhello\r\n0\r\n\r\n": the size line sets m_remaining to 5, the next step
        // takes "hello" with its line break (7 bytes), the size 0 sets m_trailers, and the empty
        // line then completes the reply.
        if (m_trailers) {
            const qsizetype end = lineEnd();
            if (end < 0)
                return false;
            // The two extra bytes are the line break. The sum bounds the trailers as a whole,
            // since many short lines would each pass the limit on a single line.
            m_trailerBytes += end + 2;
            if (m_trailerBytes > kMaxHeadSize) {
                framingTooLarge(Framing::trailerBlock);
                return false;
            }
            const bool last = end == 0;
            m_buffer.remove(0, end + 2);
            if (last)
                succeed();
            return true;
        }
        if (m_remaining > 0) {
            // Waits for the chunk and its closing line break together, so a chunk is taken whole
            // or not at all and m_remaining never holds a part of one.
            if (m_buffer.size() < m_remaining + 2)
                return false;
            if (m_buffer.mid(m_remaining, 2) != "\r\n") {
                fail(HttpErrorKind::other, QStringLiteral("The server sent a malformed chunked body"));
                return false;
            }
            m_reply.body += m_buffer.left(m_remaining);
            m_buffer.remove(0, m_remaining + 2);
            m_remaining = 0;
            return true;
        }
        const qsizetype end = lineEnd();
        if (end < 0)
            return false;
        QByteArray size = m_buffer.left(end);
        // A chunk size may be followed by extensions, which are ignored: "1a;name=value" is read
        // as hexadecimal 1a, a chunk of 26 bytes.
        if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0)
            size.truncate(semicolon);
        bool ok = false;
        const qint64 chunk = size.trimmed().toLongLong(&ok, 16);
        if (!ok || chunk < 0) {
            fail(HttpErrorKind::other, QStringLiteral("The server sent a malformed chunked body"));
            return false;
        }
        m_buffer.remove(0, end + 2);
        // Compared by subtraction because adding a huge announced size to the body's size could
        // overflow. The body never exceeds m_maxBody, so the difference is not negative, and an
        // oversized chunk is refused before its data is awaited.
        if (chunk > m_maxBody - m_reply.body.size()) {
            tooLarge();
            return false;
        }
        if (chunk == 0)
            m_trailers = true;
        else
            m_remaining = chunk;
        return true;
    }

    // The end of the framing line at the front of the buffer; -1 while it is still open. A line
    // that outgrows its bound fails the reply, so an endless one holds no more than that.
    qsizetype lineEnd()
    {
        const qsizetype end = m_buffer.indexOf("\r\n");
        // The extra byte allows for a line of exactly the greatest length whose '\r' has arrived
        // without its '\n': 16384 + 1 = 16385 bytes may still be a valid line, one more may not.
        if (end > kMaxLineSize || (end < 0 && m_buffer.size() > kMaxLineSize + 1)) {
            framingTooLarge(m_trailers ? Framing::trailerLine : Framing::chunkLine);
            return -1;
        }
        return end;
    }

    // Checks the head up to `upto` (its end, or all that arrived) line by line, each byte once
    // however the reply is cut; false when a line or the whole head is too long.
    bool headWithinBounds(qsizetype upto)
    {
        for (qsizetype nl = m_buffer.indexOf('\n', m_lineScanned); nl >= 0 && nl < upto;
             nl = m_buffer.indexOf('\n', m_lineScanned)) {
            // Leaving the loop keeps m_lineStart at the line that is too long, so the check below
            // sees at least that length and reports it.
            if (nl - m_lineStart > kMaxLineSize)
                break;
            m_lineStart = m_lineScanned = nl + 1;
        }
        m_lineScanned = std::max(m_lineScanned, upto);
        if (upto - m_lineStart > kMaxLineSize) {
            // A line that starts at offset 0 is the first of the head, hence the status line; any
            // later start is a header.
            framingTooLarge(m_lineStart == 0 ? Framing::statusLine : Framing::headerLine);
            return false;
        }
        if (upto > kMaxHeadSize) {
            framingTooLarge(Framing::headerBlock);
            return false;
        }
        return true;
    }

    // Reached from the disconnect signal and from a remote-close error, whichever comes first. The
    // last bytes can arrive together with the close, so they are read and parsed before the reply
    // is judged incomplete.
    void onClosed()
    {
        if (m_stage == Stage::finished)
            return;
        m_buffer += m_socket->readAll();
        parse();
        if (m_stage == Stage::finished)
            return;
        // Here the close is the regular end of the body, and parse() has already checked its size.
        // With a declared length or chunks, a close at this point means that data is missing.
        if (m_headersDone && m_body == Body::untilClose) {
            m_reply.body = m_buffer;
            succeed();
            return;
        }
        closedEarly();
    }

    enum class Framing { statusLine, headerLine, headerBlock, chunkLine, trailerLine, trailerBlock };

    // A part of the framing past its bound: the text names the part and the bound it met.
    void framingTooLarge(Framing part)
    {
        // Indexed by the Framing value, so the texts must stay in the order of that enum.
        static const char* const parts[]
            = { "The status line of the reply", "A header line of the reply", "The header block of the reply",
                  "A chunk-size line of the reply", "A trailer line of the reply", "The trailer block of the reply" };
        const bool block = part == Framing::headerBlock || part == Framing::trailerBlock;
        const QString limit = TrafficValue { block ? kMaxHeadSize : kMaxLineSize }.show();
        fail(HttpErrorKind::other,
            QStringLiteral("%1 is longer than %2, the most this client reads")
                .arg(QString::fromLatin1(parts[int(part)]), limit));
    }

    void tooLarge()
    {
        const QString limit = TrafficValue{m_maxBody}.show();
        fail(HttpErrorKind::other, QStringLiteral("The reply is larger than %1, the most this client accepts").arg(limit));
    }

    // The two flags mark this as a socket failure and tell whether the connection had been made,
    // that is, whether the server may already have seen the request.
    void closedEarly()
    {
        const bool connected = m_stage != Stage::connecting;
        fail(HttpErrorKind::connectionError,
             connected ? QStringLiteral("The server closed the connection before the reply was complete")
                       : QStringLiteral("The connection was closed while connecting"),
             true, connected);
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (m_stage == Stage::finished)
            return;
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            onClosed();
            return;
        // In these cases no connection to the server came about, so the error says it was not
        // reached, whatever the stage.
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyNotFoundError:
            fail(HttpErrorKind::connectionError, m_socket->errorString(), true, false);
            return;
        // Kept apart from connection errors and not marked as a socket failure, so a caller can
        // tell a TLS problem from a network one.
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInvalidUserDataError:
        case QAbstractSocket::SslInternalError:
            fail(HttpErrorKind::badCertificate, m_socket->errorString(), false, m_stage != Stage::connecting);
            return;
        default:
            fail(HttpErrorKind::connectionError, m_socket->errorString(), true, m_stage != Stage::connecting);
            return;
        }
    }

    void onTimeout()
    {
        if (m_stage == Stage::finished)
            return;
        static const char* const texts[] = {"Connecting to the server timed out", "Sending the request timed out",
                                            "Receiving the reply timed out"};
        // m_timerKind was stored when the limit was armed, so it names the phase that ran out even
        // if the stage has a different name.
        const int index = m_timerKind == HttpErrorKind::connectTimeout ? 0
                          : m_timerKind == HttpErrorKind::sendTimeout  ? 1
                                                                       : 2;
        fail(m_timerKind, QString::fromLatin1(texts[index]), false, m_timerKind != HttpErrorKind::connectTimeout);
    }

    // The limit on the whole exchange. It has no error kind of its own: the one reported is that
    // of the stage it interrupts, and a total of 600000 ms is shown as "600 s".
    void onDeadline()
    {
        if (m_stage == Stage::finished)
            return;
        const HttpErrorKind kind = m_stage == Stage::connecting ? HttpErrorKind::connectTimeout
                                   : m_stage == Stage::sending  ? HttpErrorKind::sendTimeout
                                                                : HttpErrorKind::receiveTimeout;
        fail(kind, QStringLiteral("The reply did not arrive within %1 s, the longest this client waits")
                       .arg(m_timeouts.total.count() / 1000.0),
             false, kind != HttpErrorKind::connectTimeout);
    }

    // The stage is set first and the socket detached before the abort, because aborting can emit
    // signals that would otherwise come back into these handlers and finish the exchange again.
    void stop()
    {
        m_stage = Stage::finished;
        m_timer.stop();
        m_ownDeadline.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
    }

    void succeed()
    {
        stop();
        // Completing may resume the awaiting coroutine at once: nothing of this object is
        // touched afterwards.
        const Completer<WireReply> done = m_done;
        done.complete(std::move(m_reply));
    }

    // The defaults fit a reply that breaks the protocol: the server was reached and the socket
    // itself did not fail. Callers with a connection problem pass their own flags.
    void fail(HttpErrorKind kind, const QString& text, bool socket = false, bool reached = true)
    {
        stop();
        HttpError error(kind, m_request, text);
        error.socketError = socket;
        error.reachedServer = reached;
        const Completer<WireReply> done = m_done;
        done.completeError(std::make_exception_ptr(error));
    }

    HttpRequest m_request;
    QNetworkProxy m_proxy;
    HttpTimeouts m_timeouts;
    qint64 m_maxBody;
    // A child of the wire, so it is deleted along with it; null until start() has run.
    QTcpSocket* m_socket = nullptr;
    QTimer m_timer;
    QTimer m_ownDeadline;
    HttpErrorKind m_timerKind = HttpErrorKind::connectTimeout;
    Completer<WireReply> m_done;
    Stage m_stage = Stage::connecting;
    bool m_absoluteForm = false;
    bool m_headersDone = false;
    bool m_trailers = false;
    int m_interimReplies = 0;
    // Offsets into m_buffer that are valid only while the head is being read; readChunks()
    // searches from the front instead.
    qsizetype m_headScanned = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_lineScanned = 0;
    qsizetype m_trailerBytes = 0;
    Body m_body = Body::none;
    // The declared body length, or, in a chunked body, the size of the chunk being read; 0 there
    // means that a size line comes next.
    qint64 m_remaining = 0;
    // Bytes received but not yet consumed. Parsed heads and chunks are removed from its front,
    // while a body that runs to the close gathers here whole.
    QByteArray m_buffer;
    WireReply m_reply;
};

} // namespace

// Gives null for an empty body, the parsed value for JSON, and otherwise the text as a JSON
// string. A body labelled JSON that does not parse also falls back to text, so an error page with
// the wrong label stays readable.
Json decodeBody(const QByteArray& raw, const QByteArray& contentType, bool plainText)
{
    if (raw.isEmpty())
        return Json();
    if (!plainText && contentType.toLower().contains("json")) {
        JsonRefusal why;
        Json parsed = tryParseJson(jsonBytes(raw), &why);
        if (!parsed.is_discarded())
            return parsed;
        // Nesting past the bound is refused outright: as text it would only be read again.
        if (why.tooDeep)
            throw JsonReadError("The reply is " + why.text + ", the most this client reads");
    }
    return Json(QString::fromUtf8(raw).toStdString());
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    return headerIn(headers, name);
}

// Every earlier entry of that name goes first, however it is cased, so exactly one remains, at the
// end of the list.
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

// The text is copied into one member before it is moved into the next, and m_what is built from
// the description. Members initialise in the order of their declaration, so these three must stay
// declared in that order.
HttpError::HttpError(HttpErrorKind k, HttpRequest r, QString text)
    : kind(k), request(std::move(r)), underlying(text), description(std::move(text)), m_what(description.toUtf8())
{
}

// The default hook recovers nothing: it throws the failure on, for the next interceptor or the
// caller.
QCoro::Task<HttpResponse> HttpInterceptor::onError(const HttpError& error)
{
    HttpError failure = error;
    throw failure;
    // Never reached, but a function is a coroutine only if its body contains such a keyword;
    // without it the throw would happen in the call itself and not when the task is awaited.
    co_return HttpResponse{};
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() = default;

QNetworkProxy HttpClient::proxyFor(const QUrl& url) const
{
    if (m_proxyDecision)
        return m_proxyDecision(url);
    // Otherwise the application's proxy factory (the core routing once it is installed).
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    // Only the first proposal is considered, and only if it is an HTTP proxy, the one kind the
    // wire can use; anything else means a direct connection.
    if (!proxies.isEmpty() && proxies.first().type() == QNetworkProxy::HttpProxy)
        return proxies.first();
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.append(std::move(interceptor));
}

// A full address is used as it is, anything else is appended to the base as plain text. No slash
// is added or removed, so base and path must fit together.
QUrl HttpClient::resolve(const QString& path) const
{
    if (path.startsWith(u"http://") || path.startsWith(u"https://"))
        return QUrl(path);
    return QUrl(m_baseUrl + path);
}

// The order matters: interceptors see the request after the address is resolved and the default
// headers are merged in, so what they change is what gets sent.
QCoro::Task<HttpResponse> HttpClient::fetch(const HttpRequest& original)
{
    HttpRequest request = original;
    request.url = resolve(request.path);
    HttpHeaders headers = m_defaultHeaders;
    for (const auto& header : request.headers) {
        // A header of the request replaces the default of the same name. The check also covers
        // those just added, so of two equal names in the request the last one stays.
        headers.removeIf([&](const auto& h) { return sameName(h.first, header.first); });
        headers.append(header);
    }
    request.headers = std::move(headers);
    // Outside the try block: an exception from this hook goes straight to the caller and is not
    // offered to the failure hooks.
    for (const auto& interceptor : m_interceptors)
        interceptor->onRequest(request);

    // Carries the failure out of the catch block, since C++ does not allow co_await inside a
    // handler and the recovery hooks have to be awaited.
    std::optional<HttpError> failure;
    try {
        QCoro::Task<HttpResponse> sending = sendOnce(request);
        HttpResponse response = co_await sending;
        checkStatus(request, response);
        // Runs only for a reply with an accepted status. An HttpError thrown here is treated like
        // a failed request and goes through the failure hooks.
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
            QCoro::Task<HttpResponse> recovering = interceptor->onError(*failure);
            // The first hook that returns a reply ends the chain. Its reply goes to the caller as
            // it is, without another status check or onResponse.
            co_return co_await recovering;
        } catch (const HttpError& e) {
            failure = e;
        } catch (const std::exception& e) {
            // A hook's other exceptions are turned into an HttpError, so the next hook and the
            // caller have one type to handle; the request of the failure before it is kept.
            HttpError wrapped(HttpErrorKind::other, failure->request, QString::fromUtf8(e.what()));
            failure = wrapped;
        }
    }
    throw *failure;
}

void HttpClient::checkStatus(const HttpRequest& request, const HttpResponse& response)
{
    // Redirects that were not followed fail here too, unless the request accepts all statuses. The
    // error carries the response, so the caller can still read the server's message.
    if (!request.acceptAllStatuses && (response.status < 200 || response.status > 299)) {
        HttpError error(HttpErrorKind::badResponse, request,
                        QStringLiteral("The server answered with status %1").arg(response.status));
        error.response = response;
        throw error;
    }
}

QCoro::Task<HttpResponse> HttpClient::sendOnce(const HttpRequest& original)
{
    // A copy of its own, because each redirect rewrites the address and perhaps the method,
    // headers and body, and errors should show the request as it was last sent.
    HttpRequest request = original;
    for (int hop = 0;; ++hop) {
        const QUrl url = request.url;
        if (url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
            throw HttpError(HttpErrorKind::other, request,
                            QStringLiteral("No host specified in URI ") + url.toString(QUrl::RemoveQuery));

        // The wire goes once its reply has been taken; it may still be inside its own signal.
        const qint64 maxBody = request.maxBodySize > 0 ? std::min(request.maxBodySize, m_maxBodySize) : m_maxBodySize;
        const std::unique_ptr<Wire, void (*)(Wire*)> wire(
            new Wire(request, proxyFor(url), m_timeouts, maxBody), [](Wire* w) { w->deleteLater(); });
        const Future<WireReply> exchange = wire->start();
        WireReply reply = co_await exchange;

        HttpResponse response;
        response.status = reply.status;
        response.headers = std::move(reply.headers);
        response.raw = std::move(reply.body);
        try {
            response.data = decodeBody(response.raw, response.header("Content-Type"), request.plainText);
        } catch (const JsonReadError& e) {
            // Nesting that is too deep becomes an error with the response attached. Its data is
            // left empty, but the raw bytes and headers are still there to look at.
            HttpError error(HttpErrorKind::badResponse, request, QString::fromUtf8(e.what()));
            response.data = Json();
            error.response = std::move(response);
            throw error;
        }

        const QByteArray location = response.header("Location");
        if (!request.followRedirects || !isRedirect(response.status) || location.isEmpty())
            co_return response;
        // Five redirects are followed: the first request is hop 0, and a redirect in answer to hop
        // 5, the sixth request, ends in this error. It also stops two addresses that point at each
        // other.
        if (hop >= 5)
            throw HttpError(HttpErrorKind::other, request, QStringLiteral("Too many redirects"));
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // What went encrypted never goes on in the clear.
        if (url.scheme() == u"https" && next.scheme() == u"http")
            throw HttpError(HttpErrorKind::other, request,
                            QStringLiteral("The server redirected a secure request to an unencrypted address (%1); "
                                           "it was not followed")
                                .arg(originOf(next)));
        // 303 asks for a GET, and for 301 and 302 a POST becomes one as well, the way browsers do
        // it. 307 and 308 keep the method and the body.
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.removeHeader("Content-Type");
        }
        // Credentials stay with the origin they were given for, and so does what the request
        // carries (a sign-in's e-mail and password).
        if (!sameOrigin(url, next)) {
            // Comes after the change to GET on purpose: a POST answered with 302 has lost its body
            // by now and may go on to the other site, while the same POST answered with 307 still
            // has it and is stopped.
            if (!request.body.isEmpty())
                throw HttpError(HttpErrorKind::other, request,
                                QStringLiteral("The server redirected the request to another site (%1); "
                                               "what it carries was not sent there")
                                    .arg(originOf(next)));
            // Taken out of the request for good, so the headers do not return if a later redirect
            // leads back to the first site.
            request.removeHeader("Authorization");
            request.removeHeader("Cookie");
        }
        request.url = next;
    }
}

// Fails as a whole on the first invalid character, where Qt's default would skip it and decode the
// rest.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text)
{
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Asked only after the text has been stored, because decode() does its work when its result is
    // converted to a string.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Leaves the scheme, host and any port. Error texts use it so that a user name, path or query from
// the address does not show up in them.
QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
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
    // Parses literal addresses only and looks nothing up, so any name other than "localhost" gives
    // a null address and is refused, even if it would resolve to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace orv
