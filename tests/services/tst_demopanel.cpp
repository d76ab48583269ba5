// The demo panel's own behaviour, through the client's panel reader against the real process:
// the account control, plan-change orders with the old plan's deduction, the balance taken
// when an order is saved, the handling fee as the payment page works it out, the three forms
// of plan content, ten invitation codes, an HTML notice, an answered ticket, the geo
// databases, and seeded data that names no outside host.
#include "PanelTestSupport.h"

#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/Deployment.h"
#include "support/BuildPath.h"
#include "support/TestTime.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>

using namespace orv;
using namespace orv::test;

namespace {

// init() logs in with this pair before a test runs, so it must be an account the panel accepts
// straight after its reset.
const QString kEmail = QStringLiteral("demo@orvane.test");
const QString kPassword = QStringLiteral("demo-password");
constexpr qint64 kDay = 86400;

// Whole seconds since the epoch, the unit the tests use for expired_at; adding n * kDay gives a
// time n days ahead.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Status stays 0 when no HTTP answer came, since the missing attribute converts to 0; a failed
// connection therefore fails a comparison with 200 or 404.
struct RawReply {
    int status = 0;
    QByteArray body;
};

// A plain GET past ApiService, without its login or record readers. It turns a local event loop
// until the reply has finished, so the caller can read it as an ordinary return value.
RawReply rawGet(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Status and body are copied out here because the reply belongs to the local manager and is
    // gone once this function returns.
    RawReply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return out;
}

// Every text inside a JSON value, keys excluded.
void collectTexts(const Json& value, QStringList& out)
{
    // Ranging over a JSON object yields its values, not its keys, so one loop serves lists and
    // objects alike. For {"a":"x","b":["y",3]} the result is x and y; numbers, flags and null add
    // nothing.
    if (value.is_string())
        out.append(QString::fromStdString(value.get<std::string>()));
    else if (value.is_structured())
        for (const auto& item : value)
            collectTexts(item, out);
}

} // namespace

// One panel process serves the whole run, while the client objects are rebuilt around each test
// and each data row. The tests change the account through the control, act through ApiService, and
// read the result back from the panel, so what they compare is the panel's own state.
class tst_DemoPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // Declared before api because api keeps a raw pointer to it: members are destroyed in reverse
    // order, so the timers outlive the service that uses them.
    std::unique_ptr<ManualTimerSource> clock;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ConfigService> config;

    // Sends just the fields to change; tests that set one field rely on the others keeping their
    // values. A refused change comes back as a null answer.
    Json setAccount(const Json& change) { return panel->control("POST", QStringLiteral("/__control/account"), change); }

    template <class T>
    T ok(QCoro::Task<T>&& task)
    {
        // Drives the coroutine to its end on the test's manual timers. A failure ends the whole
        // program through qFatal, because QVERIFY can't return from a function that yields a
        // value; a test that expects an error calls run() itself instead.
        auto outcome = run(std::move(task), clock.get());
        if (outcome.error)
            qFatal("%s", qPrintable(outcome.errorText()));
        return *outcome.value;
    }
    OrderDetail orderFor(qint64 planId, const QString& period)
    {
        // createOrder yields just the trade number, so the order is read back to get the amounts
        // the panel worked out.
        const QString tradeNo = ok(api->createOrder(planId, period, std::nullopt));
        return ok(api->fetchOrderDetail(tradeNo));
    }
    // Sends a request on each call, so calls before and after an order show what the panel took or
    // gave back.
    qint64 balance() { return ok(api->fetchUserInfo()).data.balance; }

private slots:
    void initTestCase()
    {
        panel = std::make_unique<DemoPanelProcess>();
        // A failure in initTestCase makes Qt Test skip the test functions, so they don't run
        // against a panel that has no port.
        QVERIFY(panel->port() > 0);
    }

    // The deployment of the first run (scripts/run) keeps the client on the demo panel: every
    // address it names is the panel's, and the panel serves the live chat's loader and page
    // where the deployment says they are.
    void firstRunDeploymentStaysOnThePanel()
    {
        QProcess script;
        // The script gets the port of the running panel and writes the deployment to its standard
        // output.
        script.start(QStringLiteral("bash"), {orv::buildPath(ORV_SCRIPTS "/demo-deployment"), QString::number(panel->port())});
        QVERIFY(script.waitForFinished(orv::test::scaled(20000)));
        QCOMPARE(script.exitCode(), 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("deployment.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QProcess has buffered the output by now; the file is closed before loadDeployment()
        // opens it by path, so the text is flushed.
        file.write(script.readAllStandardOutput());
        file.close();
        const Deployment read = loadDeployment(path);
        const QString base = panel->base();
        // The addresses are gathered in one list so that the check below treats them alike.
        QStringList named = read.configSources + read.dohResolvers;
        named << read.updateManifestUrl << read.chatBaseUrl << read.chatHostUrl;
        for (const QString& address : named)
            QVERIFY2(address == base || address.startsWith(base + QLatin1Char('/')), qPrintable(address));
        // Both chat addresses must be the bare base, since the paths below are appended to them
        // directly.
        QCOMPARE(read.chatBaseUrl, base);
        QCOMPARE(read.chatHostUrl, base);
        QCOMPARE(rawGet(read.chatBaseUrl + QStringLiteral("/l.js")).status, 200);
        QCOMPARE(rawGet(read.chatHostUrl + QStringLiteral("/chat/embed/")).status, 200);
        QCOMPARE(rawGet(read.updateManifestUrl).status, 200);
        // value(0) yields an empty text for an empty list, so a deployment without config sources
        // fails the comparison instead of reading past the end.
        QCOMPARE(rawGet(read.configSources.value(0)).status, 200);
    }
    void init()
    {
        // The reset comes first because the tests count on the seeded state, such as two
        // invitation codes and plan 1 running.
        panel->reset(true);
        clock = std::make_unique<ManualTimerSource>();
        // config holds a reference to the ApiService it was built on, so it has to go before api
        // is replaced.
        config.reset();
        api = std::make_unique<ApiService>(ApiService::Options{.timers = clock.get()});
        config = std::make_unique<ConfigService>(*api);
        // The host must be chosen before the login, which is the first request to go to it.
        selectHost(*api, *config, panel->base());
        QVERIFY(run(api->login(kEmail, kPassword)).value);
    }
    void cleanup()
    {
        // Torn down against the order of construction: config refers to api, and api points at
        // clock.
        config.reset();
        api.reset();
        clock.reset();
    }

    void theAccountIsSetThroughTheControl()
    {
        // Taken once and kept, so that the value read back can be compared exactly, however long
        // the requests take.
        const qint64 expiry = nowSeconds() + 3 * kDay;
        const Json answer = setAccount({{"u", 5}, {"d", 7}, {"transfer_enable", 100}, {"plan_id", 2},
                                        {"expired_at", expiry}, {"balance", 123}, {"commission_balance", 0}});
        // The answer states the account after the change.
        QCOMPARE(answer.value("plan_id", 0), 2);

        const SubscribeInfo info = ok(api->fetchSubscribeInfo()).data;
        QCOMPARE(info.u, 5);
        QCOMPARE(info.d, 7);
        QCOMPARE(info.transfer_enable, 100);
        QCOMPARE(info.plan.name, QStringLiteral("Pro"));
        QCOMPARE(info.expired_at, std::optional<qint64>(expiry));
        const UserInfo user = ok(api->fetchUserInfo()).data;
        QCOMPARE(user.balance, 123);
        QCOMPARE(user.commission_balance, 0);

        // A change with a value of the wrong kind changes nothing at all.
        QVERIFY(setAccount({{"balance", 1}, {"u", "lots"}}).is_null());
        // A plan the panel doesn't know is refused in the same way as a value of the wrong kind.
        QVERIFY(setAccount({{"plan_id", 99}}).is_null());
        // Still 123, although the refused change listed a valid balance of 1 ahead of the bad "u":
        // the fields are checked before one is applied.
        QCOMPARE(balance(), 123);
        QCOMPARE(ok(api->fetchSubscribeInfo()).data.plan.name, QStringLiteral("Pro"));
    }

    void aPlanChangeDeductsTheOldPlan()
    {
        // Starter (1000 a month) with 15 days to run is worth 500 towards Pro (2500).
        setAccount({{"plan_id", 1}, {"expired_at", nowSeconds() + 15 * kDay - 60}, {"balance", 0}});
        // The expiry lies a minute short of 15 days, yet the deduction expected below is an even
        // 500, half of the monthly 1000.
        const OrderDetail order = orderFor(2, QStringLiteral("month_price"));
        // The types seen in these tests are 1 for a new purchase, 2 for a renewal and 3 for a plan
        // change.
        QCOMPARE(order.type, 3);
        QCOMPARE(order.surplus_amount, std::optional<qint64>(500));
        // 2500 for Pro less the 500 deducted leaves 2000.
        QCOMPARE(order.total_amount, 2000);
        // The deduction names the orders it came from, here the one with id 1.
        QVERIFY(order.surplus_order_ids && order.surplus_order_ids->get() == Json::array({1}));
        QVERIFY(!order.balance_amount);
        // The order list's strict reader takes the same order.
        const auto orders = ok(api->fetchOrders()).data;
        // The order just saved stands first in the list.
        QCOMPARE(orders.first().type, 3);
        QCOMPARE(orders.first().surplus_amount, std::optional<qint64>(500));

        // Paid, the new plan runs from now.
        QCOMPARE(rawGet(panel->base() + QStringLiteral("/pay/") + *order.trade_no).status, 200);
        const SubscribeInfo info = ok(api->fetchSubscribeInfo()).data;
        QCOMPARE(info.plan.name, QStringLiteral("Pro"));
        // A day of tolerance either side of 30 days is enough to tell the cases apart: a term
        // added to the old expiry would end about 15 days later.
        QVERIFY(info.expired_at && qAbs(*info.expired_at - (nowSeconds() + 30 * kDay)) < kDay);

        // Without a running plan the same purchase is a new one, with nothing deducted.
        setAccount({{"plan_id", 0}});
        // Plan id 0 leaves the account without a plan, so there is nothing to renew or to deduct.
        const OrderDetail fresh = orderFor(1, QStringLiteral("month_price"));
        QCOMPARE(fresh.type, 1);
        QVERIFY(!fresh.surplus_amount);
    }

    void theBalancePaysWhenTheOrderIsSaved_data()
    {
        QTest::addColumn<qint64>("balanceBefore");
        QTest::addColumn<qint64>("taken");
        QTest::addColumn<qint64>("toPay");
        // 700 of the 1000 comes from the balance, which leaves 300 to pay.
        QTest::newRow("part") << qint64(700) << qint64(700) << qint64(300);
        // The order takes no more than its price, so 4000 of the 5000 stays on the account.
        QTest::newRow("all") << qint64(5000) << qint64(1000) << qint64(0);
        // -1 marks an order that must carry no balance_amount, which is different from an amount
        // of 0.
        QTest::newRow("none") << qint64(0) << qint64(-1) << qint64(1000);
    }
    void theBalancePaysWhenTheOrderIsSaved()
    {
        QFETCH(qint64, balanceBefore);
        QFETCH(qint64, taken);
        QFETCH(qint64, toPay);
        // Plan 1 is left running from the reset, which is why buying it again counts as a renewal.
        setAccount({{"balance", balanceBefore}});
        const OrderDetail order = orderFor(1, QStringLiteral("month_price")); // a renewal of 1000
        QCOMPARE(order.type, 2);
        QCOMPARE(order.balance_amount, taken < 0 ? std::nullopt : std::optional<qint64>(taken));
        QCOMPARE(order.total_amount, toPay);
        // The balance is already lower before payment. qMax turns the -1 marker into 0, so the
        // "none" row expects no change.
        QCOMPARE(balance(), balanceBefore - qMax<qint64>(taken, 0));
        if (toPay == 0) {
            // Nothing left to pay: any method settles it at once.
            const Json checkout = ok(api->submitPayment(*order.trade_no, 2));
            // Type -1 is the answer for an order that needs no payment step; the status is then 3
            // without a visit to a pay page.
            QVERIFY(checkout["type"] == Json(-1));
            QCOMPARE(ok(api->checkOrderStatus(*order.trade_no)), 3);
        } else {
            // Cancelled, the balance goes back.
            QVERIFY(ok(api->cancelOrder(*order.trade_no)));
            // In the "part" row the balance goes from 700 to 0 on saving and back to 700 here.
            QCOMPARE(balance(), balanceBefore);
        }
    }

    void theHandlingFeeIsRoundedAsThePaymentPageRoundsIt_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("method");
        QTest::addColumn<qint64>("fee");
        // 2.5 % of the amount, halves away from zero; the QR code costs a fixed 1.00.
        QTest::newRow("1000 online") << QStringLiteral("month_price") << 3 << qint64(25);
        // 9900 * 2.5 % is 247.5, charged as 248.
        QTest::newRow("9900 online, a half up") << QStringLiteral("year_price") << 3 << qint64(248);
        // 500 * 2.5 % is 12.5, charged as 13. This row tells the rule from rounding halves to
        // even, which would give 12 here but 248 for the row above as well.
        QTest::newRow("500 online, a half up") << QStringLiteral("reset_price") << 3 << qint64(13);
        QTest::newRow("2800 online") << QStringLiteral("quarter_price") << 3 << qint64(70);
        QTest::newRow("QR code") << QStringLiteral("month_price") << 2 << qint64(100);
    }
    void theHandlingFeeIsRoundedAsThePaymentPageRoundsIt()
    {
        QFETCH(QString, period);
        QFETCH(int, method);
        QFETCH(qint64, fee);
        // With an empty balance nothing is taken off, so the fee is worked out on the full price
        // of the period.
        setAccount({{"balance", 0}});
        const OrderDetail order = orderFor(1, period);
        const Json checkout = ok(api->submitPayment(*order.trade_no, method));
        // The amount is above zero, so the checkout must not report the order as settled.
        QVERIFY(checkout["type"] != Json(-1));
        // Read again because the fee depends on the method, which was chosen after the first read.
        const OrderDetail charged = ok(api->fetchOrderDetail(*order.trade_no));
        QCOMPARE(charged.handling_amount, std::optional<qint64>(fee));
        // The fee is stated beside the total and not added to it.
        QCOMPARE(charged.total_amount, order.total_amount);
        // The method list states the same fees.
        const auto methods = ok(api->fetchPaymentMethods());
        // Positions 1 and 2 of the list hold the fees charged above for methods 2 and 3; both come
        // as text.
        QCOMPARE(methods.at(1).handling_fee_fixed, std::optional<QString>(QStringLiteral("100")));
        QCOMPARE(methods.at(2).handling_fee_percent, std::optional<QString>(QStringLiteral("2.5")));
    }

    void planContentComesInThreeForms()
    {
        const auto plans = ok(api->fetchPlans()).data;
        QCOMPARE(plans.size(), 3);
        // A JSON feature list with supported and unsupported entries.
        const Json features = Json::parse(plans.at(0).content.value_or(QString()).toStdString(), nullptr, false);
        QVERIFY(features.is_array() && features.size() == 3);
        QVERIFY(features[0]["support"] == Json(true));
        QVERIFY(features[2]["support"] == Json(false));
        // HTML with a link to the panel itself.
        const QString html = plans.at(1).content.value_or(QString());
        // The HTML must not parse as JSON, or it couldn't be told from the feature list.
        QVERIFY(Json::parse(html.toStdString(), nullptr, false).is_discarded());
        // The slash after the base makes sure the host and port end there, so a longer port number
        // can't match.
        QVERIFY2(html.contains(QStringLiteral("<a href=\"") + panel->base() + u'/'), qPrintable(html));
        // Plain text: neither JSON nor markup.
        const QString plain = plans.at(2).content.value_or(QString());
        QVERIFY(!plain.isEmpty() && !plain.contains(u'<'));
        QVERIFY(Json::parse(plain.toStdString(), nullptr, false).is_discarded());
    }

    void tenInvitationCodesFit()
    {
        // Two seeded codes and the eight made below reach the limit of ten exactly.
        QCOMPARE(ok(api->fetchInviteCodes()).size(), 2);
        for (int i = 0; i < 8; ++i)
            ok(asDone(api->createInviteCode()));
        QCOMPARE(ok(api->fetchInviteCodes()).size(), 10);
        // Uses run() and not ok(), because the refusal is the expected result and ok() would end
        // the program on it.
        const auto eleventh = run(asDone(api->createInviteCode()), clock.get());
        QVERIFY2(eleventh.errorText().contains(QStringLiteral("The limit of invitation codes is reached")), qPrintable(eleventh.errorText()));
    }

    void anHtmlNoticeAndAnAnsweredTicket()
    {
        bool html = false;
        // One notice whose content starts with a paragraph tag is enough; the others may be plain.
        for (const Json& notice : ok(api->fetchNotices()))
            html = html || QString::fromStdString(notice.value("content", std::string())).startsWith(QStringLiteral("<p>"));
        QVERIFY(html);
        bool answered = false;
        // Status 2 is what counts as answered here.
        for (const Ticket& ticket : ok(api->fetchTickets()))
            answered = answered || ticket.status == 2;
        QVERIFY(answered);
    }

    void geoDatabasesAreServed_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"GeoIP.dat", "GeoSite.dat", "geoip.metadb", "ASN.mmdb"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void geoDatabasesAreServed()
    {
        QFETCH(QString, name);
        // The expected bytes come from the data files in the build output, so those must be in
        // place before the test runs.
        QFile local(orv::buildPath(ORV_BIN_DIR "/assets/data/") + name);
        QVERIFY(local.open(QIODevice::ReadOnly));
        const RawReply reply = rawGet(panel->base() + QStringLiteral("/geo/") + name);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, local.readAll());
    }
    void nothingElseIsServedAsGeoData()
    {
        // A file type that isn't a database, a path that climbs out of the folder and an unlisted
        // database name must get the same 404. QUrl keeps %2F encoded, so the panel receives that
        // path as written.
        for (const char* path : {"/geo/README.md", "/geo/..%2FDemoPanel.cpp", "/geo/other.dat"})
            QCOMPARE(rawGet(panel->base() + QString::fromLatin1(path)).status, 404);
    }

    void theSeededDataNamesNoOutsideHost()
    {
        QStringList texts;
        for (const char* path : {"/ConFigOss.json", "/update.json", "/api/v1/guest/comm/config", "/api/v1/user/info",
                                 "/api/v1/user/getSubscribe", "/api/v1/user/plan/fetch", "/api/v1/user/order/fetch",
                                 "/api/v1/user/order/getPaymentMethod", "/api/v1/user/notice/fetch",
                                 "/api/v1/user/ticket/fetch", "/api/v1/user/ticket/fetch?id=1",
                                 "/api/v1/user/invite/fetch", "/api/v1/user/comm/config"}) {
            // Fetched as bare JSON and not through the record readers, so fields that no record
            // holds are searched too.
            const auto reply = run(api->client().fetch(HttpRequest{.path = panel->base() + QString::fromLatin1(path)}));
            QVERIFY2(reply.value && reply.value->status == 200, path);
            collectTexts(reply.value->data, texts);
        }
        static const QRegularExpression address(QStringLiteral("\\b[a-z][a-z0-9+.-]*://([^/:\"'\\s]*)"));
        // Captures the domain after the @ sign.
        static const QRegularExpression mail(QStringLiteral("[A-Za-z0-9._-]+@([A-Za-z0-9.-]+)"));
        int addresses = 0;
        int mails = 0;
        // The demo's texts are English, as the window a newcomer first sees is.
        static const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& text : texts) {
            QVERIFY2(!han.match(text).hasMatch(), qPrintable(text));
            // The count goes up in the loop header, once per address found, and is checked after
            // the loop over the texts.
            for (auto it = address.globalMatch(text); it.hasNext(); ++addresses) {
                const QString host = it.next().captured(1);
                QVERIFY2(host == u"127.0.0.1", qPrintable(text));
            }
            for (auto it = mail.globalMatch(text); it.hasNext(); ++mails)
                QVERIFY2(it.next().captured(1).endsWith(u".test"), qPrintable(text));
            // The campus host names are names of .test too, at the loopback address.
            if (text.contains(QStringLiteral(" campus"))) {
                // Such a text is an address, a blank and a host name: the first field must be the
                // loopback address and the rest must end in .test.
                QCOMPARE(text.section(u' ', 0, 0), QStringLiteral("127.0.0.1"));
                QVERIFY2(text.section(u' ', 1).endsWith(u".test"), qPrintable(text));
            }
        }
        // So are the registration's e-mail suffixes.
        const Json registration = ok(api->fetchEmailWhitelistConfig());
        // An empty list would pass the loop below without a single check, so it is ruled out
        // first.
        QVERIFY(!registration["email_whitelist_suffix"].empty());
        for (const Json& suffix : registration["email_whitelist_suffix"])
            QVERIFY2(QString::fromStdString(suffix.get<std::string>()).endsWith(u".test"), suffix.dump().c_str());
        // Guards the test itself: if the texts were missing or the pattern stopped matching, the
        // loops above would pass with nothing checked.
        QVERIFY(addresses > 10);
        QVERIFY(mails > 0);
        // The avatar is one of the panel's own pictures.
        const auto info = run(api->client().fetch(HttpRequest{.path = panel->base() + QStringLiteral("/api/v1/user/info")}));
        // The address is absolute, so it is fetched as it stands.
        const QString avatar = QString::fromStdString(info.value->data["data"]["avatar_url"].get<std::string>());
        QCOMPARE(rawGet(avatar).status, 200);
    }
};

QTEST_MAIN(tst_DemoPanel)
#include "tst_demopanel.moc"
