// The client screens' logic without pixels: the navigation table by width and settings, the
// page view's position, the dashboard's columns, tiles and notice pop-up, the start button's
// visibility, press rule and widths, the tiles' texts and the network rows.
#include "ClientTestSupport.h"
#include "support/TestTime.h"

#include "screens/client/dashboard/DashboardModel.h"
#include "screens/client/dashboard/StartButtonModel.h"
#include "screens/client/dashboard/TileModels.h"
#include "screens/client/home/HomeModel.h"
#include "screens/settings/SettingField.h"

#include "l10n/AppLocalizations.h"
#include "model/SettingsProps.h"
#include "model/TimerSource.h"
#include "services/PanelState.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orv;
using namespace orv::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;


namespace {

// Reads the label of each row in row order, so comparing the result with an expected list checks
// both which entries are there and how they are sorted. A row without a label would give an empty
// string and not shorten the list.
QStringList labels(const KeyedListModel& items)
{
    QStringList out;
    for (const QVariantMap& item : items.maps())
        out << item.value(u"label"_s).toString();
    return out;
}

// The same idea for plain variant lists such as the dashboard's tiles. An entry that is no map, or
// has no id, still leaves an empty string, so a malformed tile shows up as a mismatch.
QStringList ids(const QVariantList& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.toMap().value(u"id"_s).toString();
    return out;
}

// Changes one setting through the provider, starting from the current settings so that the others
// keep their values. A test may call it before it builds a model, to set the starting point, or
// afterwards, to check how the living model reacts.
void setOpenLogs(ClientFixture& f, bool on)
{
    f.providers.appSetting.updateState([on](AppSettingProps props) {
        props.openLogs = on;
        return props;
    });
}

// Runs a task to its end; the tasks here catch their own failures.
void run(QCoro::Task<> task)
{
    // waitFor spins an event loop until the coroutine has finished, so its effects can be checked
    // on the very next line.
    QCoro::waitFor(std::move(task));
}

// Builds one notice. The show and tags values are Json and not bool or list, so that the rows
// below can also pass wrong types. A nullopt leaves the key out altogether, which is a different
// case from a key with an unsuitable value.
Json notice(const Json& show, const std::optional<Json>& tags, const std::optional<Json>& title = std::nullopt)
{
    Json n = Json::object();
    n["show"] = show;
    if (tags)
        n["tags"] = *tags;
    if (title)
        n["title"] = *title;
    // Fixed text; noticeRule compares the pop-up's content with it.
    n["content"] = "Body";
    return n;
}

} // namespace

// Each test that needs client state builds its own ClientFixture, sets provider states on it,
// makes a model over its context and then reads the model, the stored config or the calls recorded
// in the fixture's operations. What a test sets before the model exists is the starting point;
// what it sets afterwards tests the reaction. Signal spies are made just before the step they
// count. The loaded language is not part of the fixture: it is shared by the tests, so one that
// switches it loads English again at its end.
class TestClientViewModels : public QObject {
    Q_OBJECT

private slots:
    // Runs before the first test. The texts expected below are English unless a test loads another
    // language itself.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void navigationByWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("mobile");
        // 600 itself still belongs to the bar; the rail begins above it.
        QTest::newRow("600 is the bar") << 600.0 << false << QStringList{u"dashboard"_s, u"plans"_s, u"profile"_s} << true;
        // The width wins over the setting: on the bar the logs entry stays out even when logs are
        // turned on.
        QTest::newRow("600 with logs") << 600.0 << true << QStringList{u"dashboard"_s, u"plans"_s, u"profile"_s} << true;
        QTest::newRow("601 is the rail") << 601.0 << false << QStringList{u"dashboard"_s, u"plans"_s, u"profile"_s} << false;
        // The logs entry comes second, not last, so it shifts the places of plans and profile. The
        // tests on page positions below depend on this.
        QTest::newRow("rail with logs") << 1200.0 << true
                                        << QStringList{u"dashboard"_s, u"logs"_s, u"plans"_s, u"profile"_s} << false;
    }
    void navigationByWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, openLogs);
        QFETCH(QStringList, offered);
        QFETCH(bool, mobile);
        ClientFixture f;
        f.setWidth(width);
        setOpenLogs(f, openLogs);
        HomeModel home(f.context);
        QCOMPARE(labels(*home.items()), offered);
        QCOMPARE(home.mobile(), mobile);
        // The whole table is always there, profiles included; only the offered ones have a place.
        QCOMPARE(home.table()->count(), 8);
        // One number per table entry: its place among the offered destinations, or -1 when it has
        // none. The list is indexed by table position, so it keeps its meaning when the offered
        // entries change.
        const QList<int> places = home.offeredIndexes();
        QCOMPARE(places[1], -1); // profiles: offered nowhere
        QCOMPARE(places[0], 0);
    }

    // Turning the logs page on brings its entry into the offered ones in place: the other
    // destinations keep their delegates and the pages under them stay loaded.
    void logsEntryJoinsInPlace()
    {
        ClientFixture f;
        // Wide enough for the rail. On the bar the logs entry would not join at all and the wait
        // below would run out.
        f.setWidth(1000);
        setOpenLogs(f, false);
        HomeModel home(f.context);
        // The testers watch the models during the change and fail this test if the row signals and
        // the rows disagree, for example an insertion announced for the wrong range.
        QAbstractItemModelTester items(home.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester table(home.table(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(!labels(*home.items()).contains(u"logs"_s));
        // Made after the model is built, so the counts cover only the change of the setting.
        QSignalSpy inserted(home.items(), &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(home.items(), &QAbstractItemModel::modelReset);
        QSignalSpy tableResets(home.table(), &QAbstractItemModel::modelReset);
        setOpenLogs(f, true);
        // Polls, so the test does not depend on the row being there as soon as the setting is
        // written. The time limit goes through scaled().
        QTRY_VERIFY_WITH_TIMEOUT(labels(*home.items()).contains(u"logs"_s), orv::test::scaled(5000));
        // One insertion and no reset is what "in place" means here. After a reset a view would
        // throw away its delegates and build them anew, even if the final list were the same.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(tableResets.size(), 0);
    }

    void titlesFollowTheCatalog_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("titles");
        // Titles are the translated texts, apart from the fixed labels the code works with: the
        // label "dashboard" has the title "Home", and "profile" has "My".
        QTest::newRow("en") << u"en"_s << QStringList{u"Home"_s, u"Logs"_s, u"Plans"_s, u"My"_s};
        QTest::newRow("zh_CN") << u"zh_CN"_s << QStringList{u"主页"_s, u"日志"_s, u"套餐"_s, u"我的"_s};
    }
    void titlesFollowTheCatalog()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, titles);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        ClientFixture f;
        f.setWidth(1000);
        // With logs on and the rail's width, the offered entries match the four titles of each
        // row.
        setOpenLogs(f, true);
        HomeModel home(f.context);
        QStringList shown;
        for (const QVariantMap& item : home.items()->maps())
            shown << item.value(u"title"_s).toString();
        QCOMPARE(shown, titles);
        // The home's own title is that of the selected destination, here the first one.
        QCOMPARE(home.title(), titles.first());
        // The catalog outlives this test, and the later ones compare English texts.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }

    void switchingLogsKeepsTheShownPage()
    {
        ClientFixture f;
        f.setWidth(1000);
        // Set before the model is built, so the model has to find its first page from the label.
        // Without logs the offered order is dashboard, plans, profile, which puts plans at 1.
        f.providers.currentPageLabel.setState(PageLabel::plans);
        HomeModel home(f.context);
        QCOMPARE(home.pageIndex(), 1);
        QCOMPARE(home.selectedIndex(), 1);
        // Counts only the move caused by the setting, not the choice of the first page.
        QSignalSpy moved(&home, &HomeModel::pageIndexChanged);
        // Logs comes in at place 1 and pushes plans from 1 to 2. The index has to move with it, or
        // the same number would now show the logs page.
        setOpenLogs(f, true);
        QCOMPARE(home.pageIndex(), 2);
        QCOMPARE(home.selectedIndex(), 2);
        QVERIFY(home.pageAnimated());
        // The whole change is told once; a second signal would mean the index passed through
        // another value or was announced twice.
        QCOMPARE(moved.size(), 1);
        // After the frame the controller is told where the page now is, animated.
        QTRY_COMPARE(f.operations.pageCalls, (QList<QPair<int, bool>>{{2, true}}));
        // The label is the lasting choice and the index only its present place, so the label must
        // not change when entries come or go.
        QCOMPARE(f.providers.currentPageLabel.state(), PageLabel::plans);
    }

    // Each client follows its own home screens: a home model joins the tracker of its context
    // only, as it is made, and leaves it as it goes.
    void homeScreensAreTheirClientsOwn()
    {
        ClientFixture first;
        ClientFixture second;
        first.setWidth(1000);
        second.setWidth(1000);
        // Listens on the second client before the first one's home is made, so a model that joined
        // the wrong tracker would be caught even if it had left again.
        QSignalSpy joinedSecond(&second.homes, &HomeTracker::added);
        {
            // The inner block ends this model's life while both fixtures still stand, so the check
            // after it sees the tracker once the model has gone.
            HomeModel home(first.context);
            QCOMPARE(first.homes.models(), QList<HomeModel*> { &home });
            QVERIFY(second.homes.models().isEmpty());
            QCOMPARE(joinedSecond.size(), 0);
        }
        QVERIFY(first.homes.models().isEmpty());
        HomeModel other(second.context);
        // The second tracker works as well, so its emptiness above was not just a tracker that
        // takes nobody.
        QCOMPARE(second.homes.models(), QList<HomeModel*> { &other });
        QVERIFY(first.homes.models().isEmpty());
    }

    void labelNotOfferedSelectsTheFirst()
    {
        ClientFixture f;
        f.setWidth(1000);
        // Profiles is in the table but has no place among the offered destinations. The selection
        // and the page both fall back to 0, so the -1 of offeredIndexes does not reach the view.
        f.providers.currentPageLabel.setState(PageLabel::profiles);
        HomeModel home(f.context);
        QCOMPARE(home.selectedIndex(), 0);
        QCOMPARE(home.pageIndex(), 0);
    }

    void selectingADestinationAsksTheController()
    {
        ClientFixture f;
        f.setWidth(500);
        HomeModel home(f.context);
        // The number is a place among the offered destinations, not in the whole table: on the bar
        // 0 is dashboard, 1 plans and 2 profile, whose title "My" is checked below.
        home.select(2);
        // The flag passed to the controller is false here but true after the logs switch above,
        // while pageAnimated() is true in both tests. The two values are separate and must not be
        // swapped for each other.
        QCOMPARE(f.operations.pageCalls, (QList<QPair<int, bool>>{{2, false}}));
        QCOMPARE(home.selectedIndex(), 2);
        QCOMPARE(home.pageIndex(), 2);
        // On the mobile bar the page change is animated when the setting asks for it.
        QVERIFY(home.pageAnimated());
        QCOMPARE(home.title(), u"My"_s);
    }

    void toggleLabelsTwiceRestores()
    {
        ClientFixture f;
        HomeModel home(f.context);
        QSignalSpy spy(&home, &HomeModel::showLabelChanged);
        home.toggleLabels();
        QVERIFY(home.showLabel());
        home.toggleLabels();
        QVERIFY(!home.showLabel());
        // The switch writes to the stored settings and not only to the model.
        QVERIFY(!f.global.config.appSetting.showLabel);
        // One signal for each toggle.
        QCOMPARE(spy.size(), 2);
    }

    void toastOffsetFollowsTheBar()
    {
        ClientFixture f;
        ManualTimerSource clock;
        // Replaces the context's timers before the model is built, so the 100 ms window moves only
        // when the test advances it.
        f.context.timers = &clock;
        f.setWidth(500);
        HomeModel home(f.context);
        clock.advance(1s); // clear of any earlier measurement of the process
        // For the bar, the height counts: 65 high moves the messages up by 65, hence (0, -65).
        home.reportBarSize(500, 65);
        QCOMPARE(home.safeMessageOffset(), QPointF(0, -65));
        // Now the rail is shown, where the width counts instead: 80 wide moves the messages right
        // by 80, hence (80, 0).
        f.setWidth(1000);
        home.reportBarSize(80, 900); // within 100 ms: held back
        QCOMPARE(home.safeMessageOffset(), QPointF(0, -65));
        clock.advance(100ms);
        home.reportBarSize(80, 900);
        QCOMPARE(home.safeMessageOffset(), QPointF(80, 0));
        // A fast resize: only its last report counts, once the 100 ms are over.
        clock.advance(30ms);
        // These two reports fall 30 ms into the window that began with the last advance. 90 is
        // replaced by 96 before either is shown, so the offset goes from 80 straight to 96.
        home.reportBarSize(90, 900);
        home.reportBarSize(96, 900);
        QCOMPARE(home.safeMessageOffset(), QPointF(80, 0));
        // 30 and 70 ms make up the full 100. The held report is applied by the clock alone,
        // without a further call.
        clock.advance(70ms);
        QCOMPARE(home.safeMessageOffset(), QPointF(96, 0));
    }

    void loadingOverlayFlag()
    {
        ClientFixture f;
        HomeModel home(f.context);
        // A new home starts out loading, so the overlay is there until something clears the flag.
        QVERIFY(home.isLoading());
        QSignalSpy spy(&home, &HomeModel::isLoadingChanged);
        home.setIsLoading(false);
        // The same value again must not emit a second signal.
        home.setIsLoading(false);
        QCOMPARE(spy.size(), 1);
    }

    void dashboardColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("200") << 200.0 << 8;
        // Each limit still belongs to the narrower layout. The rows agree with four columns for
        // each started 350 of width and at least eight: 1051 begins a fourth 350 and gives 16,
        // while 200 would give 4 and gets 8.
        QTest::newRow("700") << 700.0 << 8;
        QTest::newRow("701") << 701.0 << 12;
        QTest::newRow("1050") << 1050.0 << 12;
        QTest::newRow("1051") << 1051.0 << 16;
        QTest::newRow("1401") << 1401.0 << 20;
    }
    void dashboardColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        // The rule is checked alone first and then through the model, so a failure shows whether
        // the numbers or the model's use of the width is wrong.
        QCOMPARE(DashboardRules::columns(width), columns);
        ClientFixture f;
        f.setWidth(width);
        DashboardModel dashboard(f.context, f.dashboard);
        QCOMPARE(dashboard.columns(), columns);
        // The limit is exclusive, and among these rows only 200 lies below it.
        QCOMPARE(dashboard.small(), width < 400);
    }

    void shownTiles_data()
    {
        using W = DashboardWidget;
        QTest::addColumn<QList<DashboardWidget>>("saved");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("default") << defaultDashboardWidgets()
                                 << QStringList{u"outboundMode"_s, u"trafficUsage"_s, u"tunButton"_s};
        // A saved widget may be left out of the shown tiles; the others keep their saved order.
        QTest::newRow("local address dropped") << QList<W>{W::tunButton, W::intranetIp, W::outboundMode}
                                               << QStringList{u"tunButton"_s, u"outboundMode"_s};
        QTest::newRow("selector stays in the header") << QList<W>{W::proxySelector, W::systemProxyButton}
                                                      << QStringList{u"systemProxyButton"_s};
        QTest::newRow("empty") << QList<W>{} << QStringList{};
    }
    void shownTiles()
    {
        QFETCH(QList<DashboardWidget>, saved);
        QFETCH(QStringList, shown);
        ClientFixture f;
        f.providers.appSetting.updateState([&saved](AppSettingProps props) {
            props.dashboardWidgets = saved;
            return props;
        });
        DashboardModel dashboard(f.context, f.dashboard);
        QCOMPARE(ids(dashboard.tiles()), shown);
        // Each tile takes four cells, so the narrowest layout of eight columns has room for two
        // side by side.
        for (const auto& tile : dashboard.tiles())
            QCOMPARE(tile.toMap().value(u"crossAxisCellCount"_s).toInt(), 4);
    }

    void savingWritesTheGridOrder()
    {
        using W = DashboardWidget;
        ClientFixture f;
        f.providers.appSetting.updateState([](AppSettingProps props) {
            // The local address is in the saved list but not among the shown tiles, so the two
            // lists differ from the start.
            props.dashboardWidgets = {W::tunButton, W::intranetIp, W::outboundMode};
            return props;
        });
        DashboardModel dashboard(f.context, f.dashboard);
        QSignalSpy tiles(&dashboard, &DashboardModel::tilesChanged);
        // Saves what the grid shows, not what was stored. The stored list becomes tunButton,
        // outboundMode, and the hidden local address drops out of it.
        dashboard.save(dashboard.tiles());
        QCOMPARE(f.global.config.appSetting.dashboardWidgets, (QList<W>{W::tunButton, W::outboundMode}));
        // The save goes through to the operations even though nothing visible changed; only the
        // signal to the view is left out.
        QCOMPARE(f.operations.saveCalls, 1);
        QCOMPARE(tiles.size(), 0); // the shown list did not change

        QVariantList edited = dashboard.tiles();
        // Put in front and not at the end, to check that the position in the list is what gets
        // stored.
        edited.prepend(DashboardModel::tileItem(W::trafficUsage));
        dashboard.save(edited);
        QCOMPARE(f.global.config.appSetting.dashboardWidgets,
                 (QList<W>{W::trafficUsage, W::tunButton, W::outboundMode}));
        QCOMPARE(ids(dashboard.tiles()), (QStringList{u"trafficUsage"_s, u"tunButton"_s, u"outboundMode"_s}));
    }

    void addableTiles()
    {
        ClientFixture f;
        DashboardModel dashboard(f.context, f.dashboard);
        // Gives the widgets that the passed list does not hold yet. The default dashboard shows
        // three of the six, so the other three come back, in the order of the full list and not of
        // the grid.
        QCOMPARE(ids(dashboard.addableTiles(dashboard.tiles())),
                 (QStringList{u"systemProxyButton"_s, u"intranetIp"_s, u"campusNetwork"_s}));
        QVariantList all;
        // With nothing placed yet, the rule returns everything that can be added. The selector is
        // not in the list below.
        for (const auto widget : DashboardRules::addableWidgets({}))
            all.append(DashboardModel::tileItem(widget));
        QCOMPARE(ids(all), (QStringList{u"outboundMode"_s, u"trafficUsage"_s, u"systemProxyButton"_s,
                                        u"intranetIp"_s, u"tunButton"_s, u"campusNetwork"_s}));
        QVERIFY(dashboard.addableTiles(all).isEmpty());
    }

    void componentTable()
    {
        QCOMPARE(DashboardRules::componentUrl(DashboardWidget::tunButton),
                 QUrl(u"qrc:/qt/qml/Orvane/Screens/Client/TUNButton.qml"_s));
        QCOMPARE(DashboardModel::subscriptionCardUrl(),
                 QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/DashboardSubscriptionCard.qml"_s));
        // Built here: available; a component of another area that is not there leaves an empty slot.
        QVERIFY(DashboardModel::tileItem(DashboardWidget::outboundMode).value(u"available"_s).toBool());
        QVERIFY(DashboardModel::componentAvailable(QUrl(u"qrc:/qt/qml/Orvane/Screens/Client/StartButton.qml"_s)));
        // An unknown component gives a plain false here, so a tile can be checked before anything
        // tries to load it.
        QVERIFY(!DashboardModel::componentAvailable(QUrl(u"qrc:/qt/qml/Orvane/Screens/Client/Nothing.qml"_s)));
    }

    void noticeRule_data()
    {
        QTest::addColumn<QList<Json>>("notices");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("title"); // empty: no pop-up
        const Json tagged = Json::array({"OpenClash"});
        QTest::newRow("show 1, tagged") << QList<Json>{notice(1, tagged, Json("News"))} << false << u"News"_s;
        // The number 1 and true both count as shown, and a notice without a title takes the
        // fallback title given by the caller.
        QTest::newRow("show true, no title") << QList<Json>{notice(true, tagged)} << false << u"Notice center"_s;
        // Missing tags are a normal case and only hide the notice, unlike tags of the wrong type
        // further down, which make the rule throw.
        QTest::newRow("no tags") << QList<Json>{notice(1, std::nullopt)} << false << QString();
        QTest::newRow("other tag") << QList<Json>{notice(1, Json::array({"Other"}))} << false << QString();
        QTest::newRow("show false") << QList<Json>{notice(false, tagged)} << false << QString();
        // The first notice is tagged but has show 0, so it is passed over and the search goes on
        // to B.
        QTest::newRow("first kept one") << QList<Json>{notice(0, tagged, Json("A")), notice(1, tagged, Json("B"))}
                                        << false << u"B"_s;
        // Text is not converted: "1" is an error, not a yes. failedNoticeCheckRunsAgain uses this
        // to make a check fail.
        QTest::newRow("show as text") << QList<Json>{notice("1", tagged)} << true << QString();
        // Tags must be a list. A single string throws, even though it holds the very word the rule
        // looks for.
        QTest::newRow("tags not a list") << QList<Json>{notice(1, Json("OpenClash"))} << true << QString();
    }
    void noticeRule()
    {
        QFETCH(QList<Json>, notices);
        QFETCH(bool, fails);
        QFETCH(QString, title);
        if (fails) {
            // The rule itself throws. Catching is left to the caller, as checkNotices does below.
            QVERIFY_THROWS_EXCEPTION(std::exception, DashboardRules::noticeToShow(notices, u"Notice center"_s));
            return;
        }
        const auto popup = DashboardRules::noticeToShow(notices, u"Notice center"_s);
        // Works because the fallback title has text: a pop-up cannot come with an empty title
        // here.
        QCOMPARE(popup.has_value(), !title.isEmpty());
        if (popup) {
            QCOMPARE(popup->title, title);
            QCOMPARE(popup->content, u"Body"_s);
        }
    }

    void noticeCheckOnActivation()
    {
        ClientFixture f;
        ManualTimerSource clock;
        f.context.timers = &clock;
        // Has to be set before the model is built, because the model runs its first check by
        // itself once it is active.
        f.remoteConfig.notice = 0;
        f.notices = {notice(1, Json::array({"OpenClash"}), Json("Hello"))};
        DashboardModel dashboard(f.context, f.dashboard);
        QSignalSpy popups(&dashboard, &DashboardModel::noticePopup);
        QSignalSpy activated(&dashboard, &DashboardModel::activated);
        // Activation comes through the event loop and not from the constructor, so the spy above
        // is made in time to see it.
        QTRY_COMPARE(activated.size(), 1); // the dashboard is the current page
        QTRY_COMPARE(f.configFetches, 2);   // notices and carousel
        QCOMPARE(f.noticeFetches, 0);       // notice = 0: not even fetched
        // A check that was switched off does not count as done. Otherwise turning notices on later
        // would have no effect while this home is open.
        QVERIFY(!dashboard.hasCheckedNotices());

        // Now the configuration allows notices; the check is called by hand because the dashboard
        // has already been activated.
        f.remoteConfig.notice = 1;
        run(dashboard.checkNotices());
        QCOMPARE(f.noticeFetches, 1);
        QVERIFY(dashboard.hasCheckedNotices());
        // The notice has been fetched, but the pop-up waits 500 ms on the manual clock: nothing at
        // 499, and the signal with the one millisecond more.
        QCOMPARE(popups.size(), 0);
        clock.advance(499ms);
        QCOMPARE(popups.size(), 0);
        clock.advance(1ms);
        QCOMPARE(popups.size(), 1);
        QCOMPARE(popups[0][0].toString(), u"Hello"_s);
        run(dashboard.checkNotices()); // at most once while the home is open
        QCOMPARE(f.noticeFetches, 1);
    }

    void failedNoticeCheckRunsAgain()
    {
        ClientFixture f;
        ManualTimerSource clock;
        f.context.timers = &clock;
        f.remoteConfig.notice = 1;
        // The text "1" makes the notice rule throw. The task catches that itself, so run() returns
        // normally.
        f.notices = {notice("1", Json::array({"OpenClash"}))};
        DashboardModel dashboard(f.context, f.dashboard);
        run(dashboard.checkNotices());
        // The flag is set only by a check that succeeded, so a failure leaves the way open for
        // another try.
        QVERIFY(!dashboard.hasCheckedNotices());
        // The same model gets a usable notice this time; no new home is needed to recover.
        f.notices = {notice(1, Json::array({"OpenClash"}))};
        run(dashboard.checkNotices());
        QVERIFY(dashboard.hasCheckedNotices());
    }

    void carouselFollowsTheRemoteConfiguration()
    {
        ClientFixture f;
        f.remoteConfig.carousel = {Carousel{u"https://img.example/a.png"_s, u"https://example.com"_s}};
        DashboardModel dashboard(f.context, f.dashboard);
        // The carousel is fetched in the background after the model is built, so the test waits
        // for it.
        QTRY_COMPARE(dashboard.carousel().size(), 1);
        QCOMPARE(dashboard.carousel()[0].toMap().value(u"image"_s).toString(), u"https://img.example/a.png"_s);
        // An unavailable configuration hides the carousel.
        f.dashboard.fetchConfig = []() -> QCoro::Task<RemoteConfig> {
            // The co_return after the throw is never reached, but it has to stay: it makes the
            // lambda a coroutine, so that the error travels inside the task and comes out where
            // the task is awaited.
            throw std::runtime_error("offline");
            co_return RemoteConfig{};
        };
        run(dashboard.loadCarouselData());
        // The earlier entry is removed and not kept as a stale copy.
        QVERIFY(dashboard.carousel().isEmpty());
    }

    void paymentSuccessReloadsTheCard()
    {
        ClientFixture f;
        DashboardModel dashboard(f.context, f.dashboard);
        QSignalSpy spy(&dashboard, &DashboardModel::paymentSucceeded);
        f.paymentSuccess.notifyPaymentSuccess();
        // Each payment is passed on, even directly after another; two notifications are not merged
        // into one.
        f.paymentSuccess.notifyPaymentSuccess();
        QCOMPARE(spy.size(), 2);
    }

    void startButtonVisibility_data()
    {
        QTest::addColumn<bool>("isInit");
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("visible");
        // The button needs all three conditions. Each row below takes away just one of them, so no
        // condition can hide the loss of another.
        QTest::newRow("all") << true << true << true << true;
        QTest::newRow("not initialised") << false << true << true << false;
        QTest::newRow("no profile") << true << false << true << false;
        QTest::newRow("invalid subscription") << true << true << false << false;
    }
    void startButtonVisibility()
    {
        QFETCH(bool, isInit);
        QFETCH(bool, hasProfile);
        QFETCH(bool, valid);
        QFETCH(bool, visible);
        ClientFixture f;
        StartButtonModel start(f.context);
        // Nothing has been set yet, so a new button is hidden and each row starts from there.
        QVERIFY(!start.isVisible());
        QSignalSpy spy(&start, &StartButtonModel::visibleChanged);
        // Set by every row, because this status comes from a free function and not from the
        // fixture. The three changes arrive one after another, and in the first row only the last
        // one, the profile, completes the set.
        subscriptionStatusProvider().setState(SubscriptionStatus{valid, valid ? std::nullopt : std::optional(u"x"_s)});
        f.providers.init.setState(isInit);
        if (hasProfile)
            f.addProfile();
        QCOMPARE(start.isVisible(), visible);
        // Changes that leave the button hidden must stay silent; becoming visible is told once.
        QCOMPARE(spy.size(), visible ? 1 : 0);
    }

    void pressStartsAndSwitchesTheSystemProxy()
    {
        ClientFixture f;
        f.providers.networkSetting.updateState([](NetworkProps props) {
            // Starts with the system proxy off, so finding it on after the press proves that the
            // press turned it on.
            props.systemProxy = false;
            return props;
        });
        StartButtonModel start(f.context);
        QSignalSpy toggled(&start, &StartButtonModel::toggled);
        // The press flips the button and returns its snack text at once, while the real status
        // call follows later through the event loop. That is why the recorded calls are still
        // empty just below.
        QCOMPARE(start.press(), u"正在连接加速网络..."_s);
        QVERIFY(start.isStart());
        QCOMPARE(toggled.size(), 1);
        QVERIFY(f.operations.statusCalls.isEmpty()); // a moment later
        QTRY_COMPARE(f.operations.statusCalls, QList<bool>{true});
        QVERIFY(f.global.config.networkProps.systemProxy);

        // A second press before the run time arrives is out of step: ignored, its snack still shown.
        QCOMPARE(start.press(), u"正在断开加速..."_s);
        QVERIFY(start.isStart());
        QTest::qWait(orv::test::scaled(10)); // fixed on purpose: a call the ignored press made would show by now
        QCOMPARE(f.operations.statusCalls, QList<bool>{true});

        // The run time says that the client really runs. Button and client agree again, so the
        // next press is taken as a stop.
        f.providers.runTime.setState(1000);
        QCOMPARE(start.press(), u"正在断开加速..."_s);
        QVERIFY(!start.isStart());
        // The ignored press left no entry: the list holds just the start and the accepted stop.
        QTRY_COMPARE(f.operations.statusCalls, (QList<bool>{true, false}));
        // Stopping takes the system proxy back off, the reverse of the start.
        QVERIFY(!f.global.config.networkProps.systemProxy);
    }

    void followsStartsMadeElsewhere()
    {
        ClientFixture f;
        StartButtonModel start(f.context);
        QSignalSpy toggled(&start, &StartButtonModel::toggled);
        // 0 is a running client that has only just started; only nullopt means stopped. Testing
        // the value itself for truth would get this wrong.
        f.providers.runTime.setState(0); // started from the tray
        QVERIFY(!start.isStart());       // after the frame
        QTRY_VERIFY(start.isStart());
        // The signal is sent for outside changes too, and its argument tells the view whether a
        // press was behind it.
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled[0][0].toBool(), false); // no press: no snack, no haptic
        QVERIFY(f.operations.statusCalls.isEmpty());
        // The button also goes back by itself when the client is stopped elsewhere.
        f.providers.runTime.setState(std::nullopt);
        QTRY_VERIFY(!start.isStart());
    }

    void runTimeText_data()
    {
        QTest::addColumn<std::optional<qint64>>("runTime");
        QTest::addColumn<QString>("text");
        // Without a run time the button offers to connect; a run time of 0 already shows the
        // clock.
        QTest::newRow("stopped") << std::optional<qint64>() << u"Open Connect"_s;
        QTest::newRow("zero") << std::optional<qint64>(0) << u"00:00:00"_s;
        // The run time is in milliseconds: 3723000 is 3723 s, which is 3600 + 120 + 3.
        QTest::newRow("1h 2m 3s") << std::optional<qint64>(3723000) << u"01:02:03"_s;
        // 360000 s would need a third digit for the hours, so the text stops at the largest value
        // that fits.
        QTest::newRow("100 hours") << std::optional<qint64>(100LL * 3600 * 1000) << u"99:59:59"_s;
    }
    void runTimeText()
    {
        QFETCH(std::optional<qint64>, runTime);
        QFETCH(QString, text);
        ClientFixture f;
        f.providers.runTime.setState(runTime);
        StartButtonModel start(f.context);
        QCOMPARE(start.runTimeText(), text);
    }

    void pillWidths_data()
    {
        QTest::addColumn<bool>("isStart");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("screen");
        QTest::addColumn<double>("width");
        // The width is 90 plus 0.9 of the text's width. Stopped uses the fourth argument, 100, and
        // gives 90 + 90 = 180; running uses the third, 120, and gives 90 + 108 = 198.
        QTest::newRow("stopped") << false << 0.0 << 1200.0 << 180.0;
        QTest::newRow("running") << true << 1.0 << 1200.0 << 198.0;
        // The text's part grows with v while the base of 90 stays: 90 + 0.5 * 108 = 144.
        QTest::newRow("halfway to running") << true << 0.5 << 1200.0 << 144.0;
        // A screen of 150 leaves 120, that is 30 less than its width, and this is below the 180
        // the text asks for.
        QTest::newRow("capped by the screen") << false << 0.0 << 150.0 << 120.0;
        // 50 less 30 would be 20, but the lower limit of 90 is applied over the cap.
        QTest::newRow("never below 90") << false << 0.0 << 50.0 << 90.0;
    }
    void pillWidths()
    {
        QFETCH(bool, isStart);
        QFETCH(double, v);
        QFETCH(double, screen);
        QFETCH(double, width);
        QCOMPARE(StartButtonRules::width(isStart, v, 120, 100, screen), width);
    }

    void measuredWidths()
    {
        ClientFixture f;
        StartButtonModel start(f.context);
        start.measureTexts(50, 120);
        QCOMPARE(start.runTimeTextWidth(), 120.0);
        // The connect text gets 40 more than was measured: 120 becomes 160 here, and 200 becomes
        // 240 after the change of language.
        QCOMPARE(start.connectTextWidth(), 160.0);
        // Later measurements are ignored until the language changes, so the pill does not jump
        // when the view reports its texts again.
        start.measureTexts(500, 500); // once
        QCOMPARE(start.runTimeTextWidth(), 120.0);
        // 90 + 144 = 234, well below the cap of a 1200 wide screen.
        QCOMPARE(start.pillWidth(false, 0, start.runTimeTextWidth(), start.connectTextWidth(), 1200), 90 + 0.9 * 160);
        // Another language is measured again.
        AppLocalizations::load(*LocaleId::fromTag(u"ru"_s));
        // Loading a catalog clears the measurement by itself, because the old widths belong to
        // other words.
        QVERIFY(!start.textWidthsMeasured());
        start.measureTexts(60, 200);
        QCOMPARE(start.connectTextWidth(), 240.0);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }

    void outboundModeTile()
    {
        ClientFixture f;
        f.providers.patchClashConfig.updateState([](ClashConfig config) -> std::optional<ClashConfig> {
            config.mode = Mode::direct;
            return config;
        });
        OutboundModeModel outbound(f.context);
        QCOMPARE(outbound.mode(), u"direct"_s);
        QStringList titles;
        // Direct is the current mode, yet only the two others are offered as rows. Code that looks
        // for the current mode in this list must cope with not finding it.
        for (const auto& row : outbound.modes())
            titles << row.toMap().value(u"title"_s).toString();
        QCOMPARE(titles, (QStringList{u"Rule"_s, u"Global"_s}));
        outbound.choose(u"rule"_s);
        // Not a mode, so it is dropped without a call; only the rule choice reaches the
        // operations.
        outbound.choose(u"none"_s);
        QCOMPARE(f.operations.modeCalls, QList<Mode>{Mode::rule});
        QSignalSpy spy(&outbound, &OutboundModeModel::modeChanged);
        // Changes the mode through the provider, as any other part of the client could; the tile
        // has to follow without choose().
        f.providers.patchClashConfig.updateState([](ClashConfig config) -> std::optional<ClashConfig> {
            config.mode = Mode::global;
            return config;
        });
        QCOMPARE(spy.size(), 1);
        QCOMPARE(outbound.mode(), u"global"_s);
    }

    void switchTiles()
    {
        ClientFixture f;
        TunTileModel tun(f.context);
        SystemProxyTileModel proxy(f.context);
        QSignalSpy tunSpy(&tun, &TunTileModel::enableChanged);
        QSignalSpy proxySpy(&proxy, &SystemProxyTileModel::systemProxyChanged);
        // Both models listen to settings, but each may signal only for its own switch. The counts
        // of the other spy check this in both directions.
        tun.setEnable(true);
        QVERIFY(f.global.config.patchClashConfig.tun.enable);
        QCOMPARE(tunSpy.size(), 1);
        QCOMPARE(proxySpy.size(), 0);
        proxy.setSystemProxy(false);
        QVERIFY(!f.global.config.networkProps.systemProxy);
        QCOMPARE(proxySpy.size(), 1);
        QCOMPARE(tunSpy.size(), 1);
    }

    void trafficTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("zero") << qint64(0) << u"0"_s << u"B"_s;
        // The unit changes only above 1024, so exactly 1024 is still shown in bytes.
        QTest::newRow("1024 stays bytes") << qint64(1024) << u"1024"_s << u"B"_s;
        // 1536 / 1024 = 1.5.
        QTest::newRow("1536") << qint64(1536) << u"1.5"_s << u"KB"_s;
        // The extra byte is lost in the rounding, and a whole number is shown without decimals:
        // "3".
        QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024 + 1 << u"3"_s << u"GB"_s;
    }
    void trafficTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        ClientFixture f;
        TrafficUsageModel traffic(f.context);
        QSignalSpy spy(&traffic, &TrafficUsageModel::trafficChanged);
        Traffic total;
        total.up = TrafficValue{bytes};
        total.down = TrafficValue{0};
        f.providers.totalTraffic.setState(total);
        // Up and down arrive in one state, so the view is told once and reads both halves from the
        // same total.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(traffic.upValue(), value);
        QCOMPARE(traffic.upUnit(), unit);
        QCOMPARE(traffic.downValue(), u"0"_s);
        QCOMPARE(traffic.downUnit(), u"B"_s);
    }

    void trafficLegendRoom()
    {
        // 84 is the smallest second value that still fits beside 60: a difference of 24 is enough,
        // one less is not.
        QVERIFY(TrafficUsageModel::legendFits(60, 84));
        QVERIFY(!TrafficUsageModel::legendFits(60, 83));
    }

    void localAddress_data()
    {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        // A missing value means that the address is still being looked up. It must stay apart from
        // the known lack of a network, which has its own status and text.
        QTest::newRow("unknown") << std::optional<QString>() << u"loading"_s << QString();
        QTest::newRow("no network") << std::optional<QString>(u""_s) << u"none"_s << u"No network"_s;
        QTest::newRow("address") << std::optional<QString>(u"192.168.1.20"_s) << u"address"_s << u"192.168.1.20"_s;
    }
    void localAddress()
    {
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, status);
        QFETCH(QString, text);
        ClientFixture f;
        f.providers.localIp.setState(address);
        IntranetIpModel ip(f.context);
        QCOMPARE(ip.status(), status);
        QCOMPARE(ip.text(), text);
    }

    void networkRows()
    {
        ClientFixture f;
        // Makes a row for one field by its name. The row is held by a pointer because a QObject
        // cannot be copied or moved, and the spies below need it to stay where it is.
        const auto row = [&f](const QString& field) {
            auto setting = std::make_unique<SettingField>(f.settings);
            setting->setField(field);
            return setting;
        };
        const auto stackRow = row(u"tun.stack"_s);
        const auto tunRow = row(u"tun.enable"_s);
        const auto bypassRow = row(u"network.bypassDomain"_s);
        const auto proxyRow = row(u"network.systemProxy"_s);
        QSignalSpy stack(stackRow.get(), &SettingField::valueChanged);
        QSignalSpy tun(tunRow.get(), &SettingField::valueChanged);
        QSignalSpy bypass(bypassRow.get(), &SettingField::valueChanged);
        QSignalSpy proxy(proxyRow.get(), &SettingField::valueChanged);
        QCOMPARE(stackRow->options(), (QStringList{u"gvisor"_s, u"system"_s, u"mixed"_s}));
        stackRow->set(u"system"_s);
        // Not one of the options, so it is ignored: the stored stack and the text stay at
        // "system", and the signal count stays at 1.
        stackRow->set(u"bogus"_s);
        QCOMPARE(f.global.config.patchClashConfig.tun.stack, TunStack::system);
        QCOMPARE(stackRow->text(), u"system"_s);
        QCOMPARE(stack.size(), 1);
        QCOMPARE(tun.size(), 0); // each row tells only of its own field

        bypassRow->set(QStringList{u"a.example"_s});
        QCOMPARE(bypass.size(), 1);
        // Both fields belong to the same network settings, so a row has to compare its own field
        // and not just notice that the group changed.
        QCOMPARE(proxy.size(), 0);
        // Puts the default list back in place of the single entry; the row then shows the
        // default's 17 entries.
        bypassRow->reset();
        QCOMPARE(f.global.config.networkProps.bypassDomain, defaultBypassDomain());
        QCOMPARE(bypassRow->value().toStringList().size(), 17);

        tunRow->set(true);
        proxyRow->set(false);
        QVERIFY(f.global.config.patchClashConfig.tun.enable);
        QVERIFY(!f.global.config.networkProps.systemProxy);
        // Still one signal each, although several other fields were written in between.
        QCOMPARE(tun.size(), 1);
        QCOMPARE(proxy.size(), 1);
    }
};

// Creates the application object, whose event loop the waits above need, and runs the private
// slots. A slot ending in _data is called first to fill the rows for the test it is named after.
QTEST_MAIN(TestClientViewModels)
#include "tst_clientviewmodels.moc"
