// The core event manager fed by the real TarnvikCore over the real socket: log lines, loaded
// providers, the delay results of automatic checks and the records of new connections.

#include "support/BuildPath.h"
#include "support/CiSkip.h"
#include "app/ClashManager.h"
#include "support/FreePort.h"

#include "ManagerTestSupport.h"

#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"
#include "bridge/CoreErrorSink.h"
#include "bridge/BridgeTestSupport.h"
#include "model/EnumTable.h"
#include "model/Timing.h"
#include "support/TestTime.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Runs one continuous scenario against a core process: the slots execute in order and share one
// service, core, manager and state. initTestCase connects the core, writes profile p1 and attaches
// the manager. Later slots apply that profile, poke the listener or open a connection, then poll
// the state and recorders until the core's messages have come through the manager. Some slots rely
// on what an earlier one left behind, such as the applied profile or the open mixed port.
// cleanupTestCase drops the manager before it shuts the core down.
class NoSink final : public CoreErrorSink {
public:
    // Collected over the whole run; cleanupTestCase expects it to be still empty.
    QStringList notices;
    void showNotice(const QString& text) override { notices << text; }
    void restartCore() override {}
};

// Answers every request with 204, as a delay-test target does.
class NoContentServer : public QTcpServer {
public:
    NoContentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains the queue, since more than one connection may be pending when the signal is
            // handled.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // The zero length and the close header tell the client that the reply is
                    // complete and the socket will not be reused.
                    s->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                // Sockets are children of the server, so without this they would pile up until the
                // server is destroyed.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // With no port given the system picks a free one; initTestCase checks the result through
        // isListening().
        listen(QHostAddress::LocalHost);
    }
};

// Waits for a request without a value.
void runVoid(QCoro::Task<> task)
{
    // The task is a parameter rather than a capture, so the wrapping coroutine's own frame holds
    // it while it is suspended. The wrapper yields true merely to give run() a value.
    test::run([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

using orvtest::freePort;

} // namespace

class TestClashManagerLive : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ClashMessage m_messages;
    QtTimerSource m_timers;
    // Service and core are pointers because initTestCase may skip before creating them. The core
    // is declared after the service it refers to, so it is destroyed first.
    std::unique_ptr<ClashService> m_service;
    std::unique_ptr<ClashCore> m_core;
    NoSink m_sink;
    NoContentServer m_target;
    // Chosen by automaticChecksReportDelays and used again by newConnectionsAreRecorded, which
    // connects to the same open port.
    int m_mixedPort = 0;

    std::unique_ptr<test::StateFixture> m_state;
    test::HookRecorder m_recorder;
    test::RecordingInteraction m_interaction;
    // Declared last and so destroyed first, ahead of the state, core, messages and timers it was
    // given.
    std::unique_ptr<ClashManager> m_manager;

    QString homePath() const { return m_dir.filePath(u"home"_s); }

    // Sends p1 with the given port and waits for the answer. An empty reply means success; a text
    // is taken as the core's error, and a missing reply fails too, logged as "(no reply)".
    bool apply(int mixedPort, bool isPatch = false)
    {
        UpdateConfigParams params;
        params.profileId = u"p1"_s;
        params.config.mixedPort = mixedPort;
        params.params.isPatch = isPatch;
        const auto reply = test::run(m_core->updateConfig(params));
        if (!reply || !reply->isEmpty()) {
            qWarning() << "updateConfig:" << reply.value_or(u"(no reply)"_s);
            return false;
        }
        return true;
    }

private slots:
    // The order matters: the target must be listening before its port goes into the profile, the
    // connection must be up before init(), and the profile must exist before any slot applies it.
    void initTestCase()
    {
        const QString core = orv::buildPath(ORV_BIN_DIR "/TarnvikCore");
        if (!QFile::exists(core))
            ORV_SKIP_OUTSIDE_CI("TarnvikCore is not built in this tree");
        QVERIFY(m_target.isListening());
        m_service = std::make_unique<ClashService>(
            ClashServiceOptions{.socketPath = m_dir.filePath(u"core.sock"_s), .corePath = core, .timers = &m_timers}, m_messages);
        m_service->setErrorSink(&m_sink);
        m_core = std::make_unique<ClashCore>(
            *m_service, ClashCoreOptions{.homeDirPath = homePath(),
                                         .assetsDataPath = orv::buildPath(ORV_BIN_DIR "/assets/data")});
        m_service->start();
        QVERIFY(test::run(m_core->preload()).value());
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected(); }, 10000));
        QVERIFY(test::run(m_core->init()).value());

        QVERIFY(QDir().mkpath(homePath() + u"/profiles"_s));
        QFile profile(homePath() + u"/profiles/p1.yaml"_s);
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // Each part feeds a later check: the inline provider has exactly one payload entry, the
        // url-test group measures DIRECT against the local target, and the final MATCH rule sends
        // other traffic through DIRECT.
        profile.write(QStringLiteral("rule-providers:\n"
                                     "  ads: {type: inline, behavior: domain, payload: [ads.example]}\n"
                                     "proxy-groups:\n"
                                     "  - {name: Auto, type: url-test, proxies: [DIRECT], "
                                     "url: 'http://127.0.0.1:%1/204', interval: 1}\n"
                                     "rules:\n"
                                     "  - RULE-SET,ads,REJECT\n"
                                     "  - MATCH,DIRECT\n")
                          .arg(m_target.serverPort())
                          .toUtf8());
        profile.close();

        m_state = std::make_unique<test::StateFixture>();
        m_state->gs.setInteraction(&m_interaction);
        m_manager = std::make_unique<ClashManager>(m_state->s, m_recorder.hooks(), *m_core, m_messages, m_timers);
        // Started after the manager exists, so that the log lines find it already attached.
        m_core->startLog();
    }

    // Seeds an entry with the name of the profile's own provider, then lets the core load the real
    // one. The list must stay at one entry, which shows a replacement and not an append.
    void loadedProviderReplacesItsEntry()
    {
        ExternalProvider stale;
        stale.name = u"ads"_s;
        stale.type = u"Rule"_s;
        m_state->p.providers.setState({stale});
        // Taken before applying, so that the wait below needs a new refresh request and cannot be
        // met by an earlier one.
        const qsizetype before = m_recorder.count(u"updateGroupsDebounce"_s);

        QVERIFY(apply(freePort()));
        QTRY_VERIFY(m_recorder.count(u"updateGroupsDebounce"_s) > before);
        const QList<ExternalProvider> providers = m_state->p.providers.state();
        QCOMPARE(providers.size(), 1);
        QCOMPARE(providers.first().name, u"ads"_s);
        QVERIFY2(!(providers.first() == stale), "the entry is the core's now");
        // The payload in p1 lists ads.example alone, hence 1.
        QCOMPARE(providers.first().count, 1);
    }

    // Applies nothing itself: the line it looks for comes from the profile applied in the slot
    // before.
    void coreLogLinesAreStored()
    {
        // Applying a profile logs an info line; no notice for it.
        QTRY_VERIFY(!m_state->p.logs.state().list().isEmpty());
        bool applied = false;
        for (const Log& log : m_state->p.logs.state().list())
            applied = applied || (log.logLevel == LogLevel::info && log.payload.value_or(QString()).contains(u"p1"_s));
        QVERIFY(applied);
        QVERIFY(m_interaction.notices.isEmpty());
    }

    // Provokes a core error by asking for a mixed port that is already taken. The same text must
    // reach the user as a notice and the log list as an error entry.
    void coreErrorIsShownAsNotice()
    {
        // Lives until the end of the slot, so the port is still occupied when the listener starts.
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::LocalHost));
        QVERIFY(apply(busy.serverPort(), true));
        runVoid(m_core->startListener());
        QTRY_VERIFY(!m_interaction.notices.isEmpty());
        const QString notice = m_interaction.notices.first();
        QVERIFY2(notice.contains(u"mixed port"_s), qPrintable(notice));
        bool stored = false;
        for (const Log& log : m_state->p.logs.state().list())
            stored = stored || (log.logLevel == LogLevel::error && log.payload == notice);
        QVERIFY(stored);
        // Stops the listener so that the next slot can start it on a port of its own.
        runVoid(m_core->stopListener());
        m_interaction.notices.clear();
    }

    // Leaves the listener running on m_mixedPort, which the next slot depends on.
    void automaticChecksReportDelays()
    {
        m_mixedPort = freePort();
        QVERIFY(apply(m_mixedPort, true));
        runVoid(m_core->startListener());
        QTRY_VERIFY_WITH_TIMEOUT(!m_recorder.delays.isEmpty(), 10000);
        const Delay delay = m_recorder.delays.first();
        // The delay is reported under the name of the measured proxy, not under the group name
        // Auto.
        QCOMPARE(delay.name, u"DIRECT"_s);
        QCOMPARE(delay.url, u"http://127.0.0.1:%1/204"_s.arg(m_target.serverPort()));
        // A delay without a value becomes -1 and fails here, as does 0.
        QVERIFY2(delay.value.value_or(-1) >= 1, "the target answers");
        // The group refresh waits for the burst to end.
        QVERIFY(m_manager->groupRefreshPending());
    }

    // Sends one request through the mixed port as a proxy client would and expects exactly one
    // record of it.
    void newConnectionsAreRecorded()
    {
        // The delay checks that have already run must not show up as requests.
        QVERIFY(m_state->p.requests.state().list().isEmpty());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(m_mixedPort));
        QVERIFY(client.waitForConnected(orv::test::scaled(5000)));
        const QByteArray target = "127.0.0.1:" + QByteArray::number(m_target.serverPort());
        // The request line carries the full URL, the form HTTP uses towards a proxy.
        client.write("GET http://" + target + "/page HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_state->p.requests.state().list().size(), 1, 10000);
        const Connection request = m_state->p.requests.state().list().first();
        QCOMPARE(request.metadata.destinationPort, QString::number(m_target.serverPort()));
        // The target is not in the ads list, so the request falls through to MATCH,DIRECT.
        QVERIFY2(request.chains.contains(u"DIRECT"_s), qPrintable(request.chains.join(u',')));
    }

    // Qt Test calls this even when initTestCase skipped or failed, hence the check for a missing
    // core. The manager goes first because it refers to the core.
    void cleanupTestCase()
    {
        m_manager.reset();
        if (m_core) {
            // Both steps run in one task, so destroy() begins only after shutdown() has finished.
            test::run([](ClashCore& c) -> QCoro::Task<bool> {
                co_await c.shutdown();
                co_await c.destroy();
                co_return true;
            }(*m_core));
        }
        QVERIFY(m_sink.notices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClashManagerLive)
#include "tst_ClashManagerLive.moc"
