// The main road of a user, through the real window of the whole client against the demo panel
// and our core: sign in, the subscription imported as a profile, start, a site reached through
// the core's mixed port, a node picked on the dashboard's node sheet (the core switches), a
// latency test over a live upstream (tinyproxy) and a dead one, stop (the system proxy restored
// through the stand-in networksetup), and quit.
// One client runs the whole class: each step is a test function of its own, so a failing one
// leaves the steps after it to report; a step that needs an earlier one's outcome (signed in,
// the profile, the core started) says which step did not get there.
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/Tinyproxy.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"
#include "system/TaskWait.h"

#include "app/PagePorts.h"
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

const QString kMainGroup = u"Node select"_s;
const QString kLiveNode = u"Demo Japan 01"_s; // http, served by tinyproxy
const QString kDeadNode = u"Demo Hong Kong 01"_s; // socks5, nobody listens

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
    curl.start(u"curl"_s,
        { u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--max-time"_s, u"20"_s, u"-x"_s,
            u"http://127.0.0.1:%1"_s.arg(proxyPort), url });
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

public:
    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    std::unique_ptr<orvtest::Tinyproxy> upstream;
    Composition* composition = nullptr;
    // The client's own socket to its core, gone once the client has quit.
    QString socketPath;

    // The home the client starts from, before it is made.
    bool prepare()
    {
        if (!home.isValid())
            return false;
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");

        upstream = std::make_unique<orvtest::Tinyproxy>();
        if (!upstream->ready())
            return false;
        deadPort = orvtest::freePort();
        panel = std::make_unique<orv::test::DemoPanelProcess>(
            QStringList { u"--node-ports"_s, u"%1,%2,%3"_s.arg(deadPort).arg(upstream->port()).arg(deadPort) });
        if (panel->port() <= 0)
            return false;

        // Every address of the client points at the demo panel.
        mixedPort = orvtest::freePort();
        return orvtest::useDeploymentOf(home, panel->base())
            && orvtest::storeSettings(home, orvtest::englishSettings(mixedPort, { { u"testUrl"_s, testUrl() } }));
    }

private:
    int mixedPort = 0;
    int deadPort = 0;
    QQuickWindow* window = nullptr;
    // What the steps so far have left.
    bool signedIn = false;
    bool imported = false;
    bool started = false;
    bool failedBefore = false; // the step just before

    QString testUrl() const { return panel->base() + u"/generate_204"_s; }

    QQuickItem* card(const QString& node) const
    {
        return visibleItem(window, u"proxyCard"_s, [&](QQuickItem* item) {
            return item->property("proxyName").toString() == node
                && item->property("groupName").toString() == kMainGroup;
        });
    }
    // The dashboard's node selector opens the node sheet of the main group; a step before may
    // have left it open.
    void openNodeSheet()
    {
        if (card(kLiveNode) && card(kDeadNode))
            return;
        QQuickItem* selector = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (selector = visibleItem(window, u"proxySelectorCard"_s)) != nullptr; }, kWait));
        clickItem(window, selector);
        QVERIFY2(
            QTest::qWaitFor([&] { return card(kLiveNode) && card(kDeadNode); }, kWait), "no node cards on the sheet");
    }
    void pressStart()
    {
        QQuickItem* start = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        clickItem(window, start);
    }

private slots:
    // The window comes up on the sign-in page with the core on our socket.
    void initTestCase()
    {
        QVERIFY(composition);
        socketPath = composition->coreLink().service().socketPath();
        QVERIFY(!socketPath.isEmpty());
        QVERIFY((window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait)));
    }
    // After a failed step the next one starts on the home screen with no sheet over it.
    void init()
    {
        if (!failedBefore || !signedIn)
            return;
        if (QQuickItem* close = visibleItem(window, u"closeSheetButton"_s))
            clickItem(window, close);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"nodeSheetBody"_s) == nullptr; }, kWait));
        if (!visibleItem(window, u"homePage"_s))
            composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window); }, kWait));
    }
    void cleanup() { failedBefore = QTest::currentTestFailed(); }

    // Sign in by typing the account; the user closes the notice that the panel's configuration
    // pops up on the home screen.
    void signsInToTheHomeScreen()
    {
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        signedIn = true;
    }

    // The home screen imports the subscription as the current profile and loads its groups.
    void homeScreenImportsTheSubscription()
    {
        QVERIFY2(signedIn, "not signed in: the sign-in before did not reach the home screen");
        StateProviders& state = stateProviders();
        QVERIFY2(QTest::qWaitFor([] { return orvtest::subscriptionImported(kMainGroup); }, kWait),
            "the subscription was not imported");
        QCOMPARE(state.profiles.state().size(), 1);
        QVERIFY(state.profiles.state().first().url.contains(u"/api/v1/client/subscribe"_s));
        imported = true;
    }

    // Nothing listens on the mixed port before start.
    void mixedPortIsClosedBeforeStart()
    {
        QVERIFY(!stateProviders().runTime.isStart());
        QCOMPARE(curlThrough(mixedPort, testUrl()), 0);
    }

    // Start: the system proxy points at the core and a local site is reached through it.
    void startPointsTheSystemProxyAtTheCore()
    {
        QVERIFY2(imported, "no profile: the subscription import before did not end");
        StateProviders& state = stateProviders();
        pressStart();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, kWait));
        started = true;
        const QStringList webProxy { u"-setwebproxy"_s, u"Wi-Fi"_s, u"127.0.0.1"_s, QString::number(mixedPort) };
        QVERIFY2(QTest::qWaitFor([&] { return hasInvocation(tools->log(), webProxy); }, kWait),
            "the system proxy was not pointed at the core");
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(mixedPort, testUrl()) == 204; }, kWait));
    }

    // The latency test on the node sheet measures the live upstream and times out on the dead one.
    void latencyTestMeasuresTheLiveNodeAndTimesOutTheDeadOne()
    {
        QVERIFY2(imported, "no profile: the subscription import before did not end");
        openNodeSheet();
        if (QTest::currentTestFailed())
            return;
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
    }

    // Picking the live node makes the core switch the group to it, and the sheet closes; a name
    // outside the direct rules then goes through the live node (tinyproxy names it).
    void pickingTheLiveNodeSwitchesTheCore()
    {
        QVERIFY2(started, "not started: the start before did not take");
        openNodeSheet();
        if (QTest::currentTestFailed())
            return;
        QByteArray upstreamLog;
        QObject listening; // the connection ends with this step
        QObject::connect(&upstream->process(), &QProcess::readyRead, &listening,
            [&] { upstreamLog += upstream->process().readAll(); });

        QVERIFY(groupNow(*composition, kMainGroup) != kLiveNode);
        clickItem(window, card(kLiveNode));
        QVERIFY2(QTest::qWaitFor([&] { return groupNow(*composition, kMainGroup) == kLiveNode; }, kWait),
            "the core did not switch");
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"nodeSheetBody"_s) == nullptr; }, kWait));
        const QString named = u"http://localhost:%1/ConFigOss.json"_s.arg(panel->port());
        QCOMPARE(curlThrough(mixedPort, named), 200);
        QVERIFY(QTest::qWaitFor(
            [&] { return upstreamLog.contains(QByteArray("localhost:" + QByteArray::number(panel->port()))); }, kWait));
    }

    // Stop: the system proxy is switched off and the mixed port closes.
    void stopRestoresTheSystemProxy()
    {
        QVERIFY2(started, "not started: the start before did not take");
        StateProviders& state = stateProviders();
        pressStart();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return !state.runTime.isStart(); }, kWait));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return hasInvocation(tools->log(), { u"-setwebproxystate"_s, u"Wi-Fi"_s, u"off"_s });
                     },
                     kWait),
            "the system proxy was not restored");
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(mixedPort, testUrl()) == 0; }, kWait));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_MainRoad test;
    const int result = orvtest::runClassInWholeClient(
        test, argc, argv, "the demo panel, the upstream or the test's home could not be set up");
    // Quit: the client takes its core's socket away with it.
    if (!test.socketPath.isEmpty()
        && !QTest::qWaitFor([&] { return !QFile::exists(test.socketPath); }, orv::test::scaled(10000))) {
        qCritical("FAIL!  : the core's socket %s stayed after the client quit", qPrintable(test.socketPath));
        return 1;
    }
    return result;
}

#include "tst_MainRoad.moc"
