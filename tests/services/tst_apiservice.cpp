// The panel client against the demo panel process: every operation, the envelope rules, the
// failure texts, the Authorization rule, retries (on a manual clock) and time-outs, and a whole
// purchase from plan to paid order through each payment method.
#include "PanelTestSupport.h"
#include "ScriptedServer.h"
#include "support/DeepJson.h"
#include "support/TestTime.h"

#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"

#include <QSignalSpy>

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

// The account signIn and the login rows use. The panel is reset before each test, so these two
// values keep working after a test that changes or resets a password.
const QString kEmail = QStringLiteral("demo@orvane.test");
const QString kPassword = QStringLiteral("demo-password");

// JSON strings in this file come out as UTF-8 std::string; fromStdString decodes them as UTF-8, so
// Chinese text and e-mail addresses can be compared with QString values directly.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// One call of an operation by name, its result summarised as text.
QCoro::Task<QString> call(ApiService& api, const QString& opArgument)
{
    // A coroutine keeps a reference parameter as a reference, so the name is copied into the
    // coroutine's own frame before the first co_await; the comparisons below then do not depend on
    // the caller's string outliving a suspension. The api parameter gets no such copy, so the
    // client must live until the task ends.
    const QString op = opArgument;
    // The same password is given as the old and the new one, so kPassword still signs in after the
    // change. A bool result goes through QString::number and reads "1" or "0", which is why the
    // rows expect "ok:1".
    if (op == u"changePassword")
        co_return QString::number(co_await api.changePassword(kPassword, kPassword));
    if (op == u"fetchUserInfo")
        co_return (co_await api.fetchUserInfo()).data.email;
    if (op == u"fetchSubscribeInfo")
        co_return (co_await api.fetchSubscribeInfo()).data.plan.name;
    if (op == u"fetchPlans")
        co_return QString::number((co_await api.fetchPlans()).data.size());
    if (op == u"fetchPlanDetail")
        co_return (co_await api.fetchPlanDetail(1)).name;
    // The value call with a default yields an empty text when the reply has no name, so a missing
    // field shows up as a mismatch in the row instead of an exception from the JSON library.
    if (op == u"checkCoupon")
        co_return q((co_await api.checkCoupon(QStringLiteral("SAVE10"), 1)).value("name", std::string()));
    if (op == u"createOrder")
        co_return co_await api.createOrder(1, QStringLiteral("month_price"), std::nullopt);
    if (op == u"fetchOrders")
        co_return QString::number((co_await api.fetchOrders()).data.size());
    // This order number belongs to the demo data: the success rows expect one order in the list
    // and status 3 for this one, both from the detail and from the status check.
    if (op == u"fetchOrderDetail")
        co_return QString::number((co_await api.fetchOrderDetail(QStringLiteral("2024010100000001"))).status);
    if (op == u"checkOrderStatus")
        co_return QString::number(co_await api.checkOrderStatus(QStringLiteral("2024010100000001")));
    // No order is called "x". This branch and submitPayment are used where the answer is scripted
    // by a fault or the call fails earlier; cancelling and paying a real order is tested in
    // wholePurchase.
    if (op == u"cancelOrder")
        co_return QString::number(co_await api.cancelOrder(QStringLiteral("x")));
    if (op == u"fetchPaymentMethods")
        co_return QString::number((co_await api.fetchPaymentMethods()).size());
    if (op == u"submitPayment")
        co_return q((co_await api.submitPayment(QStringLiteral("x"), 1)).dump());
    if (op == u"fetchNotices")
        co_return QString::number((co_await api.fetchNotices()).size());
    if (op == u"fetchTickets")
        co_return QString::number((co_await api.fetchTickets()).size());
    if (op == u"fetchTicketDetail")
        co_return (co_await api.fetchTicketDetail(1)).subject;
    if (op == u"createTicket")
        co_return QString::number(co_await api.createTicket(QStringLiteral("s"), 1, QStringLiteral("m")));
    if (op == u"replyTicket")
        co_return QString::number(co_await api.replyTicket(1, QStringLiteral("m")));
    if (op == u"closeTicket")
        co_return QString::number(co_await api.closeTicket(1));
    if (op == u"fetchTrafficLogs")
        co_return QString::number((co_await api.fetchTrafficLogs()).size());
    if (op == u"fetchInviteCodes")
        co_return QString::number((co_await api.fetchInviteCodes()).size());
    // The operation returns nothing, so a fixed word stands in for the result; reaching it means
    // that no exception was thrown.
    if (op == u"createInviteCode") {
        co_await api.createInviteCode();
        co_return QStringLiteral("done");
    }
    if (op == u"redeemGiftCard")
        co_return QString::number(co_await api.redeemGiftCard(QStringLiteral("GIFT-DEMO-2024")));
    if (op == u"fetchWithdrawConfig")
        co_return q((co_await api.fetchWithdrawConfig())["withdraw_methods"].dump());
    if (op == u"submitWithdraw")
        co_return QString::number(co_await api.submitWithdraw(QStringLiteral("acct"), QStringLiteral("USDT")));
    if (op == u"transferCommission")
        co_return QString::number(co_await api.transferCommission(100));
    if (op == u"sendEmailVerify") {
        co_await api.sendEmailVerify(kEmail);
        co_return QStringLiteral("done");
    }
    // The token differs from what a row could spell out, so it is reduced to present or absent. An
    // absent auth_data and an empty one both read "no token".
    if (op == u"login")
        co_return q((co_await api.login(kEmail, kPassword)).value("auth_data", std::string())).isEmpty()
            ? QStringLiteral("no token") : QStringLiteral("signed in");
    if (op == u"fetchEmailWhitelistConfig")
        co_return q((co_await api.fetchEmailWhitelistConfig())["email_whitelist_suffix"].dump());
    // A misspelt operation name in a data row ends here and surfaces as an error text, so the row
    // fails instead of quietly testing nothing.
    throw std::logic_error("unknown operation " + op.toStdString());
}

// Records the manual clock's time at every attempt.
class AttemptClock final : public HttpInterceptor {
public:
    // The clock is held by reference. It has to outlive the client this interceptor is added to,
    // which cleanup ensures by destroying the client first.
    explicit AttemptClock(ManualTimerSource& clock) : m_clock(clock) {}
    // The client calls this once per attempt, retries included, so the length of the list is the
    // number of attempts and the differences between entries are the waits. The request itself is
    // left unchanged.
    void onRequest(HttpRequest&) override { times.append(qint64(m_clock.now().count())); }
    QList<qint64> times;

private:
    ManualTimerSource& m_clock;
};

// A loopback listener whose accept queue is full: further connections never complete.
class StuckListener {
public:
    // Builds the full queue in order: listen on a port the system picks, read that port back, then
    // open more connections than the queue holds. Nothing calls accept, so the queue cannot drain
    // while the object lives.
    StuckListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialising leaves the port at 0, which asks the system for a free one;
        // getsockname then writes the chosen port into the same structure, and the fillers below
        // connect to it.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        (void)::listen(m_fd, 0);
        socklen_t length = sizeof address;
        (void)::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // The fillers are non-blocking because a blocking connect to a full queue would hang the
        // constructor, which is the very state being set up.
        for (int& fd : m_fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // The queue is full once a filler's handshake has completed (it turns writable); the
        // rest stay unanswered.
        pollfd waiting[kFillers]{};
        // poll returns as soon as one filler is writable, or after the scaled limit of 5000 ms.
        // Without this wait a test could connect before the queue is taken and get through the
        // handshake after all.
        for (std::size_t i = 0; i < kFillers; ++i)
            waiting[i] = {m_fillers[i], POLLOUT, 0};
        ::poll(waiting, kFillers, orv::test::scaled(5000));
    }
    ~StuckListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    // In host byte order, ready to be put into a URL; ntohs has already converted it.
    int port = 0;

private:
    int m_fd = -1;
    // More than a listener with a backlog of 0 will queue, so some of the fillers are left waiting
    // and hold the queue full.
    static constexpr std::size_t kFillers = 4;
    int m_fillers[kFillers]{};
};

// Yields a port on which a connection is refused at once: the socket is bound so that the system
// assigns a port, the number is read back, and the socket is closed without ever listening. This
// differs from StuckListener, where a connection gets no answer and has to time out.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// moc reads this outline; raw JSON strings in the bodies below are beyond its lexer.
#ifdef Q_MOC_RUN
class TestApiService : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the test functions, and the _data function that feeds each, through the
    // meta-object moc builds from this list. A new test therefore needs a line here as well as its
    // body in the class below; without it the test is not run.
    void initTestCase();
    void init();
    void cleanup();
    void defaultHeadersFollowTheSelectedHost();
    void loginTrimsTheEmailButNotThePassword();
    void loginFailures_data();
    void loginFailures();
    void signInRedirects_data();
    void signInRedirects();
    void tokenGoesOnlyToThePanelHost();
    void notSignedIn_data();
    void notSignedIn();
    void everyOperationSucceeds_data();
    void everyOperationSucceeds();
    void accountRoundTrip();
    void wholePurchase_data();
    void wholePurchase();
    void replies_data();
    void replies();
    void networkFailuresAreRetriedAfterWaits();
    void aDroppedConnectionIsRetriedForReadsOnly();
    void timeouts();
    void stateHolders();
};
#else
// One panel process serves the whole class, while the clock, the client and the configuration are
// rebuilt for each test and each data row. Most tests script the panel with fault, make a call
// through callText, then compare its text and look at the requests the panel logged.
class TestApiService : public QObject {
    Q_OBJECT
private:
    // The order of these members matters. The client is given a pointer to the clock and the
    // configuration is built on the client, so destruction in reverse order takes down each user
    // before what it uses, with the panel process last.
    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<ManualTimerSource> clock;
    std::unique_ptr<ApiService> api;
    // The remote configuration whose selected host the client follows.
    std::unique_ptr<ConfigService> config;

    // The old configuration goes first because it was built on the client that the next line
    // replaces. The timers come from the manual clock, but the time-outs passed here run in real
    // time. The new client starts without a token and already points at the panel.
    void freshClient(HttpTimeouts timeouts = {})
    {
        config.reset();
        api = std::make_unique<ApiService>(ApiService::Options{.timers = clock.get(), .timeouts = timeouts});
        config = std::make_unique<ConfigService>(*api);
        selectHost(*api, *config, panel->base());
    }
    // Signs in with the demo account and leaves the token in the client, where the later calls of
    // the test find it. It is itself a request to the login path, so a test counting requests
    // there has to include it.
    void signIn()
    {
        const auto outcome = run(api->login(kEmail, kPassword));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY(api->token());
    }
    QString callText(const QString& op)
    {
        // Handing the manual clock to run lets the waits between retries pass without real
        // waiting: networkFailuresAreRetriedAfterWaits sees 6000 ms go by on it.
        const auto outcome = run(call(*api, op), clock.get());
        return outcome.error ? outcome.errorText() : QStringLiteral("ok:") + *outcome.value;
    }

private slots:
    // Starting the process once for all tests saves a start for each data row. A port above 0
    // shows that it is up; if this check fails, Qt Test skips the remaining tests.
    void initTestCase()
    {
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }
    void init()
    {
        // Runs before each data row as well as each plain test. The reset clears the panel's
        // request log, which the exact request counts rely on, and the clock must exist before
        // freshClient hands its pointer to the client.
        panel->reset(true);
        clock = std::make_unique<ManualTimerSource>();
        freshClient();
    }
    void cleanup()
    {
        // Same order as the destruction of the members: the configuration, then the client it was
        // built on, then the clock the client's timers use.
        config.reset();
        api.reset();
        clock.reset();
    }

    void defaultHeadersFollowTheSelectedHost()
    {
        QCOMPARE(api->client().baseUrl(), panel->base());
        QStringList names;
        for (const auto& [name, value] : api->client().defaultHeaders())
            names << QString::fromLatin1(name);
        // Compares names and order exactly, so adding or moving a default header fails here.
        // Authorization is not among the defaults; tokenGoesOnlyToThePanelHost covers where it is
        // sent.
        QCOMPARE(names, (QStringList{QStringLiteral("Content-Type"), QStringLiteral("Accept"), QStringLiteral("User-Agent")}));
        QVERIFY(ApiService::userAgent().startsWith(QStringLiteral("Mozilla/5.0 (")));
        QVERIFY(ApiService::userAgent().endsWith(QStringLiteral(") Driftmark")));
        // Clearing the selected host has to be followed by _updateBaseUrl, which carries the
        // choice over to the client; after that the base URL is an empty string.
        config->selectedApiHost.reset();
        api->_updateBaseUrl();
        QCOMPARE(api->client().baseUrl(), QString());
        // No host yet: the request fails at once, without retries.
        QVERIFY(callText(QStringLiteral("fetchEmailWhitelistConfig")).startsWith(QStringLiteral("获取邮箱白名单配置失败: No host")));
    }

    void loginTrimsTheEmailButNotThePassword()
    {
        QCOMPARE(callText(QStringLiteral("login")), QStringLiteral("ok:signed in"));
        // Kept from the successful sign-in to show below that a refused second one leaves the
        // existing token in place instead of clearing it.
        const auto token = api->token();
        // The e-mail has blanks and a line break around it, the password blanks. The panel refuses
        // the sign-in because the password arrives with its blanks, where trimming it would have
        // made it correct.
        auto outcome = run(api->login(QStringLiteral("  demo@orvane.test \n"), QStringLiteral(" demo-password ")));
        QCOMPARE(outcome.errorText(), QStringLiteral("登录失败: Wrong e-mail or password"));
        QCOMPARE(api->token(), token);
        // The panel logs a request body as text, so it is parsed a second time here. The last
        // entry is taken because the earlier successful sign-in is in the log too.
        const Json body = Json::parse(panel->requestsTo("/api/v1/passport/auth/login").back()["body"].get<std::string>());
        QVERIFY(body["email"] == Json("demo@orvane.test"));
        QVERIFY(body["password"] == Json(" demo-password "));
        QVERIFY(!token->isEmpty());
    }

    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // Status 200 is not enough for a sign-in: an empty token counts as a failure and gives the
        // same general text as a 500 without a body. Where the reply has a message, as in the last
        // row, that text follows the prefix instead.
        QTest::newRow("empty token") << 200 << R"({"data":{"auth_data":""},"message":null})" << "登录失败: 登录失败，请稍后重试";
        QTest::newRow("no body") << 500 << "" << "登录失败: 登录失败，请稍后重试";
        QTest::newRow("message") << 403 << R"({"message":"账户已被封禁"})" << "登录失败: 账户已被封禁";
    }
    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // No "times" is given, so the fault stays in force for the rest of the test and would also
        // meet a repeated request.
        panel->fault({{"path", "/api/v1/passport/auth/login"}, {"status", status}, {"body", body.toStdString()}});
        QCOMPARE(callText(QStringLiteral("login")), expected);
        QVERIFY(!api->token());
    }

    // A redirect of the sign-in POST: followed with the e-mail and password within the panel's
    // origin only. To another origin (a second server on another port), a 307 or 308, which
    // would carry the body, fails the sign-in and that origin is sent nothing; 301, 302 and 303
    // go on there as a GET without the body, as before.
    void signInRedirects_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toOther");
        // What the other origin received: its request line, empty when nothing.
        QTest::addColumn<QByteArray>("otherSees");
        // The sign-in's outcome: "ok:signed in", or the start of its error.
        QTest::addColumn<QString>("expected");
        // A prefix only, as the second server's port changes from run to run; signInRedirects
        // compares with startsWith for this reason.
        const QString refused = QStringLiteral("登录失败: The server redirected the request to another site (http://127.0.0.1:");
        QTest::newRow("307 same origin") << 307 << false << QByteArray() << QStringLiteral("ok:signed in");
        QTest::newRow("308 same origin") << 308 << false << QByteArray() << QStringLiteral("ok:signed in");
        QTest::newRow("307 other origin") << 307 << true << QByteArray() << refused;
        QTest::newRow("308 other origin") << 308 << true << QByteArray() << refused;
        // For these statuses the other server sees one GET for /login, and the token in its reply
        // completes the sign-in, hence "ok:signed in" although the panel's own login was not the
        // one to answer.
        for (const int status : {301, 302, 303})
            QTest::addRow("%d other origin", status)
                << status << true << QByteArray("GET /login") << QStringLiteral("ok:signed in");
    }
    void signInRedirects()
    {
        QFETCH(int, status);
        QFETCH(bool, toOther);
        QFETCH(QByteArray, otherSees);
        QFETCH(QString, expected);
        // Answers any request with a usable token. A client that wrongly followed a 307 here would
        // thus report a successful sign-in, and the request would also be in this server's list.
        ScriptedServer other([](const ScriptedRequest&) {
            return ScriptedReply{.status = 200,
                                 .headers = {{"Content-Type", "application/json"}},
                                 .body = R"({"data":{"auth_data":"other-token"},"message":null})"};
        });
        const std::string login = "/api/v1/passport/auth/login";
        // Both targets are absolute URLs. The same-origin one leads back to the login path itself,
        // so that path sees the first request and the redirected one.
        const std::string target = toOther ? std::string(other.base().constData()) + "/login"
                                           : panel->base().toStdString() + login;
        // The limit of one use is essential for the same-origin rows: the first POST is redirected
        // and the second reaches the real login. Without it the path would keep redirecting to
        // itself.
        panel->fault({{"path", login}, {"status", status}, {"location", target}, {"times", 1}});
        const QString outcome = callText(QStringLiteral("login"));
        QVERIFY2(outcome.startsWith(expected), qPrintable(outcome));
        // Compares only whether something arrived, which covers the refused and same-origin rows;
        // the details of a request that did arrive are checked in the block below.
        QCOMPARE(other.requests.isEmpty(), otherSees.isEmpty());
        if (!otherSees.isEmpty()) {
            QCOMPARE(other.requests.size(), 1);
            const ScriptedRequest& seen = other.requests.first();
            QCOMPARE(seen.line(), otherSees);
            QCOMPARE(seen.body, QByteArray());
            QCOMPARE(seen.header("Authorization"), std::nullopt);
        }
        if (!toOther) {
            // The panel had the sign-in twice, the redirected one with the body.
            const Json hits = panel->requestsTo(login);
            // The first hit was answered with the redirect and the second signed in. The second
            // must still be a POST with the password, since 307 and 308 require the method and
            // body to be kept.
            QCOMPARE(hits.size(), std::size_t(2));
            QCOMPARE(q(hits.back()["method"].get<std::string>()), QStringLiteral("POST"));
            QVERIFY(Json::parse(hits.back()["body"].get<std::string>())["password"] == Json(kPassword.toStdString()));
        }
    }

    void tokenGoesOnlyToThePanelHost()
    {
        signIn();
        QVERIFY(callText(QStringLiteral("fetchUserInfo")).startsWith(QStringLiteral("ok:")));
        // The header holds the bare token with no scheme word before it. If the header were
        // missing, the default would give an empty text and the comparison would fail.
        QCOMPARE(q(panel->requestsTo("/api/v1/user/info").back()["headers"].value("Authorization", std::string())), *api->token());

        // Another host name for the same server, directly and through a redirect.
        const QString other = QStringLiteral("http://localhost:%1/update.json").arg(panel->port());
        QVERIFY(!run(api->client().fetch(HttpRequest{.path = other})).error);
        // The redirect starts at a path on the panel's own host and ends at the other host name,
        // so the client has to decide about the token again at the second hop instead of carrying
        // it along.
        panel->fault({{"path", "/api/v1/user/notice/fetch"}, {"status", 302}, {"location", other.toStdString()}});
        QVERIFY(!run(api->client().fetch(HttpRequest{.path = QStringLiteral("/api/v1/user/notice/fetch")})).error);
        // One request came directly and one through the redirect; checking the count first makes
        // sure the loop below really looks at both.
        const Json manifests = panel->requestsTo("/update.json");
        QCOMPARE(manifests.size(), std::size_t(2));
        for (const auto& entry : manifests)
            QVERIFY(!entry["headers"].contains("Authorization"));
        // The first hop of that redirect went to the panel's host and did carry the token, so its
        // absence above comes from the change of host and not from a lost token.
        QVERIFY(panel->requestsTo("/api/v1/user/notice/fetch").back()["headers"].contains("Authorization"));

        api->clearToken();
        QCOMPARE(callText(QStringLiteral("fetchUserInfo")), QStringLiteral("获取用户信息失败: 未登录，无法获取用户信息"));
    }

    void notSignedIn_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // The part before the colon names the operation that failed and the part after it the
        // reason. The comparison is exact, down to fetchTrafficLogs having an ASCII comma where
        // the others have a full-width one. Login, sendEmailVerify and fetchEmailWhitelistConfig
        // are absent because they work without a token.
        const std::pair<const char*, const char*> rows[] = {
            {"changePassword", "修改密码失败: 未登录，无法修改密码"},
            {"fetchUserInfo", "获取用户信息失败: 未登录，无法获取用户信息"},
            {"fetchSubscribeInfo", "获取订阅信息失败: 未登录，无法获取订阅信息"},
            {"fetchPlans", "获取套餐数据失败: 未登录，无法获取套餐数据"},
            {"fetchPlanDetail", "获取套餐详情失败: 未登录，无法获取套餐详情"},
            {"checkCoupon", "检查优惠券失败: 未登录，无法检查优惠券"},
            {"createOrder", "创建订单失败: 未登录，无法创建订单"},
            {"fetchOrders", "获取订单数据失败: 未登录，无法获取订单数据"},
            {"fetchOrderDetail", "获取订单详情失败: 未登录，无法获取订单详情"},
            {"checkOrderStatus", "检查订单状态失败: 未登录，无法检查订单状态"},
            {"cancelOrder", "取消订单失败: 未登录，无法取消订单"},
            {"fetchPaymentMethods", "获取支付方式失败: 未登录，无法获取支付方式"},
            {"submitPayment", "提交支付失败: 未登录，无法提交支付"},
            {"fetchNotices", "获取公告信息失败: 未登录，无法获取公告信息"},
            {"fetchTickets", "获取工单列表失败: 未登录，无法获取工单列表"},
            {"fetchTicketDetail", "获取工单详情失败: 未登录，无法获取工单详情"},
            {"createTicket", "创建工单失败: 未登录，无法创建工单"},
            {"replyTicket", "回复工单失败: 未登录，无法回复工单"},
            {"closeTicket", "关闭工单失败: 未登录，无法关闭工单"},
            {"fetchTrafficLogs", "获取流量明细失败: 未登录,无法获取流量明细"},
            {"fetchInviteCodes", "获取邀请码失败: 未登录，无法获取邀请码信息"},
            {"createInviteCode", "创建邀请码失败: 未登录，无法创建邀请码"},
            {"redeemGiftCard", "兑换礼品卡失败: 未登录，无法兑换礼品卡"},
            {"fetchWithdrawConfig", "获取提现配置失败: 未登录，无法获取提现配置"},
            {"submitWithdraw", "提交提现申请失败: 未登录，无法提交提现申请"},
            {"transferCommission", "划转佣金失败: 未登录，无法划转佣金"},
        };
        // The operation name doubles as the row name, so one operation can be run by itself. The
        // expected texts are not Latin-1 and have to be decoded as UTF-8.
        for (const auto& [op, text] : rows)
            QTest::newRow(op) << QString::fromLatin1(op) << QString::fromUtf8(text);
    }
    void notSignedIn()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        QCOMPARE(callText(op), expected);
        // The missing token is noticed before anything is sent, so the panel's log stays empty.
        // This works because nothing in init sends a logged request after the reset.
        QVERIFY(panel->requests().empty());
    }

    void everyOperationSucceeds_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // The numbers describe the demo data just after a reset: three plans, one order, two
        // tickets and so on. A change to that data has to be followed here. Creating, paying and
        // cancelling an order are left to wholePurchase, where they depend on one another.
        const std::pair<const char*, const char*> rows[] = {
            {"fetchUserInfo", "ok:demo@orvane.test"},
            {"fetchSubscribeInfo", "ok:Starter"},
            {"fetchPlans", "ok:3"},
            {"fetchPlanDetail", "ok:Starter"},
            {"checkCoupon", "ok:10% off"},
            {"fetchOrders", "ok:1"},
            {"fetchOrderDetail", "ok:3"},
            {"checkOrderStatus", "ok:3"},
            {"fetchPaymentMethods", "ok:3"},
            {"fetchNotices", "ok:3"},
            {"fetchTickets", "ok:2"},
            {"fetchTicketDetail", "ok:Cannot connect to a node"},
            {"createTicket", "ok:1"},
            {"replyTicket", "ok:1"},
            {"closeTicket", "ok:1"},
            {"fetchTrafficLogs", "ok:7"},
            {"fetchInviteCodes", "ok:2"},
            {"createInviteCode", "ok:done"},
            {"redeemGiftCard", "ok:1"},
            {"fetchWithdrawConfig", R"(ok:["Alipay","USDT"])"},
            {"submitWithdraw", "ok:1"},
            {"transferCommission", "ok:1"},
            {"changePassword", "ok:1"},
            {"sendEmailVerify", "ok:done"},
            {"fetchEmailWhitelistConfig", R"(ok:["@mail.orvane.test","@orvane.test"])"},
        };
        for (const auto& [op, text] : rows)
            QTest::newRow(op) << QString::fromLatin1(op) << QString::fromUtf8(text);
    }
    void everyOperationSucceeds()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // Signs in for every row, even for the operations that do not need it, so one body serves
        // the whole table.
        signIn();
        QCOMPARE(callText(op), expected);
    }

    void accountRoundTrip()
    {
        // Registration and password reset take the code the panel mailed.
        const QString email = QStringLiteral("new@orvane.test");
        QVERIFY(!run(asDone(api->sendEmailVerify(email))).error);
        // The control address stands in for the mailbox: it returns the code the panel would have
        // mailed, which register_ and resetPassword need.
        const QString code = q(panel->control("GET", QStringLiteral("/__control/email-code?email=") + email).get<std::string>());
        auto registered = run(api->register_(email, QStringLiteral(" spaced password "), std::nullopt, code));
        QVERIFY2(!registered.error, qPrintable(registered.errorText()));
        const Json form = panel->requestsTo("/api/v1/passport/auth/register").back();
        // With no invite code the form still has the field, with an empty value; the "&" in the
        // search text shows that nothing follows the equals sign.
        QVERIFY(form["body"].get<std::string>().find("invite_code=&") != std::string::npos);
        QVERIFY(q(form["headers"]["Content-Type"].get<std::string>()).startsWith(QStringLiteral("application/x-www-form-urlencoded")));
        // Signing in with the same blanks proves that registration stored the password as typed;
        // trimming on one side only would make this fail.
        QVERIFY(!run(api->login(email, QStringLiteral(" spaced password "))).error);

        // A wrong code must fail and leave the reset undone. The panel's own reason follows the
        // operation's prefix.
        QCOMPARE(run(asDone(api->resetPassword(email, QStringLiteral("000000"), QStringLiteral("x")))).errorText(),
                 QStringLiteral("重置密码失败: Wrong e-mail verification code"));
        QVERIFY(!run(asDone(api->sendEmailVerify(email))).error);
        const QString code2 = q(panel->control("GET", QStringLiteral("/__control/email-code?email=") + email).get<std::string>());
        QVERIFY(!run(asDone(api->resetPassword(email, code2, QStringLiteral("another password")))).error);
        QVERIFY(!run(api->login(email, QStringLiteral("another password"))).error);

        // The registration settings are read once, and every page after gets them whole.
        const auto first = run(api->fetchEmailWhitelistConfig());
        QVERIFY(!first.error && first.value && first.value->is_object());
        // Repeated calls must give the same whole value as the first, and the request count after
        // the loop shows they were answered from what the client kept: four calls, one request.
        for (int again = 0; again < 3; ++again) {
            const auto later = run(api->fetchEmailWhitelistConfig());
            QVERIFY(!later.error);
            QCOMPARE(later.value, first.value);
        }
        QCOMPARE(panel->requestsTo("/api/v1/guest/comm/config").size(), std::size_t(1));
    }

    void wholePurchase_data()
    {
        // The method is the id sent to submitPayment, the type is what the panel must answer, the
        // balance is set on the account before ordering, and toPay is the expected total of the
        // order.
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("toPay");
        // Pro for a month with 10 % off (2250), less what is left of the running Starter month
        // (1000), less what the account's balance covers when the order is saved.
        QTest::newRow("direct") << 1 << -1 << qint64(5000) << qint64(0);
        QTest::newRow("QR code") << 2 << 0 << qint64(0) << qint64(1250);
        QTest::newRow("external page") << 3 << 1 << qint64(0) << qint64(1250);
    }
    void wholePurchase()
    {
        QFETCH(int, method);
        QFETCH(int, type);
        QFETCH(qint64, balance);
        QFETCH(qint64, toPay);
        signIn();
        // Set before the order is created because the balance is taken into account at that
        // moment; the reset before each row makes sure no earlier balance is left.
        panel->control("POST", QStringLiteral("/__control/account"), {{"balance", balance}});
        const auto plans = run(api->fetchPlans());
        QCOMPARE(plans.value->data.at(1).name, QStringLiteral("Pro"));
        const auto detail = run(api->fetchPlanDetail(2));
        QCOMPARE(detail.value->month_price, std::optional<qint64>(2500));
        QVERIFY(run(api->checkCoupon(QStringLiteral("SAVE10"), 2)).value);
        const auto tradeNo = run(api->createOrder(2, QStringLiteral("month_price"), QStringLiteral("SAVE10")));
        QVERIFY2(tradeNo.value, qPrintable(tradeNo.errorText()));
        const auto order = run(api->fetchOrderDetail(*tradeNo.value));
        QCOMPARE(order.value->type, 3); // a change of plan
        QCOMPARE(order.value->discount_amount, std::optional<qint64>(250));
        QCOMPARE(order.value->surplus_amount, std::optional<qint64>(1000));
        // This is the part of the balance used, not the whole of it. With 5000 on the account:
        // 2500 - 250 = 2250, less 1000 leaves 1250, the balance covers all of it and 0 remains to
        // pay. With no balance the field is absent and 1250 remains.
        QCOMPARE(order.value->balance_amount, balance > 0 ? std::optional<qint64>(1250) : std::nullopt);
        QCOMPARE(order.value->total_amount, toPay);
        QCOMPARE(order.value->status, 0);
        // The list is expected in id order starting at 1, so method 2 sits at index 1.
        QCOMPARE(run(api->fetchPaymentMethods()).value->at(method - 1).id, method);

        const auto checkout = run(api->submitPayment(*tradeNo.value, method));
        QVERIFY2(checkout.value, qPrintable(checkout.errorText()));
        QVERIFY((*checkout.value)["type"] == Json(type));
        // With type -1 the checkout itself settles the order, so there is no page to open and the
        // status check after this block already finds it paid.
        if (type != -1) {
            // The QR code and the external page both lead the payer to the panel's payment page.
            QCOMPARE(run(api->checkOrderStatus(*tradeNo.value)).value, std::optional<qint64>(0));
            const QString page = q((*checkout.value)["data"].get<std::string>());
            QVERIFY(page.startsWith(panel->base() + QStringLiteral("/pay/")));
            // Opening the page is what completes the payment: the status is 0 just before this
            // request and 3 just after the block, with nothing else sent in between.
            QCOMPARE(run(api->client().fetch(HttpRequest{.path = page})).value->status, 200);
        }
        QCOMPARE(run(api->checkOrderStatus(*tradeNo.value)).value, std::optional<qint64>(3));
        // Paying has to switch the subscription too; the demo account starts on Starter, as the
        // success rows show.
        QCOMPARE(run(api->fetchSubscribeInfo()).value->data.plan.name, QStringLiteral("Pro"));
        const auto orders = run(api->fetchOrders()).value->data;
        // The newest order comes first, ahead of the one in the demo data.
        QCOMPARE(orders.first().trade_no, *tradeNo.value);
        // The panel sends this plan's "show" as a flag, which the order reader does not take.
        QCOMPARE(orders.first().plan.name, QStringLiteral("未知套餐"));

        // A second order can be cancelled while it waits for payment.
        const auto pending = run(api->createOrder(1, QStringLiteral("reset_price"), std::nullopt));
        QCOMPARE(run(api->cancelOrder(*pending.value)).value, std::optional<bool>(true));
        // Status 2 is a cancelled order, next to 0 for one waiting for payment and 3 for a paid
        // one as checked above.
        QCOMPARE(run(api->checkOrderStatus(*pending.value)).value, std::optional<qint64>(2));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString info = QStringLiteral("/api/v1/user/info");
        // A minimal user record the reader accepts. Both balances are numbers; the mistyped row
        // below differs in sending "1" as a text and is refused with the field's name.
        const QString okUser = QStringLiteral(R"({"email":"e@x","balance":1,"commission_balance":2})");
        // E1
        QTest::newRow("E1 message without data") << "fetchUserInfo" << info << 200 << R"({"message":"维护中","data":null})" << "获取用户信息失败: 维护中";
        // The record is the same good one, yet status 201 makes it a failure: this kind of reply
        // has to come with status 200. The next row shows that a message next to good data does no
        // harm.
        QTest::newRow("E1 status 201") << "fetchUserInfo" << info << 201 << QString(QStringLiteral(R"({"data":)") + okUser + u'}') << "获取用户信息失败: 获取用户信息失败，服务器返回异常数据";
        QTest::newRow("E1 message and data") << "fetchUserInfo" << info << 200 << QString(QStringLiteral(R"({"message":"hi","data":)") + okUser + u'}') << "ok:e@x";
        QTest::newRow("E1 HTML error page") << "fetchUserInfo" << info << 500 << "<html>oops</html>" << "获取用户信息失败: The server answered with status 500";
        // With an error status and a readable message the text is the message alone, without the
        // operation's prefix, unlike the row before it, where the HTML page offers no message and
        // the status is reported.
        QTest::newRow("E1 error with message") << "fetchUserInfo" << info << 422 << R"({"message":"参数错误"})" << "参数错误";
        QTest::newRow("E1 mistyped record") << "fetchUserInfo" << info << 200 << R"({"data":{"email":"e","balance":"1","commission_balance":2}})" << "获取用户信息失败: \"balance\": expected a number, got a text";
        // E2
        QTest::newRow("E2 null data") << "fetchOrders" << "/api/v1/user/order/fetch" << 200 << R"({"message":null,"data":null})" << "获取订单数据失败: 获取订单数据失败，服务器返回异常数据";
        QTest::newRow("E2 flag of another type") << "cancelOrder" << "/api/v1/user/order/cancel" << 200 << R"({"data":"yes"})" << "取消订单失败: expected a flag, got yes";
        QTest::newRow("E2 status of another type") << "checkOrderStatus" << "/api/v1/user/order/check" << 200 << R"({"data":"3"})" << "检查订单状态失败: expected an integer, got 3";
        // E3
        QTest::newRow("E3 422 message") << "createOrder" << "/api/v1/user/order/save" << 422 << R"({"message":"库存不足","data":null})" << "创建订单失败: 库存不足";
        // With an error status the message decides, although data is present. The next row is the
        // counterpart: at status 200 the message is ignored and the number 123 is handed on as
        // text.
        QTest::newRow("E3 500 message and data") << "createOrder" << "/api/v1/user/order/save" << 500 << R"({"message":"失败","data":"t"})" << "创建订单失败: 失败";
        QTest::newRow("E3 success with message") << "createOrder" << "/api/v1/user/order/save" << 200 << R"({"message":"ok","data":123})" << "ok:123";
        QTest::newRow("E3 no body") << "fetchOrderDetail" << "/api/v1/user/order/detail" << 502 << "" << "获取订单详情失败: 获取订单详情失败，服务器返回异常数据";
        QTest::newRow("payment all null") << "submitPayment" << "/api/v1/user/order/checkout" << 200 << R"({"type":null,"data":null,"message":null})" << "提交支付失败: 提交支付失败，服务器返回异常数据";
        QTest::newRow("payment type 0") << "submitPayment" << "/api/v1/user/order/checkout" << 200 << R"({"type":0,"data":"weixin://pay"})" << R"(ok:{"type":0,"data":"weixin://pay"})";
        // A missing type is filled in as 1 and the flag true becomes the text "true", so the
        // caller gets both fields. All fields null, two rows up, is a failure instead.
        QTest::newRow("payment type absent") << "submitPayment" << "/api/v1/user/order/checkout" << 200 << R"({"data":true})" << R"(ok:{"type":1,"data":"true"})";
        // An empty list is a valid answer and gives 0, in contrast to null data, which the rows
        // above treat as an error.
        QTest::newRow("no payment methods") << "fetchPaymentMethods" << "/api/v1/user/order/getPaymentMethod" << 200 << R"({"data":[]})" << "ok:0";
        // Rules of their own
        QTest::newRow("verification mail 429") << "sendEmailVerify" << "/api/v1/passport/comm/sendEmailVerify" << 429 << "" << "发送验证码失败: 服务器错误 (429)";
        QTest::newRow("password not changed") << "changePassword" << "/api/v1/user/changePassword" << 200 << R"({"data":false,"message":null})" << "修改密码失败: 修改密码失败";
        QTest::newRow("invite codes as text") << "fetchInviteCodes" << "/api/v1/user/invite/fetch" << 200 << R"({"data":{"codes":"x"}})" << "获取邀请码失败: 获取邀请码失败: codes 数据格式错误";
        QTest::newRow("invite codes status") << "fetchInviteCodes" << "/api/v1/user/invite/fetch" << 500 << R"({"message":"x"})" << "获取邀请码失败: 获取邀请码失败: HTTP 500";
        QTest::newRow("invite code element") << "fetchInviteCodes" << "/api/v1/user/invite/fetch" << 200 << R"({"data":{"codes":[1]}})" << "获取邀请码失败: 邀请码数据格式错误";
        QTest::newRow("new invite code no body") << "createInviteCode" << "/api/v1/user/invite/save" << 200 << "" << "创建邀请码失败: 创建邀请码失败：服务器返回数据为空";
        QTest::newRow("new invite code refused") << "createInviteCode" << "/api/v1/user/invite/save" << 400 << "" << "创建邀请码失败: 服务器错误 (400)";
        QTest::newRow("plan detail null") << "fetchPlanDetail" << "/api/v1/user/plan/fetch" << 200 << R"({"data":null})" << "获取套餐详情失败: 获取套餐详情失败: 数据格式错误";
        QTest::newRow("plan detail list") << "fetchPlanDetail" << "/api/v1/user/plan/fetch" << 200 << R"({"data":[1]})" << "获取套餐详情失败: 解析套餐详情数据失败，请联系客服";
        QTest::newRow("plan list unreadable") << "fetchPlans" << "/api/v1/user/plan/fetch" << 200 << R"({"data":[{"id":1,"show":"1"}]})" << "Exception: 解析套餐数据失败";
        QTest::newRow("traffic log message") << "fetchTrafficLogs" << "/api/v1/user/stat/getTrafficLog" << 200 << R"({"message":"暂无数据"})" << "获取流量明细失败: 暂无数据";
        // An unreadable error page gives one fixed text without a prefix, while a readable message
        // in the next row is reported after the operation's prefix.
        QTest::newRow("withdrawal transport") << "submitWithdraw" << "/api/v1/user/ticket/withdraw" << 500 << "<html></html>" << "获取API请求失败,请检查余额信息!";
        QTest::newRow("withdrawal message check") << "submitWithdraw" << "/api/v1/user/ticket/withdraw" << 200 << R"({"message":"余额不足"})" << "提交提现申请失败: 余额不足";
        QTest::newRow("gift card refused") << "redeemGiftCard" << "/api/v1/user/redeemgiftcard" << 400 << R"({"message":"礼品卡无效"})" << "礼品卡无效";
        QTest::newRow("whitelist empty") << "fetchEmailWhitelistConfig" << "/api/v1/guest/comm/config" << 200 << R"({"data":null})" << "获取邮箱白名单配置失败: 获取邮箱白名单配置失败：返回数据为空";
        // Status -1 is a marker for the test body, which then asks the panel for a malformed
        // reply. The broken JSON reaches the reader as plain text, hence "expected an object, got
        // a text".
        QTest::newRow("malformed body") << "fetchUserInfo" << info << -1 << "" << "获取用户信息失败: \"UserInfoResponse\": expected an object, got a text";
        // Valid JSON nested 200,000 levels deep: refused before a message or record is read.
        const QString deep = QString::fromLatin1(test::nestedArrays(200'000));
        // Byte 278 follows from the body of the first row below. The text before the nested arrays
        // is 22 bytes long and its opening brace is level 1, so 255 arrays fill levels 2 to 256,
        // and the 256th, at byte 22 + 256 = 278, is the first one too deep. Changing that leading
        // text changes the number.
        const QString tooDeep
            = u"The reply is nested deeper than 256 levels (at byte 278), the most this client reads"_s;
        QTest::newRow("E1 data nested past the bound")
            << "fetchUserInfo" << info << 200 << QString(u"{\"message\":\"x\",\"data\":"_s + deep + u'}')
            << u"获取用户信息失败: "_s + tooDeep;
        QTest::newRow("E3 message nested past the bound")
            << "createOrder"
            << "/api/v1/user/order/save" << 422 << QString(u"{\"data\":null,\"message\":"_s + deep + u'}')
            << u"创建订单失败，请检查网络连接或稍后重试"_s; // the operation's text for a failed exchange
    }
    void replies()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // Without a token most operations would stop before sending, and the scripted reply would
        // never be read.
        signIn();
        // A negative status selects the malformed reply. Otherwise the status and body go out as
        // given, and the content type follows from the first character, so the HTML rows are sent
        // as text/html and an empty body as JSON.
        if (status < 0)
            panel->fault({{"path", path.toStdString()}, {"malformed", true}});
        else
            panel->fault({{"path", path.toStdString()}, {"status", status}, {"body", body.toStdString()},
                          {"content_type", body.startsWith(u'<') ? "text/html" : "application/json"}});
        QCOMPARE(callText(op), expected);
    }

    void networkFailuresAreRetriedAfterWaits()
    {
        signIn();
        // Changed after signing in, so the token is in place and submitPayment below gets as far
        // as trying to connect.
        config->selectedApiHost = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        api->_updateBaseUrl();
        // Shared, because the client holds the interceptor while the test goes on reading its
        // list. It is added after signIn, so that request is not among the recorded times.
        auto attempts = std::make_shared<AttemptClock>(*clock);
        api->client().addInterceptor(attempts);
        QCOMPARE(callText(QStringLiteral("fetchEmailWhitelistConfig")),
                 QStringLiteral("获取邮箱白名单配置失败: 请求失败，已重试3次"));
        // One attempt and three retries, with waits of 1000, 2000 and 3000 ms between them: 0,
        // then 1000, then 1000 + 2000 = 3000, then 3000 + 3000 = 6000.
        QCOMPARE(attempts->times, (QList<qint64>{0, 1000, 3000, 6000}));

        // Refused connections never reached the server, so even a payment is sent again.
        attempts->times.clear();
        QCOMPARE(callText(QStringLiteral("submitPayment")), QStringLiteral("提交支付失败: 请求失败，已重试3次"));
        // Only the number is compared, as the clock is not set back and these attempts start from
        // a later time than 0.
        QCOMPARE(attempts->times.size(), 4);
    }

    void aDroppedConnectionIsRetriedForReadsOnly()
    {
        signIn();
        // Dropped once only: the first request is lost, the retry is answered, and the panel has
        // logged two.
        panel->fault({{"path", "/api/v1/user/info"}, {"drop", true}, {"times", 1}});
        QCOMPARE(callText(QStringLiteral("fetchUserInfo")), QStringLiteral("ok:demo@orvane.test"));
        QCOMPARE(panel->requestsTo("/api/v1/user/info").size(), std::size_t(2));

        // The server got these: sending them again could order, pay or transfer twice.
        panel->fault({{"path", "/api/v1/user/order/save"}, {"drop", true}});
        QCOMPARE(callText(QStringLiteral("createOrder")), QStringLiteral("创建订单失败，请检查网络连接或稍后重试"));
        // This fault has no limit, so each repeat would be logged as well; a count of one proves
        // that the order was sent a single time.
        QCOMPARE(panel->requestsTo("/api/v1/user/order/save").size(), std::size_t(1));
        panel->fault({{"path", "/api/v1/user/transfer"}, {"drop", true}});
        QVERIFY(callText(QStringLiteral("transferCommission")).startsWith(QStringLiteral("划转佣金失败: ")));
        QCOMPARE(panel->requestsTo("/api/v1/user/transfer").size(), std::size_t(1));
    }

    void timeouts()
    {
        // These limits elapse in real time, not on the manual clock. The panel's delay of 1500 ms
        // is five times the receive limit, which leaves room for a slow machine.
        freshClient({.connect = Millis(300), .send = Millis(300), .receive = Millis(300)});
        signIn();
        panel->fault({{"path", "/api/v1/user/info"}, {"delay_ms", 1500}});
        QCOMPARE(callText(QStringLiteral("fetchUserInfo")), QStringLiteral("获取用户信息失败: 请求失败，已重试3次"));
        // The read is repeated after a time-out like after a refused connection: one attempt and
        // three retries make four requests.
        QCOMPARE(panel->requestsTo("/api/v1/user/info").size(), std::size_t(4));

        panel->fault({{"path", "/api/v1/passport/auth/login"}, {"delay_ms", 1500}});
        QCOMPARE(callText(QStringLiteral("login")), QStringLiteral("网络连接超时，请检查网络后重试"));
        // One request is from signIn above and one from this call, so a sign-in that times out is
        // not repeated. Its text also differs: it speaks of the time-out and has no prefix.
        QCOMPARE(panel->requestsTo("/api/v1/passport/auth/login").size(), std::size_t(2));

        StuckListener stuck;
        // A bare client is used here so that the HttpError itself can be examined, with its kind
        // and its reachedServer flag, instead of an operation's text.
        HttpClient client;
        client.setTimeouts({.connect = Millis(300), .send = Millis(300), .receive = Millis(300)});
        const auto outcome = run(client.fetch(HttpRequest{.path = QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port)}));
        try {
            std::rethrow_exception(outcome.error);
        } catch (const HttpError& e) {
            // All three limits are 300 ms, so the elapsed time could not tell which one expired;
            // the kind does. The casts let QCOMPARE print the two values as numbers.
            QCOMPARE(int(e.kind), int(HttpErrorKind::connectTimeout));
            // The handshake was never completed, so no request can have arrived.
            QVERIFY(!e.reachedServer);
        }
    }

    void stateHolders()
    {
        SubscribeInfoNotifier subscription(*api);
        // Counts the signals over the whole subscription part, including both failing fetches, so
        // the single total at the end covers all three calls.
        QSignalSpy changes(&subscription, &SubscribeInfoNotifier::changed);
        QCOMPARE(run(asDone(subscription.fetchSubscribeInfo())).errorText(),
                 QStringLiteral("获取订阅信息失败: 未登录，无法获取订阅信息"));
        QVERIFY(!subscription.state());
        signIn();
        QVERIFY(!run(asDone(subscription.fetchSubscribeInfo())).error);
        QCOMPARE(subscription.state()->plan.name, QStringLiteral("Starter"));
        api->clearToken();
        QVERIFY(run(asDone(subscription.fetchSubscribeInfo())).error);
        // A failed refresh keeps the last good state and sends no signal. That is why one change
        // is counted for three fetches: the first had no token, the second filled the state, the
        // third failed again.
        QCOMPARE(subscription.state()->plan.name, QStringLiteral("Starter"));
        QCOMPARE(changes.size(), 1);

        PaymentSuccessNotifier payment;
        QSignalSpy flips(&payment, &PaymentSuccessNotifier::changed);
        // The state is flipped, not set: two payments in a row give true, then false, with a
        // signal each time. A listener has to react to the change and not to the value.
        payment.notifyPaymentSuccess();
        QVERIFY(payment.state());
        payment.notifyPaymentSuccess();
        QVERIFY(!payment.state());
        QCOMPARE(flips.size(), 2);

        UserInfoNotifier account;
        QSignalSpy users(&account, &UserInfoNotifier::changed);
        // Here the state is set directly, without a request, and that alone must send the signal.
        account.setState(UserInfo{.email = kEmail});
        QCOMPARE(account.state()->email, kEmail);
        QCOMPARE(users.size(), 1);
    }
};
#endif

// The guiless main creates a QCoreApplication, which gives the network code its event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestApiService)
#include "tst_apiservice.moc"
