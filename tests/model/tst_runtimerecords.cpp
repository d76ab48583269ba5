// Records of the running client: groups, connections, log lines, traffic, the view filters, the
// navigation table and the application state.
#include "model/AppState.h"
#include "model/JsonReadError.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;
// Checks the records that describe a running client by building them directly or reading them from
// small JSON documents, then comparing fields, text, equality and derived views. Table tests feed
// rows through QFETCH into one call each, while the others take a valid value, copy it and change
// one thing to show what is refused or what counts as a change. Equality differs between types:
// log lines compare by identity, so tests reuse the same objects where they expect a match. The
// two helpers below supply connections and log lines, and no state passes from one test to the
// next.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Fills only the fields passed in, with the port fixed at 443, which is why the expected
// descriptions end in :443.
Connection connection(const QString& network, const QString& host, const QString& ip, const QString& process,
                      QList<QString> chains)
{
    Connection c;
    // Host and ip joined, so two connections built from the same pair get the same id.
    c.id = host + ip;
    c.metadata.network = network;
    c.metadata.host = host;
    c.metadata.destinationIP = ip;
    c.metadata.destinationPort = QStringLiteral("443");
    c.metadata.process = process;
    c.chains = std::move(chains);
    return c;
}
// Every call makes a line of its own: two calls with the same arguments give lines that don't
// compare equal. Copy a line to get an equal one.
Log log(LogLevel level, std::optional<QString> payload)
{
    return Log{.logLevel = level, .payload = std::move(payload)};
}
} // namespace

class TestRuntimeRecords : public QObject {
    Q_OBJECT
private slots:
    // For URLTest and Fallback the group's own pick wins, and the proposed name is used only when
    // that pick is empty or missing. For Selector and Relay the proposed name wins, and the
    // group's pick fills in when it is empty.
    void selectedName_data()
    {
        QTest::addColumn<GroupType>("type");
        // An optional text can be a test column because its metatype is declared at the top.
        QTest::addColumn<std::optional<QString>>("now");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("expected");
        // Row data must have exactly the column's type, so a plain literal has to be wrapped in
        // the optional first.
        const auto s = [](const char* t) { return std::optional<QString>(QString::fromLatin1(t)); };
        QTest::newRow("url-test: core's pick") << GroupType::URLTest << s("B") << "A" << "B";
        QTest::newRow("url-test: empty pick") << GroupType::URLTest << s("") << "A" << "A";
        QTest::newRow("fallback: no pick") << GroupType::Fallback << std::optional<QString>() << "A" << "A";
        QTest::newRow("selector: user's choice") << GroupType::Selector << s("B") << "A" << "A";
        QTest::newRow("selector: no choice") << GroupType::Selector << s("B") << "" << "B";
        QTest::newRow("selector: nothing") << GroupType::Selector << std::optional<QString>() << "" << "";
        QTest::newRow("relay: user's choice") << GroupType::Relay << s("B") << "A" << "A";
    }
    void selectedName()
    {
        QFETCH(GroupType, type);
        QFETCH(std::optional<QString>, now);
        QFETCH(QString, proposed);
        QFETCH(QString, expected);
        // The outer parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE((Group{.type = type, .now = now}).getCurrentSelectedName(proposed), expected);
    }

    void groups()
    {
        // Only type and name are given; the checks below show that the remaining fields may be
        // absent.
        const auto group = fromJson<Group>(Json::parse(R"({"type":"URLTest","name":"Auto"})"));
        QVERIFY(group.all.isEmpty());
        QCOMPARE(group.icon, QString());
        QCOMPARE(group.hidden, std::optional<bool>());
        // The type must be spelled as the enum has it, so "select" is refused. The next check
        // drops the required name.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Group>(Json::parse(R"({"type":"select","name":"P"})")));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Group>(Json::parse(R"({"type":"Selector"})")));
        // The two names differ only in case and the second group keeps the default type, Selector.
        // Finding Selector for "auto" shows that the lookup respects case and didn't stop at the
        // first entry.
        const QList<Group> list{group, {.name = QStringLiteral("auto")}};
        QCOMPARE(GroupsExt::getGroup(list, QStringLiteral("auto"))->type, GroupType::Selector);
        QVERIFY(!GroupsExt::getGroup(list, QStringLiteral("AUTO")));
        QVERIFY(!GroupsExt::getGroup({}, QStringLiteral("Auto")));
    }

    void connectionDesc_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("expected");
        // The slash appears only together with a host. An ip equal to the host is still printed,
        // and an empty ip leaves the port right after the slashes.
        QTest::newRow("both") << "example.org" << "1.2.3.4" << "tcp://example.org/1.2.3.4:443";
        QTest::newRow("no host") << "" << "1.2.3.4" << "tcp://1.2.3.4:443";
        QTest::newRow("neither") << "" << "" << "tcp://:443";
        QTest::newRow("host equal to ip") << "1.2.3.4" << "1.2.3.4" << "tcp://1.2.3.4/1.2.3.4:443";
    }
    void connectionDesc()
    {
        QFETCH(QString, host);
        QFETCH(QString, ip);
        QFETCH(QString, expected);
        QCOMPARE(connection(QStringLiteral("tcp"), host, ip, {}, {}).desc(), expected);
    }

    void connectionReading()
    {
        // A valid document; each failing case below copies it and spoils a single value, so the
        // error can only come from that value.
        const auto json = Json::parse(R"({"id":"c1","start":"2024-01-02T03:04:05Z","chains":["DIRECT"],
            "metadata":{"uid":501.7,"network":"tcp","sourceIP":"127.0.0.1","sourcePort":"5000",
            "destinationIP":"1.1.1.1","destinationPort":"443","host":"h","process":"p","remoteDestination":""}})");
        const auto c = fromJson<Connection>(json);
        QCOMPARE(c.upload, std::optional<double>());
        // The fraction is cut off, not rounded: 501.7 becomes 501.
        QCOMPARE(c.metadata.uid, qint64(501));
        QCOMPARE(c.start, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
        auto badChain = json;
        badChain["chains"] = Json::parse("[1]");
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Connection>(badChain));
        auto numericPort = json;
        // Ports are texts in this record, so the number 80 is refused rather than converted.
        numericPort["metadata"]["sourcePort"] = 80;
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Connection>(numericPort));
    }

    void providers()
    {
        // The figures arrive under capitalised keys such as "Total", with the others left out.
        const auto json = Json::parse(R"({"name":"p","type":"Proxy","count":3.9,"vehicle-type":"HTTP",
            "update-at":"2024-01-02T03:04:05.000Z","subscription-info":{"Total":1024}})");
        const auto provider = fromJson<ExternalProvider>(json);
        QCOMPARE(provider.count, qint64(3));
        QVERIFY(!provider.isUpdating);
        // The figures missing from the input compare equal to the defaults, and the written form
        // below shows them as 0.
        QCOMPARE(provider.subscriptionInfo, std::optional<SubscriptionInfo>(SubscriptionInfo{.total = 1024}));
        // Written in the client's own spelling of the figures.
        QCOMPARE(QString::fromStdString(toJson(provider)["subscription-info"].dump()),
                 QStringLiteral(R"({"upload":0,"download":0,"total":1024,"expire":0})"));
        auto bare = json;
        bare.erase("subscription-info");
        // Without the key there is no info at all, which differs from an info full of zeros.
        QCOMPARE(fromJson<ExternalProvider>(bare).subscriptionInfo, std::optional<SubscriptionInfo>());
        auto noCount = json;
        noCount.erase("count");
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<ExternalProvider>(noCount));
        // A null value also gives an empty result instead of an error.
        QCOMPARE(subscriptionInfoFormCore(Json()), std::optional<SubscriptionInfo>());
    }

    void logLines()
    {
        const auto line = log(LogLevel::info, QStringLiteral("hello"));
        // The line's time isn't part of its JSON form.
        QCOMPARE(QString::fromStdString(toJson(line).dump()), QStringLiteral(R"({"LogLevel":"info","Payload":"hello"})"));
        const auto copy = line;
        // A copy keeps the identity of its source, so it stays equal.
        QCOMPARE(copy, line);
        QVERIFY(log(LogLevel::info, QStringLiteral("hello")) != line); // identity, not content
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Log>(Json::parse(R"({"LogLevel":"Info"})")));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Log>(Json::parse(R"({"Payload":"x"})")));
        auto stamped = fromJson<Log>(Json::parse(R"({"LogLevel":"error"})"));
        // A fixed time makes the text form predictable; the 6 milliseconds print padded as .006.
        stamped.dateTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
        QCOMPARE(toText(stamped), QStringLiteral("Log{logLevel: LogLevel.error, payload: null, dateTime: 2024-01-02 03:04:05.006}"));
    }

    void trafficValues_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("text");
        // The unit steps up only when the figure is above 1024, not at it: 1024 stays in bytes,
        // while 1025 / 1024 is about 1.001 and shows as 1 KB. The same edge appears at 2^40, shown
        // as 1024 GB, and one byte later as 1 TB.
        QTest::newRow("1024") << qint64(1024) << "1024 B" << "1024B";
        QTest::newRow("1025") << qint64(1025) << "1 KB" << "1KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB" << "1.5KB";
        // The parentheses around the shift are needed; without them 20 would be streamed into the
        // row as a column of its own.
        QTest::newRow("2^20") << (qint64(1) << 20) << "1024 KB" << "1024KB";
        QTest::newRow("2^40") << (qint64(1) << 40) << "1024 GB" << "1024GB";
        QTest::newRow("2^40+1") << (qint64(1) << 40) + 1 << "1 TB" << "1TB";
        QTest::newRow("0") << qint64(0) << "0 B" << "0B";
        QTest::newRow("-5") << qint64(-5) << "-5 B" << "-5B";
    }
    void trafficValues()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, show);
        QFETCH(QString, text);
        QCOMPARE(TrafficValue{bytes}.show(), show);
        QCOMPARE(toText(TrafficValue{bytes}), text);
    }

    void trafficSamples()
    {
        const auto sample = Traffic::fromMap(Json::parse(R"({"up":1536})"));
        QCOMPARE(sample.up.value, qint64(1536));
        QCOMPARE(sample.down.value, qint64(0));
        QVERIFY(sample.id > 0);
        QCOMPARE(toText(sample), QStringLiteral("1.5KB↑ 0B↓"));
        // Unlike a connection's uid, a fractional figure is refused here instead of cut off, and
        // so is a number given as text.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Traffic::fromMap(Json::parse(R"({"up":1.5})")));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Traffic::fromMap(Json::parse(R"({"down":"1"})")));
        auto later = sample;
        // The id counts in the comparison, so samples with the same figures can still differ.
        later.id += 1;
        QVERIFY(later != sample);
    }

    void logFilter_data()
    {
        QTest::addColumn<QList<QString>>("keywords");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("shown"); // indexes into the lines below
        QTest::newRow("all") << QList<QString>{} << "" << QList<int>{0, 1, 2, 3};
        QTest::newRow("info only") << QList<QString>{QStringLiteral("info")} << "" << QList<int>{0, 3};
        // Every keyword has to match and a line has one level, so asking for two levels leaves
        // nothing.
        QTest::newRow("two levels show nothing")
            << QList<QString>{QStringLiteral("info"), QStringLiteral("error")} << "" << QList<int>{};
        QTest::newRow("query any case and level name") << QList<QString>{} << "WARN" << QList<int>{1, 2};
        // The space is searched for as it stands, so only the payloads that contain one, "dial
        // tcp" and "Warned twice", remain.
        QTest::newRow("single space is not trimmed") << QList<QString>{} << " " << QList<int>{0, 2};
    }
    void logFilter()
    {
        QFETCH(QList<QString>, keywords);
        QFETCH(QString, query);
        QFETCH(QList<int>, shown);
        // The rows refer to these lines by position, so add new ones at the end and extend the
        // expected lists.
        const QList<Log> lines{log(LogLevel::info, QStringLiteral("dial tcp")), log(LogLevel::warning, std::nullopt),
                               log(LogLevel::error, QStringLiteral("Warned twice")),
                               log(LogLevel::info, QStringLiteral("x"))};
        QList<Log> expected;
        // Takes the same line objects rather than rebuilding them; rebuilt lines would never
        // compare equal.
        for (int i : shown)
            expected.append(lines[i]);
        QCOMPARE((LogsState{.logs = lines, .keywords = keywords, .query = query}).list(), expected);
    }

    void navigationTable()
    {
        using M = NavigationItemMode;
        // The table has the same entries in the same order for both settings; only the modes of
        // the logs entry at index 5 change. With logs closed the entry stays but has no mode.
        for (bool openLogs : {false, true}) {
            const auto items = navigationItems(openLogs);
            QList<PageLabel> labels;
            for (const auto& item : items) {
                labels.append(item.label);
                QCOMPARE(item.fragment, item.label);
                QCOMPARE(item.keep, item.label != PageLabel::resources);
                QVERIFY(!item.path);
            }
            QCOMPARE(labels, (QList<PageLabel>{PageLabel::dashboard, PageLabel::profiles, PageLabel::requests,
                                               PageLabel::connections, PageLabel::resources, PageLabel::logs,
                                               PageLabel::plans, PageLabel::profile}));
            QCOMPARE(items[5].modes, (openLogs ? QList<M>{M::desktop, M::more} : QList<M>{}));
            QVERIFY(items[1].modes.isEmpty());
            QCOMPARE(items[7].description, std::optional<QString>(QStringLiteral("我的")));
        }
        QCOMPARE(geoItems().size(), 4);
        QCOMPARE(geoItems()[1], (GeoItem{QStringLiteral("ASN"), QStringLiteral("asn"), QStringLiteral("ASN.mmdb")}));
    }

    void viewMode_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<ViewMode>("mode");
        // The upper bounds belong to the narrower mode: 600 is still mobile and 840 still laptop.
        // The 600.5 row shows that the width isn't cut to a whole number before it is compared.
        QTest::newRow("600") << 600.0 << ViewMode::mobile;
        QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
        QTest::newRow("840") << 840.0 << ViewMode::laptop;
        QTest::newRow("841") << 841.0 << ViewMode::desktop;
    }
    void viewMode()
    {
        QFETCH(double, width);
        QFETCH(ViewMode, mode);
        QCOMPARE(AppState::initial(14, width).viewMode(), mode);
    }

    void appState()
    {
        const auto state = AppState::initial(14, 800);
        QVERIFY(!state.runTime && !state.isInit);
        QCOMPARE(state.pageLabel, PageLabel::dashboard);
        // These are capacities, not current sizes: a thousand entries each for logs and requests,
        // thirty for traffic samples.
        QCOMPARE(state.logs.maxLength(), 1000);
        QCOMPARE(state.requests.maxLength(), 1000);
        QCOMPARE(state.traffics.maxLength(), 30);
        QCOMPARE(state.totalTraffic.up.value + state.totalTraffic.down.value, qint64(0));

        const auto copy = state;
        QCOMPARE(copy, state);
        // A copy shares the lists of its source and so must have the same hash; a renewed list, as
        // below, makes the state differ even with equal contents.
        QCOMPARE(recordHash(copy), recordHash(state));
        auto renewed = state;
        renewed.logs = state.logs.copyWith(); // same lines, new list: a change
        QVERIFY(renewed != state);

        auto delays = state;
        // Delays are kept per test address and then per name, so the same "HK" holds 120 under one
        // address and -1 under the other.
        delays.delayMap.insert(QStringLiteral("https://a.test"), {{QStringLiteral("HK"), 120}});
        delays.delayMap.insert(QStringLiteral("https://b.test"), {{QStringLiteral("HK"), -1}});
        // The outer optional tells whether the name is in the map, the inner one whether it has a
        // delay; here both are set.
        QCOMPARE(delays.delayMap.value(QStringLiteral("https://a.test"))->value(QStringLiteral("HK")),
                 std::optional<std::optional<int>>(120));
        QVERIFY(delays != state);

        QCOMPARE(ColorSchemes{}.seedColor(true), kDefaultSeedColor);
        QCOMPARE(ColorSchemes{}.seedColor(false).argb, quint32(0xFF03A9F4));
        const auto message = CommonMessage::create(QStringLiteral("hi"));
        QCOMPARE(message.duration, std::chrono::seconds(3));
        // Each message gets a new id, so two with the same text can be told apart.
        QVERIFY(message.id != CommonMessage::create(QStringLiteral("hi")).id);

        // A callable can't be compared by what it does. The checks below expect a copy of the
        // field to be equal, while a field with the same label and a separately written validator
        // is not.
        const Field a{.label = QStringLiteral("k"), .validator = [](const QString& v) -> std::optional<QString> {
                          return v.isEmpty() ? std::optional<QString>(QStringLiteral("empty")) : std::nullopt;
                      }};
        QCOMPARE(a.validator(QString()), std::optional<QString>(QStringLiteral("empty")));
        const Field b = a;
        QCOMPARE(b, a);
        QVERIFY(a != (Field{.label = QStringLiteral("k"), .validator = [](const QString&) { return std::optional<QString>(); }}));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeRecords)
#include "tst_runtimerecords.moc"
