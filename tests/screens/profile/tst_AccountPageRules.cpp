// The account page's rules: money and traffic texts, the usage colour bands at their edges, the
// expiry text, colour and tap for every kind of subscription, the rows the remote configuration
// offers, the transfer amount check, the invitation link, and the guard of repeated presses.
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "model/PressGuard.h"
#include "screens/panel/profile/ProfileRules.h"
#include "services/ApiService.h"

#include <QDateTime>
#include <QTest>

using namespace orv;
using namespace orv::profile;
using namespace Qt::StringLiterals;

namespace {

// A fixed instant in milliseconds, in June 2025, so that the expiry results do not depend on when
// the test runs.
constexpr qint64 kNowMs = 1'750'000'000'000;
constexpr qint64 kGiB = 1073741824;

// The expiry is in seconds, and nullopt means that the plan never ends. The plan name is set even
// for id 0, so "no plan" has to be recognised by the id.
SubscribeInfo subscription(qint64 planId, std::optional<qint64> expiredAt)
{
    SubscribeInfo info;
    info.plan.id = planId;
    info.plan.name = u"Starter"_s;
    info.expired_at = expiredAt;
    return info;
}

} // namespace

// Most tests are tables: the _data slot lists the cases and the slot of the same name runs once
// per row. The rules are plain functions of their arguments, so no panel, page or real waiting is
// involved.
class TstProfileRules : public QObject {
    Q_OBJECT

private slots:
    // The expected expiry texts are written out in English, so this language must be loaded before
    // any row is built.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    // The formatting functions run while the table is being built; texts() only compares the
    // finished strings. Prices are passed in cents, so 1234 becomes 12.34.
    void texts_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("price") << formatPrice(1234) << u"¥12.34"_s;
        QTest::newRow("cents") << formatPrice(5) << u"¥0.05"_s;
        QTest::newRow("zero") << formatPrice(0) << u"¥0.00"_s;
        QTest::newRow("commission") << formatPrice(1050) << u"¥10.50"_s;
        QTest::newRow("negative") << formatPrice(-250) << u"¥-2.50"_s;
        SubscribeInfo info;
        info.u = kGiB;
        // Multiplying first keeps the half: this is 1.5 GiB, whereas 3 / 2 on its own would be 1
        // in integers. With the 1 GiB in u the total shown is 2.50.
        info.d = kGiB * 3 / 2;
        info.transfer_enable = 100 * kGiB;
        QTest::newRow("traffic") << trafficText(info) << u"2.50 GB / 100.00 GB"_s;
        QTest::newRow("no allowance") << trafficText(SubscribeInfo{}) << u"0.00 GB / 0.00 GB"_s;
        // The time is built in local time and expected in local time, so the row holds in any time
        // zone.
        QTest::newRow("invite time") << inviteCreatedText(QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toSecsSinceEpoch())
                                     << u"2025-03-07 09:05"_s;
    }
    void texts()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // The upper edges belong to the lower band: exactly 0.7 is still "primary" and exactly 0.9
    // still "orange".
    void usageBands_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("allowance");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("tone");
        // A zero allowance must give 0 and not a division by zero, even though something was used.
        QTest::newRow("no allowance") << qint64(5) << qint64(0) << 0.0 << u"primary"_s;
        QTest::newRow("70 %") << qint64(70) << qint64(100) << 0.7 << u"primary"_s;
        QTest::newRow("71 %") << qint64(71) << qint64(100) << 0.71 << u"orange"_s;
        QTest::newRow("90 %") << qint64(90) << qint64(100) << 0.9 << u"orange"_s;
        QTest::newRow("91 %") << qint64(91) << qint64(100) << 0.91 << u"error"_s;
        // 250 of 100 would be 2.5; the progress is capped at 1.0.
        QTest::newRow("above") << qint64(250) << qint64(100) << 1.0 << u"error"_s;
    }
    void usageBands()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, allowance);
        QFETCH(double, progress);
        QFETCH(QString, tone);
        SubscribeInfo info;
        info.d = used;
        info.transfer_enable = allowance;
        QCOMPARE(progressOf(info), progress);
        QCOMPARE(usageTone(progressOf(info)), tone);
    }

    void expiry_data()
    {
        QTest::addColumn<std::optional<SubscribeInfo>>("info");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<int>("tap");
        // The record counts in seconds while the functions under test take milliseconds.
        const qint64 now = kNowMs / 1000;
        // Computed in local time instead of written out, because the calendar date of this instant
        // depends on the time zone.
        const QString future = QDateTime::fromSecsSinceEpoch(now + 86400).toString(u"yyyy-MM-dd"_s);
        QTest::newRow("no record") << std::optional<SubscribeInfo>() << u"Please buy a plan"_s << u"primary"_s << true
                                   << int(ExpiryTap::toPlans);
        // Plan id 0 decides even with an expiry in the future. Text and tap match the row without
        // a record; only the tone differs.
        QTest::newRow("no plan") << std::optional(subscription(0, now + 86400)) << u"Please buy a plan"_s
                                 << u"secondary"_s << true << int(ExpiryTap::toPlans);
        QTest::newRow("never") << std::optional(subscription(1, std::nullopt)) << u"Infinite"_s << u"primary"_s << true
                               << int(ExpiryTap::planDetail);
        QTest::newRow("expired") << std::optional(subscription(1, now - 60)) << u"Expired!"_s << u"error"_s << true
                                 << int(ExpiryTap::planDetail);
        // A running plan is the one case here that shows a date and does not react to a tap.
        QTest::newRow("running") << std::optional(subscription(1, now + 86400)) << future << u"secondary"_s << false
                                 << int(ExpiryTap::nothing);
    }
    // All four functions get the same record and the same instant, so text, tone and tap are
    // checked to agree with each other.
    void expiry()
    {
        QFETCH(std::optional<SubscribeInfo>, info);
        QFETCH(QString, text);
        QFETCH(QString, tone);
        QFETCH(bool, tappable);
        QFETCH(int, tap);
        QCOMPARE(formatExpiredAt(info, kNowMs), text);
        QCOMPARE(expiryTone(info, kNowMs), tone);
        QCOMPARE(expiryTappable(info, kNowMs), tappable);
        QCOMPARE(int(expiryTap(info, kNowMs)), tap);
    }

    // Without a configuration the traffic details and tickets are still offered, while the rows
    // that depend on configured values stay hidden.
    void supportRowsFollowTheConfiguration()
    {
        const SupportRows none = supportRows(std::nullopt);
        QVERIFY(none.trafficDetail && none.tickets);
        QVERIFY(!none.liveChat && !none.website && !none.group && !none.giftCard);

        RemoteConfig config;
        // The two flags are not read alike: 2 still shows the traffic details, but the same value
        // in exchange does not show gift cards.
        config.TrafficDetails = 2;
        config.OnlineTicket = 0;
        config.exchange = 2;
        config.crisp = u"site"_s;
        config.host_source = u"https://orvane.test/"_s;
        SupportRows rows = supportRows(config);
        QVERIFY(rows.trafficDetail && !rows.tickets && rows.liveChat && rows.website && !rows.group);
        QVERIFY(!rows.giftCard); // only 1 offers gift cards
        // Nothing else changes between the two calls, so the gift card row appears because of this
        // value alone.
        config.exchange = 1;
        QVERIFY(supportRows(config).giftCard);
    }

    void linkAddresses_data()
    {
        QTest::addColumn<bool>("hasConfig");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("result");
        QTest::newRow("no configuration") << false << u"website"_s << u"无法获取配置信息"_s;
        QTest::newRow("website") << true << u"website"_s << u"https://orvane.test/"_s;
        QTest::newRow("no group") << true << u"group"_s << u"无法获取群组地址"_s;
        QTest::newRow("other") << true << u"mail"_s << u"未知的链接类型"_s;
    }
    void linkAddresses()
    {
        QFETCH(bool, hasConfig);
        QFETCH(QString, type);
        QFETCH(QString, result);
        RemoteConfig config;
        config.host_source = u"https://orvane.test/"_s;
        QString got;
        // Failures are thrown, not returned. Catching the text lets one result column hold both
        // addresses and error messages.
        try {
            got = linkAddress(hasConfig ? std::optional(config) : std::nullopt, type);
        } catch (const PanelFailure& failure) {
            got = failure.text();
        }
        QCOMPARE(got, result);
        // An empty address counts as missing: it must throw and not come back as an empty link.
        config.host_source.clear();
        QVERIFY_THROWS_EXCEPTION(PanelFailure, linkAddress(config, u"website"_s));
    }

    // The typed amount is in whole units and the commission in cents: "10" becomes 1000, which
    // 1050 covers, while "11" becomes 1100 and is refused. Equality is allowed.
    void transferAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("commission");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("whole commission") << u"10"_s << qint64(1050) << qint64(1000) << QString();
        QTest::newRow("exactly all") << u"10"_s << qint64(1000) << qint64(1000) << QString();
        QTest::newRow("blanks around") << u" 3 "_s << qint64(1050) << qint64(300) << QString();
        QTest::newRow("above") << u"11"_s << qint64(1050) << qint64(0) << u"amountMoreThanBalance"_s;
        // Refused for its form, not its size: 10.5 would be exactly the 1050 available, but only
        // whole amounts are accepted.
        QTest::newRow("fraction") << u"10.5"_s << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
        QTest::newRow("zero") << u"0"_s << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
        QTest::newRow("negative") << u"-3"_s << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
        QTest::newRow("empty") << QString() << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
        QTest::newRow("letters") << u"ten"_s << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
        QTest::newRow("no commission") << u"1"_s << qint64(0) << qint64(0) << u"amountMoreThanBalance"_s;
        QTest::newRow("negative commission") << u"1"_s << qint64(-150) << qint64(0) << u"amountMoreThanBalance"_s;
        // Far beyond any balance: refused, and never multiplied past the integer range.
        QTest::newRow("huge") << u"92233720368547758"_s << qint64(1050) << qint64(0) << u"amountMoreThanBalance"_s;
        // Twenty digits do not fit a qint64, so this is refused as unreadable input. The row
        // before still fits and is therefore refused as more than the balance.
        QTest::newRow("overflow") << u"99999999999999999999"_s << qint64(1050) << qint64(0) << u"pleaseInputAmount"_s;
    }
    void transferAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, commission);
        QFETCH(qint64, cents);
        QFETCH(QString, refusal);
        const TransferCheck check = checkTransfer(typed, commission);
        QCOMPARE(check.cents.value_or(0), cents);
        QCOMPARE(check.refusal, refusal);
        // The table writes 0 for refused amounts, so this line tells a missing value from a real
        // zero: an amount is present exactly when there is no refusal.
        QCOMPARE(check.cents.has_value(), refusal.isEmpty());
    }

    void inviteLinks()
    {
        RemoteConfig config;
        config.InviteLink = u"https://orvane.test/#/register?code="_s;
        QCOMPARE(inviteText(config, u"ABC"_s), u"https://orvane.test/#/register?code=ABC"_s);
        // With no link configured the bare code is still useful and is returned alone. Only a
        // missing configuration is an error.
        config.InviteLink.clear();
        QCOMPARE(inviteText(config, u"ABC"_s), u"ABC"_s);
        // A try block instead of the throwing macro, because the message is checked as well as the
        // type. QFAIL is reached only if nothing was thrown.
        try {
            (void)inviteText(std::nullopt, u"ABC"_s);
            QFAIL("copied without a configuration");
        } catch (const PanelFailure& failure) {
            QCOMPARE(failure.text(), appLocalizations().cannotGetConfigError());
        }
    }

    void pressGuard()
    {
        qint64 now = 10'000;
        // The guard reads the time through the lambda, which captures now by reference, so adding
        // to now moves its clock without waiting.
        PressGuard guard(3000, [&now] { return now; });
        QVERIFY(guard.pass());
        now += 2000;
        QVERIFY(!guard.pass()); // refused presses do not move the window
        now += 999;
        QVERIFY(!guard.pass());
        // Now at 13,000, exactly 3000 after the accepted press at 10,000, so the edge itself
        // passes. Had the refusal at 12,999 restarted the window, this press would be refused.
        now += 1;
        QVERIFY(guard.pass());
    }
};

// These rules need no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TstProfileRules)
#include "tst_AccountPageRules.moc"
