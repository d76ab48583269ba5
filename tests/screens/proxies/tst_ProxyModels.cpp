// The proxy screens' view-models over real state containers and a recording controller: the
// delay tests, the node tile, the group tabs and one group's grid.
#include "RecordingProxyActions.h"
#include "support/NotifyRecord.h"

#include "screens/client/import/SubscriptionStatus.h"
#include "screens/client/proxies/DelayTest.h"
#include "screens/client/proxies/ProxiesTabModel.h"
#include "screens/client/proxies/ProxyGroupModel.h"
#include "screens/client/proxies/ProxyScreen.h"
#include "screens/client/proxies/ProxySelectorModel.h"

#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orv;
using orv::test::NotifyRecord;
using namespace orvtest;
using namespace Qt::Literals::StringLiterals;

namespace {

Proxy proxy(const QString& name, const QString& type = u"Shadowsocks"_s)
{
    return Proxy{.name = name, .type = type, .now = std::nullopt};
}

// Every member gets the default type, even one called DIRECT or REJECT, so in these tests a
// built-in can be told only by its name.
Group selector(const QString& name, const QStringList& members, std::optional<QString> now = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    g.hidden = false;
    g.now = std::move(now);
    for (const QString& m : members)
        g.all.append(proxy(m));
    return g;
}

// Looks the expected text up in the loaded language, so the checks don't repeat the wording of the
// translations.
QString text(const char16_t* key)
{
    return AppLocalizations::messageByKey(QString::fromUtf16(key));
}

// Real containers over a fresh global state, with the recorder as the controller.
struct Fixture {
    // The order matters: the later members refer to the earlier ones, and `context` points at
    // `actions` and `selectors` of this very object. A copied Fixture would still point into the
    // original.
    GlobalState global;
    StateProviders providers{global};
    Selectors selectors{providers};
    RecordingProxyActions actions;
    ProxyContext context{.actions = &actions, .selectors = &selectors};

    void setGroups(const QList<Group>& groups)
    {
        // The recorder is filled first, so that whatever reacts to setState() already finds the
        // new groups there.
        actions.groups = groups;
        providers.groups.setState(groups);
    }
};

// Drives a task without waiting for it; `done` turns true when it ends.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    // The task is a by-value parameter and so lives in this coroutine's frame while it is
    // suspended, although the caller drops the returned task. If it throws, `done` stays false.
    co_await task;
    *done = true;
}

} // namespace

// Where a test completes a pending call and checks the outcome on the next line, it relies on the
// waiting coroutine resuming inside that completing call. QTRY_VERIFY is kept for effects that may
// need the event loop first.
class TestProxyModels : public QObject {
    Q_OBJECT
private slots:
    // text() and the view-models' messages need a loaded language; English is set once for the
    // whole run.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void groupTestStartsAllAtOnceAndWaitsInBatches()
    {
        Fixture f;
        QList<Proxy> proxies;
        for (int i = 0; i < 250; ++i)
            proxies << proxy(u"n"_s + QString::number(i));
        proxies << proxy(u"n3"_s) << proxy(u"n7"_s); // listed twice, tested once
        auto done = std::make_shared<bool>(false);
        (void)track(delayTest(f.actions, proxies, std::nullopt), done);

        // All requests are out before a single answer: 252 entries less the two repeated names
        // make 250.
        QCOMPARE(f.actions.delayRequests.size(), 250);
        QCOMPARE(f.actions.delays.size(), 250); // every cell shows the spinner first
        QVERIFY(std::all_of(f.actions.delays.begin(), f.actions.delays.end(),
                            [](const Delay& d) { return d.value == 0; }));
        QCOMPARE(f.actions.delayRequests.first().first, f.actions.defaultTestUrl);

        // With 200 of 250 answered the run must still be waiting, and the order must not have been
        // bumped yet. The bump comes once, after the last result.
        f.actions.answer(0, 200);
        QVERIFY(!*done);
        QCOMPARE(f.actions.sortBumps, 0);
        f.actions.answer(200, 250);
        QVERIFY(*done);
        QCOMPARE(f.actions.sortBumps, 1);
        // 250 spinner values of 0 plus 250 results of 42.
        QCOMPARE(f.actions.delays.size(), 500);
        QCOMPARE(f.actions.delays.last().value, 42);
    }

    void nestedGroupIsTestedAsItsLeaf()
    {
        Fixture f;
        // "Auto" resolves to the leaf "HK 1" with a test URL of its own, which wins over the URL
        // passed to delayTest().
        f.actions.cardStates[u"Auto"_s] = ProxyCardState{u"HK 1"_s, u"http://127.0.0.1/auto"_s};
        // An empty resolved name leaves nothing to measure, so this entry makes no request and
        // doesn't keep the run from ending.
        f.actions.cardStates[u"Empty"_s] = ProxyCardState{QString(), std::nullopt};
        auto done = std::make_shared<bool>(false);
        (void)track(delayTest(f.actions, {proxy(u"Auto"_s, u"URLTest"_s), proxy(u"Empty"_s)}, u"http://x/"_s), done);
        QCOMPARE(f.actions.delayRequests.size(), 1);
        QCOMPARE(f.actions.delayRequests.first(), std::pair(u"http://127.0.0.1/auto"_s, u"HK 1"_s));
        f.actions.answer(0, 1);
        QVERIFY(*done);
    }

    void singleTestKeepsTheCellUntilTheResult()
    {
        Fixture f;
        auto done = std::make_shared<bool>(false);
        (void)track(proxyDelayTest(f.actions, proxy(u"JP"_s), u"http://127.0.0.1/t"_s), done);
        QCOMPARE(f.actions.delayRequests.size(), 1);
        QCOMPARE(f.actions.delayRequests.first().first, u"http://127.0.0.1/t"_s);
        QVERIFY(f.actions.delays.isEmpty()); // no spinner value first
        f.actions.answer(0, 1);
        QVERIFY(*done);
        QCOMPARE(f.actions.delays.size(), 1);
        // Unlike a group test, a single one leaves the sort number alone.
        QCOMPARE(f.actions.sortBumps, 0);
    }

    void tileWithoutGroupsRaisesTheAlert()
    {
        Fixture f;
        ProxySelectorModel tile{f.context};
        QCOMPARE(tile.hasGroups(), false);
        QCOMPARE(tile.nodeLine(), text(u"noNodesAvailable"));
        // It follows the last import's status.
        subscriptionStatusProvider().setState(SubscriptionStatus{false, u"Plan expired"_s});
        QCOMPARE(tile.nodeLine(), u"Plan expired"_s);
        // The status provider isn't part of the Fixture, so a value left here would carry over
        // into the tests that follow. With it reset, the tile's own message shows next.
        subscriptionStatusProvider().setState(SubscriptionStatus{});
        tile.setSubscriptionMessage(u"No plan"_s);
        QCOMPARE(tile.nodeLine(), u"No plan"_s);
        QSignalSpy alert(&tile, &ProxySelectorModel::alertRequested);
        QSignalSpy sheet(&tile, &ProxySelectorModel::openSheetRequested);
        // With no groups a tap asks for the alert, carrying the same text as the node line, and
        // never for the sheet.
        tile.tap();
        QCOMPARE(sheet.size(), 0);
        QCOMPARE(alert.size(), 1);
        QCOMPARE(alert.first().first().toString(), u"No plan"_s);
        QVERIFY(!tile.showDelay());
    }

    // Each step tells of exactly the tile's properties it changes, each through its own signal.
    void tileTellsOfItsOwnChanges_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("message") << u"message"_s << QStringList{u"subscriptionMessage"_s};
        // Three more properties hang on the validity, so one setter call has to announce four.
        QTest::newRow("valid") << u"valid"_s
                               << QStringList{u"subscriptionValid"_s, u"valid"_s, u"active"_s, u"nodeLine"_s};
        // Opening the sheet clears the status; with none set nothing changes, so no signal may
        // come.
        QTest::newRow("sheet opened, no status") << u"sheet"_s << QStringList{};
        // The fixture has no current profile, so the renewal ends at once with an error status,
        // which touches all five status properties.
        QTest::newRow("renewal status") << u"renew"_s
                                        << QStringList{u"hasStatus"_s, u"statusMessage"_s, u"statusType"_s,
                                                       u"statusColor"_s, u"statusGlyph"_s};
    }
    void tileTellsOfItsOwnChanges()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, told);
        Fixture f;
        f.setGroups({selector(u"Proxy"_s, {u"HK 1"_s}, u"HK 1"_s)});
        ProxySelectorModel tile{f.context};
        // Sets the starting validity before the recorder is attached, so this change isn't
        // counted. The "valid" row has to start from false, or setting true would change nothing.
        tile.setSubscriptionValid(step != u"message"_s && step != u"valid"_s);
        NotifyRecord record(&tile);
        if (step == u"message"_s)
            tile.setSubscriptionMessage(u"No plan"_s);
        else if (step == u"valid"_s)
            tile.setSubscriptionValid(true);
        else if (step == u"sheet"_s)
            tile.sheetOpened();
        else if (step == u"renew"_s)
            tile.renewSubscription();
        QVERIFY2(record.faults().isEmpty(), qPrintable(record.faults().join(u"; "_s)));
        // The comparison includes the order, so each row must list its names in the order told()
        // returns them.
        QCOMPARE(record.told(), told);
    }

    void tileWithInvalidSubscription()
    {
        Fixture f;
        f.setGroups({selector(u"Proxy"_s, {u"HK 1"_s}, u"HK 1"_s)});
        ProxySelectorModel tile{f.context};
        tile.setSubscriptionValid(false);
        QCOMPARE(tile.hasGroups(), true);
        QCOMPARE(tile.active(), false);
        QCOMPARE(tile.nodeLine(), text(u"invalidSubscription"));
        QSignalSpy alert(&tile, &ProxySelectorModel::alertRequested);
        tile.tap();
        QCOMPARE(alert.size(), 1);
        // No message was set on the tile, so the alert falls back to the general plan error, a
        // different text from the node line's.
        QCOMPARE(alert.first().first().toString(), text(u"planError"));
    }

    void tileMovesTheGlobalGroupOffRejectOnce()
    {
        Fixture f;
        // "Proxy-Global" stands second on purpose: the tile must choose it by more than its
        // position. It starts on REJECT, and "HK 1" is its first member that is not a built-in.
        f.setGroups({selector(u"Auto"_s, {u"HK 1"_s}, u"HK 1"_s),
                     selector(u"Proxy-Global"_s, {u"DIRECT"_s, u"REJECT"_s, u"HK 1"_s, u"JP 2"_s}, u"REJECT"_s)});
        ProxySelectorModel tile{f.context};
        tile.setSubscriptionValid(true);
        QCOMPARE(tile.mainGroup(), u"Proxy-Global"_s);
        QCOMPARE(tile.nodeLine(), u"REJECT"_s);
        // The move may come after the setter returns, hence the wait. The selection is recorded
        // before the change is sent to the controller.
        QTRY_VERIFY(f.actions.calls.contains(u"change Proxy-Global=HK 1"_s));
        QCOMPARE(f.actions.calls.first(), u"select Proxy-Global=HK 1"_s);

        // Only built-ins: nothing to move to.
        Fixture g;
        g.setGroups({selector(u"GLOBAL"_s, {u"DIRECT"_s, u"REJECT"_s}, u"REJECT"_s)});
        ProxySelectorModel other{g.context};
        other.setSubscriptionValid(true);
        // Nothing can be waited for when no call is expected, so the event loop gets two turns in
        // which a deferred move would show up.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(g.actions.calls.isEmpty());
    }

    void renewalReportsEachOutcome()
    {
        Fixture f;
        f.setGroups({selector(u"Proxy"_s, {u"HK 1"_s}, u"HK 1"_s)});
        ProxySelectorModel tile{f.context};
        tile.setSubscriptionValid(true);
        tile.sheetOpened();
        QVERIFY(!tile.hasStatus());

        tile.renewSubscription(); // no current profile
        QCOMPARE(tile.statusMessage(), text(u"noFoundSubscription"));
        // Throughout this test type 2 goes with a failure, 1 with success and 3 with a run still
        // under way.
        QCOMPARE(tile.statusType(), 2);

        // This profile has no URL, so there is nothing to download and the renewal is refused with
        // a message of its own.
        Profile file;
        file.id = u"1"_s;
        Profile remote;
        remote.id = u"2"_s;
        remote.url = u"https://panel.example/sub"_s;
        f.providers.profiles.setState({file, remote});
        f.providers.currentProfileId.setState(u"1"_s);
        tile.renewSubscription();
        QCOMPARE(tile.statusMessage(), text(u"disableNodeSubscriptionUpdate"));
        QCOMPARE(tile.statusType(), 2);

        f.providers.currentProfileId.setState(u"2"_s);
        f.actions.updateFailure = u"HTTP 500"_s;
        // With no gate held updateProfile() never suspends, so the renewal has finished when the
        // call returns. The exception's text follows the general message after ": ".
        tile.renewSubscription();
        QCOMPARE(tile.statusMessage(), text(u"updateNodeSubscriptionError") + u": HTTP 500"_s);
        QCOMPARE(tile.statusType(), 2);

        f.actions.updateFailure.clear();
        tile.renewSubscription();
        QCOMPARE(tile.statusMessage(), text(u"updateNodeSubscriptionSuccess"));
        QCOMPARE(tile.statusType(), 1);

        // A run that ends after its sheet closed writes nowhere.
        f.actions.holdUpdate = true;
        tile.renewSubscription();
        QCOMPARE(tile.statusType(), 3);
        // The sheet closes while the update is still suspended; opening the gate then lets the old
        // run finish with the tile alive, and it must not bring a status back.
        tile.sheetClosed();
        f.actions.updateGate.complete(true);
        QVERIFY(!tile.hasStatus());
    }

    void latencyTestUsesTheCurrentGroup()
    {
        Fixture f;
        // "B" is the current group but not the first, so requests for b1 and b2 show that the test
        // doesn't simply take the first group.
        f.setGroups({selector(u"A"_s, {u"a1"_s}), selector(u"B"_s, {u"b1"_s, u"b2"_s})});
        f.actions.currentGroupName = u"B"_s;
        ProxySelectorModel tile{f.context};
        tile.setSubscriptionValid(true);
        tile.sheetOpened();
        ProxyScreen screen{f.context};
        screen.rememberCurrentGroup(); // as the sheet opens
        QCOMPARE(screen.lastGroupName(), u"B"_s);
        tile.latencyTest();
        QCOMPARE(tile.statusMessage(), text(u"testingNodeLatency"));
        // Both requests go out within latencyTest() itself; the status stays at "testing" until
        // both are answered.
        QCOMPARE(f.actions.delayRequests.size(), 2);
        QCOMPARE(f.actions.delayRequests.first().second, u"b1"_s);
        f.actions.answer(0, 2);
        QCOMPARE(tile.statusMessage(), text(u"nodeTestCompleted"));
        QCOMPARE(tile.statusType(), 1);
    }

    void tabsKeepTheirControllerUntilTheCountChanges()
    {
        Fixture f;
        ProxiesTabModel empty{f.context};
        empty.start();
        QVERIFY(!empty.hasController());

        f.setGroups({selector(u"A"_s, {u"a"_s}), selector(u"B"_s, {u"b"_s}), selector(u"C"_s, {u"c"_s})});
        ProxiesTabModel tabs{f.context};
        // A name that matches no group falls back to the first tab, which is then reported to the
        // controller as the current group.
        tabs.setInitialGroupName(u"missing"_s);
        tabs.start();
        QVERIFY(tabs.hasController());
        QCOMPARE(tabs.currentIndex(), 0);
        QTRY_VERIFY(f.actions.calls.contains(u"group A"_s));
        const int generation = tabs.controllerGeneration();

        // Still three groups: the names are replaced, but the controller and its generation stay.
        f.setGroups({selector(u"X"_s, {u"a"_s}), selector(u"Y"_s, {u"b"_s}), selector(u"Z"_s, {u"c"_s})});
        QCOMPARE(tabs.groupNames(), (QStringList{u"X"_s, u"Y"_s, u"Z"_s}));
        QCOMPARE(tabs.controllerGeneration(), generation);

        // From three groups to two: the changed count calls for a new controller, so the
        // generation goes up by exactly one.
        f.setGroups({selector(u"X"_s, {u"a"_s}), selector(u"Y"_s, {u"b"_s})});
        QCOMPARE(tabs.controllerGeneration(), generation + 1);

        // Cleared so that the checks below can't be met by group reports recorded before this
        // point.
        f.actions.calls.clear();
        tabs.selectTab(5); // outside the groups: ignored
        tabs.selectTab(1);
        QCOMPARE(tabs.currentIndex(), 1);
        QTRY_VERIFY(f.actions.calls.contains(u"group Y"_s));

        // An unknown name is refused through the return value; a known one also moves the tab.
        QVERIFY(!tabs.pickGroup(u"nope"_s));
        QVERIFY(tabs.pickGroup(u"X"_s));
        QCOMPARE(tabs.currentIndex(), 0);
        QVERIFY(f.actions.calls.contains(u"group X"_s));
    }

    void groupGridHidesBuiltInsAndFollowsTheChoice()
    {
        Fixture f;
        f.setGroups({selector(u"Proxy"_s, {u"DIRECT"_s, u"REJECT"_s, u"HK 1"_s, u"JP 2"_s}, u"HK 1"_s)});
        ProxyGroupModel grid{f.context};
        // Attached before the first fill, so it fails the test if the model's row signals and its
        // contents disagree, both here and when the groups change below.
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.setGroupName(u"Proxy"_s);
        // Four members less DIRECT and REJECT leave two rows, so row 0 is "HK 1".
        QCOMPARE(grid.rowCount(), 2);
        QCOMPARE(grid.data(grid.index(0), ProxyGroupModel::NameRole).toString(), u"HK 1"_s);
        QCOMPARE(grid.data(grid.index(0), ProxyGroupModel::KeyRole).toString(), u"Proxy.HK 1"_s);
        QCOMPARE(grid.data(grid.index(0), ProxyGroupModel::SelectedRole).toBool(), true);
        // No delay was ever stored for this node, which shows as an invalid variant and not as 0,
        // the value of a running test.
        QVERIFY(!grid.data(grid.index(1), ProxyGroupModel::DelayRole).isValid());

        // The same group with new members and a new choice: the grid must follow without
        // setGroupName() being called again.
        f.setGroups({selector(u"Proxy"_s, {u"HK 1"_s, u"JP 2"_s, u"SG 3"_s}, u"JP 2"_s)});
        QCOMPARE(grid.rowCount(), 3);
        QCOMPARE(grid.selectedName(), u"JP 2"_s);

        ProxyScreen screen{f.context};
        // A load-balancing group takes no manual choice: pick() returns false and leaves only a
        // notice.
        QVERIFY(!screen.pick(u"Balance"_s, u"HK 1"_s, int(GroupType::LoadBalance)));
        QCOMPARE(f.actions.calls.last(), u"toast "_s + text(u"notSelectedTip"));
        QVERIFY(screen.pick(u"Proxy"_s, u"SG 3"_s, int(GroupType::Selector)));
        // The change goes through the debounced call, which must be the last one recorded for a
        // pick.
        QCOMPARE(f.actions.calls.last(), u"debounce Proxy=SG 3"_s);
    }
};

// These models need no window, so the tests run with a core application only.
QTEST_GUILESS_MAIN(TestProxyModels)
#include "tst_ProxyModels.moc"
