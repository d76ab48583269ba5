// The state containers over the live state and the settings: change rules, write-back into the
// global state, and their operations.
#include "app/Providers.h"

#include <QSignalSpy>
#include <QTest>

using namespace orv;

namespace {

// Sets id and label only, so the other fields keep their defaults in the labelling cases. Passing
// std::nullopt gives a profile without a label, which is not the same as an empty one.
Profile profile(const QString& id, std::optional<QString> label)
{
    Profile p;
    p.id = id;
    p.label = std::move(label);
    return p;
}

QStringList labels(const QList<Profile>& profiles)
{
    QStringList out;
    for (const auto& p : profiles)
        out.append(p.label.value_or(u"<none>"_qs));
    return out;
}

} // namespace

// Each case builds its own GlobalState and so does not depend on the order of the slots. The state
// is declared before the containers over it, because they write into it and must be destroyed
// first. A slot ending in _data supplies the rows for the slot of the same name.
class TestProviders : public QObject {
    Q_OBJECT
private slots:
    // An equal value must return false and emit nothing; a different one, here the absent value,
    // returns true and emits once.
    void runTimeComparesByValue()
    {
        GlobalState gs;
        // Has to be set before RunTime is built, since the container takes its starting value from
        // the global state at construction. Set later, the 5000 below would count as a change.
        gs.appState.runTime = 5000;
        RunTime runTime(gs);
        QCOMPARE(runTime.name(), u"runTimeProvider"_qs);
        QSignalSpy spy(&runTime, &Observable::changed);
        gs.appState.sortNum = 3; // a marker to see whether the record was replaced
        QVERIFY(!runTime.setState(5000));
        QCOMPARE(spy.count(), 0);
        // Being started is derived from the presence of a run time: 5000 means started,
        // std::nullopt means not started.
        QVERIFY(runTime.isStart());
        QVERIFY(runTime.setState(std::nullopt));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!gs.appState.runTime);
        QCOMPARE(gs.appState.sortNum, 3); // only the mirrored field changed
        QVERIFY(!runTime.isStart());
    }

    // Lists follow another change rule than RunTime: a separately built list is a change even if
    // its elements are equal to the old ones.
    void aNewListNotifiesEvenWithEqualContent()
    {
        GlobalState gs;
        Group group;
        group.name = u"G"_qs;
        gs.appState.groups = { group };
        Groups groups(gs);
        QSignalSpy spy(&groups, &Observable::changed);
        // Handing back the container's own list is no change. QList copies share their storage, so
        // this is still the same list.
        QVERIFY(!groups.setState(groups.state()));
        QVERIFY(groups.setState(QList<Group> { group }));
        QCOMPARE(spy.count(), 1);
    }

    // The inner scope destroys the first container before the second is built, so the page can
    // only have survived in the global state.
    void aRecreatedContainerStartsFromTheLastWrittenValue()
    {
        GlobalState gs;
        {
            CurrentPageLabel page(gs);
            page.setState(PageLabel::logs);
        }
        CurrentPageLabel again(gs);
        QCOMPARE(again.state(), PageLabel::logs);
    }

    // add() returns the count before the increment: two calls give 0 and 1 and leave 2 stored. The
    // second counter starts at 0 regardless, because it has a field of its own.
    void countersGiveTheValueBefore()
    {
        GlobalState gs;
        SortNum sortNum(gs);
        CheckIpNum checkIpNum(gs);
        QCOMPARE(sortNum.add(), 0);
        QCOMPARE(sortNum.add(), 1);
        QCOMPARE(gs.appState.sortNum, 2);
        QCOMPARE(checkIpNum.add(), 0);
        QCOMPARE(gs.appState.checkIpNum, 1);
    }

    // The upper limits are inclusive: 600 is still mobile and 840 still laptop. The 600.5 row
    // fails if the width is cut to an integer before it is compared.
    void viewMode_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<ViewMode>("mode");
        QTest::newRow("600") << 600.0 << ViewMode::mobile;
        QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
        QTest::newRow("840") << 840.0 << ViewMode::laptop;
        QTest::newRow("841") << 841.0 << ViewMode::desktop;
    }
    void viewMode()
    {
        QFETCH(double, width);
        QFETCH(ViewMode, mode);
        GlobalState gs;
        ViewWidth viewWidth(gs);
        viewWidth.setState(width);
        QCOMPARE(viewWidth.viewMode(), mode);
        QCOMPARE(viewWidth.isMobileView(), mode == ViewMode::mobile);
    }

    void addingToABoundedListNotifiesWithANewList()
    {
        GlobalState gs;
        Logs logs(gs);
        // Fills the list exactly to its capacity with the payloads "0", "1" and so on. The next
        // add therefore drops "0" and leaves "1" in front. The spy is created afterwards, so it
        // counts only that add.
        for (int i = 0; i < kLogsCapacity; ++i)
            logs.addLog(Log { LogLevel::info, QString::number(i) });
        // Held from before the overflowing add. The stored list must differ from it at the end, so
        // addLog may not change a list that somebody else already holds.
        const auto before = gs.appState.logs;
        QSignalSpy spy(&logs, &Observable::changed);
        logs.addLog(Log { LogLevel::error, u"last"_qs });
        QCOMPARE(spy.count(), 1);
        QCOMPARE(logs.state().size(), kLogsCapacity);
        QCOMPARE(logs.state()[0].payload, std::optional<QString>(u"1"_qs)); // the oldest dropped
        QVERIFY(gs.appState.logs == logs.state());
        QVERIFY(!(gs.appState.logs == before)); // a new object
    }

    void requestsAndTraffics()
    {
        GlobalState gs;
        Requests requests(gs);
        QSignalSpy requestSpy(&requests, &Observable::changed);
        requests.addRequest(Connection {});
        QCOMPARE(requestSpy.count(), 1);
        QCOMPARE(gs.appState.requests.size(), 1);

        Traffics traffics(gs);
        QSignalSpy trafficSpy(&traffics, &Observable::changed);
        // One more than the 30 entries that are kept.
        for (int i = 0; i < 31; ++i)
            traffics.addTraffic(Traffic {});
        QCOMPARE(traffics.state().size(), 30);
        traffics.clear();
        // 31 adds and one clear make 32 notifications, so an add that pushes out an old entry is
        // reported too.
        QCOMPARE(trafficSpy.count(), 32);
        QVERIFY(gs.appState.traffics.isEmpty());
    }

    // The entry is looked up by name. "b" is replaced in place, "x" is neither stored nor
    // appended, and an absent provider does nothing.
    void setProvider_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("known") << std::optional<QString>(u"b"_qs) << true;
        QTest::newRow("unknown") << std::optional<QString>(u"x"_qs) << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void setProvider()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, replaced);
        GlobalState gs;
        // Both entries keep a count of 0, so the 9 in the update shows whether the second one was
        // replaced.
        gs.appState.providers = { ExternalProvider { .name = u"a"_qs }, ExternalProvider { .name = u"b"_qs } };
        Providers providers(gs);
        QSignalSpy spy(&providers, &Observable::changed);
        // Stays empty in the "absent" row, so that row passes std::nullopt to setProvider.
        std::optional<ExternalProvider> next;
        if (name)
            next = ExternalProvider { .name = *name, .count = 9 };
        providers.setProvider(next);
        QCOMPARE(spy.count(), replaced ? 1 : 0);
        QCOMPARE(gs.appState.providers.size(), 2);
        QCOMPARE(gs.appState.providers[1].count, replaced ? 9 : 0);
    }

    void setDelay()
    {
        GlobalState gs;
        DelayDataSource delays(gs);
        QSignalSpy spy(&delays, &Observable::changed);
        delays.setDelay(Delay { u"P"_qs, u"https://t/1"_qs, std::nullopt }); // absent == absent
        QCOMPARE(spy.count(), 0);
        // The first real value differs from the absent one and notifies; repeating the same 120
        // does not.
        delays.setDelay(Delay { u"P"_qs, u"https://t/1"_qs, 120 });
        QCOMPARE(spy.count(), 1);
        delays.setDelay(Delay { u"P"_qs, u"https://t/1"_qs, 120 });
        QCOMPARE(spy.count(), 1);
        // A negative delay is stored like any other value. The new URL gets an entry of its own,
        // although the proxy name is the same.
        delays.setDelay(Delay { u"P"_qs, u"https://t/2"_qs, -1 });
        QCOMPARE(spy.count(), 2);
        QCOMPARE(gs.appState.delayMap.size(), 2);
        // The map goes from test URL to proxy name to delay. The outer optional says whether "P"
        // has an entry under that URL, the inner one whether that entry holds a number.
        QCOMPARE(gs.appState.delayMap.find(u"https://t/2"_qs)->value(u"P"_qs), std::optional<std::optional<int>>(-1));
    }

    // Whether to notify and whether to write are decided separately here: an unchanged value emits
    // nothing, but is still written to the global state.
    void localIpWritesBackAlways()
    {
        GlobalState gs;
        gs.appState.localIp = u"10.0.0.2"_qs;
        LocalIp localIp(gs);
        gs.appState.localIp = u"stale"_qs; // someone replaced the record behind the container
        QSignalSpy spy(&localIp, &Observable::changed);
        QVERIFY(!localIp.setState(u"10.0.0.2"_qs));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(gs.appState.localIp, std::optional<QString>(u"10.0.0.2"_qs));
    }

    void settingsWriteBackIntoTheConfig()
    {
        GlobalState gs;
        ThemeSetting theme(gs);
        // The function receives the current value by copy and returns the one to store, so fields
        // it does not touch survive.
        theme.updateState([](ThemeProps t) {
            t.pureBlack = true;
            return t;
        });
        QVERIFY(gs.config.themeProps.pureBlack);
        OverrideDns overrideDns(gs);
        QSignalSpy spy(&overrideDns, &Observable::changed);
        // The setting starts out false, so storing false again is not a change.
        QVERIFY(!overrideDns.setState(false));
        QVERIFY(overrideDns.setState(true));
        QCOMPARE(spy.count(), 1);
        QVERIFY(gs.config.overrideDns);
    }

    void patchClashConfigIgnoresAnEmptyUpdate()
    {
        GlobalState gs;
        PatchClashConfig patch(gs);
        QSignalSpy spy(&patch, &Observable::changed);
        // The update function may return an empty optional, meaning "leave the config alone":
        // updateState then returns false and emits nothing.
        QVERIFY(!patch.updateState([](const ClashConfig&) { return std::optional<ClashConfig>(); }));
        QCOMPARE(spy.count(), 0);
        QVERIFY(patch.updateState([](ClashConfig c) {
            c.mode = Mode::global;
            return std::optional<ClashConfig>(c);
        }));
        QCOMPARE(gs.config.patchClashConfig.mode, Mode::global);
    }

    // A new profile whose label is taken gets a counter in brackets, or has its existing counter
    // raised, until the label is free. The expected lists also fix the order: new profiles go to
    // the end.
    void setProfileGivesUniqueLabels_data()
    {
        QTest::addColumn<QList<Profile>>("existing");
        QTest::addColumn<Profile>("added");
        QTest::addColumn<QStringList>("expected");
        const QList<Profile> one { profile(u"1"_qs, u"Work"_qs) };
        QTest::newRow("taken label gets (1)")
            << one << profile(u"2"_qs, u"Work"_qs) << QStringList { u"Work"_qs, u"Work(1)"_qs };
        // "Work" is taken, and so is the first candidate "Work(1)", so the search goes on to
        // "Work(2)".
        QTest::newRow("third gets (2)") << QList<Profile> { profile(u"1"_qs, u"Work"_qs),
            profile(u"2"_qs, u"Work(1)"_qs) }
                                        << profile(u"3"_qs, u"Work"_qs)
                                        << QStringList { u"Work"_qs, u"Work(1)"_qs, u"Work(2)"_qs };
        // The counter is read as a number and raised: "W(99)" becomes "W(100)", not "W(99)(1)".
        QTest::newRow("counter 99 goes to 100")
            << QList<Profile> { profile(u"1"_qs, u"W(99)"_qs) } << profile(u"2"_qs, u"W(99)"_qs)
            << QStringList { u"W(99)"_qs, u"W(100)"_qs };
        // A profile does not collide with its own stored entry, so saving it again adds no counter
        // and does not move it.
        QTest::newRow("same id keeps label and place")
            << QList<Profile> { profile(u"1"_qs, u"Work"_qs), profile(u"2"_qs, u"Home"_qs) }
            << profile(u"1"_qs, u"Work"_qs) << QStringList { u"Work"_qs, u"Home"_qs };
        QTest::newRow("no label stays absent")
            << one << profile(u"2"_qs, std::nullopt) << QStringList { u"Work"_qs, u"<none>"_qs };
        // For a missing label the id is checked instead. Id "2" equals the label of profile 1, so
        // the new profile is given "2(1)"; in the row above the id is free and the label stays
        // absent.
        QTest::newRow("no label whose id is taken")
            << QList<Profile> { profile(u"1"_qs, u"2"_qs) } << profile(u"2"_qs, std::nullopt)
            << QStringList { u"2"_qs, u"2(1)"_qs };
        // The number does not fit into 64 bits and cannot be raised, so the whole text is taken as
        // the base and "(1)" is appended.
        QTest::newRow("huge counter does not fail")
            << QList<Profile> { profile(u"1"_qs, u"W(99999999999999999999999)"_qs) }
            << profile(u"2"_qs, u"W(99999999999999999999999)"_qs)
            << QStringList { u"W(99999999999999999999999)"_qs, u"W(99999999999999999999999)(1)"_qs };
    }
    void setProfileGivesUniqueLabels()
    {
        QFETCH(QList<Profile>, existing);
        QFETCH(Profile, added);
        QFETCH(QStringList, expected);
        GlobalState gs;
        gs.config.profiles = existing;
        Profiles profiles(gs);
        QSignalSpy spy(&profiles, &Observable::changed);
        profiles.setProfile(added);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(labels(gs.config.profiles), expected);
    }

    void deleteProfileByIdSetsANewList()
    {
        GlobalState gs;
        gs.config.profiles = { profile(u"1"_qs, u"A"_qs), profile(u"2"_qs, u"B"_qs), profile(u"3"_qs, u"C"_qs) };
        Profiles profiles(gs);
        QSignalSpy spy(&profiles, &Observable::changed);
        profiles.deleteProfileById(u"2"_qs);
        QCOMPARE(labels(gs.config.profiles), (QStringList { u"A"_qs, u"C"_qs }));
        // An unknown id removes nothing but still sets a new list, which is why the spy ends at 2
        // rather than 1.
        profiles.deleteProfileById(u"nope"_qs);
        QCOMPARE(spy.count(), 2);
    }

    void everyContainerMirrorsItsField()
    {
        GlobalState gs;
        // Written before StateProviders is built, so the checks show that its containers pick up
        // existing values from both the live state and the config.
        gs.appState.version = 14;
        gs.config.currentProfileId = u"p"_qs;
        StateProviders providers(gs);
        QCOMPARE(providers.version.state(), 14);
        QCOMPARE(providers.currentProfileId.state(), std::optional<QString>(u"p"_qs));
        providers.windowSetting.updateState([](WindowProps w) {
            w.width = 1000;
            return w;
        });
        QCOMPARE(gs.config.windowProps.width, 1000.0);
        providers.appBrightness.setState(Brightness::dark);
        QCOMPARE(gs.appState.brightness, std::optional<Brightness>(Brightness::dark));
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
