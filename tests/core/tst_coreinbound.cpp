// The mixed port's own defences, through the real TarnvikCore: tunnels that lead back into the
// core, the bound on open tunnels at a low descriptor limit, first bytes that can never become a
// request, one address's share of the connections waiting for their request, the credentials a
// profile asks of its clients and the slowing of an address that fails to log in; and
// load-balance groups, whose checks leave a dead member out. curl is the
// client where a real one suffices, raw sockets where the bytes on the wire are the point;
// tinyproxy and microsocks are the live upstreams.

#include "CoreFixture.h"
#include "support/TestTime.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

constexpr const char* viaTinyproxy = "127.0.0.2";
constexpr const char* viaMicrosocks = "127.0.0.3";

// A connection to the mixed port from a loopback address of the test's choice; -1 when it
// cannot be made.
int connectFrom(const char* source, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    limitWaits(fd);
    return fd;
}

bool sendText(int fd, const std::string& text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads until the answer holds size bytes, an HTTP head has ended, or the peer closes.
std::string readAnswer(int fd, std::size_t size = 1 << 16)
{
    std::string got;
    char c = 0;
    while (got.size() < size && ::recv(fd, &c, 1, 0) == 1) {
        got += c;
        if (got.rfind("HTTP/", 0) == 0 && got.size() >= 4 && got.compare(got.size() - 4, 4, "\r\n\r\n") == 0)
            break;
    }
    return got;
}

struct Exchange {
    std::string answer;
    bool closed = false; // the core ended the connection
    qint64 ms = 0;       // until it did, or the limit
};

// Reads what comes until the core closes the connection or limitMs (scaled) have passed.
Exchange readToClose(int fd, int limitMs)
{
    Exchange got;
    QElapsedTimer clock;
    clock.start();
    const int limit = orv::test::scaled(limitMs);
    for (char buffer[4096];;) {
        pollfd p { fd, POLLIN, 0 };
        const int left = limit - static_cast<int>(clock.elapsed());
        if (left <= 0 || ::poll(&p, 1, left) != 1)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            got.closed = true;
            break;
        }
        got.answer.append(buffer, static_cast<std::size_t>(n));
    }
    got.ms = clock.elapsed();
    return got;
}

// Sends request on a new connection from source and reads what comes back, to the end when the
// core closes.
std::string askPort(quint16 port, const std::string& request, const char* source = "127.0.0.1", std::size_t size = 1 << 16)
{
    const int fd = connectFrom(source, port);
    if (fd < 0)
        return "(not connected)";
    std::string answer = sendText(fd, request) ? readAnswer(fd, size) : "(not sent)";
    ::close(fd);
    return answer;
}

std::string base64(const std::string& text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

std::string portBytes(quint16 port)
{
    return { static_cast<char>(port >> 8), static_cast<char>(port & 0xff) };
}

// A socks5 greeting offering methods, then a CONNECT to a name.
std::string socksConnect(const std::string& host, quint16 port)
{
    return std::string("\x05\x01\x00\x03", 4) + static_cast<char>(host.size()) + host + portBytes(port);
}

} // namespace

class CoreInboundTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Origin> origin;
    std::unique_ptr<Origin> spread; // the load-balance groups' destinations, 127.0.1.1 and on
    QProcess tinyproxy;
    QProcess microsocks;
    std::unique_ptr<QTemporaryDir> upstreamDir;
    quint16 httpPort = 0;
    quint16 socksPort = 0;
    std::unique_ptr<CoreHarness> core;
    quint16 mixedPort = 0;

    QString originUrl(const char* path, const char* host = "127.0.0.1") const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(origin->port(0)).arg(QLatin1String(path));
    }

    // A profile of the live upstreams, a dead one and the load-balance groups over them, with
    // more top-level keys before them.
    QByteArray profile(const QByteArray& head = {}, const QString& balancer = QStringLiteral("Spread")) const
    {
        return head
            + QStringLiteral(R"(
proxies:
  - {name: Http-Up, type: http, server: 127.0.0.1, port: %1}
  - {name: Socks-Up, type: socks5, server: 127.0.0.1, port: %2}
  - {name: Dead, type: http, server: 127.0.0.1, port: %3}
proxy-groups:
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [Http-Up, Dead, Socks-Up], url: 'http://127.0.0.1:%4/204', interval: 300}
  - {name: Hashed, type: load-balance, strategy: consistent-hashing, proxies: [Dead, Http-Up, Socks-Up], url: 'http://127.0.0.1:%4/204', interval: 300}
rules:
  - IP-CIDR,127.0.1.0/24,%5,no-resolve
  - DOMAIN,localhost,DIRECT
  - MATCH,DIRECT
)")
                  .arg(httpPort)
                  .arg(socksPort)
                  .arg(freePort())
                  .arg(origin->port(0))
                  .arg(balancer)
                  .toUtf8();
    }

    Json config(const Json& extra = Json::object()) const
    {
        const Json hosts = { { "localhost", "127.0.0.1" } };
        Json c = { { "mixed-port", mixedPort }, { "mode", "rule" }, { "hosts", hosts } };
        c.update(extra);
        return c;
    }

    // A fresh core with the profile (the upstreams' under head) in force and listening.
    void startWith(const QByteArray& head, const Json& extra = Json::object(), const Json& params = Json::object(),
        const QString& balancer = QStringLiteral("Spread"))
    {
        core = std::make_unique<CoreHarness>();
        const QString failed = startCore(*core);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(writeProfile(*core, QStringLiteral("in"), profile(head, balancer)));
        mixedPort = freePort();
        QCOMPARE(updateConfig(*core, "in", config(extra), params), std::string());
        QVERIFY(startListening(*core));
    }

    // The core may open only 1,024 descriptors from now on; the port reads its bounds anew.
    void limitDescriptors()
    {
        QCOMPARE(QProcess::execute(QStringLiteral("prlimit"),
                     { QStringLiteral("--pid"), QString::number(core->process().processId()),
                         QStringLiteral("--nofile=1024:1024") }),
            0);
        QCOMPARE(core->call(QStringLiteral("stopListener")), Json(true));
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
    }

    bool logged(const std::string& part) { return core->logLines(part) > 0; }

    // A CONNECT to the origin with a login, over HTTP (Basic) or SOCKS5, and the answer that
    // tells it was taken or refused.
    struct Login {
        std::string request;
        std::string accepted;
        std::string refused;
    };
    Login login(bool socks, const std::string& user, const std::string& password) const
    {
        const quint16 port = origin->port(0);
        if (socks) {
            const std::string credentials = std::string("\x01", 1) + static_cast<char>(user.size()) + user
                + static_cast<char>(password.size()) + password;
            return { std::string("\x05\x01\x02", 3) + credentials
                    + std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + portBytes(port),
                std::string("\x05\x02\x01\x00\x05\x00", 6), std::string("\x05\x02\x01\x01", 4) };
        }
        return { "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nProxy-Authorization: Basic "
                + base64(user + ":" + password) + "\r\n\r\n",
            "HTTP/1.1 200", "HTTP/1.1 407" };
    }

    CurlResult curlAs(Via via, const QString& url, const QString& user = {}, int maxSeconds = 10)
    {
        QStringList args = curlArgs(via, mixedPort, url, maxSeconds);
        if (!user.isEmpty())
            args.insert(0, QStringLiteral("--proxy-user")), args.insert(1, user);
        QProcess p;
        p.start(QStringLiteral("curl"), args);
        p.waitForFinished(orv::test::scaled(maxSeconds * 1000 + 5000));
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput() };
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Via>();
        if (const QString missing = missingTool({ "curl", "tinyproxy", "microsocks", "prlimit" }); !missing.isEmpty())
            ORV_SKIP_OUTSIDE_CI(missing);
        origin = std::make_unique<Origin>(1);
        spread = std::make_unique<Origin>(12, true);
        upstreamDir = std::make_unique<QTemporaryDir>();
        httpPort = freePort();
        QVERIFY(startTinyproxy(tinyproxy, upstreamDir->path(), httpPort, viaTinyproxy));
        socksPort = freePort();
        QVERIFY(startMicrosocks(microsocks, socksPort, viaMicrosocks));
        QVERIFY2(waitForPort(httpPort), "tinyproxy does not listen");
        QVERIFY2(waitForPort(socksPort), "microsocks does not listen");
    }
    void cleanupTestCase()
    {
        for (QProcess* p : { &tinyproxy, &microsocks })
            stopProcess(*p);
        origin.reset();
        spread.reset();
    }
    void cleanup() { core.reset(); }

    // A tunnel into one of the core's own listeners, by its address or a name that leads there,
    // is refused at once and logged, over HTTP and SOCKS5; with allow-lan every address of this
    // host leads there.
    void tunnelsIntoTheCoreItselfAreRefused_data()
    {
        QTest::addColumn<bool>("allowLan");
        QTest::addColumn<QByteArray>("request"); // {mixed}, {dns}: the ports; {mixed2}: as two bytes
        QTest::addColumn<QByteArray>("refusal"); // what the answer starts with
        const QByteArray forbidden("HTTP/1.1 403");
        const QByteArray notAllowed("\x05\x00\x05\x02", 4);
        const QByteArray socksHead("\x05\x01\x00\x05\x01\x00", 6);
        QTest::newRow("CONNECT to the mixed port") << false << QByteArray("CONNECT 127.0.0.1:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("CONNECT by a name a DIRECT rule sends there")
            << false << QByteArray("CONNECT localhost:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("CONNECT to the unspecified address")
            << false << QByteArray("CONNECT 0.0.0.0:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("CONNECT to the DNS listener") << false << QByteArray("CONNECT 127.0.0.1:{dns} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("GET of the mixed port")
            << false << QByteArray("GET http://127.0.0.1:{mixed}/ HTTP/1.1\r\nHost: x\r\n\r\n") << forbidden;
        QTest::newRow("SOCKS5 to the mixed port")
            << false << socksHead + QByteArray("\x01\x7f\x00\x00\x01{mixed2}", 13) << notAllowed;
        QTest::newRow("SOCKS5 by name") << false << socksHead + QByteArray("\x03\x09localhost{mixed2}") << notAllowed;
        QTest::newRow("allow-lan: another loopback address")
            << true << QByteArray("CONNECT 127.0.0.2:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("allow-lan: IPv6 loopback") << true << QByteArray("CONNECT [::1]:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
        QTest::newRow("allow-lan: this host's own address")
            << true << QByteArray("CONNECT {own}:{mixed} HTTP/1.1\r\n\r\n") << forbidden;
    }
    void tunnelsIntoTheCoreItselfAreRefused()
    {
        QFETCH(bool, allowLan);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, refusal);
        if (request.contains("{own}")) {
            QString own;
            for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
                    own = a.toString();
            }
            if (own.isEmpty())
                QSKIP("this machine has no address but loopback");
            request.replace("{own}", own.toUtf8());
        }
        const quint16 dnsPort = freePort();
        const Json dns = { { "enable", true }, { "listen", QStringLiteral("127.0.0.1:%1").arg(dnsPort).toStdString() },
            { "use-hosts", true }, { "nameserver", Json::array() } };
        startWith({}, { { "allow-lan", allowLan }, { "dns", dns } }, { { "override-dns", true } });
        request.replace("{mixed}", QByteArray::number(mixedPort));
        request.replace("{dns}", QByteArray::number(dnsPort));
        request.replace("{mixed2}", QByteArray::fromStdString(portBytes(mixedPort)));
        const std::string answer = askPort(mixedPort, request.toStdString());
        QVERIFY2(QByteArray::fromStdString(answer).startsWith(refusal), QByteArray::fromStdString(answer).toHex().constData());
        QTRY_VERIFY_WITH_TIMEOUT(logged("leads back into this core's own listener"), 5000);
        // The port still carries what leads elsewhere.
        QCOMPARE(curl(Via::Connect, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
    }

    // One client connection that nests CONNECT after CONNECT into the mixed port, with the core
    // at 1,024 descriptors, leaves a new client served.
    void aNestedSelfTunnelLeavesNewClientsServed()
    {
        startWith({});
        limitDescriptors();
        const int fd = connectFrom("127.0.0.1", mixedPort);
        QVERIFY(fd >= 0);
        const auto closeChain = qScopeGuard([fd] { ::close(fd); });
        const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(mixedPort) + " HTTP/1.1\r\n\r\n";
        int nested = 0;
        std::string answer;
        for (; nested < 600; ++nested) {
            if (!sendText(fd, connect))
                break;
            answer = readAnswer(fd);
            if (answer.rfind("HTTP/1.1 200", 0) != 0)
                break;
        }
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
        // The chain ended at its first step.
        QCOMPARE(nested, 0);
        QVERIFY2(answer.rfind("HTTP/1.1 403", 0) == 0, answer.c_str());
    }

    // Tunnels that one address holds open (here to a server that never speaks) stop at their
    // share of 1,024 descriptors with a clear refusal, and a client of another address is still
    // carried.
    void openTunnelsLeaveRoomForOtherClients()
    {
        startWith({});
        limitDescriptors();
        const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(silent, 4096) == 0
            && ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
        const std::string request = "CONNECT 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + " HTTP/1.1\r\n\r\n";
        std::vector<int> held;
        const auto closeAll = qScopeGuard([&held] {
            for (int fd : held)
                ::close(fd);
        });
        // More than the descriptors could carry; a hundred at a time, each answered before the next.
        int carried = 0;
        int refused = 0;
        for (int batch = 0; batch < 6; ++batch) {
            std::vector<int> fresh;
            for (int i = 0; i < 100; ++i) {
                const int fd = connectFrom("127.0.0.2", mixedPort);
                QVERIFY2(fd >= 0, qPrintable(QStringLiteral("connection %1 not made").arg(held.size() + fresh.size())));
                QVERIFY(sendText(fd, request));
                fresh.push_back(fd);
            }
            for (int fd : fresh) {
                const std::string answer = readAnswer(fd);
                if (answer.rfind("HTTP/1.1 200", 0) == 0) {
                    ++carried;
                    held.push_back(fd);
                } else {
                    QVERIFY2(answer.rfind("HTTP/1.1 503", 0) == 0,
                        qPrintable(QStringLiteral("after %1 tunnels: '%2'").arg(carried).arg(QString::fromStdString(answer))));
                    ++refused;
                    ::close(fd);
                }
            }
        }
        QVERIFY2(carried >= 64 && carried <= 1024 / 3, qPrintable(QString::number(carried)));
        QVERIFY(refused > 0);
        QTRY_VERIFY_WITH_TIMEOUT(logged("too many connections are open"), 5000);
        QCOMPARE(curl(Via::Http, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
        QCOMPARE(curl(Via::Socks, mixedPort, originUrl("/whoami")).body, QByteArray("127.0.0.1"));
    }

    // What can never become a request is answered and closed at once, not when the time for a
    // request runs out; a head whose lines end in a bare LF is served as one in CR LF.
    void firstBytesThatCanNeverBeARequest_data()
    {
        QTest::addColumn<QByteArray>("sent"); // {origin}: the origin's port
        QTest::addColumn<QByteArray>("answer"); // what the answer starts with
        QTest::addColumn<QByteArray>("body");   // what it holds further on, if anything
        QTest::addColumn<QString>("warning");
        QTest::newRow("a head in bare LF") << QByteArray("GET http://127.0.0.1:{origin}/whoami HTTP/1.1\nHost: x\n\n")
                                           << QByteArray("HTTP/1.1 200") << QByteArray("\r\n\r\n127.0.0.1") << QString();
        QTest::newRow("a head in CR LF and bare LF")
            << QByteArray("GET http://127.0.0.1:{origin}/whoami HTTP/1.1\r\nHost: x\nAccept: */*\r\n\n")
            << QByteArray("HTTP/1.1 200") << QByteArray("\r\n\r\n127.0.0.1") << QString();
        QTest::newRow("SOCKS4") << QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x01orv\x00", 12)
                                << QByteArray("\x00\x5b", 2) << QByteArray() << "SOCKS4 request";
        QTest::newRow("a TLS hello") << QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11)
                                     << QByteArray("HTTP/1.1 400") << QByteArray() << "does not start with an HTTP method";
        QTest::newRow("a zero byte") << QByteArray("\x00", 1) << QByteArray("HTTP/1.1 400") << QByteArray()
                                     << "does not start with an HTTP method";
        QTest::newRow("a method with a byte no method holds")
            << QByteArray("GE\x01") << QByteArray("HTTP/1.1 400") << QByteArray() << "does not start with an HTTP method";
    }
    void firstBytesThatCanNeverBeARequest()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        QFETCH(QString, warning);
        startWith({});
        sent.replace("{origin}", QByteArray::number(origin->port(0)));
        const int fd = connectFrom("127.0.0.1", mixedPort);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QVERIFY(sendText(fd, sent.toStdString()));
        const Exchange got = readToClose(fd, 1000);
        const QByteArray text = QByteArray::fromStdString(got.answer);
        QVERIFY2(got.closed, qPrintable(QStringLiteral("open after %1 ms: %2").arg(got.ms).arg(QString::fromLatin1(text.toHex()))));
        QVERIFY2(text.startsWith(answer), text.toHex().constData());
        QVERIFY2(text.contains(body), text.constData());
        if (!warning.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(logged(warning.toStdString()), 5000);
    }

    // One address that opens connections and never finishes their requests, on the lane of the
    // processor a waiting client's connection came in on, closes only its own: the client that
    // was already waiting is served once it finishes its request. From several such addresses,
    // the one holding the most gives way.
    void oneAddressFillingALaneLeavesOthersServed_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::newRow("one address") << QStringList { QStringLiteral("127.0.0.2") };
        QTest::newRow("three addresses")
            << QStringList { QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5") };
    }
    void oneAddressFillingALaneLeavesOthersServed()
    {
        QFETCH(QStringList, sources);
        startWith({});
        limitDescriptors();
        // Every connection from this thread comes in on one processor, so on one lane.
        cpu_set_t before;
        QCOMPARE(::sched_getaffinity(0, sizeof before, &before), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
        const auto restore = qScopeGuard([&before] { ::sched_setaffinity(0, sizeof before, &before); });
        const std::string whoami = "GET http://127.0.0.1:" + std::to_string(origin->port(0)) + "/whoami HTTP/1.1\r\n";
        const int waiting = connectFrom("127.0.0.3", mixedPort);
        QVERIFY(waiting >= 0);
        std::vector<int> held { waiting };
        const auto closeAll = qScopeGuard([&held] {
            for (int fd : held)
                ::close(fd);
        });
        QVERIFY(sendText(waiting, whoami));
        // More half-sent requests from each address than a lane at 1,024 descriptors lets wait.
        for (int i = 0; i < 300; ++i) {
            for (const QString& source : sources) {
                const int fd = connectFrom(qPrintable(source), mixedPort);
                QVERIFY2(fd >= 0, qPrintable(QStringLiteral("connection %1 not made").arg(held.size())));
                held.push_back(fd);
                QVERIFY(sendText(fd, "CONNECT 127.0.0.1:9 HTTP/1.1\r\n"));
            }
        }
        // A lane takes its connections in order: once a request behind them is answered, the
        // core has seen every one of them.
        const std::string last = askPort(mixedPort, whoami + "\r\n", qPrintable(sources.back()));
        QVERIFY2(QByteArray::fromStdString(last).startsWith("HTTP/1.1 200"), last.c_str());
        QVERIFY(sendText(waiting, "Host: x\r\n\r\n"));
        const Exchange got = readToClose(waiting, 10000);
        QVERIFY2(QByteArray::fromStdString(got.answer).endsWith("\r\n\r\n127.0.0.1"), got.answer.c_str());
        // Each address kept at most half of what the lane lets wait: a quarter of the
        // descriptors, shared by a lane per processor the core may run on.
        cpu_set_t coreCpus;
        QCOMPARE(::sched_getaffinity(static_cast<pid_t>(core->process().processId()), sizeof coreCpus, &coreCpus), 0);
        const int share = std::max(4, std::max(8, 1024 / 4 / CPU_COUNT(&coreCpus)) / 2);
        for (int s = 0; s < sources.size(); ++s) {
            int open = 0;
            for (std::size_t i = 1 + static_cast<std::size_t>(s); i < held.size(); i += static_cast<std::size_t>(sources.size())) {
                pollfd p { held[i], POLLRDHUP, 0 };
                open += ::poll(&p, 1, 0) == 0 ? 1 : 0;
            }
            QVERIFY2(open <= share, qPrintable(QStringLiteral("%1 holds %2 of %3").arg(sources[s]).arg(open).arg(share)));
        }
    }

    // With authentication set, HTTP and SOCKS5 clients are carried with an entry's user name and
    // password only, loopback ones too unless skip-auth-prefixes names them.
    void credentialsOnTheMixedPort_data()
    {
        QTest::addColumn<Via>("via");
        QTest::addColumn<bool>("skipLoopback");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("carried");
        const struct {
            const char* name;
            bool skip;
            const char* user;
            bool carried;
        } cases[] = {
            { "first entry", false, "orv:s3cret-pw", true },
            { "second entry, a colon in its password", false, "second:with:colon", true },
            { "wrong password", false, "orv:wrong-pw", false },
            { "another entry's password", false, "second:s3cret-pw", false },
            { "no credentials", false, "", false },
            { "no credentials from an exempt address", true, "", true },
        };
        const struct {
            const char* name;
            Via via;
        } vias[] = { { "http", Via::Http }, { "connect", Via::Connect }, { "socks5", Via::Socks } };
        for (const auto& c : cases) {
            for (const auto& v : vias)
                QTest::addRow("%s: %s", v.name, c.name) << v.via << c.skip << QString::fromLatin1(c.user) << c.carried;
        }
    }
    void credentialsOnTheMixedPort()
    {
        QFETCH(Via, via);
        QFETCH(bool, skipLoopback);
        QFETCH(QString, user);
        QFETCH(bool, carried);
        startWith(QByteArray("authentication: ['orv:s3cret-pw', 'second:with:colon']\n")
            + (skipLoopback ? "skip-auth-prefixes: [127.0.0.1/32]\n" : ""));
        const auto result = curlAs(via, originUrl("/whoami"), user);
        QCOMPARE(result.body, carried ? QByteArray("127.0.0.1") : QByteArray());
        if (carried)
            return;
        QVERIFY(result.exitCode != 0);
        QTRY_VERIFY_WITH_TIMEOUT(logged(via == Via::Socks ? "SOCKS5 client" : "proxy credentials"), 5000);
        // No secret, given or configured, reaches the log.
        for (const char* secret : { "s3cret-pw", "with:colon", "wrong-pw", "b3J2O" })
            QCOMPARE(core->logLines(secret), 0);
    }

    // What a refusal of credentials looks like on the wire.
    void refusedCredentialsAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("head"); // top-level keys of the profile
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("request"); // {origin}: the origin's port
        QTest::addColumn<QByteArray>("answer");  // what the answer starts with (all of it for SOCKS5)
        const QByteArray auth("authentication: ['orv:s3cret-pw']\n");
        const QByteArray connect("CONNECT 127.0.0.1:{origin} HTTP/1.1\r\n");
        const QByteArray challenge("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=");
        QTest::newRow("CONNECT without credentials") << auth << "127.0.0.1" << connect + "\r\n" << challenge;
        QTest::newRow("CONNECT with a wrong password")
            << auth << "127.0.0.1" << connect + "Proxy-Authorization: Basic " + QByteArray::fromStdString(base64("orv:s3cret")) + "\r\n\r\n"
            << challenge;
        QTest::newRow("CONNECT in another scheme")
            << auth << "127.0.0.1" << connect + "Proxy-Authorization: Bearer b3J2OnMzY3JldC1wdw==\r\n\r\n" << challenge;
        QTest::newRow("CONNECT from an address the exempt range leaves out")
            << auth + "skip-auth-prefixes: [127.0.0.1/32]\n" << "127.0.0.2" << connect + "\r\n" << challenge;
        QTest::newRow("CONNECT with the right password")
            << auth << "127.0.0.1" << connect + "proxy-authorization:  basic " + QByteArray::fromStdString(base64("orv:s3cret-pw")) + "\r\n\r\n"
            << QByteArray("HTTP/1.1 200");
        QTest::newRow("SOCKS5 offering no authentication only") << auth << "127.0.0.1" << QByteArray("\x05\x01\x00", 3)
                                                                << QByteArray("\x05\xff", 2);
        QTest::newRow("SOCKS5 with a wrong password")
            << auth << "127.0.0.1" << QByteArray("\x05\x02\x00\x02\x01\x03orv\x05wrong", 15) << QByteArray("\x05\x02\x01\x01", 4);
        QTest::newRow("SOCKS5 login of another version")
            << auth << "127.0.0.1" << QByteArray("\x05\x01\x02\x05\x03orv\x09s3cret-pw", 18) << QByteArray("\x05\x02\x01\x01", 4);
        QTest::newRow("SOCKS5 with the right password")
            << auth << "127.0.0.1"
            << QByteArray("\x05\x01\x02\x01\x03orv\x09s3cret-pw", 18) + QByteArray::fromStdString(socksConnect("127.0.0.1", 0))
            << QByteArray("\x05\x02\x01\x00\x05\x00", 6);
        QTest::newRow("SOCKS5 without authentication set offers no login")
            << QByteArray() << "127.0.0.1" << QByteArray("\x05\x01\x02", 3) << QByteArray("\x05\xff", 2);
    }
    void refusedCredentialsAreAnswered()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, source);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        startWith(head);
        request.replace("{origin}", QByteArray::number(origin->port(0)));
        // The SOCKS5 request above asks for port 0; the origin's goes in its place.
        if (request.endsWith(QByteArray("\x00\x00", 2)) && request.startsWith("\x05"))
            request.replace(request.size() - 2, 2, QByteArray::fromStdString(portBytes(origin->port(0))));
        const std::string got = askPort(mixedPort, request.toStdString(), qPrintable(source), answer.size());
        QVERIFY2(QByteArray::fromStdString(got).startsWith(answer), QByteArray::fromStdString(got).toHex().constData());
    }

    // Failed logins are logged with the client's address and never what it gave. After a few,
    // further logins from that address wait their turn, longer with every failure (its right
    // password too, once they failed), while another address is answered at once.
    void failedLoginsSlowTheirAddressOnly_data()
    {
        QTest::addColumn<bool>("socks");
        QTest::newRow("HTTP") << false;
        QTest::newRow("SOCKS5") << true;
    }
    void failedLoginsSlowTheirAddressOnly()
    {
        QFETCH(bool, socks);
        startWith(QByteArray("authentication: ['orv:s3cret-pw']\n"));
        const Login wrong = login(socks, "guess", "not-it-pw");
        const Login right = login(socks, "orv", "s3cret-pw");
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 8; ++i) {
            const std::string answer = askPort(mixedPort, wrong.request, "127.0.0.2", wrong.refused.size());
            QVERIFY2(answer == wrong.refused, qPrintable(QStringLiteral("try %1: %2").arg(i).arg(QString::fromLatin1(QByteArray::fromStdString(answer).toHex()))));
        }
        const qint64 failing = clock.elapsed();
        // The right login from the address that failed waits, one from another is taken at once.
        const int slowed = connectFrom("127.0.0.2", mixedPort);
        QVERIFY(slowed >= 0);
        const auto closeSlowed = qScopeGuard([slowed] { ::close(slowed); });
        clock.restart();
        QVERIFY(sendText(slowed, right.request));
        const int other = connectFrom("127.0.0.3", mixedPort);
        QVERIFY(other >= 0);
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        QVERIFY(sendText(other, right.request));
        QCOMPARE(readAnswer(other, right.accepted.size()), right.accepted);
        const qint64 otherMs = clock.elapsed();
        QCOMPARE(readAnswer(slowed, right.accepted.size()), right.accepted);
        const qint64 slowedMs = clock.elapsed();
        QVERIFY2(otherMs < orv::test::scaled(1000), qPrintable(QString::number(otherMs)));
        QVERIFY2(failing >= 1000 && slowedMs >= 1000,
            qPrintable(QStringLiteral("8 failures in %1 ms, then the right login in %2 ms").arg(failing).arg(slowedMs)));
        QTRY_VERIFY_WITH_TIMEOUT(logged("8 failed logins from 127.0.0.2"), 5000);
        QVERIFY(logged(socks ? "SOCKS5 client 127.0.0.2:" : "request from 127.0.0.2:"));
        for (const char* given : { "guess", "not-it-pw", "s3cret-pw", "Z3Vlc3" })
            QCOMPARE(core->logLines(given), 0);
    }

    // The profile's credentials are checked when it is read, and a fault names the entry by its
    // place, never by its text.
    void malformedCredentialsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("error");
        QTest::newRow("an entry without a colon") << QByteArray("authentication: ['orv', 'x:y']\n") << "entry 1";
        QTest::newRow("an entry without a user") << QByteArray("authentication: ['x:y', ':nobody']\n") << "entry 2";
        QTest::newRow("not a list") << QByteArray("authentication: 'orv:pw'\n") << "must be a list";
        QTest::newRow("a range that is none") << QByteArray("skip-auth-prefixes: [127.0.0.1/33]\n") << "not an address range";
    }
    void malformedCredentialsAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, error);
        core = std::make_unique<CoreHarness>();
        const QString failed = startCore(*core);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const std::string reply = core->call(QStringLiteral("validateConfig"), profile(head).toStdString()).get<std::string>();
        QVERIFY2(reply.find(error.toStdString()) != std::string::npos, reply.c_str());
        for (const char* secret : { "orv", "nobody", "x:y" })
            QVERIFY2(reply.find(secret) == std::string::npos, reply.c_str());
    }

    // A load-balance group whose member is closed checks its members at load and spreads over
    // the live ones only: every request is carried.
    void loadBalanceLeavesADeadMemberOut_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("destinations"); // requests go to this many addresses in turn
        QTest::newRow("round-robin") << "Spread" << 1;
        QTest::newRow("consistent-hashing on the destination") << "Hashed" << 12;
    }
    void loadBalanceLeavesADeadMemberOut()
    {
        QFETCH(QString, group);
        QFETCH(int, destinations);
        startWith({}, Json::object(), Json::object(), group);
        auto delayOfMember = [&](const std::string& name) {
            for (const Json& e : core->events("delay")) {
                if (e.value("name", "") == name)
                    return e.value("value", -2);
            }
            return -2;
        };
        QTRY_VERIFY_WITH_TIMEOUT(delayOfMember("Dead") == -1 && delayOfMember("Http-Up") > 0 && delayOfMember("Socks-Up") > 0, 10000);
        std::set<QByteArray> peers;
        for (int i = 0; i < 12; ++i) {
            const int at = i % destinations;
            const QString url = QStringLiteral("http://%1:%2/whoami").arg(spread->host(at)).arg(spread->port(at));
            const auto result = curl(Via::Http, mixedPort, url);
            QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("%1: curl exit %2").arg(url).arg(result.exitCode)));
            peers.insert(result.body);
        }
        QCOMPARE(peers, (std::set<QByteArray> { viaTinyproxy, viaMicrosocks }));
    }
};

QTEST_GUILESS_MAIN(CoreInboundTest)
#include "tst_coreinbound.moc"
