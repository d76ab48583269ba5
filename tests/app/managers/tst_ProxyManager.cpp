// The proxy manager against a recording system-proxy switcher: what it asks for at start and on
// every change of the running state, the system-proxy setting, the port and the bypass list.

#include "app/ProxyManager.h"

#include "ManagerTestSupport.h"

#include "bridge/SystemProxy.h"

#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Checks ProxyManager by writing down each switch it requests as a short text. A test prepares the
// state, builds the manager, whose constructor already makes one request, and then changes the
// state and compares the list. The system proxy is wanted only while the core is running and the
// setting is on; otherwise the request is a stop. The fake answers with a ready result, so the
// tests need no waiting.
class RecordingProxy final : public systemproxy::ProxyPlatform {
public:
    QStringList calls;

    QCoro::Task<bool> startProxy(int port, const QStringList& bypass) override
    {
        // Gives for example "start 7899 localhost,*.local". With an empty bypass list the text
        // ends in the space after the port, as settingChanges expects.
        calls.append(u"start "_s + QString::number(port) + u' ' + bypass.join(u','));
        return test::valueTask(true);
    }
    QCoro::Task<bool> stopProxy() override
    {
        calls.append(u"stop"_s);
        return test::valueTask(true);
    }
};

// Running is expressed by the run time being present: 0 counts as running, and only an empty value
// means stopped.
void setRunning(test::StateFixture& f, bool running)
{
    f.p.runTime.setState(running ? std::optional<qint64>(0) : std::nullopt);
}

// Changes a copy of the current settings, so the bypass list and other fields survive.
void setSystemProxy(test::StateFixture& f, bool on)
{
    f.p.networkSetting.updateState([on](const NetworkProps& n) {
        NetworkProps next = n;
        next.systemProxy = on;
        return next;
    });
}

} // namespace

class TestProxyManager : public QObject {
    Q_OBJECT
private slots:
    void clearsAtStartAndFollowsTheRunningState()
    {
        test::StateFixture f;
        setSystemProxy(f, true);
        f.p.networkSetting.updateState([](const NetworkProps& n) {
            NetworkProps next = n;
            next.bypassDomain = {u"localhost"_s, u"*.local"_s};
            return next;
        });
        f.p.patchClashConfig.updateState([](const ClashConfig& c) {
            ClashConfig next = c;
            next.mixedPort = 7899;
            return std::optional<ClashConfig>(next);
        });
        RecordingProxy proxy;
        ProxyManager manager(f.s, &proxy);
        // The setting is on, but without a run time the first request is still a stop.
        QCOMPARE(proxy.calls, QStringList{u"stop"_s}); // not running yet

        setRunning(f, true);
        QCOMPARE(proxy.calls.last(), u"start 7899 localhost,*.local"_s);
        f.p.runTime.setState(std::optional<qint64>(1000)); // the run time ticking changes nothing
        // Going from 0 to 1000 keeps the run time present, so the list stays at the initial stop
        // and one start.
        QCOMPARE(proxy.calls.size(), 2);

        setRunning(f, false);
        QCOMPARE(proxy.calls, (QStringList{u"stop"_s, u"start 7899 localhost,*.local"_s, u"stop"_s}));
    }

    // Covers a change of the setting in both running states. Turning it on while stopped still
    // produces a request, and that request is a stop.
    void settingChanges_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("systemProxyAfter");
        QTest::addColumn<QString>("call");
        QTest::newRow("turned off while running") << true << false << u"stop"_s;
        QTest::newRow("turned on while stopped") << false << true << u"stop"_s;
        QTest::newRow("turned on while running") << true << true << u"start 7890 "_s;
    }
    void settingChanges()
    {
        QFETCH(bool, running);
        QFETCH(bool, systemProxyAfter);
        QFETCH(QString, call);
        test::StateFixture f;
        // Starts from the opposite value so that the later call is a real change.
        setSystemProxy(f, !systemProxyAfter);
        setRunning(f, running);
        f.p.networkSetting.updateState([](const NetworkProps& n) {
            NetworkProps next = n;
            // Emptied so that the expected text depends on the port alone.
            next.bypassDomain = {};
            return next;
        });
        RecordingProxy proxy;
        ProxyManager manager(f.s, &proxy);
        const qsizetype before = proxy.calls.size();
        QCOMPARE(before, 1);
        setSystemProxy(f, systemProxyAfter);
        QCOMPARE(proxy.calls.size(), before + 1);
        QCOMPARE(proxy.calls.last(), call);
    }

    // A new port leads straight to another start with no stop between: one start from the
    // constructor plus one for the change makes 2.
    void portChangeWhileRunningRestarts()
    {
        test::StateFixture f;
        setSystemProxy(f, true);
        setRunning(f, true);
        RecordingProxy proxy;
        ProxyManager manager(f.s, &proxy);
        f.p.patchClashConfig.updateState([](const ClashConfig& c) {
            ClashConfig next = c;
            next.mixedPort = 1080;
            return std::optional<ClashConfig>(next);
        });
        // Compares just the beginning, because the bypass list is whatever the fixture starts
        // with.
        QVERIFY2(proxy.calls.last().startsWith(u"start 1080"_s), qPrintable(proxy.calls.join(u'|')));
        QCOMPARE(proxy.calls.size(), 2);
    }

    void withoutASwitcherNothingIsSwitched()
    {
        test::StateFixture f;
        // The process's registered switcher: a manager handed none leaves it alone too.
        RecordingProxy registered;
        // Constructing the recorder has made it the process-wide instance, so a manager falling
        // back to that instance would be noticed.
        QCOMPARE(systemproxy::ProxyPlatform::instance(), &registered);
        ProxyManager manager(f.s, nullptr);
        setSystemProxy(f, true);
        setRunning(f, true);
        setRunning(f, false);
        // Not even the stop at construction may appear here.
        QCOMPARE(registered.calls, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestProxyManager)
#include "tst_ProxyManager.moc"
