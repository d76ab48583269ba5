// The download client against real loopback servers (a scripted one, and tinyproxy as the
// core's proxy port), and the update check against the demo panel's manifest endpoint.
#include "PanelTestSupport.h"
#include "ScriptedServer.h"
#include "support/Tinyproxy.h"

#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/Deployment.h"
#include "services/PanelServices.h"
#include "services/Request.h"

#include <QFile>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>


using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;
using orvtest::LoopbackServerProcess;
using orvtest::Tinyproxy;

namespace {

// Rethrows the stored exception to reach its type, so the pointer must hold one. Anything that is
// not an HttpError also comes back as "other"; a test expecting that kind therefore compares the
// error text as well.
HttpErrorKind kindOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        return e.kind;
    } catch (...) {
    }
    return HttpErrorKind::other;
}

// Gives a JSON string without its quotes and any other value as its dumped text, so the string "2"
// and the number 2 read the same. Whole records are compared through the same dump on both sides,
// which makes spacing in the expected text irrelevant.
QString q(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The resident memory of this process.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm counts resident pages, so it is multiplied by the page size: 2560
    // pages of 4096 bytes are 10 MB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A server on its own thread that answers one connection with a head and then the same bytes
// without end, as fast as the client takes them, until the client goes.
class EndlessServer {
public:
    // Binds, listens and learns the port before the thread starts, so url() is usable as soon as
    // the constructor returns. The repeated bytes must not be empty: serve() fills its blocks with
    // them and divides by their size. If a socket call fails, the port stays 0 and no thread runs.
    EndlessServer(QByteArray head, QByteArray repeated) : m_head(std::move(head)), m_repeated(std::move(repeated))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // No port is set in the address, so it stays 0 and the kernel picks a free one;
        // getsockname then writes the chosen port back into the same structure.
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread still waiting in accept, and the descriptor is closed only after
    // the join, when that thread can no longer use it. A thread already sending ends only when its
    // client has gone, so the client must be destroyed first; declaring it after the server does
    // that.
    ~EndlessServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    // One object owns the listening socket and the thread, and its destructor ends both.
    EndlessServer(const EndlessServer&) = delete;
    EndlessServer& operator=(const EndlessServer&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sub").arg(m_port); }
    qint64 sent() const { return m_sent; }

private:
    void serve()
    {
        // Fails when the destructor shuts the listener down before a client has connected; the
        // thread then just ends.
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        // The request is read once and not looked at. Whatever the client asks for, it gets the
        // same stream.
        char request[4096];
        (void)::recv(peer, request, sizeof request, 0);
        // The first block is the head followed by whole copies of the repeated bytes, up to at
        // least 64 KB, so the head goes out exactly once.
        QByteArray block = m_head;
        while (block.size() < 64 * 1024)
            block += m_repeated;
        for (const char* data = block.constData();;) {
            // A send may take only part of the block, so the rest is sent from where it stopped.
            // MSG_NOSIGNAL turns writing to a client that has gone into an error return; without
            // it SIGPIPE would end the whole test process.
            const ssize_t written = ::send(peer, data, size_t(block.size() - (data - block.constData())), MSG_NOSIGNAL);
            if (written <= 0)
                break;
            m_sent += written;
            data += written;
            if (data == block.constData() + block.size()) {
                // From the second block on there is no head. Only whole copies are used, so a
                // repeated header line is never cut at a block's edge: 65536 / 10 gives 6553
                // copies of a 10-byte line. At least one copy is kept when the repeated bytes
                // exceed 64 KB.
                block = m_repeated.repeated(qMax<qsizetype>(1, 64 * 1024 / m_repeated.size()));
                data = block.constData();
            }
        }
        ::close(peer);
    }

    QByteArray m_head;
    QByteArray m_repeated;
    int m_listener = -1;
    int m_port = 0;
    // Written by the server's thread and read by the test's, hence atomic.
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

} // namespace

// moc reads this outline; raw JSON strings in the bodies below are beyond its lexer.
#ifdef Q_MOC_RUN
class TestRequest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds its slots through moc's output, so the names in this outline decide what runs,
    // and in which order. A slot added to the class below has to be named here too, with its _data
    // companion if it has one.
    void initTestCase();
    void init();
    void cleanup();
    void downloadKeepsHeadersAndBytes();
    void refusedSchemes_data();
    void refusedSchemes();
    void aRedirectToAnotherSchemeIsRefused();
    void redirectsFromHttps_data();
    void redirectsFromHttps();
    void replyBodies_data();
    void replyBodies();
    void oversizedRepliesAreRefused_data();
    void oversizedRepliesAreRefused();
    void endlessFramingIsRefused_data();
    void endlessFramingIsRefused();
    void aDrippingDownloadEndsAtItsDeadline();
    void aHandshakeThatNeverComesEndsAtTheConnectLimit();
    void failuresReachTheCaller();
    void proxyDecisionPerRequest();
    void anUntrustedCertificateIsRefused();
    void updateCheck_data();
    void updateCheck();
    void updateCheckReadsTheDemoManifest();
    void aDemoPanelStartedPlainOffersNoUpdate();
    void updateCheckFailures();
    void withoutRemoteConfigTheBuiltInAddressIsUsed();
};
#else
// The class the compiler sees. One demo panel process serves all the tests, while the client side
// is built anew for each of them. The members are declared so that the panel and the clock outlive
// the services that use them.
class TestRequest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DemoPanelProcess> panel;
    // The panel client and the remote configuration whose manifest address it reads.
    QtTimerSource panelClock;
    std::unique_ptr<PanelServices> services;
    QString installed = QStringLiteral("1.3.9");

    // The manifest as the demo panel's reply to /update.json.
    void serveManifest(const QString& body, int status = 200)
    {
        // The reply is labelled application/json whatever the body holds, so the HTML and
        // plain-text rows differ from a good manifest only in their content.
        panel->fault({{"path", "/update.json"}, {"status", status}, {"body", body.toStdString()},
                      {"content_type", "application/json"}});
    }
    void useManifestAt(const QString& url)
    {
        // Writes straight into the cached remote configuration, with every field but the address
        // left at its default. The services are rebuilt before each test, so an address set here
        // does not reach the next one.
        RemoteConfig config;
        config.UpdateUrl = url;
        services->config.cachedRemoteConfig = config;
    }
    // The manifest's host differs from the panel host (localhost vs 127.0.0.1).
    QString manifestUrl() const { return QStringLiteral("http://localhost:%1/update.json").arg(panel->port()); }

private slots:
    void initTestCase()
    {
        // The option makes the panel's own manifest offer an update; a panel started without it is
        // tested separately. A port above 0 shows that the process came up.
        panel = std::make_unique<DemoPanelProcess>(QStringList { QStringLiteral("--offer-update") });
        QVERIFY(panel->port() > 0);
    }
    void init()
    {
        // Qt Test calls this before every data row as well as before every plain test, so no row
        // sees the services of another.
        panel->reset(true);
        services = std::make_unique<PanelServices>(panelClock);
        selectHost(services->api, services->config, panel->base());
        installed = QStringLiteral("1.3.9");
    }
    void cleanup()
    {
        // The client side goes while the panel and the clock it uses are still there.
        services.reset();
    }

    // --- downloads ----------------------------------------------------------------------

    void downloadKeepsHeadersAndBytes()
    {
        // The values 0 to 255 in turn, so the body holds NUL, CR and LF and would not survive
        // being treated as text. At 70,000 bytes it is also longer than 64 KB.
        QByteArray bytes;
        for (int i = 0; i < 70'000; ++i)
            bytes += char(i % 256);
        // The header names are sent in mixed case, one value has a comma inside quotes that must
        // not split it, and the last two names differ only in case.
        ScriptedServer server([&](const ScriptedRequest&) {
            return ScriptedReply{.status = 200,
                                 .headers = {{"Subscription-Userinfo", "upload=1; download=2; total=3; expire=4"},
                                             {"CONTENT-DISPOSITION", "attachment; filename=\"a, b.yaml\""},
                                             {"X-Twice", "one"},
                                             {"x-twice", "two"}},
                                 .body = bytes};
        });
        // Captured by reference below, so assigning a new text later changes what the same client
        // sends.
        QString agent = QStringLiteral("clash.meta/1.0");
        Request downloads(panelClock, Request::Options{.userAgent = [&] { return agent; }});
        auto outcome = run(downloads.getFileResponseForUrl(server.url("/sub?token=abc")));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        // QVERIFY2 leaves the test on failure, so the value is dereferenced only when there was no
        // error.
        const DownloadResponse& r = *outcome.value;
        QCOMPARE(r.statusCode, 200);
        QCOMPARE(r.body, bytes);
        // Looked up in a different case than it was sent in, as is the next header.
        QCOMPARE(r.header("subscription-userinfo"), QStringLiteral("upload=1; download=2; total=3; expire=4"));
        QCOMPARE(r.header("Content-Disposition"), QStringLiteral("attachment; filename=\"a, b.yaml\""));
        // A missing header is an empty optional, which keeps it apart from a header sent with an
        // empty value.
        QCOMPARE(r.header("absent"), std::nullopt);
        // A header sent twice stays two headers, and reading it is an error.
        QVERIFY_THROWS_EXCEPTION(ProfileError, r.header("X-TWICE"));

        // The User-Agent is read anew for every download.
        agent = QStringLiteral("Orvane/2.0");
        QVERIFY(!run(downloads.getFileResponseForUrl(server.url("/sub"))).error);
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests[0].header("User-Agent"), QByteArray("clash.meta/1.0"));
        QCOMPARE(server.requests[1].header("User-Agent"), QByteArray("Orvane/2.0"));
        // The query belongs to the target and must reach the server unchanged, since the token
        // travels in it.
        QCOMPARE(server.requests[0].target, QByteArray("/sub?token=abc"));
        QCOMPARE(server.requests[0].header("Authorization"), std::nullopt);
    }

    void refusedSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("file") << "file:///etc/passwd" << "Only http and https addresses can be downloaded, not \"file\"";
        QTest::newRow("ftp") << "ftp://127.0.0.1/sub.yaml" << "Only http and https addresses can be downloaded, not \"ftp\"";
        QTest::newRow("data") << "data:text/plain,proxies" << "Only http and https addresses can be downloaded, not \"data\"";
        // Without a scheme there is no name to quote, so this row has a message of its own. The
        // next one has an allowed scheme but nothing between the slashes and the path.
        QTest::newRow("no scheme") << "127.0.0.1/sub" << "Only http and https addresses can be downloaded; this address has no scheme";
        QTest::newRow("no host") << "http:///sub" << "The download address has no host";
    }
    void refusedSchemes()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(url));
        QCOMPARE(outcome.errorText(), text);
        // The text alone does not show the type. ProfileError passes through the empty handler and
        // anything else fails the test; the comparison above has already made sure that there is
        // an error to rethrow.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ProfileError&) {
        } catch (...) {
            QFAIL("not a ProfileError");
        }
    }

    void aRedirectToAnotherSchemeIsRefused()
    {
        // The first address is an ordinary http one, so the scheme check on the caller's address
        // passes and the refusal has to come while the redirect is followed.
        ScriptedServer server([](const ScriptedRequest&) {
            return ScriptedReply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
        });
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(server.url("/sub")));
        QVERIFY(outcome.error);
        // Only the start is compared. The message differs from the one for a file address given
        // directly.
        QVERIFY2(outcome.errorText().startsWith(QStringLiteral("No host specified in URI file:")), qPrintable(outcome.errorText()));
    }

    // What went over TLS is never followed to a plain address; to another https address it is.
    void redirectsFromHttps_data()
    {
        QTest::addColumn<bool>("toPlain");
        QTest::newRow("to http") << true;
        QTest::newRow("to https") << false;
    }
    void redirectsFromHttps()
    {
        QFETCH(bool, toPlain);
        // Gives the secure server a certificate that the client accepts, so both rows get past the
        // handshake and the redirect decides the outcome.
        const TrustedTls tls;
        QVERIFY(tls.ready());
        ScriptedServer plain([](const ScriptedRequest&) { return ScriptedReply{.status = 200, .body = "plain"}; });
        // The plain row gets an absolute address on the other server. The https row gets a bare
        // path, which has to be resolved against the secure server's own address.
        const QByteArray next = toPlain ? plain.base() + "/sub" : QByteArray("/final");
        // Everything but /final is redirected, so the chain ends after one step.
        ScriptedServer secure(tls.server, [&](const ScriptedRequest& r) {
            if (r.target == "/final")
                return ScriptedReply{.status = 200, .body = "secure"};
            return ScriptedReply{.status = 302, .headers = {{"Location", next}}};
        });
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(secure.url("/sub?token=abc")));
        // Holds in both rows. For the redirect to http it shows that the refusal comes before any
        // request, with its token, goes out unencrypted.
        QVERIFY(plain.requests.isEmpty());
        if (toPlain) {
            // The text is compared up to the port, which changes from run to run.
            QVERIFY2(outcome.errorText().contains(QStringLiteral(
                         "The server redirected a secure request to an unencrypted address (http://127.0.0.1:")),
                     qPrintable(outcome.errorText()));
        } else {
            QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->body, QByteArray("secure"));
            // The original request and one followed redirect, in that order and nothing more.
            QCOMPARE(secure.lines(), (QList<QByteArray>{"GET /sub?token=abc", "GET /final"}));
        }
    }

    void replyBodies_data()
    {
        // Chooses the framing of the reply: empty sends it chunked, "none" sends neither a length
        // nor chunked encoding, and anything else is the Content-Length value as it stands.
        QTest::addColumn<QByteArray>("lengthHeader");
        QTest::addColumn<QByteArray>("body");
        // Empty when the download must fail as a dropped connection.
        QTest::addColumn<QByteArray>("expected");
        // Chunk sizes are hexadecimal and count only the data: 5 bytes "hello", then 6 bytes "
        // world" with its leading space, then the 0 that ends the body.
        QTest::newRow("chunked") << QByteArray() << QByteArray("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n") << QByteArray("hello world");
        // What follows the semicolon is not part of the size, and the trailer line after the last
        // chunk must not end up in the body.
        QTest::newRow("chunk extension and trailer") << QByteArray() << QByteArray("5;x=y\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n")
                                                     << QByteArray("hello");
        // All the announced data arrives, but without the final 0 chunk the client cannot know
        // that nothing is missing, so the download fails.
        QTest::newRow("chunked, cut before the last chunk") << QByteArray() << QByteArray("5\r\nhello\r\n") << QByteArray();
        // The size "a" is 10 in hexadecimal, and only 3 of those bytes arrive.
        QTest::newRow("chunked, cut inside a chunk") << QByteArray() << QByteArray("a\r\nhel") << QByteArray();
        // 100 bytes are declared and 5 arrive.
        QTest::newRow("length, cut short") << QByteArray("100") << QByteArray("short") << QByteArray();
        // With neither a length nor chunks the close itself marks the end, so the same event that
        // fails the rows above completes this one.
        QTest::newRow("ended by the close") << QByteArray("none") << QByteArray("until the close") << QByteArray("until the close");
    }
    void replyBodies()
    {
        QFETCH(QByteArray, lengthHeader);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        ScriptedServer server([&](const ScriptedRequest&) {
            // The body goes out raw because the rows carry their own chunk framing, or lengths
            // that are wrong on purpose.
            ScriptedReply reply{.status = 200, .body = body, .raw = true};
            if (lengthHeader.isEmpty())
                reply.headers = {{"Transfer-Encoding", "chunked"}};
            else if (lengthHeader != "none")
                reply.headers = {{"Content-Length", lengthHeader}};
            return reply;
        });
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(server.url("/sub")));
        if (expected.isEmpty()) {
            // A cut reply must be an error and not a shorter body, or a truncated subscription
            // would pass for a whole one.
            QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::connectionError));
            QCOMPARE(outcome.errorText(), QStringLiteral("The server closed the connection before the reply was complete"));
            return;
        }
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->body, expected);
    }

    void oversizedRepliesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("lengthHeader");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // The test sets a limit of 3000 bytes, which the messages show as 3000 / 1024 = 2.93 KB.
        // This body of 4096 bytes is over it.
        const QByteArray big(4096, 'x');
        const QString larger = u"The reply is larger than 2.93 KB, the most this client accepts"_s;
        QTest::newRow("declared") << QByteArray("4096") << big
                                  << u"The reply declares a body of 4 KB, more than the 2.93 KB this client accepts"_s;
        // No body follows the declared 2147483648 bytes, so the refusal has to come from the
        // header alone. Waiting for data would end in a different error.
        QTest::newRow("declared, never sent")
            << QByteArray("2147483648") << QByteArray()
            << u"The reply declares a body of 2 GB, more than the 2.93 KB this client accepts"_s;
        // Two chunks of 800 hexadecimal, 2048 bytes each. The first alone is under 3000 and both
        // together make 4096, so the limit must count the whole body and not one chunk.
        QTest::newRow("chunked") << QByteArray()
                                 << QByteArray(
                                        "800\r\n" + big.left(2048) + "\r\n800\r\n" + big.left(2048) + "\r\n0\r\n\r\n")
                                 << larger;
        // Nothing announces the size here, so it can be noticed only while the bytes arrive.
        QTest::newRow("ended by the close") << QByteArray("none") << big << larger;
    }
    void oversizedRepliesAreRefused()
    {
        QFETCH(QByteArray, lengthHeader);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        ScriptedServer server([&](const ScriptedRequest&) {
            ScriptedReply reply{.status = 200, .body = body, .raw = true};
            if (lengthHeader.isEmpty())
                reply.headers = {{"Transfer-Encoding", "chunked"}};
            else if (lengthHeader != "none")
                reply.headers = {{"Content-Length", lengthHeader}};
            return reply;
        });
        Request downloads(panelClock);
        // Checks the default before the test replaces it with a limit small enough to exceed
        // cheaply.
        QCOMPARE(downloads.client().maxBodySize(), Request::kMaxSubscriptionSize);
        downloads.client().setMaxBodySize(3000);
        const auto outcome = run(downloads.getFileResponseForUrl(server.url("/sub")));
        // An exception of another type would give this kind too; the text in the next line settles
        // which error it was.
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::other));
        QCOMPARE(outcome.errorText(), text);
        // A reply within the limit still arrives whole.
        downloads.client().setMaxBodySize(4096);
        // 4096 bytes against a limit of 4096 must pass, so the limit itself is allowed. The row
        // without a body is left out because its declared 2 GB would still be refused.
        if (!body.isEmpty())
            QVERIFY2(!run(downloads.getFileResponseForUrl(server.url("/sub"))).error, "a reply at the limit");
    }

    void endlessFramingIsRefused_data()
    {
        // Each row sends the head once and then the repeated bytes without end. The head takes the
        // client to one part of the reply, and the repetition keeps that part from ever finishing.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("repeated");
        QTest::addColumn<QString>("text");
        // Two bounds are told apart: 16 KB for a single line that does not end, and 256 KB for a
        // block made of lines that are each short.
        const auto line = [](const char* part) -> QString {
            return QString::fromLatin1(part) + u" is longer than 16 KB, the most this client reads"_s;
        };
        const auto block = [](const char* part) -> QString {
            return QString::fromLatin1(part) + u" is longer than 256 KB, the most this client reads"_s;
        };
        QTest::newRow("status line") << QByteArray("HTTP/1.1 200 ") << QByteArray("OK")
                                     << line("The status line of the reply");
        QTest::newRow("header line") << QByteArray("HTTP/1.1 200 OK\r\nX-Pad: ") << QByteArray("a")
                                     << line("A header line of the reply");
        // The interim reply is complete and is followed by the real one, whose headers must be
        // bounded just the same.
        QTest::newRow("header line after an interim reply")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-Pad: ") << QByteArray("a")
            << line("A header line of the reply");
        // Each line is 10 bytes and ends properly, so the bound on a line never applies. The block
        // reaches 256 KB after some 26,000 of them.
        QTest::newRow("header block") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-Pad: a\r\n")
                                      << block("The header block of the reply");
        // Zeros leave the value at 0 however many come, so only the length of the line can stop
        // this.
        QTest::newRow("chunk-size line") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                         << QByteArray("0") << line("A chunk-size line of the reply");
        // The digits 1fff... pass 64 bits at the sixteenth f. The expected error is still the one
        // about the line's length, since the line has not ended.
        QTest::newRow("chunk-size line, after a chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1") << QByteArray("f")
            << line("A chunk-size line of the reply");
        // The 0 chunk has already ended the data, so this stream is in the trailer, where the
        // bounds have to hold as well.
        QTest::newRow("trailer line") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Sum: ")
                                      << QByteArray("1") << line("A trailer line of the reply");
        QTest::newRow("trailer block") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n")
                                       << QByteArray("X-Sum: 1\r\n") << block("The trailer block of the reply");
    }
    void endlessFramingIsRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, repeated);
        QFETCH(QString, text);
        EndlessServer server(head, repeated);
        // The server's thread runs in this process too, so the difference includes its blocks of
        // about 64 KB along with what the client buffers.
        const qint64 before = residentBytes();
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(server.url()));
        const qint64 growth = residentBytes() - before;
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::other));
        QCOMPARE(outcome.errorText(), text);
        // The client may hold up to 256 KB of framing, so 20 MB leaves ample room for other
        // allocations while a buffer that grew with the stream would pass it.
        QVERIFY2(growth < 20 * 1024 * 1024, qPrintable(QString::number(growth)));
        // The line did go on past every bound before the client gave up. The server's thread
        // counts a send once it returns, which on a loaded machine can be after the client read
        // enough of it to give up.
        QTRY_VERIFY_WITH_TIMEOUT(server.sent() > 16 * 1024, 10000);
    }

    // Each interim reply re-arms the silence limit: an endless row of them ends at a handful.
    void endlessInterimRepliesAreRefused()
    {
        EndlessServer server(QByteArray(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        Request downloads(panelClock);
        const auto outcome = run(downloads.getFileResponseForUrl(server.url()));
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::other));
        QCOMPARE(outcome.errorText(), u"The server sent more than 5 interim replies, the most this client reads"_s);
    }

    void aDrippingDownloadEndsAtItsDeadline()
    {
        // One byte of body every 50 ms: never silent long enough for a phase limit.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> peers;
        // The server, the drip timer and the client share this thread, so bytes move only while
        // run() lets the event loop turn.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                peers.append(socket);
        });
        // Also tells whether the head has been sent: at 0 the first write carries the status line,
        // the headers and the first byte of the body.
        int dripped = 0;
        QTimer drip;
        connect(&drip, &QTimer::timeout, this, [&] {
            for (QTcpSocket* socket : peers) {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    continue;
                // The declared 100,000 bytes at one every 50 ms would take 5000 s, so the body
                // cannot complete before the 120 s limit.
                socket->write(dripped == 0 ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nx") : QByteArray("x"));
                ++dripped;
            }
        });
        drip.start(50);
        // The client's limits are measured on this clock, which run() is given as well, while the
        // drip stays on a real Qt timer. It is declared before the client so that it outlives it.
        ManualTimerSource clock;
        Request downloads(clock);
        QCOMPARE(downloads.timeouts().total, Millis(120'000));
        const auto outcome = run(downloads.getFileResponseForUrl(QStringLiteral("http://127.0.0.1:%1/sub").arg(server.serverPort())), &clock);
        // The overall deadline shares its kind with a silent server; the text names the 120 s
        // limit and so tells the two apart.
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::receiveTimeout));
        QCOMPARE(outcome.errorText(), QStringLiteral("The reply did not arrive within 120 s, the longest this client waits"));
        // More than two writes means that the head and further single bytes went out, so this was
        // not a silent connection.
        QVERIFY2(dripped > 2, "the body was still arriving");
        // A finished download must leave no limit armed, or it would fire after the request is
        // gone.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void aHandshakeThatNeverComesEndsAtTheConnectLimit()
    {
        // Accepts and then says nothing: the TLS handshake never completes.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        // The sockets are children of the server and stay open until it goes. If they closed, the
        // client would see a dropped connection and not a limit.
        QList<QTcpSocket*> held;
        connect(&mute, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = mute.nextPendingConnection())
                held.append(socket);
        });
        // The connect limit is far shorter than the other two, so the kind of timeout shows which
        // phase was still running.
        Request downloads(panelClock, Request::Options{.timeouts = {.connect = Millis(500), .send = Millis(35'000), .receive = Millis(40'000)}});
        const auto outcome = run(downloads.getFileResponseForUrl(QStringLiteral("https://127.0.0.1:%1/sub").arg(mute.serverPort())));
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::connectTimeout));
        // TCP had connected, so the connect limit covers the TLS handshake as well.
        QCOMPARE(held.size(), 1); // the connection itself was made
    }

    void failuresReachTheCaller()
    {
        ScriptedServer server([](const ScriptedRequest& r) {
            if (r.target == "/missing")
                return ScriptedReply{.status = 404, .body = "no such subscription"};
            return ScriptedReply{.silent = true};
        });
        // The request below still gets its 404, so a connect limit of 0 does not end it at once.
        // The other two are short to keep the silent case quick.
        Request downloads(panelClock, Request::Options{.timeouts = {.connect = Millis(0), .send = Millis(300), .receive = Millis(300)}});
        auto missing = run(downloads.getFileResponseForUrl(server.url("/missing")));
        QCOMPARE(int(kindOf(missing.error)), int(HttpErrorKind::badResponse));
        QCOMPARE(missing.errorText(), QStringLiteral("The server answered with status 404"));
        QCOMPARE(server.requests.size(), 1); // no retry

        // This path is accepted and never answered, so the 300 ms receive limit has to end it.
        auto silent = run(downloads.getFileResponseForUrl(server.url("/silent")));
        QCOMPARE(int(kindOf(silent.error)), int(HttpErrorKind::receiveTimeout));

        // A client built without options must have these limits; the tests with shorter ones do
        // not show the defaults.
        const Request defaults(panelClock);
        QCOMPARE(defaults.timeouts().connect, Millis(30'000));
        QCOMPARE(defaults.timeouts().send, Millis(35'000));
        QCOMPARE(defaults.timeouts().receive, Millis(40'000));
        QCOMPARE(defaults.timeouts().total, Millis(120'000));
    }

    void proxyDecisionPerRequest()
    {
        Tinyproxy proxy;
        QVERIFY(proxy.ready());
        ScriptedServer server([](const ScriptedRequest&) { return ScriptedReply{.body = "proxies: []\n"}; });
        // The decision reads this by reference, so flipping it reroutes the next request of the
        // same client.
        bool running = true;
        // The routing of the application: 127.0.0.1 direct, anything else through the core's
        // port while it runs.
        auto decision = [&](const QUrl& url) {
            if (url.host() == u"127.0.0.1" || !running)
                return QNetworkProxy(QNetworkProxy::NoProxy);
            return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(proxy.port()));
        };
        const QString viaName = QStringLiteral("http://localhost:%1/sub").arg(server.port());
        Request downloads(panelClock, Request::Options{.userAgent = [] { return QStringLiteral("clash.meta"); },
                                           .proxyDecision = decision});
        // Requests 0 and 1 at the server: the first through tinyproxy, the second direct.
        for (const QString& url : {viaName, server.url("/direct")}) {
            const auto outcome = run(downloads.getFileResponseForUrl(url));
            QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->body, QByteArray("proxies: []\n"));
        }
        // Request 2: the name that went through the proxy before now goes direct.
        running = false;
        QVERIFY(!run(downloads.getFileResponseForUrl(viaName)).error);

        // The decision is asked anew for every request.
        running = true;
        QVERIFY(!run(downloads.getFileResponseForUrl(viaName)).error);

        // A client handed none: the application's proxy factory (where the core routing is installed).
        Request plain(panelClock);
        struct Routing final : QNetworkProxyFactory {
            std::function<QNetworkProxy(const QUrl&)> decide;
            QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return {decide(query.url())}; }
        };
        // Qt never asks it for loopback names, so a name of its own goes to the scripted server
        // as the proxy: a proxied request names the whole URL.
        auto* routing = new Routing;
        // The scripted server plays the proxy here, so what the client sends to a proxy can be
        // read from its request log.
        routing->decide = [&](const QUrl&) {
            return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(server.port()));
        };
        // Qt takes ownership of the factory and deletes it when another is set, which is why it is
        // created with new and not deleted here.
        QNetworkProxyFactory::setApplicationProxyFactory(routing);
        // The .invalid name does not resolve, so a reply can only have come by way of the proxy.
        const auto viaFactory = run(plain.getFileResponseForUrl(QStringLiteral("http://orvane.invalid/sub")));
        // Removed before the check below, which leaves the test on failure. The factory refers to
        // this test's own server and would otherwise stay in force for later tests.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QVERIFY2(!viaFactory.error, qPrintable(viaFactory.errorText()));

        QCOMPARE(server.requests.size(), 5);
        QCOMPARE(server.requests[4].target, QByteArray("http://orvane.invalid/sub"));
        // tinyproxy names itself in a Via header of what it forwards.
        QVERIFY(server.requests[0].header("Via"));
        // The User-Agent has to come through the proxy unchanged.
        QCOMPARE(server.requests[0].header("User-Agent"), QByteArray("clash.meta"));
        QVERIFY(!server.requests[1].header("Via"));
        QVERIFY(!server.requests[2].header("Via"));
        QVERIFY(server.requests[3].header("Via"));
    }

    void anUntrustedCertificateIsRefused()
    {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        // Makes a key and a certificate signed by itself, so it leads to no issuer that the client
        // knows. Without -nodes the key would need a passphrase when the server starts.
        // QProcess::execute gives a negative number if openssl cannot be started, so comparing
        // with 0 covers that too.
        QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert}),
                 0);
        LoopbackServerProcess server;
        // The port is chosen by the helper before the start, since openssl has to be told it on
        // its command line.
        QVERIFY(server.start(QStringLiteral("openssl"),
                             {QStringLiteral("s_server"), QStringLiteral("-accept"), QString::number(server.port()),
                              QStringLiteral("-cert"), cert, QStringLiteral("-key"), key, QStringLiteral("-www"),
                              QStringLiteral("-quiet")},
                             QProcess::MergedChannels));
        Request downloads(panelClock);
        const auto outcome =
            run(downloads.getFileResponseForUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.port())));
        server.stop();
        // A kind of its own keeps a refused certificate apart from a connection that merely
        // failed.
        QCOMPARE(int(kindOf(outcome.error)), int(HttpErrorKind::badCertificate));
    }

    // --- update check -------------------------------------------------------------------

    void updateCheck_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("installed");
        // The record as JSON text; empty when no update is offered.
        QTest::addColumn<QString>("expected");
        // The version is passed on as it was sent and the missing tag is made by putting "v" in
        // front of it, hence "vv1.4.0". A missing body gets the default text and a missing link
        // becomes null.
        QTest::newRow("only a version") << R"({"version":"v1.4.0"})" << "1.3.9"
                                        << R"({"version":"v1.4.0","tag_name":"vv1.4.0","body":"新版本发布","download_url":null})";
        // The macos entry replaces the version and the link, and the tag is built from the
        // replaced version. The higher version for windows must have no effect.
        QTest::newRow("macos override") << R"({"version":"1.4.0","download_url":"https://x/a.zip","platforms":{"macos":{"version":"1.4.1","download_url":"https://x/a.dmg"},"windows":{"version":"9.9.9"}}})"
                                        << "1.3.9"
                                        << R"({"version":"1.4.1","tag_name":"v1.4.1","body":"新版本发布","download_url":"https://x/a.dmg"})";
        // Only the tag is overridden; the version and the body still come from the top level.
        QTest::newRow("override with only a tag") << R"({"version":"1.4.0","tag_name":"t","body":"b","platforms":{"macos":{"tag_name":"mac-t"}}})"
                                                  << "1.3.9" << R"({"version":"1.4.0","tag_name":"mac-t","body":"b","download_url":null})";
        // A changelog stands in for a missing body, with the macos one ahead of the top-level one.
        // The numeric version 2 becomes the text "2", which gives the tag "v2".
        QTest::newRow("override body from changelog") << R"({"version":"1.4.0","changelog":"c","platforms":{"macos":{"changelog":"mac-c","version":2}}})"
                                                      << "1.3.9" << R"({"version":"2","tag_name":"v2","body":"mac-c","download_url":null})";
        // An override that is plain text is ignored as a whole: its 1.9.9 must not appear in the
        // record.
        QTest::newRow("override not an object") << R"({"version":"1.4.0","platforms":{"macos":"1.9.9"}})" << "1.3.9"
                                                << R"({"version":"1.4.0","tag_name":"v1.4.0","body":"新版本发布","download_url":null})";
        QTest::newRow("platforms not an object") << R"({"version":"1.4.0","platforms":["macos"]})" << "1.3.9"
                                                 << R"({"version":"1.4.0","tag_name":"v1.4.0","body":"新版本发布","download_url":null})";
        QTest::newRow("no override for macos") << R"({"version":"1.4.0","platforms":{"windows":{"version":"9.0.0"}}})" << "1.3.9"
                                               << R"({"version":"1.4.0","tag_name":"v1.4.0","body":"新版本发布","download_url":null})";
        // Both versions are 1.4.0, so the build number after the plus decides: 9 is newer than 7.
        QTest::newRow("build numbers decide") << R"({"version":"1.4.0+9"})" << "1.4.0+7"
                                              << R"({"version":"1.4.0+9","tag_name":"v1.4.0+9","body":"新版本发布","download_url":null})";
        // The leading "v" of the installed version does not count in the comparison, so the two
        // are equal and nothing is offered.
        QTest::newRow("same version") << R"({"version":"1.4.0"})" << "v1.4.0" << "";
        QTest::newRow("older") << R"({"version":"1.3.0"})" << "1.3.9" << "";
        // This check does not filter out pre-releases; the record is returned with its suffix
        // intact.
        QTest::newRow("beta is handed on") << R"({"version":"1.4.0-beta"})" << "1.3.9"
                                           << R"({"version":"1.4.0-beta","tag_name":"v1.4.0-beta","body":"新版本发布","download_url":null})";
        // An unreadable manifest offers nothing, even to an installed version older than the
        // fallback record's.
        QTest::newRow("not JSON") << "<html>oops</html>" << "0.9.0" << "";
        // The closing brace is missing, so the text cannot be parsed although it names a newer
        // version.
        QTest::newRow("broken JSON") << R"({"version":"9.0.0")" << "0.1.0" << "";
        QTest::newRow("a list") << "[1,2]" << "0.9.0" << "";
        // Valid JSON, but a bare string and not an object, so there is no version to read from it.
        QTest::newRow("a text") << R"("9.0.0")" << "0.1.0" << "";
        QTest::newRow("not JSON, newer installed") << "nonsense" << "1.3.9" << "";
    }
    void updateCheck()
    {
        QFETCH(QString, manifest);
        QFETCH(QString, installed);
        QFETCH(QString, expected);
        serveManifest(manifest);
        useManifestAt(manifestUrl());
        ApiService& api = services->api;
        Request updates(panelClock, Request::Options{.installedVersion = [installed] { return installed; }, .api = &api});
        const auto outcome = run(updates.checkForUpdate());
        // An unreadable manifest is no error for the caller either: those rows pass here and then
        // expect an empty result.
        QVERIFY(!outcome.error);
        if (expected.isEmpty()) {
            // There are two levels: the outer optional says that the check finished, the inner one
            // whether it offers an update. The record is dumped only if it exists, to show what
            // was offered by mistake.
            QVERIFY2(!*outcome.value, outcome.value->has_value() ? (*outcome.value)->dump().c_str() : "");
            return;
        }
        QVERIFY(*outcome.value);
        QCOMPARE(q(**outcome.value), q(Json::parse(expected.toStdString())));
    }

    void updateCheckReadsTheDemoManifest()
    {
        // The demo panel's own manifest, with its macOS link.
        useManifestAt(manifestUrl());
        ApiService& api = services->api;
        // Without a session, the missing Authorization header checked further down would prove
        // nothing.
        QVERIFY(run(api.login(QStringLiteral("demo@orvane.test"), QStringLiteral("demo-password"))).value);
        panel->reset();
        // Asks the manifest client directly, so no installed version takes part.
        const auto record = run(api.checkAppUpdate());
        QVERIFY(*record.value);
        const Json& r = **record.value;
        QCOMPARE(q(r["version"]), QStringLiteral("v9.9.9+1"));
        QCOMPARE(q(r["tag_name"]), QStringLiteral("v9.9.9"));
        // Only the end is compared, as the start of the link depends on where the panel runs.
        QVERIFY(q(r["download_url"]).endsWith(QStringLiteral("/download/Orvane.dmg")));
        // Signed in, yet the manifest request carries no token, and asks for JSON.
        const Json log = panel->requestsTo("/update.json");
        QCOMPARE(log.size(), std::size_t(1));
        QVERIFY(!log[0]["headers"].contains("Authorization"));
        QCOMPARE(q(log[0]["headers"]["Accept"]), QStringLiteral("application/json"));
    }

    // Started with no option, the demo panel offers no update, even to an old installation.
    void aDemoPanelStartedPlainOffersNoUpdate()
    {
        DemoPanelProcess plain;
        QVERIFY(plain.port() > 0);
        // The address is that of the second panel and not of the shared one, which does offer an
        // update.
        useManifestAt(plain.base() + QStringLiteral("/update.json"));
        Request updates(panelClock, Request::Options{.installedVersion = [] { return QStringLiteral("0.1.0"); }, .api = &services->api});
        const auto offered = run(updates.checkForUpdate());
        QVERIFY(offered.value);
        QCOMPARE(*offered.value, std::nullopt);
    }

    void updateCheckFailures()
    {
        ApiService& api = services->api;
        Request updates(panelClock, Request::Options{.installedVersion = [] { return QStringLiteral("1.0.0"); }, .api = &api});

        // A 404 is a bad reply: no retry, no update.
        serveManifest(QStringLiteral("{}"), 404);
        useManifestAt(manifestUrl());
        // The outer value is dereferenced, so the check must have finished: a failed fetch ends as
        // "no update" and not as an exception.
        QCOMPARE(*run(updates.checkForUpdate()).value, std::nullopt);
        QCOMPARE(panel->requestsTo("/update.json").size(), std::size_t(1));

        // An empty address has no host.
        useManifestAt(QString());
        QCOMPARE(*run(api.checkAppUpdate()).value, std::nullopt);

        // An empty body.
        panel->fault({{"path", "/update.json"}, {"status", 200}, {"body", ""}});
        useManifestAt(manifestUrl());
        QCOMPARE(*run(api.checkAppUpdate()).value, std::nullopt);

        // An unreadable manifest still gives the manifest client's fallback record, which the
        // update check does not offer.
        serveManifest(QStringLiteral("<html>oops</html>"));
        const auto fallback = run(api.checkAppUpdate());
        QVERIFY(*fallback.value);
        // The record holds version 1.0.0 and a message for the user, with no download link.
        QCOMPARE(q(**fallback.value), q(Json::parse(R"({"version":"1.0.0","tag_name":"v1.0.0","body":"无法解析更新信息，请检查网络连接或稍后重试"})")));
        // 0.1.0 is older than the fallback's 1.0.0, so comparing versions alone would offer that
        // record. The empty result shows that it is held back for another reason. The client
        // above, with 1.0.0 installed, could not show this.
        Request oldInstall(panelClock, Request::Options{.installedVersion = [] { return QStringLiteral("0.1.0"); }, .api = &api});
        QCOMPARE(*run(oldInstall.checkForUpdate()).value, std::nullopt);

        // The installed version unknown: nothing to compare with, so no update is offered
        // (unset or empty alike).
        serveManifest(QStringLiteral(R"({"version":"0.1.0"})"));
        // No function for the installed version is given at all; the next client has one that
        // returns an empty text.
        Request unknown(panelClock, Request::Options{.api = &api});
        QCOMPARE(*run(unknown.checkForUpdate()).value, std::nullopt);
        Request empty(panelClock, Request::Options{.installedVersion = [] { return QString(); }, .api = &api});
        QCOMPARE(*run(empty.checkForUpdate()).value, std::nullopt);
    }

    void withoutRemoteConfigTheBuiltInAddressIsUsed()
    {
        // A changed copy replaces the process-wide deployment, so the built-in manifest address
        // leads to the demo panel.
        Deployment local = deployment();
        local.updateManifestUrl = manifestUrl();
        setDeployment(local);
        serveManifest(QStringLiteral(R"({"version":"2.0.0","download_url":"https://x/top.zip"})"));
        // No source answers, so the fetch of the remote configuration fails and is ignored.
        ApiService api(ApiService::Options{.timers = &panelClock});
        // These two stand in for the shared services, whose configuration could have an address
        // cached. The configuration service needs the client to be constructed, so the client is
        // told about it afterwards.
        ConfigService noSources(api, ConfigService::Options{});
        api.setConfig(&noSources);
        const auto record = run(api.checkAppUpdate());
        // Reset before the checks, since a failing one leaves the test at once and the changed
        // address would then reach later tests.
        setDeployment(Deployment{});
        QVERIFY(*record.value);
        // This link appears only in the manifest served above, so it shows that the built-in
        // address was the one used.
        QCOMPARE(q((**record.value)["download_url"]), QStringLiteral("https://x/top.zip"));
    }
};
#endif

// Runs the tests under a QCoreApplication, which gives sockets and timers their event loop without
// needing a display. The moc output is included after it because the class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
