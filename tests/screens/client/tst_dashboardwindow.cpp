// The dashboard as a user meets it, with the subscription card talking to the demo panel: the
// start button's text in every language and width, renewal of an expired plan (the next page, or
// the failure's snack bar), a tile's delete badge at the grid's edges, every operable control
// named, and screenshots.
#include "ClientTestSupport.h"
#include "HomeWindow.h"

#include "support/AccessibleWalk.h"
#include "support/QuickItems.h"
#include "../panel/PanelScreenTestSupport.h"

#include "screens/client/dashboard/StartButtonModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QDateTime>

#include <algorithm>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    orvtest::collectItems(root, name, found);
    return found;
}

bool shown(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    return item != nullptr;
}

QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The subscription record of the demo account with its expiry moved.
Json subscribeReply(qint64 expiredAt)
{
    return Json{{"data",
                 {{"plan_id", 1}, {"token", "t"}, {"expired_at", expiredAt}, {"u", 1073741824}, {"d", 1073741824},
                  {"transfer_enable", 107374182400LL}, {"email", "demo@orvane.test"},
                  {"plan", {{"id", 1}, {"name", "Starter"}}}, {"reset_day", 12}}}};
}

} // namespace

class TestDashboardWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // The screens' panel client, signed in once.
    QtTimerSource panelClock;
    PanelServices panelServices{panelClock};
    std::unique_ptr<ClientFixture> f;
    std::unique_ptr<HomeWindow> window;

    QQuickItem* named(const QString& name) const
    {
        for (QQuickItem* item : itemsNamed(window->view->contentItem(), name))
            if (shown(item))
                return item;
        return nullptr;
    }
    void click(QQuickItem* target) { QVERIFY2(window->click(target), "no such item"); }

    void openWindow(int width)
    {
        window = std::make_unique<HomeWindow>(*f, width, 900, panelServices);
        QVERIFY(window->show());
        QTRY_VERIFY(window->home());
        window->home()->setIsLoading(false);
        QTRY_VERIFY(named(u"dashboardFragment"_s));
    }
    // The card has fetched and shows its action button.
    QQuickItem* cardAction()
    {
        QQuickItem* action = nullptr;
        if (!QTest::qWaitFor([&] { return (action = named(u"subscriptionAction"_s)) != nullptr; }, 15000))
            return nullptr;
        return action;
    }
    // The card has fetched: it shows its figures or its error, with or without an action.
    bool cardSettled()
    {
        return QTest::qWaitFor([&] {
            QQuickItem* card = named(u"subscriptionCard"_s);
            QObject* vm = card ? card->property("vm").value<QObject*>() : nullptr;
            return vm && !vm->property("isLoading").toBool();
        }, 15000);
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        selectHost(panelServices.api, panelServices.config, panel->base());
        QVERIFY(!run(panelServices.api.login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
    }

    void init()
    {
        panel->reset();
        f = std::make_unique<ClientFixture>();
        f->providers.init.setState(true);
        f->addProfile();
    }
    void cleanup()
    {
        window.reset();
        f.reset();
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }

    // The pill is as wide as its text needs: the label and the run time are never cut, whether
    // the button was made hidden or shown, stopped or running, in every language and width.
    void startButtonTextFits_data()
    {
        QTest::addColumn<QString>("locale");
        for (const QString& locale : AppLocalizations::supportedTags())
            QTest::newRow(qPrintable(locale)) << locale;
    }
    void startButtonTextFits()
    {
        QFETCH(QString, locale);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        QQuickView view;
        f->provide(*view.engine());
        view.engine()->addImportPath(u"qrc:/qt/qml"_s);
        view.setSource(QUrl::fromLocalFile(orv::buildPath(ORV_CLIENT_QML "/StartButtonHarness.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QObject* root = view.rootObject();
        for (const int width : {400, 800, 1200}) {
            KitEnvironment::instance()->setViewWidth(width);
            for (const bool createdVisible : {false, true}) {
                for (const bool running : {false, true}) {
                    const QString where = u"%1 px, made %2, %3"_s.arg(width).arg(
                        createdVisible ? u"shown"_s : u"hidden"_s, running ? u"running"_s : u"stopped"_s);
                    f->providers.init.setState(createdVisible);
                    f->providers.runTime.setState(running ? std::optional<qint64>(3723000) : std::nullopt);
                    root->setProperty("made", true);
                    auto* button = root->property("button").value<QQuickItem*>();
                    QVERIFY2(button, qPrintable(where));
                    // Made while running, it plays its pulse rings once.
                    if (running)
                        QVERIFY2(button->property("pulsing").toBool(), qPrintable(where));
                    auto* model = qobject_cast<StartButtonModel*>(button->property("model").value<QObject*>());
                    QVERIFY2(model, qPrintable(where));
                    QTRY_VERIFY2(model->textWidthsMeasured(), qPrintable(where));
                    f->providers.init.setState(true);
                    QQuickItem* pill = nullptr;
                    QTRY_VERIFY2((pill = orvtest::visibleItem(&view, u"startButtonPill"_s)) != nullptr, qPrintable(where));
                    QQuickItem* label = orvtest::visibleItem(&view, u"startButtonText"_s);
                    QVERIFY2(label, qPrintable(where));
                    QTRY_COMPARE(label->property("text").toString(),
                                 running ? u"01:02:03"_s : appLocalizations().openConnect());
                    QTRY_VERIFY2(!label->property("truncated").toBool(), qPrintable(where));
                    QVERIFY2(label->width() >= label->property("implicitWidth").toDouble() - 0.5, qPrintable(where));
                    QVERIFY2(sceneRect(pill).contains(sceneRect(label)), qPrintable(where));
                    // The next button is made once this one has gone.
                    const QPointer<QQuickItem> made(button);
                    root->setProperty("made", false);
                    QTRY_VERIFY2(!made, qPrintable(where));
                }
            }
        }
    }

    // Renewal of an expired plan opens the plan's page; a failing fetch shows its snack bar.
    void renewOpensTheNextPageOrSaysWhy()
    {
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 200},
                      {"body", subscribeReply(QDateTime::currentSecsSinceEpoch() - 3 * 86400).dump()}});
        openWindow(800);
        QQuickItem* action = cardAction();
        QVERIFY(action);
        QTRY_COMPARE(named(u"subscriptionCard"_s)->property("vm").value<QObject*>()->property("buttonKind").toString(),
                     u"renew"_s);
        click(action);
        QQuickItem* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = named(u"planDetailPage"_s)) != nullptr, 15000);
        QCOMPARE(page->property("title").toString(), appLocalizations().planDetail());
        QTRY_COMPARE(named(u"planDetailName"_s)->property("text").toString(), u"Starter"_s);
        QVERIFY(!named(u"planInfoDialog"_s));
        // Back to the dashboard.
        QMetaObject::invokeMethod(window->view->rootObject()->property("navigator").value<QObject*>(), "popPage");
        QTRY_VERIFY(!named(u"planDetailPage"_s));

        panel->fault({{"path", "/api/v1/user/plan/fetch"}, {"status", 500}, {"body", "{}"}});
        QTRY_VERIFY(action->isEnabled());
        click(action);
        QQuickItem* snack = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((snack = named(u"snackBar"_s)) != nullptr, 15000);
        QVERIFY(snack->property("text").toString().startsWith(appLocalizations().gettingPlanInfoFailed() + u": "_s));
        QCOMPARE(snack->property("color").value<QColor>(), Theme::instance()->property("error").value<QColor>());
        QVERIFY(!named(u"planDetailPage"_s));
        QTRY_VERIFY(!named(u"planInfoDialog"_s));
        // Floating with 10 px to every edge of the window.
        const QRectF r = sceneRect(snack);
        QCOMPARE(r.left(), 10.0);
        QCOMPARE(r.right(), double(window->view->width() - 10));
        QCOMPARE(r.bottom(), double(window->view->height() - 10));
    }

    // In edit mode the delete badge stands 8 px beyond its tile, and that part takes taps too:
    // the first tile's badge (top row) and the last column's.
    void badgesAtTheGridEdgesCanBeTapped_data()
    {
        QTest::addColumn<int>("tile");
        QTest::newRow("top row, first column") << 0;
        QTest::newRow("top row, right column") << 2;
    }
    void badgesAtTheGridEdgesCanBeTapped()
    {
        QFETCH(int, tile);
        f->providers.appSetting.updateState([](AppSettingProps props) {
            props.dashboardWidgets = {DashboardWidget::outboundMode, DashboardWidget::trafficUsage,
                                      DashboardWidget::tunButton};
            return props;
        });
        openWindow(1000); // three tiles a row
        QTRY_VERIFY(named(u"editAction"_s));
        click(named(u"editAction"_s));
        QQuickItem* grid = named(u"dashboardGrid"_s);
        QVERIFY(grid);
        QTRY_VERIFY(grid->property("isEdit").toBool());
        QCOMPARE(grid->property("length").toInt(), 3);
        QList<QQuickItem*> cells;
        QTRY_VERIFY((cells = itemsNamed(grid, u"deleteBadge"_s)).size() == 3);
        QQuickItem* badge = cells.at(tile);
        const QRectF b = sceneRect(badge);
        const QRectF g = sceneRect(grid);
        // The badge reaches past the grid's top, and the right one past its right edge.
        QVERIFY(b.top() < g.top());
        if (tile == 2)
            QVERIFY(b.right() > g.right());
        // A tap on the corner that lies outside the tile.
        const QPointF corner(b.right() - 4, b.top() + 4);
        QTest::mouseClick(window->view.get(), Qt::LeftButton, {}, corner.toPoint());
        QTRY_COMPARE(grid->property("length").toInt(), 2);
        click(named(u"editAction"_s));
        QTRY_COMPARE(f->providers.appSetting.state().dashboardWidgets.size(), 2);
    }

    void everyControlIsNamed_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("locale");
        QTest::newRow("400 en") << 400 << u"en"_s;
        QTest::newRow("1200 en") << 1200 << u"en"_s;
        QTest::newRow("800 ru") << 800 << u"ru"_s;
    }
    void everyControlIsNamed()
    {
        QFETCH(int, width);
        QFETCH(QString, locale);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        openWindow(width);
        QVERIFY(cardSettled());
        QTRY_VERIFY(named(u"startButtonPill"_s));
        QTRY_VERIFY(named(u"editAction"_s));
        click(named(u"editAction"_s)); // edit mode shows the badges as well
        QQuickItem* grid = named(u"dashboardGrid"_s);
        QVERIFY(grid);
        QTRY_VERIFY(grid->property("isEdit").toBool());
        QTRY_VERIFY([&] {
            const QList<QQuickItem*> badges = itemsNamed(grid, u"deleteBadge"_s);
            return !badges.isEmpty() && std::all_of(badges.begin(), badges.end(), [](QQuickItem* b) { return b->isVisible(); });
        }());
        int operable = 0;
        const QStringList unnamed = orvtest::unnamedControls(window->view.get(), &operable);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        QVERIFY(operable > 8);
        click(named(u"editAction"_s));
    }

    void screenshots_data() { HomeWindow::addLocaleRows(); }
    void screenshots()
    {
        QFETCH(QString, locale);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        f->providers.appSetting.updateState([](AppSettingProps props) {
            props.dashboardWidgets = {DashboardWidget::outboundMode, DashboardWidget::trafficUsage,
                                      DashboardWidget::tunButton, DashboardWidget::systemProxyButton};
            return props;
        });
        openWindow(1200);
        QVERIFY(cardSettled());
        for (const int width : {400, 800, 1200}) {
            window->setWidth(width);
            // The tiles move to their new places: the picture once the window stops drawing.
            QVERIFY2(orvtest::windowQuiet(window->view.get()), "the dashboard kept drawing");
            QVERIFY(window->saveScreenshot(u"dashboard-card-"_s + locale + u'-' + QString::number(width)));
        }
    }
};

QTEST_MAIN(TestDashboardWindow)
#include "tst_dashboardwindow.moc"
