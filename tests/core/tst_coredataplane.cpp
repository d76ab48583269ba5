// Carries real traffic through the real TarnvikCore: curl as the browser, a local origin,
// tinyproxy as the http upstream and microsocks as the socks5 upstream, all on loopback.
// The upstreams bind their outgoing connections to their own loopback addresses, so the
// origin can tell from the peer address which way a request really came.

#include "CoreFixture.h"
#include "support/TestShards.h"
#include "support/TestTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using Json = nlohmann::json;

namespace {

constexpr const char* viaTinyproxy = "127.0.0.2";
constexpr const char* viaMicrosocks = "127.0.0.3";

using namespace dataplane;

} // namespace

class CoreDataPlaneTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Origin> origin;
    std::unique_ptr<QTemporaryDir> upstreamDir;
    QProcess tinyproxy;
    QProcess microsocks;
    quint16 httpPort = 0;
    quint16 socksPort = 0;
    std::unique_ptr<CoreHarness> core;
    quint16 mixedPort = 0;

    QString originUrl(int port, const char* path, const char* host = "127.0.0.1") const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(origin->port(port)).arg(QLatin1String(path));
    }

    QByteArray profile() const
    {
        // Origin ports: 0 plain, 1 routed to the http upstream, 2 to the relay chain,
        // 3 to the load-balance group.
        return QStringLiteral(R"(proxies:
  - {name: Http-Up, type: http, server: 127.0.0.1, port: %1, username: orv, password: secret-h}
  - {name: Socks-Up, type: socks5, server: 127.0.0.1, port: %2, username: orv, password: secret-s}
  - {name: Http-Wrong, type: http, server: 127.0.0.1, port: %1, username: orv, password: wrong}
  - {name: TU-1, type: tuic, server: 127.0.0.1, port: 9, uuid: 00000000-0000-0000-0000-000000000000, password: x}
proxy-groups:
  - {name: Pick, type: select, proxies: [Socks-Up, Http-Up, DIRECT]}
  - {name: Chain, type: relay, proxies: [Http-Up, Socks-Up]}
  - {name: Fastest, type: url-test, proxies: [Http-Up, Socks-Up], url: 'http://127.0.0.1:%3/204', interval: 1}
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [Http-Up, Socks-Up], url: 'http://127.0.0.1:%3/204'}
rule-providers:
  blocked: {type: file, behavior: domain, path: rules/blocked.yaml}
  inline-blocked: {type: inline, behavior: classical, payload: ['DOMAIN-KEYWORD,inline-blocked']}
rules:
  - DOMAIN,blocked.test,REJECT
  - RULE-SET,blocked,REJECT
  - RULE-SET,inline-blocked,REJECT
  - DOMAIN-KEYWORD,wrongpass,Http-Wrong
  - DOMAIN,tuic.test,TU-1
  - DOMAIN,localhost,Socks-Up
  - DOMAIN-SUFFIX,direct.test,DIRECT
  - DST-PORT,%4,Http-Up
  - DST-PORT,%5,Chain
  - DST-PORT,%6,Spread
  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve
  - MATCH,DIRECT
)")
            .arg(httpPort)
            .arg(socksPort)
            .arg(origin->port(0))
            .arg(origin->port(1))
            .arg(origin->port(2))
            .arg(origin->port(3))
            .toUtf8();
    }

    // A name a client may send over socks5, where a name is any bytes: the announcement of
    // its connection must carry it as the JSON text it is.
    static constexpr const char* oddHost = "odd\"na\\me\tcaf\xc3\xa9.test";

    Json config(const Json& extra = Json::object()) const
    {
        Json c = {{"mixed-port", mixedPort},
                  {"mode", "rule"},
                  {"find-process-mode", "always"},
                  {"hosts",
                   {{"www.direct.test", "127.0.0.1"},
                    {"blocked.test", "127.0.0.1"},
                    {"tuic.test", "127.0.0.1"},
                    {"wrongpass.test", "127.0.0.1"},
                    {"www.set-blocked.test", "127.0.0.1"},
                    {"www.unmatched.test", "127.0.0.1"},
                    {"www.inline-blocked.test", "127.0.0.1"},
                    {oddHost, "127.0.0.1"}}}};
        c.update(extra);
        return c;
    }

    std::string update(const Json& configValue, const Json& extraParams = Json::object())
    {
        return updateConfig(*core, "dp", configValue, extraParams);
    }

    Json textJson(const char* method, const Json& data = nullptr) { return core->callJson(QString::fromLatin1(method), data); }

    int delay(const std::string& proxy, const QString& url, int timeoutMs = 5000) { return delayOf(*core, proxy, url, timeoutMs); }

    // A socks5 greeting and a CONNECT to a name (any bytes) and port, as one write.
    static std::string socksNameRequest(const std::string& host, quint16 port)
    {
        std::string request("\x05\x01\x00\x05\x01\x00\x03", 7);
        request += static_cast<char>(host.size());
        request += host;
        request += static_cast<char>(port >> 8);
        request += static_cast<char>(port & 0xff);
        return request;
    }

    // Sends request on a new connection to the mixed port and reads up to size bytes of the
    // answer; the connection is left open (-1 when it could not be made).
    std::pair<int, std::string> askMixedPort(const std::string& request, std::size_t size) const
    {
        const int fd = dataplane::connectToLoopback(mixedPort);
        if (fd < 0)
            return {-1, {}};
        std::string answer(size, '\0');
        std::size_t got = 0;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            while (got < size) {
                const auto n = ::recv(fd, answer.data() + got, size - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
        }
        answer.resize(got);
        return {fd, answer};
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Via>();
        if (const QString missing = missingTool({"curl", "tinyproxy", "microsocks"}); !missing.isEmpty())
            ORV_SKIP_OUTSIDE_CI(missing);
        origin = std::make_unique<Origin>(4);
        upstreamDir = std::make_unique<QTemporaryDir>();
        httpPort = freePort();
        QVERIFY(startTinyproxy(tinyproxy, upstreamDir->path(), httpPort, viaTinyproxy, "orv secret-h"));
        socksPort = freePort();
        QVERIFY(startMicrosocks(microsocks, socksPort, viaMicrosocks, "orv", "secret-s"));
        QVERIFY2(waitForPort(httpPort), "tinyproxy does not listen");
        QVERIFY2(waitForPort(socksPort), "microsocks does not listen");
    }
    void cleanupTestCase()
    {
        for (QProcess* p : {&tinyproxy, &microsocks})
            stopProcess(*p);
        origin.reset();
    }
    void init()
    {
        core = std::make_unique<CoreHarness>();
        const QString failed = startCore(*core);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(writeProfile(*core, QStringLiteral("dp"), profile()));
        QDir(core->homePath()).mkpath(QStringLiteral("rules"));
        QVERIFY(writeAll(core->homePath() + QStringLiteral("/rules/blocked.yaml"), "payload:\n  - '+.set-blocked.test'\n"));
        mixedPort = freePort();
        QCOMPARE(update(config()), std::string());
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
    }
    void cleanup() { core.reset(); }

    void routes_data()
    {
        QTest::addColumn<Via>("via");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("expected"); // the peer the origin saw; empty: refused

        const struct {
            const char* name;
            int port;
            const char* host;
            const char* expected;
        } cases[] = {
            {"DIRECT by domain suffix and hosts", 0, "www.direct.test", "127.0.0.1"},
            {"DIRECT by address range", 0, "127.0.0.1", "127.0.0.1"},
            {"http upstream by port", 1, "127.0.0.1", viaTinyproxy},
            {"socks5 upstream by domain", 0, "localhost", viaMicrosocks},
            {"relay of http then socks5", 2, "127.0.0.1", viaMicrosocks},
            {"REJECT of a name DIRECT reaches", 0, "blocked.test", ""},
            {"MATCH for a name no rule names", 0, "www.unmatched.test", "127.0.0.1"},
            {"REJECT from a file rule set", 0, "www.set-blocked.test", ""},
            {"REJECT from an inline rule set", 0, "www.inline-blocked.test", ""},
            {"wrong upstream password", 0, "wrongpass.test", ""},
            {"proxy type this core does not speak", 0, "tuic.test", ""},
        };
        const struct {
            const char* name;
            Via via;
        } vias[] = {{"http", Via::Http}, {"connect", Via::Connect}, {"socks5", Via::Socks}};
        for (const auto& c : cases) {
            for (const auto& v : vias) {
                QTest::addRow("%s: %s", v.name, c.name)
                    << v.via << originUrl(c.port, "/whoami", c.host) << QByteArray(c.expected);
            }
        }
    }
    void routes()
    {
        QFETCH(Via, via);
        QFETCH(QString, url);
        QFETCH(QByteArray, expected);
        const auto result = curl(via, mixedPort, url);
        QCOMPARE(result.body, expected);
        if (expected.isEmpty())
            QVERIFY(result.exitCode != 0);
        else
            QCOMPARE(result.exitCode, 0);
    }

    void unsupportedTypeIsNamedInTheLog()
    {
        core->call(QStringLiteral("startLog"));
        curl(Via::Http, mixedPort, originUrl(0, "/whoami", "tuic.test"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto& e : core->events("log")) {
                    if (e.value("Payload", "").find("Tuic is not supported") != std::string::npos)
                        return true;
                }
                return false;
            }(),
            5000);
    }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("global uses GLOBAL's choice") << "global" << "127.0.0.1" << QByteArray(viaMicrosocks);
        QTest::newRow("direct ignores the rules") << "direct" << "localhost" << QByteArray("127.0.0.1");
        QTest::newRow("rule") << "rule" << "localhost" << QByteArray(viaMicrosocks);
    }
    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, host);
        QFETCH(QByteArray, expected);
        QCOMPARE(update(config({{"mode", mode.toStdString()}}), {{"selected-map", {{"GLOBAL", "Socks-Up"}}}}), std::string());
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl(0, "/whoami", qPrintable(host))).body, expected);
    }

    void loadBalanceRoundRobinUsesEveryMember()
    {
        std::set<QByteArray> seen;
        for (int i = 0; i < 4; ++i)
            seen.insert(curl(Via::Http, mixedPort, originUrl(3, "/whoami")).body);
        QCOMPARE(seen, (std::set<QByteArray>{viaTinyproxy, viaMicrosocks}));
    }

    void delayTests_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("DIRECT") << "DIRECT" << "/204" << 5000 << true;
        QTest::newRow("http upstream") << "Http-Up" << "/204" << 5000 << true;
        QTest::newRow("socks5 upstream") << "Socks-Up" << "/204" << 5000 << true;
        QTest::newRow("relay chain") << "Chain" << "/204" << 5000 << true;
        QTest::newRow("selector follows its choice") << "Pick" << "/204" << 5000 << true;
        QTest::newRow("unsupported type") << "VM-1" << "/204" << 5000 << false;
        QTest::newRow("wrong password") << "Http-Wrong" << "/204" << 5000 << false;
        QTest::newRow("REJECT") << "REJECT" << "/204" << 5000 << false;
        QTest::newRow("time-out") << "DIRECT" << "/hang" << 300 << false;
        QTest::newRow("unknown proxy") << "Nope" << "/204" << 5000 << false;
    }
    void delayTests()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, path);
        QFETCH(int, timeoutMs);
        QFETCH(bool, reachable);
        const int value = delay(proxy.toStdString(), originUrl(0, qPrintable(path)), timeoutMs);
        if (reachable)
            QVERIFY2(value >= 1, qPrintable(QString::number(value)));
        else
            QCOMPARE(value, -1);
    }

    void delayTestOfAClosedPortFails()
    {
        QCOMPARE(delay("DIRECT", QStringLiteral("http://127.0.0.1:%1/204").arg(freePort())), -1);
    }

    void urlTestPicksTheFasterUpstream()
    {
        // The origin answers requests that come through tinyproxy 400 ms late.
        QTRY_VERIFY_WITH_TIMEOUT(textJson("getProxies")["Fastest"].value("now", "") == "Socks-Up" &&
                                     core->events("delay").size() >= 2,
                                 10000);
        QCOMPARE(curl(Via::Http, mixedPort, QStringLiteral("http://localhost:%1/whoami").arg(origin->port(0))).body,
                 QByteArray(viaMicrosocks));
    }

    void trafficAndRequestEventsMatchTheBytes()
    {
        core->call(QStringLiteral("resetTraffic"));
        core->clearEvents();
        const auto result = curl(Via::Http, mixedPort, originUrl(0, "/bytes/200000", "www.direct.test"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.body.size(), 200000);
        // The core counts a chunk once it has passed it on: the client may have it a moment sooner.
        QTRY_VERIFY_WITH_TIMEOUT(textJson("getTotalTraffic")["down"].get<long long>() >= 200000, 5000);
        const Json total = textJson("getTotalTraffic");
        // The body plus one response head down, one request head up.
        QVERIFY2(total["down"].get<long long>() >= 200000 && total["down"].get<long long>() < 200000 + 512, total.dump().c_str());
        QVERIFY2(total["up"].get<long long>() > 0 && total["up"].get<long long>() < 512, total.dump().c_str());
        QVERIFY(textJson("getTraffic")["down"].get<long long>() >= 200000);
        QCOMPARE(textJson("getTraffic")["down"].get<long long>(), 0LL);

        // Announcements are gathered for a moment before they go out, so replies may overtake them.
        QTRY_COMPARE_WITH_TIMEOUT(core->events("request").size(), std::size_t(1), 5000);
        const auto requests = core->events("request");
        const Json& c = requests.front();
        QCOMPARE(c["chains"], Json({"DIRECT"}));
        const Json& m = c["metadata"];
        QCOMPARE(m["network"], Json("tcp"));
        QCOMPARE(m["host"], Json("www.direct.test"));
        QCOMPARE(m["destinationIP"], Json("127.0.0.1"));
        QCOMPARE(m["destinationPort"], Json(std::to_string(origin->port(0))));
        QCOMPARE(m["sourceIP"], Json("127.0.0.1"));
        QCOMPARE(m["process"], Json("curl"));
        QVERIFY(m["sourcePort"].is_string() && !m["sourcePort"].get<std::string>().empty());
        QVERIFY(m["uid"].is_number());
        QCOMPARE(m["remoteDestination"], Json("127.0.0.1"));
    }

    // The core gathers the events of a burst of connections into fewer writes. Every one still
    // comes, in the order the connections were made, without a request that would carry them.
    void requestEventsOfABurstAllArriveInOrder()
    {
        core->clearEvents();
        const std::size_t repliesBefore = core->replies().size();
        // By name and by address in turn: a name is reported as the host, an address is not.
        std::vector<std::string> hosts;
        for (int i = 0; i < 6; ++i) {
            hosts.push_back(i % 3 ? "www.direct.test" : "");
            const char* host = hosts.back().empty() ? "127.0.0.1" : hosts.back().c_str();
            QCOMPARE(curl(i % 2 ? Via::Socks : Via::Http, mixedPort, originUrl(0, "/whoami", host)).exitCode, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(core->events("request").size(), hosts.size(), 5000);
        const auto requests = core->events("request");
        for (std::size_t i = 0; i < hosts.size(); ++i)
            QCOMPARE(requests[i]["metadata"]["host"], Json(hosts[i]));
        QCOMPARE(core->replies().size(), repliesBefore);
    }

    void requestEventCarriesAHostNameThatNeedsEscapes()
    {
        core->clearEvents();
        const std::string host = oddHost;
        const auto port = origin->port(0);
        const auto [fd, answer] = askMixedPort(socksNameRequest(host, port), 12);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(answer.substr(0, 4), std::string("\x05\x00\x05\x00", 4));
        QTRY_COMPARE_WITH_TIMEOUT(core->events("request").size(), std::size_t(1), 5000);
        const Json event = core->events("request").front();
        QCOMPARE(event["metadata"]["host"], Json(host));
        QCOMPARE(event["metadata"]["destinationPort"], Json(std::to_string(port)));
        QCOMPARE(event["chains"], Json({"DIRECT"}));
    }

    // A name with a NUL in it is no name: it is neither read as the address before the NUL nor
    // looked up as the part before it, which the rules would not have seen.
    void aNameHoldingANulIsRefused()
    {
        const auto port = origin->port(0);
        const std::string host("127.0.0.1\0.direct.test", 22);
        const auto [fd, answer] = askMixedPort(socksNameRequest(host, port), 4);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(answer, std::string("\x05\x00\x05\x04", 4));
    }

    // An address asked for as an address, not a name: a socks5 request of address type 4 and
    // a CONNECT to a bracketed IPv6 literal reach an origin on ::1, and the connection is
    // announced with that address and no host.
    void ipv6AddressesAreCarriedAsAddresses_data()
    {
        QTest::addColumn<bool>("socks");
        QTest::newRow("socks5 address type 4") << true;
        QTest::newRow("CONNECT [::1]") << false;
    }
    void ipv6AddressesAreCarriedAsAddresses()
    {
        QFETCH(bool, socks);
        const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof local;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            if (listener >= 0)
                ::close(listener);
            QSKIP("this machine has no IPv6 loopback");
        }
        const quint16 port = ntohs(local.sin6_port);
        core->clearEvents();
        std::string request;
        std::string expected;
        if (socks) {
            request.assign("\x05\x01\x00\x05\x01\x00\x04", 7);
            request.append(reinterpret_cast<const char*>(&in6addr_loopback), 16);
            request += static_cast<char>(port >> 8);
            request += static_cast<char>(port & 0xff);
            expected.assign("\x05\x00\x05\x00", 4);
        } else {
            request = "CONNECT [::1]:" + std::to_string(port) + " HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) + "\r\n\r\n";
            expected = "HTTP/1.1 200";
        }
        const auto [fd, answer] = askMixedPort(request, expected.size());
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        if (accepted >= 0)
            ::close(accepted);
        ::close(listener);
        QCOMPARE(answer, expected);
        QVERIFY(accepted >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(core->events("request").size(), std::size_t(1), 5000);
        const Json event = core->events("request").front();
        const Json& m = event["metadata"];
        QCOMPARE(m["destinationIP"], Json("::1"));
        QCOMPARE(m["host"], Json(""));
        QCOMPARE(m["destinationPort"], Json(std::to_string(port)));
        QCOMPARE(m["remoteDestination"], Json("::1"));
    }

    void closingAConnectionCutsItsTransfer_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("closeConnection") << false;
        QTest::newRow("closeConnections") << true;
    }
    void closingAConnectionCutsItsTransfer()
    {
        QFETCH(bool, all);
        QProcess client;
        client.start(QStringLiteral("curl"), curlArgs(Via::Socks, mixedPort, originUrl(0, "/stream", "localhost")));
        QVERIFY(client.waitForStarted());
        Json live;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Json list = textJson("getConnections");
                if (!list.contains("connections") || list["connections"].empty())
                    return false;
                live = list["connections"][0];
                return live["download"].get<long long>() > 32 * 1024;
            }(),
            5000);
        QCOMPARE(live["chains"], Json({"Socks-Up"}));
        QCOMPARE(live["metadata"]["host"], Json("localhost"));
        QCOMPARE(live["metadata"]["remoteDestination"], Json("127.0.0.1"));
        QCOMPARE(origin->streamsRunning(), 1);
        if (all)
            QCOMPARE(core->call(QStringLiteral("closeConnections")), Json(true));
        else
            QCOMPARE(core->call(QStringLiteral("closeConnection"), live["id"]), Json(true));
        // curl may already have exited while the reply was awaited.
        QVERIFY(client.state() == QProcess::NotRunning || client.waitForFinished(orv::test::scaled(5000)));
        QVERIFY(client.exitCode() != 0); // cut off, not finished
        QTRY_COMPARE_WITH_TIMEOUT(origin->streamsRunning(), 0, 5000);
        QCOMPARE(textJson("getConnections")["connections"], Json::array());
        // The cut transfer's bytes stay with it: later connections carry only their own.
        for (const char* path : {"/bytes/1", "/bytes/70000"}) {
            const auto next = curl(Via::Http, mixedPort, originUrl(0, path, "www.direct.test"));
            QCOMPARE(next.exitCode, 0);
            QCOMPARE(next.body, QByteArray(std::atoi(path + 7), 'x'));
        }
    }

    void relayCarriesEveryByteInOrder_data()
    {
        QTest::addColumn<bool>("socks");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        // Around the size at which a relay stops copying and starts splicing, and far past it.
        const struct {
            const char* name;
            int up;
            int down;
        } cases[] = {
            {"one byte each way", 1, 1},
            {"just under 16 KiB", 16383, 16383},
            {"exactly 16 KiB", 16384, 16384},
            {"just over 16 KiB", 16385, 16385},
            {"bulk both ways at once", 3000000, 5000000},
            {"bulk down after a client that sent nothing and closed its side", 0, 2000000},
        };
        for (const auto& c : cases) {
            QTest::addRow("socks5: %s", c.name) << true << c.up << c.down;
            QTest::addRow("connect: %s", c.name) << false << c.up << c.down;
        }
    }
    void relayCarriesEveryByteInOrder()
    {
        QFETCH(bool, socks);
        QFETCH(int, up);
        QFETCH(int, down);
        const std::string verdict = exchangePatterns(mixedPort, socks, static_cast<std::size_t>(up), static_cast<std::size_t>(down), true);
        QVERIFY2(verdict.empty(), verdict.c_str());
    }

    // Connections made together are spread over the core's threads: each still carries its own
    // bytes whole, and the meters, the list and the announcements add up across them.
    void connectionsInParallelAreCountedWhole()
    {
        constexpr int clients = 24;
        constexpr std::size_t up = 3000, down = 150000;
        core->call(QStringLiteral("resetTraffic"));
        core->clearEvents();
        std::vector<std::string> verdicts(clients);
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] { verdicts[i] = exchangePatterns(mixedPort, i % 2 == 0, up, down, true); });
        for (auto& t : threads)
            t.join();
        for (const auto& verdict : verdicts)
            QVERIFY2(verdict.empty(), verdict.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(textJson("getTotalTraffic")["down"].get<long long>(), static_cast<long long>(clients * down), 5000);
        const Json total = textJson("getTotalTraffic");
        QCOMPARE(total["up"].get<long long>(), static_cast<long long>(clients * up));
        QTRY_COMPARE_WITH_TIMEOUT(core->events("request").size(), std::size_t(clients), 5000);
        std::set<std::string> ids;
        for (const Json& event : core->events("request"))
            ids.insert(event["id"].get<std::string>());
        QCOMPARE(ids.size(), std::size_t(clients));
        QTRY_COMPARE_WITH_TIMEOUT(textJson("getConnections")["connections"], Json::array(), 5000);
    }

    void closingAllCutsConnectionsOfEveryThread()
    {
        constexpr int clients = 12;
        std::vector<std::unique_ptr<QProcess>> streams;
        for (int i = 0; i < clients; ++i) {
            streams.push_back(std::make_unique<QProcess>());
            streams.back()->start(QStringLiteral("curl"), curlArgs(i % 2 ? Via::Socks : Via::Http, mixedPort,
                                                                   originUrl(0, "/stream", "localhost")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(origin->streamsRunning(), clients, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(textJson("getConnections")["connections"].size(), std::size_t(clients), 5000);
        QCOMPARE(core->call(QStringLiteral("closeConnections")), Json(true));
        QTRY_COMPARE_WITH_TIMEOUT(origin->streamsRunning(), 0, 5000);
        for (auto& client : streams) {
            QVERIFY(client->state() == QProcess::NotRunning || client->waitForFinished(orv::test::scaled(5000)));
            QVERIFY(client->exitCode() != 0);
        }
        QCOMPARE(textJson("getConnections")["connections"], Json::array());
    }

    // What the mixed port cannot read gets a clear answer and the connection ends; it never
    // holds more than a request head's bound. Each input ends exactly where the core refuses,
    // so nothing is left unread that would turn its close into a reset.
    void unreadableFirstBytesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer"); // what the reply starts with
        QTest::addColumn<QString>("logged");    // part of the warning, empty for none
        const QByteArray get = "GET http://www.direct.test/ HTTP/1.1\r\n";
        QByteArray fullHead = get;
        while (fullHead.size() < 64 * 1024)
            fullHead += "X-Filler: " + QByteArray(qMin<qsizetype>(1000, 64 * 1024 - fullHead.size() - 12), 'f') + "\r\n";
        fullHead.truncate(64 * 1024);
        QTest::newRow("long request line") << "GET http://www.direct.test/" + QByteArray(8193 - 27, 'a')
                                           << QByteArray("HTTP/1.1 414 URI Too Long\r\n") << "the request line is longer than 8 KiB";
        QTest::newRow("long header line") << get + "X-Long: " + QByteArray(8193 - 8, 'h')
                                          << QByteArray("HTTP/1.1 431 Request Header Fields Too Large\r\n")
                                          << "a header line is longer than 8 KiB";
        QTest::newRow("long head") << fullHead << QByteArray("HTTP/1.1 431 Request Header Fields Too Large\r\n")
                                   << "the request head is longer than 64 KiB";
        QTest::newRow("empty request line") << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request\r\n")
                                            << "the request line is empty";
        QTest::newRow("no version") << QByteArray("GET http://www.direct.test/\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400 Bad Request\r\n") << "malformed request";
        QTest::newRow("bare LF inside a header") << get + "X-Split: a\nGET / HTTP/1.1\r\n\r\n"
                                                 << QByteArray("HTTP/1.1 400 Bad Request\r\n") << "malformed request";
        QTest::newRow("SOCKS5 without no-auth") << QByteArray("\x05\x01\x02", 3) << QByteArray("\x05\xff", 2) << QString();
        QTest::newRow("SOCKS5 without methods") << QByteArray("\x05\x00", 2) << QByteArray("\x05\xff", 2) << QString();
        QTest::newRow("SOCKS5 request of version 4") << QByteArray("\x05\x01\x00\x04\x01\x00\x01\x7f", 8)
                                                     << QByteArray("\x05\x00\x05\x01", 4) << "reply code 1";
        QTest::newRow("SOCKS5 unknown address type") << QByteArray("\x05\x01\x00\x05\x01\x00\x09\x00", 8)
                                                     << QByteArray("\x05\x00\x05\x08", 4) << "reply code 8";
        QTest::newRow("SOCKS5 empty name") << QByteArray("\x05\x01\x00\x05\x01\x00\x03\x00", 8)
                                           << QByteArray("\x05\x00\x05\x01", 4) << "reply code 1";
        QTest::newRow("SOCKS5 BIND") << QByteArray("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13)
                                     << QByteArray("\x05\x00\x05\x07", 4) << "reply code 7";
    }
    void unreadableFirstBytesAreRefused()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        QFETCH(QString, logged);
        core->call(QStringLiteral("startLog"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, mixedPort);
        QVERIFY(socket.waitForConnected(orv::test::scaled(5000)));
        socket.write(sent);
        QByteArray got;
        // The core ends the connection itself: the socket stays open on this side.
        QTRY_VERIFY_WITH_TIMEOUT((got += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState), 10000);
        got += socket.readAll();
        QVERIFY2(got.startsWith(answer), got.left(80).toHex().constData());
        if (logged.isEmpty())
            return;
        auto warned = [&] {
            for (const Json& event : core->events("log"))
                if (event.value("Payload", std::string()).find(logged.toStdString()) != std::string::npos)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(warned(), 5000);
    }

    // Half-sent requests never take the port from clients with a request: with more of them
    // than the core may open descriptors, a new client is still served.
    void halfSentRequestsLeaveRoomForNewClients()
    {
        const QString limit = QStringLiteral("--nofile=256:256");
        QCOMPARE(QProcess::execute(QStringLiteral("prlimit"),
                                   {QStringLiteral("--pid"), QString::number(core->process().processId()), limit}),
                 0);
        // The limit is read when the port opens.
        QCOMPARE(core->call(QStringLiteral("stopListener")), Json(true));
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 320; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, mixedPort);
            QVERIFY(socket->waitForConnected(orv::test::scaled(5000)));
            // An HTTP head without its end, or a SOCKS5 greeting without its methods.
            socket->write(i % 2 ? QByteArray("CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1\r\n") : QByteArray("\x05\x02", 2));
            // The core may have closed it already, to make room.
            socket->flush();
            held.push_back(std::move(socket));
        }
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami"), orv::test::scaled(30000) / 1000).body, QByteArray("127.0.0.1"));
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl(0, "/whoami"), orv::test::scaled(30000) / 1000).body, QByteArray("127.0.0.1"));
    }

    // What 1,500 idle connections held is given back to the system once they have closed (the
    // core gives memory back after a burst of over 1,024).
    void memoryOfClosedConnectionsIsGivenBack()
    {
        if (!coreMemoryIsMeasured)
            QSKIP("the sanitizers' allocator keeps freed memory");
        const auto rssKiB = [this] { return core->memoryKiB("VmRSS:"); };
        // Where the tunnels lead: the kernel completes each connection and nobody ever speaks.
        const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(silent, 4096) == 0 &&
                ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const QByteArray request = "CONNECT 127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + " HTTP/1.1\r\n\r\n";
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami")).body, QByteArray("127.0.0.1"));
        const qint64 before = rssKiB();
        qint64 held = 0;
        {
            // Opened a hundred at a time, each hundred once the core has reached all of them
            // (answered, or closed to make room): all their heads at once would only meet the
            // core's bound on heads it waits for. Plain sockets: the event loop is not needed.
            std::vector<pollfd> idle;
            const auto closeAll = qScopeGuard([&idle] {
                for (const pollfd& each : idle)
                    ::close(each.fd);
            });
            sockaddr_in mixed{};
            mixed.sin_family = AF_INET;
            mixed.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            mixed.sin_port = htons(mixedPort);
            for (int i = 0; i < 1500; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                QVERIFY(fd >= 0);
                idle.push_back({fd, POLLIN, 0});
                QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&mixed), sizeof mixed) == 0);
                QCOMPARE(::send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL),
                         static_cast<ssize_t>(request.size()));
                if (idle.size() % 100 != 0)
                    continue;
                pollfd* batch = idle.data() + idle.size() - 100;
                const bool reached = orv::test::pollUntil(
                    [batch] {
                        if (::poll(batch, 100, 0) < 0)
                            return false;
                        return std::all_of(batch, batch + 100, [](const pollfd& p) { return p.revents != 0; });
                    },
                    30000);
                QVERIFY2(reached, qPrintable(QStringLiteral("%1 tunnels opened").arg(idle.size())));
            }
            held = rssKiB();
            QVERIFY2(held > before + 8 * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 KiB held").arg(before).arg(held)));
        }
        ::close(silent);
        // Some stays in use by the event loops' own records of sockets, and pages shared with
        // those cannot go back; a third at the least does.
        QTRY_VERIFY_WITH_TIMEOUT(rssKiB() < held - (held - before) / 3, 60000);
    }

    // A client that never finishes its request is closed once the head phase's deadline has
    // passed (shortened here through TARNVIK_HEAD_DEADLINE_MS); one that sends its request in
    // time is carried.
    void unfinishedRequestsEndAtTheDeadline_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("HTTP head without its end") << QByteArray("GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("SOCKS5 greeting without its request") << QByteArray("\x05\x01\x00", 3);
    }
    void unfinishedRequestsEndAtTheDeadline()
    {
        QFETCH(QByteArray, sent);
        core.reset();
        qputenv("TARNVIK_HEAD_DEADLINE_MS", "1500");
        init();
        qunsetenv("TARNVIK_HEAD_DEADLINE_MS");
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, mixedPort);
        QVERIFY(socket.waitForConnected(orv::test::scaled(5000)));
        socket.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, orv::test::scaled(10000));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami")).body, QByteArray("127.0.0.1"));
    }

    void stopListenerClosesThePort()
    {
        QVERIFY(portOpen("127.0.0.1", mixedPort));
        QCOMPARE(core->call(QStringLiteral("stopListener")), Json(true));
        QVERIFY(!portOpen("127.0.0.1", mixedPort));
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami")).body, QByteArray("127.0.0.1"));
    }

    void allowLanListensOnAllAddresses()
    {
        // 127.0.0.2 stands in for another address of this machine.
        QVERIFY(!portOpen("127.0.0.2", mixedPort));
        QCOMPARE(update(config({{"allow-lan", true}})), std::string());
        QVERIFY(portOpen("127.0.0.2", mixedPort));
    }

    // With allow-lan, a client from another address than loopback reaches what the LAN may
    // reach, never this host's loopback or link-local services; loopback clients still do. The
    // client here binds to an address of this machine that is not loopback, which stands in for
    // one on the LAN.
    void lanClientsDoNotReachTheHostsOwnServices_data()
    {
        QTest::addColumn<QByteArray>("request"); // {port}: the origin's port
        QTest::addColumn<QByteArray>("refusal"); // what the answer starts with
        QTest::newRow("HTTP CONNECT to 127.0.0.1") << QByteArray("CONNECT 127.0.0.1:{port} HTTP/1.1\r\nHost: x\r\n\r\n")
                                                 << QByteArray("HTTP/1.1 403");
        QTest::newRow("HTTP GET of 127.0.0.1") << QByteArray("GET http://127.0.0.1:{port}/whoami HTTP/1.1\r\nHost: x\r\n\r\n")
                                               << QByteArray("HTTP/1.1 403");
        QTest::newRow("IPv4 in IPv6") << QByteArray("CONNECT [::ffff:127.0.0.1]:{port} HTTP/1.1\r\nHost: x\r\n\r\n")
                                      << QByteArray("HTTP/1.1 403");
        QTest::newRow("unspecified address") << QByteArray("CONNECT 0.0.0.0:{port} HTTP/1.1\r\nHost: x\r\n\r\n")
                                             << QByteArray("HTTP/1.1 403");
        QTest::newRow("name that leads to loopback") << QByteArray("CONNECT www.direct.test:{port} HTTP/1.1\r\nHost: x\r\n\r\n")
                                                     << QByteArray("HTTP/1.1 403");
        QTest::newRow("link-local address") << QByteArray("CONNECT 169.254.1.1:{port} HTTP/1.1\r\nHost: x\r\n\r\n")
                                            << QByteArray("HTTP/1.1 403");
        QTest::newRow("SOCKS5 to 127.0.0.1") << QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01{port2}", 18)
                                             << QByteArray("\x05\x00\x05\x02", 4);
    }
    void lanClientsDoNotReachTheHostsOwnServices()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, refusal);
        QHostAddress own;
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
                own = a;
        }
        if (own.isNull())
            QSKIP("this machine has no address but loopback; the decision alone is tested in tst_inboundhead");
        QCOMPARE(update(config({{"allow-lan", true}})), std::string());
        const quint16 port = origin->port(0);
        request.replace("{port}", QByteArray::number(port));
        const char portBytes[] = {char(port >> 8), char(port & 0xff)};
        request.replace("{port2}", QByteArray(portBytes, 2));
        auto exchange = [&](const QHostAddress& from) {
            QTcpSocket socket;
            socket.bind(from);
            socket.connectToHost(from, mixedPort);
            if (!socket.waitForConnected(orv::test::scaled(5000)))
                return QByteArray("not connected");
            socket.write(request);
            QByteArray got;
            while (got.size() < refusal.size() && socket.waitForReadyRead(orv::test::scaled(5000)))
                got += socket.readAll();
            return got.left(refusal.size());
        };
        QCOMPARE(exchange(own), refusal);
        // The same request from loopback is carried (or at least not refused for where it comes from).
        if (!request.contains("169.254") && !request.contains("0.0.0.0"))
            QVERIFY(exchange(QHostAddress::LocalHost) != refusal);
    }

    void hostsTableCanBeSwitchedOff()
    {
        QCOMPARE(update(config({{"dns", {{"use-hosts", false}}}})), std::string());
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami", "www.direct.test")).body, QByteArray());
    }

    void tunIsRefusedWithAClearError()
    {
        const std::string error = update(config({{"tun", {{"enable", true}}}}));
        QVERIFY2(error.find("TUN is not available") != std::string::npos, error.c_str());
        // The previous configuration keeps carrying traffic.
        QCOMPARE(curl(Via::Http, mixedPort, originUrl(0, "/whoami")).body, QByteArray("127.0.0.1"));
    }
};

ORV_TEST_GUILESS_MAIN_SHARDED(CoreDataPlaneTest)
#include "tst_coredataplane.moc"
