// The records that cross the link to the core: their wire form (keys, order, nulls), how replies
// and events are read, and how a parameter record travels inside a request.
#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/JsonReadError.h"
#include "model/Log.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;

// Lets the `value` column of the delay table hold an optional number.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// `dump` without arguments writes no spaces or line breaks, so the expected texts in the tables
// must be compact as well.
QString dump(const Json& json)
{
    return QString::fromStdString(json.dump());
}
} // namespace

// Written forms are compared as exact text, because the other side of the link depends on key
// names and nulls. Reading is tested on raw JSON instead, with incomplete and wrongly typed input
// included.
class TestCoreMessages : public QObject {
    Q_OBJECT
private slots:
    void writtenForms_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");
        // The four keys are written even when unset: missing data and a missing default become
        // null and are not left out.
        QTest::newRow("action without data")
            << actionLine({ .method = ActionMethod::getProxies, .id = QStringLiteral("getProxies#1") })
            << R"({"method":"getProxies","data":null,"default-value":null,"id":"getProxies#1"})";
        // `Json("")` is an empty text and is written as `""`, which differs from the null of an
        // unset default in the row above.
        QTest::newRow("action with text data and default")
            << actionLine({ .method = ActionMethod::validateConfig,
                   .data = actionData(QStringLiteral("mode: rule")),
                   .defaultValue = Json(""),
                   .id = QStringLiteral("v#2") })
            << R"({"method":"validateConfig","data":"mode: rule","default-value":"","id":"v#2"})";
        // The wire keys have hyphens while the members do not, so renaming a member must not
        // change the key.
        QTest::newRow("change proxy") << paramsText(
            ChangeProxyParams { QStringLiteral("GLOBAL"), QStringLiteral("DIRECT") })
                                      << R"({"group-name":"GLOBAL","proxy-name":"DIRECT"})";
        QTest::newRow("geo data") << paramsText(
            UpdateGeoDataParams { QStringLiteral("MMDB"), QStringLiteral("geoip.metadb") })
                                  << R"({"geo-type":"MMDB","geo-name":"geoip.metadb"})";
        // The outer keys have hyphens, but the nested VPN record keeps the same camel-case keys as
        // in the settings file. With no patterns set, `bypass-domain` is an empty list, not null.
        QTest::newRow("core state without bypass patterns")
            << paramsText(CoreState { .onlyStatisticsProxy = true, .currentProfileName = QStringLiteral("Home") })
            << QStringLiteral(R"({"vpn-props":{"enable":true,"systemProxy":true,"ipv6":true,"allowBypass":true,)"
                              R"("accessControl":{"enable":false,"mode":"rejectSelected","acceptList":[],)"
                              R"("rejectList":[],"sort":"none","isFilterSystemApp":true}},)"
                              R"("only-statistics-proxy":true,"current-profile-name":"Home","bypass-domain":[]})");
        // An empty selection has to be written as an empty object. A null here would change the
        // type that the reader of this record meets.
        QTest::newRow("extended params, empty selection")
            << dump(toJson(ConfigExtendedParams {}))
            << R"({"is-patch":false,"selected-map":{},"override-dns":false,"test-url":""})";
        QTest::newRow("extended params")
            << dump(toJson(ConfigExtendedParams { .isPatch = true,
                   .selectedMap = { { QStringLiteral("G"), QStringLiteral("A") } },
                   .overrideDns = true,
                   .testUrl = QStringLiteral("https://t.example/204") }))
            << R"({"is-patch":true,"selected-map":{"G":"A"},"override-dns":true,"test-url":"https://t.example/204"})";
        // A value of -1 is written as it is, not turned into null.
        QTest::newRow("delay") << dump(toJson(Delay { QStringLiteral("HK"), QStringLiteral("https://t"), -1 }))
                               << R"({"name":"HK","url":"https://t","value":-1})";
        // A reply without an id still has the `id` key, holding null.
        QTest::newRow("reply") << dump(toJson(ActionResult { ActionMethod::getIsInit, Json(true), std::nullopt }))
                               << R"({"method":"getIsInit","data":true,"id":null})";
        QTest::newRow("event") << dump(toJson(AppMessage { AppMessageType::loaded, Json("provider") }))
                               << R"({"type":"loaded","data":"provider"})";
    }
    void writtenForms()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QCOMPARE(written, expected);
    }

    // The parameters are encoded twice: once into a text of their own, then as a JSON string
    // inside the request. Reading them therefore takes two parse steps, one for the line and one
    // for its `data`.
    void configurationTravelsAsTextInsideTheRequest()
    {
        UpdateConfigParams params { .profileId = QStringLiteral("1700000000000"),
            .params = { .selectedMap = { { QStringLiteral("G"), QStringLiteral("A") } } } };
        const auto line = Json::parse(actionLine({ .method = ActionMethod::updateConfig,
                                                     .data = actionData(paramsText(params)),
                                                     .id = QStringLiteral("u#1") })
                                          .toStdString());
        // If the parameters were nested as an object, this check would fail before the inner parse
        // is tried.
        QVERIFY(line["data"].is_string());
        const auto inner = Json::parse(line["data"].get<std::string>());
        QCOMPARE(dump(inner["profile-id"]), QStringLiteral(R"("1700000000000")"));
        // The request sets no configuration, so the complete default one is sent, not an empty
        // object.
        QVERIFY(inner["config"] == toJson(ClashConfig {}));
        QCOMPARE(dump(inner["params"]["selected-map"]), QStringLiteral(R"({"G":"A"})"));
        QStringList keys;
        // Iteration follows the stored order. Sorted keys would start with `config`, so this also
        // shows that `Json` keeps keys in the order in which they were written.
        for (const auto& [key, value] : inner.items())
            keys << QString::fromStdString(key);
        QCOMPARE(
            keys, (QStringList { QStringLiteral("profile-id"), QStringLiteral("config"), QStringLiteral("params") }));
    }

    void readReplies_data()
    {
        QTest::addColumn<QString>("line");
        // An empty text marks a row that must read. Otherwise it is the beginning of the expected
        // message, which need not be given in full.
        QTest::addColumn<QString>("error"); // empty: reads
        QTest::newRow("full") << R"({"method":"getProxies","data":"{}","id":"getProxies#1"})"
                              << "";
        QTest::newRow("no id") << R"({"method":"message","data":"x"})"
                               << "";
        QTest::newRow("no data") << R"({"method":"shutdown","id":"s#1"})"
                                 << "";
        // The list of methods stops after two names, because just the start is compared; methods
        // added at the end do not break the row.
        QTest::newRow("no method") << R"({"data":"x","id":"a"})"
                                   << "A value must be provided. Supported values: message, initClash";
        QTest::newRow("unknown method") << R"({"method":"reboot"})"
                                        << "`reboot` is not one of the supported values: message, initClash";
        // The id may be missing, but when present it must be a text.
        QTest::newRow("numeric id") << R"({"method":"shutdown","id":7})"
                                    << "\"id\": expected a text, got a number";
    }
    void readReplies()
    {
        QFETCH(QString, line);
        QFETCH(QString, error);
        const auto json = Json::parse(line.toStdString());
        if (error.isEmpty()) {
            const auto result = fromJson<ActionResult>(json);
            // `value` gives null when the key is absent, so a reply without data has to read as
            // null data and not fail.
            QVERIFY(result.data == JsonValue(json.value("data", Json())));
            QCOMPARE(result.id.has_value(), json.contains("id"));
            QVERIFY(toJson(result)["method"] == json["method"]);
            return;
        }
        // Catches by hand instead of using the throw macro, because the message is checked as well
        // as the type. `QFAIL` is reached if nothing was thrown.
        try {
            fromJson<ActionResult>(json);
            QFAIL("read a malformed reply");
        } catch (const JsonReadError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
        }
    }

    void readEvents()
    {
        // A "message" reply carries the event as JSON text; the event's data is then read by type.
        const Json eventText = Json::parse(R"({"type":"log","data":{"LogLevel":"warning","Payload":"dns"}})").dump();
        // The event is text inside the reply, so it is unwrapped in stages: the reply, its data as
        // a string, the event parsed from that, and then the record the event type calls for.
        const auto reply = fromJson<ActionResult>(Json { { "method", "message" }, { "data", eventText } });
        const auto event = fromJson<AppMessage>(Json::parse(reply.data.get().get<std::string>()));
        QCOMPARE(event.type, AppMessageType::log);
        // The keys of a log record start with capitals, `LogLevel` and `Payload`, unlike those of
        // the event around it.
        const auto line = fromJson<Log>(event.data.get());
        QCOMPARE(line.logLevel, LogLevel::warning);
        QCOMPARE(line.payload, std::optional<QString>(QStringLiteral("dns")));

        // The line breaks in this raw string fall between JSON tokens, where they are plain white
        // space.
        const auto request = fromJson<AppMessage>(Json::parse(R"({"type":"request","data":{"id":"c","start":
            "2024-01-02T03:04:05Z","chains":[],"metadata":{"uid":0,"network":"udp","sourceIP":"","sourcePort":"",
            "destinationIP":"8.8.8.8","destinationPort":"53","host":"","process":"","remoteDestination":""}}})"));
        QCOMPARE(fromJson<Connection>(request.data.get()).desc(), QStringLiteral("udp://8.8.8.8:53"));

        // Event types match by exact case, so `Log` is refused, and a missing type fails as well.
        // Missing data is accepted and reads as null.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<AppMessage>(Json::parse(R"({"type":"Log","data":{}})")));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<AppMessage>(Json::parse(R"({"data":{}})")));
        QVERIFY(fromJson<AppMessage>(Json::parse(R"({"type":"delay"})")).data.isNull());
    }

    void readDelays_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("reads");
        // In rows that must fail this column is not compared, so its empty optional is only a
        // filler.
        QTest::addColumn<std::optional<qint64>>("value");
        // 12.9 is cut to 12, not rounded to 13.
        QTest::newRow("fraction truncated")
            << R"({"name":"a","url":"u","value":12.9})" << true << std::optional<qint64>(12);
        // Null and a missing key give the same empty result, which stays distinct from the -1 of a
        // delay that timed out.
        QTest::newRow("null value") << R"({"name":"a","url":"u","value":null})" << true << std::optional<qint64>();
        QTest::newRow("no value") << R"({"name":"a","url":"u"})" << true << std::optional<qint64>();
        QTest::newRow("timed out") << R"({"name":"a","url":"u","value":-1})" << true << std::optional<qint64>(-1);
        QTest::newRow("no name") << R"({"url":"u","value":1})" << false << std::optional<qint64>();
        QTest::newRow("no url") << R"({"name":"a","value":1})" << false << std::optional<qint64>();
        // A number written as text is not converted; the read throws.
        QTest::newRow("text value") << R"({"name":"a","url":"u","value":"1"})" << false << std::optional<qint64>();
    }
    void readDelays()
    {
        QFETCH(QString, json);
        QFETCH(bool, reads);
        QFETCH(std::optional<qint64>, value);
        const auto parsed = Json::parse(json.toStdString());
        if (!reads) {
            QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Delay>(parsed));
            return;
        }
        QCOMPARE(fromJson<Delay>(parsed).value, value);
    }

    void equalityIsDeep()
    {
        // Key order in an object does not count for equality, at any rate between `a` and `b`, but
        // element order in a list does: [2,1] below makes the actions differ.
        const auto a = Action { .method = ActionMethod::setState, .data = Json::parse(R"({"x":1,"y":[1,2]})") };
        const auto b = Action { .method = ActionMethod::setState, .data = Json::parse(R"({"y":[1,2],"x":1})") };
        QCOMPARE(a, b);
        // Equal records must have equal hashes, so the hash may not depend on key order either.
        QCOMPARE(recordHash(a), recordHash(b));
        QVERIFY(a != (Action { .method = ActionMethod::setState, .data = Json::parse(R"({"y":[2,1],"x":1})") }));
        // The text form uses the member names, such as `groupName`, and not the hyphenated wire
        // keys.
        QCOMPARE(toText(ChangeProxyParams { QStringLiteral("GLOBAL"), QStringLiteral("DIRECT") }),
            QStringLiteral("ChangeProxyParams(groupName: GLOBAL, proxyName: DIRECT)"));
        // Enum values are shown with their type name in front, and unset fields appear as null.
        QCOMPARE(toText(Action { .method = ActionMethod::changeProxy, .id = QStringLiteral("i") }),
            QStringLiteral("Action(method: ActionMethod.changeProxy, data: null, defaultValue: null, id: i)"));
    }
};

QTEST_GUILESS_MAIN(TestCoreMessages)
#include "tst_coremessages.moc"
