// The whole client's window in use, signed in against the demo panel with our core running and a
// real node (tinyproxy) among the panel's: Escape goes back from a pushed page; "Pay now" pressed
// twice pays once, the page busy until it leaves; a node picked on the dashboard is still the one
// traffic takes after a payment has imported the subscription again; a profile card whose menu
// closes as its sync starts leaves the window taking clicks; the panel's notice pops up once,
// however often the window crosses a layout width or the user comes back to the dashboard while
// the panel is still being asked. The rows and functions walk one client, each
// from the home screen alone on the dashboard.
#include "services/PanelTestSupport.h"
#include "support/ExtraPage.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/Tinyproxy.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"
#include "system/TaskWait.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "screens/client/ControllerRuns.h"
#include "services/PanelServices.h"
#include "shell/Composition.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace orv;
using orv::test::scaled;
using orvtest::visibleItem;

namespace {

const QString kMainGroup = u"Node select"_s;
const QString kLiveNode = u"Demo Japan 01"_s; // http, served by tinyproxy
const char* kCheckout = "/api/v1/user/order/checkout";

int wait()
{
    return scaled(30000);
} // generous bounds for a loaded machine; never a timing check

// Shown: visible, of some size, and not faded out along the way up.
bool isShown(QQuickItem* item)
{
    bool shown = item->isVisible() && item->width() > 0 && item->height() > 0;
    for (QQuickItem* up = item; shown && up; up = up->parentItem())
        shown = up->opacity() > 0;
    return shown;
}

// curl's status code for a GET through the proxy; 0 when the proxy could not be reached.
int curlThrough(int proxyPort, const QString& url)
{
    QProcess curl;
    curl.start(u"curl"_s,
        { u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--max-time"_s, u"20"_s, u"-x"_s,
            u"http://127.0.0.1:%1"_s.arg(proxyPort), url });
    // The client's event loop keeps running while curl works through its core.
    if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, wait()))
        curl.kill();
    return curl.readAllStandardOutput().trimmed().toInt();
}

} // namespace

class tst_WindowKept : public QObject {
    Q_OBJECT

public:
    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orvtest::Tinyproxy> upstream;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    orv::Composition* composition = nullptr;
    int mixedPort = 0;

    // The home the client starts from, before it is made: the second of the panel's nodes is
    // tinyproxy, the others lead nowhere.
    bool prepare()
    {
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        upstream = std::make_unique<orvtest::Tinyproxy>();
        const int dead = orvtest::freePort();
        panel = std::make_unique<orv::test::DemoPanelProcess>(
            QStringList { u"--node-ports"_s, u"%1,%2,%3"_s.arg(dead).arg(upstream->port()).arg(dead) });
        mixedPort = orvtest::freePort();
        return home.isValid() && upstream->ready() && panel->port() > 0 && orvtest::useDeploymentOf(home, panel->base())
            && orvtest::storeSettings(home,
                orvtest::englishSettings(mixedPort, { { u"testUrl"_s, QString(panel->base() + u"/generate_204"_s) } }));
    }

private:
    QQuickWindow* window = nullptr;
    std::unique_ptr<QObject> m_profilesOpener;

    bool moving() const { return !orvtest::navigatorSettled(window); }

    // The first shown item of that name; "name=text" asks for the one whose text is that.
    QQuickItem* shown(const QString& selector) const
    {
        const qsizetype eq = selector.indexOf(u'=');
        const QString name = eq < 0 ? selector : selector.left(eq);
        return visibleItem(window, name, [&](QQuickItem* item) {
            return isShown(item) && (eq < 0 || item->property("text").toString() == selector.mid(eq + 1));
        });
    }
    QQuickItem* waitShown(const QString& selector) const
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(selector)) != nullptr; }, wait()))
            qWarning() << "never shown:" << selector;
        return item;
    }
    // Clicks the control once it shows and can take the click; false when it never did.
    bool press(const QString& selector)
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(selector)) && item->isEnabled(); }, wait())) {
            qWarning() << "never enabled:" << selector;
            return false;
        }
        return orvtest::clickWhenStill(window, item, [this] { return moving(); });
    }
    void walk(const QStringList& steps)
    {
        for (const QString& step : steps)
            QVERIFY2(press(step), qPrintable(step));
    }
    // The menu entry of that label in the open pop-up menu.
    bool pressMenuEntry(const QString& label)
    {
        QQuickItem* entry = nullptr;
        const bool found = QTest::qWaitFor(
            [&] {
                entry = visibleItem(window, u"popupMenuItem"_s, [&](QQuickItem* item) {
                    QList<QQuickItem*> labels;
                    orvtest::collectItems(item, u"popupMenuLabel"_s, labels);
                    return !labels.isEmpty() && labels.first()->property("text").toString() == label;
                });
                return entry != nullptr;
            },
            wait());
        return found && orvtest::clickWhenStill(window, entry);
    }
    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(u"tst_WindowKept-"_s + name + u".png"_s)));
    }

    // The home screen alone on the dashboard, its notice closed.
    bool homeAlone() const
    {
        return shown(u"homePage"_s) && orvtest::navigatorDepth(window) == 1 && !moving() && !shown(u"sideSheet"_s)
            && !shown(u"pageLayer"_s) && !shown(u"loadingOverlay"_s) && !shown(u"noticeDialog"_s)
            && orvtest::quickItems(window, u"popupRoute"_s).isEmpty();
    }
    // A home screen made anew (after a payment or as a reset) imports the subscription and pops
    // up the panel's notice on the dashboard, which the user closes.
    bool atNewHome()
    {
        // The one home screen: the one it replaced has gone.
        const auto alone = [&] {
            return shown(u"homePage"_s) && orvtest::quickItems(window, u"homePage"_s).size() == 1
                && orvtest::navigatorDepth(window) == 1 && !moving() && !shown(u"loadingOverlay"_s);
        };
        if (!QTest::qWaitFor(alone, wait())) {
            qWarning() << "no home alone on the stack, depth" << orvtest::navigatorDepth(window);
            return false;
        }
        // It opens on the page the user was on; the notice pops up on the dashboard. A press
        // while the import's overlay comes up is taken by the overlay, and pressed again.
        const auto onDashboard = [&] {
            QQuickItem* page = shown(u"page-dashboard"_s);
            return page && page->x() == 0 && shown(u"dashboardFragment"_s);
        };
        if (!QTest::qWaitFor(
                [&] {
                    if (onDashboard())
                        return true;
                    return press(u"destination-dashboard"_s) && QTest::qWaitFor(onDashboard, scaled(2000));
                },
                wait())) {
            qWarning() << "the dashboard did not come";
            return false;
        }
        if (!orvtest::closeNoticePopup(window, wait())) {
            qWarning() << "the notice did not come and go" << (shown(u"dashboardFragment"_s) != nullptr);
            screenshot(u"no-notice"_s);
            return false;
        }
        return QTest::qWaitFor(
            [&] { return !shown(u"loadingOverlay"_s) && ControllerRuns::instance()->count() == 0; }, wait());
    }

    // An order of the account's own plan that waits for payment, alone; with a balance that
    // covers it unless `balance` says otherwise (the panel takes what the balance covers).
    QString unpaidOrder(int balance = 5000)
    {
        const auto orders = orv::test::run(composition->panel().api.fetchOrders());
        for (const Order& order : orders.value ? orders.value->data : QList<Order>())
            if (order.status == 0)
                (void)orv::test::run(composition->panel().api.cancelOrder(order.trade_no));
        // After the cancellations, which give back what the balance paid.
        panel->control("POST", u"/__control/account"_s, { { "balance", balance } });
        const auto placed = orv::test::run(composition->panel().api.createOrder(1, u"month_price"_s, std::nullopt));
        return placed.value.value_or(QString());
    }
    // From the account page to the payment page of the unpaid order, paid from the balance.
    void openPayment()
    {
        QVERIFY(!unpaidOrder().isEmpty());
        walk({ u"destination-profile"_s, u"ordersButton"_s, u"orderPayButton"_s, u"paymentMethodName=Pay from balance"_s });
    }

    // The profiles page, as an extra page over the home screen (the navigation table does not
    // list it). It imports the subscription as it opens, as a new profile with a card of its own.
    void openProfiles()
    {
        const std::optional<QString> before = stateProviders().currentProfileId.state();
        QString error;
        m_profilesOpener = orvtest::openExtraPage(*composition->engine(), u"ProfilesFragment"_s, u"Profiles"_s, error);
        QVERIFY2(m_profilesOpener, qPrintable(error));
        QVERIFY(waitShown(u"profileCard"_s));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return stateProviders().currentProfileId.state() != before && ControllerRuns::instance()->count() == 0;
            },
            wait()));
    }

    QString groupNow(const QString& name) const
    {
        const QList<Group> groups = orvtest::wait(composition->coreLink().core().getProxiesGroups());
        for (const Group& group : groups)
            if (group.name == name)
                return group.now.value_or(QString());
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), wait());
        QVERIFY(window);
        window->setPosition(0, 0);
        window->resize(1200, 860);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 860; }, wait()));
        const QString signedIn = orvtest::signInToHome(window, wait());
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
    }

    void init()
    {
        panel->reset();
        if (homeAlone()) {
            if (!shown(u"dashboardFragment"_s))
                QVERIFY(press(u"destination-dashboard"_s));
            return;
        }
        composition->pagePorts()->replaceNamed(u"/home"_s);
        m_profilesOpener.reset();
        QVERIFY2(atNewHome(), "the home screen did not come back");
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            screenshot(u"failed-%1-%2"_s.arg(QString::fromLatin1(QTest::currentTestFunction()),
                QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // Escape on a pushed page goes back to what was under it, as its back button does.
    void escapeGoesBack_data()
    {
        QTest::addColumn<bool>("order");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("under");
        QTest::newRow("plan detail") << false << QStringList { u"destination-plans"_s, u"planBuyButton"_s }
                                     << u"planDetailPage"_s << u"planCard"_s;
        QTest::newRow("order payment") << true
                                       << QStringList { u"destination-profile"_s, u"ordersButton"_s,
                                              u"orderPayButton"_s }
                                       << u"paymentPage"_s << u"orderCard"_s;
    }
    void escapeGoesBack()
    {
        QFETCH(bool, order);
        QFETCH(QStringList, steps);
        QFETCH(QString, page);
        QFETCH(QString, under);
        QVERIFY(!order || !unpaidOrder().isEmpty());
        walk(steps);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitShown(page));
        QVERIFY(QTest::qWaitFor([&] { return !moving(); }, wait()));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY2(QTest::qWaitFor([&] { return !shown(page); }, wait()), "Escape did not leave the page");
        QVERIFY(waitShown(under));
    }

    // The QR code dialog over the payment page stays as it is on Escape, and so does the page
    // under it.
    void escapeKeepsQrDialog()
    {
        QVERIFY(!unpaidOrder(0).isEmpty());
        walk({ u"destination-profile"_s, u"ordersButton"_s, u"orderPayButton"_s, u"paymentMethodName=Scan to pay"_s,
            u"payButton"_s });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitShown(u"paymentQrCode"_s));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY2(!QTest::qWaitFor(
                     [&] { return !shown(u"qrCodePaymentDialog"_s) || !shown(u"paymentPage"_s); }, scaled(1000)),
            "Escape closed the QR code dialog or the page under it");
    }

    // "Pay now" pressed again once the panel has answered the first press: the page stays busy
    // until it leaves for home, and the panel is asked once.
    void payTwice()
    {
        openPayment();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* pay = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (pay = shown(u"payButton"_s)) && pay->isEnabled(); }, wait()));
        QVERIFY(orvtest::clickWhenStill(window, pay, [this] { return moving(); }));
        const QPoint at = pay->mapToScene(QPointF(pay->width() / 2, pay->height() / 2)).toPoint();
        const QString paid = appLocalizations().paymentSuccess();
        QVERIFY2(waitShown(u"snackBarText="_s + paid), "the payment did not succeed");
        // The second press, where the button was.
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        screenshot(u"pay-twice"_s);
        bool buttonBack = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                buttonBack = buttonBack || shown(u"payButton"_s) != nullptr;
                return !shown(u"paymentPage"_s);
            },
            wait()));
        QVERIFY(atNewHome());
        QCOMPARE(panel->requestsTo(kCheckout).size(), std::size_t(1));
        QVERIFY2(!buttonBack, "the pay button came back after the payment");
    }

    // A node picked on the dashboard's node sheet is still the one traffic takes after the
    // subscription has been imported again as a new profile: by the home screen a payment takes
    // the client to, or by the profiles page as it opens.
    void nodeKeptAfterImport_data()
    {
        QTest::addColumn<bool>("payment");
        QTest::newRow("after a payment") << true;
        QTest::newRow("on opening the profiles page") << false;
    }
    void nodeKeptAfterImport()
    {
        QFETCH(bool, payment);
        StateProviders& state = stateProviders();
        if (!state.runTime.isStart()) {
            QVERIFY(press(u"startButtonPill"_s));
            QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, wait()));
        }
        QVERIFY(press(u"proxySelectorCard"_s));
        QQuickItem* card = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                card = visibleItem(window, u"proxyCard"_s, [&](QQuickItem* item) {
                    return item->property("proxyName").toString() == kLiveNode
                        && item->property("groupName").toString() == kMainGroup;
                });
                return card != nullptr;
            },
            wait()));
        QVERIFY(orvtest::clickWhenStill(window, card));
        QVERIFY2(QTest::qWaitFor([&] { return groupNow(kMainGroup) == kLiveNode; }, wait()), "the core did not switch");
        QVERIFY(QTest::qWaitFor([&] { return !shown(u"nodeSheetBody"_s); }, wait()));

        const std::optional<QString> before = state.currentProfileId.state();
        QVERIFY(before);
        if (payment) {
            openPayment();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(press(u"payButton"_s));
            QVERIFY(atNewHome());
        } else {
            openProfiles();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return state.currentProfileId.state() && *state.currentProfileId.state() != *before; }, wait()),
            "the subscription was not imported again");
        QVERIFY(QTest::qWaitFor([] { return orvtest::subscriptionImported(kMainGroup); }, wait()));
        QVERIFY(QTest::qWaitFor([&] { return ControllerRuns::instance()->count() == 0; }, wait()));
        QCOMPARE(groupNow(kMainGroup), kLiveNode);

        // A name outside the direct rules goes through the live node (tinyproxy names it).
        QByteArray upstreamLog;
        QObject listening; // the connection ends with this function
        QObject::connect(&upstream->process(), &QProcess::readyRead, &listening,
            [&] { upstreamLog += upstream->process().readAll(); });
        QCOMPARE(curlThrough(mixedPort, u"http://localhost:%1/ConFigOss.json"_s.arg(panel->port())), 200);
        QVERIFY(QTest::qWaitFor(
            [&] { return upstreamLog.contains(QByteArray("localhost:" + QByteArray::number(panel->port()))); },
            wait()));
    }

    // The profile card's "Sync" swaps its menu button for a spinner while the menu is closing:
    // afterwards no barrier is left, and the menu opens and closes again.
    void cardMenuAfterSync()
    {
        openProfiles();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(press(u"profileMenuButton"_s));
        QVERIFY(pressMenuEntry(appLocalizations().sync()));
        QVERIFY2(QTest::qWaitFor([&] { return orvtest::quickItems(window, u"popupRoute"_s).isEmpty(); }, wait()),
            "the closed menu's route stayed over the window");
        QVERIFY(press(u"profileMenuButton"_s));
        QVERIFY2(waitShown(u"popupMenuItem"_s), "the menu did not open again");
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, window->height() - 20));
        QVERIFY(QTest::qWaitFor([&] { return orvtest::quickItems(window, u"popupRoute"_s).isEmpty(); }, wait()));
    }

    // Crossing to the mobile width and back: the notice that popped up after sign-in does not
    // come again, nor is the panel asked for notices again.
    void noticeOnce()
    {
        const auto asked = panel->requestsTo("/api/v1/user/notice/fetch").size();
        const auto mobile = [&] {
            QQuickItem* page = shown(u"homePage"_s);
            QObject* model = page ? page->property("model").value<QObject*>() : nullptr;
            return model && model->property("mobile").toBool();
        };
        window->resize(420, 860);
        QVERIFY(QTest::qWaitFor([&] { return mobile() && shown(u"dashboardFragment"_s); }, wait()));
        window->resize(1200, 860);
        QVERIFY(QTest::qWaitFor([&] { return !mobile() && shown(u"dashboardFragment"_s); }, wait()));
        QVERIFY2(!QTest::qWaitFor([&] { return shown(u"noticeDialog"_s) != nullptr; }, scaled(3000)),
            "the notice popped up again");
        QCOMPARE(panel->requestsTo("/api/v1/user/notice/fetch").size(), asked);
    }

    // A new home screen whose notice the panel is slow to give: the user goes to another page
    // and back to the dashboard before it comes. The notice pops up once, asked for once.
    void noticeOnceWhileAsked()
    {
        const char* notices = "/api/v1/user/notice/fetch";
        // Longer than the walk away and back, which slows with the machine; shorter than the
        // client's own 40 s wait for a reply, which does not, or the check gives up and no
        // notice ever comes.
        panel->fault({ { "path", notices }, { "delay_ms", std::min(scaled(10000), 30000) } });
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return orvtest::quickItems(window, u"homePage"_s).size() == 1 && shown(u"homePage"_s) && !moving()
                    && !shown(u"loadingOverlay"_s) && !panel->requestsTo(notices).empty();
            },
            wait()));
        walk({ u"destination-plans"_s, u"destination-dashboard"_s });
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem* page = shown(u"page-dashboard"_s);
                return page && page->x() == 0 && !moving();
            },
            wait()));
        QVERIFY2(!shown(u"noticeDialog"_s), "the notice came before the user was back on the dashboard");
        QVERIFY(orvtest::closeNoticePopup(window, wait()));
        QVERIFY2(!QTest::qWaitFor([&] { return shown(u"noticeDialog"_s) != nullptr; }, scaled(3000)),
            "the notice popped up again");
        QCOMPARE(panel->requestsTo(notices).size(), 1);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_WindowKept test;
    return orvtest::runClassInWholeClient(
        test, argc, argv, "the demo panel, the node or the test's home could not be set up");
}

#include "tst_WindowKept.moc"
