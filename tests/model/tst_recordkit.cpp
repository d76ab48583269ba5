// The record kit: reading rules, key spelling, writer order, text form, equality and hash,
// shown on small records of this test's own.
#include "model/Enums.h"
#include "model/Json.h"
#include "model/RecordCodec.h"
#include "support/DeepJson.h"

#include <QTest>

namespace orv {

// Declares three small records, registers their fields and per-field reading options with the
// record macros, and checks what the generated readers, writers, comparison and hash do with them.
// In the two main table tests a document becomes a Json value, then a record, and the record's
// text form or the error's text is compared with the row. The other tests build records directly
// and compare their JSON, text, equality or hash. Because defaults serve as expected values
// throughout, changing a field, its order or its default here shifts expectations further down.
// The tests share only these record types, so they can run in any order.
struct KitInner {
    bool enable = false;
    TunStack stack = TunStack::gvisor;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    bool operator==(const KitInner&) const = default;
};
// The keys written for this record follow this field order, and the hyphen spelling turns
// dnsHijack into "dns-hijack".
ORV_RECORD(KitInner, enable, stack, dnsHijack)
ORV_RECORD_SPEC(KitInner, KeyCase::hyphen)

struct KitConfig {
    // The row for -3.7 replaces the digits 7890 throughout the default's text form, so no other
    // default in this record may contain them.
    int mixedPort = 7890;
    Mode mode = Mode::rule;
    FindProcessMode findProcessMode = FindProcessMode::off;
    KitInner tun;
    // Stays in the written JSON when empty, as "global-ua":null.
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    // Written in insertion order, yet two maps with the same pairs in a different order are equal
    // and hash alike.
    OrderedMap<QString, QString> hosts;
    // Marked skip, so it is absent from the JSON, but the defaulted comparison still includes it.
    // A record that went through JSON therefore differs from its source whenever this was set.
    QString runtimeOnly;
    bool operator==(const KitConfig&) const = default;
};
// The options that follow name fields by their C++ spelling, not by their JSON key. Lenient makes
// an unknown enum text fall back to the default; safe does the same for a whole nested record with
// a defect inside.
ORV_RECORD(KitConfig, mixedPort, mode, findProcessMode, tun, globalUa, externalController, hosts, runtimeOnly)
ORV_RECORD_SPEC(KitConfig, KeyCase::hyphen, {.field = "findProcessMode", .lenient = true},
                {.field = "tun", .safe = true}, {.field = "runtimeOnly", .skip = true})

struct KitEvent {
    QString name;
    LogLevel level = LogLevel::info;
    std::optional<qint64> value;
    // Compared by content: key order doesn't matter and 1 equals 1.0, while the order of list
    // items does matter.
    JsonValue data;
    std::chrono::microseconds elapsed{0};
    bool operator==(const KitEvent&) const = default;
};
// Keys keep the field spelling here, except level, which is read from "LogLevel".
ORV_RECORD(KitEvent, name, level, value, data, elapsed)
ORV_RECORD_SPEC(KitEvent, KeyCase::field, {.field = "name", .required = true},
                {.field = "level", .key = "LogLevel", .required = true})

ORV_RECORD_IMPL(KitInner)
ORV_RECORD_IMPL(KitConfig)
ORV_RECORD_IMPL(KitEvent)

} // namespace orv

using namespace orv;
using namespace Qt::StringLiterals;
Q_DECLARE_METATYPE(orv::Json)

class TestRecordKit : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row.
    void readsDocuments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected"); // the text form, or the error text
        // Taken from a default record, so these rows keep holding when a default changes.
        QString def = toText(KitConfig{});
        QTest::newRow("empty object is the default") << "{}" << def;
        QTest::newRow("nulls are defaults") << R"({"mixed-port":null,"mode":null,"tun":null})" << def;
        QTest::newRow("number truncates") << R"({"mixed-port":7890.9})" << def;
        QTest::newRow("negative truncates toward zero") << R"({"mixed-port":-3.7})"
                                                        << QString(def).replace(QStringLiteral("7890"), QStringLiteral("-3"));
        QTest::newRow("text for number fails") << R"({"mixed-port":"7890"})"
                                               << R"("mixed-port": expected a number, got a text)";
        // Enum names are matched with their case, so "Rule" is not rule.
        QTest::newRow("unknown enum fails") << R"({"mode":"Rule"})"
                                            << "`Rule` is not one of the supported values: rule, global, direct";
        QTest::newRow("non-text enum fails") << R"({"mode":1})"
                                             << "`1` is not one of the supported values: rule, global, direct";
        QTest::newRow("lenient enum falls back") << R"({"find-process-mode":"sometimes"})" << toText(KitConfig{});
        // The valid "enable":true is dropped along with the bad stack: the nested record falls
        // back as a whole, not field by field.
        QTest::newRow("defect inside a safe nested record gives its default")
            << R"({"tun":{"enable":true,"stack":"bogus"}})" << toText(KitConfig{});
        // Safe covers defects inside the object only; a value of another kind still fails the
        // whole document.
        QTest::newRow("safe nested record that is no object fails")
            << R"({"tun":"on"})" << R"("tun": expected an object, got a text)";
        QTest::newRow("map value must be text") << R"({"hosts":{"a":1}})"
                                                << R"("hosts": expected a text, got a number)";
        // With no key to name at the top level, the error names the record type instead.
        QTest::newRow("list where object expected") << "[]" << R"("KitConfig": expected an object, got a list)";
        QTest::newRow("empty controller text is closed") << R"({"external-controller":""})" << toText(KitConfig{});
        QTest::newRow("other controller address fails")
            << R"({"external-controller":"0.0.0.0:9090"})"
            << "`0.0.0.0:9090` is not one of the supported values: , 127.0.0.1:9090";
        // `{"hosts":` is nine bytes: the bracket that opens level 257 is byte 9 + 256.
        QTest::newRow("nesting past the bound is refused")
            << QString::fromLatin1("{\"hosts\":" + test::nestedArrays(200'000) + "}")
            << "nested deeper than 256 levels (at byte 265)";
    }
    void readsDocuments()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        // Holds either the text form or the error text, so one column can describe both outcomes.
        // An exception of another type isn't caught here and fails the run.
        QString actual;
        try {
            actual = toText(fromJson<KitConfig>(parseJson(document.toStdString())));
        } catch (const JsonReadError& e) {
            actual = QString::fromUtf8(e.what());
        }
        QCOMPARE(actual, expected);
    }

    // The one reader of outside JSON: the nesting bound is exact, and brackets inside texts are
    // not nesting.
    void boundedParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal"); // empty: read
        QTest::newRow("at the bound") << test::nestedArrays(kMaxJsonDepth) << QString();
        QTest::newRow("one past the bound")
            << test::nestedArrays(kMaxJsonDepth + 1) << u"nested deeper than 256 levels (at byte 257)"_s;
        QTest::newRow("200,000 levels") << test::nestedArrays(200'000)
                                        << u"nested deeper than 256 levels (at byte 257)"_s;
        // Each {"a": takes five bytes, so the brace that opens level 257 is byte 256 * 5 + 1 =
        // 1281.
        QByteArray objects;
        for (int i = 0; i < 300; ++i)
            objects += "{\"a\":";
        objects += "1" + QByteArray(300, '}');
        QTest::newRow("objects") << objects << u"nested deeper than 256 levels (at byte 1281)"_s;
        QTest::newRow("brackets inside a text") << "[\"" + QByteArray(100'000, '[') + "\"]" << QString();
        QTest::newRow("an escaped quote keeps the text open") << "[\"\\\"" + QByteArray(1000, '{') + "\"]" << QString();
        QTest::newRow("not JSON") << QByteArray("{oops") << u"not JSON (at byte 2)"_s;
        // Valid by JSON grammar, but 1e999 doesn't fit a double; this refusal carries no byte
        // position.
        QTest::newRow("a number past a double") << QByteArray("{\"a\":1e999}") << u"not JSON (a number too large)"_s;
    }
    void boundedParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        JsonRefusal why;
        const Json value = tryParseJson(jsonBytes(text), &why);
        // A discarded value and a non-empty reason must come together, so callers may test either
        // one.
        QCOMPARE(value.is_discarded(), !refusal.isEmpty());
        QCOMPARE(QString::fromStdString(why.text), refusal);
        QCOMPARE(why.tooDeep, refusal.startsWith(u"nested"));
        if (refusal.isEmpty()) {
            // What was read copies and writes back like any value.
            const Json copy = value;
            // Compared byte for byte, so a row that is to be read must already be in the compact
            // spelling dump() produces, without spaces.
            QCOMPARE(QByteArray::fromStdString(copy.dump()), text);
        } else {
            // The throwing reader must refuse the same inputs as the one that reports through
            // JsonRefusal.
            QVERIFY_THROWS_EXCEPTION(JsonReadError, parseJson(jsonBytes(text)));
        }
    }

    void requiredFields_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("error");
        // A missing key and an explicit null are treated alike for a required field. An enum's
        // error lists the accepted names, while a text's error names the key.
        QTest::newRow("missing required enum")
            << R"({"name":"a"})" << "A value must be provided. Supported values: debug, info, warning, error, silent";
        QTest::newRow("null required enum")
            << R"({"name":"a","LogLevel":null})"
            << "A value must be provided. Supported values: debug, info, warning, error, silent";
        QTest::newRow("missing required text") << R"({"LogLevel":"info"})" << R"(A value must be provided for "name")";
        QTest::newRow("present") << R"({"name":"a","LogLevel":"error","value":12.9,"data":{"x":[1]}})" << "";
    }
    void requiredFields()
    {
        QFETCH(QString, document);
        QFETCH(QString, error);
        try {
            const auto event = fromJson<KitEvent>(Json::parse(document.toStdString()));
            // Reached only when reading succeeded, so a row that expects an error fails here. The
            // values checked next belong to the "present" row; another successful row would need
            // the same level and the same truncated 12.
            QVERIFY(error.isEmpty());
            QCOMPARE(event.level, LogLevel::error);
            QCOMPARE(event.value, std::optional<qint64>(12));
        } catch (const JsonReadError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void writesEveryKeyInOrderWithNulls()
    {
        KitConfig config;
        config.externalController = ExternalControllerStatus::open;
        // Inserted as b before a, so a writer that sorted its keys would fail the comparison.
        config.hosts.insert(QStringLiteral("b.example"), QStringLiteral("10.0.0.2"));
        config.hosts.insert(QStringLiteral("a.example"), QStringLiteral("10.0.0.1"));
        config.runtimeOnly = QStringLiteral("not stored");
        const Json json = toJson(config);
        QCOMPARE(QString::fromStdString(json.dump()),
                 QStringLiteral(R"({"mixed-port":7890,"mode":"rule","find-process-mode":"off",)"
                                R"("tun":{"enable":false,"stack":"gvisor","dns-hijack":["any:53"]},"global-ua":null,)"
                                R"("external-controller":"127.0.0.1:9090","hosts":{"b.example":"10.0.0.2","a.example":"10.0.0.1"}})"));
        auto back = fromJson<KitConfig>(json);
        QVERIFY(back != config); // the runtime-only field is not part of the JSON form
        // Once the skipped field is put back, the rest must match, which shows that nothing else
        // was lost on the way.
        back.runtimeOnly = config.runtimeOnly;
        QCOMPARE(back, config);
    }

    void textForm()
    {
        // 3,723,000,004 microseconds are 3600 s + 2 * 60 s + 3 s and 4 microseconds, hence
        // 1:02:03.000004. Texts inside the JSON value print without quotes.
        KitEvent event{.name = QStringLiteral("n"), .level = LogLevel::warning, .value = std::nullopt,
                       .data = Json::parse(R"({"a":[1,"x"],"b":null})"),
                       .elapsed = std::chrono::microseconds(3'723'000'004)};
        QCOMPARE(toText(event), QStringLiteral("KitEvent(name: n, level: LogLevel.warning, value: null, "
                                               "data: {a: [1, x], b: null}, elapsed: 1:02:03.000004)"));
        QCOMPARE(enumText(TrafficUnit::KB), QStringLiteral("TrafficUnit.KB"));
    }

    void untypedValuesCompareIgnoringKeyOrder()
    {
        KitEvent a{.name = QStringLiteral("n"), .data = Json::parse(R"({"x":1,"y":{"p":[1,2],"q":true}})")};
        KitEvent b{.name = QStringLiteral("n"), .data = Json::parse(R"({"y":{"q":true,"p":[1,2]},"x":1.0})")};
        KitEvent c{.name = QStringLiteral("n"), .data = Json::parse(R"({"y":{"q":true,"p":[2,1]},"x":1})")};
        QCOMPARE(a, b);
        // Equal records must hash alike, so the hash too has to ignore key order and the
        // difference between 1 and 1.0.
        QCOMPARE(recordHash(a), recordHash(b));
        QVERIFY(a != c);
        KitConfig m1, m2;
        m1.hosts = {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
        m2.hosts = {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}};
        QCOMPARE(m1, m2);
        QCOMPARE(recordHash(m1), recordHash(m2));
        QVERIFY(recordHash(m1) != recordHash(KitConfig{}));
    }

    void safeReaderNeverThrows()
    {
        // A null document and a wrongly typed field both give the default record instead of an
        // error; the last check shows that good input is still read.
        QCOMPARE(safeFromJson<KitInner>(Json()), KitInner{});
        QCOMPARE(safeFromJson<KitInner>(Json::parse(R"({"enable":"yes"})")), KitInner{});
        QCOMPARE(safeFromJson<KitInner>(Json::parse(R"({"enable":true})")).enable, true);
    }
};

// Runs with a core application only, so no display is needed. The moc file is included below
// because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestRecordKit)
#include "tst_recordkit.moc"
