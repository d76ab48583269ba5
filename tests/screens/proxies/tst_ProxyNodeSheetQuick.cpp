// The node sheet in a real window, opened from the dashboard's node tile over a main group of
// eight nodes (CJK and emoji names, delays in every colour band, a time-out, a test running):
// its height, header actions and status line at the three widths, the drag between its snap
// points, and screenshots in English and Chinese.
#include "support/AccessibleWalk.h"
#include "support/QuickItems.h"
#include "RecordingProxyActions.h"

#include "../client/HomeWindow.h"

#include "screens/client/proxies/ProxyScreen.h"

#include "widgets/Theme.h"

using namespace orv;
using namespace orv::test;
using namespace orvtest;
using namespace Qt::StringLiterals;

namespace {

constexpr int kHeight = 900;
const QString kMainGroup = u"🚀 节点选择"_s;
const QString kCurrentNode = u"🇭🇰 香港 01 | IPLC"_s;

Proxy member(const QString& name, const QString& type = u"Shadowsocks"_s)
{
    return Proxy{.name = name, .type = type, .now = std::nullopt};
}

Group selectorGroup(const QString& name, const QList<Proxy>& members, const std::optional<QString>& now)
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    g.hidden = false;
    g.all = members;
    g.now = now;
    return g;
}

// The main group's members with their shown delays (none: never tested).
const QList<std::pair<QString, std::optional<int>>>& mainMembers()
{
    static const QList<std::pair<QString, std::optional<int>>> members{
        {kCurrentNode, 45},                                    // green on the tile and the card
        {u"🇯🇵 日本 東京 02"_s, 150},                           // orange on the tile
        {u"🇺🇸 United States 03 · Los Angeles premium"_s, 320}, // red on the tile
        {u"🇸🇬 新加坡 04 🔥"_s, 880},                           // amber on the card
        {u"🇹🇼 台湾 05"_s, -1},                                 // time-out
        {u"🇰🇷 한국 서울 06"_s, 0},                             // test running
        {u"🇬🇧 London 07"_s, std::nullopt},
        {u"🇩🇪 Frankfurt 08 ⚡"_s, 95},
    };
    return members;
}

// Searched through the visual tree: the scene holds pages and pop-ups whose object parents are
// not their visual parents.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    orvtest::collectItems(root, name, found);
    return found;
}

QString text(const char16_t* key)
{
    return AppLocalizations::messageByKey(QString::fromUtf16(key));
}

} // namespace

class TestProxyNodeSheetQuick : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientFixture> f;
    // Outlives every window and whatever its pages still await.
    QtTimerSource panelClock;
    PanelServices panelServices{panelClock};
    std::unique_ptr<RecordingProxyActions> actions;
    std::unique_ptr<HomeWindow> window;
    QQuickView* view = nullptr;

    // The window's engine's own.
    ProxyScreen* proxyScreen() const
    {
        const int type = qmlTypeId("Orvane.Screens.Client", 1, 0, "ProxyScreen");
        return view->engine()->singletonInstance<ProxyScreen*>(type);
    }
    QQuickItem* named(const QString& name) const
    {
        const QList<QQuickItem*> items = itemsNamed(view->contentItem(), name);
        return items.isEmpty() ? nullptr : items.first();
    }
    // The popup itself, created on the window's content item.
    QObject* sheet() const { return view->contentItem()->findChild<QObject*>(u"proxyNodeSheet"_s); }
    QQuickItem* body() const { return named(u"nodeSheetBody"_s); }
    void click(QQuickItem* target) { QVERIFY2(window->click(target), "no such item"); }
    void setWidth(int width) { window->setWidth(width); }

    // Opens the sheet from the tile and waits for its transition.
    bool openSheet()
    {
        QQuickItem* line = nullptr;
        if (!QTest::qWaitFor([&] { return (line = named(u"nodeLine"_s)) != nullptr; }))
            return false;
        if (!QTest::qWaitFor([&] { return line->property("text").toString() == kCurrentNode; }))
            return false;
        if (!window->click(named(u"proxySelectorCard"_s)))
            return false;
        return QTest::qWaitFor([&] {
            return sheet() && sheet()->property("opened").toBool() && sheet()->property("opacity").toDouble() == 1.0;
        });
    }
    void closeSheet()
    {
        click(named(u"closeSheetButton"_s));
        QTRY_VERIFY(!sheet());
    }
    // Drags the sheet's header by `dy` in steps, as a finger would.
    void dragHeader(int dy)
    {
        const QQuickItem* handle = named(u"closeSheetButton"_s)->parentItem();
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 3, handle->height() / 2)).toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(view, from + QPoint(0, dy * step / 10), 10);
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(0, dy), 10);
    }

    // The status line shows this text, in a line of its own that is not cut off.
    bool statusShows(const QString& message) const
    {
        QQuickItem* status = named(u"sheetStatus"_s);
        if (!status || status->height() <= 0)
            return false;
        for (QQuickItem* line : itemsNamed(status, QString()))
            if (line->isVisible() && line->property("text").toString() == message)
                return line->mapToItem(status, QPointF(0, line->height())).y() <= status->height() + 0.5;
        return false;
    }
    QQuickItem* card(const QString& proxyName) const
    {
        for (QQuickItem* c : itemsNamed(view->contentItem(), u"proxyCard"_s))
            if (c->isVisible() && c->property("proxyName").toString() == proxyName)
                return c;
        return nullptr;
    }

    // Every card and header action lies inside the sheet, none cut off at its right edge.
    void checkLaidOutInside()
    {
        const QRectF sheetRect = body()->mapRectToScene(QRectF(0, 0, body()->width(), body()->height()));
        for (const char* name : {"renewButton", "latencyButton", "closeSheetButton"}) {
            QQuickItem* button = named(QString::fromLatin1(name));
            QVERIFY2(button && button->isVisible(), name);
            const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            QVERIFY2(sheetRect.contains(r), name);
        }
        const QList<QQuickItem*> cards = itemsNamed(view->contentItem(), u"proxyCard"_s);
        int shown = 0;
        for (QQuickItem* card : cards) {
            if (!card->isVisible() || !card->window())
                continue;
            const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            if (r.top() >= sheetRect.bottom() || r.left() >= sheetRect.right() || r.right() <= sheetRect.left())
                continue; // below the fold, or on another group's page
            ++shown;
            QVERIFY2(r.left() >= sheetRect.left() && r.right() <= sheetRect.right(),
                     qPrintable(card->property("proxyName").toString()));
        }
        QVERIFY(shown > 0);
    }

    // The main group's grid on the sheet's current page.
    QQuickItem* mainGrid() const
    {
        for (QQuickItem* grid : itemsNamed(view->contentItem(), u"proxyGroupView"_s))
            if (grid->isVisible() && grid->property("groupName").toString() == kMainGroup)
                return grid;
        return nullptr;
    }
    // Drags the grid's content up by `dy`, as a finger would, and waits until it rests.
    void dragGrid(QQuickItem* grid, int dy)
    {
        const QPoint from = grid->mapToScene(QPointF(grid->width() / 2, grid->height() * 0.7)).toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(view, from - QPoint(0, dy * step / 12), 20);
        // Held still for 120 ms before the release, in the events' own time (the test's mouse
        // events carry their timestamps; a real pause would not show in them): no fling.
        QTest::mouseRelease(view, Qt::LeftButton, {}, from - QPoint(0, dy), 120);
        QTRY_VERIFY(!grid->property("moving").toBool());
    }
    // A main group of 40 nodes, enough to scroll at every width.
    void useLongMainGroup()
    {
        QList<Proxy> members{member(kCurrentNode)};
        for (int i = 2; i <= 40; ++i)
            members << member(u"节点 %1"_s.arg(i, 2, 10, QChar(u'0')));
        QList<Group> groups{selectorGroup(kMainGroup, members, kCurrentNode)};
        actions->groups = groups;
        f->providers.groups.setState(groups);
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
    }

    void init()
    {
        f = std::make_unique<ClientFixture>();
        actions = std::make_unique<RecordingProxyActions>();
        f->proxies.actions = actions.get();
        f->providers.init.setState(true);
        f->addProfile();

        QList<Proxy> members;
        for (const auto& [name, delay] : mainMembers())
            members << member(name);
        members << member(u"DIRECT"_s, u"Direct"_s);
        const QList<Group> groups{
            selectorGroup(kMainGroup, members, kCurrentNode),
            selectorGroup(u"🎬 Streaming"_s, {member(kCurrentNode), member(u"🇯🇵 日本 東京 02"_s)}, std::nullopt),
            selectorGroup(u"🐟 漏网之鱼"_s, {member(u"DIRECT"_s, u"Direct"_s), member(kCurrentNode)}, std::nullopt),
        };
        actions->groups = groups;
        actions->currentGroupName = kMainGroup;
        f->providers.groups.setState(groups);
        const QString testUrl = f->selectors.getRealTestUrl().value();
        for (const auto& [name, delay] : mainMembers())
            if (delay)
                f->providers.delayDataSource.setDelay(Delay{.name = name, .url = testUrl, .value = *delay});

        window = std::make_unique<HomeWindow>(*f, 1200, kHeight, panelServices);
        view = window->view.get();
        QVERIFY(window->show());
        QTRY_VERIFY(window->home());
        window->home()->setIsLoading(false);
    }
    void cleanup()
    {
        window.reset();
        view = nullptr;
        actions.reset();
        f.reset();
    }

    void sheetAtEachWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("399") << 399 << true;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("800") << 800 << false;
        QTest::newRow("1200") << 1200 << false;
    }
    void sheetAtEachWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        setWidth(width);
        QVERIFY(openSheet());
        QCOMPARE(sheet()->property("narrow").toBool(), narrow);
        // It opens at 0.85 of the window, from the bottom, across the whole width.
        QCOMPARE(sheet()->property("extent").toDouble(), 0.85);
        QTRY_COMPARE(body()->height(), 0.85 * kHeight);
        const QPointF bottomRight = body()->mapToScene(QPointF(body()->width(), body()->height()));
        QCOMPARE(bottomRight, QPointF(width, kHeight));
        QCOMPARE(named(u"closeSheetButton"_s)->width(), narrow ? 36.0 : 42.0);
        // Opened on the controller's current group, no status yet.
        QCOMPARE(proxyScreen()->lastGroupName(), kMainGroup);
        QCOMPARE(named(u"sheetStatus"_s)->height(), 0.0);
        checkLaidOutInside();
        closeSheet();
    }

    void headerActionsReportInTheStatusBar()
    {
        QVERIFY(openSheet());
        QQuickItem* status = named(u"sheetStatus"_s);
        auto* selector = sheet()->property("selector").value<QObject*>();
        QVERIFY(selector);

        click(named(u"latencyButton"_s));
        QTRY_VERIFY(statusShows(text(u"testingNodeLatency")));
        QTRY_VERIFY(status->height() > 0);
        // The whole current group is tested, the built-in DIRECT included, in one go.
        QCOMPARE(actions->delayRequests.size(), mainMembers().size() + 1);
        actions->answer(0, actions->delayRequests.size());
        QTRY_VERIFY(statusShows(text(u"nodeTestCompleted")));
        QCOMPARE(selector->property("statusType").toInt(), 1);

        // The current profile came from a file: nothing to renew, said in red.
        click(named(u"renewButton"_s));
        QTRY_VERIFY(statusShows(text(u"disableNodeSubscriptionUpdate")));
        QCOMPARE(selector->property("statusColor").value<QColor>(), QColor(0xFFF44336));
        QVERIFY(actions->calls.filter(u"update "_s).isEmpty());

        // A profile with a URL whose download fails: the failure after the message and ": ".
        f->providers.profiles.updateState([](QList<Profile> profiles) {
            profiles.first().url = u"http://127.0.0.1:9/sub"_s;
            return profiles;
        });
        actions->updateFailure = u"host unreachable"_s;
        click(named(u"renewButton"_s));
        QTRY_VERIFY(statusShows(text(u"updateNodeSubscriptionError") + u": host unreachable"_s));
        QCOMPARE(actions->calls.filter(u"update "_s), QStringList{u"update 1"_s});

        // A reopened sheet starts without a status.
        closeSheet();
        QVERIFY(openSheet());
        QCOMPARE(named(u"sheetStatus"_s)->height(), 0.0);
        QVERIFY(!sheet()->property("selector").value<QObject*>()->property("hasStatus").toBool());
    }

    void dragSnapsAndCloses()
    {
        setWidth(400);
        QVERIFY(openSheet());
        // Down by a fifth of the window: from 0.85 to near 0.65, which snaps to the half.
        dragHeader(kHeight / 5);
        QTRY_COMPARE(sheet()->property("extent").toDouble(), 0.5);
        QTRY_COMPARE(body()->height(), 0.5 * kHeight);
        // Up again past the middle of 0.85 and 0.95.
        dragHeader(-int(0.42 * kHeight));
        QTRY_COMPARE(sheet()->property("extent").toDouble(), 0.95);
        // Down to the bottom: the sheet closes.
        dragHeader(int(0.7 * kHeight));
        QTRY_VERIFY(!sheet());
    }

    void pickingANodeClosesTheSheet()
    {
        setWidth(800);
        QVERIFY(openSheet());
        QTRY_VERIFY(card(u"🇹🇼 台湾 05"_s));
        click(card(u"🇹🇼 台湾 05"_s));
        QTRY_VERIFY(!sheet());
        QVERIFY(actions->calls.contains(u"select "_s + kMainGroup + u"=🇹🇼 台湾 05"_s));
    }

    // A tap on a delay measures it again and leaves the node and the sheet as they were.
    void delayTapLeavesTheSelectedNode()
    {
        setWidth(800);
        QVERIFY(openSheet());
        QQuickItem* timedOut = nullptr;
        QTRY_VERIFY((timedOut = card(u"🇹🇼 台湾 05"_s)) != nullptr);
        QTRY_COMPARE(timedOut->opacity(), 1.0);
        const QList<QQuickItem*> taps = itemsNamed(timedOut, u"delayCellTap"_s);
        QCOMPARE(taps.size(), 1);
        QVERIFY(taps.first()->isVisible());
        const qsizetype before = actions->delayRequests.size();
        click(taps.first());
        QTRY_COMPARE(actions->delayRequests.size(), before + 1);
        QCOMPARE(actions->delayRequests.last().second, u"🇹🇼 台湾 05"_s);
        QTest::qWait(scaled(100)); // fixed on purpose: a selection or a closing would show by now
        QVERIFY(sheet());
        QVERIFY(actions->calls.filter(u"select "_s).isEmpty());
        QVERIFY(card(kCurrentNode)->property("selected").toBool());
        closeSheet();
    }

    // A finished test re-sorts the grid where it stands; every offset is kept, and a reopened
    // sheet shows the grid where it was left.
    void scrollPositionSurvivesSortAndReopen()
    {
        useLongMainGroup();
        setWidth(400);
        QVERIFY(openSheet());
        QQuickItem* grid = nullptr;
        QTRY_VERIFY((grid = mainGrid()) != nullptr);
        QTRY_VERIFY(grid->property("contentHeight").toDouble() > 2 * grid->height());
        dragGrid(grid, 150);
        dragGrid(grid, 150); // a second step is kept as well
        const double offset = grid->property("contentY").toDouble();
        QVERIFY(offset > 200);
        QCOMPARE(proxyScreen()->scrollPosition(kMainGroup), offset + 16);

        actions->sortReversed = true;
        f->providers.sortNum.setState(f->providers.sortNum.state() + 1);
        // The first row now holds the last node, and the grid has not moved.
        auto* rows = qobject_cast<QAbstractItemModel*>(grid->property("model").value<QObject*>());
        QVERIFY(rows);
        const int nameRole = rows->roleNames().key("name");
        QTRY_COMPARE(rows->data(rows->index(0, 0), nameRole).toString(), u"节点 40"_s);
        QCOMPARE(rows->rowCount(), 40);
        QTest::qWait(scaled(100)); // fixed on purpose: a view thrown back to its top would be there by now
        QCOMPARE(grid->property("contentY").toDouble(), offset);

        closeSheet();
        QVERIFY(openSheet());
        QTRY_VERIFY((grid = mainGrid()) != nullptr);
        QTRY_COMPARE(grid->property("contentY").toDouble(), offset);
        closeSheet();
    }

    // Texts made in C++ follow a language switch: the node line and the status line.
    void textsFollowTheLanguage()
    {
        subscriptionStatusProvider().setState(SubscriptionStatus{.isValid = false, .message = std::nullopt});
        QQuickItem* line = nullptr;
        QTRY_VERIFY((line = named(u"nodeLine"_s)) != nullptr);
        QTRY_COMPARE(line->property("text").toString(), text(u"invalidSubscription"));
        AppLocalizations::load(*LocaleId::fromTag(u"zh_CN"_s));
        QTRY_COMPARE(line->property("text").toString(), text(u"invalidSubscription"));
        QVERIFY(text(u"invalidSubscription") != AppLocalizations::messageByKey(u"noNodesAvailable"_s));
        subscriptionStatusProvider().setState(SubscriptionStatus{});
        QVERIFY(openSheet());
        click(named(u"latencyButton"_s));
        QTRY_VERIFY(statusShows(text(u"testingNodeLatency")));
        AppLocalizations::load(*LocaleId::fromTag(u"ru"_s));
        QTRY_VERIFY(statusShows(text(u"testingNodeLatency")));
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        QTRY_VERIFY(statusShows(u"Testing node latency..."_s));
        actions->answer(0, actions->delayRequests.size());
        closeSheet();
    }

    void everyControlOfTheSheetIsNamed()
    {
        QVERIFY(openSheet());
        QTRY_VERIFY(card(kCurrentNode));
        QVERIFY(orvtest::itemStill(view, card(kCurrentNode))); // the sheet has slid in
        int operable = 0;
        const QStringList unnamed = orvtest::unnamedControls(view, &operable);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        QVERIFY(operable > 8);
        closeSheet();
    }

    void screenshots_data() { HomeWindow::addLocaleRows(); }
    void screenshots()
    {
        QFETCH(QString, locale);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        for (const int width : {400, 800, 1200}) {
            setWidth(width);
            QVERIFY(openSheet());
            // A test running shows the status line with its spinner.
            click(named(u"latencyButton"_s));
            QTRY_VERIFY(named(u"sheetStatus"_s)->height() > 0);
            // The spinner turns for ever: the picture once the status line stands.
            QVERIFY(orvtest::itemStill(view, named(u"sheetStatus"_s)));
            QVERIFY(window->saveScreenshot(u"node-sheet-"_s + locale + u'-' + QString::number(width)));
            closeSheet();
            // The next round starts once this one's test has ended.
            const int ended = actions->sortBumps;
            actions->answer(0, actions->delayRequests.size());
            QTRY_COMPARE(actions->sortBumps, ended + 1);
        }
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }
};

QTEST_MAIN(TestProxyNodeSheetQuick)
#include "tst_ProxyNodeSheetQuick.moc"
