// The derived selectors: their values for the cases that matter, and that they notify only
// when the value differs.
#include "app/Selectors.h"

#include "model/RecordCodec.h"

#include <QSignalSpy>
#include <QTest>

using namespace orv;

namespace {

// Each group holds a single proxy named after it ("p-G1" for "G1"), so proxies from the wrong
// group show up in a comparison. The hidden flag defaults to false rather than to absent, because
// an absent flag is a case of its own in kMixedGroups.
Group group(const QString& name, GroupType type, std::optional<bool> hidden = false,
    std::optional<QString> now = std::nullopt, std::optional<QString> testUrl = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = type;
    g.hidden = hidden;
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    g.all = { Proxy { u"p-"_qs + name, u"Shadowsocks"_qs, std::nullopt } };
    return g;
}

QStringList names(const QList<Group>& groups)
{
    QStringList out;
    for (const auto& g : groups)
        out.append(g.name);
    return out;
}

QList<PageLabel> labels(const QList<NavigationItem>& items)
{
    QList<PageLabel> out;
    for (const auto& item : items)
        out.append(item.label);
    return out;
}

using Selected = OrderedMap<QString, QString>;

// The member order matters: the containers in p are built over gs and the selectors in s over p,
// so they must be initialised in this order and destroyed in reverse. Tests change state through p
// and read results from s.
struct Fixture {
    GlobalState gs;
    StateProviders p { gs };
    Selectors s { p };

    // Stores "p1" as the only profile and makes it current. Until this is called there is no
    // current profile, which several cases rely on. The label can be left out to see what stands
    // in for it.
    void setProfile(const OrderedMap<QString, QString>& selected, std::optional<QString> label = u"Main"_qs)
    {
        Profile profile;
        profile.id = u"p1"_qs;
        profile.label = std::move(label);
        profile.selectedMap = selected;
        profile.currentGroupName = u"G1"_qs;
        p.profiles.setState({ profile });
        p.currentProfileId.setState(u"p1"_qs);
    }
};

// Has a group for each reason to be left out in rule mode: GLOBAL by its name, U and F by type, H
// because it is hidden, N because its flag is absent. Only G1 and G2 remain. Positions matter too:
// one row cuts off the first two groups, and another case takes G2 as the last.
const QList<Group> kMixedGroups {
    group(u"G1"_qs, GroupType::Selector),
    group(u"GLOBAL"_qs, GroupType::Selector),
    group(u"U"_qs, GroupType::URLTest),
    group(u"F"_qs, GroupType::Fallback),
    group(u"H"_qs, GroupType::Selector, true),
    group(u"N"_qs, GroupType::Selector, std::nullopt),
    group(u"G2"_qs, GroupType::LoadBalance),
};

} // namespace

// Each case starts from a fresh Fixture, so values left by one case cannot reach another. Where
// notifications are counted, the selector is usually read before the spy is attached, so that the
// count covers only later changes.
class TestSelectors : public QObject {
    Q_OBJECT
private slots:
    void groupsPerMode_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("rule filters") << Mode::rule << kMixedGroups << QStringList { u"G1"_qs, u"G2"_qs };
        QTest::newRow("global") << Mode::global << kMixedGroups << QStringList { u"GLOBAL"_qs };
        // mid(2) drops G1 and GLOBAL. Global mode then has nothing to show and must not fall back
        // to the other groups.
        QTest::newRow("global without GLOBAL") << Mode::global << kMixedGroups.mid(2) << QStringList {};
        QTest::newRow("direct") << Mode::direct << kMixedGroups << QStringList {};
    }
    // Three selectors are checked against the same list, because the names they give must agree
    // with the groups picked for the mode.
    void groupsPerMode()
    {
        QFETCH(Mode, mode);
        QFETCH(QList<Group>, groups);
        QFETCH(QStringList, expected);
        Fixture f;
        f.p.patchClashConfig.updateState([mode](ClashConfig c) {
            c.mode = mode;
            return std::optional<ClashConfig>(c);
        });
        f.p.groups.setState(groups);
        QCOMPARE(names(f.s.currentGroupsState.value().value), expected);
        QCOMPARE(f.s.groupNamesState.value().groupNames, expected);
        QCOMPARE(f.s.proxiesSelectorState.value().groupNames, expected);
        // No profile has been set, so there is no current group name, even when there are groups
        // to show.
        QCOMPARE(f.s.proxiesSelectorState.value().currentGroupName, std::nullopt);
    }

    // The standard layout goes from 2 columns up to 5 as the width grows to 1600. Tight has one
    // more (6 at 1600) and loose one fewer (1 at 300). Beyond 1600 the result is 2 for the three
    // layouts alike, without that adjustment.
    void proxiesColumns_data()
    {
        QTest::addColumn<ProxiesLayout>("layout");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        const auto s = ProxiesLayout::standard;
        QTest::newRow("standard 0") << s << 0.0 << 2;
        QTest::newRow("standard 600") << s << 600.0 << 2;
        QTest::newRow("standard 601") << s << 601.0 << 3;
        QTest::newRow("standard 1200") << s << 1200.0 << 4;
        QTest::newRow("standard 1600") << s << 1600.0 << 5;
        QTest::newRow("standard 1601") << s << 1601.0 << 2;
        QTest::newRow("tight 1600") << ProxiesLayout::tight << 1600.0 << 6;
        QTest::newRow("tight 1601") << ProxiesLayout::tight << 1601.0 << 2;
        QTest::newRow("loose 300") << ProxiesLayout::loose << 300.0 << 1;
        QTest::newRow("loose 1601") << ProxiesLayout::loose << 1601.0 << 2;
    }
    void proxiesColumns()
    {
        QFETCH(ProxiesLayout, layout);
        QFETCH(double, width);
        QFETCH(int, columns);
        Fixture f;
        // The whole style record is copied, changed and set again, so the other style fields keep
        // their values.
        auto style = f.p.proxiesStyleSetting.state();
        style.layout = layout;
        f.p.proxiesStyleSetting.setState(style);
        f.p.viewWidth.setState(width);
        QCOMPARE(f.s.getProxiesColumns.value(), columns);
    }

    // The rows fit one column for each full 350 of width, with at least one: 699 gives 1, 700
    // gives 2, 1050 gives 3, and 0 is raised to 1.
    void profileColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("0") << 0.0 << 1;
        QTest::newRow("699") << 699.0 << 1;
        QTest::newRow("700") << 700.0 << 2;
        QTest::newRow("1050") << 1050.0 << 3;
    }
    void profileColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        Fixture f;
        f.p.viewWidth.setState(width);
        QCOMPARE(f.s.profilesSelectorState.value().columns, columns);
    }

    void profileColumnsReachListenersOnlyWhenTheyChange()
    {
        Fixture f;
        // 700 and 800 both give two columns, so the step between them must stay silent; 1050 gives
        // three and is the one change reported.
        f.p.viewWidth.setState(700);
        (void)f.s.profilesSelectorState.value();
        QSignalSpy spy(&f.s.profilesSelectorState, &Observable::changed);
        f.p.viewWidth.setState(800);
        QCOMPARE(spy.count(), 0);
        f.p.viewWidth.setState(1050);
        QCOMPARE(spy.count(), 1);
    }

    // A group that is not shown still yields a complete record. What belongs to the group falls
    // back to defaults (type Selector, no proxies), while the sort type, card type, sort counter
    // and columns still come from the settings and the live state.
    void proxyGroupOfAHiddenGroup()
    {
        Fixture f;
        f.p.groups.setState(kMixedGroups);
        auto style = f.p.proxiesStyleSetting.state();
        style.sortType = ProxiesSortType::delay;
        style.cardType = ProxyCardType::min;
        f.p.proxiesStyleSetting.setState(style);
        // One add brings the counter to the 1 expected in the record below; the 3 at its end is
        // the column count for a width of 700.
        f.p.sortNum.add();
        f.p.viewWidth.setState(700);
        const auto hidden = f.s.proxyGroupSelectorState(u"U"_qs).value(); // URLTest: not shown in rule mode
        QCOMPARE(hidden,
            (ProxyGroupSelectorState {
                std::nullopt, ProxiesSortType::delay, ProxyCardType::min, 1, GroupType::Selector, {}, 3 }));
        // G2 is shown in rule mode, so its own type and proxies come through instead of the
        // defaults.
        const auto shown = f.s.proxyGroupSelectorState(u"G2"_qs).value();
        QCOMPARE(shown.groupType, GroupType::LoadBalance);
        QCOMPARE(shown.proxies, kMixedGroups.last().all.toList());
    }

    // Starting from a name, the selector follows the choice of each group until it reaches a name
    // that is not a group. The result is that last name, with the test URL of the last group
    // passed on the way.
    void proxyCardState_data()
    {
        QTest::addColumn<QList<Group>>("groups");
        QTest::addColumn<Selected>("selected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<ProxyCardState>("expected");
        // A's own choice "x" differs from the recorded selection "B", so the rows show which of
        // the two is followed. With the selection the path is A, B, P, and the URL "T" comes from
        // B.
        const QList<Group> chain { group(u"A"_qs, GroupType::Selector, false, u"x"_qs),
            group(u"B"_qs, GroupType::URLTest, false, u"P"_qs, u"T"_qs) };
        const OrderedMap<QString, QString> aToB { { u"A"_qs, u"B"_qs } };
        // "P" is not a group, so it is returned as it is and no group supplies a test URL.
        QTest::newRow("leaf proxy") << chain << aToB << u"P"_qs << ProxyCardState { u"P"_qs, std::nullopt };
        QTest::newRow("group chain ends at the leaf")
            << chain << aToB << u"A"_qs << ProxyCardState { u"P"_qs, u"T"_qs };
        // Here A has a test URL and B has none. The URL is not carried along from A: it counts
        // only on the last group, so the result has none.
        const QList<Group> ownUrl { group(u"A"_qs, GroupType::Selector, false, u"x"_qs, u"TA"_qs),
            group(u"B"_qs, GroupType::URLTest, false, u"P"_qs) };
        QTest::newRow("last group has no test URL")
            << ownUrl << aToB << u"A"_qs << ProxyCardState { u"P"_qs, std::nullopt };
        // Without a recorded selection A's own choice "x" is followed. That is no group, and A has
        // no test URL to give.
        QTest::newRow("no selection takes the core's")
            << chain << OrderedMap<QString, QString> {} << u"A"_qs << ProxyCardState { u"x"_qs, std::nullopt };
        // A and B choose each other. The walk goes from A to B and stops on meeting A again, which
        // gives the name "A" with the URL "TB" of B, the last group visited. Without the stop it
        // would never end.
        const QList<Group> cycle { group(u"A"_qs, GroupType::Selector, false, u"B"_qs),
            group(u"B"_qs, GroupType::Selector, false, u"A"_qs, u"TB"_qs) };
        QTest::newRow("cycle stops") << cycle << OrderedMap<QString, QString> {} << u"A"_qs
                                     << ProxyCardState { u"A"_qs, u"TB"_qs };
        QTest::newRow("empty name") << chain << aToB << QString() << ProxyCardState { QString(), std::nullopt };
    }
    void proxyCardState()
    {
        QFETCH(QList<Group>, groups);
        QFETCH(Selected, selected);
        QFETCH(QString, name);
        QFETCH(ProxyCardState, expected);
        Fixture f;
        f.p.groups.setState(groups);
        f.setProfile(selected);
        // Compared as text, so a failure prints both records field by field.
        QCOMPARE(toText(f.s.getProxyCardState(name).value()), toText(expected));
    }

    void delay_data()
    {
        QTest::addColumn<std::optional<int>>("measured");
        QTest::addColumn<std::optional<int>>("shown");
        // Zero and negative delays must come through unchanged; a test for a positive or non-zero
        // value would lose them.
        for (int d : { 100, 105, 5, 1, 0, -1 })
            QTest::addRow("%d", d) << std::optional<int>(d) << std::optional<int>(d);
        QTest::newRow("none") << std::optional<int>() << std::optional<int>();
    }
    void delay()
    {
        QFETCH(std::optional<int>, measured);
        QFETCH(std::optional<int>, shown);
        Fixture f;
        // In the "none" row nothing is recorded at all, so the absent result comes from a missing
        // entry.
        if (measured)
            f.p.delayDataSource.setDelay(Delay { u"P"_qs, f.gs.config.appSetting.testUrl, *measured });
        QCOMPARE(f.s.getDelay(u"P"_qs).value(), shown);
        QCOMPARE(f.s.getDelay(u"Q"_qs).value(), std::nullopt);
        // Delays are kept per test URL: a value measured under the default URL from the settings
        // must not appear under another one.
        QCOMPARE(f.s.getDelay(u"P"_qs, u"https://other.test/"_qs).value(), std::nullopt);
    }

    // A group's own test URL wins over the argument. B leads to P, which has 80 under the group's
    // URL and 999 under the argument's. Asked through B the answer is 80; asked for P directly,
    // with no group involved, it is 999.
    void delayUsesTheGroupsOwnTestUrl()
    {
        Fixture f;
        f.p.groups.setState({ group(u"B"_qs, GroupType::URLTest, false, u"P"_qs, u"https://group.test/"_qs) });
        f.p.delayDataSource.setDelay(Delay { u"P"_qs, u"https://group.test/"_qs, 80 });
        f.p.delayDataSource.setDelay(Delay { u"P"_qs, u"https://arg.test/"_qs, 999 });
        QCOMPARE(f.s.getDelay(u"B"_qs, u"https://arg.test/"_qs).value(), std::optional<int>(80));
        QCOMPARE(f.s.getDelay(u"P"_qs, u"https://arg.test/"_qs).value(), std::optional<int>(999));
    }

    void aNewDelayNotifiesOnlyItsCard()
    {
        Fixture f;
        const QString url = f.gs.config.appSetting.testUrl;
        // Kept by reference, because the spies have to watch the selector objects themselves.
        auto& p = f.s.getDelay(u"P"_qs);
        auto& q = f.s.getDelay(u"Q"_qs);
        (void)p.value();
        (void)q.value();
        QSignalSpy pSpy(&p, &Observable::changed);
        QSignalSpy qSpy(&q, &Observable::changed);
        // Both selectors depend on the same delay data, but only P's result changes. Q stays
        // absent and must stay silent, or each measurement would reach the listeners of other
        // cards.
        f.p.delayDataSource.setDelay(Delay { u"P"_qs, url, 50 });
        QCOMPARE(pSpy.count(), 1);
        QCOMPARE(qSpy.count(), 0);
        QCOMPARE(p.value(), std::optional<int>(50));
    }

    // An omitted and an empty argument are treated alike and give the URL from the settings; only
    // a non-empty one is used as given.
    void realTestUrl_data()
    {
        QTest::addColumn<std::optional<QString>>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("omitted") << std::optional<QString>() << u"https://settings.test/"_qs;
        QTest::newRow("empty") << std::optional<QString>(QString()) << u"https://settings.test/"_qs;
        QTest::newRow("given") << std::optional<QString>(u"https://x.test/"_qs) << u"https://x.test/"_qs;
    }
    void realTestUrl()
    {
        QFETCH(std::optional<QString>, argument);
        QFETCH(QString, expected);
        Fixture f;
        f.p.appSetting.updateState([](AppSettingProps a) {
            a.testUrl = u"https://settings.test/"_qs;
            return a;
        });
        QCOMPARE(f.s.getRealTestUrl(argument).value(), expected);
    }

    // The profile records "P1" for G in each row, while the core's choice varies. A Selector group
    // keeps the recorded name. A URLTest group takes the core's "P2", and returns to "P1" when the
    // core's choice is empty.
    void selectedProxyName_data()
    {
        QTest::addColumn<GroupType>("type");
        QTest::addColumn<QString>("coreChoice");
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("selector keeps the recorded")
            << GroupType::Selector << u"P2"_qs << u"G"_qs << std::optional<QString>(u"P1"_qs);
        QTest::newRow("url test takes the core's")
            << GroupType::URLTest << u"P2"_qs << u"G"_qs << std::optional<QString>(u"P2"_qs);
        QTest::newRow("url test without a choice")
            << GroupType::URLTest << QString() << u"G"_qs << std::optional<QString>(u"P1"_qs);
        // The name is looked up among the groups first, so an unknown group gives no value.
        QTest::newRow("unknown group") << GroupType::Selector << u"P2"_qs << u"nope"_qs << std::optional<QString>();
    }
    void selectedProxyName()
    {
        QFETCH(GroupType, type);
        QFETCH(QString, coreChoice);
        QFETCH(QString, groupName);
        QFETCH(std::optional<QString>, expected);
        Fixture f;
        f.p.groups.setState({ group(u"G"_qs, type, false, coreChoice) });
        f.setProfile({ { u"G"_qs, u"P1"_qs } });
        QCOMPARE(f.s.getSelectedProxyName(groupName).value(), expected);
    }

    // Without a profile the selections are empty, not an error. The selectors are read again after
    // the profile is set, so they have to follow the change rather than keep their first result.
    void selectionsWithoutAProfile()
    {
        Fixture f;
        QVERIFY(f.s.selectedMap.value().isEmpty());
        QCOMPARE(f.s.getProxyName(u"G"_qs).value(), std::nullopt);
        f.setProfile({ { u"G"_qs, u"P1"_qs } });
        QCOMPARE(f.s.getProxyName(u"G"_qs).value(), std::optional<QString>(u"P1"_qs));
        QCOMPARE(f.s.currentProfile.value()->id, u"p1"_qs);
        // The name is taken from the profile as stored: no group "G1" has been set in this
        // fixture, and it is still returned.
        QCOMPARE(f.s.proxiesSelectorState.value().currentGroupName, std::optional<QString>(u"G1"_qs));
    }

    // A proxy whose type is a group type is looked up among the groups by its name. "A" resolves
    // to P and gives "Selector(P)". "E" exists but has no choice, so "*" stands in. "Z" is not
    // found and shows only its type.
    void proxyDesc_data()
    {
        QTest::addColumn<Proxy>("proxy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain proxy") << Proxy { u"P"_qs, u"Trojan"_qs, std::nullopt } << u"Trojan"_qs;
        QTest::newRow("group type, no such group") << Proxy { u"Z"_qs, u"Selector"_qs, std::nullopt } << u"Selector"_qs;
        QTest::newRow("group resolves") << Proxy { u"A"_qs, u"Selector"_qs, std::nullopt } << u"Selector(P)"_qs;
        QTest::newRow("group resolves to nothing")
            << Proxy { u"E"_qs, u"Selector"_qs, std::nullopt } << u"Selector(*)"_qs;
    }
    void proxyDesc()
    {
        QFETCH(Proxy, proxy);
        QFETCH(QString, expected);
        Fixture f;
        f.p.groups.setState({ group(u"A"_qs, GroupType::Selector, false, u"P"_qs),
            group(u"E"_qs, GroupType::Selector, false, std::nullopt) });
        QCOMPARE(f.s.getProxyDesc(proxy).value(), expected);
        // The rule can also be called directly with groups and selections. The empty selection
        // matches a fixture without a profile, so both ways must give the same text.
        QCOMPARE(SelectorRules::proxyDesc(proxy, f.p.groups.state(), Selected {}), expected);
    }

    // Both states carry whether the core runs, not for how long. Otherwise each tick of the run
    // time would reach the proxy and the tray.
    void runTimeTicksReachNeitherProxyNorTray()
    {
        Fixture f;
        (void)f.s.proxyState.value();
        (void)f.s.trayState.value();
        QSignalSpy proxySpy(&f.s.proxyState, &Observable::changed);
        QSignalSpy traySpy(&f.s.trayState, &Observable::changed);
        // From absent to 1000 the started flag flips, which is one notification; 2000 and 3000
        // leave it as it is; clearing the run time flips it back and brings the second.
        f.p.runTime.setState(1000);
        QCOMPARE(proxySpy.count(), 1);
        QCOMPARE(traySpy.count(), 1);
        f.p.runTime.setState(2000);
        f.p.runTime.setState(3000);
        QCOMPARE(proxySpy.count(), 1);
        QCOMPARE(traySpy.count(), 1);
        QVERIFY(f.s.proxyState.value().isStart);
        f.p.runTime.setState(std::nullopt);
        QCOMPARE(proxySpy.count(), 2);
        QCOMPARE(traySpy.count(), 2);
    }

    void onlyWhatEachConsumerUsesReachesIt()
    {
        Fixture f;
        (void)f.s.proxyState.value();
        (void)f.s.trayState.value();
        (void)f.s.clashConfigState.value();
        QSignalSpy proxySpy(&f.s.proxyState, &Observable::changed);
        QSignalSpy traySpy(&f.s.trayState, &Observable::changed);
        QSignalSpy clashSpy(&f.s.clashConfigState, &Observable::changed);
        // The log level is part of the clash config state only, so the change must stop before the
        // proxy and the tray.
        f.p.patchClashConfig.updateState([](ClashConfig c) {
            c.logLevel = LogLevel::debug;
            return std::optional<ClashConfig>(c);
        });
        QCOMPARE(proxySpy.count(), 0);
        QCOMPARE(traySpy.count(), 0);
        QCOMPARE(clashSpy.count(), 1);
        // The appended domain belongs to the proxy state, which shows it under the name
        // bassDomain; the tray does not use it. The count of 1 also confirms that the log level
        // change above never arrived there.
        f.p.networkSetting.updateState([](NetworkProps n) {
            n.bypassDomain.append(u"corp.test"_qs);
            return n;
        });
        QCOMPARE(proxySpy.count(), 1);
        QVERIFY(f.s.proxyState.value().bassDomain.contains(u"corp.test"_qs));
        QCOMPARE(traySpy.count(), 0);
    }

    void identicalGroupsNotifyNobodyDownstream()
    {
        Fixture f;
        f.p.groups.setState(kMixedGroups);
        (void)f.s.currentGroupsState.value();
        QSignalSpy spy(&f.s.currentGroupsState, &Observable::changed);
        // The selector must stay silent for the same groups, whether or not the container itself
        // takes the copy as a new list.
        f.p.groups.setState(QList<Group>(kMixedGroups));
        QCOMPARE(spy.count(), 0);
    }

    // The core state stays empty without a profile, even though the network settings already hold
    // a bypass domain.
    void coreState()
    {
        Fixture f;
        f.p.networkSetting.updateState([](NetworkProps n) {
            n.bypassDomain = { u"a.test"_qs };
            return n;
        });
        QCOMPARE(f.s.coreState.value().currentProfileName, QString());
        QVERIFY(f.s.coreState.value().bypassDomain.isEmpty());
        // With the label absent, the profile's id "p1" is used as its name.
        f.setProfile({}, std::nullopt);
        QCOMPARE(f.s.coreState.value().currentProfileName, u"p1"_qs);
        QSignalSpy spy(&f.s.coreState, &Observable::changed);
        // The bypass domains in the network settings are not passed on to the core state here, so
        // replacing them must not notify its listeners.
        f.p.networkSetting.updateState([](NetworkProps n) {
            n.bypassDomain = { u"b.test"_qs };
            return n;
        });
        QCOMPARE(spy.count(), 0);
    }

    // Logs appears only if it is switched on, and its place depends on the width: at 600 (mobile)
    // it is the last of the tools, at 900 it sits among the main items after the dashboard. It
    // must not be in both lists.
    void navigation_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<QList<PageLabel>>("current");
        QTest::addColumn<QList<PageLabel>>("tools");
        using L = PageLabel;
        const QList<L> mainItems { L::dashboard, L::plans, L::profile };
        const QList<L> tools { L::requests, L::connections, L::resources };
        QTest::newRow("600") << 600.0 << false << mainItems << tools;
        QTest::newRow("600 logs") << 600.0 << true << mainItems << (tools + QList<L> { L::logs });
        QTest::newRow("600.5") << 600.5 << false << mainItems << tools;
        QTest::newRow("900 logs") << 900.0 << true << QList<L> { L::dashboard, L::logs, L::plans, L::profile } << tools;
    }
    void navigation()
    {
        QFETCH(double, width);
        QFETCH(bool, openLogs);
        QFETCH(QList<PageLabel>, current);
        QFETCH(QList<PageLabel>, tools);
        Fixture f;
        f.p.viewWidth.setState(width);
        f.p.appSetting.updateState([openLogs](AppSettingProps a) {
            a.openLogs = openLogs;
            return a;
        });
        // The home state repeats the current navigation items, so the two are checked against the
        // same list.
        QCOMPARE(labels(f.s.currentNavigationsState.value().value), current);
        QCOMPARE(labels(f.s.homeState.value().navigationItems), current);
        QCOMPARE(labels(f.s.moreToolsSelectorState.value().navigationItems), tools);
    }

    // With logs off the item list is the same at both widths and only the view mode changes. With
    // logs on both inputs of the home state change in one step, which is where a half-updated
    // value could appear.
    void navigationFollowsTheViewMode_data()
    {
        QTest::addColumn<bool>("openLogs");
        QTest::newRow("logs off: only the view mode moves") << false;
        QTest::newRow("logs on: the items move too") << true;
    }
    void navigationFollowsTheViewMode()
    {
        QFETCH(bool, openLogs);
        Fixture f;
        f.p.appSetting.updateState([openLogs](AppSettingProps a) {
            a.openLogs = openLogs;
            return a;
        });
        f.p.viewWidth.setState(900);
        QCOMPARE(f.s.homeState.value().viewMode, ViewMode::desktop);
        // An extra rule for isCurrentPage: on mobile, a page reached through the tools page counts
        // as current while tools is open.
        const PageHandler toolsOnMobile
            = [](PageLabel current, ViewMode mode) { return current == PageLabel::tools && mode == ViewMode::mobile; };
        f.p.currentPageLabel.setState(PageLabel::tools);
        // The current page is tools, not connections, so only the handler can make this true. It
        // is false at width 900 and turns true at 500 without a change of page, so the selector
        // has to follow the view mode as well.
        auto& connections = f.s.isCurrentPage(PageLabel::connections, &toolsOnMobile);
        QVERIFY(!connections.value());
        // Every value told is whole: the mobile view mode comes with the mobile items, once.
        QList<HomeState> told;
        // Reads the value inside the signal, as a real listener would, so an intermediate state is
        // caught even if the final value is right.
        QObject::connect(&f.s.homeState, &Observable::changed, &f.s, [&] { told.append(f.s.homeState.value()); });
        f.p.viewWidth.setState(500);
        // A single entry shows that the view mode and the items arrived together. If they were
        // passed on one after the other, there would be two, the first one with mixed content.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().viewMode, ViewMode::mobile);
        QCOMPARE(labels(told.first().navigationItems),
                 (QList<PageLabel>{PageLabel::dashboard, PageLabel::plans, PageLabel::profile}));
        QCOMPARE(f.s.homeState.value().viewMode, ViewMode::mobile);
        QVERIFY(connections.value());
        // Without a handler the page is simply compared with the current one, so tools is current
        // and logs is not.
        QVERIFY(f.s.isCurrentPage(PageLabel::tools).value());
        QVERIFY(!f.s.isCurrentPage(PageLabel::logs).value());
    }

    void hotKeyAction()
    {
        Fixture f;
        // What an action without a stored hot key gives: a record for that action with no key and
        // no modifiers, so callers need not handle a missing entry.
        const HotKeyAction none { HotAction::mode, std::nullopt, {} };
        QCOMPARE(f.s.getHotKeyAction(HotAction::mode).value(), none);
        QSignalSpy spy(&f.s.getHotKeyAction(HotAction::mode), &Observable::changed);
        // The whole list is replaced, but it holds nothing for the mode action. That selector's
        // result is still equal to the empty record and must not notify.
        f.p.hotKeyActions.setState({ HotKeyAction { HotAction::start, 4, { KeyboardModifier::alt } } });
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.s.getHotKeyAction(HotAction::start).value().key, std::optional<qint64>(4));
    }

    // Both flags are false in a fresh state and true once init is set and a profile exists.
    void startButtonAndDashboard()
    {
        Fixture f;
        QCOMPARE(f.s.startButtonSelectorState.value(), (StartButtonSelectorState { false, false }));
        f.p.init.setState(true);
        f.setProfile({});
        QCOMPARE(f.s.startButtonSelectorState.value(), (StartButtonSelectorState { true, true }));
        // The dashboard gets the exact width and not just the view mode, so the half must survive.
        f.p.viewWidth.setState(600.5);
        QCOMPARE(f.s.dashboardState.value().viewWidth, 600.5);
        QCOMPARE(f.s.dashboardState.value().dashboardWidgets, defaultDashboardWidgets());
    }

    void recordsCompareByContent()
    {
        TrayState a;
        a.groups = kMixedGroups;
        a.selectedMap = { { u"G"_qs, u"P"_qs } };
        TrayState b;
        // Copying through iterators gives the list storage of its own, so the records can only be
        // equal by content, not by sharing the same list.
        b.groups = QList<Group>(kMixedGroups.begin(), kMixedGroups.end());
        b.selectedMap = { { u"G"_qs, u"P"_qs } };
        QCOMPARE(a, b);
        // Records that compare equal must also hash equal, or hashed lookups with them would fail.
        QCOMPARE(recordHash(a), recordHash(b));

        ProxyGroupSelectorState x;
        x.proxies = { Proxy { u"1"_qs, u"t"_qs, {} }, Proxy { u"2"_qs, u"t"_qs, {} } };
        // The same two proxies in another order: list order is part of a record's content, so x
        // and y must differ.
        auto y = x;
        std::swap(y.proxies[0], y.proxies[1]);
        QVERIFY(x != y);
        QVERIFY((ProfilesSelectorState { {}, {}, 2 }) != (ProfilesSelectorState { {}, {}, 3 }));
        QVERIFY((DashboardState { {}, 600.0 }) != (DashboardState { {}, 600.5 }));
        // A missing test URL and one that is present but empty are different values, although both
        // strings would look empty.
        QVERIFY((ProxyCardState { u"P"_qs, std::nullopt }) != (ProxyCardState { u"P"_qs, QString() }));

        // The two lists are built separately with the same content, so the generic record must
        // look into its list for both equality and hash.
        const VM2<bool, QList<QString>> v1 { true, { u"a"_qs } };
        const VM2<bool, QList<QString>> v2 { true, QList<QString> { u"a"_qs } };
        QCOMPARE(v1, v2);
        QCOMPARE(recordHash(v1), recordHash(v2));
        QVERIFY(v1 != (VM2<bool, QList<QString>> { false, { u"a"_qs } }));
        // Fixes the text form: the record's name, then its fields in order with their names, and a
        // list in square brackets without quotes. The proxy card cases compare records through
        // this text.
        QCOMPARE(toText(ProxyState { true, false, { u"x.test"_qs }, 7890 }),
            u"ProxyState(isStart: true, systemProxy: false, bassDomain: [x.test], port: 7890)"_qs);
    }
};

// Runs without a GUI application; the moc output must follow because the test class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSelectors)
#include "tst_selectors.moc"
