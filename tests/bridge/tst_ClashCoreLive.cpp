// The facade against the real TarnvikCore over the real socket.

#include "support/BuildPath.h"
#include "support/CiSkip.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"
#include "bridge/CoreErrorSink.h"
#include "BridgeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Collects the notices of the whole run; cleanupTestCase requires that there were none. A request
// for a restart is ignored, so the tests would not hide a lost core by starting another.
class RecordingSink final : public CoreErrorSink {
public:
    QStringList notices;
    void showNotice(const QString& text) override { notices << text; }
    void restartCore() override {}
};

} // namespace

// All tests share one core process and run in the order they are declared, so the later ones rely
// on the core being initialised by initCopiesGeoAndInitialises. m_core refers to *m_service and is
// declared after it, which makes it go first on destruction.
class TestClashCoreLive : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ClashMessage m_messages;
    QtTimerSource m_timers;
    std::unique_ptr<ClashService> m_service;
    std::unique_ptr<ClashCore> m_core;
    RecordingSink m_sink;

private slots:
    void initTestCase()
    {
        // If the test is skipped here, m_core stays null. cleanupTestCase still runs, which is why
        // it checks the pointer.
        const QString core = orv::buildPath(ORV_BIN_DIR "/TarnvikCore");
        if (!QFile::exists(core))
            ORV_SKIP_OUTSIDE_CI("TarnvikCore is not built in this tree");
        m_service = std::make_unique<ClashService>(
            ClashServiceOptions{.socketPath = m_dir.filePath(u"core.sock"_s), .corePath = core, .timers = &m_timers}, m_messages);
        // The sink is set before start() so that trouble during the launch is recorded too.
        m_service->setErrorSink(&m_sink);
        m_core = std::make_unique<ClashCore>(
            *m_service, ClashCoreOptions{.homeDirPath = m_dir.filePath(u"home"_s),
                                         .assetsDataPath = orv::buildPath(ORV_BIN_DIR "/assets/data")});
        m_service->start();
        QVERIFY(test::run(m_core->preload()).value());
        // The connection gets its own wait, as the requests in the tests below need a live link to
        // be answered.
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected(); }, 10000));
    }

    void initCopiesGeoAndInitialises()
    {
        // The home directory does not exist beforehand, so this also covers its creation and the
        // first copy of the geo files.
        QCOMPARE(test::run(m_core->init()).value(), true);
        for (const QString& name : ClashCore::geoFileNames())
            QVERIFY2(QFile::exists(QDir(m_dir.filePath(u"home"_s)).filePath(name)), qPrintable(name));
        QCOMPARE(test::run(m_core->isInit()).value(), true);
    }

    void validateConfig_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("valid");
        QTest::newRow("minimal") << u"proxies: []\nrules:\n  - MATCH,DIRECT\n"_s << true;
        QTest::newRow("not YAML") << u"proxies: [\n"_s << false;
    }

    void validateConfig()
    {
        QFETCH(QString, profile);
        QFETCH(bool, valid);
        const QString reply = test::run(m_core->validateConfig(profile)).value();
        // The reply is an error text, so an empty one means that the profile is valid.
        QCOMPARE(reply.isEmpty(), valid);
    }

    void readsBeforeAnyProfile()
    {
        const Traffic traffic = test::run(m_core->getTraffic()).value();
        QCOMPARE(traffic.up.value, 0);
        // Two optionals are unwrapped: the outer one is empty when run() timed out, the inner one
        // belongs to the result of getConnections.
        QVERIFY(test::run(m_core->getConnections()).value().value().isEmpty());
        QVERIFY(test::run(m_core->getExternalProviders()).value().isEmpty());
        // An unknown provider is an ordinary answer without a value, not an error. The outer
        // value() still makes sure that the answer came in time.
        QCOMPARE(test::run(m_core->getExternalProvider(u"nope"_s)).value(), std::nullopt);
        QCOMPARE(test::run(m_core->setState(CoreState{.currentProfileName = u"p"_s})).value(), true);
    }

    void fireAndForgetCallsLeaveTheLinkUsable()
    {
        m_core->resetTraffic();
        m_core->startLog();
        m_core->closeConnections();
        m_core->requestGc();
        m_core->stopLog();
        // The calls above give the test nothing to wait for. A full round trip after them shows
        // that their messages and any replies have not upset the link.
        QCOMPARE(test::run(m_core->isInit()).value(), true);
    }

    void cleanupTestCase()
    {
        if (m_core) {
            // The core is passed as a parameter, which is kept in the coroutine's frame across the
            // awaits; a capture would live in the lambda object instead. shutdown has to finish
            // before destroy starts.
            test::run([](ClashCore& c) -> QCoro::Task<bool> {
                co_await c.shutdown();
                co_await c.destroy();
                co_return true;
            }(*m_core));
            // The socket file must be gone once destroy has completed, so that nothing stale is
            // left at that path.
            QVERIFY(!QFile::exists(m_service->socketPath()));
        }
        QVERIFY(m_sink.notices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClashCoreLive)
#include "tst_ClashCoreLive.moc"
