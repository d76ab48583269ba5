// Drives the real TarnvikCore executable through a real Unix socket, as the client does.

#include "support/FreePort.h"
#include "support/BuildPath.h"
#include "support/TestShards.h"
#include "support/TestTime.h"
#include "CoreHarness.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

using Json = nlohmann::json;
// Lets Json be the type of a column in the test tables, for addColumn and QFETCH.
Q_DECLARE_METATYPE(Json)

namespace nlohmann {
// Lets QCOMPARE print JSON values when they differ.
inline char* toString(const json& value)
{
    // QCOMPARE releases the text with delete[], so it has to come from qstrdup. The function lives
    // in nlohmann so that it is found by the argument's type.
    return qstrdup(value.dump().c_str());
}
} // namespace nlohmann

namespace {

QString corePath()
{
    return orv::programPath(QStringLiteral("TarnvikCore"));
}

// A missing fixture aborts the whole run through qFatal, so callers never get an empty text that a
// test could mistake for an empty profile.
QByteArray fixture(const char* name)
{
    QFile file(orv::buildPath(ORV_FIXTURES "/core/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The core takes the parameters of many methods as JSON text inside the JSON request. The object
// is therefore dumped here, and the text is then quoted once more when the request itself is
// written.
std::string params(const Json& object)
{
    return object.dump();
}

// The defaults describe a full load with no selections. Keys in extra replace the defaults of the
// same name, so {{"is-patch", true}} turns the request into a patch and leaves the other three as
// they are. The result is still an object: wrap it in params() before sending.
Json updateParams(const std::string& profileId, const Json& config = Json::object(), const Json& extra = Json::object())
{
    Json p = {{"is-patch", false}, {"selected-map", Json::object()}, {"override-dns", false}, {"test-url", ""}};
    p.update(extra);
    return {{"profile-id", profileId}, {"config", config}, {"params", p}};
}

// A process counts as gone when its /proc entry is missing, or when it is a zombie (Z) or dead
// (X): a killed process can stay listed until its parent collects it.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces and brackets.
    // Searching for the last bracket finds the end of the name, and the state letter stands two
    // characters further on.
    const auto close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing %s", qPrintable(path));
    return file.readAll();
}

// A tiny country database, made at build time.
QByteArray testMmdb()
{
    return readFile(orv::buildPath(ORV_CORE_GEO "/geoip.metadb"));
}

// A list with one entry ("SE": 127.0.0.0/8) in the protocol buffer form of GeoIP.dat.
QByteArray testDat()
{
    return QByteArray::fromHex("0a0e0a02534512080a047f0000001008");
}

// Serves a few fixed paths over plain HTTP on 127.0.0.1 for geo-data downloads.
class TinyHttpServer : public QObject {
public:
    // Everything here runs on signals in the test's own thread, so requests are served only while
    // that thread runs its event loop, as it does when it waits for the core.
    TinyHttpServer()
    {
        m_files["/geo.db"] = testMmdb();
        m_files["/geo.dat"] = testDat();
        m_files["/text"] = "GEODATA-1";
        // No port is given, so the system picks a free one, and url() asks the server for it.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (auto* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The head is only peeked at: if its end has not arrived yet, the bytes stay
                    // in the socket and the next readyRead looks at all of them again. A head has
                    // to end within 8192 bytes to be answered.
                    const QByteArray head = socket->peek(8192);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    // The second word of the request line, so "GET /geo.db HTTP/1.1" gives
                    // "/geo.db". A line without one gives an empty path, which ends in the 404
                    // below.
                    const QByteArray path = head.split(' ').value(1);
                    QByteArray response;
                    // Raw replies are looked up first, so serveRaw can also override one of the
                    // fixed paths.
                    if (m_raw.contains(path))
                        response = m_raw[path];
                    else if (m_files.contains(path))
                        response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_files[path].size()) +
                                   "\r\nConnection: close\r\n\r\n" + m_files[path];
                    else if (path == "/moved")
                        response = "HTTP/1.1 302 Found\r\nLocation: /geo.db\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    else
                        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    socket->readAll();
                    socket->write(response);
                    // The socket closes only after the waiting bytes are written, so the response
                    // is not cut off. Its deletion follows on the disconnected signal.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // A reply sent as it stands, whatever it holds.
    void serveRaw(const QByteArray& path, const QByteArray& reply) { m_raw[path] = reply; }
    // The path must start with a slash, as it directly follows the port.
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    QTcpServer m_server;
    // Bodies only, by path; the status line and headers are put in front when they are served.
    std::map<QByteArray, QByteArray> m_files;
    // Complete replies with their own status line and headers, by path.
    std::map<QByteArray, QByteArray> m_raw;
};

// Answers one download with a chunked reply that never ends, for as long as the client reads.
// It runs on a thread of its own: the test's thread waits for the core's answer meanwhile.
class EndlessChunks {
public:
    // The socket is already listening when the thread starts and before url() can be called, so a
    // client can connect at once, even if the thread has not reached accept yet.
    EndlessChunks()
    {
        // Close-on-exec keeps the socket from being inherited by processes the test starts.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address is zeroed above, so bind sees port 0 and the kernel picks one. getsockname
        // must come last, because it writes the chosen port back into the same structure.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen for the endless reply");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            // Blocks until a client comes or the destructor shuts the listener down; in the second
            // case accept fails and the thread ends. In most tests nobody connects.
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            // The size line is hexadecimal: 10000 is 65536, the length of the filler. It takes
            // 2048 such chunks to reach 128 MiB.
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
            // MSG_NOSIGNAL turns a client that has gone away into a failed send. Without it,
            // SIGPIPE would end the whole test program.
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            while (open && !m_stop)
                open = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
            ::close(client);
        });
    }
    ~EndlessChunks()
    {
        // The order matters: the flag ends the sending loop, the shutdown wakes a thread still
        // waiting in accept, and the listener is closed only after the join, so the thread never
        // uses a descriptor that has been closed.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/endless").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    // Set by the test's thread and read by the sending thread, hence atomic.
    std::atomic<bool> m_stop = false;
    // Must be joined before it is destroyed, or the program is terminated.
    std::thread m_thread;
};

// A reply that breaks one bound of the download reader, or keeps to all of them.
QByteArray rawReply(const QByteArray& kind)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray end = "Connection: close\r\n";
    // Every reply holds the start of a valid database, so a refusal comes from the broken bound
    // and not from what the file contains.
    const QByteArray db = testMmdb();
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n" + end + "\r\n";
    // The whole database as a single chunk, its size in hexadecimal, still without the closing
    // zero chunk.
    const QByteArray body = QByteArray::number(db.size(), 16) + "\r\n" + db + "\r\n";
    if (kind == "long status line")
        return "HTTP/1.1 200 " + QByteArray(80 * 1024, 'k') + "\r\n" + end + "\r\n" + db;
    if (kind == "long header line")
        return ok + "X-Filler: " + QByteArray(40 * 1024, 'f') + "\r\n" + end + "\r\n" + db;
    // No line here is long; the 2000 together come to about 71 KiB, so only a bound on the whole
    // block catches them.
    if (kind == "long header block") {
        QByteArray many;
        for (int i = 0; i < 2000; ++i)
            many += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(20, 'f') + "\r\n";
        return ok + many + end + "\r\n" + db;
    }
    if (kind == "long chunk size line")
        return ok + chunked + QByteArray::number(db.size(), 16) + ";" + QByteArray(80 * 1024, 'e') + "\r\n" + db + "\r\n0\r\n\r\n";
    // Four KiB stay well under the 64 KiB bound on such a line, and the reply is refused as
    // malformed instead: a different answer from that of the row with 80 KiB.
    if (kind == "long chunk extension")
        return ok + chunked + QByteArray::number(db.size(), 16) + ";x=" + QByteArray(4 * 1024, 'e') + "\r\n" + db + "\r\n0\r\n\r\n";
    // The body itself is complete and correct; the trouble comes after the last chunk, with about
    // 73 KiB of trailers.
    if (kind == "long trailers") {
        QByteArray trailers;
        for (int i = 0; i < 2000; ++i)
            trailers += "X-Trailer-" + QByteArray::number(i) + ": " + QByteArray(20, 't') + "\r\n";
        return ok + chunked + body + "0\r\n" + trailers + "\r\n";
    }
    // Only the length is large. The few bytes that follow would never reach the bound, so the
    // refusal has to come from the announced 600 MiB.
    if (kind == "large body")
        return ok + "Content-Length: " + QByteArray::number(600ll * 1024 * 1024) + "\r\n" + end + "\r\n" + db;
    // More digits than the 16 a 64-bit number can hold, so the size would overflow if it were
    // simply added up.
    if (kind == "huge chunk size")
        return ok + chunked + "fffffffffffffffffff\r\n" + db;
    // The one reply that keeps to all bounds. It uses what a reader may stumble over: two chunks,
    // an extension on the first and a trailer after the last. The second half is cut by the size
    // of the first, so an odd length loses no byte.
    if (kind == "chunked with trailers") {
        const QByteArray first = db.left(db.size() / 2);
        const QByteArray second = db.mid(first.size());
        return ok + chunked + QByteArray::number(first.size(), 16) + ";part=1\r\n" + first + "\r\n" +
               QByteArray::number(second.size(), 16) + "\r\n" + second + "\r\n0\r\nX-Checked: yes\r\n\r\n";
    }
    // An unknown kind gives an empty reply, so a misspelt row name shows up as a failed download.
    return {};
}

} // namespace

// Each test, and each row of a table, gets a core process of its own: init() starts it and
// cleanup() ends it. Nothing carries over, so a test that needs a home folder or a profile has to
// set it up itself, for most of them through initAndLoad(). Requests go through the harness, and
// effects are read from replies, events, the files in the home folder and /proc.
class TarnvikCoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CoreHarness> core;

    // Creates the folder for provider files along with the profiles folder above it, so
    // providersAreReportedAndUsed can write there directly. A failing QVERIFY returns from this
    // helper only: the failure is recorded, but the calling test goes on. The file is closed on
    // return, before the core is told to read it.
    void writeProfile(const QString& id, const QByteArray& text)
    {
        QDir(core->homePath()).mkpath(QStringLiteral("profiles/providers"));
        QFile file(core->homePath() + QStringLiteral("/profiles/") + id + QStringLiteral(".yaml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The order is fixed: initClash names the home folder, without which a stored profile cannot
    // be loaded, and the file must exist before updateConfig asks for it. Note that extra comes
    // before config here, the other way round from updateParams.
    void initAndLoad(const char* fixtureName, const Json& extra = Json::object(), const Json& config = Json::object())
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        writeProfile(QStringLiteral("p1"), fixture(fixtureName));
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("p1", config, extra))), Json(""));
    }
    // The reply is JSON text, empty as long as no profile is loaded. That case gives a null value
    // instead of a parse error, so tests can compare the state before and after a call.
    Json proxies()
    {
        const Json text = core->call(QStringLiteral("getProxies"));
        if (!text.is_string() || text.get<std::string>().empty())
            return Json();
        return Json::parse(text.get<std::string>());
    }

private slots:
    // Called by QtTest before every test function and every row.
    void init()
    {
        core = std::make_unique<CoreHarness>();
        QVERIFY(core->start(corePath()));
    }
    void cleanup() { core.reset(); }

    void flagReplies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Json>("data");
        QTest::addColumn<bool>("expected");
        QTest::newRow("getIsInit before initClash") << "getIsInit" << Json() << false;
        // initClash does not create the folder it is given; a path that does not exist is answered
        // with false.
        QTest::newRow("initClash of a missing folder") << "initClash" << Json("/nonexistent/orv") << false;
        QTest::newRow("initClash without a path") << "initClash" << Json() << false;
        QTest::newRow("setState") << "setState"
                                  << Json(params({{"vpn-props", Json::object()},
                                                  {"only-statistics-proxy", false},
                                                  {"current-profile-name", "Work"},
                                                  {"bypass-domain", Json::array()}}))
                                  << true;
        // Data that cannot be parsed is answered with false, in the same shape as any other reply
        // to this method.
        QTest::newRow("setState with garbage") << "setState" << Json("{not json") << false;
        QTest::newRow("forceGc") << "forceGc" << Json() << true;
        QTest::newRow("startListener") << "startListener" << Json() << true;
        QTest::newRow("stopListener") << "stopListener" << Json() << true;
        QTest::newRow("startLog") << "startLog" << Json() << true;
        QTest::newRow("stopLog") << "stopLog" << Json() << true;
        QTest::newRow("resetTraffic") << "resetTraffic" << Json() << true;
        QTest::newRow("closeConnections") << "closeConnections" << Json() << true;
        QTest::newRow("closeConnection of an unknown id") << "closeConnection" << Json("nope") << false;
    }
    void flagReplies()
    {
        QFETCH(QString, method);
        QFETCH(Json, data);
        QFETCH(bool, expected);
        // The comparison includes the JSON type: the text "true" would not equal the flag true.
        QCOMPARE(core->call(method, data), Json(expected));
    }

    void initClashMakesCoreReady()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(true));
    }

    void textReplies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Json>("data");
        QTest::addColumn<Json>("expected"); // a JSON document when the reply is JSON text
        QTest::newRow("getTraffic") << "getTraffic" << Json() << Json({{"up", 0}, {"down", 0}});
        QTest::newRow("getTotalTraffic") << "getTotalTraffic" << Json() << Json({{"up", 0}, {"down", 0}});
        QTest::newRow("getConnections")
            << "getConnections" << Json() << Json({{"downloadTotal", 0}, {"uploadTotal", 0}, {"connections", Json::array()}});
        // A proxy nobody knows still gets a regular answer, with its name and URL repeated and -1
        // in place of a delay, so the client needs no separate error path.
        QTest::newRow("asyncTestDelay of an unknown proxy")
            << "asyncTestDelay" << Json(params({{"proxy-name", "HK"}, {"timeout", 5000}, {"test-url", "http://127.0.0.1:9/"}}))
            << Json({{"name", "HK"}, {"url", "http://127.0.0.1:9/"}, {"value", -1}});
    }
    void textReplies()
    {
        QFETCH(QString, method);
        QFETCH(Json, data);
        QFETCH(Json, expected);
        const Json reply = core->call(method, data);
        QVERIFY2(reply.is_string(), reply.dump().c_str());
        // The text is parsed before it is compared, so the order of keys and the spacing do not
        // matter.
        QCOMPARE(Json::parse(reply.get<std::string>()), expected);
    }

    // Without a profile, the methods that read state answer with an empty text, and those that
    // would change something answer with the reason in words. No row calls initClash first.
    void emptyTextsBeforeAnyProfile_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("getProxies") << "getProxies" << Json() << "";
        QTest::newRow("getExternalProviders") << "getExternalProviders" << Json() << "";
        QTest::newRow("getExternalProvider") << "getExternalProvider" << Json("sub") << "";
        QTest::newRow("changeProxy") << "changeProxy" << Json(params({{"group-name", "GLOBAL"}, {"proxy-name", "DIRECT"}}))
                                     << "no profile is loaded";
        QTest::newRow("validateConfig of nothing") << "validateConfig" << Json() << "the profile text is missing";
        QTest::newRow("updateGeoData before initClash")
            << "updateGeoData" << Json(params({{"geo-type", "MMDB"}, {"geo-name", "geoip.metadb"}}))
            << "the core is not initialised: no home folder";
        // A named profile lies in the home folder, so it cannot be loaded yet. An empty profile id
        // needs no file and works without initClash, as emptyProfileHoldsDirect shows.
        QTest::newRow("updateConfig before initClash")
            << "updateConfig" << Json(params(updateParams("p1"))) << "the core is not initialised: no home folder";
    }
    void emptyTextsBeforeAnyProfile()
    {
        QFETCH(QString, method);
        QFETCH(Json, data);
        QFETCH(QString, expected);
        QCOMPARE(core->call(method, data), Json(expected.toStdString()));
    }

    // An empty id loads a configuration without any profile. It still has the GLOBAL group, with
    // DIRECT as its member and current choice. The providers are now an empty list, "[]", and no
    // longer the empty text given before a load.
    void emptyProfileHoldsDirect()
    {
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams(""))), Json(""));
        const Json all = proxies();
        QCOMPARE(all["GLOBAL"]["type"], Json("Selector"));
        QCOMPARE(all["GLOBAL"]["now"], Json("DIRECT"));
        QVERIFY(std::find(all["GLOBAL"]["all"].begin(), all["GLOBAL"]["all"].end(), Json("DIRECT")) != all["GLOBAL"]["all"].end());
        QCOMPARE(all["DIRECT"]["type"], Json("Direct"));
        QCOMPARE(core->call(QStringLiteral("getExternalProviders")), Json("[]"));
    }

    void groupsHaveTheClientShapes()
    {
        // The selection for Proxy must show up as its current member below. The entry for Gone,
        // which is not among the groups checked here, must not make the load fail.
        initAndLoad("valid.yaml", {{"selected-map", {{"Proxy", "JP-1"}, {"Gone", "X"}}}});
        const Json all = proxies();
        // GLOBAL lists the groups first, in profile order.
        const Json globalAll = all["GLOBAL"]["all"];
        // Only the first five members are compared; what follows the groups is left open.
        QCOMPARE(Json(std::vector<Json>(globalAll.begin(), globalAll.begin() + 5)),
                 Json({"Proxy", "Auto", "Fallback", "Balance", "Chain"}));
        const struct {
            const char* name;
            const char* type;
            // Empty for the load-balancing and relay groups, which report no single current
            // member.
            Json now;
        } expected[] = {{"Proxy", "Selector", "JP-1"}, {"Auto", "URLTest", "HK-1"},
                        // JP-1 asks for the legacy vmess header, which the core cannot speak: the first
                        // member it can speak stands in.
                        {"Fallback", "Fallback", "US-1"},
                        {"Balance", "LoadBalance", ""}, {"Chain", "Relay", ""}};
        for (const auto& e : expected) {
            const Json& g = all[e.name];
            QCOMPARE(g["name"], Json(e.name));
            QCOMPARE(g["type"], Json(e.type));
            QCOMPARE(g["now"], e.now);
            QVERIFY(g["all"].is_array());
            QVERIFY(g["hidden"].is_boolean());
            QVERIFY(g.contains("testUrl"));
            QVERIFY(g["icon"].is_string());
            // The client looks members up by name, so each name a group lists must have an entry
            // of its own in the same answer.
            for (const auto& member : g["all"])
                QVERIFY2(all.contains(member.get<std::string>()), member.dump().c_str());
        }
        QCOMPARE(all["Balance"]["hidden"], Json(true));
        QCOMPARE(all["Auto"]["testUrl"], Json("http://127.0.0.1:9/generate_204"));
        QCOMPARE(all["Proxy"]["icon"], Json("https://example.invalid/icon.png"));
        QCOMPARE(all["HK-1"]["type"], Json("Shadowsocks"));
        QCOMPARE(all["JP-1"]["type"], Json("Vmess"));
        QCOMPARE(all["US-1"]["type"], Json("Trojan"));
    }

    void changeProxy_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("error");
        QTest::newRow("selector") << "Proxy" << "US-1" << "";
        QTest::newRow("GLOBAL") << "GLOBAL" << "Auto" << "";
        QTest::newRow("not a member") << "Proxy" << "Nope" << "'Nope' is not a member of proxy group 'Proxy'";
        QTest::newRow("unknown group") << "Nope" << "HK-1" << "proxy group 'Nope' does not exist";
        // The core picks the member of such a group itself, so a switch is refused even though
        // JP-1 is named correctly.
        QTest::newRow("url-test group") << "Auto" << "JP-1"
                                        << "proxy group 'Auto' is a URLTest group: only Selector groups can be switched";
    }
    void changeProxy()
    {
        QFETCH(QString, group);
        QFETCH(QString, proxy);
        QFETCH(QString, error);
        initAndLoad("valid.yaml");
        const Json all = proxies();
        // A const JSON object must not be indexed with a key it lacks, so the unknown group is
        // checked for first and leaves this empty.
        const std::string before = all.contains(group.toStdString()) ? all[group.toStdString()].value("now", "") : "";
        QCOMPARE(core->call(QStringLiteral("changeProxy"),
                            params({{"group-name", group.toStdString()}, {"proxy-name", proxy.toStdString()}})),
                 Json(error.toStdString()));
        // A successful switch shows in the next getProxies; a refused one must leave the old
        // choice standing. For a group that does not exist there is nothing to compare.
        if (error.isEmpty())
            QCOMPARE(proxies()[group.toStdString()]["now"], Json(proxy.toStdString()));
        else if (!before.empty())
            QCOMPARE(proxies()[group.toStdString()]["now"], Json(before));
    }

    // A choice made by changeProxy survives an update marked as a patch, here a change of mode. A
    // full load of the same profile takes its choices from the selection map, so HK-1 replaces
    // US-1.
    void patchKeepsChoicesAndFullLoadTakesTheSelectionMap()
    {
        initAndLoad("valid.yaml");
        QCOMPARE(core->call(QStringLiteral("changeProxy"), params({{"group-name", "Proxy"}, {"proxy-name", "US-1"}})), Json(""));
        QCOMPARE(core->call(QStringLiteral("updateConfig"),
                            params(updateParams("p1", {{"mode", "global"}}, {{"is-patch", true}}))),
                 Json(""));
        QCOMPARE(proxies()["Proxy"]["now"], Json("US-1"));
        QCOMPARE(core->call(QStringLiteral("updateConfig"),
                            params(updateParams("p1", Json::object(), {{"selected-map", {{"Proxy", "HK-1"}}}}))),
                 Json(""));
        QCOMPARE(proxies()["Proxy"]["now"], Json("HK-1"));
    }

    void clientGroupsAndRulesJoinTheProfile()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        writeProfile(QStringLiteral("p1"), fixture("valid.yaml"));
        // Groups and rules can also come with the client's settings. The rule names the group from
        // the same settings, so both must be known before targets are checked.
        const Json config = {{"proxy-groups", {{{"name", "Mine"}, {"type", "select"}, {"proxies", {"US-1", "DIRECT"}}}}},
                             {"rule", {"DOMAIN,mine.example,Mine"}}};
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("p1", config))), Json(""));
        const Json all = proxies();
        QCOMPARE(all["Mine"]["type"], Json("Selector"));
        // The profile's own five groups take the places 0 to 4, so the client's group follows at
        // 5.
        QCOMPARE(all["GLOBAL"]["all"][5], Json("Mine"));
    }

    void updateConfigErrors_data()
    {
        QTest::addColumn<Json>("request");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << Json("{") << "the configuration parameters are not valid JSON";
        // The parameters must arrive as text. A bare number counts as missing, unlike text that is
        // not JSON.
        QTest::newRow("not text") << Json(42) << "the configuration parameters are missing";
        // The id becomes part of a file name, so one with path steps is refused before any file is
        // looked for.
        QTest::newRow("id that leaves the folder") << Json(params(updateParams("../../etc/passwd")))
                                                  << "invalid profile id '../../etc/passwd'";
        QTest::newRow("unknown profile") << Json(params(updateParams("missing")))
                                         << "profile 'missing' not found (profiles/missing.yaml)";
        // Values are compared with regard to case: "Rule" is not "rule".
        QTest::newRow("mode spelled wrong") << Json(params(updateParams("p1", {{"mode", "Rule"}})))
                                            << "config.mode `Rule` is not one of the supported values: rule, global, direct";
        QTest::newRow("port as text") << Json(params(updateParams("p1", {{"mixed-port", "7890"}})))
                                      << "config.mixed-port must be a number";
        // Errors in what the client adds begin with "config", which tells them apart from errors
        // in the profile; those give a line number.
        QTest::newRow("client group with an unknown member")
            << Json(params(updateParams("p1", {{"proxy-groups", {{{"name", "G"}, {"type", "select"}, {"proxies", {"Nope"}}}}}})))
            << "config proxy-groups[0] 'G': member 'Nope' is neither a proxy nor a proxy group";
        QTest::newRow("client rule with an unknown target") << Json(params(updateParams("p1", {{"rule", {"MATCH,Nope"}}})))
                                                            << "config rule[0]: target 'Nope' is neither a proxy nor a proxy group";
    }
    void updateConfigErrors()
    {
        QFETCH(Json, request);
        QFETCH(QString, error);
        // A good configuration runs first, so there is a state that the refused request could
        // damage.
        initAndLoad("valid.yaml");
        const Json before = proxies();
        QCOMPARE(core->call(QStringLiteral("updateConfig"), request), Json(error.toStdString()));
        // A refused configuration leaves the running one as it was.
        QCOMPARE(proxies(), before);
    }

    void brokenProfileIsRefused()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        writeProfile(QStringLiteral("bad"), fixture("group-loop.yaml"));
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("bad"))),
                 Json("line 2: proxy-groups[0] 'One': proxy group contains itself (One -> Two -> One)"));
        // No profile was running before, so after the refusal there is still none.
        QCOMPARE(core->call(QStringLiteral("getProxies")), Json(""));
    }

    // The profile text itself is sent, not an id, so no home folder is needed. Errors name the
    // line and the entry, since users see them when a subscription fails.
    void validateConfig_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("error");
        QTest::newRow("valid") << "valid.yaml" << "";
        QTest::newRow("providers") << "providers.yaml" << "";
        QTest::newRow("YAML syntax") << "syntax-error.yaml" << "line 3, column 13: YAML syntax error: end of map flow not found";
        // Subscriptions repeat names: the first is kept (with a warning), the profile stands.
        QTest::newRow("duplicate proxy") << "duplicate-proxy.yaml" << "";
        QTest::newRow("unknown member")
            << "unknown-member.yaml" << "line 5: proxy-groups[1] 'Auto': member 'Missing' is neither a proxy nor a proxy group";
        QTest::newRow("unknown group type")
            << "unknown-group-type.yaml"
            << "line 5: proxy-groups[0] 'Proxy': unsupported group type 'smart' (supported: select, url-test, fallback, load-balance, relay)";
        QTest::newRow("unknown rule target")
            << "unknown-rule-target.yaml" << "line 7: rules[1]: target 'Nowhere' is neither a proxy nor a proxy group";
        QTest::newRow("group loop") << "group-loop.yaml"
                                    << "line 2: proxy-groups[0] 'One': proxy group contains itself (One -> Two -> One)";
        // An entry that cannot be used stays listed, unusable, and the profile stands.
        QTest::newRow("port out of range") << "bad-port.yaml" << "";
        QTest::newRow("unknown rule type") << "unknown-rule-type.yaml"
                                           << "line 3: rules[1] 'DOMAINS,example.com,DIRECT': unknown rule type 'DOMAINS'";
        QTest::newRow("provider path outside home")
            << "provider-path-escape.yaml"
            << "line 4: proxy-providers 'sub': 'path' must be a relative path inside the home folder";
        QTest::newRow("WebSocket settings not a mapping")
            << "bad-ws-opts.yaml" << "line 8: proxies[0] 'A': 'ws-opts' must be a mapping";
        QTest::newRow("WebSocket headers not a mapping")
            << "bad-ws-headers.yaml" << "line 10: proxies[0] 'A' ws-opts: 'headers' must be a mapping";
        QTest::newRow("not a mapping")
            << "not-a-mapping.yaml" << "line 1: a profile must be a YAML mapping of settings, proxies, proxy-groups and rules";
    }
    void validateConfig()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, error);
        // Inside this function the name fixture is the column's variable and hides the free
        // function, so the text is read through fixture_text().
        QCOMPARE(core->call(QStringLiteral("validateConfig"), fixture_text(fixture)), Json(error.toStdString()));
    }

    // Profiles far beyond any real one are refused before their YAML tree is built, and the
    // memory of the check is given back; long rule lists stay readable.
    void oversizedProfilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("error"); // the end of the answer
        QByteArray proxies = "proxies:\n";
        proxies.reserve(44 * 1024 * 1024);
        // About 55 bytes each, some 37 MiB together: under the 48 MiB bound on size, so it is the
        // number of proxies that is refused.
        for (int i = 0; i < 700000; ++i)
            proxies += "- {name: p" + QByteArray::number(i) + ", type: ss, server: 10.0.0.1, port: 1}\n";
        QTest::newRow("700,000 proxies") << proxies << "the profile holds more than 20,000 proxies; no real subscription comes near that";
        QByteArray members = "proxy-groups:\n- {name: G, type: select, proxies: [";
        // Over a million values in a little more than 2 MiB of text, which shows that a bound on
        // size alone would not do.
        for (int i = 0; i < 1100000; ++i)
            members += "a,";
        members += "a]}\n";
        QTest::newRow("a million values") << members << "the profile holds more than 1,000,000 values; no real profile comes near that";
        // One long comment: it holds hardly any values, so only the size can be the reason.
        QTest::newRow("over 48 MiB") << QByteArray("rules:\n") + QByteArray(49 * 1024 * 1024, '#')
                                     << "the profile is larger than 48 MiB; no real profile comes near that";
        QByteArray rules = "rules:\n";
        for (int i = 0; i < 250000; ++i)
            rules += "- DOMAIN-SUFFIX,site" + QByteArray::number(i) + ".example,DIRECT\n";
        QTest::newRow("250,000 rules") << rules << "";
    }
    void oversizedProfilesAreRefused()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, error);
        // Checking texts of this size takes far longer than a usual request, hence the timeout of
        // a minute.
        const Json reply = core->call(QStringLiteral("validateConfig"), profile.toStdString(), 60000);
        QVERIFY2(reply.is_string(), reply.dump().c_str());
        QVERIFY2(reply.get<std::string>().ends_with(error.toStdString()), reply.dump().c_str());
        // The core still answers after the check. The flag is false because initClash was never
        // called, not because of the profile.
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(false));
        if (!coreMemoryIsMeasured)
            return;
        // The peak while it was checked, and what is left once it is answered.
        const qint64 peakKiB = core->memoryKiB("VmHWM:");
        // The peak must stay under 1 GiB, given in KiB as /proc reports it. A value of 0 would
        // mean that nothing could be read.
        QVERIFY2(peakKiB > 0 && peakKiB < 1024 * 1024, qPrintable(QString::number(peakKiB)));
        // Polled, because memory may be handed back a little after the answer has been sent.
        QTRY_VERIFY_WITH_TIMEOUT(core->memoryKiB("VmRSS:") < 100 * 1024, orv::test::scaled(5000));
    }

    void providersAreReportedAndUsed()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        writeProfile(QStringLiteral("p1"), fixture("providers.yaml"));
        QFile sub(core->homePath() + QStringLiteral("/profiles/providers/sub.yaml"));
        QVERIFY(sub.open(QIODevice::WriteOnly));
        sub.write(fixture("provider-sub.yaml"));
        // The object lives on to the end of the test, so without this the text could still sit in
        // its buffer when the core reads the file.
        sub.close();
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("p1"))), Json(""));

        std::vector<Json> loaded = core->events("loaded");
        // Three of the four providers report that they are loaded. The fourth, "remote", comes
        // over HTTP and is listed with a count of 0 below.
        QCOMPARE(Json(loaded), Json({"sub", "inline", "ads"}));

        const Json list = Json::parse(core->call(QStringLiteral("getExternalProviders")).get<std::string>());
        QCOMPARE(list.size(), std::size_t(4));
        for (const auto& p : list) {
            for (const char* key : {"name", "type", "path", "count", "subscription-info", "isUpdating", "vehicle-type", "update-at"})
                QVERIFY2(p.contains(key), key);
        }
        const Json sub1 = Json::parse(core->call(QStringLiteral("getExternalProvider"), "sub").get<std::string>());
        QCOMPARE(sub1["type"], Json("Proxy"));
        QCOMPARE(sub1["vehicle-type"], Json("File"));
        QCOMPARE(sub1["count"], Json(3));
        const Json remote = Json::parse(core->call(QStringLiteral("getExternalProvider"), "remote").get<std::string>());
        QCOMPARE(remote["vehicle-type"], Json("HTTP"));
        QCOMPARE(remote["count"], Json(0));
        const Json ads = Json::parse(core->call(QStringLiteral("getExternalProvider"), "ads").get<std::string>());
        QCOMPARE(ads["type"], Json("Rule"));
        QCOMPARE(ads["count"], Json(2));
        // An unknown name is answered with an empty text, not with an error.
        QCOMPARE(core->call(QStringLiteral("getExternalProvider"), "nope"), Json(""));

        const Json all = proxies();
        // The group's own member comes first, followed by those of its providers in order.
        QCOMPARE(all["Proxy"]["all"], Json({"Local", "HK-sub-1", "HK-sub-2", "SG-sub-1", "Inline-1"}));
        QCOMPARE(all["HK"]["all"], Json({"HK-sub-1", "HK-sub-2"}));
        QCOMPARE(all["Inline-1"]["type"], Json("Vless"));
    }

    void malformedInputIsSurvived_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("garbage") << QByteArray("this is not json\n") << "not valid JSON";
        QTest::newRow("array") << QByteArray("[1,2,3]\n") << "not a JSON object";
        QTest::newRow("no method") << QByteArray("{\"id\":\"x\"}\n") << "without a method";
        QTest::newRow("no id") << QByteArray("{\"method\":\"getIsInit\"}\n") << "without an id";
        QTest::newRow("unknown method") << QByteArray("{\"method\":\"fly\",\"data\":null,\"id\":\"fly#1\"}\n")
                                        << "unknown method 'fly'";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"method\":\"getIsInit\",\"id\":\"\xff\xfe\"}\n") << "not valid JSON";
        QTest::newRow("cut off line") << QByteArray("{\"method\":\"getIsInit\",\"id\":\n") << "not valid JSON";
    }
    void malformedInputIsSurvived()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        // Warnings reach the client only while logging is on, so it has to be switched on before
        // the bad line is sent.
        QCOMPARE(core->call(QStringLiteral("startLog")), Json(true));
        core->sendRaw(bytes);
        // Requests are handled in order, so once this one is answered the bad line has been dealt
        // with and its warning has arrived.
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(false));
        bool found = false;
        for (const auto& log : core->events("log")) {
            if (QString::fromStdString(log.value("Payload", "")).contains(logged))
                found = log.value("LogLevel", "") == "warning";
        }
        QVERIFY2(found, qPrintable(logged));
        // Only the two good requests were answered.
        QCOMPARE(core->replies().size(), std::size_t(2));
    }

    // A method that fails inside is answered with the reason, and the core goes on: here the
    // load runs out of memory (the core's address space held to a little over what it uses).
    void aFailingMethodIsAnswered()
    {
        if (!coreMemoryIsMeasured)
            QSKIP("the sanitizers reserve more address space than a limit can leave");
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        QByteArray rules = "rules:\n";
        for (int i = 0; i < 250000; ++i)
            rules += "- DOMAIN-SUFFIX,site" + QByteArray::number(i) + ".example,DIRECT\n";
        writeProfile(QStringLiteral("big"), rules);
        const auto pid = static_cast<pid_t>(core->process().processId());
        // The size of the address space, not of the memory in use, because that is what RLIMIT_AS
        // holds down.
        const qint64 usedKiB = core->memoryKiB("VmSize:");
        QVERIFY(usedKiB > 0);
        rlimit held {};
        QCOMPARE(::prlimit(pid, RLIMIT_AS, nullptr, &held), 0);
        rlimit tight = held;
        // The limit is in bytes and the reading in KiB: with 100,000 KiB in use, 16 MiB on top
        // gives 116,384 KiB, or 119,177,216 bytes. Only the soft limit is lowered, so it can be
        // raised again without special rights.
        tight.rlim_cur = static_cast<rlim_t>(usedKiB + 16 * 1024) * 1024;
        QCOMPARE(::prlimit(pid, RLIMIT_AS, &tight, nullptr), 0);
        const Json reply = core->call(QStringLiteral("updateConfig"), params(updateParams("big")), 30000);
        // Put back before the reply is checked, so that the requests below run with the memory
        // they had before.
        QCOMPARE(::prlimit(pid, RLIMIT_AS, &held, nullptr), 0);
        QVERIFY2(reply.is_string() && reply.get<std::string>().starts_with("updateConfig failed: "), reply.dump().c_str());
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(true));
        // The same profile now loads, so the shortage of memory was the only thing wrong.
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("big")), 30000), Json(""));
    }

    // Values nested far deeper than anything the client sends: the parse survives them, but
    // copying and writing a value recurse. The request is answered with the reason, and the
    // core goes on answering.
    void deepRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("answer");
        const int depth = 100000;
        // The brackets balance, so this is valid JSON, and the refusal has to come from its depth.
        const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
        QTest::newRow("request data") << QByteArray(R"({"method":"changeProxy","data":)" + deep + R"(,"id":"deep"})")
                                      << "the request is nested deeper than 256 levels";
        // The deep value comes before the id and the method, yet the reply must carry the id
        // "deep". The reader therefore has to get past the value to learn whom to answer.
        QTest::newRow("data before the id") << QByteArray(R"({"data":{"a":)" + deep + R"(},"method":"getIsInit","id":"deep"})")
                                            << "the request is nested deeper than 256 levels";
        const Json config = {{"profile-id", ""}, {"config", {{"rule", "DEEP"}}}};
        QByteArray text = QByteArray::fromStdString(config.dump());
        // The deep value is put in as text. Building it as Json and dumping it would recurse
        // 100,000 levels in the test itself.
        text.replace("\"DEEP\"", deep);
        QTest::newRow("configuration parameters")
            << QByteArray(R"({"method":"updateConfig","data":)" + QByteArray::fromStdString(Json(text.toStdString()).dump()) +
                          R"(,"id":"deep"})")
            << "the configuration parameters are nested deeper than 256 levels";
    }
    void deepRequestsAreRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, answer);
        core->sendRaw(line + '\n');
        const auto reply = core->reply(QStringLiteral("deep"), 30000);
        QVERIFY(reply.has_value());
        QCOMPARE((*reply)["data"], Json(answer.toStdString()));
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(false));
    }

    void lineEndings_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void lineEndings()
    {
        QFETCH(QByteArray, ending);
        // Both requests go out in a single write, so the core has to find the boundary by the line
        // ending alone. The spaces around the second one must not matter.
        core->sendRaw(QByteArray(R"({"method":"forceGc","data":null,"default-value":false,"id":"a"})") + ending +
                      QByteArray(R"(  {"method":"getIsInit","data":null,"default-value":false,"id":"b"}  )") + ending);
        QVERIFY(core->reply(QStringLiteral("a")).has_value());
        QVERIFY(core->reply(QStringLiteral("b")).has_value());
    }

    void splitUtf8Write()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        writeProfile(QStringLiteral("p1"), QByteArray("proxies:\n  - {name: \"Zürich ✈\", type: ss, server: 198.51.100.1, port: 1}\n"));
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("p1"))), Json(""));
        // Written out by hand, because call() sends a request whole and this one has to be cut in
        // the middle.
        const Json request = {{"method", "changeProxy"},
                              {"data", params({{"group-name", "GLOBAL"}, {"proxy-name", "Zürich ✈"}})},
                              {"default-value", ""},
                              {"id", "split"}};
        const QByteArray line = QByteArray::fromStdString(request.dump()) + '\n';
        // If the byte were not found, indexOf would give -1 and the cut would be 0, which the next
        // line catches.
        const auto cut = line.indexOf("\xc3") + 1; // inside the two bytes of ü
        QVERIFY(cut > 0);
        core->sendRaw(line.left(cut));
        // The core must wait for the rest of the line. An answer within these 300 ms would mean it
        // had tried to read half a request.
        QVERIFY(!core->reply(QStringLiteral("split"), 300).has_value());
        core->sendRaw(line.mid(cut));
        const auto reply = core->reply(QStringLiteral("split"));
        QVERIFY(reply.has_value());
        QCOMPARE((*reply)["data"], Json(""));
        // The name came through with both halves of the character joined, as the choice could not
        // have been found otherwise.
        QCOMPARE(proxies()["GLOBAL"]["now"], Json("Zürich ✈"));
    }

    void oversizedLineIsDropped()
    {
        QCOMPARE(core->call(QStringLiteral("startLog")), Json(true));
        // Sixteen bytes over 64 MiB, without a line ending; that is sent separately, so the limit
        // has to act while the line is still open.
        QByteArray huge(64 * 1024 * 1024 + 16, 'x');
        core->sendRaw(huge);
        core->sendRaw("\n");
        // The newline closes the dropped line, and this request must be read as a fresh one. The
        // long timeout leaves time for the 64 MiB to pass through the socket.
        QCOMPARE(core->call(QStringLiteral("getIsInit"), Json(), 60000), Json(false));
        bool found = false;
        for (const auto& log : core->events("log"))
            found = found || QString::fromStdString(log.value("Payload", "")).contains(QStringLiteral("longer than the limit"));
        QVERIFY(found);
    }

    // initClash serves as a source of log lines: each call writes one while logging is on. It is
    // called before startLog, between the two and after stopLog, and only the middle call may
    // leave an event, so the count is 1 at both checks.
    void logsFlowOnlyBetweenStartAndStop()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        QVERIFY(core->events("log").empty());
        QCOMPARE(core->call(QStringLiteral("startLog")), Json(true));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        QCOMPARE(core->events("log").size(), std::size_t(1));
        QCOMPARE(core->events("log")[0]["LogLevel"], Json("info"));
        QVERIFY(core->events("log")[0]["Payload"].is_string());
        QCOMPARE(core->call(QStringLiteral("stopLog")), Json(true));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        QCOMPARE(core->events("log").size(), std::size_t(1));
    }

    void automaticChecksReportDelays()
    {
        // A port of its own: the profile's 7890 may be taken by anything else on the machine.
        initAndLoad("valid.yaml", Json::object(), {{"mixed-port", orvtest::freePort()}});
        // A delay test is answered by its reply only.
        core->call(QStringLiteral("asyncTestDelay"), params({{"proxy-name", "HK-1"}, {"timeout", 100}, {"test-url", "http://127.0.0.1:9/"}}));
        QVERIFY(core->events("delay").empty());
        // The automatic checks begin with the listener, and unlike a requested test they report by
        // events.
        QCOMPARE(core->call(QStringLiteral("startListener")), Json(true));
        QTRY_VERIFY_WITH_TIMEOUT(core->events("delay").size() >= 2, 10000);
        const auto delays = core->events("delay");
        // The URL is the group's own test address, not the one used in the request above, which
        // shows where the event came from.
        QCOMPARE(delays[0], Json({{"name", "HK-1"}, {"url", "http://127.0.0.1:9/generate_204"}, {"value", -1}}));
        QCOMPARE(delays[1]["name"], Json("JP-1"));
        QCOMPARE(core->call(QStringLiteral("stopListener")), Json(true));
    }

    void geoDataDownload_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error"); // the start of the reply
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("direct") << "MMDB" << "geoip.metadb" << "/geo.db" << "" << testMmdb();
        // The redirect names only a path, so the core has to complete it with the server it came
        // from.
        QTest::newRow("redirected") << "MMDB" << "geoip.metadb" << "/moved" << "" << testMmdb();
        QTest::newRow("ASN database") << "ASN" << "ASN.mmdb" << "/geo.db" << "" << testMmdb();
        QTest::newRow("GeoIp list") << "GeoIp" << "GeoIP.dat" << "/geo.dat" << "" << testDat();
        // The same small list is accepted as either kind of .dat file.
        QTest::newRow("GeoSite list") << "GeoSite" << "GeoSite.dat" << "/geo.dat" << "" << testDat();
        // Only a file that opens as its kind of database replaces the old one.
        QTest::newRow("text instead of a MaxMind DB")
            << "MMDB" << "geoip.metadb" << "/text" << "the downloaded file is refused: not a MaxMind database" << QByteArray("OLD");
        QTest::newRow("text instead of an ASN database")
            << "ASN" << "ASN.mmdb" << "/text" << "the downloaded file is refused: not a MaxMind database" << QByteArray("OLD");
        QTest::newRow("a MaxMind DB instead of a GeoIp list")
            << "GeoIp" << "GeoIP.dat" << "/geo.db" << "the downloaded file is refused: not a GeoIp database" << QByteArray("OLD");
        QTest::newRow("text instead of a GeoSite list")
            << "GeoSite" << "GeoSite.dat" << "/text" << "the downloaded file is refused: not a GeoSite database" << QByteArray("OLD");
        QTest::newRow("missing keeps the old file")
            << "MMDB" << "geoip.metadb" << "/missing" << "download from 127.0.0.1 failed: HTTP status 404" << QByteArray("OLD");
        // Every part of a reply is bounded: one that breaks a bound is refused and the old file stays.
        QTest::newRow("chunked with trailers") << "MMDB" << "geoip.metadb" << "/raw/chunked-with-trailers" << "" << testMmdb();
        // The replies name the host but not the whole URL.
        const QString failed = QStringLiteral("download from 127.0.0.1 failed: ");
        const QString header = failed + QStringLiteral("the reply's header is longer than 32 KiB");
        const QString line = failed + QStringLiteral("a chunk-size line or the trailers of the reply are longer than 64 KiB");
        // Each kind names three things at once: the row, the reply built by rawReply() and the
        // path. As a path its spaces become hyphens, so "large body" is served at /raw/large-body.
        for (const auto& [kind, error] : std::initializer_list<std::pair<const char*, QString>>{{"long status line", header}, {"long header line", header},
                 {"long header block", header}, {"long trailers", line}, {"long chunk size line", line},
                 {"long chunk extension", failed + QStringLiteral("a chunk-size line of the reply is malformed")},
                 {"huge chunk size", failed + QStringLiteral("the reply is malformed")},
                 {"large body", failed + QStringLiteral("the file is larger than 128 MiB")}})
            QTest::newRow(kind) << "MMDB" << "geoip.metadb" << QStringLiteral("/raw/") + QString::fromLatin1(kind).replace(u' ', u'-') << error << QByteArray("OLD");
        // The body goes to the file as it comes: a reply that never ends costs no memory and
        // stops at the kind's bound.
        QTest::newRow("endless chunked body") << "GeoSite" << "GeoSite.dat" << "/endless"
                                              << failed + QStringLiteral("the file is larger than 128 MiB") << QByteArray("OLD");
        QTest::newRow("unknown type") << "Weather" << "geoip.metadb" << "/geo.db"
                                      << "unknown geo-data type 'Weather' (supported: MMDB, ASN, GeoIp, GeoSite)" << QByteArray("OLD");
        QTest::newRow("name with a folder") << "MMDB" << "../geoip.metadb" << "/geo.db"
                                            << "invalid geo-data file name '../geoip.metadb'" << QByteArray("OLD");
    }
    void geoDataDownload()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(QByteArray, content);
        TinyHttpServer http;
        // Turns the path back into the kind: "/raw/" is 5 characters, and the hyphens become
        // spaces again. A kind may therefore not contain a hyphen itself.
        if (path.startsWith(QStringLiteral("/raw/")))
            http.serveRaw(path.toUtf8(), rawReply(path.mid(5).replace(u'-', u' ').toUtf8()));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        // The old file whose survival is checked. For the name with a folder it is the plain
        // geoip.metadb, as "../geoip.metadb" would lie outside the home folder.
        QFile old(core->homePath() + QStringLiteral("/") + (name.contains(QLatin1Char('/')) ? QStringLiteral("geoip.metadb") : name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("OLD");
        old.close();
        // Made for every row but used by one; in the others its destructor wakes the waiting
        // thread.
        EndlessChunks endless;
        const std::string url = (path == QStringLiteral("/endless") ? endless.url() : http.url(path.toUtf8().constData())).toStdString();
        // All four kinds get the same address, so the row's type alone decides how the file is
        // checked. An empty profile id is enough to carry these settings.
        const Json config = {{"geox-url", {{"mmdb", url}, {"asn", url}, {"geoip", url}, {"geosite", url}}}};
        QCOMPARE(core->call(QStringLiteral("updateConfig"), params(updateParams("", config))), Json(""));
        // An endless reply runs to the kind's 128 MiB bound: on two busy cores that takes a while.
        const Json reply = core->call(QStringLiteral("updateGeoData"),
                                      params({{"geo-type", type.toStdString()}, {"geo-name", name.toStdString()}}), 120000);
        QVERIFY2(reply.is_string(), reply.dump().c_str());
        if (error.isEmpty())
            QCOMPARE(reply, Json(""));
        else
            QVERIFY2(reply.get<std::string>().rfind(error.toStdString(), 0) == 0, reply.dump().c_str());
        // Opened again by name, so it reads whatever file stands there now, whether replaced or
        // kept.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), content);
        // Nothing is left behind next to it.
        QCOMPARE(QDir(core->homePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        const qint64 peakKiB = core->memoryKiB("VmHWM:");
        // The endless row passes 128 MiB through the core, and the peak of the whole process must
        // still stay under 150 MiB.
        QVERIFY2(!coreMemoryIsMeasured || (peakKiB > 0 && peakKiB < 150 * 1024), qPrintable(QString::number(peakKiB)));
    }

    // Only the link is cut; the process lives on and connects again by itself. The flag is still
    // true afterwards, so the state belongs to the process and not to the connection.
    void reconnectsAndKeepsState()
    {
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        core->dropConnection();
        QVERIFY(core->waitForConnection());
        QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(true));
    }

    // With the server gone there is nothing left to reconnect to, and the core must give up by
    // itself, in the normal way and not by a crash.
    void exitsWhenTheLinkStaysDown()
    {
        core->closeServer();
        QVERIFY(core->process().waitForFinished(orv::test::scaled(15000)));
        QCOMPARE(core->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(core->process().exitCode(), 0);
    }

    // terminate() sends SIGTERM, which would by default kill the process. A normal exit with code
    // 0 shows that the core handles it.
    void stopsOnSigterm()
    {
        core->process().terminate();
        QVERIFY(core->process().waitForFinished(orv::test::scaled(10000)));
        QCOMPARE(core->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(core->process().exitCode(), 0);
    }

    void exitsWithItsParent()
    {
        // The core is started by a shell that is then killed: the core must not stay behind.
        QProcess shell;
        // The core's path and the socket are passed as $0 and $1, so neither needs quoting inside
        // the script. The shell starts the core in the background, prints its process id and
        // waits, which keeps it alive as the parent.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" & echo $!; wait"), corePath(), core->socketPath() + QStringLiteral(".2")});
        // Serve the second core on its own socket so it stays connected.
        QLocalServer server;
        QVERIFY(server.listen(core->socketPath() + QStringLiteral(".2")));
        QVERIFY(shell.waitForStarted());
        QVERIFY(shell.waitForReadyRead(orv::test::scaled(10000)));
        const qint64 pid = shell.readLine().trimmed().toLongLong();
        QVERIFY(pid > 0);
        // The shell is killed only once the core is connected. A core that was still starting
        // could end for other reasons.
        QVERIFY(server.waitForNewConnection(orv::test::scaled(10000)));
        ::kill(static_cast<pid_t>(shell.processId()), SIGKILL);
        QVERIFY(shell.waitForFinished(orv::test::scaled(10000)));
        // The core is not a child of this test, so it cannot be waited for and is looked up in
        // /proc until it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("two") << QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")};
        QTest::newRow("empty") << QStringList{QString()};
        // At 205 characters, this is longer than the path a Unix socket address can hold.
        QTest::newRow("too long") << QStringList{QStringLiteral("/tmp/") + QString(200, QLatin1Char('a'))};
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(corePath(), arguments);
        QVERIFY(p.waitForFinished(orv::test::scaled(10000)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // A refusal has to be an ordinary exit with an error code and a message on standard error.
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!p.readAllStandardError().isEmpty());
    }

private:
    // Wraps the fixture's text as a JSON string, which is the form validateConfig takes it in.
    static Json fixture_text(const QString& name) { return Json(fixture(name.toUtf8().constData()).toStdString()); }
};

ORV_TEST_GUILESS_MAIN_SHARDED(TarnvikCoreTest)
#include "tst_tarnvikcore.moc"
