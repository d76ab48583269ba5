// The purchase path as a user walks it in a real window against the demo panel: the plans and
// their cards, a plan's prices, coupons and order, the three ways of paying (balance, QR code,
// external page) with the "I have paid" check and "think again", a refused payment address, a
// change of plan, the orders page and the traffic log; screenshots of each page at three widths.
#include "PurchaseWindow.h"

#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"
#include "widgets/Clipboard.h"
#include "widgets/Theme.h"
#include "support/TestTime.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDateTime>
#include <QPainter>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

const auto kWait = orv::test::scaledLimit(20000); // a bound for a loaded machine, never a timing check
constexpr qint64 kGiB = 1073741824;

std::optional<QString> decodeQr(const QImage& picture)
{
    QImage framed(picture.size() + QSize(80, 80), QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(40, 40, picture);
    const QImage grey = framed.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView image(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                 int(grey.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

QString bodyOf(const Json& entry)
{
    return QString::fromStdString(entry.value("body", std::string()));
}

} // namespace

class TstPurchaseWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // The pages' panel client and holders, signed in for each case.
    QtTimerSource panelClock;
    PanelServices panelServices{panelClock};
    std::unique_ptr<PurchasePorts> ports;
    std::unique_ptr<PurchaseWindow> window;
    std::unique_ptr<SnackLog> snacks;
    RecordingUrlHandler browser;
    std::unique_ptr<LinkOpener> opener;

    void open(const QString& page, int width)
    {
        window = std::make_unique<PurchaseWindow>(page, panelServices, *ports, width);
        ports->view = window->view.get();
        QVERIFY(window->show());
    }
    QQuickItem* waitFor(const QString& name)
    {
        QQuickItem* item = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((item = window->named(name)) != nullptr, kWait); }();
        return item;
    }
    void click(const QString& name) { QVERIFY2(window->click(waitFor(name)), qPrintable(name)); }
    // Found again when the list is rebuilt under the pointer.
    void clickText(const QString& name, const QString& text)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->click(window->withText(name, text)), kWait);
    }
    // No bar left over from the window before: without one to finish it, a leaving bar would
    // hold every later message back.
    static void settleSnackBar()
    {
        SnackBarMessenger::instance()->clear();
        SnackBarMessenger::instance()->barHidden();
    }
    Json account(const Json& change = Json::object()) { return panel->control("POST", u"/__control/account"_s, change); }

    // From the plans page to the plan's detail page.
    void openPlan(const QString& planName, int width = 800)
    {
        open(u"plans"_s, width);
        QTRY_VERIFY_WITH_TIMEOUT(window->all(u"planCard"_s).size() == 3, kWait);
        QQuickItem* buy = nullptr;
        for (QQuickItem* card : window->all(u"planCard"_s)) {
            QList<QQuickItem*> names, buttons;
            orvtest::collectItems(card, u"planName"_s, names);
            orvtest::collectItems(card, u"planBuyButton"_s, buttons);
            if (!names.isEmpty() && names[0]->property("text").toString() == planName)
                buy = buttons.value(0);
        }
        QVERIFY(window->click(buy));
        QTRY_VERIFY_WITH_TIMEOUT(window->text(u"planDetailName"_s) == planName, kWait);
    }
    // From the plan's detail page to the payment page of a new order for the period.
    QString orderPeriod(const QString& periodLabel)
    {
        [&] {
            clickText(u"optionPeriod"_s, periodLabel);
            click(u"buyNowButton"_s);
            QTRY_VERIFY_WITH_TIMEOUT(window->named(u"paymentContent"_s), kWait);
        }();
        return window->text(u"orderTradeNo"_s);
    }
    void chooseMethod(const QString& name)
    {
        clickText(u"paymentMethodName"_s, name);
        QTRY_VERIFY(window->named(u"payButton"_s) && window->named(u"payButton"_s)->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        // Animated, as the window runs: the snack bar's time starts when its bar has come in.
        Theme::instance()->setAnimated(true);
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        opener = std::make_unique<LinkOpener>(browser);
        LinkOpener::install(opener.get());
    }
    void cleanupTestCase() { LinkOpener::install(nullptr); }

    void init()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel->reset(true);
        selectHost(panelServices.api, panelServices.config, panel->base());
        QVERIFY(!run(panelServices.api.login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
        panelServices.subscribeInfo.setState(std::nullopt);
        ports = std::make_unique<PurchasePorts>();
        snacks = std::make_unique<SnackLog>();
        settleSnackBar();
        browser.opened.clear();
        browser.answer = true;
    }
    void cleanup()
    {
        window.reset();
        settleSnackBar();
    }

    // One column up to 600 wide, two above; each card's header price is its first price, and
    // its content a feature list or markup.
    void plansAndTheirCards_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("400") << 400 << 1;
        QTest::newRow("600") << 600 << 1;
        QTest::newRow("601") << 601 << 2;
        QTest::newRow("800") << 800 << 2;
        QTest::newRow("1200") << 1200 << 2;
    }
    void plansAndTheirCards()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        open(u"plans"_s, width);
        QTRY_VERIFY_WITH_TIMEOUT(window->all(u"planCard"_s).size() == 3, kWait);
        const auto cards = window->all(u"planCard"_s);
        auto columnsShown = [&] {
            QSet<qreal> lefts;
            for (QQuickItem* card : cards)
                if (card->mapToScene(QPointF(card->width(), 0)).x() <= width)
                    lefts.insert(card->mapToScene(QPointF()).x());
                else
                    return -1;
            return int(lefts.size());
        };
        QTRY_COMPARE(columnsShown(), columns);
        const QStringList prices{u"¥10.00"_s, u"¥25.00"_s, u"¥599.00"_s};
        const QStringList periods{u"Monthly"_s, u"Monthly"_s, u"One-time"_s};
        for (int i = 0; i < 3; ++i) {
            QQuickItem* card = cards[i];
            QList<QQuickItem*> found;
            orvtest::collectItems(card, u"planPrice"_s, found);
            QCOMPARE(found.value(0)->property("text").toString(), prices[i]);
            found.clear();
            orvtest::collectItems(card, u"planPeriod"_s, found);
            QCOMPARE(found.value(0)->property("text").toString(), periods[i]);
            found.clear();
            orvtest::collectItems(card, u"planDevices"_s, found);
            QCOMPARE(found.value(0)->property("text").toString(), u"3"_s);
        }
        QCOMPARE(window->all(u"planFeature"_s).size(), 3);
        QCOMPARE(window->all(u"planHtml"_s).size(), 2);
        QVERIFY(window->withText(u"planTraffic"_s, u"500 GB"_s));
        // The name and the price share the header without running over the card.
        // Two columns at just over the mobile width may cut a long name short; wider, nothing is.
        if (width == 400 || width >= 800)
            for (QQuickItem* name : window->all(u"planName"_s))
                QTRY_VERIFY(!name->property("truncated").toBool());
        if (width == 400 || width == 800 || width == 1200)
            QVERIFY(window->saveScreenshot(u"plans-%1"_s.arg(width)));

        // A failed detail fetch: the snack bar, and the button works again.
        panel->fault({{"path", "/api/v1/user/plan/fetch"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
        QQuickItem* buy = window->all(u"planBuyButton"_s).first();
        QVERIFY(window->click(buy));
        QTRY_VERIFY_WITH_TIMEOUT(!snacks->texts.isEmpty(), kWait);
        QVERIFY(snacks->texts.last().startsWith(appLocalizations().gettingPlanInfoFailed() + u": "_s));
        QTRY_VERIFY(buy->isEnabled());
        QVERIFY(!window->named(u"planDetailPage"_s));
    }

    // Every period with its per-month text, a percent and a fixed coupon, a blank code refused
    // without a request, and the order placed with the exact form fields.
    void planDetailCouponsAndOrder_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void planDetailCouponsAndOrder()
    {
        QFETCH(int, width);
        openPlan(u"Starter"_s, width);
        const QList<std::pair<QString, QString>> periods{
            {u"Monthly"_s, u"¥10.00/Monthly"_s},  {u"Quarterly"_s, u"¥9.33/Monthly"_s},
            {u"Half-yearly"_s, u"¥9.00/Monthly"_s}, {u"Yearly"_s, u"¥8.25/Monthly"_s},
            {u"Two-yearly"_s, u"¥7.83/Monthly"_s}, {u"Three-yearly"_s, u"¥7.44/Monthly"_s},
            {u"One-time"_s, u"One-time"_s}};
        QTRY_COMPARE(window->all(u"priceOption"_s).size(), 7);
        // The periods change in place as the coupon is checked below.
        auto* options = window->named(u"planDetailPage"_s)->property("vm").value<QObject*>()->property("options")
                            .value<QAbstractItemModel*>();
        QVERIFY(options);
        QAbstractItemModelTester tester(options, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (QQuickItem* option : window->all(u"priceOption"_s)) {
            QList<QQuickItem*> label, per;
            orvtest::collectItems(option, u"optionPeriod"_s, label);
            orvtest::collectItems(option, u"optionPerPeriod"_s, per);
            const QString period = label.value(0)->property("text").toString();
            const auto it = std::find_if(periods.begin(), periods.end(), [&](const auto& p) { return p.first == period; });
            QVERIFY2(it != periods.end(), qPrintable(period));
            QCOMPARE(per.value(0)->property("text").toString(), it->second);
        }
        // The demo account has used 4 of 100 GB: the reset package keeps its cell, empty.
        QTRY_VERIFY_WITH_TIMEOUT(!window->named(u"resetOption"_s), kWait);
        QCOMPARE(window->text(u"summaryPeriod"_s), u"Monthly"_s);
        QCOMPARE(window->text(u"summaryAmount"_s), u"¥10.00"_s);
        QVERIFY(window->saveScreenshot(u"plan-detail-%1"_s.arg(width)));

        // Blank: the error, no request.
        QQuickItem* field = waitFor(u"couponField"_s);
        QVERIFY(window->click(field->property("input").value<QQuickItem*>()));
        orvtest::typeText(window->view.get(), u"   "_s);
        QCOMPARE(field->property("text").toString(), u"   "_s);
        click(u"couponCheckButton"_s);
        QTRY_COMPARE(field->property("errorText").toString(), u"Please input the coupon code"_s);
        QCOMPARE(panel->requestsTo("/api/v1/user/coupon/check").size(), std::size_t(0));

        // Percent: sent trimmed, 10 % off every price, on the cards already there.
        // As addresses: a card that went is not to be read.
        const auto cardsNow = [&] {
            QList<quintptr> cards;
            for (QQuickItem* card : window->all(u"priceOption"_s))
                cards.append(quintptr(card));
            std::sort(cards.begin(), cards.end());
            return cards;
        };
        const QList<quintptr> cards = cardsNow();
        field->setProperty("text", u"  SAVE10  "_s);
        click(u"couponCheckButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"couponName"_s), u"10% off"_s, kWait);
        QCOMPARE(window->text(u"couponSale"_s), u"Sale: 90折"_s);
        const Json checks = panel->requestsTo("/api/v1/user/coupon/check");
        QCOMPARE(checks.size(), std::size_t(1));
        QCOMPARE(Json::parse(checks[0]["body"].get<std::string>())["code"].get<std::string>(), std::string("SAVE10"));
        QCOMPARE(window->text(u"summarySaleBack"_s), u"¥9.00"_s);
        QCOMPARE(window->text(u"summaryAmount"_s), u"¥9.00"_s);
        QVERIFY(window->withText(u"optionStruck"_s, u"¥10.00"_s));
        QVERIFY(window->withText(u"optionPrice"_s, u"¥9.00"_s));
        QCOMPARE(cardsNow(), cards);
        QVERIFY(window->saveScreenshot(u"plan-detail-coupon-%1"_s.arg(width)));

        // Fixed: B's prices replace A's.
        field->setProperty("text", u"MINUS5"_s);
        click(u"couponCheckButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"couponSale"_s), u"Sale: -¥5.00"_s, kWait);
        QCOMPARE(window->text(u"summaryAmount"_s), u"¥5.00"_s);
        QVERIFY(!window->withText(u"optionPrice"_s, u"¥9.00"_s));

        // An unknown code: the page's own text, no coupon applied.
        field->setProperty("text", u"NOPE"_s);
        click(u"couponCheckButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(field->property("errorText").toString(), u"Failed to check coupon"_s, kWait);
        QVERIFY(!window->named(u"couponBox"_s));
        QCOMPARE(window->text(u"summaryAmount"_s), u"¥10.00"_s);

        field->setProperty("text", u"MINUS5"_s);
        click(u"couponCheckButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"couponSale"_s), u"Sale: -¥5.00"_s, kWait);
        orderPeriod(u"Quarterly"_s);
        const Json saves = panel->requestsTo("/api/v1/user/order/save");
        QCOMPARE(saves.size(), std::size_t(1));
        QCOMPARE(bodyOf(saves[0]), u"period=quarter_price&plan_id=1&coupon_code=MINUS5"_s);
        QCOMPARE(QString::fromStdString(saves[0]["headers"].value("Content-Type", std::string())),
                 u"application/x-www-form-urlencoded"_s);
        // The payment page knows the coupon and both prices.
        QCOMPARE(window->text(u"orderCouponCode"_s), u"MINUS5"_s);
        QCOMPARE(window->text(u"orderOriginalPrice"_s), u"¥28.00"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"orderDiscount"_s), u"-¥5.00"_s, kWait);
        QVERIFY(window->named(u"orderOriginalPrice"_s)->property("font").value<QFont>().strikeOut());
    }

    // The balance covered the order when it was saved: paying ends on the home screen with
    // nothing to go back to, the balance reduced, and the payment announced.
    void balancePaymentEndsOnHome()
    {
        QCOMPARE(account()["balance"].get<int>(), 5000);
        const bool before = panelServices.paymentSuccess.state();
        openPlan(u"Starter"_s);
        orderPeriod(u"Monthly"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"orderBalance"_s), u"-¥10.00"_s, kWait);
        QCOMPARE(window->text(u"orderAmountToPay"_s), u"¥0.00"_s);
        QCOMPARE(window->text(u"orderStatus"_s), u"Waiting payment"_s);
        QVERIFY(!window->named(u"payButton"_s)->isEnabled());
        QCOMPARE(window->text(u"payButtonLabel"_s), u"Pay now ¥0.00"_s);
        for (int w : {400, 800, 1200}) {
            window->setWidth(w);
            QVERIFY2(orvtest::windowQuiet(window->view.get()), "the page kept drawing");
            QVERIFY(window->saveScreenshot(u"payment-%1"_s.arg(w)));
        }
        window->setWidth(800);
        chooseMethod(u"Pay from balance"_s);
        click(u"payButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"homeStub"_s), kWait);
        QCOMPARE(window->view->rootObject()->property("navigator").value<QObject*>()->property("depth").toInt(), 1);
        QCOMPARE(ports->replaced, QStringList{u"/home"_s});
        QCOMPARE(account()["balance"].get<int>(), 4000);
        QCOMPARE(panelServices.paymentSuccess.state(), !before);
        QVERIFY(snacks->contains(appLocalizations().paymentSuccess()));
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().buySuccess()), kWait);
    }

    // The QR code drawn in the dialog is the payment address; "I have paid" keeps the dialog
    // open until the order is settled, then goes home.
    void qrCodePaymentIsScannedSettledAndConfirmed()
    {
        account({{"balance", 0}});
        openPlan(u"Starter"_s);
        const QString tradeNo = orderPeriod(u"Monthly"_s);
        QVERIFY(!tradeNo.isEmpty());
        chooseMethod(u"Scan to pay"_s);
        QCOMPARE(window->text(u"payButtonLabel"_s), u"Pay now ¥11.00"_s);
        QCOMPARE(window->withText(u"paymentMethodFee"_s, u"Handling amount: ¥1.00"_s) != nullptr, true);
        click(u"payButton"_s);
        QQuickItem* code = waitFor(u"paymentQrCode"_s);
        const QString address = panel->base() + u"/pay/"_s + tradeNo;
        // Read from the window as a phone would, once the dialog has come in.
        auto scanned = [&] {
            const QImage shot = window->view->grabWindow();
            const qreal dpr = shot.devicePixelRatio();
            const QRectF area = code->mapRectToScene(code->boundingRect());
            return decodeQr(shot.copy(QRectF(area.topLeft() * dpr, area.size() * dpr).toRect()));
        };
        QTRY_COMPARE_WITH_TIMEOUT(scanned(), std::optional<QString>(address), kWait);
        QVERIFY(snacks->contains(u"正在加载二维码支付..."_s));
        for (int w : {400, 800, 1200}) {
            window->setWidth(w);
            QVERIFY2(orvtest::windowQuiet(window->view.get()), "the page kept drawing");
            QVERIFY(window->saveScreenshot(u"payment-qr-%1"_s.arg(w)));
        }

        click(u"iHavePaidButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().orderPaidWaiting()), kWait);
        QVERIFY(window->named(u"qrCodePaymentDialog"_s));
        QVERIFY(!window->named(u"homeStub"_s));

        rawGet(address); // the payment app settles the order
        QTRY_VERIFY(window->named(u"iHavePaidButton"_s)->isEnabled());
        click(u"iHavePaidButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"homeStub"_s), kWait);
        QTRY_VERIFY(!window->named(u"qrCodePaymentDialog"_s));
        QCOMPARE(run(panelServices.api.checkOrderStatus(tradeNo)).value, std::optional<qint64>(3));
    }

    // The payment page opens in the browser (the recorder), the confirmation follows, and
    // "think again" cancels the order and closes the page.
    void externalPaymentThenThinkAgain()
    {
        account({{"balance", 0}});
        openPlan(u"Starter"_s);
        const QString tradeNo = orderPeriod(u"Monthly"_s);
        chooseMethod(u"Pay online"_s);
        QCOMPARE(window->text(u"payButtonLabel"_s), u"Pay now ¥10.25"_s);
        click(u"payButton"_s);
        QQuickItem* dialog = waitFor(u"paymentConfirmDialog"_s);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(panel->base() + u"/pay/"_s + tradeNo)});
        QVERIFY(snacks->contains(appLocalizations().redirectingToPayment()));
        // The dialog and the snack bar fade in: the picture once the window stops drawing.
        QVERIFY2(orvtest::windowQuiet(window->view.get()), "the page kept drawing");
        QVERIFY(window->saveScreenshot(u"payment-confirm-800"_s));
        QVERIFY(dialog);

        click(u"thinkAgainButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().orderCanceled()), kWait);
        QTRY_VERIFY(!window->named(u"paymentConfirmDialog"_s));
        // The page closes itself; the plan detail is there again.
        QTRY_VERIFY_WITH_TIMEOUT(!window->named(u"paymentPage"_s), kWait);
        QVERIFY(window->named(u"planDetailPage"_s));
        QCOMPARE(run(panelServices.api.checkOrderStatus(tradeNo)).value, std::optional<qint64>(2));
    }

    // Only a web address reaches the browser: a file or custom-scheme address, an empty or
    // malformed one, or one the system cannot open, gives the failure and no confirmation
    // dialog.
    void paymentAddressesTheBrowserRefuses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("launcherAnswer");
        QTest::addColumn<int>("launches");
        QTest::newRow("file") << u"file:///etc/passwd"_s << true << 0;
        QTest::newRow("custom scheme") << u"alipays://platformapi/startapp?x=1"_s << true << 0;
        QTest::newRow("the system refuses") << u"http://127.0.0.1:9/pay"_s << false << 1;
        QTest::newRow("empty") << QString() << true << 0;
        QTest::newRow("malformed") << u"http://[::1/pay"_s << true << 0;
        QTest::newRow("blank") << u"   "_s << true << 0;
    }
    void paymentAddressesTheBrowserRefuses()
    {
        QFETCH(QString, address);
        QFETCH(bool, launcherAnswer);
        QFETCH(int, launches);
        browser.answer = launcherAnswer;
        account({{"balance", 0}});
        openPlan(u"Starter"_s);
        orderPeriod(u"Monthly"_s);
        const Json reply{{"type", 1}, {"data", address.toStdString()}};
        panel->fault({{"path", "/api/v1/user/order/checkout"}, {"status", 200}, {"body", reply.dump()}});
        chooseMethod(u"Pay online"_s);
        click(u"payButton"_s);
        const QString failed = appLocalizations().openPaymentPageFailed() + u" "_s + address;
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(failed), kWait);
        QCOMPARE(browser.opened.size(), launches);
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a confirmation shown anyway would be up by now
        QVERIFY(!window->named(u"paymentConfirmDialog"_s));
        QVERIFY(window->named(u"paymentContent"_s));
    }

    // A change of plan is confirmed (the order's detail arriving late); cancelling submits
    // nothing, confirming pays.
    void changeOfPlanIsConfirmed()
    {
        openPlan(u"Pro"_s);
        panel->fault({{"path", "/api/v1/user/order/detail"}, {"delay_ms", 1500}, {"times", 2}});
        clickText(u"optionPeriod"_s, u"Monthly"_s);
        click(u"buyNowButton"_s);
        chooseMethod(u"Pay from balance"_s);
        click(u"payButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(window->withText(u"confirmButton"_s, appLocalizations().confirmChangePlan()), kWait);
        QVERIFY(window->named(u"orderSurplus"_s));
        QVERIFY(window->saveScreenshot(u"payment-change-plan-800"_s));
        click(u"cancelButton"_s);
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a checkout sent anyway would reach the panel by now
        QCOMPARE(panel->requestsTo("/api/v1/user/order/checkout").size(), std::size_t(0));
        click(u"payButton"_s);
        QQuickItem* confirm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((confirm = window->withText(u"confirmButton"_s, appLocalizations().confirmChangePlan())),
                                 kWait);
        QVERIFY(window->click(confirm));
        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"homeStub"_s), kWait);
        QCOMPARE(panel->requestsTo("/api/v1/user/order/checkout").size(), std::size_t(1));
        // The home screen's message comes half a second later; left for the next case, it would
        // stand over that case's buy-now button.
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().buySuccess()), kWait);
    }

    // A press while the order's detail is still on its way waits for it with the page busy,
    // also when a newer fetch of the detail (a method tapped meanwhile) supersedes the one the
    // press was waiting on; it then pays, or the failed fetch's error view says why it did not.
    void payWaitsForTheDetail_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("the detail arrives late") << 0;
        QTest::newRow("the detail cannot be fetched") << 500;
    }
    void payWaitsForTheDetail()
    {
        QFETCH(int, status);
        openPlan(u"Starter"_s);
        // Long enough for the method to be chosen and the press made before any detail comes.
        panel->fault({{"path", "/api/v1/user/order/detail"}, {"delay_ms", 5000}, {"status", status},
                      {"body", status ? R"({"message":"detail down"})" : ""}});
        clickText(u"optionPeriod"_s, u"Monthly"_s);
        click(u"buyNowButton"_s);
        chooseMethod(u"Pay from balance"_s);
        QVERIFY(!window->named(u"orderStatus"_s));
        click(u"payButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"paymentLoading"_s), kWait);
        QVERIFY(!window->named(u"paymentContent"_s));
        // A method chosen again while the press waits starts a newer fetch of the detail.
        QObject* vm = window->named(u"paymentPage"_s)->property("vm").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(vm, "selectMethod", Q_ARG(qint64, 1)));
        if (status == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(window->named(u"homeStub"_s), kWait);
            QCOMPARE(panel->requestsTo("/api/v1/user/order/checkout").size(), std::size_t(1));
            // The home screen's message comes half a second later; it is not left for the next case.
            QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().buySuccess()), kWait);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(window->named(u"paymentError"_s), kWait);
            const QString error = window->text(u"paymentError"_s);
            QVERIFY2(error.startsWith(appLocalizations().failedGetOrderInfo() + u": "_s) && error.endsWith(u"detail down"_s),
                     qPrintable(error));
            QCOMPARE(panel->requestsTo("/api/v1/user/order/checkout").size(), std::size_t(0));
        }
    }

    // A completed and a waiting order: labels, copy of the trade number, pay opens the payment
    // page (and coming back refetches), cancel cancels.
    void ordersPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void ordersPage()
    {
        QFETCH(int, width);
        account({{"balance", 0}});
        const auto created = run(panelServices.api.createOrder(2, u"month_price"_s, std::nullopt));
        QVERIFY(created.value);
        const QString waiting = *created.value;
        open(u"orders"_s, width);
        QTRY_COMPARE_WITH_TIMEOUT(window->all(u"orderCard"_s).size(), 2, kWait);
        QCOMPARE(window->all(u"orderStatusLabel"_s)[0]->property("text").toString(), u"Waiting payment"_s);
        QCOMPARE(window->all(u"orderStatusLabel"_s)[0]->property("color").value<QColor>(), QColor(0xFFFFC107));
        QCOMPARE(window->all(u"orderStatusLabel"_s)[1]->property("text").toString(), u"Completed"_s);
        QCOMPARE(window->all(u"orderStatusLabel"_s)[1]->property("color").value<QColor>(), QColor(0xFF4CAF50));
        QCOMPARE(window->all(u"orderPeriod"_s)[0]->property("text").toString(), u"Monthly"_s);
        QCOMPARE(window->all(u"orderAmount"_s)[1]->property("text").toString(), u"¥10.00"_s);
        QCOMPARE(window->all(u"orderPaid"_s).size(), 1);
        QCOMPARE(window->all(u"orderCancelButton"_s).size(), 1);
        QCOMPARE(window->all(u"orderPayButton"_s).size(), 1);
        QVERIFY(window->saveScreenshot(u"orders-%1"_s.arg(width)));

        QVERIFY(window->click(window->all(u"orderTradeNoRow"_s)[0]));
        QTRY_VERIFY(snacks->contains(appLocalizations().copyTradeNo()));
        QCOMPARE(Clipboard::instance()->text(), waiting);

        const auto fetchesBefore = panel->requestsTo("/api/v1/user/order/fetch").size();
        click(u"orderPayButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"orderTradeNo"_s), waiting, kWait);
        QCOMPARE(window->text(u"orderOriginalPrice"_s), u"¥25.00"_s);
        QMetaObject::invokeMethod(window->view->rootObject()->property("navigator").value<QObject*>(), "popPage");
        QTRY_VERIFY_WITH_TIMEOUT(panel->requestsTo("/api/v1/user/order/fetch").size() > fetchesBefore, kWait);

        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"orderCancelButton"_s), kWait);
        click(u"orderCancelButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(snacks->contains(appLocalizations().orderCancelSuccess()), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->withText(u"orderStatusLabel"_s, u"Canceled"_s), kWait);
        QVERIFY(!window->named(u"orderCancelButton"_s));
        QCOMPARE(panel->requestsTo("/api/v1/user/order/cancel").size(), std::size_t(1));
    }

    // Paid from the orders page, an order shows the plan's own price as its original price
    // whatever the panel took off it, as it does when reached from the plan's detail page.
    void ordersPageAddsBackEveryDeduction_data()
    {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<int>("balance");
        QTest::addColumn<bool>("changeOfPlan");
        QTest::addColumn<QString>("deductionRow");
        QTest::addColumn<QString>("deduction");
        QTest::addColumn<QString>("toPay");
        QTest::newRow("old plan") << QString() << 0 << true << u"orderSurplus"_s << u"-¥10.00"_s << u"¥15.00"_s;
        QTest::newRow("balance") << QString() << 700 << false << u"orderBalance"_s << u"-¥7.00"_s << u"¥18.00"_s;
        QTest::newRow("coupon") << u"MINUS5"_s << 0 << false << u"orderDiscount"_s << u"-¥5.00"_s << u"¥20.00"_s;
        QTest::newRow("all three") << u"SAVE10"_s << 300 << true << u"orderBalance"_s << u"-¥3.00"_s << u"¥9.50"_s;
    }
    void ordersPageAddsBackEveryDeduction()
    {
        QFETCH(QString, coupon);
        QFETCH(int, balance);
        QFETCH(bool, changeOfPlan);
        QFETCH(QString, deductionRow);
        QFETCH(QString, deduction);
        QFETCH(QString, toPay);
        account({{"balance", balance}, {"plan_id", changeOfPlan ? 1 : 0}});
        const auto created = run(panelServices.api.createOrder(
            2, u"month_price"_s, coupon.isEmpty() ? std::nullopt : std::optional<QString>(coupon)));
        QVERIFY(created.value);
        open(u"orders"_s, 800);
        QTRY_VERIFY_WITH_TIMEOUT(window->named(u"orderPayButton"_s), kWait);
        click(u"orderPayButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(u"orderTradeNo"_s), *created.value, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->text(deductionRow), deduction, kWait);
        QCOMPARE(window->text(u"orderOriginalPrice"_s), u"¥25.00"_s);
        QVERIFY(window->named(u"orderOriginalPrice"_s)->property("font").value<QFont>().strikeOut());
        QCOMPARE(window->text(u"orderAmountToPay"_s), toPay);
    }

    // A refresh keeps every card whose row is still there, also when a row reads differently (an
    // order cancelled meanwhile): the list's rows change in place, so the view neither rebuilds
    // its cards nor scrolls back.
    void refreshKeepsTheCards_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("fetch");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("plans") << u"plans"_s << u"planCard"_s << u"plansFragment"_s << u"plans"_s
                               << QByteArray("fetchPlans") << u"/api/v1/user/plan/fetch"_s << false;
        QTest::newRow("orders") << u"orders"_s << u"orderCard"_s << u"ordersFragment"_s << u"orders"_s
                                << QByteArray("fetchOrders") << u"/api/v1/user/order/fetch"_s << false;
        QTest::newRow("orders, one cancelled") << u"orders"_s << u"orderCard"_s << u"ordersFragment"_s << u"orders"_s
                                          << QByteArray("fetchOrders") << u"/api/v1/user/order/fetch"_s << true;
        QTest::newRow("traffic") << u"traffic"_s << u"trafficCard"_s << u"trafficDetailPage"_s << u"logs"_s
                                 << QByteArray("fetchTrafficLogs") << u"/api/v1/user/stat/getTrafficLog"_s << false;
    }
    void refreshKeepsTheCards()
    {
        QFETCH(QString, page);
        QFETCH(QString, card);
        QFETCH(QString, pageName);
        QFETCH(QString, list);
        QFETCH(QByteArray, fetch);
        QFETCH(QString, path);
        QFETCH(bool, cancel);
        const int wait = scaled(kWait);
        std::optional<QString> waiting;
        if (page == u"orders"_s)
            waiting = run(panelServices.api.createOrder(2, u"month_price"_s, std::nullopt)).value;
        QVERIFY(page != u"orders"_s || waiting);
        open(page, 800);
        QTRY_VERIFY_WITH_TIMEOUT(!window->all(card).isEmpty(), wait);
        QQuickItem* shownPage = window->named(pageName);
        QVERIFY(shownPage);
        auto* vm = shownPage->property("vm").value<QObject*>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->property("isLoading").toBool(), wait);
        auto* rows = vm->property(list.toUtf8().constData()).value<QAbstractItemModel*>();
        QVERIFY(rows);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QPointer<QQuickItem>> cards;
        for (QQuickItem* item : window->all(card))
            cards << item;
        if (cancel)
            QVERIFY(run(panelServices.api.cancelOrder(*waiting)).value.value_or(false));
        const auto asked = panel->requestsTo(path.toStdString()).size();
        QVERIFY(QMetaObject::invokeMethod(vm, fetch.constData()));
        QTRY_VERIFY_WITH_TIMEOUT(panel->requestsTo(path.toStdString()).size() > asked, wait);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->property("isLoading").toBool(), wait);
        if (cancel)
            QTRY_COMPARE_WITH_TIMEOUT(window->all(u"orderStatusLabel"_s).value(0)->property("text").toString(),
                                      appLocalizations().canceled(), wait);
        const QList<QQuickItem*> after = window->all(card);
        QCOMPARE(after.size(), cards.size());
        for (const QPointer<QQuickItem>& item : cards)
            QVERIFY2(item && after.contains(item.data()), "a card was made again");
    }

    void trafficDetail_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void trafficDetail()
    {
        QFETCH(int, width);
        open(u"traffic"_s, width);
        QTRY_VERIFY_WITH_TIMEOUT(window->all(u"trafficCard"_s).size() >= 3, kWait);
        QCOMPARE(window->all(u"trafficUpload"_s)[0]->property("text").toString(), u"10.00 MB"_s);
        QCOMPARE(window->all(u"trafficDownload"_s)[0]->property("text").toString(), u"100.00 MB"_s);
        QCOMPARE(window->all(u"trafficTotal"_s)[0]->property("text").toString(), u"110.00 MB"_s);
        QCOMPARE(window->all(u"trafficRate"_s)[0]->property("text").toString(), u"Magnification: 1.00x"_s);
        QCOMPARE(window->all(u"trafficRate"_s)[1]->property("text").toString(), u"Magnification: 1.50x"_s);
        const qint64 day = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
        QCOMPARE(window->all(u"trafficDate"_s)[0]->property("text").toString(),
                 QDateTime::fromSecsSinceEpoch(day).toLocalTime().toString(u"yyyy-MM-dd"_s));
        for (QQuickItem* total : window->all(u"trafficTotal"_s))
            QVERIFY(!total->property("truncated").toBool());
        QVERIFY(window->saveScreenshot(u"traffic-%1"_s.arg(width)));
    }

    // The reset package of the subscribed plan appears once 80 % of the traffic is used.
    void resetOptionAtEightyPercent_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("shown");
        QTest::newRow("80 %") << 80 * kGiB << true;
        QTest::newRow("79 %") << 79 * kGiB << false;
    }
    void resetOptionAtEightyPercent()
    {
        QFETCH(qint64, used);
        QFETCH(bool, shown);
        account({{"u", used / 2}, {"d", used - used / 2}, {"transfer_enable", 100 * kGiB}});
        openPlan(u"Starter"_s);
        QTRY_COMPARE_WITH_TIMEOUT(panelServices.subscribeInfo.state().has_value(), true, kWait);
        QTRY_COMPARE(window->named(u"resetOption"_s) != nullptr, shown);
        if (shown) {
            QQuickItem* reset = window->named(u"resetOption"_s);
            QVERIFY(reset->isEnabled());
            QVERIFY(window->click(reset));
            QTRY_COMPARE(window->text(u"summaryPeriod"_s), u"Reset-traffic"_s);
            QCOMPARE(window->text(u"summaryAmount"_s), u"¥5.00"_s);
        }
    }

    // The subscription cannot be fetched: the reset package is not offered, never "checking".
    void resetOptionWithoutSubscription()
    {
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"body", "{}"}});
        openPlan(u"Starter"_s);
        QTRY_VERIFY_WITH_TIMEOUT(panel->requestsTo("/api/v1/user/getSubscribe").size() > 0, kWait);
        QTest::qWait(orv::test::scaled(300)); // fixed on purpose: an option offered anyway would show by now
        QVERIFY(!window->named(u"resetOption"_s));
    }

    // Trade numbers are sent as one query value whatever they hold.
    void tradeNumbersAreEncodedInQueries_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::newRow("hash") << u"12#34"_s;
        QTest::newRow("plus") << u"12+34"_s;
        QTest::newRow("ampersand") << u"12&a=34"_s;
    }
    void tradeNumbersAreEncodedInQueries()
    {
        QFETCH(QString, tradeNo);
        run(panelServices.api.fetchOrderDetail(tradeNo));
        run(panelServices.api.checkOrderStatus(tradeNo));
        for (const char* path : {"/api/v1/user/order/detail", "/api/v1/user/order/check"}) {
            const Json sent = panel->requestsTo(path);
            QCOMPARE(sent.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(sent[0]["query"].get<std::string>()), u"trade_no="_s + tradeNo);
        }
    }
};

QTEST_MAIN(TstPurchaseWindow)
#include "tst_PurchaseWindow.moc"
#include "support/TestTime.h"
