// The panel pages as a user reaches them in the real window of the whole client, signed in
// against the demo panel: the roads from the rail, the bell and the account page (orders and an
// unpaid order paid, plans and a plan's detail, the notice centre with its picture, a ticket's
// thread, the live chat, the traffic log), each gone back from as a user does; and the error,
// empty and retry views of the plans, orders, payment, traffic, tickets and account pages with
// the panel failing or answering nothing, then answering again. Each table runs in a client of
// its own; each row starts from the home screen alone on the dashboard, and the notice that pops
// up there is closed with Escape.
#include "services/PanelTestSupport.h"
#include "support/QuickItems.h"
#include "support/TestShards.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"

#include "app/PagePorts.h"
#include "bridge/ClashService.h"
#include "l10n/AppLocalizations.h"
#include "services/PanelServices.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

// Every visible descendant of that name, in the order of the tree.
QList<QQuickItem*> shownInside(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found, out;
    orvtest::collectItems(root, name, found);
    for (QQuickItem* item : found) {
        bool shown = item->isVisible() && item->width() > 0 && item->height() > 0;
        for (QQuickItem* up = item; shown && up; up = up->parentItem())
            shown = up->opacity() > 0;
        if (shown)
            out << item;
    }
    return out;
}

// The text an error view shows: its own, or its message line's.
QString shownText(QQuickItem* item)
{
    if (!item)
        return {};
    const QVariant own = item->property("text");
    if (own.isValid())
        return own.toString();
    const QList<QQuickItem*> lines = shownInside(item, u"errorText"_s);
    return lines.isEmpty() ? QString() : lines.first()->property("text").toString();
}

} // namespace

class tst_PanelRoads : public QObject {
    Q_OBJECT

public:
    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    orv::Composition* composition = nullptr;

    // The home the client starts from, before it is made.
    bool prepare()
    {
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        panel = std::make_unique<orv::test::DemoPanelProcess>();
        return home.isValid() && panel->port() > 0 && orvtest::prepareEnglishWalk(home, panel->base());
    }

private:
    QQuickWindow* window = nullptr;
    bool wasOnDashboard = false; // the home screen came up on the dashboard

    QQuickItem* navigator() const { return visibleItem(window, u"navigator"_s); }
    QQuickItem* top() const
    {
        return navigator() ? navigator()->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    bool moving() const { return !orvtest::navigatorSettled(window); }

    // The first shown item of that name, within the window's pages, sheets and dialogs; a name
    // of the form "name=text" asks for the one whose text is that.
    QQuickItem* shown(const QString& selector) const
    {
        const qsizetype eq = selector.indexOf(u'=');
        const QString name = eq < 0 ? selector : selector.left(eq);
        const QList<QQuickItem*> all = shownInside(window->contentItem(), name);
        for (QQuickItem* item : all)
            if (eq < 0 || item->property("text").toString() == selector.mid(eq + 1))
                return item;
        return nullptr;
    }
    // Shown on the page at the top of the stack (not on one beneath it).
    bool onTop(const QString& selector) const
    {
        QQuickItem* item = shown(selector);
        QQuickItem* page = top();
        return item && page && (item == page || page->isAncestorOf(item));
    }
    QQuickItem* waitShown(const QString& selector) const
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(selector)) != nullptr; }, kWait))
            qWarning() << "never shown:" << selector << "top" << (top() ? top()->objectName() : QString());
        return item;
    }
    // Clicks the control once it shows and can take the click; false when it never did.
    bool press(const QString& selector)
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(selector)) && item->isEnabled(); }, kWait)) {
            qWarning() << "never enabled:" << selector << (item != nullptr);
            return false;
        }
        // Once what it stands in has finished coming in, as a user sees it.
        return orvtest::clickWhenStill(window, item, [this] { return moving(); });
    }
    // One way back: "back" the back control of what stands on top, or a control of that name.
    bool goBack(const QString& how)
    {
        if (how == u"back"_s) {
            // The back control of what stands on top: a page, a sheet or a page over a sheet
            // (the ones beneath are hidden or come earlier in the tree).
            QQuickItem* back = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    const QList<QQuickItem*> backs = shownInside(window->contentItem(), u"backButton"_s);
                    back = backs.isEmpty() ? nullptr : backs.last();
                    return back && !moving();
                },
                kWait);
            // Done once what it closed has gone (a closing layer still shows its back control).
            const QPointer<QQuickItem> pressed(back);
            if (!back || !orvtest::clickWhenStill(window, back, [this] { return moving(); }))
                return false;
            return QTest::qWaitFor(
                [&] { return !pressed || !shownInside(window->contentItem(), u"backButton"_s).contains(pressed); },
                kWait);
        }
        return press(how);
    }

    void screenshot(const QString& name)
    {
        // Once the pages stand still and have faded in.
        (void)QTest::qWaitFor([&] { return !moving(); }, kWait);
        (void)orvtest::windowQuiet(window);
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_ROAD_SCREENSHOTS));
        QDir().mkpath(dir);
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(name + u".png"_s)));
    }

    // The home screen as it stands after sign-in: on the dashboard, nothing over it, its notice
    // pop-up closed.
    bool homeAlone() const
    {
        return onTop(u"homePage"_s) && orvtest::navigatorDepth(window) == 1 && !moving() && !shown(u"sideSheet"_s)
            && !shown(u"pageLayer"_s) && !shown(u"loadingOverlay"_s) && !shown(u"noticeDialog"_s);
    }
    bool atFreshHome()
    {
        const auto alone = [&] {
            return onTop(u"homePage"_s) && orvtest::navigatorDepth(window) == 1 && !moving() && !shown(u"sideSheet"_s)
                && !shown(u"pageLayer"_s) && !shown(u"loadingOverlay"_s);
        };
        if (!QTest::qWaitFor(alone, kWait)) {
            qWarning() << "not alone: top" << (top() ? top()->objectName() : QString()) << "depth"
                       << orvtest::navigatorDepth(window) << "moving" << moving() << "sheet"
                       << (shown(u"sideSheet"_s) != nullptr) << "layer" << (shown(u"pageLayer"_s) != nullptr)
                       << "overlay" << (shown(u"loadingOverlay"_s) != nullptr);
            return false;
        }
        // The home screen keeps the page the user was on; the user goes to the dashboard, where
        // the panel's notice pops up, and closes it with Escape.
        wasOnDashboard = shown(u"dashboardFragment"_s) != nullptr;
        if (!wasOnDashboard && !press(u"destination-dashboard"_s))
            return false;
        QQuickItem* close = waitShown(u"noticeDialogClose"_s);
        if (!close)
            return false;
        // Its entrance ends first, as a user's would.
        if (!QTest::qWaitFor([&] { return orvtest::dialogEntered(close); }, kWait))
            return false;
        QTest::keyClick(window, Qt::Key_Escape);
        return QTest::qWaitFor([&] { return !shown(u"noticeDialog"_s) && shown(u"dashboardFragment"_s); }, kWait);
    }

    // An order of the account's own plan (Starter, monthly) that waits for payment, alone (the
    // panel takes one unpaid order at a time), with a balance that covers it.
    QString unpaidOrder()
    {
        panel->control("POST", u"/__control/account"_s, { { "balance", 5000 } });
        const auto orders = orv::test::run(composition->panel().api.fetchOrders());
        for (const Order& order : orders.value ? orders.value->data : QList<Order>())
            if (order.status == 0)
                (void)orv::test::run(composition->panel().api.cancelOrder(order.trade_no));
        const auto placed = orv::test::run(composition->panel().api.createOrder(1, u"month_price"_s, std::nullopt));
        return placed.value.value_or(QString());
    }

    void walk(const QStringList& steps)
    {
        for (const QString& step : steps)
            QVERIFY2(press(step), qPrintable(step));
    }
    void goBackBy(const QStringList& ways)
    {
        for (const QString& way : ways) {
            QVERIFY2(goBack(way), qPrintable(way));
            QVERIFY(QTest::qWaitFor([&] { return !moving(); }, kWait));
        }
    }

    // What each road must show besides its item, by name.
    void checkRoad(const QString& check)
    {
        if (check == u"starter"_s) {
            QTRY_COMPARE_WITH_TIMEOUT(shownText(shown(u"planDetailName"_s)), u"Starter"_s, kWait);
        } else if (check == u"picture"_s) {
            // The notice's picture is drawn in its band: red rises from left to right and green
            // from top to bottom over the panel picture's fixed blue.
            QQuickItem* picture = waitShown(u"noticePicture"_s);
            QVERIFY(picture);
            QTRY_VERIFY_WITH_TIMEOUT(picture->property("ready").toBool(), kWait);
            QVERIFY(orvtest::windowQuiet(window)); // the card has finished opening
            const QImage grab = window->grabWindow();
            const auto at = [&](qreal fx, qreal fy) {
                return orvtest::shownColor(grab, picture, QPointF(picture->width() * fx, picture->height() * fy));
            };
            const QColor left = at(0.05, 0.5), right = at(0.95, 0.5), high = at(0.5, 0.1), low = at(0.5, 0.9);
            QVERIFY2(left.red() < 40 && right.red() > 215, qPrintable(left.name() + u' ' + right.name()));
            QVERIFY2(low.green() - high.green() > 50, qPrintable(high.name() + u' ' + low.name()));
            for (const QColor& c : { left, right, high, low })
                QVERIFY2(qAbs(c.blue() - 160) <= 12, qPrintable(c.name()));
        } else if (check == u"chat"_s) {
            // The chat page came from the deployment's chat host and ran its loader.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             for (const auto& record : panel->control("GET", u"/__control/chat"_s))
                                 if (record.value("kind", std::string()) == "loader")
                                     return true;
                             return false;
                         },
                         kWait),
                "the chat page never ran its loader");
        } else if (check == u"traffic"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(shownInside(window->contentItem(), u"trafficCard"_s).size() >= 3, kWait);
        } else if (check == u"thread"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(!shownInside(window->contentItem(), u"messageBubble"_s).isEmpty(), kWait);
            QVERIFY(shown(u"ticketDetailPage"_s));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        window->setPosition(0, 0);
        window->resize(1200, 860);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 860; }, kWait));
        const QString signedIn = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
    }

    // A fresh home screen, as the shell shows it after sign-in, and a panel that answers.
    // The known state of every row: the home screen alone on the dashboard, the panel answering.
    // A row that left more over it (a failed one) gets a new home screen, as after sign-in; so
    // does a row that needs the rail's pages not yet made (they keep what they loaded). The new
    // home screen opens on the page the user was on: from another page, the user goes to the
    // dashboard first and it is made again.
    void init()
    {
        panel->reset();
        const bool fresh = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"plans-"_s)
            || QString::fromLatin1(QTest::currentDataTag()).startsWith(u"account-"_s);
        if (!fresh && homeAlone()) {
            if (!shown(u"dashboardFragment"_s))
                QVERIFY(press(u"destination-dashboard"_s));
            QVERIFY(QTest::qWaitFor([&] { return shown(u"dashboardFragment"_s) && !moving(); }, kWait));
            return;
        }
        if (!shown(u"dashboardFragment"_s) && homeAlone())
            QVERIFY(press(u"destination-dashboard"_s));
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY2(atFreshHome(), "the home screen did not come back");
        if (!wasOnDashboard) {
            composition->pagePorts()->replaceNamed(u"/home"_s);
            QVERIFY2(atFreshHome(), "the home screen did not come back on the dashboard");
        }
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            screenshot(u"failed-%1-%2"_s.arg(QString::fromLatin1(QTest::currentTestFunction()),
                QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // Each road: the control it starts from, the controls pressed on the way, the item that must
    // show at its end (and what else is checked there), the way back, and what shows after it.
    void roads_data()
    {
        QTest::addColumn<bool>("order");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QStringList>("back");
        QTest::addColumn<QString>("after");
        // Paying ends on "/home", every page and sheet over it gone.
        QTest::newRow("orders-payment-pay")
            << true
            << QStringList { u"destination-profile"_s, u"ordersButton"_s, u"orderPayButton"_s,
                   u"paymentMethodName=Pay from balance"_s }
            << u"paymentPage"_s << QString() << QStringList { u"payButton"_s } << u"homePage"_s;
        QTest::newRow("plans-detail") << false << QStringList { u"destination-plans"_s, u"planBuyButton"_s }
                                      << u"planDetailPage"_s << u"starter"_s << QStringList { u"back"_s }
                                      << u"planCard"_s;
        QTest::newRow("bell-notices-picture")
            << false << QStringList { u"noticeAction"_s, u"noticeHeader"_s } << u"noticeBody"_s << u"picture"_s
            << QStringList { u"back"_s } << u"startButtonPill"_s;
        QTest::newRow("tickets-thread") << false
                                        << QStringList { u"destination-profile"_s, u"ticketsButton"_s,
                                               u"ticketCardButton"_s }
                                        << u"messageBubble"_s << u"thread"_s << QStringList { u"back"_s, u"back"_s }
                                        << u"ticketsButton"_s;
        QTest::newRow("live-chat") << false << QStringList { u"destination-profile"_s, u"liveChatButton"_s }
                                   << u"chatWebView"_s << u"chat"_s << QStringList { u"back"_s } << u"liveChatButton"_s;
        QTest::newRow("traffic-detail") << false << QStringList { u"destination-profile"_s, u"trafficDetailButton"_s }
                                        << u"trafficDetailPage"_s << u"traffic"_s << QStringList { u"back"_s }
                                        << u"trafficDetailButton"_s;
    }
    void roads()
    {
        QFETCH(bool, order);
        QFETCH(QStringList, steps);
        QFETCH(QString, shows);
        QFETCH(QString, check);
        QFETCH(QStringList, back);
        QFETCH(QString, after);
        const QString tradeNo = order ? unpaidOrder() : QString();
        QVERIFY(!order || !tradeNo.isEmpty());

        walk(steps);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitShown(shows));
        checkRoad(check);
        if (order) {
            QTRY_VERIFY_WITH_TIMEOUT(shownText(shown(u"orderTradeNo"_s)).endsWith(tradeNo), kWait);
            QVERIFY(shown(u"paymentContent"_s));
        }
        screenshot(QString::fromLatin1(QTest::currentDataTag()));
        if (QTest::currentTestFailed())
            return;

        goBackBy(back);
        // What the road showed has gone (a page over a sheet is not on the page stack), and what
        // stands under it shows.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(shows), kWait);
        QVERIFY2(QTest::qWaitFor([&] { return onTop(after); }, kWait), qPrintable(after));
        QTRY_COMPARE_WITH_TIMEOUT(orvtest::navigatorDepth(window), 1, kWait);
        if (order) {
            QCOMPARE(panel->requestsTo("/api/v1/user/order/checkout").size(), std::size_t(1));
            // Every page and sheet over the home screen went with the payment.
            QTRY_VERIFY_WITH_TIMEOUT(!shown(u"sideSheet"_s) && !shown(u"pageLayer"_s), kWait);
        }
        screenshot(QString::fromLatin1(QTest::currentDataTag()) + u"-back"_s);
    }

    // Each page with the panel failing (its error view, and Retry while it still fails), with
    // the panel answering an empty list (the empty view), and failing then answering again
    // (Retry shows the content); then the page is left as a user leaves it.
    void pageViews_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("order");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("errorPath");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("errorPrefix");
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("emptyPath");
        QTest::addColumn<QString>("emptyBody");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("back");
        struct Page {
            const char* name;
            bool order;
            QStringList open;
            QString errorPath, error, errorPrefix, retry, emptyPath, emptyBody, empty, content;
            QStringList back;
        };
        // The account page has no empty answer: the panel's account record is required, so an
        // answer without one is the failure its reader reports.
        const AppLocalizations& l = appLocalizations();
        const QList<Page> pages {
            { "plans", false, { u"destination-plans"_s }, u"/api/v1/user/plan/fetch"_s, u"plansError"_s,
                u"获取套餐数据失败: "_s, u"plansRetry"_s, u"/api/v1/user/plan/fetch"_s, u"{\"data\":[]}"_s,
                u"plansEmpty"_s, u"planCard"_s, { u"destination-dashboard"_s } },
            { "orders", false, { u"destination-profile"_s, u"ordersButton"_s }, u"/api/v1/user/order/fetch"_s,
                u"ordersError"_s, l.failedGetOrderInfo(), u"ordersRetry"_s, u"/api/v1/user/order/fetch"_s,
                u"{\"data\":[]}"_s, u"ordersEmpty"_s, u"orderCard"_s, { u"back"_s } },
            { "payment", true, { u"destination-profile"_s, u"ordersButton"_s, u"orderPayButton"_s },
                u"/api/v1/user/order/detail"_s, u"paymentError"_s, l.failedGetOrderInfo(), u"paymentRetry"_s,
                u"/api/v1/user/order/getPaymentMethod"_s, u"{\"data\":[]}"_s, u"noPaymentMethodBox"_s,
                u"paymentMethod"_s, { u"back"_s, u"back"_s } },
            { "traffic", false, { u"destination-profile"_s, u"trafficDetailButton"_s },
                u"/api/v1/user/stat/getTrafficLog"_s, u"trafficError"_s, QString(), u"trafficRetry"_s,
                u"/api/v1/user/stat/getTrafficLog"_s, u"{\"data\":[]}"_s, u"trafficEmpty"_s, u"trafficCard"_s,
                { u"back"_s } },
            { "tickets", false, { u"destination-profile"_s, u"ticketsButton"_s }, u"/api/v1/user/ticket/fetch"_s,
                u"ticketError"_s, QString(), u"retryButton"_s, u"/api/v1/user/ticket/fetch"_s, u"{\"data\":[]}"_s,
                u"noTicketText"_s, u"ticketCard"_s, { u"back"_s } },
            { "account", false, { u"destination-profile"_s }, u"/api/v1/user/info"_s, u"profileError"_s,
                l.getMessageFailed() + u": "_s, u"retryButton"_s, u"/api/v1/user/info"_s, u"{\"data\":null}"_s,
                u"profileError"_s, u"accountCard"_s, { u"destination-dashboard"_s } },
        };
        for (const Page& page : pages)
            for (const char* state : { "error", "empty", "retry" })
                QTest::addRow("%s-%s", page.name, state)
                    << QString::fromLatin1(state) << page.order << page.open << page.errorPath << page.error
                    << page.errorPrefix << page.retry << page.emptyPath << page.emptyBody << page.empty << page.content
                    << page.back;
    }
    void pageViews()
    {
        QFETCH(QString, state);
        QFETCH(bool, order);
        QFETCH(QStringList, open);
        QFETCH(QString, errorPath);
        QFETCH(QString, error);
        QFETCH(QString, errorPrefix);
        QFETCH(QString, retry);
        QFETCH(QString, emptyPath);
        QFETCH(QString, emptyBody);
        QFETCH(QString, empty);
        QFETCH(QString, content);
        QFETCH(QStringList, back);
        QVERIFY(!order || !unpaidOrder().isEmpty());
        const std::string failing
            = QString(QString::fromLatin1(QTest::currentDataTag()).section(u'-', 0, 0) + u" down"_s).toStdString();
        if (state == u"empty"_s)
            panel->fault(
                { { "path", emptyPath.toStdString() }, { "status", 200 }, { "body", emptyBody.toStdString() } });
        else
            panel->fault({ { "path", errorPath.toStdString() }, { "status", 500 },
                { "body", Json { { "message", failing } }.dump() } });

        walk(open);
        if (QTest::currentTestFailed())
            return;
        if (state == u"empty"_s) {
            QVERIFY(waitShown(empty));
            QVERIFY(!shown(content));
        } else {
            // The failure says what failed and why.
            QQuickItem* view = waitShown(error);
            QVERIFY(view);
            QTRY_VERIFY_WITH_TIMEOUT(shownText(view).endsWith(QString::fromStdString(failing)), kWait);
            QVERIFY2(shownText(view).startsWith(errorPrefix), qPrintable(shownText(view)));
            const auto asked = panel->requestsTo(errorPath.toStdString()).size();
            if (state == u"retry"_s)
                panel->reset();
            QList<QQuickItem*> buttons = shownInside(view, retry);
            QQuickItem* button = buttons.isEmpty() ? waitShown(retry) : buttons.first();
            QVERIFY(button);
            // Every page's retry is the kit's filled button, not the style's plain one.
            const QString kind = QString::fromLatin1(button->metaObject()->className());
            QVERIFY2(kind.startsWith(u"FilledButton"_s), qPrintable(kind));
            QVERIFY(orvtest::clickWhenStill(window, button, [this] { return moving(); }));
            if (state == u"retry"_s) {
                QVERIFY2(waitShown(content), qPrintable(content));
                QTRY_VERIFY_WITH_TIMEOUT(!shown(error), kWait);
            } else {
                // Retried while the panel still fails: asked again, the failure stays.
                QTRY_VERIFY_WITH_TIMEOUT(panel->requestsTo(errorPath.toStdString()).size() > asked, kWait);
                QVERIFY(waitShown(error));
                QVERIFY(!shown(content));
            }
        }
        screenshot(QString::fromLatin1(QTest::currentDataTag()));
        if (QTest::currentTestFailed())
            return;

        // Left as a user leaves it: the home screen stands alone again.
        goBackBy(back);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(error) && !shown(empty) && !shown(u"sideSheet"_s), kWait);
        QCOMPARE(orvtest::navigatorDepth(window), 1);
        QVERIFY(shown(u"homePage"_s));
    }
};

int main(int argc, char** argv)
{
    // The chat's web view runs without Chromium's sandbox, which cannot run as root, as the test
    // machine is; its process inherits this.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    tst_PanelRoads test;
    // The two tables run as shards, each in a client of its own.
    return orvtest::runClassInWholeClient(
        test, argc, argv, "the demo panel or the test's home could not be set up", orv::test::execShard);
}

#include "tst_PanelRoads.moc"
