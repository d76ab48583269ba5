// The dashboard subscription card: its texts and button rules for any record and moment, and its
// fetches against the demo panel process (account and subscription, plan detail for renewal).
#include "PanelScreenTestSupport.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/PanelValues.h"
#include "screens/panel/subscription/SubscriptionCardViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"

#include <QDateTime>
#include <QSignalSpy>

#include <cstring>
#include <new>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

// 1024 * 1024 * 1024 bytes: the card's "GB" is this binary unit, so a 100 * kGiB allowance reads
// as "100.00 GB".
constexpr qint64 kGiB = 1073741824;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
// A fixed "now" in seconds.
constexpr qint64 kNow = 1'750'000'000;

// Builds a record relative to kNow. expiresIn is an offset in seconds, negative for a past expiry,
// and nullopt leaves expired_at unset, which the card treats as no expiry. A planId of 0 stands
// for having no plan and is what brings up the buy button.
SubscribeInfo subscription(std::optional<qint64> expiresIn, double usedRatio, qint64 total = 100 * kGiB,
                           qint64 planId = 1)
{
    SubscribeInfo info;
    info.plan.id = planId;
    info.plan.name = planId ? u"Starter"_s : u"未知套餐"_s;
    if (expiresIn)
        info.expired_at = kNow + *expiresIn;
    info.transfer_enable = total;
    // Half of the used bytes go to u, and d takes the rest by subtraction, so u + d is exactly the
    // truncated used amount even when halving rounds down. With 100 GiB and a ratio of 0.5, u and
    // d are 25 GiB each.
    info.u = qint64(double(total) * usedRatio / 2);
    info.d = qint64(double(total) * usedRatio) - info.u;
    info.reset_day = 12;
    return info;
}

} // namespace

// Two groups of tests share this class. The first feeds records straight into a card with a fixed
// clock and needs no network; the second signs in to the one demo panel process that initTestCase
// starts, and signIn resets that process so that no test sees another's faults.
class TstSubscriptionCard : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;

    // The demo account signed in on a panel client of the test's own, with the containers the
    // card publishes to.
    struct DemoAccount {
        // The order of these members matters. The client keeps a pointer to the timers, and config
        // and subscribeInfo are built on the client, so each must come after what it uses and be
        // destroyed before it. The structured bindings in the tests below also take their names by
        // this order.
        QtTimerSource timers;
        ApiService api{ApiService::Options{.timers = &timers}};
        // The remote configuration whose selected host the client follows.
        ConfigService config{api};
        SubscribeInfoNotifier subscribeInfo{api};
        UserInfoNotifier userInfo;
        // A card over them, on the wall clock.
        SubscriptionCardDeps card()
        {
            // The card gets plain pointers into this account, so the account has to be declared
            // before the card in a test and outlive it. No ports are passed, as these tests never
            // press the action button.
            return SubscriptionCardDeps{.api = &api, .subscribeInfo = &subscribeInfo, .userInfo = &userInfo,
                                        .nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); }};
        }
    };
    // Returns true only when the login came back without an error. The host is selected before the
    // login because the request needs the demo panel's address to go to.
    bool signIn(DemoAccount& account)
    {
        panel->reset(true);
        selectHost(account.api, account.config, panel->base());
        return !run(account.api.login(u"demo@orvane.test"_s, u"demo-password"_s)).error;
    }

    // A card that never fetches: it has no client or containers, start() is not called, and
    // setRecords supplies what a fetch would have. ports may stay null unless the test presses the
    // button.
    std::unique_ptr<SubscriptionCardViewModel> card(const SubscribeInfo& info, RecordingCardPorts* ports = nullptr)
    {
        auto vm = std::make_unique<SubscriptionCardViewModel>();
        // The card's clock is in milliseconds while kNow and the records' expired_at are in
        // seconds, hence the factor of 1000.
        vm->setDeps(SubscriptionCardDeps{.ports = ports, .nowMs = [] { return kNow * 1000; }});
        vm->setRecords(UserInfo{.email = u"alice@mail.example.com"_s}, info);
        return vm;
    }

private slots:
    void initTestCase()
    {
        // The language is loaded before any data function runs, since texts_data copies catalog
        // texts into its rows and texts compares the reset line with an English literal.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        // A failure here makes Qt Test skip all the test functions, so none runs against a panel
        // that did not come up.
        QVERIFY(panel->port() > 0);
    }

    void maskEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("masked");
        QTest::newRow("three labels") << u"alice@mail.example.com"_s << u"a****l.example.com"_s;
        QTest::newRow("two labels") << u"demo@orvane.test"_s << u"d****e.test"_s;
        QTest::newRow("no dot") << u"bob@localhost"_s << u"b****t"_s;
        // An empty side adds nothing of its own, but the stars stay.
        QTest::newRow("empty local name") << u"@example.com"_s << u"****e.com"_s;
        QTest::newRow("empty domain") << u"bob@"_s << u"b****"_s;
        // Text without exactly one at sign is not taken for an address and comes back unchanged.
        QTest::newRow("no at sign") << u"not-an-address"_s << u"not-an-address"_s;
        QTest::newRow("two at signs") << u"a@b@c.com"_s << u"a@b@c.com"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void maskEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, masked);
        QCOMPARE(SubscriptionCardViewModel::maskEmail(email), masked);
    }

    void emailMaskToggles()
    {
        auto vm = card(subscription(30 * kDay, 0.1));
        QCOMPARE(vm->emailText(), u"a****l.example.com"_s);
        vm->toggleEmailMask();
        QCOMPARE(vm->emailText(), u"alice@mail.example.com"_s);
    }

    // What the rows pin down: renew goes by whole days left, and 5 still brings it up while 6 does
    // not. The tone is primary at 70%, orange at 80% and 90%, and error at 95%. The reset row
    // shows only with an expiry and without a renew button.
    void texts_data()
    {
        QTest::addColumn<QVariant>("expiresIn"); // seconds from now, or invalid for none
        QTest::addColumn<double>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<QString>("button");      // buttonKind
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("pill");         // "date", or the catalog text
        QTest::addColumn<bool>("pillWarning");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("resetRow");
        const auto& l = appLocalizations();
        // 5.5 days ahead counts as 5: the part day is dropped, not rounded up.
        const QString soon5 = l.remainingDaysPrefix() + u"5"_s + l.remainingDaysSuffix();
        QTest::newRow("no plan, no expiry") << QVariant() << 0.0 << qint64(0) << qint64(0) << u"buy"_s << l.buyPlan()
                                            << l.noExpired() << true << u"primary"_s << false;
        QTest::newRow("healthy") << QVariant(30 * kDay) << 0.5 << 100 * kGiB << qint64(1) << QString() << QString()
                                 << u"date"_s << false << u"primary"_s << true;
        QTest::newRow("exactly 70%") << QVariant(30 * kDay) << 0.7 << 100 * kGiB << qint64(1) << QString()
                                     << QString() << u"date"_s << false << u"primary"_s << true;
        QTest::newRow("exactly 80%, 10 days") << QVariant(10 * kDay) << 0.8 << 100 * kGiB << qint64(1) << u"reset"_s
                                              << l.buyResetPackage() << u"date"_s << false << u"orange"_s << true;
        QTest::newRow("exactly 90%") << QVariant(30 * kDay) << 0.9 << 100 * kGiB << qint64(1) << u"reset"_s
                                     << l.buyResetPackage() << u"date"_s << false << u"orange"_s << true;
        QTest::newRow("95%") << QVariant(30 * kDay) << 0.95 << 100 * kGiB << qint64(1) << u"reset"_s
                             << l.buyResetPackage() << u"date"_s << false << u"error"_s << true;
        // With a total of 0 there is no ratio to compute; the card has to fall back to zero
        // progress and the primary tone instead of dividing.
        QTest::newRow("no allowance") << QVariant(30 * kDay) << 0.0 << qint64(0) << qint64(1) << QString()
                                      << QString() << u"date"_s << false << u"primary"_s << true;
        // Without an expiry heavy use offers no reset package, yet the traffic tone still turns to
        // error: the button and the tone are decided separately.
        QTest::newRow("no expiry, 95%") << QVariant() << 0.95 << 100 * kGiB << qint64(1) << QString() << QString()
                                        << l.noExpired() << true << u"error"_s << false;
        QTest::newRow("23 hours ahead") << QVariant(23 * kHour) << 0.1 << 100 * kGiB << qint64(1) << u"renew"_s
                                        << l.todayExpired() << u"date"_s << true << u"primary"_s << false;
        // 23 hours either side of now drops to 0 whole days, so the button still says it expires
        // today, while the pill compares the exact moment and already says expired. At 25 hours
        // past the count is -1 and the button text changes too.
        QTest::newRow("23 hours past") << QVariant(-23 * kHour) << 0.1 << 100 * kGiB << qint64(1) << u"renew"_s
                                       << l.todayExpired() << l.expired() << true << u"primary"_s << false;
        QTest::newRow("25 hours past") << QVariant(-25 * kHour) << 0.1 << 100 * kGiB << qint64(1) << u"renew"_s
                                       << l.alreadyExpired() << l.expired() << false << u"primary"_s << false;
        QTest::newRow("6.5 days ahead") << QVariant(6 * kDay + 12 * kHour) << 0.5 << 100 * kGiB << qint64(1)
                                        << QString() << QString() << u"date"_s << false << u"primary"_s << true;
        QTest::newRow("5.5 days ahead") << QVariant(5 * kDay + 12 * kHour) << 0.5 << 100 * kGiB << qint64(1)
                                        << u"renew"_s << soon5 << u"date"_s << true << u"primary"_s << false;
        // Renewal wins over the reset package when both would apply.
        QTest::newRow("expired, 95% used") << QVariant(-3 * kDay) << 0.95 << 100 * kGiB << qint64(1) << u"renew"_s
                                           << l.alreadyExpired() << l.expired() << false << u"error"_s << false;
    }
    void texts()
    {
        QFETCH(QVariant, expiresIn);
        QFETCH(double, used);
        QFETCH(qint64, total);
        QFETCH(qint64, planId);
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QString, pill);
        QFETCH(bool, pillWarning);
        QFETCH(QString, tone);
        QFETCH(bool, resetRow);
        // An invalid variant becomes nullopt. An offset of 0 could not stand for "none", as it
        // would mean a record expiring at this very moment.
        const SubscribeInfo info = subscription(
            expiresIn.isValid() ? std::optional<qint64>(expiresIn.toLongLong()) : std::nullopt, used, total, planId);
        auto vm = card(info);
        QCOMPARE(vm->buttonKind(), button);
        QCOMPARE(vm->buttonLabel(), label);
        QCOMPARE(vm->buttonTone(), button == u"renew"_s ? u"error"_s : u"primary"_s);
        // The expected date is worked out here in local time, so the rows hold in any time zone.
        // expired_at is read only for "date" rows, and each of those sets an expiry.
        const QString expectedPill = pill == u"date"_s
            ? QDateTime::fromSecsSinceEpoch(*info.expired_at).toLocalTime().toString(u"yyyy-MM-dd"_s)
            : pill;
        QCOMPARE(vm->expiryText(), expectedPill);
        QCOMPARE(vm->pillWarning(), pillWarning);
        QCOMPARE(vm->trafficTone(), tone);
        QCOMPARE(vm->showResetRow(), resetRow);
        if (resetRow)
            QCOMPARE(vm->resetText(), u"Traffic will reset in 12 days"_s);
        // This checks only how the two amounts are joined; the number format has its own test
        // below.
        QCOMPARE(vm->trafficText(), SubscriptionCardViewModel::gigabytes(info.u + info.d) + u" / "_s
                                        + SubscriptionCardViewModel::gigabytes(total));
        if (total == 0)
            QCOMPARE(vm->progress(), 0.0);
    }

    void planNameFallsBackOnlyWhenEmpty()
    {
        SubscribeInfo info = subscription(std::nullopt, 0, 0, 0);
        info.plan = Plan::empty();
        auto vm = card(info);
        QCOMPARE(vm->planName(), Plan::empty().name.isEmpty() ? appLocalizations().noSubscription() : Plan::empty().name);
        info.plan.name.clear();
        // Setting records again on a living card must replace the old texts, not just fill them
        // the first time.
        vm->setRecords(UserInfo{}, info);
        QCOMPARE(vm->planName(), appLocalizations().noSubscription());
    }

    void trafficIsShownInGigabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"0.00 GB"_s;
        // 12.5 * 1073741824 is 13421772800, a whole number a double holds exactly, so the
        // conversion loses nothing.
        QTest::newRow("12.5") << qint64(12.5 * double(kGiB)) << u"12.50 GB"_s;
        QTest::newRow("1 byte") << qint64(1) << u"0.00 GB"_s;
    }
    void trafficIsShownInGigabytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SubscriptionCardViewModel::gigabytes(bytes), text);
    }

    void buyOpensThePlansPage()
    {
        // Declared before the card, which keeps a pointer to it, so that it is destroyed after the
        // card.
        RecordingCardPorts ports;
        auto vm = card(subscription(std::nullopt, 0, 0, 0), &ports);
        vm->pressAction();
        int plans = -1;
        // The page is opened by its index in the navigation items, so the expected index is looked
        // up by label and the test does not depend on the order of the entries.
        for (int i = 0; i < ports.items.size(); ++i)
            if (ports.items[i].label == PageLabel::plans && plans < 0)
                plans = i;
        QCOMPARE(ports.pages, QList<int>{plans});
        // Without a plans entry nothing happens.
        ports.items.removeAt(plans);
        vm->pressAction();
        QCOMPARE(ports.pages.size(), 1);
    }

    // --- against the panel ---------------------------------------------------------------

    void fetchPublishesTheAccount()
    {
        DemoAccount account;
        QVERIFY(signIn(account));
        auto& [timers, api, config, subscribeInfo, userInfo] = account;
        SubscriptionCardViewModel vm;
        vm.setDeps(account.card());
        // A card counts as loading even before start(), so the wait below cannot pass until the
        // first fetch has ended.
        QVERIFY(vm.isLoading());
        vm.start();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), 10000);
        QVERIFY(!vm.hasError());
        QCOMPARE(vm.emailText(), u"d****e.test"_s);
        QCOMPARE(vm.planName(), u"Starter"_s);
        QCOMPARE(vm.trafficText(), u"4.00 GB / 100.00 GB"_s);
        // 4 of 100 GB is far below the reset package's threshold, and the empty kind also shows
        // that the demo expiry is not near enough for renewal.
        QCOMPARE(vm.buttonKind(), QString());
        QVERIFY(vm.showResetRow());
        QCOMPARE(userInfo.state()->email, u"demo@orvane.test"_s);
        QCOMPARE(subscribeInfo.state()->plan.id, 1);

        // A failure shows the error view and keeps what the containers hold.
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"body", "{}"}});
        // Attached after the first successful fetch, so it counts only what the failing refresh
        // publishes, which must be nothing.
        QSignalSpy subscribeChanges(&subscribeInfo, &SubscribeInfoNotifier::changed);
        vm.refresh();
        // refresh() has to raise the loading flag before it returns; otherwise the next wait would
        // pass at once on the state of the earlier fetch.
        QVERIFY(vm.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), 10000);
        QVERIFY(vm.hasError());
        QCOMPARE(subscribeChanges.size(), 0);
        QCOMPARE(subscribeInfo.state()->plan.id, 1);

        // Renewal fetches the plan detail.
        panel->reset();
        vm.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading() && !vm.hasError(), 10000);
        QSignalSpy ready(&vm, &SubscriptionCardViewModel::planDetailReady);
        QSignalSpy snack(&vm, &SubscriptionCardViewModel::snackBar);
        // run() returns once the call has finished, so the spies can be read straight away without
        // a timed wait.
        run(asDone(vm.openPlanDetail()));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().value<PlanDetailValue>().name(), u"Starter"_s);
        QVERIFY(!vm.planInfoLoading());
        panel->fault({{"path", "/api/v1/user/plan/fetch"}, {"status", 500}, {"body", "{}"}});
        run(asDone(vm.openPlanDetail()));
        // The count is still the one from the successful call: a failed fetch reports through the
        // snack bar alone, and the loading flag drops on this path as well.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(snack.size(), 1);
        QVERIFY(snack.first().first().toString().startsWith(appLocalizations().gettingPlanInfoFailed() + u": "_s));
        QVERIFY(!snack.first().first().toString().contains(u"Exception: "_s));
        QVERIFY(!vm.planInfoLoading());
    }

    // The card goes (its home screen replaced after a payment) while its fetch is on the way:
    // the records still reach the containers, and nothing of the card is touched.
    void cardGoneDuringItsFetch()
    {
        DemoAccount account;
        QVERIFY(signIn(account));
        auto& [timers, api, config, subscribeInfo, userInfo] = account;
        // The delay holds the subscription answer back long enough for the card to be destroyed
        // while the request is open.
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"delay_ms", 300}, {"times", 1}});
        // Made in storage of the test's own, which is scribbled over once the card is gone: a
        // read of the gone card finds no pointer that still works.
        alignas(SubscriptionCardViewModel) unsigned char storage[sizeof(SubscriptionCardViewModel)];
        // Placement new leaves the lifetime to the test: nothing destroys this card except the
        // explicit destructor call below.
        auto* vm = new (storage) SubscriptionCardViewModel;
        vm->setDeps(account.card());
        vm->start();
        // Waiting until the panel has seen the request proves the fetch is under way; destroying
        // the card earlier could mean that it was never sent.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->requestsTo("/api/v1/user/getSubscribe").empty(), 10000);
        vm->~SubscriptionCardViewModel();
        std::memset(storage, 0xa5, sizeof storage);
        // The late answer must still be published, so the code that finishes the fetch may use the
        // containers but not the card.
        QTRY_VERIFY_WITH_TIMEOUT(subscribeInfo.state().has_value(), 10000);
        QCOMPARE(subscribeInfo.state()->plan.id, 1);
        // Read without a wait of its own: the user record has to be in place by the time the
        // subscription is.
        QCOMPARE(userInfo.state()->email, u"demo@orvane.test"_s);
    }
};

// Supplies main() with an application object and runs the private slots. The class with Q_OBJECT
// lives in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TstSubscriptionCard)
#include "tst_SubscriptionCard.moc"
