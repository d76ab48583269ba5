// Profiles in the shapes third-party subscriptions and rule collections take, through the real
// TarnvikCore: http proxies behind TLS, delay tests that fail, groups with members the core
// cannot speak, name filters, rule providers in converter formats and downloads that are not
// rule lists. Every server is on 127.0.0.1.

#include "CoreFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <set>
#include <vector>

using Json = nlohmann::json;
// Lets a Json value travel through QVariant, which the "members" column of
// nameFiltersReadPublishedSyntax_data needs for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stay at global scope and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Json)
using namespace dataplane;

namespace {

// An http proxy that is spoken to over TLS. It answers CONNECT with 200 and then plays the
// destination itself: every request gets "204 No Content". It keeps, per connection, the bytes
// that arrived before the TLS handshake was answered, whether the handshake resumed an earlier
// session, the server name and protocols the hello offered, and the CONNECT head it read
// inside TLS.
class TlsHttpProxy {
public:
    // One record for each accepted connection. serve() fills it on its own stack and moves it into
    // m_seen after the socket is closed, so no lock is held while it is being written.
    struct Seen {
        std::string beforeHandshake;
        bool resumed = false;
        // Copied out after SSL_accept has succeeded, so a failed handshake leaves it empty
        // whatever the hello named. The protocols are different: noteAlpn collects them during the
        // handshake, and they can be present even when it fails later.
        std::string serverName; // as the hello named it
        std::string alpn; // the protocols the hello offered, separated by commas
        std::string connectHead; // empty when the handshake failed
    };

    // Binds and listens before returning, so port() is valid and clients can connect at once; the
    // backlog holds them until the accept thread first runs.
    TlsHttpProxy(const QString& cert, const QString& key) : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, cert.toLocal8Bit().constData());
        SSL_CTX_use_PrivateKey_file(m_ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
        // The callback gets no argument of its own, because the context is shared by all
        // connections: the record to write to is found through the SSL object's app data, set in
        // serve().
        SSL_CTX_set_alpn_select_cb(m_ctx, &TlsHttpProxy::noteAlpn, nullptr);
        // The zeroed address leaves sin_port at 0, which asks the kernel for a free port.
        // getsockname() then writes the chosen one back into the same structure, so it has to
        // follow bind().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        (void)::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 64);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &size);
        m_port = ntohs(addr.sin_port);
        // Started last, from the constructor body: by then the members declared after m_thread,
        // such as the mutex and the stop flag, are constructed, and the context and listener are
        // ready for the loop.
        m_thread = std::thread([this] { acceptLoop(); });
    }
    // The order matters. shutdown() wakes the accept thread out of accept4, and that thread is
    // joined before m_sessions is walked because it is the one that appends to it. The sessions
    // are joined before the context is freed because they call SSL_new on it. The listener is
    // closed once nobody can be waiting on it.
    ~TlsHttpProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        for (auto& t : m_sessions)
            t.join();
        ::close(m_listener);
        SSL_CTX_free(m_ctx);
    }
    quint16 port() const { return m_port; }
    // Returns a copy taken under the lock. A connection appears here after it has ended, later
    // than the client may have its answer, so tests wait for the expected size with QTRY_COMPARE
    // before they look at the records.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    // Notes what the client offered and chooses none of it, so the handshake goes on as without.
    static int noteAlpn(
        SSL* ssl, const unsigned char**, unsigned char*, const unsigned char* in, unsigned int length, void*)
    {
        // Points to the Seen on the stack of serve(), which stays alive for the whole handshake.
        auto* seen = static_cast<Seen*>(SSL_get_app_data(ssl));
        // The list comes as a length byte followed by that many characters, repeated. For h2 and
        // http/1.1 the length is 12: at 0 the byte 2 gives "h2", at 3 the byte 8 gives "http/1.1"
        // because 3 + 1 + 8 is still within 12, and at 12 the loop ends. An entry that would run
        // past the end stops the walk.
        for (unsigned int at = 0; at < length && at + 1 + in[at] <= length; at += 1u + in[at])
            seen->alpn
                += (seen->alpn.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(in) + at + 1, in[at]);
        // NOACK makes OpenSSL go on without selecting a protocol, so the client's offer can be
        // looked at without changing what is spoken inside.
        return SSL_TLSEXT_ERR_NOACK;
    }
    void acceptLoop()
    {
        while (!m_stopping) {
            // Blocks without a limit. The destructor's shutdown() makes the call fail, and the
            // failure ends the thread; the m_stopping test alone could not wake it.
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // A client that connects and then stays silent would otherwise hold serve() in its
            // first recv(), and with it the join in the destructor.
            limitWaits(fd);
            // Each connection gets its own thread, so a slow one does not keep others waiting. The
            // threads are kept until the destructor joins them.
            m_sessions.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Reads up to and including the blank line that ends an HTTP head. It takes one byte at a time
    // so that nothing after the head is consumed: serve() calls it twice on one connection, first
    // for the CONNECT and then for the request inside the tunnel.
    static std::string readHead(SSL* ssl)
    {
        std::string head;
        char c = 0;
        // The size test has to come before compare(): with fewer than four bytes, head.size() - 4
        // would wrap round and compare() would throw. The cap of 16384 bytes ends the loop for a
        // peer that never sends a blank line.
        while (head.size() < 16384 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
            // A close, an error or a time-out drops what was read so far, so callers can take an
            // empty string as "no complete head".
            if (SSL_read(ssl, &c, 1) != 1)
                return {};
            head += c;
        }
        return head;
    }
    // Plays one connection from start to end: it peeks at the first bytes, does the handshake,
    // reads the CONNECT, answers it, reads the tunnelled request, answers that in the
    // destination's place and records what it saw. Any step that fails skips the rest but not the
    // recording.
    void serve(int fd)
    {
        Seen seen;
        // The client's first flight, before the server has said anything.
        // A blocking peek waits for a record's five-byte head (up to the socket's limit), then
        // a second one takes whatever of the flight has come.
        char buffer[8192];
        // MSG_PEEK leaves the bytes in the socket, so SSL_accept reads the same hello again
        // afterwards. A plain recv() here would take it away and the handshake would fail.
        if (::recv(fd, buffer, 5, MSG_PEEK | MSG_WAITALL) > 0) {
            const auto n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
            if (n > 0)
                seen.beforeHandshake.assign(buffer, static_cast<std::size_t>(n));
        }
        SSL* ssl = SSL_new(m_ctx);
        // The BIO that SSL_set_fd makes does not own the descriptor, so SSL_free leaves it open
        // and it is closed separately below.
        SSL_set_fd(ssl, fd);
        // Has to be set before SSL_accept, since noteAlpn runs inside that call and writes through
        // this pointer.
        SSL_set_app_data(ssl, &seen);
        // Fails when the client turns the certificate down. The record is still kept, with an
        // empty connectHead, and that is how the tests see that no login was sent.
        if (SSL_accept(ssl) == 1) {
            seen.resumed = SSL_session_reused(ssl) == 1;
            // Null when the hello carried no server name, as for a proxy given by address without
            // an sni; the field then stays empty.
            if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
                seen.serverName = name;
            seen.connectHead = readHead(ssl);
            if (!seen.connectHead.empty()) {
                const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
                SSL_write(ssl, ok.data(), static_cast<int>(ok.size()));
                // The second head is the request meant for the destination. No connection to that
                // destination is made, so names like spread.test work although nothing resolves
                // them. A client that leaves after the CONNECT gets no answer.
                if (!readHead(ssl).empty()) {
                    const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
                    SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
                }
            }
            // Reached only after a completed handshake. One call sends the close notification and
            // does not wait for the client's.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
        // Recorded last and whatever the outcome, so the size of m_seen counts finished
        // connections. A test can thus tell a proxy that was refused in the handshake, which
        // leaves a record, from one that was never contacted, which leaves none.
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(seen));
    }

    int m_listener;
    SSL_CTX* m_ctx = nullptr;
    quint16 m_port = 0;
    std::thread m_thread;
    // Not covered by m_mutex: the accept thread alone appends, and the destructor reads it after
    // joining that thread.
    std::vector<std::thread> m_sessions;
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
    // Atomic because the destructor sets it while the accept thread may be reading it.
    std::atomic<bool> m_stopping{false};
};

// Accepts connections into its backlog and never answers: every test through it times out.
class Silent {
public:
    // accept() is never called. The kernel completes TCP handshakes for a listening socket by
    // itself while the backlog has room, so a client gets its connection and then waits for bytes
    // that do not come. The backlog of 256 leaves room for the forty members that
    // aGroupRoundTestsItsMembersSideBySide tests together.
    Silent() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        (void)::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 256);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
        m_port = ntohs(addr.sin_port);
    }
    ~Silent() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

// Reads the head of each request that reaches it, keeps it and closes the connection.
class HeadCatcher {
public:
    // Serves one connection after another on a single thread, so heads() is in the order the
    // connections were accepted.
    HeadCatcher() : m_fd(listenOnLoopback(m_port))
    {
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    continue; // the listener's waits are limited; it is closed only by the destructor
                if (fd < 0)
                    return;
                limitWaits(fd);
                std::string head;
                char c = 0;
                // Ends at the blank line, at the size cap, or when recv() gives no byte because
                // the peer closed or the wait ran out. Whatever has come by then is kept, so a
                // connection that sent nothing adds an empty string.
                while (head.size() < 16384 && !head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1)
                    head += c;
                ::close(fd);
                std::lock_guard lock(m_mutex);
                m_heads.push_back(std::move(head));
            }
        });
    }
    // shutdown() makes accept4 fail with an error other than the two that mean "timed out", which
    // is what lets the loop return. The descriptor is closed after the join, so its number cannot
    // be handed out again while the thread still uses it.
    ~HeadCatcher()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    std::vector<std::string> heads()
    {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }

private:
    // Must stay declared before m_fd. Members are initialised in declaration order, and
    // listenOnLoopback writes the port through this one while m_fd is initialised; the other way
    // round, the 0 here would overwrite it.
    quint16 m_port = 0;
    int m_fd;
    // Stands before the mutex and the list it uses. That works because the thread is started in
    // the constructor body, when they exist, and joined in the destructor body, before they are
    // destroyed.
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_heads;
};

// Both values go unquoted into YAML flow maps, so neither may hold a character that ends or
// changes a plain scalar there, such as a comma, a brace or a colon followed by a blank.
const std::string user = "alice";
const std::string password = "s3cret-Pa55";

} // namespace

// Drives a real core process against servers in this process. The servers are made once in
// initTestCase and shared; init() starts a new core for each test function and data row, so logs,
// kept TLS sessions and loaded profiles do not carry over. A test normally builds a YAML text,
// hands it to apply(), and then judges the core from outside: by delay results, by statuses
// through the mixed port, by the log and by what the servers recorded.
class CoreProfilesTest : public QObject {
    Q_OBJECT

private:
    // Holds the certificate and key of the shared TLS proxy; the directory is removed when the
    // test object goes.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TlsHttpProxy> tlsProxy;
    std::unique_ptr<Silent> silent;
    std::unique_ptr<Origin> origin;
    std::unique_ptr<CoreHarness> core;
    // Picked anew by init() and put into the config by apply(). Tests call startListener before
    // they connect to it.
    quint16 mixedPort = 0;

    // A failed QVERIFY or QCOMPARE returns from this helper only, not from its caller. Callers
    // that cannot go on without a core therefore ask QTest::currentTestFailed() afterwards.
    void startCore(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // Replaces the core that init() started when a test needs another environment. The new
        // harness is built first and the old one destroyed by the assignment.
        core = std::make_unique<CoreHarness>();
        QVERIFY(core->start(corePath(), env));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        // logsWith() searches the "log" events, so logging is asked for before a profile is
        // applied; many tests look for warnings given during the load.
        core->call(QStringLiteral("startLog"));
    }

    // Eight proxies that all point at the shared TLS proxy, each differing in what the core should
    // make of it. The text ends inside the open list, so a test can append another "  - {...}"
    // entry, as placeholderEntriesStayListedAsUnusable does to reach nine, or go on with a new
    // top-level key.
    QByteArray proxiesYaml() const
    {
        // The port replaces %1 first. The name and password then go in with one two-argument
        // arg(), which fills %2 and %3 in a single pass, so a percent sign in the first is not
        // taken for the place of the second.
        return QStringLiteral(R"(proxies:
  - {name: TLS-Http, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true, skip-cert-verify: true}
  - {name: TLS-Http-Named, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true, skip-cert-verify: true, sni: localhost}
  - {name: TLS-Checked, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true}
  - {name: TLS-Pinned, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true, skip-cert-verify: true, fingerprint: 'ab:cd'}
  - {name: Trojan-Pinned, type: trojan, server: 127.0.0.1, port: %1, password: %3, skip-cert-verify: true, fingerprint: 'ab:cd'}
  - {name: TLS-Socks, type: socks5, server: 127.0.0.1, port: %1, tls: true}
  - {name: TU, type: tuic, server: 127.0.0.1, port: %1, uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f, password: x}
  - {name: SS-Rc4, type: ss, server: 127.0.0.1, port: %1, cipher: rc4-md5, password: x}
)")
            .arg(tlsProxy->port())
            .arg(QString::fromStdString(user), QString::fromStdString(password))
            .toUtf8();
    }

    // The file name is the id that updateConfig gets as "profile-id", which is how the core finds
    // the text. A second call with the same id overwrites the first.
    void writeProfile(const QString& id, const QByteArray& text)
    {
        QDir(core->homePath()).mkpath(QStringLiteral("profiles"));
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/profiles/") + id + QStringLiteral(".yaml"), text));
    }

    // Loads a profile in full and returns the core's answer: an empty string for success,
    // otherwise the error text. A reply that is not a string, such as none within 20 seconds,
    // becomes "(no reply)", so it cannot pass for success.
    std::string apply(const QByteArray& text, const Json& extra = Json::object())
    {
        writeProfile(QStringLiteral("pp"), text);
        Json c = {{"mixed-port", mixedPort}, {"mode", "rule"}, {"hosts", Json::object()}};
        // Replaces whole top-level keys and does not merge inside them: passing {"dns":
        // {"use-hosts": true}} adds "dns", while passing "hosts" would replace the empty object
        // above.
        c.update(extra);
        // "is-patch" is false, so this is a full load. aRefreshDuringAPatchKeepsThePatch builds
        // its own call to send a patch.
        const Json p = {{"is-patch", false}, {"selected-map", Json::object()}, {"override-dns", false}, {"test-url", ""}};
        const Json reply =
            core->call(QStringLiteral("updateConfig"), Json{{"profile-id", "pp"}, {"config", c}, {"params", p}}.dump(), 20000);
        return reply.is_string() ? reply.get<std::string>() : std::string("(no reply)");
    }

    Json textJson(const char* method, const Json& data = nullptr) { return core->callJson(QString::fromLatin1(method), data); }

    // Gives the measured delay, at least 1 in the tests that succeed, or -1 for a failure. Without
    // a URL the origin's /204 is asked. Through the TLS proxy that request does not reach the
    // origin, because the proxy answers it with its own 204.
    int delay(const std::string& proxy, int timeoutMs, const QString& url = QString())
    {
        const QString target = url.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/204").arg(origin->port(0)) : url;
        return delayOf(*core, proxy, target, timeoutMs);
    }

    // Looks through the log events the harness has gathered so far, so a line from an earlier step
    // still counts. Where that would mislead, tests call core->clearEvents() first or compare the
    // number of matches before and after.
    std::vector<std::string> logsWith(const std::string& part) const
    {
        std::vector<std::string> out;
        for (const auto& e : core->events("log")) {
            const std::string payload = e.value("Payload", "");
            if (payload.find(part) != std::string::npos)
                out.push_back(payload);
        }
        return out;
    }

    // The status the mixed port gives an http request: 403 for REJECT, 502 when the way out
    // failed, the origin's own status when it went through.
    int status(const QString& url)
    {
        QProcess p;
        // curl's own limit of 10 seconds is below the wait for the process, so it normally ends by
        // itself. When no HTTP answer came, curl prints 000, and this returns 0 as it does when
        // curl printed nothing; neither can be mistaken for 403, 502 or 204.
        p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                         QStringLiteral("%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                         QStringLiteral("-x"), QStringLiteral("http://127.0.0.1:%1").arg(mixedPort), url});
        p.waitForFinished(orv::test::scaled(15000));
        return p.readAllStandardOutput().toInt();
    }

    // With "localhost" in place of the address the core is given a name, so a test can tell
    // whether an address rule resolves it. Both forms lead to the same origin.
    QString originUrl(const char* host = "127.0.0.1") const
    {
        return QStringLiteral("http://%1:%2/204").arg(QLatin1String(host)).arg(origin->port(0));
    }

private slots:
    void initTestCase()
    {
        // status() runs curl and makeTestCertificate needs openssl, so a machine without them
        // cannot run these tests.
        for (const char* tool : {"curl", "openssl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                ORV_SKIP_OUTSIDE_CI(QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool)));
        }
        dir = std::make_unique<QTemporaryDir>();
        const QString key = dir->path() + QStringLiteral("/key.pem");
        const QString cert = dir->path() + QStringLiteral("/cert.pem");
        QVERIFY2(makeTestCertificate(dir->path()), "openssl could not make the test certificate");
        tlsProxy = std::make_unique<TlsHttpProxy>(cert, key);
        silent = std::make_unique<Silent>();
        origin = std::make_unique<Origin>(1);
    }
    void cleanupTestCase()
    {
        tlsProxy.reset();
        silent.reset();
        origin.reset();
    }
    // Runs before each data row as well as each plain test. Clearing the proxy's records lets
    // every test count its connections from zero.
    void init()
    {
        startCore();
        if (QTest::currentTestFailed())
            return;
        mixedPort = freePort();
        tlsProxy->clear();
    }
    void cleanup() { core.reset(); }

    // Checks both sides of the handshake: the raw bytes that came before the server answered must
    // not show the login, and the head decrypted inside TLS must carry it.
    void httpProxyOverTlsKeepsTheCredentialsInside()
    {
        QCOMPARE(apply(proxiesYaml() + "rules:\n  - MATCH,DIRECT\n"), std::string());
        QVERIFY(delay("TLS-Http", 5000) >= 1);
        // The proxy records a session once it has closed it, which may be after the core has its answer.
        QTRY_COMPARE(tlsProxy->seen().size(), std::size_t(1));
        const auto seen = tlsProxy->seen();
        // A TLS handshake record comes first, and nothing of the login is in the clear.
        QVERIFY(!seen[0].beforeHandshake.empty());
        // 0x16 is the content type of a TLS handshake record, the first byte on the wire when a
        // client opens with its hello. A CONNECT in the clear would begin with the letter C.
        QCOMPARE(int(static_cast<unsigned char>(seen[0].beforeHandshake[0])), 0x16);
        // The login as a Basic header carries it, base64 of name, colon and password. It is
        // searched for besides the plain password because a CONNECT in the clear would show this
        // form, in which the password itself cannot be found.
        const std::string basic = QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
        QVERIFY(seen[0].beforeHandshake.find(password) == std::string::npos);
        QVERIFY(seen[0].beforeHandshake.find(basic) == std::string::npos);
        QVERIFY(seen[0].beforeHandshake.find("CONNECT") == std::string::npos);
        // Inside TLS the proxy gets the CONNECT with the login.
        QVERIFY2(seen[0].connectHead.rfind("CONNECT 127.0.0.1:", 0) == 0, seen[0].connectHead.c_str());
        QVERIFY(seen[0].connectHead.find("Proxy-Authorization: Basic " + basic + "\r\n") != std::string::npos);
    }

    // Runs four delay tests in a row and compares which of them resumed a session. The first has
    // nothing to resume. The second reuses the session of the first. The third names the server
    // differently and has to start afresh. The fourth shows that the other name did not push out
    // the first session.
    void tlsSessionsAreResumedForTheSameServerOnly()
    {
        // Delay tests all run on the core's main thread, which keeps the sessions it was handed.
        QCOMPARE(apply(proxiesYaml() + "rules:\n  - MATCH,DIRECT\n"), std::string());
        const struct {
            const char* proxy;
            bool resumed;
        } steps[] = {
            {"TLS-Http", false},
            {"TLS-Http", true},
            {"TLS-Http-Named", false}, // another name is another key, though the server is the same
            {"TLS-Http", true},
        };
        std::vector<bool> expected;
        for (const auto& step : steps) {
            QVERIFY(delay(step.proxy, 5000) >= 1);
            expected.push_back(step.resumed);
            // Waits for each connection to be recorded before the next is made. Records are added
            // when a connection ends, so without the wait two of them could land in the wrong
            // order and the comparison below would mix up the steps.
            QTRY_COMPARE(tlsProxy->seen().size(), expected.size());
        }
        std::vector<bool> resumed;
        for (const auto& s : tlsProxy->seen())
            resumed.push_back(s.resumed);
        QCOMPARE(resumed, expected);
    }

    // The core decodes certificate keys with a narrowed set of the library's decoders: every key
    // kind servers use still decodes and is checked, against the name as well.
    void serverCertificatesOfEveryCommonKeyKindAreChecked_data()
    {
        // Handed unchanged to makeTestCertificate; the values have the form openssl takes after
        // -newkey, with any further options as separate list items.
        QTest::addColumn<QStringList>("newKey");
        QTest::newRow("RSA") << QStringList{QStringLiteral("rsa:2048")};
        QTest::newRow("RSA-PSS") << QStringList{QStringLiteral("rsa-pss"), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")};
        QTest::newRow("EC P-384") << QStringList{QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:secp384r1")};
        QTest::newRow("Ed25519") << QStringList{QStringLiteral("ed25519")};
    }
    void serverCertificatesOfEveryCommonKeyKindAreChecked()
    {
        QFETCH(QStringList, newKey);
        QTemporaryDir kind;
        QVERIFY2(makeTestCertificate(kind.path(), newKey), "openssl could not make the test certificate");
        const QString cert = kind.path() + QStringLiteral("/cert.pem");
        // A server of its own, since the shared proxy keeps the one certificate made in
        // initTestCase.
        TlsHttpProxy server(cert, kind.path() + QStringLiteral("/key.pem"));
        // The certificate is the one authority the core trusts.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // OpenSSL reads its default authorities from the file this variable names. The test
        // certificate is self-signed and so is its own authority. The core gets the variable
        // through its environment, which is why a new one is started instead of using the one from
        // init().
        env.insert(QStringLiteral("SSL_CERT_FILE"), cert);
        startCore(env);
        if (QTest::currentTestFailed())
            return;
        const QByteArray yaml = QStringLiteral(R"(proxies:
  - {name: Checked, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true}
  - {name: Misnamed, type: http, server: 127.0.0.1, port: %1, username: %2, password: %3, tls: true, sni: other.test}
rules:
  - MATCH,DIRECT
)")
                                    .arg(server.port())
                                    .arg(QString::fromStdString(user), QString::fromStdString(password))
                                    .toUtf8();
        QCOMPARE(apply(yaml), std::string());
        QVERIFY(delay("Checked", 5000) >= 1);
        QTRY_COMPARE(server.seen().size(), std::size_t(1));
        QVERIFY(server.seen()[0].connectHead.rfind("CONNECT 127.0.0.1:", 0) == 0);
        QCOMPARE(delay("Misnamed", 5000), -1);
        QVERIFY(!logsWith("certificate verify failed").empty());
        // The refused connection is recorded too, as the second. Its empty connectHead shows that
        // the core stopped before it sent the login.
        QTRY_COMPARE(server.seen().size(), std::size_t(2));
        QVERIFY(server.seen()[1].connectHead.empty());
    }

    // The hello names the server without the trailing dot of a fully qualified name and offers
    // the protocols the proxy names, but h2 where HTTP/1.1 rides on the TLS.
    void tlsHelloCarriesTheNameAndProtocolsOfTheProxy_data()
    {
        // Spliced into the proxy's flow map as it stands, so it may hold several keys separated by
        // commas.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("alpn");
        // An empty server name is expected because the server is an IP address and no sni is
        // given. TLS server names are host names, so none is sent.
        QTest::newRow("socks5, a list") << "type: socks5, alpn: [h2, http/1.1]"
                                        << ""
                                        << "h2,http/1.1";
        // The protocols may also come as one text: it is split at the comma and the blank after it
        // is dropped.
        QTest::newRow("socks5, names in one text") << "type: socks5, alpn: 'spdy/3, h2'"
                                                   << ""
                                                   << "spdy/3,h2";
        QTest::newRow("http leaves h2 out") << "type: http, alpn: [h2, http/1.1]"
                                            << ""
                                            << "http/1.1";
        // With h2 taken out nothing of the list is left, and the core then offers http/1.1 instead
        // of an empty list. Compare the last http row without any alpn, where no protocol is
        // offered at all.
        QTest::newRow("http, h2 alone") << "type: http, alpn: [h2]"
                                        << ""
                                        << "http/1.1";
        QTest::newRow("none named") << "type: http"
                                    << ""
                                    << "";
        QTest::newRow("a name with a trailing dot") << "type: http, sni: localhost."
                                                    << "localhost"
                                                    << "";
        QTest::newRow("a name without one") << "type: socks5, sni: localhost"
                                            << "localhost"
                                            << "";
        // The capital letter is folded before the conversion, so the hello carries the lower-case
        // A-label form.
        QTest::newRow("a name outside ASCII goes as its A-labels") << "type: http, sni: Bücher.test"
                                                                   << "xn--bcher-kva.test"
                                                                   << "";
    }
    void tlsHelloCarriesTheNameAndProtocolsOfTheProxy()
    {
        QFETCH(QString, settings);
        QFETCH(QString, serverName);
        QFETCH(QString, alpn);
        // settings is filled in first, so a percent sign followed by a digit in it would be taken
        // as a place for the later values. No row has one.
        const QByteArray yaml
            = QStringLiteral("proxies:\n  - {name: P, %1, server: 127.0.0.1, port: %2, username: %3, password: %4, "
                             "tls: true, skip-cert-verify: true}\nrules:\n  - MATCH,DIRECT\n")
                  .arg(settings)
                  .arg(tlsProxy->port())
                  .arg(QString::fromStdString(user), QString::fromStdString(password))
                  .toUtf8();
        QCOMPARE(apply(yaml), std::string());
        delay("P", orv::test::scaled(1500)); // socks5 fails inside: the test proxy speaks http there
        QTRY_COMPARE_WITH_TIMEOUT(tlsProxy->seen().size(), std::size_t(1), orv::test::scaled(5000));
        const auto seen = tlsProxy->seen().front();
        // Holds because init() gave this row a new core, which has no session for the proxy yet.
        // It guards the two comparisons below, which are about a first, full handshake.
        QVERIFY2(!seen.resumed, "a resumed handshake need not repeat what the first one offered");
        QCOMPARE(QString::fromStdString(seen.serverName), serverName);
        QCOMPARE(QString::fromStdString(seen.alpn), alpn);
    }

    void tlsProxyThatCannotBeTrustedIsNeverSpokenToInTheClear_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("reason");
        // Tells the two ways of refusing apart: a bad certificate shows up only once connected,
        // while a setting the core does not support stops it before it connects.
        QTest::addColumn<bool>("reached"); // the proxy saw a connection (that stopped at the handshake)
        QTest::newRow("self-signed certificate") << "TLS-Checked" << "certificate verify failed" << true;
        QTest::newRow("certificate pinning") << "TLS-Pinned" << "the TLS setting 'fingerprint' is not supported" << false;
        QTest::newRow("trojan with certificate pinning")
            << "Trojan-Pinned" << "trojan proxy 'Trojan-Pinned': the TLS setting 'fingerprint' is not supported" << false;
    }
    void tlsProxyThatCannotBeTrustedIsNeverSpokenToInTheClear()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, reason);
        QFETCH(bool, reached);
        // The same proxy is the target of MATCH, so the curl below has no other way out: if the
        // core fell back to a direct connection, curl would succeed.
        QCOMPARE(apply(proxiesYaml() + "rules:\n  - MATCH," + proxy.toUtf8() + "\n"), std::string());
        QCOMPARE(delay(proxy.toStdString(), 5000), -1);
        QVERIFY(!logsWith(reason.toStdString()).empty());
        // Nor does a connection through the mixed port get past it.
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QVERIFY(curl(Via::Http, mixedPort, QStringLiteral("http://127.0.0.1:%1/204").arg(origin->port(0))).exitCode != 0);
        // Two connections when the proxy was reached, one from the delay test and one from curl.
        // With a pinned certificate there must be none, and the loop below then has nothing to
        // check.
        QTRY_COMPARE(tlsProxy->seen().size(), std::size_t(reached ? 2 : 0));
        for (const auto& s : tlsProxy->seen()) {
            QVERIFY(s.connectHead.empty());
            QVERIFY(s.beforeHandshake.find(password) == std::string::npos);
        }
    }

    // TLS-Socks speaks socks5 to a server that expects http, so failure is the right result here.
    // What is checked is the first byte on the wire: a TLS record, not the version byte 5 of a
    // bare socks5 greeting.
    void socks5OverTlsHandshakesFirst()
    {
        QCOMPARE(apply(proxiesYaml() + "rules:\n  - MATCH,DIRECT\n"), std::string());
        // The test proxy speaks http inside TLS, so the socks5 greeting fails there; it must
        // have come only after a TLS handshake.
        QCOMPARE(delay("TLS-Socks", 5000), -1);
        QTRY_COMPARE(tlsProxy->seen().size(), std::size_t(1));
        const auto seen = tlsProxy->seen();
        QVERIFY(!seen[0].beforeHandshake.empty());
        QCOMPARE(int(static_cast<unsigned char>(seen[0].beforeHandshake[0])), 0x16);
    }

    void failingDelayTestsEndAtOnceWithTheirReason_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        // A port that was free a moment ago, so nothing listens there and the connection is
        // refused straight away.
        const QString closed = QStringLiteral("http://127.0.0.1:%1/204").arg(freePort());
        // The expected text stops after the colon because the rest depends on the system's own
        // wording.
        QTest::newRow("closed port") << "DIRECT" << closed << "delay test of 'DIRECT' failed: ";
        // An empty URL makes delay() use the origin's, so the only cause of failure left is the
        // proxy itself.
        QTest::newRow("unknown kind") << "TU" << QString() << "the proxy type Tuic is not supported";
        QTest::newRow("unknown cipher") << "SS-Rc4" << QString() << "the cipher 'rc4-md5' is not supported";
        QTest::newRow("certificate failure") << "TLS-Checked" << QString() << "certificate verify failed";
        QTest::newRow("not a test URL") << "DIRECT" << "ftp://127.0.0.1/" << "is not an http or https URL";
    }
    void failingDelayTestsEndAtOnceWithTheirReason()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QCOMPARE(apply(proxiesYaml() + "rules:\n  - MATCH,DIRECT\n"), std::string());
        QElapsedTimer clock;
        clock.start();
        // A long time-out: the failure, not the timer, must end the test.
        QCOMPARE(delay(proxy.toStdString(), 30000, url), -1);
        // Half of the 30 seconds allowed to the delay test: a result that came from its time-out
        // would be too late.
        QVERIFY2(clock.elapsed() < orv::test::scaled(15000), qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(!logsWith(reason.toStdString()).empty());
        QVERIFY(!logsWith("delay test of '" + proxy.toStdString() + "' failed").empty());
    }

    // Puts members the core cannot use in front of, behind and around the one it can, in all four
    // automatic groups. Order matters: were unusable members merely tried in turn, Auto and Backup
    // would show TU as their choice before the first check.
    void groupsNeverPickMembersTheCoreCannotSpeak()
    {
        const QByteArray text = proxiesYaml() + R"(proxy-groups:
  - {name: Auto, type: url-test, proxies: [TU, SS-Rc4, TLS-Http], url: 'http://127.0.0.1:)" +
                                QByteArray::number(origin->port(0)) + R"(/204', interval: 300}
  - {name: Backup, type: fallback, proxies: [TU, TLS-Http], url: 'http://127.0.0.1:)" +
                                QByteArray::number(origin->port(0)) + R"(/204', interval: 300}
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [TU, TLS-Http, SS-Rc4]}
  - {name: Hash, type: load-balance, proxies: [SS-Rc4, TU, TLS-Http]}
rules:
  - DOMAIN,spread.test,Spread
  - MATCH,Hash
)";
        QCOMPARE(apply(text), std::string());
        // Before any check, the first member the core can speak stands in.
        const Json before = textJson("getProxies");
        QCOMPARE(before["Auto"]["now"], Json("TLS-Http"));
        QCOMPARE(before["Backup"]["now"], Json("TLS-Http"));
        // The checks report the unspeakable members failed without trying them.
        core->clearEvents();
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // Every connection through a load-balance group goes to the one usable member.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(curl(Via::Http, mixedPort, QStringLiteral("http://spread.test/")).exitCode, 0);
            QCOMPARE(curl(Via::Socks, mixedPort, QStringLiteral("http://hash-%1.test/").arg(i)).exitCode, 0);
        }
        auto throughGroups = [&] {
            const auto seen = tlsProxy->seen();
            return std::count_if(seen.begin(), seen.end(),
                                 [](const TlsHttpProxy::Seen& s) { return s.connectHead.find(".test:80 ") != std::string::npos; });
        };
        QTRY_COMPARE(throughGroups(), 6);
        // Five is the three members of Auto plus the two of Backup; the load-balance groups have
        // no test URL in this profile.
        QTRY_VERIFY_WITH_TIMEOUT(core->events("delay").size() >= 5, 10000);
        // A member tested by both groups keeps its latest result. The default of -2 sets an event
        // without a value apart from -1, a failed test.
        std::map<std::string, int> values;
        for (const auto& d : core->events("delay"))
            values[d.value("name", "")] = d.value("value", -2);
        QCOMPARE(values["TU"], -1);
        QCOMPARE(values["SS-Rc4"], -1);
        QVERIFY(values["TLS-Http"] >= 1);
        // A test asked for by hand does log such a failure, as
        // failingDelayTestsEndAtOnceWithTheirReason shows for TU. In a group round these members
        // are only reported as -1.
        QVERIFY(logsWith("delay test of 'TU'").empty());
        QVERIFY(logsWith("delay test of 'SS-Rc4'").empty());
        QCOMPARE(textJson("getProxies")["Auto"]["now"], Json("TLS-Http"));
    }

    // "(?i)hk" takes HK-01, hk-02 Premium and JP-HK relay, and the exclude filter then removes the
    // last. Hong Kong does not contain the two letters side by side. Without the flag, 'HK' leaves
    // out hk-02 Premium but keeps JP-HK relay, as Plain has no exclude filter.
    void nameFiltersTakeTheInlineCaseFlag()
    {
        const QByteArray text = R"(proxies:
  - {name: HK-01, type: socks5, server: 127.0.0.1, port: 1}
  - {name: hk-02 Premium, type: socks5, server: 127.0.0.1, port: 1}
  - {name: Hong Kong, type: socks5, server: 127.0.0.1, port: 1}
  - {name: JP-HK relay, type: socks5, server: 127.0.0.1, port: 1}
proxy-groups:
  - {name: HK, type: select, include-all: true, filter: '(?i)hk', exclude-filter: '(?i)^jp'}
  - {name: Plain, type: select, include-all: true, filter: 'HK'}
rules:
  - MATCH,DIRECT
)";
        QCOMPARE(apply(text), std::string());
        const Json all = textJson("getProxies");
        QCOMPARE(all["HK"]["all"], Json({"HK-01", "hk-02 Premium"}));
        QCOMPARE(all["Plain"]["all"], Json({"HK-01", "JP-HK relay"}));
    }

    // Filters as published subscriptions write them, in the Perl-style syntax: inline flags
    // anywhere, look-ahead and look-behind, classes, anchors, named groups, non-ASCII text.
    void nameFiltersReadPublishedSyntax_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<Json>("members");
        QTest::newRow("look-behind") << "(?<=HK-)01" << Json({"HK-01"});
        // The flag counts from where it stands: jp matches in any case, but HK before it does not,
        // so hk-02 Premium stays out.
        QTest::newRow("flag inside") << "HK|(?i)jp" << Json({"HK-01", "JP-HK relay"});
        QTest::newRow("other flag") << "(?s)HK.01" << Json({"HK-01"});
        // The look-ahead drops JP-HK relay although it contains HK, and without a case flag hk-02
        // Premium does not match either.
        QTest::newRow("look-ahead") << "^(?!JP).*HK" << Json({"HK-01"});
        // The first alternative is found inside the Chinese name, the second in Hong Kong by way
        // of the flag. Members keep the order of the proxies list, not that of the alternatives.
        QTest::newRow("non-ASCII, case-insensitive") << "(?i)港|hong" << Json({"Hong Kong", "🇭🇰 香港 03"});
        QTest::newRow("class and anchors") << "^[A-Z]{2}-\\d+$" << Json({"HK-01", "US-01"});
        QTest::newRow("named group") << "(?P<region>HK)-0" << Json({"HK-01"});
        QTest::newRow("Unicode class") << "\\p{Han}" << Json({"🇭🇰 香港 03"});
    }
    void nameFiltersReadPublishedSyntax()
    {
        QFETCH(QString, filter);
        QFETCH(Json, members);
        // The filter sits in single quotes, where YAML leaves backslashes alone, so \d and \p{Han}
        // arrive as written. A filter with an apostrophe would end the quotes early.
        const QByteArray text = R"(proxies:
  - {name: HK-01, type: socks5, server: 127.0.0.1, port: 1}
  - {name: hk-02 Premium, type: socks5, server: 127.0.0.1, port: 1}
  - {name: Hong Kong, type: socks5, server: 127.0.0.1, port: 1}
  - {name: JP-HK relay, type: socks5, server: 127.0.0.1, port: 1}
  - {name: "🇭🇰 香港 03", type: socks5, server: 127.0.0.1, port: 1}
  - {name: US-01, type: socks5, server: 127.0.0.1, port: 1}
proxy-groups:
  - {name: F, type: select, include-all: true, filter: ')" + filter.toUtf8() + R"('}
rules:
  - MATCH,DIRECT
)";
        QCOMPARE(apply(text), std::string());
        QCOMPARE(textJson("getProxies")["F"]["all"], members);
    }

    void filtersThatCannotBeAppliedAreNamed_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("error");
        // Offset 3 is the end of the three-byte pattern, where the missing parenthesis would have
        // to stand.
        QTest::newRow("broken") << "(HK" << "'filter' is not a valid regular expression: missing closing parenthesis at offset 3";
        // 17 x 1024 makes 17,408 bytes, a little over the limit of 16,384.
        QTest::newRow("too long") << QString(17 * 1024, QLatin1Char('a')) << "'filter' is longer than 16,384 bytes";
    }
    void filtersThatCannotBeAppliedAreNamed()
    {
        QFETCH(QString, filter);
        QFETCH(QString, error);
        const QByteArray text = "proxies:\n  - {name: HK-01, type: socks5, server: 127.0.0.1, port: 1}\n"
                                "proxy-groups:\n  - {name: HK, type: select, include-all: true, filter: '" +
                                filter.toUtf8() + "'}\nrules:\n  - MATCH,DIRECT\n";
        // Here apply() is expected to return an error. Only a part is compared, since the message
        // may name the place in front of it.
        const std::string reply = apply(text);
        QVERIFY2(reply.find(error.toStdString()) != std::string::npos, reply.c_str());
    }

    // Entries that only tell the subscription's users something ("update before use", port 0)
    // stay listed as proxies that cannot be used, counted in the load warning; the rest of the
    // file loads and connects.
    void placeholderEntriesStayListedAsUnusable_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("reason");
        // A cipher and password the core can use, so the only thing wrong with an entry is the one
        // its row describes.
        const QByteArray ss = "type: ss, cipher: aes-128-gcm, password: x";
        QTest::newRow("port 0") << "{name: Info, " + ss + ", server: 127.0.0.1, port: 0}"
                                << "the port 0 is not one a server can listen on (1 to 65535)";
        QTest::newRow("port past 65535") << "{name: Info, " + ss + ", server: 127.0.0.1, port: 70000}"
                                         << "the port 70000 is not one a server can listen on (1 to 65535)";
        QTest::newRow("port as text") << "{name: Info, " + ss + ", server: 127.0.0.1, port: soon}"
                                      << "its 'port' is not a number";
        QTest::newRow("no port") << "{name: Info, " + ss + ", server: 127.0.0.1}" << "it has no 'port'";
        QTest::newRow("no server") << "{name: Info, " + ss + ", port: 443}" << "it has no 'server'";
        // Both the server and the port are wrong. The test looks for the reason as the whole text
        // between the brackets, so only the server may be named.
        QTest::newRow("a sentence as server") << "{name: Info, " + ss + ", server: update first, port: 0}"
                                              << "the server 'update first' is not a host name or address";
    }
    // An unusable entry must not stop the profile: it stays listed with its type, is counted in
    // the warning, and can be chosen in a group, where it makes connections fail instead of
    // sending them another way.
    void placeholderEntriesStayListedAsUnusable()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, reason);
        const QByteArray text = proxiesYaml() + "  - " + entry + R"(
proxy-groups:
  - {name: Pick, type: select, proxies: [TLS-Http, Info]}
rules:
  - MATCH,Pick
)";
        QCOMPARE(apply(text), std::string());
        // Nine is the eight proxies of proxiesYaml() and the appended one.
        QVERIFY(!logsWith("of 9 proxies cannot be used by this core: ").empty());
        // The warning counts by kind and reason. SS-Rc4 is a Shadowsocks proxy as well but is
        // refused for its cipher, so it must not be added to this 1.
        QVERIFY2(!logsWith("1 Shadowsocks (" + reason.toStdString() + ")").empty(), qPrintable(reason));
        QCOMPARE(textJson("getProxies")["Info"]["type"], Json("Shadowsocks"));
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // Pick starts with its first member, TLS-Http, so the 204 comes from the test proxy.
        QCOMPARE(status(originUrl()), 204);
        // Choosing the unusable member is accepted, with an empty reply. The failure shows with
        // the next connection, as 502 and a log line with the reason.
        QCOMPARE(core->call(QStringLiteral("changeProxy"), Json{{"group-name", "Pick"}, {"proxy-name", "Info"}}.dump()), Json(""));
        QCOMPARE(status(originUrl()), 502);
        QVERIFY(!logsWith(reason.toStdString()).empty());
    }

    void subscriptionShapesLoadWithWarnings()
    {
        const QByteArray text = R"(proxies:
  - {name: A, type: socks5, server: 127.0.0.1, port: 1}
  - {name: B, type: socks5, server: 127.0.0.1, port: 2}
  - {name: A, type: vmess, server: 127.0.0.1, port: 3, uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f}
proxy-groups:
  - {name: Pick, type: select, proxies: [A, B]}
rules:
  - MATCH,DIRECT
---
proxies:
  - {name: C, type: socks5, server: 127.0.0.1, port: 4}
)";
        QCOMPARE(apply(text), std::string());
        const Json all = textJson("getProxies");
        // Socks5 shows that the first A was kept; the duplicate is a vmess proxy.
        QCOMPARE(all["A"]["type"], Json("Socks5"));
        QVERIFY(!all.contains("C"));
        QVERIFY(!logsWith("line 4: proxies[2]: duplicate proxy name 'A'; the first one is used").empty());
        QVERIFY(!logsWith("line 9: the file holds more than one YAML document; only the first is read").empty());
    }

    // Keys that ask for another way out than the core takes are named at load, not dropped
    // without a word.
    void keysTheCoreReadsPastAreNamed()
    {
        // A, B and C set such keys, hence 3 of 4. Each key is counted by itself: dialer-proxy on A
        // and C makes 2, while interface-name and routing-mark are both on B and make 1 each.
        const QByteArray text = R"(proxies:
  - {name: A, type: socks5, server: 127.0.0.1, port: 1, dialer-proxy: B}
  - {name: B, type: socks5, server: 127.0.0.1, port: 2, interface-name: eth0, routing-mark: 6666}
  - {name: C, type: socks5, server: 127.0.0.1, port: 3, dialer-proxy: B}
  - {name: D, type: socks5, server: 127.0.0.1, port: 4}
rules:
  - MATCH,DIRECT
)";
        QCOMPARE(apply(text), std::string());
        QVERIFY(!logsWith("3 of 4 proxies set keys this core does not support and leaves out: 'dialer-proxy' (2; such a "
                          "proxy is dialled directly), 'interface-name' (1), 'routing-mark' (1)")
                     .empty());
    }

    // What ASCII-escaping JSON writers emit for characters past the Basic Multilingual Plane:
    // two escaped UTF-16 halves, read as the one character.
    void escapedSurrogatePairsAreTheCharactersTheyEncode()
    {
        const QByteArray text = R"({"proxies": [{"name": "\ud83c\udded\ud83c\uddf0 HK", "type": "socks5", "server": "127.0.0.1", "port": 1}],
 "proxy-groups": [{"name": "\uD83D\uDE80 Pick", "type": "select", "proxies": ["\ud83c\udded\ud83c\uddf0 HK"]}],
 "rules": ["MATCH,\ud83d\ude80 Pick"]})";
        QCOMPARE(apply(text), std::string());
        const Json all = textJson("getProxies");
        QCOMPARE(all["\U0001F680 Pick"]["all"], Json::array({"\U0001F1ED\U0001F1F0 HK"}));
        QCOMPARE(all["\U0001F1ED\U0001F1F0 HK"]["type"], Json("Socks5"));
    }

    // Shapes published templates and newer writers use: "[~]" for no entries, "raw" for plain
    // TCP; and one line in the load warning for every non-zero alterId.
    void templateShapesLoad()
    {
        const QByteArray text = R"(authentication: [~]
skip-auth-prefixes: [~]
proxies:
  - {name: Raw, type: vless, server: 127.0.0.1, port: 1, uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f, network: raw}
  - {name: Old-64, type: vmess, server: 127.0.0.1, port: 2, uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f, alterId: 64}
  - {name: Old-2, type: vmess, server: 127.0.0.1, port: 3, uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f, alterId: 2}
rules:
  - MATCH,DIRECT
)";
        QCOMPARE(apply(text), std::string());
        // Two proxies with different alterId values, 64 and 2, share one entry in the warning,
        // because they are grouped by the reason and not by the number.
        QVERIFY(!logsWith("2 of 3 proxies cannot be used by this core: 2 Vmess (a non-zero alterId asks for the legacy header").empty());
        // No credentials are asked for.
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QCOMPARE(status(originUrl()), 204);
    }

    // The Host of a WebSocket upgrade names the server as it knows itself: without the trailing
    // dot of a fully qualified name, outside ASCII by its A-labels.
    void webSocketHostNamesTheServerAsItKnowsItself_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("host"); // %1: the server's port
        // The Host takes its name from servername and its port from the server, as servername has
        // none.
        QTest::newRow("servername with a trailing dot") << "servername: localhost." << "localhost:%1";
        // A port written in the Host header is kept, although the server listens on another one.
        QTest::newRow("a Host header outside ASCII") << "ws-opts: {headers: {Host: 'Bücher.test:8080'}}" << "xn--bcher-kva.test:8080";
        QTest::newRow("a server outside ASCII") << "ws-opts: {path: /}, servername: 'bücher.test'" << "xn--bcher-kva.test:%1";
    }
    void webSocketHostNamesTheServerAsItKnowsItself()
    {
        QFETCH(QString, settings);
        QFETCH(QString, host);
        HeadCatcher catcher;
        const QByteArray text = QStringLiteral("proxies:\n  - {name: W, type: vless, server: 127.0.0.1, port: %1, "
                                               "uuid: 6a1d5d4c-8f3e-4c3b-9e55-1c2b3a4d5e6f, network: ws, %2}\nrules:\n  - MATCH,DIRECT\n")
                                    .arg(catcher.port())
                                    .arg(settings)
                                    .toUtf8();
        QCOMPARE(apply(text), std::string());
        // The result does not matter: the catcher closes without an upgrade, so the test fails
        // after the head has been sent.
        delay("W", orv::test::scaled(1500));
        QTRY_VERIFY_WITH_TIMEOUT(!catcher.heads().empty(), orv::test::scaled(5000));
        const std::string head = catcher.heads().front();
        // The line ends on both sides make this match a whole header, so a dot left before the
        // port or extra text after it is noticed. A row without %1 already gives its port and is
        // not changed by arg().
        const std::string line = "\r\nHost: " + host.arg(catcher.port()).toStdString() + "\r\n";
        QVERIFY2(head.find(line) != std::string::npos, head.c_str());
    }

    void rulesOfTheCommonIdioms_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("expected");
        // The entry has no no-resolve of its own, so the two rows that use this set differ only in
        // the option on the RULE-SET rule.
        const QByteArray localSet = "rule-providers:\n  local: {type: inline, behavior: classical, payload: ['IP-CIDR,127.0.0.0/8']}\n";
        QTest::newRow("GEOIP,LAN") << QByteArray("rules:\n  - GEOIP,LAN,REJECT\n  - MATCH,DIRECT\n") << originUrl() << 403;
        QTest::newRow("GEOIP,private") << QByteArray("rules:\n  - GEOIP,private,REJECT\n  - MATCH,DIRECT\n") << originUrl() << 403;
        QTest::newRow("GEOIP,LAN resolves a name")
            << QByteArray("rules:\n  - GEOIP,LAN,REJECT\n  - MATCH,DIRECT\n") << originUrl("localhost") << 403;
        // localhost stays a name here. The address entry cannot match it, and MATCH lets it
        // through to the origin; the next row, without the option, resolves the name and rejects
        // it.
        QTest::newRow("RULE-SET no-resolve holds for its entries")
            << localSet + "rules:\n  - RULE-SET,local,REJECT,no-resolve\n  - MATCH,DIRECT\n" << originUrl("localhost") << 204;
        QTest::newRow("RULE-SET resolves without no-resolve")
            << localSet + "rules:\n  - RULE-SET,local,REJECT\n  - MATCH,DIRECT\n" << originUrl("localhost") << 403;
        // The request has a capital letter and a trailing dot, and neither may keep it from
        // meeting the suffix. A rejected name needs no server behind it.
        QTest::newRow("trailing dot meets a domain rule")
            << QByteArray("rules:\n  - DOMAIN-SUFFIX,example.test,REJECT\n  - MATCH,DIRECT\n")
            << QStringLiteral("http://www.Example.test./") << 403;
        QTest::newRow("rule list with quotes, comments and no indent")
            << QByteArray("rules:\n# ads\n- 'DOMAIN,quoted.test,REJECT'   \n\n- \"DOMAIN,double.test,DIRECT\"\n"
                          "- DOMAIN-SUFFIX,plain.test,REJECT # trailing note\n- MATCH,DIRECT\nmode: rule\n")
            << QStringLiteral("http://www.plain.test/") << 403;
        QTest::newRow("a name outside ASCII meets its A-labels")
            << QByteArray("rules:\n  - DOMAIN-SUFFIX,müller.test,REJECT\n  - MATCH,DIRECT\n")
            << QStringLiteral("http://www.xn--mller-kva.test/") << 403;
        QTest::newRow("a domain set's name outside ASCII meets its A-labels")
            << QByteArray("rule-providers:\n  idn: {type: inline, behavior: domain, payload: ['+.Müller.test', 'www.*.bücher.test']}\n"
                          "rules:\n  - RULE-SET,idn,REJECT\n  - MATCH,DIRECT\n")
            << QStringLiteral("http://www.a.xn--bcher-kva.test/") << 403;
        QTest::newRow("quoted entry")
            << QByteArray("rules:\n  - 'DOMAIN,quoted.test,REJECT'\n  - MATCH,DIRECT\n") << QStringLiteral("http://quoted.test/") << 403;
        QTest::newRow("trailing dot meets the hosts table")
            << QByteArray("hosts:\n  site.test: 127.0.0.1\nrules:\n  - MATCH,DIRECT\n") << originUrl("site.test.") << 204;
        // Address-range sets, looked up as merged ranges: 127.0.0.1 at their edges.
        const struct {
            const char* row;
            const char* behavior;
            const char* payload;
            int expected;
        } ranges[] = {
            { "ipcidr set: ranges inside a wider one", "ipcidr", "'126.255.255.0/24', '126.0.0.0/7', '127.0.0.0/32'", 403 },
            { "ipcidr set: the last address of a range", "ipcidr", "'10.0.0.0/8', '127.0.0.0/31'", 403 },
            { "ipcidr set: a range that ends below", "ipcidr", "'127.0.0.0/32', '126.0.0.0/8'", 204 },
            { "ipcidr set: a range that starts above", "ipcidr", "'127.0.0.2/31', '::/0'", 204 },
            { "ipcidr set: a bare address", "ipcidr", "'127.0.0.1'", 403 },
            { "classical set: an IP-CIDR inside a wider one", "classical", "'IP-CIDR,126.0.0.0/7', 'IP-CIDR,127.0.0.0/32'", 403 },
        };
        for (const auto& r : ranges)
            QTest::newRow(r.row) << "rule-providers:\n  net: {type: inline, behavior: " + QByteArray(r.behavior) + ", payload: ["
                    + QByteArray(r.payload) + "]}\nrules:\n  - RULE-SET,net,REJECT,no-resolve\n  - MATCH,DIRECT\n"
                                 << originUrl() << r.expected;
    }
    void rulesOfTheCommonIdioms()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QString, url);
        QFETCH(int, expected);
        // No country database in the home folder: LAN and private need none.
        QCOMPARE(apply(rules, {{"dns", {{"use-hosts", true}}}}), std::string());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QCOMPARE(status(url), expected);
    }

    void ruleErrorsNameTheirLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("block list") << QByteArray("mode: rule\nrules:\n  - MATCH,DIRECT\n\n  # note\n  - DOMAINS,x,DIRECT\n")
                                    << "line 6: rules[1] 'DOMAINS,x,DIRECT': unknown rule type 'DOMAINS'";
        // Inside a flow list the comma separates entries, so this is two rules, MATCH and DIRECT,
        // and the first has no target.
        QTest::newRow("flow list") << QByteArray("mode: rule\nrules: [MATCH,DIRECT]\n")
                                   << "line 2: rules[0] 'MATCH': rule has no target";
        QTest::newRow("entry with an anchor") << QByteArray("rules:\n  - &a DOMAIN,x.test,Nowhere\n")
                                              << "line 2: rules[0]: target 'Nowhere' is neither a proxy nor a proxy group";
        QTest::newRow("an address range with a blank") << QByteArray("rules:\n  - IP-CIDR,10.0.0.0/ 8,DIRECT\n")
                                                       << "line 2: rules[0] 'IP-CIDR,10.0.0.0/ 8,DIRECT': '10.0.0.0/ 8' is not an "
                                                          "address range (such as 10.0.0.0/8)";
        QTest::newRow("the DNS fallback filter reads ranges as rules do")
            << QByteArray("dns:\n  enable: true\n  fallback-filter:\n    ipcidr: ['10.0.0.0/ 8']\nrules:\n  - MATCH,DIRECT\n")
            << "line 2: 'dns': 'dns.fallback-filter.ipcidr' '10.0.0.0/ 8' is not an address range (such as 10.0.0.0/8)";
        // Column 19 is the backslash: one blank, "rules" with its quotes, colon, blank, bracket
        // and quote take 12 columns, and MATCH with its comma six more.
        QTest::newRow("a lone escaped surrogate") << QByteArray("{\"proxies\": [],\n \"rules\": [\"MATCH,\\ud83c x\"]}\n")
                                                  << "line 2, column 19: YAML syntax error: \\ud83c is half of a UTF-16 surrogate "
                                                     "pair, without its other half";
    }
    void ruleErrorsNameTheirLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // validateConfig takes the text itself, without a profile file, and the whole message has
        // to match, line number included.
        QCOMPARE(QString::fromStdString(core->call(QStringLiteral("validateConfig"), text.toStdString()).get<std::string>()), error);
    }

    void ruleProviderFilesInConverterShapes()
    {
        QDir(core->homePath()).mkpath(QStringLiteral("rules"));
        // CR LF line ends, with no-resolve on an entry.
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/rules/crlf.txt"),
                         "# a list\r\nDOMAIN,crlf.test\r\nIP-CIDR,127.0.0.0/8,no-resolve\r\n"));
        // One rule a line, with no format: the provider defaults to yaml.
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/rules/converted.list"), "DOMAIN-SUFFIX,conv.test\nDOMAIN,other.test\n"));
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/rules/binary.mrs"), QByteArray("\x01\x02mrs", 5)));
        // The mrs set comes first on purpose: as it never matches, each request has to go on to
        // the rules after it.
        const QByteArray text = R"(rule-providers:
  crlf: {type: file, behavior: classical, format: text, path: rules/crlf.txt}
  converted: {type: file, behavior: classical, path: rules/converted.list}
  binary: {type: file, behavior: domain, format: mrs, path: rules/binary.mrs}
rules:
  - RULE-SET,binary,REJECT
  - RULE-SET,crlf,REJECT
  - RULE-SET,converted,REJECT
  - MATCH,DIRECT
)";
        QCOMPARE(apply(text), std::string());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // Would fail if the carriage return stayed part of the name.
        QCOMPARE(status(QStringLiteral("http://crlf.test/")), 403);
        QCOMPARE(status(QStringLiteral("http://a.conv.test/")), 403);
        // The entry's no-resolve holds: the name is not resolved for it.
        QCOMPARE(status(originUrl("localhost")), 204);
        // The same entry does match when the request gives the address itself, so the 204 above
        // comes from no-resolve and not from an entry that was lost.
        QCOMPARE(status(originUrl()), 403);
        QVERIFY(!logsWith("rule provider 'converted': the file has no 'payload' list, but its lines are classical rules: "
                          "it is read as a text list")
                     .empty());
        QVERIFY(!logsWith("rule provider 'binary': the binary mrs format is not read by this core; RULE-SET,binary never matches")
                     .empty());
        const Json providers = textJson("getExternalProviders");
        std::map<std::string, int> counts;
        for (const auto& p : providers)
            counts[p.value("name", "")] = p.value("count", -1);
        // Two entries each; the comment line in crlf.txt is not counted.
        QCOMPARE(counts["crlf"], 2);
        QCOMPARE(counts["converted"], 2);
    }

    void indexedRulesKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("expected"); // 403: REJECT; 204: through TLS-Http
        // Both the exact rule and the suffix after it match. The earlier one must win, whatever
        // order a lookup finds them in.
        QTest::newRow("exact name before a wider suffix") << "http://www.order.test/" << 204;
        QTest::newRow("the wider suffix") << "http://x.Order.test./" << 403;
        // Two rules match, the keyword and the longer suffix after it. The keyword stands first
        // and has to win although it cannot be found by looking up the name.
        QTest::newRow("keyword before a longer suffix") << "http://a.deep.kw-hit.test/" << 204;
        QTest::newRow("address rule before a name rule resolves") << originUrl("localhost") << 403;
        QTest::newRow("address literal") << originUrl() << 403;
        QTest::newRow("rule after the block") << "http://after.test/" << 204;
    }
    void indexedRulesKeepTheirOrder()
    {
        QFETCH(QString, url);
        QFETCH(int, expected);
        // The fillers match none of the names asked for; they make the run of name rules longer
        // than the few under test.
        QByteArray rules = "rules:\n";
        for (int i = 0; i < 6; ++i)
            rules += "  - DOMAIN-SUFFIX,filler-" + QByteArray::number(i) + ".test,REJECT\n";
        rules += "  - DOMAIN,www.order.test,TLS-Http\n"
                 "  - DOMAIN-SUFFIX,order.test,REJECT\n"
                 "  - DOMAIN-KEYWORD,kw-hit,TLS-Http\n"
                 "  - DOMAIN-SUFFIX,deep.kw-hit.test,REJECT\n"
                 "  - IP-CIDR,127.0.0.0/8,REJECT\n"
                 "  - DOMAIN-SUFFIX,localhost,TLS-Http\n"
                 "  - IP-CIDR,10.0.0.0/8,REJECT,no-resolve\n"
                 "  - DOMAIN,after.test,TLS-Http\n"
                 "  - MATCH,REJECT\n";
        // Names the address rule resolves come from the hosts table, never from the network.
        const QByteArray hosts = "hosts:\n  after.test: 192.0.2.1\n";
        QCOMPARE(apply(proxiesYaml() + hosts + rules, {{"dns", {{"use-hosts", true}}}}), std::string());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // No rule leads to DIRECT and MATCH rejects, so a 204 can only have come through TLS-Http.
        QCOMPARE(status(url), expected);
    }

    void aRefreshThatIsNotARuleListKeepsTheOldSet()
    {
        std::string good;
        // 300 rules, the number the log lines and the provider's count are checked against below.
        for (int i = 0; i < 300; ++i)
            good += "+.site-" + std::to_string(i) + ".test\n";
        origin->setFile("/portal-set.txt", good);
        // With an interval of one second the refreshes follow by themselves, so the test only has
        // to change what the origin serves.
        const QByteArray text = "rule-providers:\n  ads: {type: http, behavior: domain, format: text, interval: 1, url: 'http://127.0.0.1:" +
                                QByteArray::number(origin->port(0)) + "/portal-set.txt', path: rules/ads.txt}\n" +
                                "rules:\n  - RULE-SET,ads,REJECT\n  - MATCH,DIRECT\n";
        QCOMPARE(apply(text), std::string());
        QTRY_VERIFY_WITH_TIMEOUT(!logsWith("rule provider 'ads' updated: 300 rules").empty(), 10000);
        // A captive portal answers in its place.
        const std::string portal = "<!DOCTYPE html>\n<html>\n<head><title>Sign in</title></head>\n<body>\n"
                                   "<form action=/login>\nlogin.portal\n</form>\n</body>\n</html>\n";
        // One line of the page, login.portal, would pass for a domain. A reader that merely
        // skipped bad lines would replace 300 rules with that one.
        origin->setFile("/portal-set.txt", portal);
        const int before = origin->fileRequests("/portal-set.txt");
        // Counted after the switch, so these requests are answered with the page. Waiting for a
        // second one gives the first time to be dealt with.
        QTRY_VERIFY_WITH_TIMEOUT(origin->fileRequests("/portal-set.txt") > before + 1, 10000);
        QTRY_VERIFY(!logsWith("rule provider 'ads': the downloaded file is refused: the file is not a list of domain rules "
                              "(line 1: '<!DOCTYPE html>'); ads.txt is left as it was; the 300 rules in use stay")
                         .empty());
        // The file must be untouched as well: it still holds the good list, byte for byte.
        QCOMPARE(readAll(core->homePath() + QStringLiteral("/rules/ads.txt")).toStdString(), good);
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QCOMPARE(status(QStringLiteral("http://www.site-7.test/")), 403);
        const Json providers = textJson("getExternalProviders");
        QCOMPARE(providers.at(0).value("count", -1), 300);
    }

    // Five large domain sets downloaded side by side from a local server, each a fifth of the
    // largest a provider may be: the core stays under a fifth of 1 GB while they load and holds
    // under 150 MB after, and every set is in force. Patterns with a "*" label inside cost what
    // names do.
    void largeRuleProvidersStayCompact_data()
    {
        QTest::addColumn<QString>("entry"); // printf form of an entry: a random part, a number, the set's
        QTest::addColumn<QString>("asked"); // what is asked for an entry's name
        QTest::newRow("names and below") << "+.h%010llx.site%zu.example-%d.test" << "www.%1";
        QTest::newRow("a * label inside") << "www.*.h%010llx.site%zu.example-%d.test" << "www.any.%1";
    }
    void largeRuleProvidersStayCompact()
    {
        QFETCH(QString, entry);
        QFETCH(QString, asked);
        // Under the sanitizers memory is not measured: a small case checks the sets alone.
        const std::size_t bytes = coreMemoryIsMeasured ? 12u * 1024 * 1024 : 1024 * 1024;
        constexpr int sets = 5;
        const std::string format = entry.toStdString();
        const std::size_t fixedAt = format.find("h%010llx"); // where the name the entry stands for starts
        QByteArray text = "rule-providers:\n";
        std::vector<std::string> first;
        for (int k = 0; k < sets; ++k) {
            std::string body;
            body.reserve(bytes + 64);
            // Each set starts from its own seed, so the five share no names by design, and a run
            // always makes the same ones.
            std::uint64_t seed = 0x9e3779b97f4a7c15ULL * std::uint64_t(k + 1);
            for (std::size_t i = 0; body.size() < bytes; ++i) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                char line[128];
                // Shifting by 24 leaves 40 bits, exactly the ten hex digits of %010llx, taken from
                // the better mixed upper part of the generator's state.
                std::snprintf(line, sizeof line, format.c_str(), static_cast<unsigned long long>(seed >> 24), i % 5000, k);
                // Keeps the first name of each set without its pattern prefix, for the requests at
                // the end.
                if (i == 0)
                    first.emplace_back(line + fixedAt);
                body += line;
                body += '\n';
            }
            const std::string path = "/big-" + std::to_string(k) + ".txt";
            origin->setFile(path, body);
            text += "  big-" + QByteArray::number(k) + ": {type: http, behavior: domain, format: text, interval: 0, url: 'http://127.0.0.1:"
                + QByteArray::number(origin->port(0)) + QByteArray::fromStdString(path) + "', path: rules/big-" + QByteArray::number(k)
                + ".txt}\n";
        }
        text += "rules:\n";
        for (int k = 0; k < sets; ++k)
            text += "  - RULE-SET,big-" + QByteArray::number(k) + ",REJECT\n";
        text += "  - MATCH,DIRECT\n";
        QCOMPARE(apply(text), std::string());
        for (int k = 0; k < sets; ++k)
            QTRY_VERIFY_WITH_TIMEOUT(!logsWith("rule provider 'big-" + std::to_string(k) + "' updated: ").empty(), 120000);
        // VmHWM is the highest resident size the process has had, so it covers the loading itself,
        // which a reading taken afterwards would miss. The bound is 1048576 / 5 = 209715 KiB.
        const qint64 peakKiB = core->memoryKiB("VmHWM:");
        QVERIFY2(!coreMemoryIsMeasured || (peakKiB > 0 && peakKiB < 1024 * 1024 / 5), qPrintable(QString::number(peakKiB)));
        // What the sets hold once loaded: about their text's size.
        QCOMPARE(core->call(QStringLiteral("forceGc")), Json(true));
        // VmRSS is what is resident now, read after forceGc so that memory needed only while
        // loading is not counted. The bound of 150 MB is 153600 KiB.
        const qint64 heldKiB = core->memoryKiB("VmRSS:");
        QVERIFY2(!coreMemoryIsMeasured || (heldKiB > 0 && heldKiB < 150 * 1024), qPrintable(QString::number(heldKiB)));
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        for (int k = 0; k < sets; ++k)
            QCOMPARE(status(QStringLiteral("http://%1/").arg(asked.arg(QString::fromStdString(first[static_cast<std::size_t>(k)])))), 403);
        // An address matches none of the five domain sets and falls through to MATCH.
        QCOMPARE(status(originUrl()), 204);
    }

    // A profile names at most 128 rule providers, and what they hold together is bounded (here
    // lowered to 1,000,000 bytes): a set that would pass the bound is not read, with the reason.
    void ruleProvidersAreBoundedTogether()
    {
        // One more than the limit. Inline sets need no file or download, so the count alone is at
        // fault, and both validateConfig and a real load have to name it.
        QByteArray many = "rule-providers:\n";
        for (int i = 0; i < 129; ++i)
            many += "  s" + QByteArray::number(i) + ": {type: inline, behavior: domain, payload: [a.test]}\n";
        many += "rules:\n  - MATCH,DIRECT\n";
        const std::string tooMany = "the profile names 129 rule providers; at most 128 are read";
        QCOMPARE(core->call(QStringLiteral("validateConfig"), many.toStdString()), Json(tooMany));
        QCOMPARE(apply(many), tooMany);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lowers the bound so that small files are enough to reach it. It is given in the
        // environment, so a core has to be started with it.
        env.insert(QStringLiteral("TARNVIK_RULE_PROVIDERS_TOTAL_BYTES"), QStringLiteral("1000000"));
        startCore(env);
        // 400,000 bytes each: two fit, a third does not.
        auto body = [](char set) {
            std::string out;
            for (int i = 0; out.size() < 400000; ++i)
                out += "+.n" + std::to_string(i) + "." + set + ".test\n";
            return out;
        };
        QDir(core->homePath()).mkpath(QStringLiteral("rules"));
        QByteArray files = "rule-providers:\n";
        QByteArray downloads;
        QByteArray rules = "rules:\n";
        for (const char set : {'a', 'b', 'c'}) {
            const QByteArray name(1, set);
            QVERIFY(writeAll(core->homePath() + QStringLiteral("/rules/") + QLatin1Char(set) + QStringLiteral(".txt"),
                QByteArray::fromStdString(body(set))));
            origin->setFile("/" + std::string(1, set) + ".txt", body(set));
            files += "  " + name + ": {type: file, behavior: domain, format: text, path: rules/" + name + ".txt}\n";
            downloads += "  " + name + ": {type: http, behavior: domain, format: text, interval: 0, url: 'http://127.0.0.1:"
                + QByteArray::number(origin->port(0)) + "/" + name + ".txt', path: rules/get-" + name + ".txt}\n";
            rules += "  - RULE-SET," + name + ",REJECT\n";
        }
        rules += "  - MATCH,DIRECT\n";
        // The sizes as the core rounds them: 400,000 bytes are 390.6 KiB, shown as 391, and the
        // bound of 1,000,000 bytes is 976.6 KiB, shown as 977. Two sets hold 800,000 bytes and
        // fit; three would need 1,200,000.
        const std::string over = "with its 391 KiB the rule providers would hold more than 977 KiB together";
        // Read from their files in profile order: the third is not read.
        QCOMPARE(apply(files + rules), std::string());
        QVERIFY(!logsWith("rule provider 'c': " + over + "; RULE-SET,c never matches").empty());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QCOMPARE(status(QStringLiteral("http://n7.b.test/")), 403);
        // The set was left out, so its rule does not match. The request goes on to DIRECT, where
        // the name cannot be resolved, hence 502 and not 403.
        QCOMPARE(status(QStringLiteral("http://n7.c.test/")), 502);
        // Downloaded side by side: whichever comes last is refused, and its file is not written.
        core->clearEvents();
        QCOMPARE(apply("rule-providers:\n" + downloads + rules), std::string());
        // Each of the three downloads ends in exactly one of the two messages, so a sum of three
        // means all are done, in whatever order they came.
        QTRY_COMPARE_WITH_TIMEOUT(logsWith("' updated: ").size() + logsWith(over).size(), std::size_t(3), 20000);
        const auto refused = logsWith(over);
        QCOMPARE(refused.size(), std::size_t(1));
        QVERIFY2(refused.front().find("the downloaded file is refused: " + over) != std::string::npos, refused.front().c_str());
        // The sets taken into use have their files; a third file would mean that the refused
        // download had been written all the same.
        QCOMPARE(QDir(core->homePath() + QStringLiteral("/rules")).entryList({ QStringLiteral("get-*") }, QDir::Files).size(), 2);
    }

    // A rule provider's refresh that ends while a patch is compiled is taken after it, into the
    // patch's rules: the patch's own rule stays in force.
    void aRefreshDuringAPatchKeepsThePatch()
    {
        const std::string path = "/patched-set.txt";
        origin->setFile(path, "+.listed.test\n");
        // Many rules, so that a patch takes a while to compile.
        QByteArray text = "rule-providers:\n  set: {type: http, behavior: domain, format: text, interval: 2, url: 'http://127.0.0.1:"
            + QByteArray::number(origin->port(0)) + QByteArray::fromStdString(path)
            + "', path: rules/patched.txt}\nrules:\n  - RULE-SET,set,REJECT\n";
        // None of these match the names asked for; they are there to make compiling slow enough
        // for the held download to end in the middle of it.
        for (int i = 0; i < 100000; ++i)
            text += "  - DOMAIN-SUFFIX,filler-" + QByteArray::number(i) + ".test,DIRECT\n";
        text += "  - MATCH,DIRECT\n";
        QCOMPARE(apply(text), std::string());
        QTRY_VERIFY_WITH_TIMEOUT(!logsWith("rule provider 'set' updated: 1 rules").empty(), 10000);
        // The next download waits for its answer.
        origin->holdFile(path, true);
        const int asked = origin->fileRequests(path);
        // A new request now waits at the origin, so a refresh is under way when the patch is sent.
        QTRY_VERIFY_WITH_TIMEOUT(origin->fileRequests(path) > asked, 10000);
        // Taken while the answer is held back, so a higher number later means that a refresh was
        // finished after this point.
        const std::size_t updates = logsWith("rule provider 'set' updated: 1 rules").size();
        // A patch with a rule of the client's own; the download ends while it compiles.
        const Json config = { { "mixed-port", mixedPort }, { "mode", "rule" }, { "hosts", Json::object() },
            { "rule", { "DOMAIN,patched.test,REJECT" } } };
        const Json params = { { "is-patch", true }, { "selected-map", Json::object() }, { "override-dns", false }, { "test-url", "" } };
        // send() returns without waiting for the reply, unlike call(). The download can so be
        // released while the core is still at work on the patch; the reply is collected by its id
        // afterwards.
        const QString id = core->send(QStringLiteral("updateConfig"),
            Json { { "profile-id", "pp" }, { "config", config }, { "params", params } }.dump());
        origin->holdFile(path, false);
        const auto reply = core->reply(id, 60000);
        QVERIFY(reply.has_value());
        QCOMPARE(reply->value("data", Json()), Json(""));
        QTRY_VERIFY_WITH_TIMEOUT(logsWith("rule provider 'set' updated: 1 rules").size() > updates, 20000);
        // Before the next refresh (two seconds on) could mend anything.
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // Shows that the refresh did not put back the rules from before the patch; the next check
        // shows that the refreshed set is in force too.
        QCOMPARE(status(QStringLiteral("http://patched.test/")), 403);
        QCOMPARE(status(QStringLiteral("http://www.listed.test/")), 403);
    }

    // Uses sizes to tell the two kinds of traffic apart: a direct download of 200,000 bytes
    // against a 204 through the proxy, which is well under 1,000.
    void onlyProxiedTrafficIsCountedWhenAsked()
    {
        const QByteArray text = proxiesYaml() + "rules:\n  - DOMAIN-SUFFIX,via-proxy.test,TLS-Http\n  - MATCH,DIRECT\n";
        QCOMPARE(apply(text), std::string());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        const QString direct = QStringLiteral("http://127.0.0.1:%1/bytes/200000").arg(origin->port(0));
        auto totals = [&] {
            const Json t = textJson("getTotalTraffic");
            return std::make_pair(t.value("up", std::uint64_t(0)), t.value("down", std::uint64_t(0)));
        };
        QCOMPARE(core->call(QStringLiteral("setState"), Json{{"only-statistics-proxy", true}}.dump()), Json(true));
        QCOMPARE(curl(Via::Http, mixedPort, direct).body.size(), 200000);
        QCOMPARE(totals(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
        QCOMPARE(curl(Via::Socks, mixedPort, QStringLiteral("http://www.via-proxy.test/")).exitCode, 0);
        QTRY_VERIFY(totals().first > 0 && totals().second > 0);
        // The upper bound catches direct bytes that are added late, after the check for zero
        // above.
        QVERIFY(totals().second < 1000);
        // Turned off, direct traffic counts again.
        QCOMPARE(core->call(QStringLiteral("setState"), Json{{"only-statistics-proxy", false}}.dump()), Json(true));
        QCOMPARE(curl(Via::Http, mixedPort, direct).body.size(), 200000);
        // The totals were not reset, but the proxied part is tiny, so reaching 200,000 needs the
        // direct download.
        QTRY_VERIFY(totals().second >= 200000);
    }

    void aGroupRoundTestsItsMembersSideBySide()
    {
        // Forty members that never answer, with a one-second time-out: one after the other
        // the round would last forty seconds.
        QByteArray text = "proxies:\n";
        QByteArray members;
        // Every member points at the silent listener, which takes the connection and never
        // answers, so each test runs to its full time-out.
        for (int i = 0; i < 40; ++i) {
            text += "  - {name: Mute-" + QByteArray::number(i) + ", type: http, server: 127.0.0.1, port: " +
                    QByteArray::number(silent->port()) + "}\n";
            members += (i ? ", " : "") + QByteArray("Mute-") + QByteArray::number(i);
        }
        // Not a member of the group, so it adds nothing to the forty results expected.
        text += "  - {name: Live, type: socks5, server: 127.0.0.1, port: 1}\n";
        text += "proxy-groups:\n  - {name: Many, type: url-test, timeout: 1000, interval: 300, url: 'http://127.0.0.1:" +
                QByteArray::number(origin->port(0)) + "/204', proxies: [" + members + "]}\nrules:\n  - MATCH,DIRECT\n";
        QCOMPARE(apply(text), std::string());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        // The limit of 20 seconds lies between the two cases: side by side the round needs little
        // more than one time-out, one after the other forty.
        QTRY_VERIFY_WITH_TIMEOUT(core->events("delay").size() >= 40, 20000);
        QVERIFY2(clock.elapsed() < orv::test::scaled(20000), qPrintable(QString::number(clock.elapsed())));
        // Reported in member order.
        const auto delays = core->events("delay");
        // The tests end at nearly the same moment, so the order of the events cannot be left to
        // which one finishes first: event i has to be member i.
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(delays[static_cast<std::size_t>(i)]["name"], Json("Mute-" + std::to_string(i)));
            QCOMPARE(delays[static_cast<std::size_t>(i)]["value"], Json(-1));
        }
    }
};

// Builds the main function around a QCoreApplication, so no display is needed. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CoreProfilesTest)
#include "tst_coreprofiles.moc"
#include "support/TestTime.h"
