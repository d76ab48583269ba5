// Carries real traffic through the real TarnvikCore to v2ray from Debian: vless over TLS,
// over WebSocket with and without TLS, and trojan over WebSocket, alone, in every group kind
// and as hops of relay chains with ss-server; proxies the core cannot honour fail at once with
// their reason.

#include "support/BuildPath.h"
#include "support/TestShards.h"
#include "support/TestTime.h"
#include "V2rayFixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

// Used on both sides: the vless and vmess inbounds accept this id and profile() writes it as %1.
// VL-WrongUuid carries a well-formed id that no inbound knows.
constexpr const char* uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
// The inbounds share this address, so it proves that v2ray made the connection but not through
// which inbound. The expected leaf in the route rows settles that.
constexpr const char* viaV2ray = V2rayServer::via;
constexpr const char* viaSs = "127.0.0.8"; // where ss-server's connections come from

// streamSettings of a TLS inbound that speaks only HTTP/1.1 by ALPN: a hello that offers
// nothing but h2 is refused.
Json http11Only(const QString& certs)
{
    // Starts from the usual TLS settings and replaces the protocol list alone. The braces make a
    // JSON array of one string.
    Json settings = V2rayServer::tls(certs, { { "network", "tcp" } });
    settings["tlsSettings"]["alpn"] = { "http/1.1" };
    return settings;
}

// The inbounds, in the order of their ports in the profile (%2 … %6, then %9 … %11).
std::vector<Json> inbounds(const QString& certs)
{
    // The brace depth matters to the JSON library: the inner pair of braces is a member, the next
    // makes an object of it, and the outermost makes a list of one client. With one level fewer,
    // clients would be an object instead of a list.
    const Json vless = {{"clients", {{{"id", uuid}}}}, {"decryption", "none"}};
    const Json trojan = {{"clients", {{{"password", "secret-tj"}}}}};
    const Json vmess = { { "clients", { { { "id", uuid }, { "alterId", 0 } } } } };
    // The position in this list is the number given to port(). Entries 0 to 4 become %2 to %6 and
    // entries 5 to 7 become %9 to %11, because %7 and %8 are ss-server and the origin. A new
    // inbound belongs at the end, or the profile's ports shift.
    return {
        { { "protocol", "vless" }, { "settings", vless },
            { "streamSettings", V2rayServer::tls(certs, { { "network", "tcp" } }) } },
        { { "protocol", "vless" }, { "settings", vless }, { "streamSettings", V2rayServer::webSocket("/vl") } },
        { { "protocol", "vless" }, { "settings", vless },
            { "streamSettings", V2rayServer::webSocket("/vl-tls", certs) } },
        { { "protocol", "trojan" }, { "settings", trojan },
            { "streamSettings", V2rayServer::webSocket("/tj", certs) } },
        { { "protocol", "trojan" }, { "settings", trojan },
            { "streamSettings", V2rayServer::tls(certs, { { "network", "tcp" } }) } },
        { { "protocol", "vless" }, { "settings", vless }, { "streamSettings", http11Only(certs) } },
        { { "protocol", "trojan" }, { "settings", trojan }, { "streamSettings", http11Only(certs) } },
        { { "protocol", "vmess" }, { "settings", vmess }, { "streamSettings", V2rayServer::webSocket("/vm-old") } },
    };
}

// A server frame: first byte (FIN and opcode) and payload; length gives another length field.
std::string frame(unsigned char first, const std::string& payload, bool masked = false, std::uint64_t length = ~0ull)
{
    // The largest 64-bit value stands for "take the payload's own size". Any other value is
    // written as it is, even when the payload does not fit it, which is how the broken frames are
    // made.
    if (length == ~0ull)
        length = payload.size();
    std::string out(1, static_cast<char>(first));
    // The mask flag is the top bit of the second byte, and the other seven bits hold the length or
    // the mark of a longer length field.
    const char maskBit = masked ? '\x80' : '\0';
    // Lengths below 126 fit in the second byte. Up to 65535 the byte is 126 and two more follow,
    // high byte first: 327 is written as 126, 0x01, 0x47. Beyond that it is 127 and eight bytes.
    if (length < 126) {
        out += static_cast<char>(maskBit | static_cast<char>(length));
    } else if (length <= 0xffff) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xff);
    } else {
        out += static_cast<char>(maskBit | 127);
        // Walks from the highest byte to the lowest. For 1ull << 40 the shifts 56 and 48 give 0,
        // shift 40 gives 1, and the remaining five give 0.
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((length >> shift) & 0xff);
    }
    if (masked)
        out += std::string(4, '\0'); // a zero mask leaves the payload as it is
    return out + payload;
}

// One WebSocket server connection with a scripted answer: the upgrade's head (with ACCEPT in
// place of the key's answer), then frames; with a ping among them it waits for the client's
// pong (masked, same payload) before the rest.
class ScriptedWebSocket {
public:
    // The thread is started in the body, when every member exists. Started from the initializer
    // list it could touch the lock or the request before they are built.
    ScriptedWebSocket(std::string head, std::vector<std::string> frames) : m_listener(listenOnLoopback(m_port))
    {
        m_thread = std::thread([this, head = std::move(head), frames = std::move(frames)] { serve(head, frames); });
    }
    // The order matters. Shutting the listener down wakes a thread still waiting in accept() when
    // no client came; join() then waits for serve() to finish; closing comes last, so the thread
    // never uses a descriptor number that has been given away again.
    ~ScriptedWebSocket()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // Set by the server thread before it sends the frames that follow the ping. A client that
    // received those frames can thus rely on finding the final value here.
    bool ponged() const { return m_ponged; }
    // The upgrade request's head as it arrived.
    std::string request() const
    {
        // The request is written by the server thread. It is empty until the whole head has been
        // read.
        const std::lock_guard lock(m_lock);
        return m_request;
    }

private:
    static bool readExactly(int fd, char* at, std::size_t n)
    {
        // recv() may deliver less than asked for, so this goes on until n is used up. With n of 0
        // it succeeds without reading, which awaitPong needs when a frame has no longer length
        // field.
        while (n > 0) {
            const auto got = ::recv(fd, at, n, 0);
            if (got <= 0)
                return false;
            at += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // The client's frames up to its first pong; true when that pong echoes payload.
    static bool awaitPong(int fd, const std::string& payload)
    {
        // Frames other than a pong, such as the client's own request data, are read to their end
        // and passed over, so the next header is found where it should be.
        for (;;) {
            unsigned char h[2];
            // The second byte's top bit is the mask flag. Clients have to mask their frames, so
            // one without it ends the wait with false.
            if (!readExactly(fd, reinterpret_cast<char*>(h), 2) || !(h[1] & 0x80))
                return false;
            std::uint64_t length = h[1] & 0x7f;
            // 126 and 127 are not lengths but marks: two or eight length bytes follow. Smaller
            // values are the length itself and nothing more is read.
            const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
            unsigned char ext[8];
            if (!readExactly(fd, reinterpret_cast<char*>(ext), extra))
                return false;
            if (extra > 0) {
                length = 0;
                // Builds the number from the high byte down: 0x01 and 0x47 give 1 * 256 + 71 =
                // 327.
                for (std::size_t k = 0; k < extra; ++k)
                    length = length << 8 | ext[k];
            }
            char mask[4];
            std::string data(static_cast<std::size_t>(length), '\0');
            if (!readExactly(fd, mask, 4) || !readExactly(fd, data.data(), data.size()))
                return false;
            // The mask repeats every four bytes, and applying it a second time gives back the
            // plain payload.
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<char>(data[k] ^ mask[k % 4]);
            // The low four bits are the opcode, and 0xA is a pong. The first pong decides: one
            // with another payload gives false, and no second one is awaited.
            if ((h[0] & 0x0f) == 0xA)
                return data == payload;
        }
    }
    // Runs on the server thread for one connection: it reads the upgrade request, answers with the
    // scripted head, sends the frames, and then waits for the client to leave. It takes its own
    // copy of head because it writes the key's answer into it.
    void serve(std::string head, const std::vector<std::string>& frames)
    {
        // Fails when the destructor shuts the listener down before a client has connected.
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        // The destructor joins this thread, so a client that stays silent with its connection open
        // must not hold the reads below for good.
        limitWaits(fd);
        std::string request;
        char c = 0;
        // Reads byte by byte to stop exactly after the blank line. A larger read could swallow the
        // start of the client's first frame, which awaitPong has to find.
        while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            request += c;
        {
            // Stored before anything is sent back, so a test whose client got an answer finds the
            // complete head in request().
            const std::lock_guard lock(m_lock);
            m_request = request;
        }
        // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the end of its
        // line. Without the header the key stays empty.
        const auto at = request.find("Sec-WebSocket-Key: ");
        const std::string key = at == std::string::npos ? std::string() : request.substr(at + 19, request.find('\r', at) - at - 19);
        // The WebSocket standard's proof that the server read the request: the client's key with a
        // fixed text appended, hashed with SHA-1 and written in base64. It depends on the key, so
        // a script cannot hold it in advance.
        const QByteArray accept =
            QCryptographicHash::hash(QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"), QCryptographicHash::Sha1)
                .toBase64();
        // The search is case-sensitive, so the header name Sec-WebSocket-Accept is not taken for
        // the mark. Heads without the mark, such as the one with a wrong accept, go out unchanged.
        if (const auto mark = head.find("ACCEPT"); mark != std::string::npos)
            head.replace(mark, 6, accept.toStdString());
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        for (const auto& f : frames) {
            ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
            // 0x89 is a complete ping. Dropping two header bytes leaves its payload, which holds
            // for an unmasked ping shorter than 126 bytes; a longer one has further length bytes
            // in front.
            if (!f.empty() && static_cast<unsigned char>(f[0]) == 0x89) {
                m_ponged = awaitPong(fd, f.substr(2));
                // Without the right pong the remaining frames are held back, so the client never
                // gets the end of its answer and the test shows the failure.
                if (!m_ponged)
                    break;
            }
        }
        ::shutdown(fd, SHUT_WR);
        // Waits for the client's end after closing the sending side. Closing with unread bytes can
        // make TCP reset the connection, and the client might then lose frames that were still on
        // their way.
        while (::recv(fd, &c, 1, 0) > 0) {
        }
        ::close(fd);
    }

    // Has to stay ahead of m_listener. Members are initialized in this order, and listenOnLoopback
    // fills the port in; the other way round the 0 here would overwrite it.
    quint16 m_port = 0;
    int m_listener;
    std::thread m_thread;
    std::atomic<bool> m_ponged{false};
    mutable std::mutex m_lock;
    // Guarded by m_lock, as the server thread writes it while the test thread may read it.
    std::string m_request;
};

} // namespace

// The fixture f holds the origin, the v2ray and ss-server side, the core and its ports. The
// servers are set up once for the class, and init() gives each row a core loaded with profile().
// Many tests are a list of rows plus a check in the fixture; those about WebSocket details run a
// ScriptedWebSocket in place of v2ray and load a small profile that points to it.
class CoreV2rayTest : public QObject {
    Q_OBJECT

private:
    V2rayFixture f;

    // The arg() calls must follow the order of the markers, because each one replaces the lowest
    // number left. Markers may have two digits, so %10 and %11 are read whole and not as %1
    // followed by a digit.
    QByteArray profile() const
    {
        // The refused entries mostly copy a working one and change a detail: VL-Checked leaves out
        // skip-cert-verify, and VL-NotWS speaks WebSocket without TLS to the plain TLS inbound.
        // Fastest begins with VL-Vision and Backup with VL-WrongUuid, so a group that simply took
        // its first member would fail. SS asks for udp so that a test can see the core report
        // false all the same.
        return QStringLiteral(R"(proxies:
  - {name: VL-TLS, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, servername: localhost, skip-cert-verify: true}
  - {name: VL-WS, type: vless, server: 127.0.0.1, port: %3, uuid: %1, network: ws, ws-opts: {path: /vl, headers: {Host: cdn.example}}}
  - {name: VL-WS-TLS, type: vless, server: 127.0.0.1, port: %4, uuid: %1, tls: true, servername: localhost, skip-cert-verify: true, network: ws, ws-opts: {path: '/vl-tls?ed=2048'}}
  - {name: TJ-WS, type: trojan, server: 127.0.0.1, port: %5, password: secret-tj, sni: localhost, skip-cert-verify: true, network: ws, ws-opts: {path: /tj}}
  - {name: TJ-V2, type: trojan, server: 127.0.0.1, port: %6, password: secret-tj, sni: localhost, skip-cert-verify: true}
  - {name: VL-Checked, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, servername: localhost}
  - {name: VL-WrongUuid, type: vless, server: 127.0.0.1, port: %2, uuid: 00000000-1111-2222-3333-444444444444, tls: true, skip-cert-verify: true}
  - {name: VL-WS-WrongPath, type: vless, server: 127.0.0.1, port: %3, uuid: %1, network: ws, ws-opts: {path: /elsewhere}}
  - {name: VL-NotWS, type: vless, server: 127.0.0.1, port: %2, uuid: %1, network: ws, ws-opts: {path: /vl}}
  - {name: TJ-WS-WrongPass, type: trojan, server: 127.0.0.1, port: %5, password: not-the-secret, skip-cert-verify: true, network: ws, ws-opts: {path: /tj}}
  - {name: VL-Vision, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, skip-cert-verify: true, flow: xtls-rprx-vision}
  - {name: VL-Reality, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, reality-opts: {public-key: abc, short-id: '01'}}
  - {name: VL-Grpc, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, network: grpc, grpc-opts: {grpc-service-name: x}}
  - {name: TJ-H2, type: trojan, server: 127.0.0.1, port: %5, password: secret-tj, network: h2}
  - {name: VL-BadUuid, type: vless, server: 127.0.0.1, port: %2, uuid: not-a-uuid, tls: true}
  - {name: VL-BadHeader, type: vless, server: 127.0.0.1, port: %3, uuid: %1, network: ws, ws-opts: {path: /vl, headers: {"X-A": "b\r\nX-Injected: 1"}}}
  - {name: HY2, type: hysteria2, server: 127.0.0.1, port: %2, password: x}
  - {name: SS, type: ss, server: 127.0.0.1, port: %7, cipher: aes-128-gcm, password: secret-ss, udp: true}
  - {name: VL-Dot, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, servername: localhost., skip-cert-verify: true}
  - {name: TJ-Dot, type: trojan, server: 127.0.0.1, port: %6, password: secret-tj, sni: localhost., skip-cert-verify: true}
  - {name: VL-ALPN, type: vless, server: 127.0.0.1, port: %9, uuid: %1, tls: true, servername: localhost, skip-cert-verify: true, alpn: [h2, http/1.1]}
  - {name: VL-ALPN-H2, type: vless, server: 127.0.0.1, port: %9, uuid: %1, tls: true, servername: localhost, skip-cert-verify: true, alpn: [h2]}
  - {name: TJ-ALPN, type: trojan, server: 127.0.0.1, port: %10, password: secret-tj, sni: localhost, skip-cert-verify: true, alpn: [http/1.1]}
  - {name: TJ-ALPN-H2, type: trojan, server: 127.0.0.1, port: %10, password: secret-tj, sni: localhost, skip-cert-verify: true, alpn: [h2]}
  - {name: VL-WS-TLS-H2, type: vless, server: 127.0.0.1, port: %4, uuid: %1, tls: true, servername: localhost, skip-cert-verify: true, network: ws, ws-opts: {path: /vl-tls}, alpn: [h2]}
  - {name: VM-Legacy-WS, type: vmess, server: 127.0.0.1, port: %11, uuid: %1, alterId: 0, cipher: auto, network: ws, ws-path: /vm-old, ws-headers: {Host: cdn.example}}
  - {name: VL-Encrypted, type: vless, server: 127.0.0.1, port: %2, uuid: %1, tls: true, skip-cert-verify: true, encryption: aes-128-gcm}
proxy-groups:
  - {name: Pick, type: select, proxies: [VL-WS-TLS, TJ-WS]}
  - {name: Fastest, type: url-test, proxies: [VL-Vision, VL-TLS, VL-WS], url: 'http://127.0.0.1:%8/204', interval: 300}
  - {name: Backup, type: fallback, proxies: [VL-WrongUuid, VL-WS-TLS], url: 'http://127.0.0.1:%8/204', interval: 300}
  - {name: Spread, type: load-balance, strategy: round-robin, proxies: [VL-TLS, TJ-WS]}
  - {name: SS-then-VL, type: relay, proxies: [SS, VL-TLS]}
  - {name: VLWS-then-SS, type: relay, proxies: [VL-WS-TLS, SS]}
  - {name: VL-then-TJWS, type: relay, proxies: [VL-WS, TJ-WS]}
rules:
  - MATCH,DIRECT
)")
            .arg(QLatin1String(uuid))
            .arg(f.v2ray->port(0))
            .arg(f.v2ray->port(1))
            .arg(f.v2ray->port(2))
            .arg(f.v2ray->port(3))
            .arg(f.v2ray->port(4))
            .arg(f.ssPort)
            .arg(f.origin->port(0))
            .arg(f.v2ray->port(5))
            .arg(f.v2ray->port(6))
            .arg(f.v2ray->port(7))
            .toUtf8();
    }

private slots:
    // The list of inbounds is handed over as a function because its argument, the certificate
    // folder, comes from the fixture.
    void initTestCase() { f.setUpTestCase(inbounds, viaSs); }
    void cleanupTestCase() { f.tearDownTestCase(); }
    void init() { f.setUpCore("v2", profile()); }
    void cleanup() { f.tearDownCore(); }

    void routes_data()
    {
        const RouteCase cases[] = {
            { "VL-TLS", viaV2ray, "VL-TLS", "" },
            { "VL-WS", viaV2ray, "VL-WS", "" },
            { "VL-WS-TLS", viaV2ray, "VL-WS-TLS", "" },
            { "TJ-WS", viaV2ray, "TJ-WS", "" },
            { "TJ-V2", viaV2ray, "TJ-V2", "" },
            { "Pick", viaV2ray, "VL-WS-TLS", "" },
            { "SS-then-VL", viaV2ray, "VL-TLS", "" },
            { "VLWS-then-SS", viaSs, "SS", "" },
            { "VL-then-TJWS", viaV2ray, "TJ-WS", "" },
            { "VL-Checked", "", "", "certificate verify failed" },
            { "VL-WrongUuid", "", "", "vless proxy 'VL-WrongUuid' closed the connection without an answer" },
            { "VL-WS-WrongPath", "", "", "the WebSocket server refused the upgrade: HTTP/1.1 404" },
            { "VL-NotWS", "", "", "vless proxy 'VL-NotWS'" },
            { "TJ-WS-WrongPass", "", "", "" }, // v2ray drops the stranger without a word
            { "VL-Vision", "", "",
                "vless proxy 'VL-Vision': the flow 'xtls-rprx-vision' is not supported by this core" },
            { "VL-Reality", "", "",
                "vless proxy 'VL-Reality': the setting 'reality-opts' is not supported by this core" },
            { "VL-Grpc", "", "", "vless proxy 'VL-Grpc': the transport grpc is not supported by this core" },
            { "TJ-H2", "", "", "trojan proxy 'TJ-H2': the transport h2 is not supported by this core" },
            { "VL-BadUuid", "", "", "vless proxy 'VL-BadUuid': its uuid is not a UUID" },
            { "VL-BadHeader", "", "", "the value of the header 'X-A' holds a control character" },
            { "HY2", "", "", "the proxy type Hysteria2 is not supported by this core" },
            // A fully qualified name goes into the hello without its dot, which servers refuse.
            { "VL-Dot", viaV2ray, "VL-Dot", "" },
            { "TJ-Dot", viaV2ray, "TJ-Dot", "" },
            // The server takes HTTP/1.1 only: a hello that offers h2 alone is refused.
            { "VL-ALPN", viaV2ray, "VL-ALPN", "" },
            { "TJ-ALPN", viaV2ray, "TJ-ALPN", "" },
            { "VL-ALPN-H2", "", "", "no application protocol" },
            { "TJ-ALPN-H2", "", "", "no application protocol" },
            // Under a WebSocket h2 is not offered: the upgrade is HTTP/1.1.
            { "VL-WS-TLS-H2", viaV2ray, "VL-WS-TLS-H2", "" },
            { "VM-Legacy-WS", viaV2ray, "VM-Legacy-WS", "" },
            { "VL-Encrypted", "", "",
                "vless proxy 'VL-Encrypted': the encryption 'aes-128-gcm' is not supported by this core" },
        };
        // A refusal happens before the mixed port's protocol matters: one of them shows it.
        addRouteRows(cases, RefusalsOnce::OverSocks);
    }
    void routes()
    {
        // The fixture handles the row's columns and calls back with the expected leaf.
        f.checkRouteRow([this](const QString& leaf) {
            checkOnlyRequest(*f.core, leaf);
            // A failed check inside checkOnlyRequest returns from that function alone. Without
            // this test the code would go on to ask the core again and pile a second failure on
            // the first.
            if (QTest::currentTestFailed())
                return;
            // The core must still answer for its connection list after the request.
            const Json connections = f.core->callJson(QStringLiteral("getConnections"));
            QVERIFY(connections.contains("connections"));
        });
    }

    void bytesArriveWholeAndInOrder_data()
    {
        // Covers each transport alone and two relays. VL-then-TJWS is the deepest nesting: the
        // second proxy's WebSocket and TLS run inside the first one's WebSocket.
        V2rayFixture::addPatternRows({"VL-TLS", "VL-WS", "VL-WS-TLS", "TJ-WS", "SS-then-VL", "VL-then-TJWS"}, 100000, 3000000);
    }
    // After the client's half-close the answer still comes whole, and the destination's end
    // reaches the client.
    void bytesArriveWholeAndInOrder() { f.checkPatternRow(); }

    // TLS records, frame headers and proxy heads make the data on the wire longer than what the
    // client exchanged, so the rows use proxies with different overheads.
    void trafficCountsThePlainBytes_data() { V2rayFixture::addProxyRows({"VL-TLS", "VL-WS", "TJ-WS", "VLWS-then-SS"}); }
    void trafficCountsThePlainBytes() { f.checkTrafficRow(false); }

    void delayTests_data()
    {
        // The first list must answer, the second must fail. Fastest and Spread belong to the first
        // because a working member is enough for the one, and the other holds nothing else.
        V2rayFixture::addDelayRows({"VL-TLS", "VL-WS", "VL-WS-TLS", "TJ-WS", "Pick", "Fastest", "Spread", "SS-then-VL", "VLWS-then-SS",
                                    "VL-then-TJWS"},
                                   {"VL-Checked", "VL-WrongUuid", "VL-WS-WrongPath", "VL-Vision", "VL-Reality", "VL-Grpc", "HY2"});
    }
    void delayTests() { f.checkDelayRow(); }

    void webSocketAnswersAreChecked_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QString>("failure"); // part of the delay test's log line; empty: it succeeds
        const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Accept: ACCEPT\r\n\r\n";
        // The length is given because the two zero bytes would end a C string at once. The whole
        // is 2 + 27 = 29 bytes, so the cuts at 3 and 5 in the rows below fall inside the origin's
        // status line and the pieces must be joined before it can be read.
        const std::string answer = std::string("\0\0", 2) + "HTTP/1.1 204 No Content\r\n\r\n"; // vless head, then the origin's
        // The columns hold Qt types. The conversion goes by length, so zero bytes inside a frame
        // survive.
        auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        // The first byte of a frame joins the final flag, 0x80, with the opcode: 0x82 is a whole
        // binary message, 0x02 its first fragment, 0x80 the last continuation, 0x89 a ping and
        // 0x88 a close. 0xC2 adds a reserved bit, 0x83 uses an opcode without a meaning, and 0x09
        // is a ping without the final flag.
        const struct {
            const char* name;
            std::string head;
            // Some frames promise more than they carry. 1ull << 40 is the 1099511627776 in the
            // expected message and must be refused from the header alone, while the frame that
            // says 100 brings 12 bytes before the connection ends.
            std::vector<std::string> frames;
            const char* failure;
        } cases[] = {
            {"plain binary frames", upgrade, {frame(0x82, answer.substr(0, 5)), frame(0x82, answer.substr(5))}, ""},
            {"a fragmented message", upgrade, {frame(0x02, answer.substr(0, 3)), frame(0x80, answer.substr(3))}, ""},
            {"a ping between fragments is answered", upgrade,
             {frame(0x02, answer.substr(0, 3)), frame(0x89, "hi"), frame(0x80, answer.substr(3))}, ""},
            {"an empty frame, then 16- and 64-bit lengths", upgrade,
             {frame(0x82, ""), frame(0x82, answer.substr(0, 2) + std::string()), frame(0x82, answer.substr(2) + std::string(300, 'z')),
              frame(0x82, std::string(70000, 'z'))},
             ""},
            {"another status", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {}, "the WebSocket server refused the upgrade: HTTP/1.1 200 OK"},
            {"a wrong accept", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
             {}, "does not match our key"},
            {"no upgrade header", "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ACCEPT\r\n\r\n", {},
             "does not upgrade the connection"},
            {"a header line past its bound", "HTTP/1.1 101 Switching Protocols\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n",
             {}, "a line of the WebSocket server's answer is longer than 8192 bytes"},
            {"a head past its bound", "HTTP/1.1 101 Switching Protocols\r\n" + [] {
                 std::string lines;
                 // Each line is 514 or 515 bytes, far below the bound of 8192 for one line, while
                 // the forty together make 20590 and pass the 16384 allowed for the head. So it is
                 // the bound on the head that is met.
                 for (int i = 0; i < 40; ++i)
                     lines += "X-Filler-" + std::to_string(i) + ": " + std::string(500, 'b') + "\r\n";
                 return lines;
             }() + "\r\n",
             {}, "answer head is longer than 16384 bytes"},
            {"a frame past its bound", upgrade, {frame(0x82, "", false, 1ull << 40)}, "a frame of 1099511627776 bytes (at most 16777216)"},
            {"a fragmented control frame", upgrade, {frame(0x09, "hi")}, "fragmented control frame"},
            {"a control frame too long", upgrade, {frame(0x89, std::string(126, 'p'))}, "control frame longer than 125 bytes"},
            {"an unknown opcode", upgrade, {frame(0x83, "x")}, "unknown opcode 3"},
            {"a masked frame", upgrade, {frame(0x82, answer, true)}, "masked frame"},
            {"reserved bits", upgrade, {frame(0xC2, answer)}, "reserved bits set"},
            {"a continuation outside a message", upgrade, {frame(0x80, answer)}, "continuation frame outside a message"},
            {"a close before the answer", upgrade, {frame(0x88, "\x03\xe8")}, "closed the connection without an answer"},
            {"an end in the middle of a frame", upgrade, {frame(0x82, "", false, 100) + answer.substr(0, 12)}, "ended in the middle of a frame"},
        };
        for (const auto& c : cases) {
            QList<QByteArray> frames;
            // Inside this loop f is a frame and hides the fixture of the same name.
            for (const auto& f : c.frames)
                frames << bytes(f);
            QTest::newRow(c.name) << bytes(c.head) << frames << QString::fromLatin1(c.failure);
        }
    }
    void webSocketAnswersAreChecked()
    {
        QFETCH(QByteArray, head);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QString, failure);
        std::vector<std::string> script;
        for (const auto& f : frames)
            script.push_back(f.toStdString());
        // Made before the profile, which needs its port. It lives until the function returns, and
        // its destructor then waits for the server thread.
        ScriptedWebSocket server(head.toStdString(), script);
        // The proxy has no ws-opts, so the request uses the core's defaults. Nothing in the script
        // looks at the path.
        QVERIFY(writeProfile(*f.core, QStringLiteral("ws"), QStringLiteral("proxies:\n"
                                                          "  - {name: WS, type: vless, server: 127.0.0.1, port: %1, uuid: %2, network: ws}\n"
                                                          "rules:\n  - MATCH,WS\n")
                                               .arg(server.port())
                                               .arg(QLatin1String(uuid))
                                               .toUtf8()));
        QCOMPARE(f.update("ws"), std::string());
        f.core->clearEvents();
        QElapsedTimer clock;
        clock.start();
        const int value = f.delay("WS");
        // The value -1 also comes from a test that merely ran out of time. The clock tells the two
        // apart: a broken answer has to be recognized, not waited out.
        QVERIFY2(clock.elapsed() < orv::test::scaled(10000), "a broken answer must end the test at once");
        if (failure.isEmpty()) {
            QVERIFY2(value >= 1, qPrintable(QString::number(value)));
            // The last fragment is sent only after the right pong, and the flag is set before
            // that. A successful delay therefore means the flag can be read without waiting.
            if (QTest::currentDataTag() == QByteArray("a ping between fragments is answered"))
                QVERIFY(server.ponged());
            return;
        }
        QCOMPARE(value, -1);
        // The log line may reach the harness after the result does, so it is polled for. It shows
        // that the test failed for the reason in the row and not for another.
        QTRY_VERIFY_WITH_TIMEOUT(f.core->logLines(failure.toStdString()) > 0, 5000);
    }

    void groupsChooseAmongTheNewKinds()
    {
        // url-test never picks the vision proxy it cannot speak; fallback passes over the wrong uuid.
        QTRY_VERIFY_WITH_TIMEOUT(f.core->callJson(QStringLiteral("getProxies"))["Backup"].value("now", "") == "VL-WS-TLS", 10000);
        // The first answer may come before the group's check has finished, so this waits until the
        // choice has moved off the unusable first member.
        QTRY_VERIFY_WITH_TIMEOUT(f.core->callJson(QStringLiteral("getProxies"))["Fastest"].value("now", "") != "VL-Vision", 10000);
        // Taken after both groups have settled and used for the remaining checks. The udp fields
        // are read with a default of true, so an entry without the field fails instead of passing
        // for false.
        const Json proxies = f.core->callJson(QStringLiteral("getProxies"));
        QCOMPARE(proxies["VL-TLS"].value("type", ""), std::string("Vless"));
        QCOMPARE(proxies["TJ-WS"].value("type", ""), std::string("Trojan"));
        for (const char* group : {"Backup", "Fastest", "Spread"}) {
            // Every usable member of these groups goes through v2ray, so whichever one is chosen,
            // the origin must see v2ray's address for both kinds of client request.
            QCOMPARE(f.select(QString::fromLatin1(group)), Json(""));
            for (Via via : {Via::Http, Via::Socks})
                QCOMPARE(curl(via, f.mixedPort, f.originUrl("/whoami")).body, QByteArray(viaV2ray));
        }
        // The core carries no UDP, whatever a group holds or a proxy's profile entry says.
        for (const char* name : { "Backup", "Pick", "GLOBAL", "SS", "DIRECT" })
            QCOMPARE(proxies[name].value("udp", true), false);
    }

    void loadSaysOnceWhatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("proxies");
        QTest::addColumn<QString>("warning"); // empty: none
        // The port does not matter, since the warning comes from loading the profile and no proxy
        // is used.
        const QString server = QStringLiteral("server: 127.0.0.1, port: 9");
        // Proxies are counted by kind and reason together: A and C share both and become "2
        // Hysteria2", and B gets an entry of its own. The server text and the uuid go in with one
        // arg() call, which fills %1 and %2 at every place.
        QTest::newRow("every proxy of kinds the core does not carry")
            << QStringLiteral("  - {name: A, type: hysteria2, %1, password: x}\n  - {name: B, type: tuic, %1, uuid: "
                              "%2, password: x}\n"
                              "  - {name: C, type: hysteria2, %1, password: y}\n")
                   .arg(server, QLatin1String(uuid))
            << QStringLiteral("3 of 3 proxies cannot be used by this core: 2 Hysteria2 (the proxy type Hysteria2 is "
                              "not supported by "
                              "this core), 1 Tuic (the proxy type Tuic is not supported by this core)");
        // The same kind with two reasons stays two entries of one each. C says encryption none,
        // which the core accepts, so the count is 2 of 3.
        QTest::newRow("one kind, two reasons, one usable")
            << QStringLiteral("  - {name: A, type: vless, %1, uuid: %2, flow: xtls-rprx-vision}\n"
                              "  - {name: B, type: vless, %1, uuid: %2, encryption: aes-128-gcm}\n"
                              "  - {name: C, type: vless, %1, uuid: %2, encryption: none}\n")
                   .arg(server, QLatin1String(uuid))
            << QStringLiteral("2 of 3 proxies cannot be used by this core: 1 Vless (the flow 'xtls-rprx-vision' is not "
                              "supported by this "
                              "core), 1 Vless (the encryption 'aes-128-gcm' is not supported by this core)");
        QTest::newRow("all usable")
            << QStringLiteral("  - {name: A, type: vless, %1, uuid: %2}\n").arg(server, QLatin1String(uuid))
            << QString();
    }
    // At load, before any proxy is used: one line for all of them.
    void loadSaysOnceWhatCannotBeUsed()
    {
        QFETCH(QString, proxies);
        QFETCH(QString, warning);
        QVERIFY(writeProfile(*f.core, QStringLiteral("kinds"),
            (QStringLiteral("proxies:\n") + proxies + QStringLiteral("rules:\n  - MATCH,DIRECT\n")).toUtf8()));
        f.core->clearEvents();
        QCOMPARE(f.update("kinds"), std::string());
        // Exactly one line for the whole profile, however many proxies it names, and none when all
        // of them can be used.
        QCOMPARE(f.core->logLines("cannot be used by this core"), warning.isEmpty() ? 0 : 1);
        // Looks for the complete text with the profile's id in front, so counts, order and wording
        // are compared together.
        if (!warning.isEmpty())
            QCOMPARE(f.core->logLines("profile 'kinds': " + warning.toStdString()), 1);
    }

    void legacyWebSocketKeysAreTheSameOptions_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("requestLine");
        // May hold %1, which stands for the scripted server's port; that is not known until the
        // test runs.
        QTest::addColumn<QString>("host");
        // The query is part of the request line, so the path has to arrive with its "?ed=1".
        QTest::newRow("ws-path and ws-headers") << "ws-path: '/old?ed=1', ws-headers: {Host: cdn.example}"
                                                << "GET /old?ed=1 HTTP/1.1"
                                                << "cdn.example";
        // Without a Host header in the settings the server's own address and port are sent.
        QTest::newRow("ws-path alone") << "ws-path: /old"
                                       << "GET /old HTTP/1.1"
                                       << "127.0.0.1:%1";
        // Both forms are present with different values, so the request shows which one was used
        // for the path and which for the host.
        QTest::newRow("ws-opts wins")
            << "ws-path: /old, ws-headers: {Host: old.example}, ws-opts: {path: /new, headers: {Host: new.example}}"
            << "GET /new HTTP/1.1"
            << "new.example";
    }
    void legacyWebSocketKeysAreTheSameOptions()
    {
        QFETCH(QString, settings);
        QFETCH(QString, requestLine);
        QFETCH(QString, host);
        const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Accept: ACCEPT\r\n\r\n";
        // The server needs a complete answer, the two zero bytes of the vless head and then a 204,
        // so that the delay test below succeeds.
        ScriptedWebSocket server(upgrade, { frame(0x82, std::string("\0\0", 2) + "HTTP/1.1 204 No Content\r\n\r\n") });
        QVERIFY(writeProfile(*f.core, QStringLiteral("ws"),
            QStringLiteral(
                "proxies:\n  - {name: WS, type: vless, server: 127.0.0.1, port: %1, uuid: %2, network: ws, %3}\n"
                "rules:\n  - MATCH,WS\n")
                .arg(server.port())
                .arg(QLatin1String(uuid), settings)
                .toUtf8()));
        QCOMPARE(f.update("ws"), std::string());
        // A successful delay also means that the server has stored the request, because it does so
        // before it answers. The head can be read right after this.
        QVERIFY(f.delay("WS") >= 1);
        const QString request = QString::fromStdString(server.request());
        // The line end belongs to the comparison; without it a longer request line with the same
        // start would pass.
        QVERIFY2(request.startsWith(requestLine + QStringLiteral("\r\n")), qPrintable(request));
        // arg() is called when there is a marker to fill, because QString warns about an argument
        // without a place.
        const QString expectedHost = host.contains(QLatin1String("%1")) ? host.arg(server.port()) : host;
        // The line ends on both sides pin down the whole header, so neither another header ending
        // in "Host" nor a longer value can match.
        QVERIFY2(request.contains(QStringLiteral("\r\nHost: ") + expectedHost + QStringLiteral("\r\n")),
            qPrintable(request));
    }
};

ORV_TEST_GUILESS_MAIN_SHARDED(CoreV2rayTest)
#include "tst_corev2ray.moc"
