#pragma once

// The steps the traffic tests take the same way: the tools they need, ss-server as a process,
// a fresh core with a profile in force on a mixed port, and the calls they make to it.

#include "CoreHarness.h"
#include "DataPlaneKit.h"
#include "support/TestTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

Q_DECLARE_METATYPE(dataplane::Via)

namespace dataplane {

// Why the test cannot run: the first of tools that is not installed; "" when all are.
inline QString missingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool));
    }
    return {};
}

// Ends a server the test started, by force when it does not go.
inline void stopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(orv::test::scaled(3000)))
        p.kill();
    p.waitForFinished(orv::test::scaled(1000));
}

// ss-server on port with password secret-ss; its outgoing connections come from via, so the
// origin can tell them apart. The caller waits for the port once its other servers started.
inline bool startSsServer(QProcess& p, quint16 port, const char* cipher, const char* via)
{
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ss-server"),
            {QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-k"),
             QStringLiteral("secret-ss"), QStringLiteral("-m"), QLatin1String(cipher), QStringLiteral("-b"), QLatin1String(via),
             QStringLiteral("-t"), QStringLiteral("60")});
    return p.waitForStarted();
}

// tinyproxy on port with its config in folder, its outgoing connections from via; with
// basicAuth ("user password") it asks its clients for them. The caller waits for the port.
inline bool startTinyproxy(QProcess& p, const QString& folder, quint16 port, const char* via, const char* basicAuth = nullptr)
{
    const QString conf = folder + QStringLiteral("/tinyproxy.conf");
    QString text = QStringLiteral("Port %1\nListen 127.0.0.1\nBind %2\nTimeout 30\nMaxClients 100\nAllow 127.0.0.1\n"
                                  "DisableViaHeader Yes\nLogLevel Critical\n")
                       .arg(port)
                       .arg(QLatin1String(via));
    if (basicAuth)
        text += QStringLiteral("BasicAuth %1\n").arg(QLatin1String(basicAuth));
    if (!writeAll(conf, text.toUtf8()))
        return false;
    p.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    return p.waitForStarted();
}

// microsocks on port, its outgoing connections from via; with user and password it asks for
// them. The caller waits for the port.
inline bool startMicrosocks(QProcess& p, quint16 port, const char* via, const char* user = nullptr, const char* password = nullptr)
{
    QStringList args{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-b"), QLatin1String(via)};
    if (user && password)
        args << QStringLiteral("-u") << QLatin1String(user) << QStringLiteral("-P") << QLatin1String(password);
    p.start(QStringLiteral("microsocks"), args);
    return p.waitForStarted();
}

// Starts the core and gives it its home; "" when it took it, else what went wrong.
inline QString startCore(CoreHarness& core)
{
    if (!core.start(corePath()))
        return QStringLiteral("the core does not start");
    if (core.call(QStringLiteral("initClash"), core.homePath().toStdString()) != CoreHarness::Json(true))
        return QStringLiteral("initClash failed");
    return {};
}

// Writes a profile as the app does, into the core's profiles folder under id.
inline bool writeProfile(CoreHarness& core, const QString& id, const QByteArray& text)
{
    QDir(core.homePath()).mkpath(QStringLiteral("profiles"));
    return writeAll(core.homePath() + QStringLiteral("/profiles/") + id + QStringLiteral(".yaml"), text);
}

// The configuration of the proxy tests: every connection through the GLOBAL selection.
inline CoreHarness::Json globalConfig(quint16 mixedPort)
{
    return {{"mixed-port", mixedPort}, {"mode", "global"}, {"hosts", CoreHarness::Json::object()}};
}

// Puts profileId with config in force; the core's error, "" when it took them.
inline std::string updateConfig(CoreHarness& core, const std::string& profileId, const CoreHarness::Json& config,
                                const CoreHarness::Json& extraParams = CoreHarness::Json::object())
{
    using Json = CoreHarness::Json;
    Json p = {{"is-patch", false}, {"selected-map", Json::object()}, {"override-dns", false}, {"test-url", ""}};
    p.update(extraParams);
    const Json reply =
        core.call(QStringLiteral("updateConfig"), Json{{"profile-id", profileId}, {"config", config}, {"params", p}}.dump());
    return reply.is_string() ? reply.get<std::string>() : std::string("(no reply)");
}

// Opens the mixed port, with the log streaming first so that a test can look for its lines.
inline bool startListening(CoreHarness& core)
{
    core.call(QStringLiteral("startLog"));
    return core.call(QStringLiteral("startListener")) == CoreHarness::Json(true);
}

// For init: a fresh core in core with profile (saved as profileId) in force, under the
// configuration config gives once mixedPort is chosen, and listening.
inline void setUpCore(std::unique_ptr<CoreHarness>& core, quint16& mixedPort, const std::string& profileId, const QByteArray& profile,
                      const std::function<CoreHarness::Json()>& config)
{
    core = std::make_unique<CoreHarness>();
    const QString failed = startCore(*core);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(writeProfile(*core, QString::fromStdString(profileId), profile));
    mixedPort = static_cast<quint16>(freePort());
    QCOMPARE(updateConfig(*core, profileId, config()), std::string());
    QVERIFY(startListening(*core));
}

inline CoreHarness::Json selectGlobal(CoreHarness& core, const QString& proxy)
{
    return core.call(QStringLiteral("changeProxy"),
                     CoreHarness::Json{{"group-name", "GLOBAL"}, {"proxy-name", proxy.toStdString()}}.dump());
}

// The delay test's value: milliseconds, -1 when it failed; -2 when no reply came.
// timeoutMs is the core's limit on the test; it takes the time factor too, since the core's own
// work (a handshake, a relay) slows down with the machine, and a test that expects a reason
// other than the timer must not meet the timer first. The wait for the reply outlasts it.
inline int delayOf(CoreHarness& core, const std::string& proxy, const QString& url, int timeoutMs)
{
    const int limit = orv::test::scaled(timeoutMs);
    const CoreHarness::Json d =
        core.callJson(QStringLiteral("asyncTestDelay"),
                      CoreHarness::Json{{"proxy-name", proxy}, {"timeout", limit}, {"test-url", url.toStdString()}}.dump(),
                      limit + 10000);
    return d.value("value", -2);
}

// A row of a routes test: the peer the origin saw (empty: refused), the first of the
// connection's chain, and for a refused one part of its log line.
struct RouteCase {
    const char* proxy;
    const char* expected;
    const char* leaf;
    const char* logged;
};

enum class RefusalsOnce { No, OverSocks };

// The routes rows, each through the mixed port as http proxy and as socks5; with OverSocks a
// refused proxy's row runs through socks5 alone.
template <std::size_t N>
void addRouteRows(const RouteCase (&cases)[N], RefusalsOnce once = RefusalsOnce::No)
{
    QTest::addColumn<Via>("via");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("leaf");
    QTest::addColumn<QString>("logged");
    const struct {
        const char* name;
        Via via;
    } vias[] = {{"http", Via::Http}, {"socks5", Via::Socks}};
    for (const auto& c : cases) {
        for (const auto& v : vias) {
            if (once == RefusalsOnce::OverSocks && *c.expected == '\0' && v.via != Via::Socks)
                continue;
            QTest::addRow("%s: %s", v.name, c.proxy) << v.via << QString::fromLatin1(c.proxy) << QByteArray(c.expected)
                                                     << QString::fromLatin1(c.leaf) << QString::fromLatin1(c.logged);
        }
    }
}

// The one connection announced since the events were cleared went out through leaf, chosen
// by GLOBAL.
inline void checkOnlyRequest(CoreHarness& core, const QString& leaf)
{
    QTRY_VERIFY_WITH_TIMEOUT(!core.events("request").empty(), 5000);
    const auto requests = core.events("request");
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests.front()["chains"].front(), CoreHarness::Json(leaf.toStdString()));
    QCOMPARE(requests.front()["chains"].back(), CoreHarness::Json("GLOBAL"));
}

// How long curl may take for a carried row and for a refused one.
struct CurlSeconds {
    int carried;
    int refused;
};

// The body of a routes test (rows of addRouteRows): through the row's proxy a carried request
// for url reaches the origin from the expected peer and checkCarried looks at its chain; a
// refused one fails (within 10 s when atOnce) and says why in the log.
inline void checkRouteRow(CoreHarness& core, quint16 mixedPort, const QString& url, CurlSeconds seconds, bool atOnce,
                          const std::function<void(const QString& leaf)>& checkCarried)
{
    QFETCH(Via, via);
    QFETCH(QString, proxy);
    QFETCH(QByteArray, expected);
    QFETCH(QString, leaf);
    QFETCH(QString, logged);
    QCOMPARE(selectGlobal(core, proxy), CoreHarness::Json(""));
    core.clearEvents();
    QElapsedTimer clock;
    clock.start();
    const auto result = curl(via, mixedPort, url, expected.isEmpty() ? seconds.refused : seconds.carried);
    QCOMPARE(result.body, expected);
    if (expected.isEmpty()) {
        QVERIFY(result.exitCode != 0);
        if (atOnce)
            QVERIFY2(clock.elapsed() < orv::test::scaled(10000), qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        if (!logged.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(core.logLines(logged.toStdString()) > 0, 5000);
        return;
    }
    QCOMPARE(result.exitCode, 0);
    checkCarried(leaf);
}

// 3 MB from url through the selected proxy arrive whole, and the traffic counts the plain
// bytes down (and, with upToo, the small request up), not what the protocol wrapped them in.
inline void checkBulkTraffic(CoreHarness& core, quint16 mixedPort, const QString& url, bool upToo)
{
    core.call(QStringLiteral("resetTraffic"));
    const auto result = curl(Via::Http, mixedPort, url);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.body.size(), 3000000);
    QVERIFY(result.body == QByteArray(3000000, 'x'));
    // The core counts a chunk once it has passed it on, so the client may hold the last bytes
    // a moment before they are counted.
    CoreHarness::Json total;
    QTRY_VERIFY_WITH_TIMEOUT((total = core.callJson(QStringLiteral("getTotalTraffic")))["down"].get<long long>() >= 3000000, 5000);
    const long long down = total["down"].get<long long>();
    QVERIFY2(down >= 3000000 && down < 3000000 + 512, total.dump().c_str());
    if (upToo)
        QVERIFY2(total["up"].get<long long>() > 0 && total["up"].get<long long>() < 512, total.dump().c_str());
}

} // namespace dataplane
