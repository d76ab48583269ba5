// The controller's profile, proxy and toggle operations on fakes and a manual clock.

#include "ControllerFakes.h"

// Each test builds its own ControllerFixture, seeds provider states or the answers its fakes will
// give, calls the controller, then compares the provider states with what the fakes recorded.
// Calls that return a task go through fx.run, while debounced work shows only after fx.advance has
// moved the clock, so a check before and one after an advance pin down the timing. A slot ending
// in _data fills the table that the slot of the same name fetches row by row. The two declarations
// let optional values travel through those tables as column types.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

using namespace orv;
using namespace orvtest;
using namespace std::chrono_literals;

namespace {

// The type is the same for every name, DIRECT and REJECT included, so a test that sees some
// proxies left out knows the choice was made by name and not by type.
Proxy proxyNamed(const QString& name)
{
    Proxy p;
    p.name = name;
    p.type = QStringLiteral("Shadowsocks");
    return p;
}

// Keeps order and duplicates, so comparing the result checks the sequence and not just the
// content.
QStringList names(const QList<Proxy>& proxies)
{
    QStringList out;
    for (const Proxy& p : proxies)
        out << p.name;
    return out;
}

// Like names(), this preserves the order of the list, which lets a test check where a new profile
// was put.
QStringList ids(const QList<Profile>& profiles)
{
    QStringList out;
    for (const Profile& p : profiles)
        out << p.id;
    return out;
}

} // namespace

// The class has no data members, so no state passes from one slot to the next through it, and a
// slot can be run alone or moved.
class TestAppControllerProfiles : public QObject {
    Q_OBJECT

private slots:
    // With no profile selected, adding "a" selects it. Adding "b" afterwards must extend the list
    // without touching the selection.
    void firstAddedProfileBecomesCurrent()
    {
        ControllerFixture fx;
        Profile a;
        a.id = QStringLiteral("a");
        Profile b;
        b.id = QStringLiteral("b");
        fx.run(fx.controller->addProfile(a));
        QCOMPARE(fx.providers->currentProfileId.state(), std::optional<QString>(QStringLiteral("a")));
        fx.run(fx.controller->addProfile(b));
        QCOMPARE(fx.providers->currentProfileId.state(), std::optional<QString>(QStringLiteral("a")));
        // The list is compared in order: a new profile goes to the end.
        QCOMPARE(ids(fx.providers->profiles.state()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // The first id of each list is the current profile at the start. The "current" column is the
    // one expected after the deletion: removing "a" from a, b, c moves the selection to "b",
    // removing "b" from a, b leaves it on "a", and removing the sole profile leaves none and ends
    // the run.
    void deleteProfile_data()
    {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("running");
        QTest::newRow("current, others remain")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << QStringLiteral("a")
            << std::optional<QString>(QStringLiteral("b")) << true;
        QTest::newRow("another one")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringLiteral("b")
            << std::optional<QString>(QStringLiteral("a")) << true;
        QTest::newRow("the last one") << QStringList{QStringLiteral("a")} << QStringLiteral("a")
                                      << std::optional<QString>() << false;
    }
    // Checks three effects of one deletion: the selection, the running state, and the files on
    // disk. The state is compared directly after the clock has moved, whereas the files are polled
    // in real time.
    void deleteProfile()
    {
        QFETCH(QStringList, profiles);
        QFETCH(QString, deleted);
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, running);
        ControllerFixture fx;
        QList<Profile> list;
        for (const QString& id : profiles)
            list << fx.storedProfile(id);
        fx.providers->profiles.setState(list);
        fx.providers->currentProfileId.setState(profiles.first());
        // The path is taken before the deletion and belongs to the deleted profile alone. The file
        // sits one level down, so removing the directory has to be recursive to succeed.
        const QString providers = fx.paths->getProvidersPath(deleted);
        QDir().mkpath(providers + QStringLiteral("/sub"));
        QFile(providers + QStringLiteral("/sub/rules.yaml")).open(QIODevice::WriteOnly);
        // Started first, because otherwise the row expecting a stopped run would pass without
        // anything having been stopped.
        fx.run(fx.controller->updateStatus(true));

        fx.run(fx.controller->deleteProfile(deleted));
        fx.advance(300ms);

        QCOMPARE(fx.providers->currentProfileId.state(), current);
        QCOMPARE(fx.providers->runTime.isStart(), running);
        // The files go on a worker, unobserved.
        QTRY_VERIFY(!QFile::exists(fx.paths->getProfilePath(deleted)));
        QTRY_VERIFY(!QFileInfo::exists(providers));
        // The remaining profiles must keep their files, which catches a deletion that reaches too
        // far.
        for (const QString& id : profiles)
            if (id != deleted)
                QVERIFY(QFile::exists(fx.paths->getProfilePath(id)));
    }

    // Six profiles cover the choice: "recent" is 23 hours old against a 24 hour period and is
    // skipped, "due" is 25 hours old and is fetched, "broken" and "never" have no date and count
    // as due, "file" has no URL, and "manual" has automatic updates off.
    void autoUpdateChoosesDueProfilesAndCarriesOn()
    {
        ControllerFixture fx;
        // An empty hoursAgo leaves lastUpdateDate as storedProfile set it, which stands for a
        // profile that has not been updated yet. The date is reckoned from fx.now(), so the ages
        // do not depend on the wall clock at the time of the run.
        const auto make = [&](const QString& id, const QString& url, std::optional<int> hoursAgo, bool autoUpdate) {
            Profile p = fx.storedProfile(id, "proxies: []\n", url);
            p.autoUpdate = autoUpdate;
            p.autoUpdateDuration = std::chrono::hours(24);
            if (hoursAgo)
                p.lastUpdateDate = fx.now().addSecs(-3600 * *hoursAgo);
            return p;
        };
        const QString u = QStringLiteral("http://sub.test/");
        // "broken" comes before "due" and "never" on purpose of order: if its failure ended the
        // pass, the two after it would not be requested and the comparison below would fail.
        fx.providers->profiles.setState({
            make(QStringLiteral("recent"), u + QStringLiteral("recent"), 23, true),
            make(QStringLiteral("broken"), u + QStringLiteral("broken"), std::nullopt, true),
            make(QStringLiteral("due"), u + QStringLiteral("due"), 25, true),
            make(QStringLiteral("never"), u + QStringLiteral("never"), std::nullopt, true),
            make(QStringLiteral("file"), QString(), std::nullopt, true),
            make(QStringLiteral("manual"), u + QStringLiteral("manual"), std::nullopt, false),
        });
        // Only these two URLs get a body. The one for "broken" has none, so its download fails.
        fx.downloader.bodies.insert(u + QStringLiteral("due"), "proxies: []\nrules: []\n");
        fx.downloader.bodies.insert(u + QStringLiteral("never"), "proxies: []\nrules: []\n");
        // Counted beforehand so that entries already logged while the fixture was set up do not
        // matter.
        const qsizetype logs = fx.providers->logs.state().size();

        fx.run(fx.controller->autoUpdateProfiles());

        QStringList requested = fx.downloader.requested;
        // One URL may be asked for more than once, for example on a retry. Dropping repeats keeps
        // the first occurrence of each, so the order of the profiles is still checked.
        requested.removeDuplicates();
        QCOMPARE(requested, (QStringList{u + QStringLiteral("broken"), u + QStringLiteral("due"),
                                         u + QStringLiteral("never")}));
        // One failing profile leaves exactly one new entry, at info level, and the two successful
        // ones add none.
        QCOMPARE(fx.providers->logs.state().size(), logs + 1);
        const Log entry = fx.providers->logs.state().list().last();
        QCOMPARE(entry.logLevel, LogLevel::info);
        QVERIFY2(entry.payload->contains(QStringLiteral("download failed")), qPrintable(*entry.payload));
        // "due" started with a date 25 hours back and "never" with none, so a date within the last
        // hour can only come from this update. The hour is leeway, not an expected delay.
        for (const Profile& p : fx.providers->profiles.state()) {
            if (p.id == QStringLiteral("due") || p.id == QStringLiteral("never"))
                QVERIFY(p.lastUpdateDate && *p.lastUpdateDate > fx.now().addSecs(-3600));
        }
    }

    void updatingTheCurrentProfileReappliesSilently_data()
    {
        QTest::addColumn<bool>("current");
        QTest::newRow("current") << true;
        QTest::newRow("another") << false;
    }
    // Profile "a" is the one updated in both rows, and only the selection differs. The core needs
    // the new configuration when "a" is selected, and must be left alone when "b" is.
    void updatingTheCurrentProfileReappliesSilently()
    {
        QFETCH(bool, current);
        ControllerFixture fx;
        Profile a = fx.storedProfile(QStringLiteral("a"), "proxies: []\n", QStringLiteral("http://sub.test/a"));
        Profile b = fx.storedProfile(QStringLiteral("b"));
        fx.providers->profiles.setState({a, b});
        fx.providers->currentProfileId.setState(current ? QStringLiteral("a") : QStringLiteral("b"));
        fx.downloader.bodies.insert(QStringLiteral("http://sub.test/a"), "proxies: []\nrules: []\n");

        fx.run(fx.controller->updateProfile(a));
        // The push is delayed: nothing has reached the core when the update itself finishes, and
        // it appears within the next 700 ms of virtual time.
        QVERIFY(fx.core.pushes.isEmpty());
        fx.advance(700ms);
        QCOMPARE(fx.core.pushes.size(), current ? 1 : 0);
        QCOMPARE(fx.scaffold.runs, current ? 1 : 0); // the push's own loading run; the apply is silent
    }

    // Follows a successful addition from a URL all the way: one view is popped, the download is
    // stored as a profile with its URL, that profile becomes current, and its id is handed back to
    // the caller.
    void addFromUrl()
    {
        ControllerFixture fx;
        fx.view.poppable = true;
        fx.downloader.bodies.insert(QStringLiteral("http://sub.test/new"), "proxies: []\nrules: []\n");
        std::optional<QString> id;
        // The lambda is a coroutine, and its captures live in the closure object, not in the
        // coroutine frame. The closure is a temporary that lasts until the end of this statement,
        // so fx.run must finish the task here. Storing the task and running it later would leave
        // the references dangling.
        fx.run([&]() -> QCoro::Task<> { id = co_await fx.controller->addProfileFormURL(QStringLiteral("http://sub.test/new")); }());
        QCOMPARE(fx.view.pops, 1);
        QCOMPARE(fx.scaffold.titles.first(), std::optional<QString>(QStringLiteral("<add><profile>")));
        QCOMPARE(fx.providers->profiles.state().size(), 1);
        QCOMPARE(fx.providers->profiles.state().first().url, QStringLiteral("http://sub.test/new"));
        QCOMPARE(fx.providers->currentProfileId.state(), std::optional<QString>(fx.providers->profiles.state().first().id));
        QCOMPARE(id, std::optional<QString>(fx.providers->profiles.state().first().id));
    }

    // Without a mounted home screen the call has to give up before the network is touched, so the
    // list of requested URLs stays empty as well as the list of profiles.
    void addFromUrlWithoutHomeScreenDownloadsNothing()
    {
        ControllerFixture fx;
        fx.scaffold.mounted = false;
        // Starts with a value, so that finding it empty afterwards proves the call returned
        // nothing, and not merely that the variable was left alone.
        std::optional<QString> id = QStringLiteral("none yet");
        fx.run([&]() -> QCoro::Task<> { id = co_await fx.controller->addProfileFormURL(QStringLiteral("http://sub.test/new")); }());
        QVERIFY(!id);
        QVERIFY(fx.downloader.requested.isEmpty());
        QVERIFY(fx.providers->profiles.state().isEmpty());
    }

    // Both the content the core refuses and the empty file must leave the profile list empty. They
    // differ in the message, which the test requires only for the refused content.
    void addFromFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("added");
        QTest::newRow("valid") << QByteArray("proxies: []\n") << true;
        QTest::newRow("refused by the core") << QByteArray("invalid: [\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void addFromFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, added);
        ControllerFixture fx;
        const QString picked = fx.dir.filePath(QStringLiteral("mine.yaml"));
        QFile f(picked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the buffered bytes, so the controller reads the complete file.
        f.close();
        // The dialog fake answers with this path, as if the user had picked the file.
        fx.dialogs.openPath = picked;

        fx.run(fx.controller->addProfileFormFile());
        fx.advance(100ms);

        QCOMPARE(fx.providers->profiles.state().size(), added ? 1 : 0);
        if (added) {
            const Profile p = fx.providers->profiles.state().first();
            // The label is the bare file name without its directory.
            QCOMPARE(p.label, std::optional<QString>(QStringLiteral("mine.yaml")));
            QFile stored(fx.paths->getProfilePath(p.id));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            // The stored copy is compared byte for byte: the content must not be rewritten on the
            // way in.
            QCOMPARE(stored.readAll(), content);
        } else if (!content.isEmpty()) {
            QCOMPARE(fx.interaction.messages.size(), 1);
            QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<add><profile>"));
        }
    }

    // The debounce is kept per group. Three picks in two groups end as two changes: "a1" for Auto,
    // and "s2" for Streaming, where it replaces "s1". With one debounce for all groups, only the
    // last pick would get through.
    void picksInTwoGroupsBothReachTheCore()
    {
        ControllerFixture fx;
        fx.controller->changeProxyDebounce(QStringLiteral("Auto"), QStringLiteral("a1"));
        fx.controller->changeProxyDebounce(QStringLiteral("Streaming"), QStringLiteral("s1"));
        fx.controller->changeProxyDebounce(QStringLiteral("Streaming"), QStringLiteral("s2"));
        fx.advance(300ms);
        QVERIFY(fx.core.changes.isEmpty());
        // Brings the clock to 800 ms after the picks. At 300 ms nothing had been sent yet.
        fx.advance(500ms);
        QCOMPARE(fx.core.changes.size(), 2);
        QCOMPARE(fx.core.changes[0], (ChangeProxyParams{QStringLiteral("Auto"), QStringLiteral("a1")}));
        QCOMPARE(fx.core.changes[1], (ChangeProxyParams{QStringLiteral("Streaming"), QStringLiteral("s2")}));
        // Once the changes are through, open connections are closed and the groups are read again.
        // Only the presence of both calls is checked, not their order.
        QVERIFY(fx.core.calls.contains(QStringLiteral("closeConnections")));
        QVERIFY(fx.core.calls.contains(QStringLiteral("getProxiesGroups")));
    }

    // Whether a pick of DIRECT is remembered in the profile depends on the group: GLOBAL and
    // MyGlobal keep it, an ordinary group does not.
    void builtInPickInTheGlobalGroup_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("GLOBAL") << QStringLiteral("GLOBAL") << true;
        QTest::newRow("MyGlobal") << QStringLiteral("MyGlobal") << true;
        QTest::newRow("ordinary group") << QStringLiteral("Auto") << false;
    }
    void builtInPickInTheGlobalGroup()
    {
        QFETCH(QString, group);
        QFETCH(bool, recorded);
        ControllerFixture fx;
        Profile p;
        p.id = QStringLiteral("p");
        fx.providers->profiles.setState({p});
        fx.providers->currentProfileId.setState(QStringLiteral("p"));
        fx.controller->changeProxyDebounce(group, QStringLiteral("DIRECT"));
        // Looked up before the clock moves, so the pick must be recorded at once and not together
        // with the delayed push. A null pointer means the group has no entry.
        const QString* held = fx.state.config.currentProfile()->selectedMap.find(group);
        QCOMPARE(held != nullptr, recorded);
        fx.advance(700ms);
        // The pick reaches the core in every row, including the one where the profile did not
        // record it.
        QCOMPARE(fx.core.changes.size(), 1);
        QCOMPARE(fx.core.changes[0].proxyName, QStringLiteral("DIRECT"));
    }

    // Measured delays come first in ascending order, so D with 80 precedes A with 120. C with -1
    // and B without a result follow. A plain numeric sort would have put C at the front.
    void sortByDelay()
    {
        Config config;
        config.proxiesStyle.sortType = ProxiesSortType::delay;
        ControllerFixture fx(config);
        const QString url = fx.state.config.appSetting.testUrl;
        fx.controller->setDelay(Delay{QStringLiteral("A"), url, 120});
        fx.controller->setDelay(Delay{QStringLiteral("C"), url, -1});
        fx.controller->setDelay(Delay{QStringLiteral("D"), url, 80});
        const QList<Proxy> sorted = fx.controller->getSortProxies(
            {proxyNamed(QStringLiteral("A")), proxyNamed(QStringLiteral("B")), proxyNamed(QStringLiteral("C")),
             proxyNamed(QStringLiteral("D"))},
            std::nullopt);
        const QStringList order = names(sorted);
        QCOMPARE(order.mid(0, 2), (QStringList{QStringLiteral("D"), QStringLiteral("A")}));
        // Compared as a set because the order between a failed and an unmeasured proxy is left
        // open.
        QCOMPARE(QSet<QString>(order.begin() + 2, order.end()), (QSet<QString>{QStringLiteral("B"), QStringLiteral("C")}));
    }

    // In GLOBAL and MyGlobal, DIRECT and REJECT are dropped and only "x" remains. In an ordinary
    // group, or with no group chosen, all three stay in their given order.
    void globalGroupLeavesOutBuiltIns_data()
    {
        QTest::addColumn<std::optional<QString>>("currentGroup");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{QStringLiteral("DIRECT"), QStringLiteral("x"), QStringLiteral("REJECT")};
        QTest::newRow("MyGlobal") << std::optional<QString>(QStringLiteral("MyGlobal")) << QStringList{QStringLiteral("x")};
        QTest::newRow("GLOBAL") << std::optional<QString>(QStringLiteral("GLOBAL")) << QStringList{QStringLiteral("x")};
        QTest::newRow("Auto") << std::optional<QString>(QStringLiteral("Auto")) << all;
        QTest::newRow("none") << std::optional<QString>() << all;
    }
    void globalGroupLeavesOutBuiltIns()
    {
        QFETCH(std::optional<QString>, currentGroup);
        QFETCH(QStringList, shown);
        ControllerFixture fx;
        Profile p;
        p.id = QStringLiteral("p");
        fx.providers->profiles.setState({p});
        fx.providers->currentProfileId.setState(QStringLiteral("p"));
        // The last row skips this call, so the getter below must report no group at all and not an
        // empty name.
        if (currentGroup)
            fx.controller->updateCurrentGroupName(*currentGroup);
        QCOMPARE(fx.controller->getCurrentGroupName(), currentGroup);
        const QList<Proxy> sorted = fx.controller->getSortProxies(
            {proxyNamed(QStringLiteral("DIRECT")), proxyNamed(QStringLiteral("x")), proxyNamed(QStringLiteral("REJECT"))},
            std::nullopt);
        QCOMPARE(names(sorted), shown);
    }

    // Flips each switch once and walks the mode round its cycle. Results are read partly from the
    // provider and partly from the global configuration, so a change must show up in whichever of
    // the two is read.
    void toggles()
    {
        ControllerFixture fx;
        QCOMPARE(fx.providers->patchClashConfig.state().mode, Mode::rule);
        fx.controller->updateMode();
        QCOMPARE(fx.providers->patchClashConfig.state().mode, Mode::global);
        // One call led from rule to global, and two more must lead back to rule, so the cycle has
        // three steps. The step between is not compared.
        fx.controller->updateMode();
        fx.controller->updateMode();
        QCOMPARE(fx.providers->patchClashConfig.state().mode, Mode::rule);
        fx.controller->changeMode(Mode::direct);
        QCOMPARE(fx.state.config.patchClashConfig.mode, Mode::direct);

        // The starting values are read and not assumed, so the test holds whatever the defaults
        // are.
        const bool tun = fx.state.config.patchClashConfig.tun.enable;
        fx.controller->updateTun();
        QCOMPARE(fx.state.config.patchClashConfig.tun.enable, !tun);
        const bool systemProxy = fx.state.config.networkProps.systemProxy;
        fx.controller->updateSystemProxy();
        QCOMPARE(fx.state.config.networkProps.systemProxy, !systemProxy);
        const bool autoLaunch = fx.state.config.appSetting.autoLaunch;
        fx.controller->updateAutoLaunch();
        QCOMPARE(fx.state.config.appSetting.autoLaunch, !autoLaunch);
    }

    // The width decides between animating and jumping: 400 animates unasked, 1400 jumps unless the
    // caller asks for the animation.
    void toPage_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("hasAnimate");
        QTest::addColumn<bool>("animated");
        QTest::newRow("mobile animates") << 400.0 << false << true;
        QTest::newRow("desktop jumps") << 1400.0 << false << false;
        QTest::newRow("desktop asked to animate") << 1400.0 << true << true;
    }
    void toPage()
    {
        QFETCH(double, width);
        QFETCH(bool, hasAnimate);
        QFETCH(bool, animated);
        ControllerFixture fx;
        fx.controller->updateViewWidth(width);
        // Read after the width is set, so that the indexes below refer to the list that applies to
        // this width. At least two entries are needed because the test goes to index 1.
        const QList<NavigationItem> items = fx.selectors->currentNavigationsState.value().value;
        QVERIFY(items.size() >= 2);

        fx.controller->toPage(int(items.size())); // past the end: nothing
        QCOMPARE(fx.providers->currentPageLabel.state(), PageLabel::dashboard);
        QVERIFY(fx.view.animated.isEmpty() && fx.view.jumped.isEmpty());

        fx.controller->toPage(1, hasAnimate);
        QCOMPARE(fx.providers->currentPageLabel.state(), items[1].label);
        // Exactly one of the two recorders gets the index and the other stays empty, so doing both
        // would fail.
        QCOMPARE(fx.view.animated, animated ? QList<int>{1} : QList<int>{});
        QCOMPARE(fx.view.jumped, animated ? QList<int>{} : QList<int>{1});
    }

    // A binding is identified by its action. Setting start again with another key replaces the
    // earlier entry at its place, so the list keeps two entries with start still ahead of mode.
    void hotKeyBindings()
    {
        ControllerFixture fx;
        HotKeyAction start;
        start.action = HotAction::start;
        start.key = 0x70004;
        fx.controller->updateOrAddHotKeyAction(start);
        HotKeyAction mode;
        mode.action = HotAction::mode;
        fx.controller->updateOrAddHotKeyAction(mode);
        start.key = 0x70005;
        fx.controller->updateOrAddHotKeyAction(start);
        const QList<HotKeyAction> bindings = fx.providers->hotKeyActions.state();
        QCOMPARE(bindings.size(), 2);
        QCOMPARE(bindings[0].key, std::optional<qint64>(0x70005));
        QCOMPARE(bindings[1].action, HotAction::mode);
    }

    // An unknown visibility is treated like a visible window: the call hides it.
    void updateVisible_data()
    {
        QTest::addColumn<std::optional<bool>>("visible");
        QTest::addColumn<QString>("call");
        QTest::newRow("hidden: shows") << std::optional<bool>(false) << QStringLiteral("show");
        QTest::newRow("visible: hides") << std::optional<bool>(true) << QStringLiteral("hide");
        QTest::newRow("unknown: hides") << std::optional<bool>() << QStringLiteral("hide");
    }
    void updateVisible()
    {
        QFETCH(std::optional<bool>, visible);
        QFETCH(QString, call);
        ControllerFixture fx;
        fx.window.visible = visible;
        fx.run(fx.controller->updateVisible());
        // The whole list is compared, so a second call to the window would fail the test too.
        QCOMPARE(fx.window.calls, QStringList{call});
    }
};

// Runs on a QCoreApplication without a GUI, which is enough for the event loop the tasks and
// polling checks rely on.
QTEST_GUILESS_MAIN(TestAppControllerProfiles)
#include "tst_AppControllerProfiles.moc"
