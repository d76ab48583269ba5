/*
 * Turns each loopback connection into one parsed request, one call of the test's handler and one
 * written reply. Bytes gather in a buffer per connection until the headers and the announced body
 * are complete; the request is then recorded, the handler asked, and its reply sent before the
 * connection closes. All of this runs from socket signals, so nothing is served unless the event
 * loop turns. For https, a test builds the TLS holder first, checks that it is ready, and hands
 * its server configuration to the server.
 */
#pragma once

// A loopback HTTP/1.1 server whose answers a test scripts: any method (WebDAV's MKCOL and
// OPTIONS included), headers as the test writes them (repeated ones too), answers held back for
// time-outs, over TLS when given a certificate (TrustedTls below). It runs on the test's event loop and keeps every
// request it received.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orv::test {

struct ScriptedRequest {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names match in any letter case and the first match wins. An absent header gives nullopt,
    // which differs from a header sent with an empty value.
    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }
    QByteArray line() const { return method + ' ' + target; }
};

struct ScriptedReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Never answer (the connection stays open until the client gives up).
    bool silent = false;
    // The body goes as written, without a Content-Length of the server's own.
    bool raw = false;
};

class ScriptedServer : public QObject {
public:
    using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;

    // With an empty handler every request gets the default reply: status 200, no extra headers, an
    // empty body.
    explicit ScriptedServer(Handler handler = {}) : ScriptedServer(std::make_unique<QTcpServer>(), std::move(handler)) {}
    // Over TLS with this certificate and key: base() and url() are https.
    ScriptedServer(const QSslConfiguration& tls, Handler handler)
        : ScriptedServer(secureServer(tls), std::move(handler))
    {
        m_scheme = "https";
    }

    // The handler is looked up when a request is complete, so a change also applies to connections
    // already open but not yet answered.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    int port() const { return m_server->serverPort(); }
    QByteArray base() const { return m_scheme + "://127.0.0.1:" + QByteArray::number(port()); }
    QString url(const char* path) const { return QString::fromLatin1(base() + path); }

    // A request is added before the handler runs, so the handler finds its own request last in the
    // list; silently dropped ones are kept too.
    QList<ScriptedRequest> requests;
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out;
        for (const auto& r : requests)
            out.append(r.line());
        return out;
    }

private:
    ScriptedServer(std::unique_ptr<QTcpServer> server, Handler handler)
        : m_server(std::move(server)), m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one; port() reads it back.
        m_server->listen(QHostAddress::LocalHost);
        // With QSslServer this signal comes once the TLS handshake is done, so serve() gets
        // sockets that carry plain request text. The loop empties the queue, as several
        // connections may be waiting.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    static std::unique_ptr<QTcpServer> secureServer(const QSslConfiguration& tls)
    {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        return server;
    }

    void serve(QTcpSocket* socket)
    {
        // Both lambdas share this buffer, and it lives until the connection drops. The socket is
        // in the middle of emitting then, hence deleteLater.
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // A request may arrive in pieces: each readyRead parses again from the start of the
            // buffer until everything is there.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || socket->property("answered").toBool())
                return;
            ScriptedRequest request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            // Stays 0 without a Content-Length header, so such a request is complete at its blank
            // line.
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // For "POST /a HTTP/1.1" with "Content-Length: 5", end is 35, so 35 + 4 + 5 = 44 bytes
            // are needed and the body starts at 39.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            // Set before the handler is asked, so later bytes on this connection, even after a
            // silent reply, never produce a second answer.
            socket->setProperty("answered", true);
            requests.append(request);
            const ScriptedReply reply = m_handler ? m_handler(request) : ScriptedReply{};
            if (reply.silent)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
            bool hasLength = false;
            for (const auto& [k, v] : reply.headers) {
                out += k + ": " + v + "\r\n";
                hasLength = hasLength || k.compare("content-length", Qt::CaseInsensitive) == 0;
            }
            // A Content-Length from the handler goes out as written, even a wrong one, and is not
            // doubled.
            if (!hasLength && !reply.raw)
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n" + reply.body;
            socket->write(out);
            // Closes only after the pending bytes are written; the disconnected handler then frees
            // the buffer and the socket.
            socket->disconnectFromHost();
        });
    }

    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QByteArray m_scheme = "http";
};

// A certificate for 127.0.0.1 made for one test, as the server's TLS configuration, and trusted
// by the process's clients while the test's TrustedTls lives.
class TrustedTls {
public:
    // On failure this returns early, with ready() false and the process's default configuration
    // untouched.
    TrustedTls()
    {
        const QString certPath = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
        const int made = QProcess::execute(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
             QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath);
        QFile key(keyPath);
        if (made != 0 || certs.size() != 1 || !key.open(QIODevice::ReadOnly))
            return;
        server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certs.first());
        server.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        // Starts from the saved configuration, so the authorities trusted before stay trusted; the
        // private key goes only into the server's configuration.
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificates(certs);
        QSslConfiguration::setDefaultConfiguration(trusting);
        m_ready = true;
    }
    // Puts back what was in force at construction, so overlapping instances must end in reverse
    // order.
    ~TrustedTls() { QSslConfiguration::setDefaultConfiguration(m_saved); }
    TrustedTls(const TrustedTls&) = delete;
    TrustedTls& operator=(const TrustedTls&) = delete;

    bool ready() const { return m_ready; }
    QSslConfiguration server;

private:
    QTemporaryDir m_dir;
    // Initialised before the constructor body runs, and so before the default is changed.
    QSslConfiguration m_saved = QSslConfiguration::defaultConfiguration();
    bool m_ready = false;
};

} // namespace orv::test
