// The account page in the real root window of the client against the demo panel process, with
// the product's page ports: the account and the subscription are fetched in that order and the
// card shows them collapsed and expanded at the three widths; a transfer above the commission or
// of a fraction is refused before anything is sent, a whole one goes out in cents and the page
// reloads; a withdrawal sends the account without its blanks; the invitation box refuses a
// second creation within three seconds and copies a code's link; a gift card is redeemed once
// and refused the second time; the logout leads back to the sign-in page with automatic sign-in
// off and the e-mail kept.
#include "screens/panel/SnackLog.h"
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/QuickItems.h"
#include "support/RecordingUrls.h"
#include "support/RootWindow.h"

#include "bridge/ClashCore.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "model/ViewState.h"
#include "screens/client/dashboard/DashboardModel.h"
#include "screens/client/home/HomeModel.h"
#include "screens/panel/profile/InviteCodeManagerModel.h"
#include "screens/panel/profile/ProfileViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/Deployment.h"
#include "services/PanelState.h"
#include "shell/MessageManager.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/Window.h"
#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "widgets/KitEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/SnackBarMessenger.h"
#include "widgets/Theme.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;
using orvtest::quickItems;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(20000); // generous bounds for a loaded machine; never a timing check
const QString kEmail = u"demo@orvane.test"_s;

// The page as the home shell hosts it: inside a scaffold.
const QByteArray kHost = R"(
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Panel
CommonScaffold {
    objectName: "profileHost"
    title: "Profile"
    ProfileFragment { anchors.fill: parent }
}
)";

// The paths of the panel requests received so far, in order.
QStringList paths(DemoPanelProcess& panel)
{
    QStringList out;
    for (const auto& entry : panel.requests())
        out << QString::fromStdString(entry["path"].get<std::string>());
    return out;
}

} // namespace

class TstProfileWindow : public QObject, orvtest::RootWindow {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<DemoPanelProcess> panel;
    orvtest::RecordingUrls urls;
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<QQmlComponent> host;

    // A shown item of the page on top of the stack, or of a dialog or sheet above it.
    QQuickItem* item(const QString& name) const
    {
        if (QQuickItem* onTop = visibleItem(window, name, [this](QQuickItem* i) { return top()->isAncestorOf(i); }))
            return onTop;
        // Dialogs stand outside every page; pages popped earlier may still be leaving the scene.
        return visibleItem(window, name, [](QQuickItem* i) {
            for (QQuickItem* p = i; p; p = p->parentItem())
                if (p->objectName() == QLatin1String("profileHost"))
                    return false;
            return true;
        });
    }
    // The shown item `name` inside the shown item `container`.
    QQuickItem* inside(const QString& container, const QString& name) const
    {
        QQuickItem* outer = item(container);
        return outer ? visibleItem(window, name, [outer](QQuickItem* i) { return outer->isAncestorOf(i); }) : nullptr;
    }
    int rows() const
    {
        int n = 0;
        for (QQuickItem* row : quickItems(window, u"inviteCodeRow"_s))
            n += top()->isAncestorOf(row) && row->isVisible();
        return n;
    }
    QString textOf(const QString& name) const
    {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QString();
    }
    ProfileViewModel* page() const
    {
        QQuickItem* fragment = item(u"profileFragment"_s);
        return fragment ? fragment->property("vm").value<ProfileViewModel*>() : nullptr;
    }
    SnackLog snacks;
    // The latest message asked of the window's snack bar.
    QString snack() const { return snacks.texts.isEmpty() ? QString() : snacks.texts.last(); }
    void clearSnack()
    {
        SnackBarMessenger::instance()->clear();
        SnackBarMessenger::instance()->barHidden();
        snacks.texts.clear();
    }
    void settle() const
    {
        (void)QTest::qWaitFor([&] { return !navigator()->property("busy").toBool(); }, kWait);
    }
    void resize(int width)
    {
        window->resize(width, 800);
        KitEnvironment::instance()->setViewWidth(width);
        QTRY_COMPARE(window->width(), width);
    }
    // Scrolls the page's list so that the item stands near its top (clear of a snack bar at the
    // bottom of the window), waits for it to stay put, clicks it.
    void click(QQuickItem* target)
    {
        QVERIFY(target);
        QPointer<QQuickItem> it(target);
        if (QQuickItem* list = item(u"profileList"_s); list && list->isAncestorOf(target)) {
            const qreal y = target->mapToItem(list, QPointF(0, 0)).y();
            const qreal maxY = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
            const qreal at = list->property("contentY").toReal() + y - 80;
            list->setProperty("contentY", std::clamp<qreal>(at, 0, maxY));
        }
        QVERIFY(orvtest::itemStill(window, it)); // it stands where it will stay
        // Opening boxes grow for a moment: the item must lie whole inside every clipping parent.
        const auto unclipped = [&] {
            if (!it)
                return false;
            for (QQuickItem* p = it->parentItem(); p; p = p->parentItem()) {
                if (!p->clip())
                    continue;
                const QRectF box = it->mapRectToItem(p, QRectF(0, 0, it->width(), it->height()));
                if (!QRectF(0, 0, p->width(), p->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
                    return false;
            }
            return true;
        };
        QVERIFY(QTest::qWaitFor(unclipped, kWait));
        orvtest::clickItem(window, it.data());
    }
    // Clicks into the field and types, replacing what it held.
    void typeInto(QQuickItem* field, const QString& text)
    {
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Delete);
        orvtest::typeText(window, text);
    }
    void openPage()
    {
        QMetaObject::invokeMethod(navigator(), "pushPage", Q_ARG(QQmlComponent*, host.get()), Q_ARG(QVariant, QVariantMap()));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"profileHost"_s, kWait);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(page() && !page()->isLoading(), kWait);
        QVERIFY2(!page()->hasError(), qPrintable(page()->errorMessage()));
    }
    void expand()
    {
        if (!page()->isExpanded())
            click(item(u"accountTile"_s));
        QTRY_VERIFY(item(u"expandedSection"_s));
    }
    QString tileValue(const QString& tile) const
    {
        QList<QQuickItem*> found;
        orvtest::collectItems(item(tile), u"tileValue"_s, found);
        return found.isEmpty() ? QString() : found.first()->property("text").toString();
    }
    // Every visible text of the item fits its width (nothing elided or clipped).
    void checkTextsFit(QQuickItem* root)
    {
        if (!root || !root->isVisible())
            return;
        if (root->inherits("QQuickText") && root->width() > 0 && !root->property("text").toString().isEmpty()) {
            const qreal need = root->property("implicitWidth").toReal();
            QVERIFY2(root->property("wrapMode").toInt() != 0 || need <= root->width() + 0.5,
                     qPrintable(root->property("text").toString() + u" needs %1 has %2"_s.arg(need).arg(root->width())));
        }
        for (QQuickItem* child : root->childItems())
            checkTextsFit(child);
    }
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_PROFILE_SCREENSHOTS));
        QDir().mkpath(dir);
        QVERIFY2(orvtest::windowQuiet(window), "the window kept drawing"); // expansions and fades end
        QVERIFY(window->grabWindow().save(dir + u'/' + name + u".png"_s));
    }
    void account(const Json& change) { panel->control("POST", u"/__control/account"_s, change); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        setDeployment(orvtest::demoPanelDeploymentRecord(panel->base()));
        selectHost(panelServices.api, panelServices.config, panel->base());
        // The remote configuration the page reads, as the client caches it once found.
        QVERIFY(!run(panelServices.config.fetchConfig()).error);
        QVERIFY(panelServices.config.cachedRemoteConfig);
        opener = std::make_unique<LinkOpener>(urls);
        LinkOpener::install(opener.get());

        const QString shown = openRootWindow(800, 800, kWait);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        host = std::make_unique<QQmlComponent>(engine.get());
        host->setData(kHost, QUrl(u"qrc:/profile-test/Host.qml"_s));
        QVERIFY2(host->isReady(), qPrintable(host->errorString()));
    }
    void cleanupTestCase()
    {
        host.reset();
        closeRootWindow();
        LinkOpener::install(nullptr);
    }
    void init()
    {
        panel->reset(true);
        QVERIFY(!run(panelServices.api.login(kEmail, u"demo-password"_s)).error);
        resize(800);
        clearSnack();
    }
    void cleanup()
    {
        QMetaObject::invokeMethod(navigator(), "popToFirst");
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, kWait);
        QVERIFY2(orvtest::windowQuiet(window), "the window kept drawing"); // the popped pages have left
    }

    // The home shell finds the page by its file name, in place of its placeholder.
    void homeShellFindsThePage()
    {
        QVERIFY(DashboardModel::componentAvailable(HomeRules::pageUrl(PageLabel::profile)));
    }

    void accountCard_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void accountCard()
    {
        QFETCH(int, width);
        resize(width);
        constexpr qint64 kGiB = 1073741824;
        account({{"u", kGiB}, {"d", 3 * kGiB}, {"transfer_enable", 5 * kGiB}, {"balance", 5000}, {"commission_balance", 1050}});
        panel->reset(); // the log only
        openPage();

        // One after the other: the account first, then the subscription; both published.
        const QStringList sent = paths(*panel);
        const auto info = sent.indexOf(u"/api/v1/user/info"_s);
        const auto subscription = sent.indexOf(u"/api/v1/user/getSubscribe"_s);
        QVERIFY2(info >= 0 && subscription > info, qPrintable(sent.join(u' ')));
        QVERIFY(panelServices.userInfo.state() && panelServices.userInfo.state()->email == kEmail);
        QVERIFY(panelServices.subscribeInfo.state() && panelServices.subscribeInfo.state()->plan.id == 1);

        // Collapsed: avatar letter, e-mail, plan, balance and traffic lines, the bar in orange (80 %).
        QCOMPARE(item(u"avatar"_s)->property("contentItem").value<QQuickItem*>()->property("text").toString(), u"D"_s);
        QCOMPARE(textOf(u"accountEmail"_s), kEmail);
        QCOMPARE(textOf(u"accountPlan"_s), u"Starter"_s);
        QCOMPARE(textOf(u"accountBalanceLine"_s), u"Balance: ¥50.00"_s);
        QCOMPARE(textOf(u"accountTrafficLine"_s), u"Used: 4.00 GB / 5.00 GB"_s);
        QCOMPARE(item(u"usageFill"_s)->property("color").value<QColor>(), QColor::fromRgb(251, 140, 0));
        QVERIFY(!item(u"expandedSection"_s));
        // The demo configuration offers every row.
        for (const char* row : {"ordersButton", "trafficDetailButton", "ticketsButton", "liveChatButton", "websiteButton",
                                "groupButton", "inviteCodeManager", "giftCardManager", "toolsButton", "logoutButton"})
            QVERIFY2(quickItems(window, QString::fromLatin1(row)).size() == 1
                         && quickItems(window, QString::fromLatin1(row)).first()->isVisible(),
                     row);
        checkTextsFit(item(u"profileList"_s));
        shot(u"profile-collapsed-%1"_s.arg(width));

        // Expanded: the expiry date, traffic, the two balances; the commission actions enabled.
        expand();
        QVERIFY(!item(u"accountBalanceLine"_s));
        QCOMPARE(tileValue(u"balanceTile"_s), u"¥50.00"_s);
        QCOMPARE(tileValue(u"commissionTile"_s), u"¥10.50"_s);
        QCOMPARE(textOf(u"expandedTraffic"_s), u"4.00 GB / 5.00 GB"_s);
        QCOMPARE(textOf(u"expiryText"_s), page()->expiryText());
        QVERIFY(QDate::fromString(page()->expiryText(), u"yyyy-MM-dd"_s).isValid());
        QVERIFY(item(u"transferButton"_s)->isEnabled() && item(u"withdrawButton"_s)->isEnabled());
        checkTextsFit(item(u"profileList"_s));
        shot(u"profile-expanded-%1"_s.arg(width));

        // The avatar opens the change of password over the page.
        click(item(u"avatar"_s));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"changePasswordPage"_s, kWait);
    }

    void noCommissionDisablesTheActions()
    {
        account({{"commission_balance", 0}});
        openPage();
        expand();
        QVERIFY(!item(u"transferButton"_s)->isEnabled());
        QVERIFY(!item(u"withdrawButton"_s)->isEnabled());
    }

    void transfer()
    {
        account({{"commission_balance", 1050}});
        openPage();
        expand();
        click(item(u"transferButton"_s));
        QTRY_VERIFY(item(u"transferDialog"_s));
        QCOMPARE(textOf(u"dialogBalance"_s), u"Current commission balance：¥10.50"_s);
        const AppLocalizations& l = appLocalizations();
        // Refused before anything is sent: above the commission, a fraction.
        for (const auto& [typed, refusal] : {std::pair{u"11"_s, l.amountMoreThanBalance()}, std::pair{u"10.5"_s, l.pleaseInputAmount()}}) {
            clearSnack();
            typeInto(inside(u"amountField"_s, u"fieldInput"_s), typed);
            click(item(u"confirmTransfer"_s));
            QTRY_COMPARE(snack(), refusal);
            QVERIFY(item(u"transferDialog"_s));
        }
        QVERIFY(panel->requestsTo("/api/v1/user/transfer").empty());

        // The whole commission in units goes out in cents; the dialog closes and the page reloads.
        clearSnack();
        panel->reset();
        typeInto(inside(u"amountField"_s, u"fieldInput"_s), u"10"_s);
        click(item(u"confirmTransfer"_s));
        QTRY_COMPARE_WITH_TIMEOUT(snack(), l.transferSuccess(), kWait);
        const Json sent = panel->requestsTo("/api/v1/user/transfer");
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY(Json::parse(sent[0]["body"].get<std::string>())["transfer_amount"] == Json(1000));
        QTRY_VERIFY(!item(u"transferDialog"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!page()->isLoading() && item(u"commissionTile"_s), kWait);
        QCOMPARE(tileValue(u"commissionTile"_s), u"¥0.50"_s);
        QCOMPARE(tileValue(u"balanceTile"_s), u"¥60.00"_s);
        QVERIFY(paths(*panel).indexOf(u"/api/v1/user/info"_s) > paths(*panel).indexOf(u"/api/v1/user/transfer"_s));
    }

    void withdraw()
    {
        account({{"commission_balance", 2500}});
        openPage();
        expand();
        panel->reset();
        click(item(u"withdrawButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(item(u"withdrawDialog"_s), kWait);
        // The waiting dialog has closed; the first method is chosen.
        QTRY_VERIFY(!item(u"progressMessage"_s));
        QCOMPARE(item(u"methodField"_s)->property("displayText").toString(), u"Alipay"_s);
        // Blanks only are refused.
        typeInto(inside(u"accountField"_s, u"fieldInput"_s), u"   "_s);
        click(item(u"confirmWithdraw"_s));
        QTRY_COMPARE(snack(), appLocalizations().pleaseInputCollectionAccount());
        clearSnack();
        typeInto(inside(u"accountField"_s, u"fieldInput"_s), u"  alice@pay.test  "_s);
        click(item(u"confirmWithdraw"_s));
        QTRY_COMPARE_WITH_TIMEOUT(snack(), appLocalizations().withdrawSubmit(), kWait);
        const Json sent = panel->requestsTo("/api/v1/user/ticket/withdraw");
        QCOMPARE(sent.size(), std::size_t(1));
        const Json body = Json::parse(sent[0]["body"].get<std::string>());
        QVERIFY(body["withdraw_account"] == Json("alice@pay.test"));
        QVERIFY(body["withdraw_method"] == Json("Alipay"));
        QTRY_VERIFY(!item(u"withdrawDialog"_s));
        QTRY_VERIFY_WITH_TIMEOUT(paths(*panel).lastIndexOf(u"/api/v1/user/info"_s) > paths(*panel).indexOf(u"/api/v1/user/ticket/withdraw"_s), kWait);
    }

    void inviteCodes()
    {
        openPage();
        panel->reset();
        click(inside(u"inviteCodeManager"_s, u"expansionHeader"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 2, kWait);
        QCOMPARE(panel->requestsTo("/api/v1/user/invite/fetch").size(), std::size_t(1));
        auto* box = item(u"inviteCodeManager"_s)->property("model").value<InviteCodeManagerModel*>();
        QVERIFY(box);
        qint64 now = 100'000;
        box->setClock([&now] { return now; });

        // Accepted, then refused within three seconds of it, accepted again after them.
        // A press the loaded window did not see changes nothing, so it is pressed again until the
        // panel got the request; the clock stands still, so a second press that was seen is refused.
        const auto saves = [&] { return panel->requestsTo("/api/v1/user/invite/save").size(); };
        for (int round = 0; round < 5 && saves() == 0; ++round) {
            click(item(u"createInviteCode"_s));
            (void)QTest::qWaitFor([&] { return saves() > 0; }, 2000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(saves(), std::size_t(1), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 3, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), appLocalizations().createInviteCodeSuccess(), kWait);
        clearSnack();
        now += 2000;
        // A refused press changes nothing, so it may be pressed again until the window saw it.
        for (int round = 0; round < 5 && snack() != appLocalizations().createInviteCodeBusy(); ++round) {
            click(item(u"createInviteCode"_s));
            (void)QTest::qWaitFor([&] { return snack() == appLocalizations().createInviteCodeBusy(); }, 2000);
        }
        QTRY_COMPARE(snack(), appLocalizations().createInviteCodeBusy());
        QCOMPARE(panel->requestsTo("/api/v1/user/invite/save").size(), std::size_t(1));
        clearSnack();
        now += 1000;
        click(item(u"createInviteCode"_s));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 4, kWait);
        QCOMPARE(panel->requestsTo("/api/v1/user/invite/save").size(), std::size_t(2));

        // Closing and opening again fetches nothing.
        const auto fetches = panel->requestsTo("/api/v1/user/invite/fetch").size();
        QQuickItem* header = inside(u"inviteCodeManager"_s, u"expansionHeader"_s);
        click(header);
        QTRY_VERIFY(!box->isExpanded());
        click(header);
        QTRY_COMPARE(rows(), 4);
        QCOMPARE(panel->requestsTo("/api/v1/user/invite/fetch").size(), fetches);

        // A copy puts the invitation link with the code on the clipboard.
        clearSnack();
        QQuickItem* first = visibleItem(window, u"inviteCodeRow"_s);
        QList<QQuickItem*> codeText;
        orvtest::collectItems(first, u"inviteCode"_s, codeText);
        const QString code = codeText.first()->property("text").toString();
        QList<QQuickItem*> copy;
        orvtest::collectItems(first, u"copyInviteCode"_s, copy);
        click(copy.first());
        QTRY_COMPARE(snack(), appLocalizations().copyInviteCodeSuccess());
        QCOMPARE(QGuiApplication::clipboard()->text(), panelServices.config.cachedRemoteConfig->InviteLink + code);
        shot(u"profile-invite-800"_s);
    }

    void giftCard()
    {
        openPage();
        const bool notified = panelServices.paymentSuccess.state();
        click(inside(u"giftCardManager"_s, u"expansionHeader"_s));
        QTRY_VERIFY(item(u"giftCardField"_s));
        panel->reset();
        typeInto(item(u"giftCardField"_s), u"  GIFT-DEMO-2024 "_s);
        click(item(u"redeemButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(snack(), appLocalizations().redeemGiftCardSuccess(), kWait);
        const Json sent = panel->requestsTo("/api/v1/user/redeemgiftcard");
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY(Json::parse(sent[0]["body"].get<std::string>())["giftcard"] == Json("GIFT-DEMO-2024"));
        QTRY_VERIFY_WITH_TIMEOUT(!page()->isLoading() && item(u"giftCardField"_s), kWait);
        QCOMPARE(textOf(u"giftCardField"_s), QString());
        QCOMPARE(panelServices.paymentSuccess.state(), !notified);
        QTRY_VERIFY_WITH_TIMEOUT(paths(*panel).lastIndexOf(u"/api/v1/user/info"_s) > paths(*panel).indexOf(u"/api/v1/user/redeemgiftcard"_s), kWait);
        shot(u"profile-giftcard-800"_s);

        // The second time the panel refuses; its text shows and the code stays.
        clearSnack();
        typeInto(item(u"giftCardField"_s), u"GIFT-DEMO-2024"_s);
        click(item(u"redeemButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(snack().contains(u"The gift card has been used"_s), kWait);
        QCOMPARE(textOf(u"giftCardField"_s), u"GIFT-DEMO-2024"_s);
        QCOMPARE(panelServices.paymentSuccess.state(), !notified);
    }

    void logout()
    {
        Preferences::instance().setBool(Preferences::kAutoLogin, true);
        QVERIFY(run(Preferences::instance().setString(Preferences::kEmail, kEmail)).value.value_or(false));
        openPage();
        click(item(u"logoutButton"_s));
        QTRY_VERIFY(item(u"logoutDialog"_s));
        click(item(u"confirmLogout"_s));
        QTRY_VERIFY_WITH_TIMEOUT(depth() == 1 && top() && top()->objectName() == u"loginPage"_s, kWait);
        QVERIFY(!panelServices.api.token());
        QCOMPARE(Preferences::instance().getBool(Preferences::kAutoLogin), std::optional<bool>(false));
        QCOMPARE(run(Preferences::instance().getString(Preferences::kEmail)).value.value_or(std::nullopt), std::optional<QString>(kEmail));
    }
};

QTEST_MAIN(TstProfileWindow)
#include "tst_AccountPageWindow.moc"
