// The proxy decision for the client's own HTTP requests: by host and running state, logged
// without secrets, and followed by a real QNetworkAccessManager.

#include "bridge/TarnvikHttpOverrides.h"
#include "model/CommonPrint.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace orv;
using namespace Qt::StringLiterals;

// Covers the proxy choice for the client's own requests, first as plain functions and then over
// real sockets. handleFindProxy() turns a URL and the running port into a directive, proxiesFor()
// turns that into Qt proxies with an optional credential, and install() with createHttpClient()
// applies both to a network manager. The socket tests run small loopback servers that keep what
// they receive, so the route can be read from the request itself. Tests that install the overrides
// remove the application-wide proxy factory at their end, because it would outlive them.
class TestTarnvikHttpOverrides : public QObject {
    Q_OBJECT

private slots:
    void decision_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port"); // 0: stopped
        QTest::addColumn<QString>("directive");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("controller while running") << "http://127.0.0.1:9090/traffic" << 7890 << "DIRECT" << "";
        // The log names scheme and host only. The path and the query, which holds a token, must
        // not show up in it.
        QTest::newRow("panel while running") << "https://panel.example/api/v1/user?token=secret" << 7890
                                             << "PROXY localhost:7890" << "find https://panel.example proxy:true";
        QTest::newRow("localhost while running") << "http://localhost:8080/" << 7891 << "PROXY localhost:7891"
                                                 << "find http://localhost proxy:true";
        QTest::newRow("panel while stopped") << "https://panel.example/api?token=secret" << 0 << "DIRECT"
                                             << "find https://panel.example proxy:false";
    }
    void decision()
    {
        QFETCH(QString, url);
        QFETCH(int, port);
        QFETCH(QString, directive);
        QFETCH(QString, logLine);
        QStringList lines;
        commonPrint().attachSink([&lines](const QString& line) { lines.append(line); });
        // Port 0 in the table becomes an empty optional, which is how the overrides learn that the
        // proxy is stopped.
        const TarnvikHttpOverrides overrides([port]() -> std::optional<int> {
            return port ? std::optional<int>(port) : std::nullopt;
        });
        QCOMPARE(overrides.handleFindProxy(QUrl(url)), directive);
        commonPrint().detachSink();
        // An empty expectation means that nothing may be logged; otherwise there must be exactly
        // one line, with the client's prefix.
        QCOMPARE(lines, logLine.isEmpty() ? QStringList{} : QStringList{QStringLiteral("[Client] ") + logLine});
    }

    void directives()
    {
        const auto proxied = TarnvikHttpOverrides::proxiesFor(QStringLiteral("PROXY localhost:7890"));
        QCOMPARE(proxied.size(), 1);
        QCOMPARE(proxied[0].type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxied[0].hostName(), QStringLiteral("localhost"));
        QCOMPARE(proxied[0].port(), quint16(7890));
        QCOMPARE(TarnvikHttpOverrides::proxiesFor(QStringLiteral("DIRECT"))[0].type(), QNetworkProxy::NoProxy);
        // 99999 is beyond 65535, the highest port. Forced into 16 bits it would turn into 34463,
        // so the directive is dropped in favour of a direct connection.
        QCOMPARE(TarnvikHttpOverrides::proxiesFor(QStringLiteral("PROXY localhost:99999"))[0].type(),
                 QNetworkProxy::NoProxy);
    }

    // The credential a profile's `authentication` names: its first entry, the user name ending
    // at the first colon; only a top-level key counts.
    void profileCredentials_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("user"); // empty: none
        QTest::addColumn<QString>("password");
        // The rest of a small profile, placed after or before the key, so that the reader has to
        // find `authentication` among other keys and lists.
        const QByteArray rest = "proxies:\n  - {name: a, type: socks5, server: 127.0.0.1, port: 9}\nrules:\n  - MATCH,DIRECT\n";
        QTest::newRow("flow list") << "mixed-port: 7890\nauthentication: ['u:p', 'v:q']\n" + rest << u"u"_s << u"p"_s;
        // Splits at the first colon only: "user:pa:ss" gives the user "user" and the password
        // "pa:ss".
        QTest::newRow("block list, last key")
            << rest + "authentication:\n  - \"user:pa:ss\"\n  # a comment\n  - other:one\n" << u"user"_s << u"pa:ss"_s;
        // YAML lets the dashes of a list stand in the same column as its key.
        QTest::newRow("block list at the key's column") << "authentication:\n- me:x\n" + rest << u"me"_s << u"x"_s;
        QTest::newRow("none") << "mixed-port: 7890\n" + rest << QString() << QString();
        QTest::newRow("empty list") << "authentication: []\n" + rest << QString() << QString();
        // The tilde is YAML's null. It is passed over, and the first real entry counts.
        QTest::newRow("an empty entry first") << "authentication: [~, 'u:p']\n" + rest << u"u"_s << u"p"_s;
        QTest::newRow("empty entries only") << "authentication: [~]\n" + rest << QString() << QString();
        // Without a colon there is no password to take, so the entry yields no credential.
        QTest::newRow("an entry without a colon") << "authentication: [nobody]\n" + rest << QString() << QString();
        QTest::newRow("nested, not the profile's") << "tun:\n  authentication: ['u:p']\n" + rest << QString() << QString();
        // The quote is never closed. A profile that cannot be parsed gives no credential rather
        // than an error.
        QTest::newRow("not YAML") << QByteArray("authentication: [\"u:p\n") << QString() << QString();
    }
    void profileCredentials()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const std::optional<ProxyCredential> credential = profileCredential(profile);
        // An empty user in the table stands for "no credential", so both cases share one check.
        QCOMPARE(credential.has_value(), !user.isEmpty());
        if (credential)
            QCOMPARE(*credential, (ProxyCredential{user, password}));
        // The proxy a request goes through carries it.
        const QNetworkProxy proxy = TarnvikHttpOverrides::proxiesFor(u"PROXY localhost:7890"_s, credential).first();
        // Holds without a credential as well: the proxy's user and password are then empty, like
        // the expected values.
        QCOMPARE(proxy.user(), user);
        QCOMPARE(proxy.password(), password);
    }

    // A tunnel (https) through a core that asks for the credential, as the core does (407, then
    // the connection closed): the tunnel is asked for again, with the credential.
    void tunnelsLogInWhenAsked()
    {
        QTcpServer core;
        QVERIFY(core.listen(QHostAddress::LocalHost));
        QList<QByteArray> heads;
        connect(&core, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = core.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &heads] {
                // A request may arrive in several pieces, so what has come so far is kept on the
                // socket, separately for each connection.
                const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                socket->setProperty("head", head);
                // An empty line ends the head; until then there is nothing to answer.
                if (!head.contains("\r\n\r\n"))
                    return;
                heads.append(head);
                // The first request is told to log in. Once the credential is there, a 502 ends
                // the exchange, as the test needs only the second request and no working tunnel.
                socket->write(head.contains("Proxy-Authorization:")
                        ? "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"
                        : "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"core\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n"); // as the core answers
                // Closes only after the pending answer has been written, so the client still gets
                // the whole 407.
                socket->disconnectFromHost();
            });
        });
        const ProxyCredential credential{u"orvane"_s, u"s3cret"_s};
        QSslSocket tunnel;
        tunnel.setProxy(TarnvikHttpOverrides::proxiesFor(u"PROXY 127.0.0.1:%1"_s.arg(core.serverPort()), credential).first());
        tunnel.connectToHostEncrypted(u"panel.example"_s, 443);
        // Runs the event loop, which serves both ends in this one thread, until two complete heads
        // have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(heads.size(), 2, 15000);
        QVERIFY(heads[0].startsWith("CONNECT panel.example:443"));
        // The credential is not volunteered: it is sent only after the proxy has asked for it.
        QVERIFY(!heads[0].contains("Proxy-Authorization"));
        // Basic authentication is the Base64 form of "user:password".
        const QByteArray login = "Proxy-Authorization: Basic " + QByteArray("orvane:s3cret").toBase64();
        QVERIFY(heads[1].contains(login));
    }

    void everyHttpClientFollowsIt()
    {
        // One loopback server plays both parts: a request that went through the proxy arrives
        // in absolute form ("GET http://host/…"), a direct one in origin form ("GET /…").
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QByteArray> requestLines;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &requestLines] {
                // Waits for a whole request line and then answers once; the flag keeps later data
                // on the same connection from being taken for another request.
                if (!socket->canReadLine() || socket->property("done").toBool())
                    return;
                socket->setProperty("done", true);
                requestLines.append(socket->readLine().trimmed());
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        });

        const int port = server.serverPort();
        // The callback holds a reference to this variable, so changing it below switches the proxy
        // on or off for the next request without a new install().
        std::optional<int> running = port;
        TarnvikHttpOverrides::install([&running] { return running; });
        QNetworkAccessManager* client = TarnvikHttpOverrides::createHttpClient(this);
        // Waits for each reply before returning, so the request lines are recorded in the order of
        // the calls.
        const auto get = [client](const QString& url) {
            QNetworkReply* reply = client->get(QNetworkRequest(QUrl(url)));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("ok"));
            reply->deleteLater();
        };
        const QString viaName = QStringLiteral("http://localhost:") + QString::number(port) + QStringLiteral("/a");
        get(viaName);
        // The same URL again with the proxy stopped: now it must arrive in origin form.
        running = std::nullopt;
        get(viaName);
        // Running again, but the numeric loopback address still goes direct.
        running = port;
        get(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/b"));
        // In order: through the proxy, direct because it was stopped, direct because of the
        // address.
        QCOMPARE(requestLines, (QList<QByteArray>{"GET " + viaName.toUtf8() + " HTTP/1.1", "GET /a HTTP/1.1",
                                                  "GET /b HTTP/1.1"}));
        // The callback given to install() refers to the local `running`, so it must not be left in
        // use after this test.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    // Every manager made here keeps to its bounds: a reply too large (declared, or arriving
    // without a length) and one that drips past the deadline are aborted, a small one arrives.
    void itsClientsKeepToTheirBounds_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("dripMs"); // 0: all at once
        QTest::addColumn<bool>("arrives");
        // 8192 bytes, twice the 4096 that the client below allows.
        const QByteArray big(8 * 1024, 'x');
        QTest::newRow("small") << QByteArray("Content-Length: 2\r\n") << QByteArray("ok") << 0 << true;
        QTest::newRow("declared too large") << QByteArray("Content-Length: 8192\r\n") << big << 0 << false;
        // Promises 1 GiB and sends none of it, so the header alone is all there is to judge by.
        QTest::newRow("declared and never sent") << QByteArray("Content-Length: 1073741824\r\n") << QByteArray() << 0 << false;
        // With no length given, the body ends when the connection closes, and its size shows only
        // as it arrives.
        QTest::newRow("too large, until the close") << QByteArray() << big << 0 << false;
        // Chunk sizes are hexadecimal: 2000 is 8192 bytes. The chunk of size 0 ends the body.
        QTest::newRow("too large, chunked") << QByteArray("Transfer-Encoding: chunked\r\n")
                                            << QByteArray("2000\r\n" + big + "\r\n0\r\n\r\n") << 0 << false;
        // 100 bytes at one every 40 ms would take 4 seconds, against a deadline of 1 second. The
        // gaps are far below the silence limit of 5 seconds, so only the total time can stop it.
        QTest::newRow("dripping past the deadline") << QByteArray("Content-Length: 100\r\n") << QByteArray(100, 'x') << 40
                                                    << false;
    }
    void itsClientsKeepToTheirBounds()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(int, dripMs);
        QFETCH(bool, arrives);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, head, body, dripMs] {
                if (socket->property("done").toBool())
                    return;
                socket->setProperty("done", true);
                // The row's head is empty or ends with its own line break, so the fixed lines
                // around it always form a valid header block.
                socket->write("HTTP/1.1 200 OK\r\n" + head + "Connection: close\r\n\r\n");
                if (dripMs == 0) {
                    socket->write(body);
                    socket->disconnectFromHost();
                    return;
                }
                // A child of the socket, so the dripping ends when the socket is destroyed.
                auto* drip = new QTimer(socket);
                connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                drip->start(dripMs);
            });
        });
        TarnvikHttpOverrides::install({});
        QNetworkAccessManager* client =
            TarnvikHttpOverrides::createHttpClient(this, {.maxReply = 4096, .silenceMs = 5000, .totalMs = 1000});
        QNetworkReply* reply = client->get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/picture.png"_s.arg(server.serverPort()))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
        // An aborted reply may already be closed, and reading from a closed device only gives a
        // warning.
        const QByteArray got = reply->isOpen() ? reply->readAll() : QByteArray();
        if (arrives) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(got, body);
        } else {
            // Stopped, or (when it came whole in one read) handed on without its body.
            QVERIFY2(reply->error() == QNetworkReply::OperationCanceledError || got.isEmpty(),
                     qPrintable(QString::number(reply->error())));
            // Whatever way the reply ended, no more than the allowed size may reach the caller.
            QVERIFY(got.size() <= 4096);
        }
        reply->deleteLater();
        client->deleteLater();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTarnvikHttpOverrides)
#include "tst_TarnvikHttpOverrides.moc"
