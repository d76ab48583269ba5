// The main road of a user, through the real window of the whole client against the demo panel
// and our core: sign in, the subscription imported as a profile, start, a site reached through
// the core's mixed port, a node picked on the dashboard's node sheet (the core switches), a
// latency test over a live upstream (tinyproxy) and a dead one, stop (the system proxy restored
// through the stand-in networksetup), and quit.
#include "support/WholeClient.h"
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/Tinyproxy.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"
#include "system/TaskWait.h"

#include "app/Providers.h"
#include "bridge/CoreLink.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

const QString kMainGroup = u"节点选择"_s;
const QString kLiveNode = u"演示 日本 01"_s; // http, served by tinyproxy
const QString kDeadNode = u"演示 香港 01"_s; // socks5, nobody listens

bool hasInvocation(const QList<orvtest::Invocation>& log, const QStringList& args)
{
    for (const orvtest::Invocation& call : log)
        if (call.tool.endsWith(u"networksetup"_s) && call.args == args)
            return true;
    return false;
}

// curl's status code for a GET through the proxy; 0 when the proxy could not be reached.
int curlThrough(int proxyPort, const QString& url)
{
    QProcess curl;
    curl.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--max-time"_s, u"20"_s,
                           u"-x"_s, u"http://127.0.0.1:%1"_s.arg(proxyPort), url});
    // The client's event loop keeps running while curl works through its core.
    if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, kWait))
        curl.kill();
    return curl.readAllStandardOutput().trimmed().toInt();
}

QString groupNow(Composition& composition, const QString& name)
{
    const QList<Group> groups = orvtest::wait(composition.coreLink().core().getProxiesGroups());
    for (const Group& group : groups)
        if (group.name == name)
            return group.now.value_or(QString());
    return {};
}

std::optional<int> delayOf(const QString& url, const QString& node)
{
    const DelayMap& map = stateProviders().delayDataSource.state();
    const auto* byName = map.find(url);
    if (!byName)
        return std::nullopt;
    return byName->value(node).value_or(std::nullopt);
}

} // namespace

class tst_MainRoad : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    std::unique_ptr<orvtest::Tinyproxy> upstream;
    int mixedPort = 0;
    int deadPort = 0;

    QString testUrl() const { return panel->base() + u"/generate_204"_s; }

    // The road, run inside the client's event loop.
    void walk(Composition& composition)
    {
        // The window comes up on the sign-in page with the core on our socket.
        QQuickWindow* window = nullptr;
        QVERIFY((window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait)));

        // Sign in by typing the account; the user closes the notice that the panel's configuration
        // pops up on the home screen.
        const QString signedIn = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));

        // The home screen imports the subscription as the current profile and loads its groups.
        StateProviders& state = stateProviders();
        QVERIFY2(QTest::qWaitFor([] { return orvtest::subscriptionImported(kMainGroup); }, kWait), "the subscription was not imported");
        QCOMPARE(state.profiles.state().size(), 1);
        QVERIFY(state.profiles.state().first().url.contains(u"/api/v1/client/subscribe"_s));

        // Nothing listens on the mixed port before start.
        const QString site = panel->base() + u"/generate_204"_s;
        QCOMPARE(curlThrough(mixedPort, site), 0);

        // Start: the system proxy points at the core and a local site is reached through it.
        QQuickItem* start = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        clickItem(window, start);
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, kWait));
        const QStringList webProxy{u"-setwebproxy"_s, u"Wi-Fi"_s, u"127.0.0.1"_s, QString::number(mixedPort)};
        QVERIFY2(QTest::qWaitFor([&] { return hasInvocation(tools->log(), webProxy); }, kWait),
                 "the system proxy was not pointed at the core");
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(mixedPort, site) == 204; }, kWait));

        // The dashboard's node selector opens the node sheet of the main group.
        QQuickItem* selector = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (selector = visibleItem(window, u"proxySelectorCard"_s)) != nullptr; }, kWait));
        clickItem(window, selector);
        auto card = [&](const QString& node) {
            return visibleItem(window, u"proxyCard"_s, [&](QQuickItem* item) {
                return item->property("proxyName").toString() == node
                    && item->property("groupName").toString() == kMainGroup;
            });
        };
        QVERIFY2(QTest::qWaitFor([&] { return card(kLiveNode) && card(kDeadNode); }, kWait), "no node cards on the sheet");

        // The latency test measures the live upstream and times out on the dead one.
        QQuickItem* latency = visibleItem(window, u"latencyButton"_s);
        QVERIFY(latency);
        clickItem(window, latency);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto live = delayOf(testUrl(), kLiveNode);
                         const auto dead = delayOf(testUrl(), kDeadNode);
                         return live && *live > 0 && dead && *dead < 0;
                     },
                     kWait),
                 "the latency test did not finish");
        auto delayText = [&](const QString& node) -> QString {
            QQuickItem* nodeCard = card(node);
            if (!nodeCard)
                return {};
            QList<QQuickItem*> cells;
            orvtest::collectItems(nodeCard, u"delayCellText"_s, cells);
            return cells.isEmpty() ? QString() : cells.first()->property("text").toString();
        };
        QVERIFY(QTest::qWaitFor([&] { return delayText(kLiveNode).endsWith(u" ms"_s); }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return delayText(kDeadNode) == u"Timeout"_s; }, kWait));

        QByteArray upstreamLog;
        QObject listening; // the connection ends with this walk
        QObject::connect(&upstream->process(), &QProcess::readyRead, &listening,
                         [&] { upstreamLog += upstream->process().readAll(); });

        // Picking the live node makes the core switch the group to it, and the sheet closes.
        QVERIFY(groupNow(composition, kMainGroup) != kLiveNode);
        clickItem(window, card(kLiveNode));
        QVERIFY2(QTest::qWaitFor([&] { return groupNow(composition, kMainGroup) == kLiveNode; }, kWait), "the core did not switch");
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"nodeSheetBody"_s) == nullptr; }, kWait));
        // A name outside the direct rules now goes through the live node (tinyproxy names it).
        const QString named = u"http://localhost:%1/ConFigOss.json"_s.arg(panel->port());
        QCOMPARE(curlThrough(mixedPort, named), 200);
        QVERIFY(QTest::qWaitFor([&] { return upstreamLog.contains(QByteArray("localhost:" + QByteArray::number(panel->port()))); }, kWait));

        // Stop: the system proxy is switched off and the mixed port closes.
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        clickItem(window, start);
        QVERIFY(QTest::qWaitFor([&] { return !state.runTime.isStart(); }, kWait));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return hasInvocation(tools->log(), {u"-setwebproxystate"_s, u"Wi-Fi"_s, u"off"_s}); }, kWait),
                 "the system proxy was not restored");
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(mixedPort, site) == 0; }, kWait));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");

        upstream = std::make_unique<orvtest::Tinyproxy>();
        QVERIFY(upstream->ready());
        deadPort = orvtest::freePort();
        panel = std::make_unique<orv::test::DemoPanelProcess>(
            QStringList{u"--node-ports"_s, u"%1,%2,%3"_s.arg(deadPort).arg(upstream->port()).arg(deadPort)});
        QVERIFY(panel->port() > 0);

        // Every address of the client points at the demo panel.
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));

        mixedPort = orvtest::freePort();
        QVERIFY(orvtest::storeSettings(home, orvtest::englishSettings(mixedPort, {{u"testUrl"_s, testUrl()}})));
    }

    void signInImportStartPickTestStop()
    {
        QString socketPath;
        orvtest::runWalkToTheEnd(home, [this, &socketPath](Composition& composition) {
            socketPath = composition.coreLink().service().socketPath();
            walk(composition);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!socketPath.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(socketPath), 10000);
    }
};

QTEST_MAIN(tst_MainRoad)
#include "tst_MainRoad.moc"
