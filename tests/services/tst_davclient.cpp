// The WebDAV backup client against a real WebDAV server (rclone serve webdav) for the round
// trip, and a scripted server for the exact request sequence, the statuses a real server does
// not produce, the authentication challenges and redirects.
#include "PanelTestSupport.h"
#include "ScriptedServer.h"
#include "support/FreePort.h"
#include "support/LoopbackServerProcess.h"

#include "services/DAVClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>


using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

using orvtest::freePort;
using orvtest::LoopbackServerProcess;

// rclone serving a temporary folder over WebDAV, with the user "u" and the password "p".
class Rclone {
public:
    // The members are already built when this body runs, so the port and the folder path can go
    // straight into rclone's arguments.
    Rclone()
    {
        server.start(QStringLiteral("rclone"),
                     {QStringLiteral("-q"), QStringLiteral("serve"), QStringLiteral("webdav"), QStringLiteral("--addr"),
                      QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("--user"), QStringLiteral("u"),
                      QStringLiteral("--pass"), QStringLiteral("p"), root.path()});
    }
    bool ready() const { return server.ready(); }
    QString uri(bool slash) const { return server.origin() + (slash ? u"/" : u""); }

    QTemporaryDir root;
    LoopbackServerProcess server; // after the folder, so it stops before the folder goes
};

// Waits up to 20 seconds while events keep being processed. The wait's own result is dropped
// because readiness is checked again below, and result() is read only once the future is ready; a
// time-out therefore counts as a failed ping.
bool pinged(const DAVClient& client)
{
    const Future<bool> ping = client.pingCompleter();
    (void)QTest::qWaitFor([&] { return ping.isReady(); }, 20'000);
    return ping.isReady() && ping.result();
}

// Gives the HTTP status carried by a DAVError, or -1 for another kind of exception. The pointer
// must hold an exception, since rethrowing a null one is undefined.
int statusOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DAVError& e) {
        return e.status();
    } catch (...) {
    }
    return -1;
}

// Random bytes include zeros and values above 127, so a transfer that treated the archive as text
// would show up in the comparison, as would an archive left from an earlier backup.
QByteArray archive(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Returns lowercase hex, the form in which Digest authentication feeds one hash into the next.
QByteArray md5(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest authorization header.
QMap<QString, QString> digestParams(const QByteArray& header)
{
    QMap<QString, QString> out;
    // A quoted value lands in the second capture and a bare one in the third: realm="demo realm"
    // gives demo realm, and nc=00000001 gives 00000001. The leading word Digest has no equals sign
    // and is passed over.
    static const QRegularExpression param(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    for (auto it = param.globalMatch(QString::fromLatin1(header)); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1)] = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    }
    return out;
}

// Answers a WebDAV client as a small server would: every collection exists after MKCOL, files
// are kept by path.
struct MiniDav {
    // Keyed by the request target exactly as sent, so a GET finds a file only if it spells the
    // path as the PUT did.
    QMap<QByteArray, QByteArray> files;
    // Lets a test script the outcome of successive MKCOL requests, whichever call of the client
    // sends them.
    QList<int> mkcolStatuses; // consumed in order; then 201
    ScriptedReply answer(const ScriptedRequest& r)
    {
        // OPTIONS succeeds for any path, whether or not a file is stored there.
        if (r.method == "OPTIONS")
            return {.status = 200, .headers = {{"DAV", "1, 2"}}};
        if (r.method == "MKCOL")
            return {.status = mkcolStatuses.isEmpty() ? 201 : mkcolStatuses.takeFirst()};
        if (r.method == "PUT") {
            files[r.target] = r.body;
            return {.status = 201};
        }
        if (r.method == "GET" && files.contains(r.target))
            return {.status = 200, .body = files[r.target]};
        return {.status = 404};
    }
};

} // namespace

// Tests against rclone show that the client works with a real server and look at the files on
// disk. Tests against ScriptedServer record each request, so order, headers and credentials can be
// checked exactly. Most scripted handlers fall back to MiniDav for whatever the test does not
// alter.
class TestDAVClient : public QObject {
    Q_OBJECT
private slots:
    void roundTripOnARealServer_data()
    {
        QTest::addColumn<bool>("slash");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("default name") << false << "backup.zip";
        QTest::newRow("trailing slash") << true << "backup.zip";
        QTest::newRow("own name") << false << "orvane 2026.zip";
        // In a URL, an unescaped # would start the fragment and an unescaped ? the query. The file
        // gets its full name on disk only if the client encodes both.
        QTest::newRow("marks in the name") << true << "orvane #2?.zip";
    }
    // The account's file name names a file in the backup folder and nothing else: a path in
    // front of it is dropped, and a name with nothing left is refused before anything is sent.
    void fileNameStaysInTheFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        // The file the server holds afterwards, under its root; empty when refused.
        QTest::addColumn<QString>("stored");
        // Only the last part of the path counts: "a/../../../x.zip" leaves x.zip, which is then
        // stored under Tarnvik.
        QTest::newRow("parent") << "../x.zip" << "Tarnvik/x.zip";
        QTest::newRow("parents in a path") << "a/../../../x.zip" << "Tarnvik/x.zip";
        QTest::newRow("folder") << "sub/x.zip" << "Tarnvik/x.zip";
        // A backslash separates folders just as a slash does, also on systems where it could be
        // part of a file name.
        QTest::newRow("backslash") << "..\\x.zip" << "Tarnvik/x.zip";
        QTest::newRow("parent alone") << ".." << "";
        QTest::newRow("ends in a slash") << "../" << "";
        QTest::newRow("dot") << "." << "";
    }
    void fileNameStaysInTheFolder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, stored);
        Rclone server;
        QVERIFY(server.ready());
        DAVClient client(DAV{.uri = server.uri(false), .user = u"u"_s, .password = u"p"_s, .fileName = fileName});
        QVERIFY(pinged(client));
        const QByteArray data = archive(2'000);
        const auto outcome = run(client.backup(data));
        QStringList files;
        // The listing covers folders and hidden entries as well, so a stray folder such as "sub"
        // would make the comparison fail, not just a stray file.
        QDirIterator it(server.root.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(server.root.path()).relativeFilePath(it.next());
        files.sort();
        if (stored.isEmpty()) {
            QVERIFY(outcome.error);
            QCOMPARE(outcome.errorText(), u"The backup file name \"%1\" names no file"_s.arg(fileName));
            // Not even the Tarnvik folder exists, so the name was refused before the step that
            // creates it.
            QCOMPARE(files, QStringList());
            QVERIFY(run(client.recovery()).error);
            return;
        }
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        // Exactly the backup folder and one file. In sorted order the folder comes first, because
        // its name is the beginning of the file's path.
        QCOMPARE(files, (QStringList{u"Tarnvik"_s, stored}));
        QFile onDisk(QDir(server.root.path()).filePath(stored));
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        QCOMPARE(onDisk.readAll(), data);
        const auto recovered = run(client.recovery());
        QVERIFY2(!recovered.error, qPrintable(recovered.errorText()));
        QCOMPARE(*recovered.value, data);
    }

    void roundTripOnARealServer()
    {
        QFETCH(bool, slash);
        QFETCH(QString, fileName);
        Rclone server;
        QVERIFY(server.ready());
        DAVClient client(DAV{.uri = server.uri(slash), .user = u"u"_s, .password = u"p"_s, .fileName = fileName});
        // backupFile() gives the plain name, with spaces and marks not yet encoded.
        QCOMPARE(client.backupFile(), u"/Tarnvik/"_s + fileName);
        // The base URL ends in one slash whether or not the account's address had it, so both
        // slash rows expect the same value.
        QCOMPARE(client.baseUrl(), server.uri(true));
        QVERIFY(pinged(client));

        const QByteArray first = archive(300'000);
        const auto stored = run(client.backup(first));
        QVERIFY2(!stored.error, qPrintable(stored.errorText()));
        QVERIFY(*stored.value);
        // Reads the file straight from the served folder, so the upload is proved without relying
        // on the client's own recovery.
        QFile onDisk(QDir(server.root.path()).filePath(u"Tarnvik/"_s + fileName));
        QVERIFY(onDisk.open(QIODevice::ReadOnly));
        QCOMPARE(onDisk.readAll(), first);
        onDisk.close();

        // The folder exists now (405) and the archive is replaced.
        const QByteArray second = archive(5'000);
        QVERIFY(!run(client.backup(second)).error);
        const auto recovered = run(client.recovery());
        QVERIFY2(!recovered.error, qPrintable(recovered.errorText()));
        QCOMPARE(*recovered.value, second);
    }

    void realServerRefusals()
    {
        Rclone server;
        QVERIFY(server.ready());
        DAVClient client(DAV{.uri = server.uri(false), .user = u"u"_s, .password = u"p"_s});
        // Nothing has been backed up yet. The account names no file here, so the message also
        // shows the default name, backup.zip.
        const auto missing = run(client.recovery());
        QCOMPARE(statusOf(missing.error), 404);
        QCOMPARE(missing.errorText(), u"The WebDAV server answered 404 to GET /Tarnvik/backup.zip"_s);

        // rclone answers OPTIONS without a login, so only the backup meets the refusal.
        DAVClient wrong(DAV{.uri = server.uri(false), .user = u"u"_s, .password = u"nope"_s});
        QVERIFY(pinged(wrong));
        const auto refused = run(wrong.backup("x"));
        QCOMPARE(statusOf(refused.error), 401);
        // MKCOL is the first request of a backup, so the refusal is reported for the folder and
        // not for the file.
        QCOMPARE(refused.errorText(), u"The WebDAV server answered 401 to MKCOL /Tarnvik/"_s);
    }

    void exactRequestSequence()
    {
        MiniDav dav;
        // The folder exists (405); the write step's MKCOL meets a missing ancestor (409) and
        // makes the levels one by one.
        dav.mkcolStatuses = {405, 409, 201};
        ScriptedServer server([&](const ScriptedRequest& r) { return dav.answer(r); });
        DAVClient client(DAV{.uri = server.url("/dav"), .user = u"u"_s, .password = u"p"_s});
        QVERIFY(pinged(client));
        const QByteArray bytes = archive(1000);
        QVERIFY(!run(client.backup(bytes)).error);
        // The address /dav gained its closing slash. The last MKCOL is the level-by-level pass:
        // only Tarnvik lies below the base address, so it takes one request and /dav itself is
        // never created.
        QCOMPARE(server.lines(), (QList<QByteArray>{"OPTIONS /dav/", "MKCOL /dav/Tarnvik/", "OPTIONS /dav/Tarnvik/backup.zip",
                                                    "MKCOL /dav/Tarnvik/", "MKCOL /dav/Tarnvik/", "PUT /dav/Tarnvik/backup.zip"}));
        for (const auto& r : server.requests) {
            QCOMPARE(r.header("accept-charset"), QByteArray("utf-8"));
            QCOMPARE(r.header("content-type"), QByteArray("text/xml"));
            // The Depth header belongs to OPTIONS alone; the other methods must not send it.
            QCOMPARE(r.header("depth"), r.method == "OPTIONS" ? std::optional<QByteArray>("0") : std::nullopt);
            QCOMPARE(r.header("authorization"), std::nullopt); // never challenged
        }
        // The last request is the PUT, whose length must be that of the whole archive.
        QCOMPARE(server.requests.last().header("content-length"), QByteArray::number(bytes.size()));
        QCOMPARE(server.requests.last().body, bytes);

        // Forgets the recorded requests but not the files in MiniDav, so the next list holds the
        // recovery alone and the archive is still there to fetch.
        server.requests.clear();
        const auto recovered = run(client.recovery());
        QCOMPARE(*recovered.value, bytes);
        // A recovery also creates the folder and probes the file before the GET, so it can fail at
        // those steps too.
        QCOMPARE(server.lines(), (QList<QByteArray>{"MKCOL /dav/Tarnvik/", "OPTIONS /dav/Tarnvik/backup.zip",
                                                    "GET /dav/Tarnvik/backup.zip"}));
    }

    void statusesOutsideTheAcceptedOnes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Each row breaks one step of the backup, in the order in which the steps run; the
        // expected text names the method and path of that step.
        QTest::newRow("409 on the folder") << QByteArray("MKCOL") << 409 << "The WebDAV server answered 409 to MKCOL /Tarnvik/";
        QTest::newRow("403 on the probe") << QByteArray("OPTIONS") << 403 << "The WebDAV server answered 403 to OPTIONS /Tarnvik/backup.zip";
        QTest::newRow("507 on the upload") << QByteArray("PUT") << 507 << "The WebDAV server answered 507 to PUT /Tarnvik/backup.zip";
    }
    void statusesOutsideTheAcceptedOnes()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, text);
        MiniDav dav;
        ScriptedServer server([&](const ScriptedRequest& r) {
            // The ping's OPTIONS on the root stays fine.
            if (r.method == method && r.target != "/")
                return ScriptedReply{.status = status, .body = "refused"};
            return dav.answer(r);
        });
        DAVClient client(DAV{.uri = server.url(""), .user = u"u"_s, .password = u"p"_s});
        QVERIFY(pinged(client));
        const auto outcome = run(client.backup("bytes"));
        QCOMPARE(outcome.errorText(), text);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const DAVError& e) {
            // The server's reply body stays available on the exception, although the message gives
            // only the status, method and path.
            QCOMPARE(e.response.raw, QByteArray("refused"));
        }
        // Recovery goes through the same MKCOL and OPTIONS, so it fails with the same text. It
        // never sends a PUT, so that row is left out.
        if (method != "PUT")
            QCOMPARE(run(client.recovery()).errorText(), text);
    }

    void authenticationOnChallenge_data()
    {
        QTest::addColumn<bool>("digest");
        QTest::newRow("basic") << false;
        QTest::newRow("digest") << true;
    }
    void authenticationOnChallenge()
    {
        QFETCH(bool, digest);
        MiniDav dav;
        // Keeps the parameters of each accepted Digest header, so the request counter can be
        // checked at the end.
        QList<QMap<QString, QString>> accepted;
        ScriptedServer server([&](const ScriptedRequest& r) {
            const QByteArray given = r.header("authorization").value_or(QByteArray());
            bool ok = false;
            if (!digest) {
                ok = given == "Basic " + QByteArray("u:p").toBase64();
            } else if (given.startsWith("Digest ")) {
                const auto p = digestParams(given);
                // The server works out the response by itself from the user, realm and password,
                // then from the method and address, and joins the two hashes with the nonce and
                // the counters. A client that mixed up any part would get another 401.
                const QByteArray ha1 = md5("u:demo realm:p");
                const QByteArray ha2 = md5(r.method + ':' + p[u"uri"_s].toLatin1());
                const QByteArray expected = md5(ha1 + ':' + p[u"nonce"_s].toLatin1() + ':' + p[u"nc"_s].toLatin1() + ':'
                                                + p[u"cnonce"_s].toLatin1() + ":auth:" + ha2);
                // The signed address must equal the request target, so a header made for one path
                // does not pass on another.
                ok = p[u"username"_s] == u"u" && p[u"nonce"_s] == u"n0nce" && p[u"opaque"_s] == u"0paque"
                     && p[u"qop"_s] == u"auth" && p[u"uri"_s].toLatin1() == r.target
                     && p[u"response"_s].toLatin1() == expected;
                if (ok)
                    accepted.append(p);
            }
            // A missing or wrong header gets the same challenge, so the server remembers nothing
            // about earlier logins.
            if (!ok) {
                const QByteArray challenge = digest ? QByteArray("Digest realm=\"demo realm\", qop=\"auth\", nonce=\"n0nce\", opaque=\"0paque\", algorithm=MD5")
                                                    : QByteArray("Basic realm=\"demo\"");
                return ScriptedReply{.status = 401, .headers = {{"WWW-Authenticate", challenge}}};
            }
            return dav.answer(r);
        });
        DAVClient client(DAV{.uri = server.url("/"), .user = u"u"_s, .password = u"p"_s});
        QVERIFY(pinged(client));
        const QByteArray bytes = archive(2000);
        QVERIFY(!run(client.backup(bytes)).error);
        QCOMPARE(*run(client.recovery()).value, bytes);
        // Only the first request went without credentials; the scheme is kept afterwards.
        QCOMPARE(server.requests.first().header("authorization"), std::nullopt);
        for (qsizetype i = 1; i < server.requests.size(); ++i)
            QVERIFY(server.requests[i].header("authorization"));
        // The ping is sent twice: the first attempt draws the challenge and the second carries the
        // answer to it.
        QCOMPARE(server.lines().first(), QByteArray("OPTIONS /"));
        QCOMPARE(server.lines()[1], QByteArray("OPTIONS /"));
        if (digest) {
            // Each request after the first was accepted at once; a single extra 401 would make the
            // two numbers differ.
            QCOMPARE(accepted.size(), server.requests.size() - 1);
            QCOMPARE(accepted.first()[u"nc"_s], u"00000001"_s);
            // The counter starts at 1 and grows by one per request, written as eight hex digits.
            // After eight accepted requests the last one reads 00000008, and a tenth would read
            // 0000000a.
            QCOMPARE(accepted.last()[u"nc"_s], QStringLiteral("%1").arg(accepted.size(), 8, 16, QLatin1Char('0')));
        }

        // The server answers 401 to the retry as well, so the ping must end as failed and not go
        // on trying.
        DAVClient wrong(DAV{.uri = server.url("/"), .user = u"u"_s, .password = u"bad"_s});
        QVERIFY(!pinged(wrong));
    }

    // A backup asked for over TLS is not fetched from a plain address it is redirected to.
    void aSecureRecoveryStaysEncrypted()
    {
        const TrustedTls tls;
        QVERIFY(tls.ready());
        // This server would hand over an archive with status 200, so following the redirect would
        // make the recovery succeed and the test fail.
        ScriptedServer plain([](const ScriptedRequest&) { return ScriptedReply{.status = 200, .body = "archive"}; });
        MiniDav dav;
        ScriptedServer server(tls.server, [&](const ScriptedRequest& r) {
            if (r.method == "GET" && r.target == "/Tarnvik/backup.zip")
                return ScriptedReply{.status = 302, .headers = {{"Location", plain.base() + "/store/archive"}}};
            return dav.answer(r);
        });
        DAVClient client(DAV{.uri = server.url(""), .user = u"u"_s, .password = u"p"_s});
        QVERIFY(pinged(client));
        const auto outcome = run(client.recovery());
        // The message gives only the scheme, host and port of the target; the path from the
        // Location header is left out.
        QCOMPARE(outcome.errorText(),
                 u"The WebDAV server redirected the backup to an unencrypted address (http://127.0.0.1:%1); "
                 u"it was not followed"_s.arg(plain.port()));
        // The refusal comes before any contact: the plain server has not seen a single request.
        QVERIFY(plain.requests.isEmpty());
    }

    void redirectedRecovery_data()
    {
        QTest::addColumn<bool>("otherOrigin");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<QString>("error");
        QTest::newRow("other origin") << true << 200 << "";
        QTest::newRow("same origin") << false << 200 << "";
        // The %1 is filled in later with the port of whichever server gave the final answer, as
        // ports are known only at run time.
        QTest::newRow("other origin, 404") << true << 404 << "The WebDAV server answered 404 to GET http://127.0.0.1:%1/store/archive";
        QTest::newRow("other origin, 500") << true << 500 << "The WebDAV server answered 500 to GET http://127.0.0.1:%1/store/archive";
        // Only one redirect is followed. A second 302 is reported as the final status, and
        // /elsewhere is not asked for.
        QTest::newRow("same origin, 302 again") << false << 302 << "The WebDAV server answered 302 to GET http://127.0.0.1:%1/store/archive";
    }
    void redirectedRecovery()
    {
        QFETCH(bool, otherOrigin);
        QFETCH(int, finalStatus);
        QFETCH(QString, error);
        const QByteArray bytes = archive(4000);
        ScriptedServer store([&](const ScriptedRequest&) {
            if (finalStatus != 200)
                return ScriptedReply{.status = finalStatus, .headers = {{"Location", "/elsewhere"}}, .body = "<html>error page</html>"};
            return ScriptedReply{.status = 200, .body = bytes};
        });
        // Null means the redirect stays on the main server, whose own handler then serves
        // /store/archive.
        ScriptedServer* target = otherOrigin ? &store : nullptr;
        MiniDav dav;
        ScriptedServer server;
        server.setHandler([&](const ScriptedRequest& r) {
            // Every request here needs the credentials, so in the same-origin rows the redirected
            // GET succeeds only if it carries them.
            if (r.header("authorization") != "Basic " + QByteArray("u:p").toBase64())
                return ScriptedReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"x\""}}};
            // Without a target the Location is just "/store/archive", so those rows also cover a
            // relative address that must be resolved against the server.
            if (r.method == "GET" && r.target == "/Tarnvik/backup.zip")
                return ScriptedReply{.status = 302, .headers = {{"Location", (target ? store.base() : QByteArray()) + "/store/archive"}}};
            if (r.method == "GET" && r.target == "/store/archive") {
                if (finalStatus != 200)
                    return ScriptedReply{.status = finalStatus, .headers = {{"Location", "/elsewhere"}}};
                return ScriptedReply{.status = 200, .body = bytes};
            }
            return dav.answer(r);
        });
        DAVClient client(DAV{.uri = server.url(""), .user = u"u"_s, .password = u"p"_s});
        QVERIFY(pinged(client));
        const auto outcome = run(client.recovery());
        const int port = otherOrigin ? store.port() : server.port();
        if (error.isEmpty()) {
            QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
            QCOMPARE(*outcome.value, bytes);
        } else {
            QCOMPARE(outcome.errorText(), error.arg(port));
            QCOMPARE(statusOf(outcome.error), finalStatus);
        }
        if (otherOrigin) {
            // Exactly one GET, without the account's credentials.
            QCOMPARE(store.lines(), (QList<QByteArray>{"GET /store/archive"}));
            // This server never asked for a login, and the client must not offer the one it holds
            // for another origin.
            QCOMPARE(store.requests[0].header("authorization"), std::nullopt);
        } else {
            QCOMPARE(server.lines().last(), QByteArray("GET /store/archive"));
            QVERIFY(server.requests.last().header("authorization"));
            // Guards the test itself: in the same-origin rows the second server must have played
            // no part.
            QVERIFY(store.requests.isEmpty());
        }
    }

    void timeoutsAndUnreachableServers()
    {
        // An account with only an address and no options shows the default limits, and its port is
        // one just found to be free.
        const DAVClient defaults(DAV{.uri = QStringLiteral("http://127.0.0.1:%1").arg(freePort())});
        QCOMPARE(defaults.timeouts().connect, Millis(8'000));
        QCOMPARE(defaults.timeouts().send, Millis(60'000));
        QCOMPARE(defaults.timeouts().receive, Millis(60'000));
        QVERIFY(!pinged(defaults)); // nothing listens there

        // MKCOL is answered so that the backup gets past the folder step; the OPTIONS that follows
        // meets silence and runs into the 300 ms limit.
        ScriptedServer silent([](const ScriptedRequest& r) {
            if (r.method == "MKCOL")
                return ScriptedReply{.status = 201};
            return ScriptedReply{.silent = true};
        });
        const DAVClient::Options quick{.timeouts = {.connect = Millis(300), .send = Millis(300), .receive = Millis(300)}};
        DAVClient client(DAV{.uri = silent.url("")}, quick);
        QVERIFY(!pinged(client));
        const auto outcome = run(client.backup("bytes"));
        try {
            std::rethrow_exception(outcome.error);
        } catch (const HttpError& e) {
            // A time-out has to arrive as an HttpError with its kind, not as a DAVError, since no
            // status was ever received.
            QCOMPARE(int(e.kind), int(HttpErrorKind::receiveTimeout));
        } catch (...) {
            QFAIL("not a time-out");
        }

        // A client dropped while its ping runs: the ping ends on its own.
        auto dropped = std::make_unique<DAVClient>(DAV{.uri = silent.url("")}, quick);
        const Future<bool> ping = dropped->pingCompleter();
        // The client goes while its request is still unanswered. The future must still complete,
        // with false, and not stay pending; 5 seconds leave ample room for the 300 ms limit.
        dropped.reset();
        QVERIFY(QTest::qWaitFor([&] { return ping.isReady(); }, 5000));
        QVERIFY(!ping.result());

        // A 404 to the ping is no answer either.
        ScriptedServer notDav([](const ScriptedRequest&) { return ScriptedReply{.status = 404}; });
        // The temporary client lives until pinged() has returned, so it outlasts the wait.
        QVERIFY(!pinged(DAVClient(DAV{.uri = notDav.url("")})));
    }
};

// Supplies main() with an event loop but no GUI, which the waits and the scripted servers in this
// process depend on.
QTEST_GUILESS_MAIN(TestDAVClient)
#include "tst_davclient.moc"
