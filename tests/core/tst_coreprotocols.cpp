// Carries real traffic through the real TarnvikCore over the encrypted proxy kinds:
// ss-server (shadowsocks-libev) with each AEAD cipher and the trojan server with a
// certificate made here; GEOIP rules over a tiny country database; a rule set downloaded
// from an http provider. Each ss-server binds its outgoing connections to a loopback
// address of its own, so the origin can tell which server a request came through.

#include "support/BuildPath.h"
#include "support/TestShards.h"
#include "CoreFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>
#include <vector>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

// One row of the table below. initTestCase starts a process for each row and stores its port under
// the same position in ssPorts.
struct SsServer {
    const char* cipher;
    const char* via; // the address its outgoing connections come from
};

// The order of the rows is relied on: profile() puts ssPorts 0, 1 and 2 next to fixed ciphers, and
// ruleSetFromAnHttpProvider takes port 1 as the aes-256-gcm server. Swapping two rows would point
// a proxy at a server with another cipher.
constexpr SsServer ssServers[] = {
    {"aes-128-gcm", "127.0.0.4"},
    {"aes-256-gcm", "127.0.0.5"},
    {"chacha20-ietf-poly1305", "127.0.0.6"},
};
// These repeat the addresses in the table by hand, so both places must change together. The tests
// compare them with what the origin answers to /whoami.
constexpr const char* via128 = "127.0.0.4";
constexpr const char* via256 = "127.0.0.5";
constexpr const char* viaChacha = "127.0.0.6";
// A direct connection shows this address too, so the address alone cannot tell trojan from DIRECT.
// The rows in routes_data therefore also name the proxy expected to carry the request.
constexpr const char* viaTrojan = "127.0.0.1"; // the trojan server connects from the plain loopback address

} // namespace

// The origin and the four server processes are started once and shared, while init() builds a new
// core before each test row and cleanup() drops it. A test usually picks a proxy with select(),
// sends a request through mixedPort to the origin, and judges by the address the origin saw or by
// the core's log.
class CoreProtocolsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Origin> origin;
    // Holds the key, the certificate and trojan.json. Members are destroyed in reverse order, so
    // the folder is removed after the processes in servers are gone.
    std::unique_ptr<QTemporaryDir> dir;
    // The ss-servers in table order, then trojan. They are held by pointer because a QProcess can
    // be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> servers;
    // Entry i is the port of ssServers[i].
    std::vector<quint16> ssPorts;
    quint16 trojanPort = 0;
    std::unique_ptr<CoreHarness> core;
    // Passed to setUpCore along with a lambda that calls config(). The lambda captures this, so
    // config() reads the value the port has when the lambda runs, not when init() begins.
    quint16 mixedPort = 0;

    // The host decides what the core is asked for: the default gives it an address, "localhost"
    // gives it a name, and the rule tests depend on that difference.
    QString originUrl(const char* path, const char* host = "127.0.0.1") const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(origin->port(0)).arg(QLatin1String(path));
    }

    // Needs the ports from initTestCase; ssPorts.at() throws if they are not there yet. Each arg()
    // call replaces every place of the lowest marker left, so %1 also fills SS-WrongPass,
    // SS-WrongCipher and SS-Rc4: they reach the same working aes-128-gcm server as SS-128 and
    // differ from it in the password or cipher alone.
    QByteArray profile() const
    {
        // A relay lists its hops from the client outwards, and the origin sees the last one:
        // SS-then-SS is [SS-128, SS-256], so its requests come from 127.0.0.5. Backup puts the
        // proxy with the wrong password first, so that it has something to pass over.
        return QStringLiteral(R"(proxies:
  - {name: SS-128, type: ss, server: 127.0.0.1, port: %1, cipher: aes-128-gcm, password: secret-ss}
  - {name: SS-256, type: ss, server: 127.0.0.1, port: %2, cipher: aes-256-gcm, password: secret-ss}
  - {name: SS-Chacha, type: ss, server: 127.0.0.1, port: %3, cipher: chacha20-ietf-poly1305, password: secret-ss}
  - {name: SS-WrongPass, type: ss, server: 127.0.0.1, port: %1, cipher: aes-128-gcm, password: not-the-secret}
  - {name: SS-WrongCipher, type: ss, server: 127.0.0.1, port: %1, cipher: chacha20-ietf-poly1305, password: secret-ss}
  - {name: SS-Rc4, type: ss, server: 127.0.0.1, port: %1, cipher: rc4-md5, password: secret-ss}
  - {name: TJ-Skip, type: trojan, server: 127.0.0.1, port: %4, password: secret-tj, sni: localhost, skip-cert-verify: true}
  - {name: TJ-Checked, type: trojan, server: 127.0.0.1, port: %4, password: secret-tj, sni: localhost, skip-cert-verify: false}
  - {name: TJ-Default, type: trojan, server: 127.0.0.1, port: %4, password: secret-tj}
  - {name: TJ-WrongPass, type: trojan, server: 127.0.0.1, port: %4, password: not-the-secret, skip-cert-verify: true}
proxy-groups:
  - {name: Pick, type: select, proxies: [SS-Chacha, TJ-Skip]}
  - {name: Fastest, type: url-test, proxies: [SS-128, TJ-Skip], url: 'http://127.0.0.1:%5/204', interval: 300}
  - {name: Backup, type: fallback, proxies: [SS-WrongPass, SS-256], url: 'http://127.0.0.1:%5/204', interval: 300}
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [SS-128, SS-256]}
  - {name: SS-then-Trojan, type: relay, proxies: [SS-128, TJ-Skip]}
  - {name: Trojan-then-SS, type: relay, proxies: [TJ-Skip, SS-Chacha]}
  - {name: SS-then-SS, type: relay, proxies: [SS-128, SS-256]}
rules:
  - MATCH,DIRECT
)")
            .arg(ssPorts.at(0))
            .arg(ssPorts.at(1))
            .arg(ssPorts.at(2))
            .arg(trojanPort)
            .arg(origin->port(0))
            .toUtf8();
    }

    // update() replaces whole top-level keys: {"mode": "rule"} changes the mode and leaves the
    // rest, but a nested object in extra would replace the existing one instead of being merged
    // into it.
    Json config(const Json& extra = Json::object()) const
    {
        Json c = globalConfig(mixedPort);
        c.update(extra);
        return c;
    }

    // The qualified name is needed, because the member hides the free function of the same name.
    // QVERIFY returns from this helper alone, so after a failed write the caller runs on with the
    // test already marked as failed.
    void writeProfile(const QString& id, const QByteArray& text) { QVERIFY(dataplane::writeProfile(*core, id, text)); }

    // Returns the core's error text; the tests take an empty string as success. The default id is
    // the profile that init() loads.
    std::string update(const Json& configValue, const std::string& profileId = "pp") { return updateConfig(*core, profileId, configValue); }

    Json textJson(const char* method, const Json& data = nullptr) { return core->callJson(QString::fromLatin1(method), data); }

    // The tests compare the answer with an empty JSON string, which stands for success.
    Json select(const QString& proxy) { return selectGlobal(*core, proxy); }

    // Measures against the origin's /204. delayTests expects at least 1 for a proxy that works and
    // -1 for one that does not.
    int delay(const std::string& proxy, int timeoutMs = 5000) { return delayOf(*core, proxy, originUrl("/204"), timeoutMs); }

    int logLines(const std::string& part) const { return core->logLines(part); }

private slots:
    // The processes are started one after another and their ports are waited for at the end, so
    // the servers can come up side by side. QVERIFY leaves the function at the first failure.
    void initTestCase()
    {
        qRegisterMetaType<Via>();
        // Checked before anything is started, so a machine without the tools has no half-built set
        // of servers to take down.
        if (const QString missing = missingTool({"curl", "ss-server", "trojan", "openssl"}); !missing.isEmpty())
            ORV_SKIP_OUTSIDE_CI(missing);
        origin = std::make_unique<Origin>(1);
        dir = std::make_unique<QTemporaryDir>();
        for (const auto& s : ssServers) {
            // The port is stored before the server starts, which keeps ssPorts in step with the
            // table.
            const quint16 port = freePort();
            ssPorts.push_back(port);
            auto p = std::make_unique<QProcess>();
            QVERIFY(startSsServer(*p, port, s.cipher, s.via));
            // Moved into servers after a successful start. If the start fails, QVERIFY returns and
            // the local pointer destroys the process object.
            servers.push_back(std::move(p));
        }
        // These two names must be the ones makeTestCertificate writes, as it is told nothing but
        // the folder. TJ-Checked and TJ-Default count on the core refusing this certificate, and
        // TJ-Skip on the core not looking at it.
        const QString key = dir->path() + QStringLiteral("/key.pem");
        const QString cert = dir->path() + QStringLiteral("/cert.pem");
        QVERIFY2(makeTestCertificate(dir->path()), "openssl could not make the test certificate");
        trojanPort = freePort();
        // The braces decide the JSON here. A list whose entries are all pairs starting with a
        // string becomes an object, while {"secret-tj"} and {"http/1.1"} become arrays of one
        // string.
        const Json trojan = {{"run_type", "server"},
                             {"local_addr", "127.0.0.1"},
                             {"local_port", trojanPort},
                             {"remote_addr", "127.0.0.1"},
                             {"remote_port", freePort()}, // its fallback for strangers: nothing listens there
                             {"password", {"secret-tj"}},
                             {"log_level", 3},
                             {"ssl", {{"cert", cert.toStdString()}, {"key", key.toStdString()}, {"alpn", {"http/1.1"}}}}};
        const QString trojanConfig = dir->path() + QStringLiteral("/trojan.json");
        QVERIFY(writeAll(trojanConfig, QByteArray::fromStdString(trojan.dump())));
        auto t = std::make_unique<QProcess>();
        // What trojan writes to its error channel shows up in the test's own output. Its standard
        // output is discarded, since nobody here would read it out of the QProcess.
        t->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        t->setStandardOutputFile(QProcess::nullDevice());
        t->start(QStringLiteral("trojan"), {QStringLiteral("-c"), trojanConfig});
        QVERIFY(t->waitForStarted());
        servers.push_back(std::move(t));
        // waitForStarted() tells that a process runs, not that it accepts connections. Without
        // this wait the first rows could meet a closed port.
        for (quint16 port : ssPorts)
            QVERIFY2(waitForPort(port), "ss-server does not listen");
        QVERIFY2(waitForPort(trojanPort), "trojan does not listen");
    }
    // Qt calls this even when initTestCase failed or skipped, so servers may be short or empty and
    // origin may be null. The loop and reset() both cope with that.
    void cleanupTestCase()
    {
        for (auto& p : servers)
            stopProcess(*p);
        origin.reset();
    }
    // A fresh core for each row keeps a selected proxy, an added profile or a copied database from
    // reaching the next row.
    void init() { setUpCore(core, mixedPort, "pp", profile(), [this] { return config(); }); }
    void cleanup() { core.reset(); }

    void routes_data()
    {
        // The columns are the proxy to select, the address the origin must see, the proxy that
        // carries the request in the end, and a text expected in the log. An empty address marks a
        // refusal. For a group or relay the third column differs from the first: Pick stands on
        // its first member, SS-Chacha, and SS-then-Trojan ends in TJ-Skip.
        const RouteCase cases[] = {
            {"SS-128", via128, "SS-128", ""},
            {"SS-256", via256, "SS-256", ""},
            {"SS-Chacha", viaChacha, "SS-Chacha", ""},
            {"TJ-Skip", viaTrojan, "TJ-Skip", ""},
            {"Pick", viaChacha, "SS-Chacha", ""},
            {"SS-then-Trojan", viaTrojan, "TJ-Skip", ""},
            {"Trojan-then-SS", viaChacha, "SS-Chacha", ""},
            {"SS-then-SS", via256, "SS-256", ""},
            {"SS-WrongPass", "", "", "wrong password or cipher"},
            {"SS-WrongCipher", "", "", "wrong password or cipher"},
            {"SS-Rc4", "", "", "the cipher 'rc4-md5' is not supported by this core"},
            {"TJ-Checked", "", "", "certificate verify failed"},
            {"TJ-Default", "", "", "certificate verify failed"},
            {"TJ-WrongPass", "", "", ""}, // the server hands it to its fallback, which is down
        };
        addRouteRows(cases);
    }
    void routes()
    {
        // A refused shadowsocks client hears nothing until it gives up: give up soon.
        checkRouteRow(*core, mixedPort, originUrl("/whoami"), {10, 2}, false,
                      [this](const QString& leaf) { checkOnlyRequest(*core, leaf); });
    }

    void bulkTransfersArriveWhole_data()
    {
        QTest::addColumn<QString>("proxy");
        // Both relay orders are here because they nest differently: shadowsocks chunks inside TLS
        // records in one, TLS records inside shadowsocks chunks in the other.
        for (const char* p : {"SS-128", "SS-256", "SS-Chacha", "TJ-Skip", "Trojan-then-SS", "SS-then-Trojan"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void bulkTransfersArriveWhole()
    {
        // Many shadowsocks chunks and TLS records each way; traffic counts the plain bytes.
        QFETCH(QString, proxy);
        QCOMPARE(select(proxy), Json(""));
        // The size forces many pieces. A shadowsocks chunk carries at most 16383 bytes and a TLS
        // record at most 16384, so 3000000 bytes need at least 184 of either.
        checkBulkTraffic(*core, mixedPort, originUrl("/bytes/3000000"), false);
    }

    void shadowsocksCarriesBothWaysInOrder_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        QTest::addColumn<bool>("listenFirst");
        // The destination travels with the client's first bytes, or alone when the client stays
        // quiet. Both ends stay open: shadowsocks servers close a connection at either half-close.
        for (const char* proxy : {"SS-128", "SS-Chacha", "SS-then-SS"}) {
            // Gives a row for each pair of proxy and pattern, named "proxy: pattern". SS-then-SS
            // repeats the patterns with one shadowsocks stream inside another.
            for (const auto& c : patternCases)
                QTest::addRow("%s: %s", proxy, c.name) << QString::fromLatin1(proxy) << c.up << c.down << c.listenFirst;
        }
    }
    void shadowsocksCarriesBothWaysInOrder()
    {
        QFETCH(QString, proxy);
        QFETCH(int, up);
        QFETCH(int, down);
        QFETCH(bool, listenFirst);
        QCOMPARE(select(proxy), Json(""));
        // The result is a description of what went wrong, empty when both directions matched. It
        // is kept in a variable because QVERIFY2 is handed a pointer into it.
        const std::string verdict =
            exchangePatterns(mixedPort, true, static_cast<std::size_t>(up), static_cast<std::size_t>(down), false, listenFirst);
        QVERIFY2(verdict.empty(), verdict.c_str());
    }

    void delayTests_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("reachable");
        // The groups are measured through a member: Pick, Fastest and Spread hold nothing but
        // working proxies, so whichever one is used must answer.
        for (const char* p : {"SS-128", "SS-256", "SS-Chacha", "TJ-Skip", "Pick", "Fastest", "Spread", "SS-then-Trojan",
                              "Trojan-then-SS", "SS-then-SS"})
            QTest::newRow(p) << QString::fromLatin1(p) << true;
        for (const char* p : {"SS-WrongPass", "SS-WrongCipher", "SS-Rc4", "TJ-Checked", "TJ-Default"})
            QTest::newRow(p) << QString::fromLatin1(p) << false;
    }
    void delayTests()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, reachable);
        // A refused shadowsocks client hears nothing until the check gives up: give up soon.
        const int value = delay(proxy.toStdString(), reachable ? 5000 : 1000);
        // A loopback answer can take less than a millisecond, yet 0 does not pass here: a success
        // has to be reported as 1 or more, clearly apart from the -1 of a failure.
        if (reachable)
            QVERIFY2(value >= 1, qPrintable(QString::number(value)));
        else
            QCOMPARE(value, -1);
    }

    void fallbackSkipsTheServerThatRefusesUs()
    {
        // The listener's first check finds SS-WrongPass dead.
        QTRY_VERIFY_WITH_TIMEOUT(textJson("getProxies")["Backup"].value("now", "") == "SS-256", 10000);
        // Selected after the group has settled on SS-256. A request sent earlier could still have
        // gone to SS-WrongPass.
        QCOMPARE(select(QStringLiteral("Backup")), Json(""));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami")).body, QByteArray(via256));
    }

    void loadBalanceSpreadsOverShadowsocksServers()
    {
        QCOMPARE(select(QStringLiteral("Spread")), Json(""));
        // With turns taken between two servers, four requests visit each twice, and the set keeps
        // the two addresses. Comparing whole sets also catches a failed request, because its empty
        // body would be a third element.
        std::set<QByteArray> seen;
        for (int i = 0; i < 4; ++i)
            seen.insert(curl(Via::Socks, mixedPort, originUrl("/whoami")).body);
        QCOMPARE(seen, (std::set<QByteArray>{via128, via256}));
    }

    void geoIpRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("database"); // "test", "garbage" or "none"
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("the address's country") << "GEOIP,SE,SS-128" << "127.0.0.1" << "test" << QByteArray(via128);
        QTest::newRow("another country") << "GEOIP,NO,SS-128" << "127.0.0.1" << "test" << QByteArray("127.0.0.1");
        QTest::newRow("code in lower case") << "GEOIP,se,SS-128" << "127.0.0.1" << "test" << QByteArray(via128);
        // Names the proxies can resolve too: they are sent on as names.
        QTest::newRow("a name is resolved for it") << "GEOIP,SE,SS-128" << "localhost" << "test" << QByteArray(via128);
        // The counterpart of the row above: the same name and country, but the rule may not look
        // the name up, so it cannot match and the request goes direct.
        QTest::newRow("no-resolve leaves names alone") << "GEOIP,SE,SS-128,no-resolve" << "localhost" << "test"
                                                       << QByteArray("127.0.0.1");
        QTest::newRow("unreadable database") << "GEOIP,SE,SS-128" << "127.0.0.1" << "garbage" << QByteArray("127.0.0.1");
        QTest::newRow("missing database") << "GEOIP,SE,SS-128" << "127.0.0.1" << "none" << QByteArray("127.0.0.1");
    }
    void geoIpRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, host);
        QFETCH(QString, database);
        QFETCH(QByteArray, expected);
        // The database has to be in place before update() loads the rules. QFile::copy does not
        // overwrite, so this also relies on the core's home having no such file yet. For "none"
        // neither branch runs.
        const QString file = core->homePath() + QStringLiteral("/geoip.metadb");
        if (database == QLatin1String("test"))
            QVERIFY(QFile::copy(orv::buildPath(ORV_CORE_GEO "/geoip.metadb"), file));
        else if (database == QLatin1String("garbage"))
            QVERIFY(writeAll(file, "not a database"));
        core->clearEvents();
        // Two GEOIP rules: an unreadable database is reported once, not per rule.
        const Json rules = {rule.toStdString(), "GEOIP,NO,SS-256"};
        QCOMPARE(update(config({{"mode", "rule"}, {"rule", rules}})), std::string());
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami", qPrintable(host))).body, expected);
        // Both rows without a usable database must give exactly one line although two rules need
        // it; with the test database there is none.
        QCOMPARE(logLines("GEOIP rules never match"), database == QLatin1String("test") ? 0 : 1);
    }

    // Through a proxy that only passes the target on to its server, which answers with the
    // target's bytes or not at all, a client hears its answer before the server is reached, and
    // its first bytes can travel with the request. A server that cannot be reached ends the
    // connection after that answer, and is logged. Where the way out can say whether the target
    // is there (an http proxy here), the answer still waits for it and says why it failed.
    void aProxyThatOnlyPassesTheTargetOnAnswersFirst_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("socks");
        QTest::addColumn<QByteArray>("answer"); // all the client hears (the http proxy rows: how it starts)
        const QByteArray socksOpened("\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
        const QByteArray connectOpened("HTTP/1.1 200 Connection established\r\n\r\n");
        QTest::newRow("shadowsocks, socks5") << QStringLiteral("SS-Down") << true << socksOpened;
        QTest::newRow("shadowsocks, CONNECT") << QStringLiteral("SS-Down") << false << connectOpened;
        QTest::newRow("trojan, socks5") << QStringLiteral("TJ-Down") << true << socksOpened;
        // The first two bytes accept the method; the next two start a SOCKS5 reply whose code 4
        // means host unreachable. The rest of the reply is not compared.
        QTest::newRow("http proxy, socks5") << QStringLiteral("Http-Down") << true << QByteArray("\x05\x00\x05\x04", 4);
        QTest::newRow("http proxy, CONNECT") << QStringLiteral("Http-Down") << false << QByteArray("HTTP/1.1 502 Bad Gateway\r\n");
    }
    void aProxyThatOnlyPassesTheTargetOnAnswersFirst()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, socks);
        QFETCH(QByteArray, answer);
        const int closed = freePort(); // nothing listens there
        // The three proxies share one dead port, so a single arg() fills them all and the log
        // check at the end fits every row.
        writeProfile(QStringLiteral("down"),
                     QStringLiteral("proxies:\n"
                                    "  - {name: SS-Down, type: ss, server: 127.0.0.1, port: %1, cipher: aes-128-gcm, password: secret-ss}\n"
                                    "  - {name: TJ-Down, type: trojan, server: 127.0.0.1, port: %1, password: secret-tj, skip-cert-verify: true}\n"
                                    "  - {name: Http-Down, type: http, server: 127.0.0.1, port: %1}\n")
                         .arg(closed)
                         .toUtf8());
        QCOMPARE(update(config(), "down"), std::string());
        QCOMPARE(select(proxy), Json(""));
        // A bare socket is used instead of curl because the test compares the proxy handshake
        // itself, byte for byte.
        const int fd = connectToLoopback(mixedPort);
        QVERIFY(fd >= 0);
        // Sent whole before any reply is read, which is why the SOCKS5 rows expect both replies
        // joined together.
        const std::string request = loopbackRequest(socks, origin->port(0));
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Everything until the core ends the connection.
        QByteArray heard;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            heard.append(buffer, static_cast<int>(n));
        ::close(fd);
        // The http proxy's failure carries more than the row spells out, so the start is enough.
        // For the others equality matters: a single byte after the opening answer would be wrong.
        if (proxy == QStringLiteral("Http-Down"))
            QVERIFY2(heard.startsWith(answer), heard.constData());
        else
            QCOMPARE(heard, answer);
        // The client can see the end before the log line arrives, hence the polling. The port was
        // picked for this row, so the line names this attempt.
        QTRY_VERIFY_WITH_TIMEOUT(logLines("cannot connect to 127.0.0.1:" + std::to_string(closed)) > 0, 5000);
    }

    void ruleSetFromAnHttpProvider()
    {
        // Served before the profile is loaded, since loading it is what starts the first download.
        origin->setFile("/rules/web.yaml", "payload:\n  - DOMAIN,localhost\n");
        writeProfile(QStringLiteral("rs"), QStringLiteral("proxies:\n"
                                                          "  - {name: SS-256, type: ss, server: 127.0.0.1, port: %1, cipher: aes-256-gcm, password: secret-ss}\n"
                                                          "rule-providers:\n"
                                                          "  web: {type: http, behavior: classical, url: 'http://127.0.0.1:%2/rules/web.yaml', interval: 1}\n"
                                                          "rules:\n"
                                                          "  - RULE-SET,web,SS-256\n"
                                                          "  - MATCH,DIRECT\n")
                                                   .arg(ssPorts.at(1))
                                                   .arg(origin->port(0))
                                                   .toUtf8());
        core->clearEvents();
        QCOMPARE(update(config({{"mode", "rule"}}), "rs"), std::string());
        // The update returns without waiting for the provider's list. Until this event a request
        // to localhost might still fall through to MATCH,DIRECT.
        QTRY_VERIFY_WITH_TIMEOUT(!core->events("loaded").empty(), 10000);
        QCOMPARE(core->events("loaded").front(), Json("web"));
        // Downloaded into the profile's providers folder.
        const QString file = core->homePath() + QStringLiteral("/profiles/providers/rs/web.yaml");
        QCOMPARE(readAll(file), QByteArray("payload:\n  - DOMAIN,localhost\n"));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami", "localhost")).body, QByteArray(via256));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
        const Json provider = textJson("getExternalProvider", "web");
        QCOMPARE(provider["count"], Json(1));
        QCOMPARE(provider["vehicle-type"], Json("HTTP"));
        QCOMPARE(provider["type"], Json("Rule"));

        // Refreshed on its interval: the new list routes.
        origin->setFile("/rules/web.yaml", "payload:\n  - IP-CIDR,127.0.0.0/8,no-resolve\n");
        // The new list swaps the two results: the address now matches, and with no-resolve the
        // name does not. Waiting for the address to change proves the refresh before the name is
        // checked.
        QTRY_VERIFY_WITH_TIMEOUT(curl(Via::Http, mixedPort, originUrl("/whoami")).body == QByteArray(via256), 10000);
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami", "localhost")).body, QByteArray("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(core->events("loaded").size() >= 2, 5000);

        // A download that is not a rule list leaves the last good one in force.
        origin->setFile("/rules/web.yaml", "<html>maintenance</html>\n");
        // Waits for the refusal, so that the two checks below are made after the bad download was
        // handled and not before it arrived. They show the second list both on disk and still
        // routing.
        QTRY_VERIFY_WITH_TIMEOUT(logLines("rule provider 'web': the downloaded file is refused") > 0, 10000);
        QCOMPARE(readAll(file), QByteArray("payload:\n  - IP-CIDR,127.0.0.0/8,no-resolve\n"));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami")).body, QByteArray(via256));
        // Nothing is left beside it.
        QCOMPARE(QDir(core->homePath() + QStringLiteral("/profiles/providers/rs")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

// Supplies main() without a GUI application. The class is declared in a .cpp, so its moc output
// has to be included after it.
ORV_TEST_GUILESS_MAIN_SHARDED(CoreProtocolsTest)
#include "tst_coreprotocols.moc"
