// The subscription import on entering the home screen, against the demo panel process: the plan
// judgement, the replacement of the URL profiles (only once the new one was downloaded and
// accepted), the status, the retry schedules and the snack-bar texts.
#include "PanelScreenTestSupport.h"

#include "l10n/AppLocalizations.h"
#include "screens/client/import/ImportPorts.h"
#include "screens/client/import/SubscriptionImport.h"
#include "screens/client/import/SubscriptionStatus.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"
#include "services/PanelServices.h"
#include "support/TestTime.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

// The controller's profile operations as the controller performs them, on a list of its own.
class RecordingImportPorts final : public ImportPorts {
public:
    // Tests fill this before an attempt and compare it afterwards. addProfile appends, so a newly
    // imported profile is the last entry.
    QList<Profile> stored;
    std::optional<QString> current;
    // Profile writes in call order, such as "delete:100", so a test can check the sequence as well
    // as the end result. Group reloads and page changes are recorded apart and do not show up
    // here.
    QStringList operations;
    QList<int> pages;
    int groupReloads = 0;
    // Makes profiles() throw, which gives a test a failure that comes from neither the panel nor
    // the download.
    bool profilesThrow = false;

    QList<Profile> profiles() override
    {
        if (profilesThrow)
            throw std::runtime_error("settings unreadable");
        return stored;
    }
    std::optional<QString> currentProfileId() override { return current; }
    // Deleting the current profile hands over to the first one left, or to none when the list is
    // empty. With 100 and 200 stored and 100 current, deleting 100 leaves 200 current.
    QCoro::Task<> deleteProfile(const QString& idArgument) override
    {
        // A coroutine frame keeps only the reference of a reference parameter. The copy stays
        // valid even if the argument belongs to the entry that the loop erases.
        const QString id = idArgument;
        operations << u"delete:"_s + id;
        // After a removal the next entry slides into the same index, so the index steps back once
        // to examine it too.
        for (int i = 0; i < stored.size(); ++i)
            if (stored[i].id == id)
                stored.removeAt(i--);
        if (current == id)
            current = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored.first().id);
        co_return;
    }
    QCoro::Task<> addProfile(const Profile& profileArgument, const QStringList&) override
    {
        const Profile profile = profileArgument;
        operations << u"add:"_s + profile.id;
        stored.append(profile);
        // Adding takes over only when nothing is current. Otherwise the switch needs its own
        // setCurrentProfile call, which then appears in the operations.
        if (!current)
            current = profile.id;
        co_return;
    }
    void setCurrentProfile(const QString& id) override
    {
        operations << u"current:"_s + id;
        current = id;
    }
    QCoro::Task<> updateGroups() override
    {
        ++groupReloads;
        co_return;
    }
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument.
    QList<NavigationItem> navigationItems() override { return orv::navigationItems(false); }
    void toPage(int index) override { pages << index; }

    QStringList ids() const
    {
        QStringList out;
        for (const auto& p : stored)
            out << p.id;
        return out;
    }
};

// A profile with a URL is the kind the import replaces. The fixed id takes the place of the one
// from Profile::normal, so that tests can name the profile in their expectations.
Profile urlProfile(const QString& id, const QString& url = u"https://old.example/sub"_s)
{
    Profile p = Profile::normal(std::nullopt, url);
    p.id = id;
    return p;
}

// A profile without a URL, which the import has to leave alone whatever the state of the plan.
Profile fileProfile(const QString& id)
{
    Profile p = Profile::normal(u"local"_s);
    p.id = id;
    return p;
}

} // namespace

// Each test starts from a signed-in client and a fresh import built by init(). It seeds the ports,
// optionally makes the panel answer differently, runs attempt() and then reads the ports, the
// snack-bar spy and the status. Retries never wait in real time: they sit on retryClock until a
// test moves it.
class TstSubscriptionImport : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // Members are destroyed in reverse order of declaration, so the import and its spy, declared
    // near the end, go before the objects they point to. Keep new dependencies above the import.
    std::unique_ptr<QTemporaryDir> dir;
    // The panel client, pointed at the demo panel.
    QtTimerSource panelClock;
    std::unique_ptr<PanelServices> panelServices;
    // Points into panelServices, so it has to be set again whenever that object is replaced, as
    // init() does.
    ApiService* api = nullptr;
    std::unique_ptr<SubscribeInfoNotifier> subscribeInfo;
    std::unique_ptr<RecordingImportPorts> ports;
    std::unique_ptr<ManualTimerSource> retryClock;    // the import's retry timers
    std::unique_ptr<ManualTimerSource> downloadClock; // the waits between download attempts
    // It gets only the download clock. The retry clock moves solely when a test advances it, which
    // keeps a pending retry in place until then.
    std::unique_ptr<ClockPump> pump;
    std::unique_ptr<HttpDownloader> downloader;
    std::unique_ptr<GroupsValidator> validator;
    std::unique_ptr<FolderPaths> paths;
    // The import receives the address of this bundle, so it is a member and not a local of
    // makeImport().
    ProfileServices profileServices;
    std::unique_ptr<SubscriptionImport> import;
    std::unique_ptr<QSignalSpy> snacks;
    // Seconds since the epoch. The import reads it through a lambda at each call, and
    // subscription() derives its expiry from it, so both judge by the same time.
    double now = 0;
    QString subscribeUrl; // the demo account's real one

    // Hands out raw pointers, so everything it refers to must exist before the call.
    void makeImport()
    {
        import = std::make_unique<SubscriptionImport>();
        profileServices = ProfileServices{downloader.get(), validator.get(), paths.get(), downloadClock.get()};
        import->setDeps(SubscriptionImportDeps{
            .api = api,
            .subscribeInfo = subscribeInfo.get(),
            .ports = ports.get(),
            .profileServices = &profileServices,
            .timers = retryClock.get(),
            .nowSeconds = [this] { return now; }});
        // Attached before any attempt runs, so the counts in the tests include the very first
        // message.
        snacks = std::make_unique<QSignalSpy>(import.get(), &SubscriptionImport::snackBar);
    }

    // One attempt to its end (its retry, if any, stays pending on the retry clock).
    void attempt(int retryCount = 0) { run(asDone(import->importConfig(retryCount))); }

    // Fires the pending retry after exactly `delayMs` and waits until that attempt has ended.
    void fireRetryAfter(int delayMs)
    {
        QVERIFY(import->retryPending());
        // Earlier attempts are already in the log. Only a count above this one shows that the
        // retry sent a request of its own.
        const int requestsBefore = int(panel->requestsTo("/api/v1/user/getSubscribe").size());
        // Stopping one millisecond short pins the delay from both sides: for 1000 the retry must
        // still be pending at 999 and fire at 1000.
        retryClock->advance(Millis(delayMs - 1));
        QVERIFY2(import->retryPending(), "the retry fired too early");
        retryClock->advance(Millis(1));
        // The request is awaited first because loading() is already false while a retry is
        // pending. Waiting for that alone could succeed before the attempt had begun.
        QTRY_VERIFY_WITH_TIMEOUT(int(panel->requestsTo("/api/v1/user/getSubscribe").size()) > requestsBefore, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!import->loading(), 10000);
    }

    // Replaces the panel's answer to the subscription request with a successful one that carries
    // the given record under "data".
    void serveSubscription(const Json& data)
    {
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 200}, {"body", Json{{"data", data}}.dump()}});
    }
    // A record the import accepts: plan 1, an expiry 30 days (2,592,000 seconds) after now, and
    // the account's real URL, so that the download works. Tests pass only what differs.
    Json subscription(const Json& changes = Json::object())
    {
        Json data = {{"plan_id", 1},
                     {"plan", {{"id", 1}, {"name", "Starter"}}},
                     {"expired_at", qint64(now) + 30 * 86400},
                     {"u", 0},
                     {"d", 0},
                     {"transfer_enable", 1073741824},
                     {"subscribe_url", subscribeUrl.toStdString()}};
        // The merge covers top-level keys only: {"plan": null} replaces the whole plan object, and
        // a null value stays in the record as null, the key is not removed.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            data[it.key()] = it.value();
        return data;
    }

    // The signal's first argument is the text. Tests read the kind, such as "success" or "error",
    // from index 1 and a number from index 2.
    QString snackText(int i) const { return snacks->at(i).at(0).toString(); }

private slots:
    // The panel process is started once and shared by the tests, so init() has to reset it before
    // each one.
    void initTestCase()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }

    void init()
    {
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        panelServices = std::make_unique<PanelServices>(panelClock);
        api = &panelServices->api;
        selectHost(*api, panelServices->config, panel->base());
        const auto signIn = run(api->login(u"demo@orvane.test"_s, u"demo-password"_s));
        QVERIFY2(!signIn.error, qPrintable(signIn.errorText()));
        // Asked from the panel's unaltered answer, because records built later by subscription()
        // need a URL that the panel really serves.
        const auto info = run(api->fetchSubscribeInfo());
        QVERIFY(info.value);
        subscribeUrl = info.value->data.subscribe_url.value_or(QString());
        QVERIFY(!subscribeUrl.isEmpty());
        panel->reset(); // the request log starts with the import's own requests
        subscribeInfo = std::make_unique<SubscribeInfoNotifier>(*api);
        ports = std::make_unique<RecordingImportPorts>();
        retryClock = std::make_unique<ManualTimerSource>();
        downloadClock = std::make_unique<ManualTimerSource>();
        pump = std::make_unique<ClockPump>(*downloadClock);
        downloader = std::make_unique<HttpDownloader>();
        validator = std::make_unique<GroupsValidator>();
        paths = std::make_unique<FolderPaths>(dir->path());
        // Read from the real clock once and then held still, so an expiry derived from it cannot
        // shift during a test.
        now = double(QDateTime::currentSecsSinceEpoch());
        // The provider is shared and outlives a single test. Without this an earlier "no plan"
        // status would still be there.
        subscriptionStatusProvider().setState(SubscriptionStatus{});
        makeImport();
    }

    // The spy goes before the import it watches, and the import before init() replaces the
    // services it points to.
    void cleanup()
    {
        snacks.reset();
        import.reset();
        pump.reset();
    }

    // Profiles 100 and 300 have URLs and are both replaced by one new profile, while the file
    // profile 200 stays. The order of operations matters as much as the result: a current profile
    // exists at each step.
    void aValidPlanReplacesTheUrlProfilesAfterTheDownload()
    {
        ports->stored = {urlProfile(u"100"_s), fileProfile(u"200"_s), urlProfile(u"300"_s)};
        ports->current = u"100"_s;
        QSignalSpy loading(import.get(), &SubscriptionImport::loadingChanged);
        attempt();
        QCOMPARE(ports->stored.size(), 2);
        const Profile fresh = ports->stored.last();
        QVERIFY(fresh.url.contains(u"/api/v1/client/subscribe?token="_s));
        QVERIFY(fresh.label && fresh.label->contains(u"Driftmark"_s));
        QVERIFY(fresh.subscriptionInfo);
        QCOMPARE(ports->ids(), (QStringList{u"200"_s, fresh.id}));
        // Added and made current before the old ones went.
        QCOMPARE(ports->operations,
                 (QStringList{u"add:"_s + fresh.id, u"current:"_s + fresh.id, u"delete:100"_s, u"delete:300"_s}));
        QCOMPARE(ports->current, std::optional<QString>(fresh.id));
        QCOMPARE(ports->groupReloads, 1);
        // The downloaded document is stored under the new profile's id.
        QVERIFY(QFile::exists(dir->filePath(u"profiles/"_s + fresh.id + u".yaml"_s)));
        QVERIFY(subscriptionStatusProvider().state().isValid);
        QVERIFY(import->statusValid());
        QCOMPARE(subscribeInfo->state()->plan.name, u"Starter"_s);
        // Success at the first attempt is silent. Only a success after a retry is announced, as
        // the failed-download test shows.
        QCOMPARE(snacks->size(), 0);
        QVERIFY(!import->loading());
        QVERIFY(!import->retryPending());
        QVERIFY(ports->pages.isEmpty());
    }

    // The new profile still replaces 100, but the user's choice of a file profile is not
    // overridden.
    void aCurrentFileProfileStaysCurrent()
    {
        ports->stored = {fileProfile(u"200"_s), urlProfile(u"100"_s)};
        ports->current = u"200"_s;
        attempt();
        QCOMPARE(ports->current, std::optional<QString>(u"200"_s));
        QCOMPARE(ports->stored.size(), 2);
        // Looks at the log because the end state alone would not reveal a switch to the new
        // profile and back.
        QVERIFY(!ports->operations.join(u' ').contains(u"current:"_s));
    }

    void noUsablePlan_data()
    {
        QTest::addColumn<QByteArray>("changes"); // JSON merged into the subscription
        QTest::addColumn<QString>("message");    // "" while valid
        QTest::newRow("plan id 0") << QByteArray(R"({"plan_id": 0, "plan": null})") << u"noPlan"_s;
        QTest::newRow("expired with plan") << QByteArray(R"({"expired_at": 1000})") << u"planExpired"_s;
        // A past expiry outranks a missing plan object: plan_id is still 1 here, and the message
        // is about the expiry.
        QTest::newRow("expired without plan") << QByteArray(R"({"plan": null, "expired_at": 1000})")
                                              << u"planExpired"_s;
        // Zero must be read like null. Taken as a time it would lie in 1970 and count as expired.
        QTest::newRow("expiry 0 is no expiry") << QByteArray("{\"expired_at\": 0}") << QString();
        QTest::newRow("no expiry") << QByteArray("{\"expired_at\": null}") << QString();
    }
    void noUsablePlan()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QString, message);
        ports->stored = {urlProfile(u"100"_s), fileProfile(u"200"_s)};
        ports->current = u"100"_s;
        serveSubscription(subscription(Json::parse(changes.toStdString())));
        attempt();
        // The rows without a message are usable plans, so the normal import happens: 100 is
        // replaced and the file profile stays.
        if (message.isEmpty()) {
            QVERIFY(subscriptionStatusProvider().state().isValid);
            QCOMPARE(ports->stored.size(), 2); // file + new
            return;
        }
        const QString text = message == u"noPlan"_s ? appLocalizations().noPlan() : appLocalizations().planExpired();
        QCOMPARE(subscriptionStatusProvider().state(), (SubscriptionStatus{false, text}));
        QCOMPARE(import->statusMessage(), text);
        // The URL profiles go, files stay, nothing is added; the removed current hands over.
        QCOMPARE(ports->ids(), QStringList{u"200"_s});
        QCOMPARE(ports->current, std::optional<QString>(u"200"_s));
        QCOMPARE(ports->pages, QList<int>{0});
        // No document reached the validator, so the plan was judged before any download was
        // accepted.
        QCOMPARE(validator->checks, 0);
        QCOMPARE(ports->groupReloads, 0);
        QVERIFY(!import->loading());
        QVERIFY(!import->retryPending());
        QCOMPARE(snacks->size(), 0);
    }

    // With no file profile to hand over to, the current id must become empty and not keep naming
    // the deleted profile.
    void noPlanAndOnlyUrlProfilesLeavesNone()
    {
        ports->stored = {urlProfile(u"100"_s)};
        ports->current = u"100"_s;
        serveSubscription(subscription({{"plan_id", 0}, {"plan", nullptr}}));
        attempt();
        QVERIFY(ports->stored.isEmpty());
        QCOMPARE(ports->current, std::optional<QString>());
    }

    // A failed fetch is retried after 1000, 2000 and 4000 ms, each announced when it is scheduled.
    // The first attempt and three retries make four requests.
    void anUnreachablePanelIsRetriedThreeTimes()
    {
        ports->stored = {urlProfile(u"100"_s)};
        ports->current = u"100"_s;
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"body", "{}"}});
        attempt();
        QCOMPARE(snacks->size(), 1);
        QCOMPARE(snackText(0), u"获取订阅信息失败，正在重试(1/3)..."_s);
        QCOMPARE(snacks->at(0).at(2).toInt(), 2000);
        QVERIFY(!import->loading());
        fireRetryAfter(1000);
        QCOMPARE(snacks->size(), 2);
        QCOMPARE(snackText(1), u"获取订阅信息失败，正在重试(2/3)..."_s);
        fireRetryAfter(2000);
        QCOMPARE(snackText(2), u"获取订阅信息失败，正在重试(3/3)..."_s);
        fireRetryAfter(4000);
        // The fourth failure shows nothing and schedules nothing.
        QCOMPARE(snacks->size(), 3);
        QVERIFY(!import->retryPending());
        QVERIFY(!import->loading());
        QCOMPARE(int(panel->requestsTo("/api/v1/user/getSubscribe").size()), 4);
        // The user keeps the profile that was working.
        QCOMPARE(ports->ids(), QStringList{u"100"_s});
        QCOMPARE(ports->current, std::optional<QString>(u"100"_s));
    }

    // A usable plan without a URL follows a schedule of its own, 1000, 2000 and 3000 ms, and shows
    // no message. The status stays valid because the plan itself is fine.
    void aRecordWithoutUrlIsRetriedSilently()
    {
        ports->stored = {urlProfile(u"100"_s)};
        serveSubscription(subscription({{"subscribe_url", nullptr}}));
        attempt();
        fireRetryAfter(1000);
        fireRetryAfter(2000);
        fireRetryAfter(3000);
        QVERIFY(!import->retryPending());
        QCOMPARE(snacks->size(), 0);
        QCOMPARE(ports->ids(), QStringList{u"100"_s});
        QVERIFY(subscriptionStatusProvider().state().isValid);
    }

    void aFailedDownloadKeepsTheOldProfileAndRetries()
    {
        ports->stored = {urlProfile(u"100"_s)};
        ports->current = u"100"_s;
        // Each attempt of the import downloads up to three times; the first attempt's three fail.
        panel->fault({{"path", "/api/v1/client/subscribe"}, {"status", 502}, {"body", "down"}, {"times", 3}});
        attempt();
        QCOMPARE(snacks->size(), 0);
        QCOMPARE(ports->ids(), QStringList{u"100"_s});
        QCOMPARE(ports->current, std::optional<QString>(u"100"_s));
        // Empty operations prove that nothing was added or deleted, not merely that the profile
        // was put back.
        QVERIFY(ports->operations.isEmpty());
        // The three faults are used up by now, so this attempt's download succeeds and the message
        // names retry 1.
        fireRetryAfter(500);
        QCOMPARE(snacks->size(), 1);
        QCOMPARE(snackText(0), u"在第1次重试后成功更新订阅配置"_s);
        QCOMPARE(snacks->at(0).at(1).toString(), u"success"_s);
        QCOMPARE(snacks->at(0).at(2).toInt(), 3000);
        QCOMPARE(ports->stored.size(), 1);
        QVERIFY(ports->stored.first().id != u"100"_s);
        QCOMPARE(ports->current, std::optional<QString>(ports->stored.first().id));
    }

    // The download itself succeeds here, but its content is refused. The import then waits 500,
    // 1000 and 2000 ms, and the old profile survives all four attempts.
    void aRejectedDocumentIsRetriedOnTheDownloadSchedule()
    {
        ports->stored = {urlProfile(u"100"_s)};
        ports->current = u"100"_s;
        panel->fault({{"path", "/api/v1/client/subscribe"}, {"status", 200}, {"body", "not: a profile"},
                      {"content_type", "text/yaml"}});
        attempt();
        fireRetryAfter(500);
        fireRetryAfter(1000);
        fireRetryAfter(2000);
        QVERIFY(!import->retryPending());
        QCOMPARE(snacks->size(), 0);
        // A lower bound: each of the four attempts must have reached the validator at least once.
        QVERIFY(validator->checks >= 4);
        QCOMPARE(ports->ids(), QStringList{u"100"_s});
        QCOMPARE(ports->current, std::optional<QString>(u"100"_s));
        QVERIFY(!import->loading());
    }

    void otherFailuresAreReportedOnce_data()
    {
        QTest::addColumn<int>("retryCount");
        QTest::addColumn<QString>("text");
        QTest::newRow("first attempt") << 0 << u"配置导入失败: settings unreadable"_s;
        QTest::newRow("after retries") << 2 << u"配置导入失败（已重试2次）: settings unreadable"_s;
    }
    // The exception's text ends up in the message, and a retry count above 0 adds how many retries
    // came before. Such a failure is final, so nothing is scheduled.
    void otherFailuresAreReportedOnce()
    {
        QFETCH(int, retryCount);
        QFETCH(QString, text);
        ports->profilesThrow = true;
        attempt(retryCount);
        QCOMPARE(snacks->size(), 1);
        QCOMPARE(snackText(0), text);
        QCOMPARE(snacks->at(0).at(1).toString(), u"error"_s);
        QCOMPARE(snacks->at(0).at(2).toInt(), 4000);
        QVERIFY(!import->retryPending());
        QVERIFY(!import->loading());
    }

    void disposingCancelsThePendingRetry()
    {
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"body", "{}"}});
        attempt();
        QVERIFY(import->retryPending());
        import->dispose();
        // The timer has to be gone from the clock, not just ignored when it fires.
        QCOMPARE(retryClock->pendingCount(), 0);
        // Ten seconds is well past the first retry delay of 1000 ms.
        retryClock->advance(Millis(10'000));
        QTest::qWait(orv::test::scaled(100)); // fixed on purpose: a retry sent anyway would reach the panel by now
        QCOMPARE(int(panel->requestsTo("/api/v1/user/getSubscribe").size()), 1);
    }

    void theOverlayCanBeHiddenWhileTheAttemptGoesOn()
    {
        // The delay holds the answer back long enough to see loading() while the fetch is still
        // open.
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"delay_ms", 300}});
        import->start();
        QTRY_VERIFY(int(panel->requestsTo("/api/v1/user/getSubscribe").size()) == 1);
        QVERIFY(import->loading());
        import->hideOverlay();
        QVERIFY(!import->loading());
        // A group reload comes with a completed import, so it shows that hiding the overlay did
        // not stop the work. The check after it makes sure that finishing does not bring the
        // overlay back.
        QTRY_VERIFY_WITH_TIMEOUT(ports->groupReloads == 1, 10000);
        QVERIFY(!import->loading());
    }
};

// The tests need an application with an event loop for network replies. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstSubscriptionImport)
#include "tst_SubscriptionImport.moc"
