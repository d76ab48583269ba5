// The purchase path's arithmetic and texts for any input: prices and per-month texts, coupons,
// handling fees, traffic and byte formats, plan contents, order labels, and who may buy the
// traffic-reset package.
#include "l10n/AppLocalizations.h"
#include "screens/panel/purchase/PlanDetailViewModel.h"
#include "screens/panel/purchase/PurchaseRules.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;
using namespace orv::purchase;
using namespace Qt::StringLiterals;

// Calls the purchase helpers directly and compares their results with literal expected values,
// with no window, panel or network. Qt Test runs each slot once for each row of the slot named
// like it with "_data" added. QFETCH finds a column by its name and type, so a column renamed or
// retyped in one slot must change in the other too. Expected labels are the English ones, so they
// depend on the locale loaded before the first case.
class TstPurchaseRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. The parsed tag is dereferenced, so "en" must
    // stay a tag that fromTag accepts.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void prices_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("absolute");
        QTest::newRow("1990") << qint64(1990) << u"¥19.90"_s << u"¥19.90"_s;
        QTest::newRow("5") << qint64(5) << u"¥0.05"_s << u"¥0.05"_s;
        QTest::newRow("0") << qint64(0) << u"¥0.00"_s << u"¥0.00"_s;
        // The minus stands between the currency sign and the digits; the absolute form drops it.
        QTest::newRow("-500") << qint64(-500) << u"¥-5.00"_s << u"¥5.00"_s;
    }
    void prices()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, price);
        QFETCH(QString, absolute);
        QCOMPARE(formatPrice(cents), price);
        QCOMPARE(formatAbsPrice(cents), absolute);
    }

    void perMonth_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("text");
        QTest::newRow("yearly 12000") << qint64(12000) << 12 << u"¥10.00/Monthly"_s;
        // 2800 / 3 is 933.33 cents, shown as ¥9.33.
        QTest::newRow("quarterly 2800") << qint64(2800) << 3 << u"¥9.33/Monthly"_s;
        QTest::newRow("monthly 1000") << qint64(1000) << 1 << u"¥10.00/Monthly"_s;
    }
    void perMonth()
    {
        QFETCH(qint64, cents);
        QFETCH(int, months);
        QFETCH(QString, text);
        QCOMPARE(perMonthText(cents, months), text);
    }

    // Type 1 takes a number of cents off, type 2 a percentage. The description depends on the
    // coupon alone, and for a percentage it names what is left to pay: 15 off reads 85折.
    void coupons_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("discounted");
        QTest::addColumn<QString>("description");
        // 1500 - 2000 would be -500, so the price stops at 0, while the description still names
        // the full ¥20.00.
        QTest::newRow("fixed below zero") << QByteArray(R"({"type":1,"value":2000})") << qint64(1500) << qint64(0)
                                          << u"-¥20.00"_s;
        QTest::newRow("fixed") << QByteArray(R"({"type":1,"value":500})") << qint64(1000) << qint64(500) << u"-¥5.00"_s;
        // 85 % of 999 is 849.15, which rounds to 849.
        QTest::newRow("percent rounds down") << QByteArray(R"({"type":2,"value":15})") << qint64(999) << qint64(849)
                                             << u"85折"_s;
        // Half of 5 is 2.5 and 3 is left to pay. Rounding the discount up instead would leave 2.
        QTest::newRow("percent half away from zero") << QByteArray(R"({"type":2,"value":50})") << qint64(5) << qint64(3)
                                                     << u"50折"_s;
        QTest::newRow("percent as text") << QByteArray(R"({"type":"2","value":"10"})") << qint64(1000) << qint64(900)
                                         << u"90折"_s;
        // The price is held at 0 but the description is not: 100 - 120 gives -20折.
        QTest::newRow("over a hundred percent") << QByteArray(R"({"type":2,"value":120})") << qint64(1000) << qint64(0)
                                                << u"-20折"_s;
        QTest::newRow("unknown kind") << QByteArray(R"({"type":3,"value":10})") << qint64(1000) << qint64(1000)
                                      << QString();
        // The value must be a whole number even when sent as text. "12.5" counts as 0, so nothing
        // comes off, yet the type is still read as fixed and gives a description.
        QTest::newRow("fractional text is no number") << QByteArray(R"({"type":1,"value":"12.5"})") << qint64(1000)
                                                      << qint64(1000) << u"-¥0.00"_s;
    }
    void coupons()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, price);
        QFETCH(qint64, discounted);
        QFETCH(QString, description);
        // The column holds raw JSON so that numbers and numbers written as text both reach
        // fromJson as a panel could send them.
        const Coupon c = Coupon::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(c.calculateDiscountedPrice(price), discounted);
        QCOMPARE(c.getDiscountDescription(), description);
    }

    // The amount to pay is the base plus the percentage of it plus the fixed fee in cents. Both
    // fees arrive as optional text.
    void fees_data()
    {
        QTest::addColumn<qint64>("base");
        QTest::addColumn<QVariant>("percent");
        QTest::addColumn<QVariant>("fixed");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("line");
        // An invalid QVariant stands for a fee that is absent, as opposed to one sent as "0".
        const QVariant none;
        // 2.5 % of 1000 is 25, and 1000 + 25 + 100 = 1125.
        QTest::newRow("both") << qint64(1000) << QVariant(u"2.5"_s) << QVariant(u"100"_s) << qint64(1125)
                              << u"Handling amount: 2.5% + ¥1.00"_s;
        QTest::newRow("14.985 rounds up") << qint64(999) << QVariant(u"1.5"_s) << none << qint64(1014)
                                          << u"Handling amount: 1.5%"_s;
        // 1 % of 50 is 0.5, which rounds up to a whole cent.
        QTest::newRow("half a cent") << qint64(50) << QVariant(u"1"_s) << none << qint64(51) << u"Handling amount: 1%"_s;
        QTest::newRow("zeros") << qint64(1000) << QVariant(u"0"_s) << QVariant(u"0"_s) << qint64(1000)
                               << u"Handling amount: Not available"_s;
        // The text repeats the percentage as given, trailing zero included, while the amount uses
        // its number: 1000 + 25.
        QTest::newRow("percent kept as written") << qint64(1000) << QVariant(u"2.50"_s) << none << qint64(1025)
                                                 << u"Handling amount: 2.50%"_s;
        QTest::newRow("fractional fixed fee counts nothing") << qint64(1000) << none << QVariant(u"1.5"_s)
                                                             << qint64(1000) << u"Handling amount: Not available"_s;
        // A percentage that is no number adds nothing to the amount but still appears in the text.
        QTest::newRow("unreadable percent") << qint64(1000) << QVariant(u"abc"_s) << none << qint64(1000)
                                            << u"Handling amount: abc%"_s;
        QTest::newRow("negative fixed fee") << qint64(1000) << none << QVariant(u"-100"_s) << qint64(900)
                                            << u"Handling amount: Not available"_s;
    }
    void fees()
    {
        QFETCH(qint64, base);
        QFETCH(QVariant, percent);
        QFETCH(QVariant, fixed);
        QFETCH(qint64, amount);
        QFETCH(QString, line);
        // toString() on an invalid QVariant gives an empty string, so absence has to be tested
        // first to reach the helpers as nullopt.
        auto opt = [](const QVariant& v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        QCOMPARE(payAmount(base, opt(percent), opt(fixed)), amount);
        QCOMPARE(handlingFeeText(opt(percent), opt(fixed)), line);
    }

    // Units step by 1024. Plain bytes have no decimals, larger units have two, and GB is the
    // largest unit used here.
    void bytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("512") << qint64(512) << u"512 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.50 KB"_s;
        QTest::newRow("2048") << qint64(2048) << u"2.00 KB"_s;
        // The unit is chosen before rounding: one byte short of a GB is still MB, and 1023.999999
        // then rounds to 1024.00.
        QTest::newRow("just below a GB") << qint64(1073741823) << u"1024.00 MB"_s;
        QTest::newRow("a GB") << qint64(1073741824) << u"1.00 GB"_s;
        QTest::newRow("5 GB") << qint64(5368709120) << u"5.00 GB"_s;
        QTest::newRow("a TB stays in GB") << qint64(1099511627776) << u"1024.00 GB"_s;
    }
    void bytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    // Zero traffic means the same as no value, unlimited, but zero devices is printed as a number
    // and just the absent value gets the substitute text. Card colours repeat from index 30 on.
    void planCells()
    {
        QCOMPARE(trafficText(std::nullopt), u"Unlimited"_s);
        QCOMPARE(trafficText(0), u"Unlimited"_s);
        QCOMPARE(trafficText(50), u"50 GB"_s);
        QCOMPARE(deviceText(0), u"0"_s);
        QCOMPARE(deviceText(std::nullopt), u"Subject to plan details"_s);
        QCOMPARE(cardColor(0), QColor(0xFF303F9F));
        QCOMPARE(cardColor(10), QColor(0xFF3949AB));
        QCOMPARE(cardColor(29), QColor(0xFF8E44AD));
        QCOMPARE(cardColor(30), cardColor(0));
    }

    // A value comes back for a JSON array, and an empty one counts too. Valid JSON of another
    // kind, markup and plain text give none. The entries themselves are not compared.
    void contents_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("list");
        QTest::newRow("empty list") << u"[]"_s << true;
        QTest::newRow("features") << uR"([{"feature":"a","support":true}])"_s << true;
        QTest::newRow("an object") << u"{}"_s << false;
        QTest::newRow("a paragraph") << u"<p>x</p>"_s << false;
        QTest::newRow("plain text") << u"一次购买"_s << false;
    }
    void contents()
    {
        QFETCH(QString, content);
        QFETCH(bool, list);
        QCOMPARE(featureList(content).has_value(), list);
    }

    void orderLabels()
    {
        QCOMPARE(orderStatusText(0), u"Waiting payment"_s);
        QCOMPARE(orderStatusText(3), u"Completed"_s);
        QCOMPARE(orderStatusText(7), u"Unknown"_s);
        QCOMPARE(orderPeriodText(u"month_price"_s), u"Monthly"_s);
        QCOMPARE(orderPeriodText(u"reset_price"_s), u"Reset-traffic"_s);
        QCOMPARE(orderPeriodText(u"weekly"_s), u"Unknown period"_s);
    }

    // The plan on sale has id 1 and the allowance is 100, so "used" reads as a percentage.
    // "expiresIn" is in seconds from the test's fixed time.
    void resetPackage_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("renew");
        QTest::addColumn<qint64>("subscribedPlan");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<bool>("shown");
        QTest::newRow("80 of 100") << qint64(80) << qint64(1) << qint64(1) << qint64(86400) << true;
        QTest::newRow("79 of 100") << qint64(79) << qint64(1) << qint64(1) << qint64(86400) << false;
        QTest::newRow("not renewable") << qint64(90) << qint64(0) << qint64(1) << qint64(86400) << false;
        QTest::newRow("another plan") << qint64(90) << qint64(1) << qint64(2) << qint64(86400) << false;
        QTest::newRow("expired") << qint64(90) << qint64(1) << qint64(1) << qint64(-1) << false;
        // An expiry equal to the current second still counts as running; one second earlier does
        // not.
        QTest::newRow("expiring this second") << qint64(90) << qint64(1) << qint64(1) << qint64(0) << true;
    }
    void resetPackage()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, renew);
        QFETCH(qint64, subscribedPlan);
        QFETCH(qint64, expiresIn);
        QFETCH(bool, shown);
        // The time is passed in, not read from the clock, so the expiry limit can be hit to the
        // second.
        constexpr qint64 now = 1'750'000'000;
        PlanDetail plan{.id = 1, .name = u"Starter"_s, .renew = renew, .reset_price = 500};
        SubscribeInfo info;
        info.plan.id = subscribedPlan;
        info.expired_at = now + expiresIn;
        info.transfer_enable = 100;
        // Upload and download share the usage, and the halves add up for odd numbers too: 79
        // becomes 39 + 40. Counting one of them alone would fail the 80 row.
        info.u = used / 2;
        info.d = used - used / 2;
        QCOMPARE(PlanDetailViewModel::shouldShowResetPackage(plan, info, now), shown);
        // Without a subscription the package stays hidden, also in the rows that otherwise show
        // it.
        QVERIFY(!PlanDetailViewModel::shouldShowResetPackage(plan, std::nullopt, now));
        // This comes last because it changes the plan: with no reset price there is nothing to
        // sell, even at 80 of 100.
        plan.reset_price.reset();
        QVERIFY(!PlanDetailViewModel::shouldShowResetPackage(plan, info, now));
    }
};

// A core application is enough: QColor is a plain value type that needs no GUI application.
QTEST_GUILESS_MAIN(TstPurchaseRules)
#include "tst_PurchaseRules.moc"
