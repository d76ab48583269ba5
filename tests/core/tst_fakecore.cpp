// The scripted stand-in core does what its script says; the client's link tests rely on it.

#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "CoreHarness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::json;

class FakeCoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Call this before the core is started, since the script reaches it through the environment.
    // The file is flushed and closed when the function returns, so it is complete by the time the
    // process runs.
    QProcessEnvironment scriptEnv(const Json& script)
    {
        QFile file(dir.filePath(QStringLiteral("script.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(script.dump()));
        // A log left by an earlier test would spoil the count of requests.
        QFile::remove(dir.filePath(QStringLiteral("requests.log")));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORV_FAKECORE_SCRIPT"), file.fileName());
        env.insert(QStringLiteral("ORV_FAKECORE_LOG"), dir.filePath(QStringLiteral("requests.log")));
        return env;
    }

private slots:
    void actions_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("garbled");
        QTest::addColumn<QString>("data"); // JSON of the first reply's data
        QTest::newRow("default flag") << "getIsInit" << "reply" << 1 << 0 << "true";
        QTest::newRow("default text") << "getProxies" << "reply" << 1 << 0 << "\"\"";
        QTest::newRow("drop") << "getIsInit" << "drop" << 0 << 0 << "";
        QTest::newRow("duplicate") << "getIsInit" << "duplicate" << 2 << 0 << "true";
        QTest::newRow("garble") << "getIsInit" << "garble" << 0 << 1 << "";
        QTest::newRow("wrong type") << "getIsInit" << "wrongType" << 1 << 0 << "\"true\"";
        QTest::newRow("split") << "changeProxy" << "split" << 1 << 0 << "\"Zürich\"";
        QTest::newRow("crlf") << "getIsInit" << "crlf" << 1 << 0 << "true";
    }
    void actions()
    {
        QFETCH(QString, method);
        QFETCH(QString, action);
        QFETCH(int, replies);
        QFETCH(int, garbled);
        QFETCH(QString, data);
        Json rule = {{"action", action.toStdString()}};
        // Only this action needs data of its own: a text with a two-byte character, which must
        // come through whole.
        if (action == QLatin1String("split"))
            rule["data"] = "Zürich";
        CoreHarness core;
        QVERIFY(core.start(orv::buildPath(ORV_BIN_DIR "/fakecore"),
                           scriptEnv({{"methods", {{method.toStdString(), rule}}}})));
        const QString id = core.send(method);
        // A request that follows shows that everything before it has arrived.
        QVERIFY(core.reply(core.send(QStringLiteral("forceGc"))).has_value());
        // Replies are counted by id, because a duplicated one arrives twice under the same id and
        // the forceGc reply is in the list as well.
        int matching = 0;
        for (const auto& r : core.replies())
            matching += r.value("id", "") == id.toStdString();
        QCOMPARE(matching, replies);
        QCOMPARE(core.garbledLines(), garbled);
        // With no reply expected, there is no value to dereference.
        if (replies > 0)
            QCOMPARE(QString::fromStdString((*core.reply(id))["data"].dump()), data);
    }

    void delayedReplyAndEventsOnConnect()
    {
        CoreHarness core;
        // The data of an event is itself JSON text, so the inner object is dumped before it is put
        // into the message, and onConnect takes the whole message as text again.
        const Json event = {{"method", "message"}, {"data", Json({{"type", "loaded"}, {"data", "sub"}}).dump()}};
        QVERIFY(core.start(orv::buildPath(ORV_BIN_DIR "/fakecore"),
                           scriptEnv({{"onConnect", {event.dump()}},
                                      {"methods", {{"getTraffic", {{"delayMs", 300}, {"data", "{\"up\":1,\"down\":2}"}}}}}})));
        const QString slow = core.send(QStringLiteral("getTraffic"));
        const QString fast = core.send(QStringLiteral("getIsInit"));
        // Waiting for the slow reply first means both have arrived when the order is checked.
        QVERIFY(core.reply(slow).has_value());
        // The later request was answered first.
        QCOMPARE(core.replies().front().value("id", ""), fast.toStdString());
        QCOMPARE(core.events("loaded"), std::vector<Json>{Json("sub")});
        QFile log(dir.filePath(QStringLiteral("requests.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log holds one line per request, and two were sent.
        QCOMPARE(log.readAll().count('\n'), 2);
    }

    void closesAfterTheScriptedNumberOfRequests()
    {
        CoreHarness core;
        QVERIFY(core.start(orv::buildPath(ORV_BIN_DIR "/fakecore"), scriptEnv({{"closeAfter", 1}})));
        QVERIFY(core.reply(core.send(QStringLiteral("getIsInit"))).has_value());
        QVERIFY(core.process().waitForFinished(orv::test::scaled(10000)));
        QCOMPARE(core.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(FakeCoreTest)
#include "tst_fakecore.moc"
