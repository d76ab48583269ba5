#pragma once

// What the tests against v2ray share: one origin, a folder with the test certificate, v2ray
// with the test's inbounds and one ss-server for relay chains, for the whole test; and for each
// test function a fresh core with the test's profile in force on a mixed port. The test owns
// one and keeps its profile, inbounds, rows and own checks.

#include "CoreFixture.h"
#include "V2rayServer.h"
#include "support/TestTime.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace dataplane {

class V2rayFixture {
public:
    using Json = nlohmann::json;

    std::unique_ptr<Origin> origin;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<V2rayServer> v2ray;
    QProcess ssServer;
    quint16 ssPort = 0;
    std::unique_ptr<CoreHarness> core;
    quint16 mixedPort = 0;

    // For initTestCase: skips the test when a tool is missing, else starts the servers for the
    // whole test. inbounds gets the certificate's folder; ssVia: where ss-server's connections
    // come from.
    void setUpTestCase(const std::function<std::vector<Json>(const QString& certs)>& inbounds, const char* ssVia,
                       const Json& extra = Json::object())
    {
        qRegisterMetaType<Via>();
        if (const QString missing = missingTool({"curl", "ss-server", "v2ray", "openssl"}); !missing.isEmpty())
            ORV_SKIP_OUTSIDE_CI(missing);
        origin = std::make_unique<Origin>(1);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(makeTestCertificate(dir->path()), "openssl could not make the test certificate");
        v2ray = std::make_unique<V2rayServer>(dir->path(), inbounds(dir->path()), extra);
        const QString failed = v2ray->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        ssPort = static_cast<quint16>(freePort());
        QVERIFY(startSsServer(ssServer, ssPort, "aes-128-gcm", ssVia));
        QVERIFY2(waitForPort(ssPort), "ss-server does not listen");
    }
    void tearDownTestCase()
    {
        stopProcess(ssServer);
        v2ray.reset();
        origin.reset();
    }

    // For init: a fresh core with profile (saved as profileId) in force, listening.
    void setUpCore(const std::string& profileId, const QByteArray& profile)
    {
        dataplane::setUpCore(core, mixedPort, profileId, profile, [this] { return globalConfig(mixedPort); });
    }
    void tearDownCore() { core.reset(); }

    QString originUrl(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(origin->port(0)).arg(QLatin1String(path));
    }
    std::string update(const std::string& profileId) { return updateConfig(*core, profileId, globalConfig(mixedPort)); }
    Json select(const QString& proxy) { return selectGlobal(*core, proxy); }
    int delay(const std::string& proxy) { return delayOf(*core, proxy, originUrl("/204"), 15000); }

    // The body of a routes test; a refused row fails at once, not at curl's time-out.
    void checkRouteRow(const std::function<void(const QString& leaf)>& checkCarried)
    {
        dataplane::checkRouteRow(*core, mixedPort, originUrl("/whoami"), {20, 20}, true, checkCarried);
    }

    // Rows of the bytes-in-order test: each pattern case through each proxy, and an answer of
    // halfCloseDown bytes after the client sent halfCloseUp and half-closed.
    static void addPatternRows(std::initializer_list<const char*> proxies, int halfCloseUp, int halfCloseDown)
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        QTest::addColumn<bool>("listenFirst");
        QTest::addColumn<bool>("halfClose");
        for (const char* proxy : proxies) {
            for (const auto& c : patternCases)
                QTest::addRow("%s: %s", proxy, c.name) << QString::fromLatin1(proxy) << c.up << c.down << c.listenFirst << false;
            QTest::addRow("%s: the answer after the client's half-close", proxy)
                << QString::fromLatin1(proxy) << halfCloseUp << halfCloseDown << false << true;
        }
    }
    // Neither TLS nor WebSocket carries a half-close that v2ray passes on: the destination
    // need not see the client's end.
    void checkPatternRow()
    {
        QFETCH(QString, proxy);
        QFETCH(int, up);
        QFETCH(int, down);
        QFETCH(bool, listenFirst);
        QFETCH(bool, halfClose);
        QCOMPARE(select(proxy), Json(""));
        const std::string verdict = exchangePatterns(mixedPort, true, static_cast<std::size_t>(up), static_cast<std::size_t>(down),
                                                     halfClose, listenFirst, false);
        QVERIFY2(verdict.empty(), verdict.c_str());
    }

    static void addProxyRows(std::initializer_list<const char*> proxies)
    {
        QTest::addColumn<QString>("proxy");
        for (const char* p : proxies)
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    // The traffic test of the row's proxy; upToo: the request's few bytes up are checked too.
    void checkTrafficRow(bool upToo)
    {
        QFETCH(QString, proxy);
        QCOMPARE(select(proxy), Json(""));
        checkBulkTraffic(*core, mixedPort, originUrl("/bytes/3000000"), upToo);
    }
    static void addDelayRows(std::initializer_list<const char*> reachable, std::initializer_list<const char*> refused)
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<bool>("reachable");
        for (const char* p : reachable)
            QTest::newRow(p) << QString::fromLatin1(p) << true;
        for (const char* p : refused)
            QTest::newRow(p) << QString::fromLatin1(p) << false;
    }
    // A refused proxy's delay test ends with its failure, not with the time-out.
    void checkDelayRow()
    {
        QFETCH(QString, proxy);
        QFETCH(bool, reachable);
        QElapsedTimer clock;
        clock.start();
        const int value = delay(proxy.toStdString());
        if (reachable) {
            QVERIFY2(value >= 1, qPrintable(QString::number(value)));
            return;
        }
        QCOMPARE(value, -1);
        QVERIFY2(clock.elapsed() < orv::test::scaled(10000), qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }
};

} // namespace dataplane
