// The home shell and the dashboard in a real window: the loading overlay, the navigation rail
// and bar, the dashboard's app-bar actions and edit mode, the start button and a tile's sheet;
// then screenshots of both at the three widths in English and Chinese.
#include "support/BuildPath.h"
#include "support/QuickItems.h"
#include "support/RecordingScreenContexts.h"
#include "support/TestTime.h"
#include "widgets/EngineContext.h"
#include "ClientTestSupport.h"

#include "screens/client/home/HomeModel.h"

#include "l10n/AppLocalizations.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <functional>
#include <memory>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

// The first item of that name; with `visibleOnly`, hidden subtrees are not searched.
QQuickItem* find(QQuickItem* root, const QString& name, bool visibleOnly = false)
{
    if (!root || (visibleOnly && !root->isVisible()))
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* hit = find(child, name, visibleOnly))
            return hit;
    return nullptr;
}

// The first list row with this title.
QQuickItem* row(QQuickItem* root, const QString& title)
{
    if (!root)
        return nullptr;
    if (root->property("title").toString() == title && root->property("kind").isValid())
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* hit = row(child, title))
            return hit;
    return nullptr;
}

bool shown(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    return item != nullptr;
}

// The destinations of the visible bar or rail stand in a line inside the window, each next to
// the one before it. Its row or column places them on its next polish, and until then they may
// all stand at its origin or where an earlier size put them: a click then lands on the wrong one.
bool destinationsLaidOut(QQuickItem* nav, const QSizeF& window)
{
    QList<QQuickItem*> destinations;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
        if (!i->isVisible())
            return;
        if (i->objectName().startsWith(u"destination-"_s))
            destinations.append(i);
        for (QQuickItem* child : i->childItems())
            collect(child);
    };
    if (!nav)
        return false;
    collect(nav);
    const bool across = nav->objectName() == u"navigationBar"_s;
    QRectF previous;
    for (QQuickItem* d : destinations) {
        const QRectF at = d->mapRectToScene(QRectF(0, 0, d->width(), d->height()));
        if (at.isEmpty() || !QRectF(QPointF(0, 0), window).contains(at))
            return false;
        if (!previous.isNull()
            && qAbs(across ? at.left() - previous.right() : at.top() - previous.bottom()) > 0.5)
            return false;
        previous = at;
    }
    return destinations.size() > 1;
}

} // namespace

class TestClientQuick : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientFixture> f;
    // Outlives every view and whatever its pages still await.
    QtTimerSource panelClock;
    PanelServices panelServices{panelClock};
    std::unique_ptr<orvtest::RecordingScreenContexts> screens;
    std::unique_ptr<QQuickView> view;

    QQuickItem* item(const QString& name) { return find(view->contentItem(), name); }

    QQuickItem* visibleItem(const QString& name) { return find(view->contentItem(), name, true); }
    void click(QQuickItem* target)
    {
        QVERIFY2(target, "no such item");
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void setWidth(int width)
    {
        f->setWidth(width);
        KitEnvironment::instance()->setViewWidth(width);
        view->resize(width, 900);
        // The root follows the window once the resize has arrived; the layout binds to it.
        QVERIFY(QTest::qWaitFor([&] { return view->rootObject() && view->rootObject()->width() == width; },
                                orv::test::scaled(5000)));
    }
    HomeModel* home()
    {
        auto* page = view->rootObject()->property("home").value<QObject*>();
        return page ? qobject_cast<HomeModel*>(page->property("model").value<QObject*>()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
    }

    void init()
    {
        f = std::make_unique<ClientFixture>();
        f->providers.init.setState(true);
        f->addProfile();
        f->setWidth(1200);
        KitEnvironment::instance()->setViewWidth(1200);
        Traffic total;
        total.up = TrafficValue{1536};
        total.down = TrafficValue{3LL * 1024 * 1024 * 1024 + 5};
        f->providers.totalTraffic.setState(total);
        view = std::make_unique<QQuickView>();
        screens = std::make_unique<orvtest::RecordingScreenContexts>(*view->engine(), panelServices);
        f->provide(*view->engine());
        view->engine()->addImportPath(u"qrc:/qt/qml"_s);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1200, 900);
        view->setSource(QUrl::fromLocalFile(orv::buildPath(ORV_CLIENT_QML "/HomeHarness.qml")));
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        QVERIFY(view->status() == QQuickView::Ready);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_VERIFY(item(u"dashboardFragment"_s));
    }
    void cleanup()
    {
        view.reset();
        f.reset();
    }

    void loadingOverlay()
    {
        QVERIFY(shown(item(u"loadingOverlay"_s)));
        click(item(u"loadingCard"_s)); // the card swallows taps
        QVERIFY(home()->isLoading());
        auto* barrier = item(u"loadingBarrier"_s);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, barrier->mapToScene(QPointF(10, 10)).toPoint());
        QVERIFY(!home()->isLoading());
        QVERIFY(!shown(item(u"loadingOverlay"_s)));
    }

    void railAndBarByWidth()
    {
        home()->setIsLoading(false);
        QVERIFY(shown(item(u"navigationRail"_s)));
        QTRY_VERIFY(destinationsLaidOut(item(u"navigationRail"_s), view->size()));
        click(visibleItem(u"destination-plans"_s));
        QCOMPARE(f->operations.pageCalls.first(), (QPair<int, bool>{1, false}));
        QCOMPARE(f->providers.currentPageLabel.state(), PageLabel::plans);
        QTRY_COMPARE(view->rootObject()->property("home").value<QObject*>()->property("scaffold").value<QObject*>()->property("title").toString(), u"Plans"_s);
        // The dashboard keeps its state while another page is shown.
        QVERIFY(item(u"dashboardFragment"_s));
        QVERIFY(!shown(item(u"dashboardFragment"_s)));

        setWidth(600);
        QTRY_VERIFY(shown(item(u"navigationBar"_s)));
        // Laid out inside the narrower window.
        QTRY_VERIFY(visibleItem(u"destination-dashboard"_s)
                    && visibleItem(u"destination-dashboard"_s)->mapToScene(QPointF(0, 0)).y() + 65 <= 900
                    && destinationsLaidOut(visibleItem(u"navigationBar"_s), QSizeF(600, 900)));
        QVERIFY(!item(u"navigationRail"_s) || !shown(item(u"navigationRail"_s)));
        click(visibleItem(u"destination-dashboard"_s));
        QTRY_VERIFY(shown(item(u"dashboardFragment"_s)));
    }

    void dashboardEditMode()
    {
        home()->setIsLoading(false);
        QTRY_VERIFY(shown(item(u"editAction"_s)));
        QVERIFY(item(u"noticeAction"_s));
        QVERIFY(item(u"outboundModeTile"_s));
        QVERIFY(item(u"trafficUsageTile"_s));
        QVERIFY(item(u"tunTile"_s));
        QCOMPARE(item(u"upValue"_s)->property("text").toString(), u"1.5"_s);
        QCOMPARE(item(u"downUnit"_s)->property("text").toString(), u"GB"_s);
        auto* grid = item(u"dashboardGrid"_s);
        QVERIFY(!grid->property("isEdit").toBool());
        QVERIFY(!shown(item(u"addTileAction"_s)));

        click(item(u"editAction"_s));
        QVERIFY(grid->property("isEdit").toBool());
        QTRY_VERIFY(shown(item(u"addTileAction"_s)));
        click(item(u"editAction"_s));
        QVERIFY(!grid->property("isEdit").toBool());
        // Leaving edit mode saves the grid's list.
        QTRY_COMPARE(f->operations.saveCalls, 1);
        QCOMPARE(f->global.config.appSetting.dashboardWidgets, defaultDashboardWidgets());
    }

    void startButtonPress()
    {
        home()->setIsLoading(false);
        QTRY_VERIFY(shown(item(u"startButtonPill"_s)));
        QCOMPARE(item(u"startButton"_s)->height(), 60.0);
        click(item(u"startButtonPill"_s));
        QTRY_COMPARE(f->operations.statusCalls, QList<bool>{true});
        QTRY_VERIFY(item(u"snackBar"_s));
        QCOMPARE(item(u"snackBar"_s)->property("text").toString(), u"正在连接加速网络..."_s);
        f->providers.runTime.setState(3723000);
        QTRY_COMPARE(item(u"startButtonText"_s)->property("text").toString(), u"01:02:03"_s);

        // Hidden while the subscription is invalid.
        subscriptionStatusProvider().setState(SubscriptionStatus{false, u"x"_s});
        QTRY_VERIFY(!shown(item(u"startButtonPill"_s)));
        subscriptionStatusProvider().setState(SubscriptionStatus{});

        setWidth(399);
        QTRY_COMPARE(item(u"startButton"_s)->height(), 52.0);
    }

    void tunSheetOpens()
    {
        home()->setIsLoading(false);
        auto* card = find(item(u"tunTile"_s), u"tileCard"_s);
        QVERIFY(card);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, card->mapToScene(QPointF(30, 20)).toPoint());
        auto* navigator = view->rootObject()->property("navigator").value<QObject*>();
        QTRY_COMPARE(navigator->property("sheetCount").toInt(), 1);
        QTRY_VERIFY(shown(item(u"tunSheet"_s)));
        QVERIFY(orvtest::itemStill(view.get(), item(u"tunSheet"_s))); // it has slid in
        // The sheet's TUN row writes the same setting the tile's switch shows.
        auto* sheet = item(u"tunSheet"_s);
        QQuickItem* tunRow = row(sheet, u"TUN"_s);
        QVERIFY(tunRow);
        QVERIFY(row(sheet, u"Stack mode"_s));
        click(tunRow);
        QTRY_VERIFY(f->global.config.patchClashConfig.tun.enable);
        QTRY_VERIFY(find(item(u"tunTile"_s), u"tileSwitch"_s)->property("checked").toBool());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s;
    }
    void screenshots()
    {
        QFETCH(QString, locale);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_CLIENT_SCREENSHOTS));
        QDir().mkpath(dir);
        f->providers.localIp.setState(u"192.168.1.20"_s);
        f->providers.appSetting.updateState([](AppSettingProps props) {
            props.dashboardWidgets = {DashboardWidget::outboundMode, DashboardWidget::trafficUsage,
                                      DashboardWidget::tunButton, DashboardWidget::systemProxyButton};
            return props;
        });
        for (const int width : {400, 800, 1200}) {
            for (const bool loading : {true, false}) {
                home()->setIsLoading(loading);
                setWidth(width);
                // The picture once the layout at this width stands: the window quiet, or under
                // the loading overlay, whose spinner turns for ever, its card and the dashboard
                // behind it at rest.
                if (loading)
                    QVERIFY(orvtest::itemStill(view.get(), item(u"loadingCard"_s))
                            && orvtest::itemStill(view.get(), item(u"dashboardGrid"_s)));
                else
                    QVERIFY(orvtest::windowQuiet(view.get()));
                const QImage image = view->grabWindow();
                QVERIFY(!image.isNull());
                const QString name = (loading ? u"home-"_s : u"dashboard-"_s) + locale + u'-' + QString::number(width);
                QVERIFY(image.save(QDir(dir).filePath(name + u".png"_s)));
            }
        }
        // With no panel behind this engine the subscription card shows its failure: its retry is
        // the kit's filled button, not the style's plain one.
        QQuickItem* retry = item(u"subscriptionCardRetry"_s);
        QVERIFY(retry && retry->isVisible());
        QVERIFY2(QString::fromLatin1(retry->metaObject()->className()).startsWith(u"FilledButton"_s), retry->metaObject()->className());
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }
};

QTEST_MAIN(TestClientQuick)
#include "tst_clientquick.moc"
