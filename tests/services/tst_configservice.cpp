// Remote configuration and panel-host selection against the demo panel process: source order,
// plain and base64 bodies, the DNS TXT road over DNS-over-HTTPS, the availability codes and the
// host probes.
#include "PanelTestSupport.h"

#include "services/ApiService.h"
#include "services/ConfigService.h"

using namespace orv;
using namespace orv::test;

namespace {
// The demo's configuration with one field changed, as a fault body served on any path.
Json configWith(DemoPanelProcess& panel, const char* key, const Json& value)
{
    // The lambda may capture panel by reference because its coroutine is run to the end by run()
    // inside this same expression.
    auto outcome = run([&]() -> QCoro::Task<Json> {
        HttpClient client;
        const HttpRequest request{.path = panel.base() + QStringLiteral("/ConFigOss.json")};
        auto r = co_await client.fetch(request);
        co_return r.data;
    }());
    // The outcome is dereferenced unchecked, so the panel must still be serving its stock
    // configuration when this is called.
    Json config = *outcome.value;
    config[key] = value;
    return config;
}
} // namespace

// One demo panel process serves the whole class. A test plants replies on it with serve(), builds
// a ConfigService over those addresses with service(), and then checks what the service chose and
// what it cached.
class TestConfigService : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DemoPanelProcess> panel;
    // Declared before api, which holds a pointer to it, so that it is destroyed after api.
    QtTimerSource panelClock;
    std::unique_ptr<ApiService> api;

    // The client follows the host the service selects; both live to the end of the test.
    std::unique_ptr<ConfigService> service(QList<QString> sources, QList<QString> resolvers = {})
    {
        auto made = std::make_unique<ConfigService>(
            *api, ConfigService::Options{.sources = std::move(sources), .resolvers = std::move(resolvers)});
        // The client gets a plain pointer while the caller owns the service, so keep the returned
        // object for as long as the test sends requests through api.
        api->setConfig(made.get());
        return made;
    }
    QString url(const char* path) const { return panel->base() + QString::fromLatin1(path); }
    void serve(const char* path, const Json& body, int delayMs = 0, int status = 200)
    {
        // A string body is sent as it stands and other JSON is dumped: "{}" goes out as two
        // characters, without quotes around it.
        panel->fault({{"path", path}, {"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()},
                      {"delay_ms", delayMs}});
    }

private slots:
    void initTestCase()
    {
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }
    void init()
    {
        // Runs before each test and each data row, on the panel process started once in
        // initTestCase().
        panel->reset(true);
        api = std::make_unique<ApiService>(ApiService::Options{.timers = &panelClock});
    }

    void firstSourceInListOrderWins()
    {
        // The first source answers 400 ms late and the second at once, so a service that took the
        // quickest reply would yield "second".
        serve("/a.json", configWith(*panel, "crisp", "first"), 400);
        serve("/b.json", configWith(*panel, "crisp", "second"));
        auto s = service({url("/a.json"), url("/b.json")});
        QCOMPARE(run(s->fetchConfig()).value->crisp, QStringLiteral("first"));
        QCOMPARE(s->cachedRemoteConfig->crisp, QStringLiteral("first"));
    }

    void failingSourcesAreSkipped_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("not found") << 404 << "{}";
        QTest::newRow("JSON list") << 200 << "[1]";
        QTest::newRow("notice as text") << 200 << "notice";
        QTest::newRow("no Authentication") << 200 << "auth";
    }
    void failingSourcesAreSkipped()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        Json first;
        // "notice" and "auth" are markers for a body built here; the other rows hold the body text
        // itself.
        if (body == u"notice") {
            // The notice becomes the string "1" instead of a number, and that wrong type alone
            // must disqualify the source.
            first = configWith(*panel, "notice", "1");
        } else if (body == u"auth") {
            // The notice is a number here, which leaves the missing Authentication as the reason
            // to skip this source.
            first = configWith(*panel, "notice", 1);
            first.erase("Authentication");
        } else {
            first = Json::parse(body.toStdString());
        }
        serve("/a.json", first, 0, status);
        // Only the middle source is usable, and it answers in base64, so a passing row also shows
        // that such a body is decoded.
        auto s = service({url("/a.json"), url("/ConFigOss.json?encoding=base64"), QStringLiteral("http://127.0.0.1:1/x.json")});
        const auto config = run(s->fetchConfig());
        QVERIFY2(config.value, qPrintable(config.errorText()));
        QCOMPARE(config.value->hosts, QList<QString>{panel->base()});
        QCOMPARE(config.value->carousel.size(), 2);
    }

    void allSourcesFailing()
    {
        // The sources fail in different ways: a 500, an address that gives no configuration, and a
        // bare domain name that is looked up through the resolvers.
        serve("/a.json", "oops", 0, 500);
        auto s = service({url("/a.json"), QStringLiteral("http://127.0.0.1:1/x.json"), QStringLiteral("cfg.missing.test")},
                         {url(""), url("")});
        // A value planted beforehand shows that a failed fetch leaves the earlier configuration in
        // place.
        s->cachedRemoteConfig = RemoteConfig{.crisp = QStringLiteral("previous")};
        QCOMPARE(run(s->fetchConfig()).errorText(),
                 QStringLiteral("无法获取配置信息: 无法从所有配置地址和DNS TXT记录获取配置信息"));
        QCOMPARE(s->cachedRemoteConfig->crisp, QStringLiteral("previous"));
        // A failed configuration is reported as a result of false plus an error code, not as an
        // error of the call; value() would throw if there were no result.
        QVERIFY(!run(s->checkAvailability()).value.value());
        QCOMPARE(s->availabilityErrorCode, std::optional<QString>(QStringLiteral("CONFIG_ERROR")));
    }

    void dnsRoadAsksTheSecondResolverAfterTheFirst()
    {
        // The first resolver does answer, but with Status 3 and no records, so a well-formed reply
        // must also make the service move on.
        serve("/r1/resolve", Json{{"Status", 3}});
        auto s = service({QStringLiteral("cfg.demo.test")}, {url("/r1"), panel->base()});
        const auto config = run(s->fetchConfig());
        QVERIFY2(config.value, qPrintable(config.errorText()));
        QCOMPARE(config.value->crisp, QStringLiteral("demo-crisp-website"));
        // The two paths are counted separately, which proves one question to each resolver and no
        // repeat.
        const Json asked = panel->requestsTo("/resolve");
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(asked[0]["query"].get<std::string>()), QStringLiteral("name=cfg.demo.test&type=TXT"));
        QCOMPARE(panel->requestsTo("/r1/resolve").size(), std::size_t(1));
    }

    void hostSelection()
    {
        // Only the third usable host answers 200; an insecure remote host is never asked.
        const QString third = url("/h3");
        // The good host is also the slowest, at 300 ms, so the 500 and the 401 arrive earlier and
        // must not be taken as a choice.
        serve("/h1/api/v1/guest/comm/config", "{}", 0, 500);
        serve("/h2/api/v1/guest/comm/config", "{}", 0, 401);
        serve("/h3/api/v1/guest/comm/config", "{}", 300);
        serve("/a.json", configWith(*panel, "hosts", Json::array({"http://panel.example.com", "", url("/h1").toStdString(),
                                                                  url("/h2").toStdString(), third.toStdString()})));
        auto s = service({url("/a.json")});
        QCOMPARE(run(s->checkAvailability()).value, std::optional<bool>(true));
        QCOMPARE(s->selectedApiHost, std::optional<QString>(third));
        QCOMPARE(api->client().baseUrl(), third);
        QVERIFY(!s->availabilityErrorCode);

        // Now no host answers 200. The check turns false and sets its code, yet the host selected
        // before stays selected.
        serve("/h3/api/v1/guest/comm/config", "{}", 0, 503);
        QCOMPARE(run(s->checkAvailability()).value, std::optional<bool>(false));
        QCOMPARE(s->availabilityErrorCode, std::optional<QString>(QStringLiteral("API_HOST_ERROR")));
        QCOMPARE(s->selectedApiHost, std::optional<QString>(third));
    }

    void initAppChecksAfterASecond()
    {
        ManualTimerSource clock;
        auto s = service({url("/ConFigOss.json")});
        // The manual clock goes to both initApp() and run(), so the wait is measured on it and can
        // be compared exactly. The temporary InitService lives until the whole expression ends,
        // which covers the coroutine.
        QVERIFY(!run(asDone(InitService().initApp(*s, clock)), &clock).error);
        QCOMPARE(clock.now(), Millis(1000));
        QCOMPARE(s->selectedApiHost, std::optional<QString>(panel->base()));
        // The demo panel's own configuration leads to a working sign-in.
        QVERIFY(!run(api->login(QStringLiteral("demo@orvane.test"), QStringLiteral("demo-password"))).error);
    }
};

// Runs without a GUI. The moc include below is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(TestConfigService)
#include "tst_configservice.moc"
