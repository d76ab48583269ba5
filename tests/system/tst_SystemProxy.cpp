// The system-proxy switcher against a stand-in networksetup: the service list, every
// invocation per service, failure without the tool, and start/stop in call order.

#include "FakeTools.h"
#include "TaskWait.h"

#include "bridge/CommandRunner.h"
#include "bridge/SystemProxy.h"

#include <QTest>

#include <algorithm>

using namespace orv;
using orv::systemproxy::Proxy;
using orvtest::FakeTools;
using orvtest::Invocation;

namespace {
// Drives the proxy switcher against a fake networksetup and checks the exact calls it makes. Each
// start or stop first lists the services and then runs a fixed group of commands for each enabled
// one; startArgs() and stopArgs() spell out those groups and compareRun() matches them with the
// log. Commands within a group may come in any order, while services, and whole switches issued
// back to back, must keep theirs. This listing has two enabled services and one disabled, so the
// expected call counts are built on two.
const QByteArray kListing = "An asterisk (*) denotes that a network service is disabled.\n"
                            "Wi-Fi\n"
                            "*Bluetooth PAN\n"
                            "Thunderbolt Bridge\n";

// Seven calls per service: a state and an address for web, secure web and SOCKS, all with the same
// port, and then the bypass list as one argument.
QList<QStringList> startArgs(const QString& s, const QString& port, const QString& bypass)
{
    const QString lo = QStringLiteral("127.0.0.1");
    return {{QStringLiteral("-setwebproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setwebproxy"), s, lo, port},
            {QStringLiteral("-setsecurewebproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setsecurewebproxy"), s, lo, port},
            {QStringLiteral("-setsocksfirewallproxystate"), s, QStringLiteral("on")},
            {QStringLiteral("-setsocksfirewallproxy"), s, lo, port},
            {QStringLiteral("-setproxybypassdomains"), s, bypass}};
}

// Five calls per service. Stopping also turns off the automatic proxy, which starting does not
// touch, and clears the bypass list with an empty argument.
QList<QStringList> stopArgs(const QString& s)
{
    return {{QStringLiteral("-setautoproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setwebproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setsecurewebproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setsocksfirewallproxystate"), s, QStringLiteral("off")},
            {QStringLiteral("-setproxybypassdomains"), s, QString()}};
}

const QStringList kList{QStringLiteral("-listallnetworkservices")};

// The invocations of one service run together: compare them as a set, services in order.
void compareRun(const QList<Invocation>& log, qsizetype& at, const QList<QList<QStringList>>& groups)
{
    // Checks in here return from this helper only, so a caller with more to do afterwards asks
    // QTest::currentTestFailed().
    QVERIFY(at < log.size());
    QCOMPARE(log[at].args, kList);
    ++at;
    // Taken by value because the group is sorted below.
    for (QList<QStringList> expected : groups) {
        // Guards the indexing that follows: a log that is too short fails here instead of being
        // read past its end.
        QVERIFY(at + expected.size() <= log.size());
        QList<QStringList> actual;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(log[at + i].tool, QStringLiteral("networksetup"));
            actual.append(log[at + i].args);
        }
        // Moves on by one group, so that at the end `at` points to the next switch's listing and
        // the caller can go on from there.
        at += expected.size();
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(actual, expected);
    }
}
} // namespace

// The first call, the one that hangs, is stopped after a short limit; the others get the
// product's, so a slow start of the stand-in on a loaded machine cannot fail them.
class FirstCallLimited final : public CommandRunner {
public:
    Future<CommandResult> run(const QString& program, const QStringList& arguments) override
    {
        // The counter goes up with every call, whichever runner is chosen, so only the very first
        // gets the short limit.
        return m_calls++ == 0 ? m_first.run(program, arguments) : m_others.run(program, arguments);
    }

private:
    ProcessRunner m_first{Millis(5000)};
    ProcessRunner m_others{kToolTimeLimit};
    int m_calls = 0;
};

class TestSystemProxy : public QObject {
    Q_OBJECT

private slots:
    // Fresh tools for every test and data row, so the log holds only that test's calls.
    void init() { tools = std::make_unique<FakeTools>(); }
    void cleanup() { tools.reset(); }

    void services_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QStringList>("services");
        QTest::newRow("note and a disabled service")
            << kListing << QStringList{QStringLiteral("Wi-Fi"), QStringLiteral("Thunderbolt Bridge")};
        // The note is worded differently from the one in kListing and must be dropped all the
        // same. With the only service starred, the list is empty.
        QTest::newRow("nothing enabled") << QByteArray("An asterisk (*) denotes.\n*Wi-Fi\n") << QStringList{};
        QTest::newRow("empty lines") << QByteArray("\n\nEthernet\n\n") << QStringList{QStringLiteral("Ethernet")};
        // The carriage return must not stay on the name, or networksetup would be asked about a
        // service that does not exist.
        QTest::newRow("carriage returns") << QByteArray("USB LAN\r\n") << QStringList{QStringLiteral("USB LAN")};
        QTest::newRow("empty output") << QByteArray() << QStringList{};
    }
    void services()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QStringList, services);
        QCOMPARE(Proxy::parseServices(listing), services);
    }

    void start_data()
    {
        QTest::addColumn<QStringList>("bypass");
        QTest::addColumn<QString>("bypassArgument");
        // The patterns are joined with commas, without spaces, into a single argument.
        QTest::newRow("patterns") << QStringList{QStringLiteral("localhost"), QStringLiteral("*.local")}
                                  << QStringLiteral("localhost,*.local");
        // With no patterns the bypass call is still made, with an empty argument, which replaces a
        // list set earlier.
        QTest::newRow("no patterns") << QStringList{} << QString();
    }
    void start()
    {
        QFETCH(QStringList, bypass);
        QFETCH(QString, bypassArgument);
        tools->setServices(kListing);
        Proxy proxy;
        QVERIFY(orvtest::wait(proxy.startProxy(7890, bypass)));
        const QList<Invocation> log = tools->log();
        // One listing, then seven calls for each of the two services.
        QCOMPARE(log.size(), 1 + 14);
        qsizetype at = 0;
        compareRun(log, at,
                   {startArgs(QStringLiteral("Wi-Fi"), QStringLiteral("7890"), bypassArgument),
                    startArgs(QStringLiteral("Thunderbolt Bridge"), QStringLiteral("7890"), bypassArgument)});
        QVERIFY(!QTest::currentTestFailed());
    }

    void stop()
    {
        tools->setServices(kListing);
        Proxy proxy;
        QVERIFY(orvtest::wait(proxy.stopProxy()));
        const QList<Invocation> log = tools->log();
        // One listing, then five calls for each of the two services.
        QCOMPARE(log.size(), 1 + 10);
        qsizetype at = 0;
        compareRun(log, at, {stopArgs(QStringLiteral("Wi-Fi")), stopArgs(QStringLiteral("Thunderbolt Bridge"))});
        QVERIFY(!QTest::currentTestFailed());
    }

    void noEnabledService()
    {
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\n*Wi-Fi\n");
        Proxy proxy;
        // Nothing to switch counts as success, and only the listing is run.
        QVERIFY(orvtest::wait(proxy.startProxy(7890, {})));
        QCOMPARE(tools->log().size(), 1);
    }

    void missingTool()
    {
        // Points the switcher at a program that does not exist, so the listing itself fails and
        // both directions report false.
        qputenv("ORVANE_NETWORKSETUP", tools->dir.filePath(QStringLiteral("no-networksetup")).toUtf8());
        Proxy proxy;
        QCOMPARE(orvtest::wait(proxy.startProxy(7890, {})), false);
        QCOMPARE(orvtest::wait(proxy.stopProxy()), false);
        QVERIFY(tools->log().isEmpty());
    }

    void startThenStopEndsStopped()
    {
        // Issued back to back, as the proxy manager does on a quick toggle.
        tools->setServices(kListing);
        Proxy proxy;
        // Neither task is awaited before the next is issued, so the order has to come from the
        // proxy's own queue.
        auto started = proxy.startProxy(7890, {});
        auto stopped = proxy.stopProxy();
        // The later switch is awaited first, to show that the order of waiting has no say in the
        // order of running.
        QVERIFY(orvtest::wait(std::move(stopped)));
        QVERIFY(orvtest::wait(std::move(started)));
        const QList<Invocation> log = tools->log();
        // Start's listing and 14 calls, then stop's listing and 10. Stop lists the services again
        // instead of reusing what start found.
        QCOMPARE(log.size(), 1 + 14 + 1 + 10);
        qsizetype at = 0;
        compareRun(log, at,
                   {startArgs(QStringLiteral("Wi-Fi"), QStringLiteral("7890"), QString()),
                    startArgs(QStringLiteral("Thunderbolt Bridge"), QStringLiteral("7890"), QString())});
        QVERIFY(!QTest::currentTestFailed());
        // Carries on where the first comparison left `at`, so a stop call mixed in among the start
        // calls would fail one of the two.
        compareRun(log, at, {stopArgs(QStringLiteral("Wi-Fi")), stopArgs(QStringLiteral("Thunderbolt Bridge"))});
        QVERIFY(!QTest::currentTestFailed());
    }

    // A call that never answers is stopped at the runner's limit, and the switch queued
    // behind it still runs: a quit's stop is not left waiting on a hung start.
    void hungCallHoldsTheQueueOnlyUntilItsLimit()
    {
        tools->setServices("Wi-Fi\n");
        tools->hangNextNetworksetup();
        // Declared before the proxy and so destroyed after it, since the proxy is handed only its
        // address.
        FirstCallLimited runner;
        Proxy proxy(&runner);
        auto started = proxy.startProxy(7890, {});
        auto stopped = proxy.stopProxy();
        QVERIFY(orvtest::wait(std::move(stopped)));
        // With its listing stopped at the limit, the start reports failure and makes no further
        // calls.
        QCOMPARE(orvtest::wait(std::move(started)), false);
        QVERIFY(tools->hangBegun());
        const QList<Invocation> log = tools->log();
        // The hung listing, then stop's own listing and its five calls for the one service.
        QCOMPARE(log.size(), 1 + 1 + 5);
        QCOMPARE(log[0].args, kList); // the start's listing, which hung
        // Skips the hung listing, which was checked on the line before.
        qsizetype at = 1;
        compareRun(log, at, {stopArgs(QStringLiteral("Wi-Fi"))});
    }

    void registersAsPlatform()
    {
        Proxy proxy;
        // Constructing a Proxy is enough to make it the platform's instance.
        QCOMPARE(systemproxy::ProxyPlatform::instance(), &proxy);
    }

private:
    std::unique_ptr<FakeTools> tools;
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_SystemProxy.moc"
