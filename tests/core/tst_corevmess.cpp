// vmess through the real TarnvikCore against v2ray as the server: its vmess inbounds over plain
// TCP, TLS (a certificate made here), WebSocket and WebSocket over TLS, every body cipher,
// alone, in each group kind and as a hop of relay chains with ss-server. v2ray sends its
// outgoing connections from a loopback address of its own, so the origin can tell that a
// request came through it.

#include "support/TestShards.h"
#include "support/TestTime.h"
#include "V2rayFixture.h"

#include <QtTest>

#include <set>
#include <vector>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

constexpr const char* userId = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr const char* viaV2ray = V2rayServer::via;
constexpr const char* viaSs = "127.0.0.4"; // where ss-server's connections come from
// v2ray gives a client that it does not recognise this long before it hangs up.
constexpr int v2rayHandshakeSeconds = 1;

// The inbounds, in the order of their ports in the profile (%2 … %5).
std::vector<Json> inbounds(const QString& certs)
{
    const Json vmess = {{"clients", {{{"id", userId}, {"alterId", 0}}}}};
    return {
        {{"protocol", "vmess"}, {"settings", vmess}},
        {{"protocol", "vmess"}, {"settings", vmess}, {"streamSettings", V2rayServer::tls(certs, {{"network", "tcp"}})}},
        {{"protocol", "vmess"}, {"settings", vmess}, {"streamSettings", V2rayServer::webSocket("/vm")}},
        {{"protocol", "vmess"}, {"settings", vmess}, {"streamSettings", V2rayServer::webSocket("/vm-tls", certs)}},
    };
}

} // namespace

class CoreVmessTest : public QObject {
    Q_OBJECT

private:
    V2rayFixture f;

    QByteArray profile() const
    {
        return QStringLiteral(R"(proxies:
  - {name: VM-Auto, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, alterId: 0, cipher: auto}
  - {name: VM-Aes, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, alterId: 0, cipher: aes-128-gcm}
  - {name: VM-Chacha, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, alterId: 0, cipher: chacha20-poly1305}
  - {name: VM-None, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, alterId: 0, cipher: none}
  - {name: VM-TLS, type: vmess, server: 127.0.0.1, port: %3, uuid: %1, cipher: auto, tls: true, servername: localhost, skip-cert-verify: true}
  - {name: VM-WS, type: vmess, server: 127.0.0.1, port: %4, uuid: %1, cipher: chacha20-poly1305, network: ws, ws-opts: {path: /vm, headers: {Host: cdn.example}}}
  - {name: VM-WS-TLS, type: vmess, server: 127.0.0.1, port: %5, uuid: %1, cipher: aes-128-gcm, tls: true, servername: localhost, skip-cert-verify: true, network: ws, ws-opts: {path: /vm-tls}}
  - {name: VM-TLS-Checked, type: vmess, server: 127.0.0.1, port: %3, uuid: %1, cipher: auto, tls: true, servername: localhost}
  - {name: VM-WrongUuid, type: vmess, server: 127.0.0.1, port: %2, uuid: 0e0e0e0e-6324-4d53-ad4f-8cda48b30811, alterId: 0, cipher: auto}
  - {name: VM-Legacy, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, alterId: 64, cipher: auto}
  - {name: VM-Grpc, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, cipher: auto, network: grpc}
  - {name: VM-Rc4, type: vmess, server: 127.0.0.1, port: %2, uuid: %1, cipher: rc4}
  - {name: SS, type: ss, server: 127.0.0.1, port: %6, cipher: aes-128-gcm, password: secret-ss}
proxy-groups:
  - {name: Pick, type: select, proxies: [VM-Chacha, VM-TLS]}
  - {name: Fastest, type: url-test, proxies: [VM-Legacy, VM-Aes, VM-TLS], url: 'http://127.0.0.1:%7/204', interval: 300}
  - {name: Backup, type: fallback, proxies: [VM-WrongUuid, VM-Chacha], url: 'http://127.0.0.1:%7/204', interval: 300, timeout: 3000}
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [VM-Aes, VM-WS-TLS]}
  - {name: SS-then-VM, type: relay, proxies: [SS, VM-TLS]}
  - {name: VM-then-SS, type: relay, proxies: [VM-Aes, SS]}
  - {name: SS-then-VMWS, type: relay, proxies: [SS, VM-WS-TLS]}
rules:
  - MATCH,DIRECT
)")
            .arg(QLatin1String(userId))
            .arg(f.v2ray->port(0))
            .arg(f.v2ray->port(1))
            .arg(f.v2ray->port(2))
            .arg(f.v2ray->port(3))
            .arg(f.ssPort)
            .arg(f.origin->port(0))
            .toUtf8();
    }

    Json textJson(const char* method, const Json& data = nullptr) { return f.core->callJson(QString::fromLatin1(method), data); }

    // The outbound nearest the destination of the one connection announced since the events were cleared.
    QString leafOfOnlyRequest()
    {
        if (!QTest::qWaitFor([&] { return !f.core->events("request").empty(); }, orv::test::scaled(5000)))
            return QStringLiteral("(no request event)");
        const auto requests = f.core->events("request");
        if (requests.size() != 1)
            return QStringLiteral("(%1 request events)").arg(requests.size());
        return QString::fromStdString(requests.front()["chains"].front().get<std::string>());
    }

private slots:
    void initTestCase()
    {
        // The level's other limits are set too, well above what a test takes.
        const Json policy = {{"levels",
                              {{"0", {{"handshake", v2rayHandshakeSeconds}, {"connIdle", 300}, {"uplinkOnly", 10}, {"downlinkOnly", 10}}}}}};
        f.setUpTestCase(inbounds, viaSs, Json{{"policy", policy}});
    }
    void cleanupTestCase() { f.tearDownTestCase(); }
    void init() { f.setUpCore("vm", profile()); }
    void cleanup() { f.tearDownCore(); }

    void routes_data()
    {
        const RouteCase cases[] = {
            {"VM-Auto", viaV2ray, "VM-Auto", ""},
            {"VM-Aes", viaV2ray, "VM-Aes", ""},
            {"VM-Chacha", viaV2ray, "VM-Chacha", ""},
            {"VM-None", viaV2ray, "VM-None", ""},
            {"VM-TLS", viaV2ray, "VM-TLS", ""},
            {"VM-WS", viaV2ray, "VM-WS", ""},
            {"VM-WS-TLS", viaV2ray, "VM-WS-TLS", ""},
            {"Pick", viaV2ray, "VM-Chacha", ""},
            {"SS-then-VM", viaV2ray, "VM-TLS", ""},
            {"VM-then-SS", viaSs, "SS", ""},
            {"SS-then-VMWS", viaV2ray, "VM-WS-TLS", ""},
            {"VM-WrongUuid", "", "", "closed the connection without an answer (wrong uuid"},
            {"VM-TLS-Checked", "", "", "certificate verify failed"},
            {"VM-Legacy", "", "", "a non-zero alterId asks for the legacy header"},
            {"VM-Grpc", "", "", "the transport grpc is not supported by this core"},
            {"VM-Rc4", "", "", "the cipher 'rc4' is not supported by this core"},
        };
        addRouteRows(cases);
    }
    void routes()
    {
        f.checkRouteRow([this](const QString& leaf) { QCOMPARE(leafOfOnlyRequest(), leaf); });
    }

    void carriesBothWaysInOrder_data()
    {
        V2rayFixture::addPatternRows({"VM-Aes", "VM-Chacha", "VM-None", "VM-TLS", "VM-WS", "VM-WS-TLS", "SS-then-VM", "VM-then-SS"},
                                     1000000, 700000);
        for (const char* proxy : {"VM-TLS", "VM-WS"})
            QTest::addRow("%s: the client ends without a byte", proxy) << QString::fromLatin1(proxy) << 0 << 300000 << false << true;
    }
    // The client's half-close goes out as an end chunk and loses nothing before it; v2ray
    // passes no half-close on (and cuts the upload of a connection whose download ended), so
    // the destination stops at the upload's last byte and closes once it has answered.
    void carriesBothWaysInOrder() { f.checkPatternRow(); }

    void trafficCountsThePlainBytes_data() { V2rayFixture::addProxyRows({"VM-Chacha", "VM-TLS", "VM-WS-TLS", "SS-then-VM"}); }
    void trafficCountsThePlainBytes() { f.checkTrafficRow(true); }

    void delayTests_data()
    {
        V2rayFixture::addDelayRows({"VM-Auto", "VM-Aes", "VM-Chacha", "VM-None", "VM-TLS", "VM-WS", "VM-WS-TLS", "Pick", "Fastest",
                                    "Spread", "SS-then-VM", "VM-then-SS", "SS-then-VMWS"},
                                   {"VM-WrongUuid", "VM-TLS-Checked", "VM-Legacy", "VM-Grpc"});
    }
    void delayTests() { f.checkDelayRow(); }

    void groupsPickWorkingVmessMembers()
    {
        const Json proxies = textJson("getProxies");
        QCOMPARE(proxies["VM-Aes"]["type"], Json("Vmess"));
        QCOMPARE(proxies["VM-Legacy"]["type"], Json("Vmess"));
        // The listener's first checks find the unknown user dead and pass over the legacy header.
        QTRY_VERIFY_WITH_TIMEOUT(textJson("getProxies")["Backup"].value("now", "") == "VM-Chacha", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(textJson("getProxies")["Fastest"].value("now", "") != "VM-Legacy", 10000);
        QCOMPARE(f.select(QStringLiteral("Backup")), Json(""));
        f.core->clearEvents();
        QCOMPARE(curl(Via::Http, f.mixedPort, f.originUrl("/whoami")).body, QByteArray(viaV2ray));
        QCOMPARE(leafOfOnlyRequest(), QStringLiteral("VM-Chacha"));

        QCOMPARE(f.select(QStringLiteral("Spread")), Json(""));
        std::set<QString> leaves;
        for (int i = 0; i < 4; ++i) {
            f.core->clearEvents();
            QCOMPARE(curl(Via::Socks, f.mixedPort, f.originUrl("/whoami")).body, QByteArray(viaV2ray));
            leaves.insert(leafOfOnlyRequest());
        }
        QCOMPARE(leaves, (std::set<QString>{QStringLiteral("VM-Aes"), QStringLiteral("VM-WS-TLS")}));
    }
};

ORV_TEST_GUILESS_MAIN_SHARDED(CoreVmessTest)
#include "tst_corevmess.moc"
