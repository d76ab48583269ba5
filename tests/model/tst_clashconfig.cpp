// The core configuration and its DNS section: exact default document, tolerant nested
// sections, failures that end the read, group kinds in the document's spelling.
#include "DefaultDocuments.h"

#include "model/ClashConfig.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;

namespace {
// Malformed JSON throws the library's own exception, which readText doesn't catch, so the
// documents in the rows must be well formed even where their content is wrong.
Json parse(const QString& text)
{
    return Json::parse(text.toStdString());
}
// The text form of what was read, or the error text.
QString readText(const QString& document)
{
    try {
        // Comparing text forms lets one string column hold either an expected record or an
        // expected error.
        return toText(fromJson<ClashConfig>(parse(document)));
    } catch (const JsonReadError& e) {
        return QString::fromUtf8(e.what());
    } catch (const NotImplementedError&) {
        // A fixed text stands for this exception, so its own message is not part of the test.
        return QStringLiteral("not implemented");
    }
}
// Builds an expected record from the defaults plus one change, so that a row states only what its
// document alters.
ClashConfig with(auto change)
{
    ClashConfig config;
    change(config);
    return config;
}
} // namespace

// The tests separate two kinds of bad input. Some faults are absorbed and give default values, for
// a single field or a whole section; others throw and end the read of the entire configuration.
// Moving a field from one kind to the other changes what happens to a stored file.
class TestClashConfig : public QObject {
    Q_OBJECT
private slots:
    void defaultDocumentIsExact()
    {
        const Json json = toJson(ClashConfig{});
        // Compared as text because record equality says nothing about key order or about how
        // values are written.
        QCOMPARE(QString::fromStdString(json.dump()), QString::fromLatin1(kDefaultClashConfigJson));
        QCOMPARE(json.size(), std::size_t(18));
        QCOMPARE(json["dns"].size(), std::size_t(16));
        QCOMPARE(json["dns"]["fallback-filter"].size(), std::size_t(5));
        QCOMPARE(fromJson<ClashConfig>(json), ClashConfig{});
        // Absent keys take their defaults, so an empty object reads as the default configuration.
        QCOMPARE(fromJson<ClashConfig>(Json::object()), ClashConfig{});
    }

    void reads_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected"); // text form of the result, or the error

        // 7890.9 is cut to 7890, which is the default port, hence the default record.
        QTest::newRow("fraction truncates") << R"({"mixed-port":7890.9})" << toText(ClashConfig{});
        QTest::newRow("port as text fails") << R"({"mixed-port":"7890"})"
                                            << R"("mixed-port": expected a number, got a text)";
        QTest::newRow("capitalised mode fails")
            << R"({"mode":"Rule"})" << "`Rule` is not one of the supported values: rule, global, direct";
        // Unlike mode above, an unknown value here falls back to off, the default, instead of
        // failing.
        QTest::newRow("unknown process lookup is off")
            << R"({"find-process-mode":"strict"})" << toText(ClashConfig{});
        QTest::newRow("process lookup always")
            << R"({"find-process-mode":"always"})"
            << toText(with([](auto& c) { c.findProcessMode = FindProcessMode::always; }));
        // One bad value discards the whole section: the valid "enable":true is lost too. The
        // fallback stops at the section, so mode, its neighbour, is still read.
        QTest::newRow("damaged tun gives default tun")
            << R"({"tun":{"enable":true,"stack":"lwip"},"mode":"global"})"
            << toText(with([](auto& c) { c.mode = Mode::global; }));
        // The fallback covers damage inside an object. A tun or dns value of another JSON type
        // ends the read, while null counts as absent.
        QTest::newRow("tun as text fails") << R"({"tun":"on"})" << R"("tun": expected an object, got a text)";
        QTest::newRow("dns as list fails") << R"({"dns":[]})" << R"("dns": expected an object, got a list)";
        QTest::newRow("null sections are defaults") << R"({"tun":null,"dns":null,"geox-url":null})"
                                                    << toText(ClashConfig{});
        // An incomplete section is not a damaged one: the three addresses that aren't given keep
        // their defaults.
        QTest::newRow("geox-url partial")
            << R"({"geox-url":{"asn":"https://example.org/asn.mmdb"}})"
            << toText(with([](auto& c) { c.geoXUrl.asn = QStringLiteral("https://example.org/asn.mmdb"); }));
        QTest::newRow("damaged geox-url gives default") << R"({"geox-url":{"asn":5}})" << toText(ClashConfig{});
        QTest::newRow("redir-host") << R"({"dns":{"enhanced-mode":"redir-host"}})"
                                    << toText(with([](auto& c) { c.dns.enhancedMode = DnsMode::redirHost; }));
        // Documents must use the spelling redir-host. The enumeration's own name is unknown to the
        // reader, and the valid enable and nameserver entries go down with it.
        QTest::newRow("dns mode by name replaces whole dns")
            << R"({"dns":{"enhanced-mode":"redirHost","enable":false,"nameserver":["1.2.3.4"]}})"
            << toText(ClashConfig{});
        // The filter has no fallback of its own, so the bad geoip value is absorbed one level up
        // and the custom nameserver is dropped as well.
        QTest::newRow("broken fallback filter replaces whole dns")
            << R"({"dns":{"nameserver":["1.2.3.4"],"fallback-filter":{"geoip":"yes"}}})" << toText(ClashConfig{});
        QTest::newRow("policy with list value replaces whole dns")
            << R"({"dns":{"nameserver-policy":{"a":["1.1.1.1","8.8.8.8"]}}})" << toText(ClashConfig{});
        QTest::newRow("empty controller is closed") << R"({"external-controller":""})" << toText(ClashConfig{});
        // Only the state open is kept, not the address as text; roundTripKeepsMapOrder shows the
        // address that is written for it.
        QTest::newRow("controller open")
            << R"({"external-controller":"127.0.0.1:9090"})"
            << toText(with([](auto& c) { c.externalController = ExternalControllerStatus::open; }));
        // hosts is not a tolerant section, so one bad value ends the read. The error names the
        // field, not the entry a.lan; the rule list below likewise gives no index.
        QTest::newRow("hosts value must be text") << R"({"hosts":{"a.lan":1}})"
                                                  << R"("hosts": expected a text, got a number)";
        QTest::newRow("rule element must be text") << R"({"rule":["MATCH,DIRECT",3]})"
                                                   << R"("rule": expected a text, got a number)";
        QTest::newRow("global-ua") << R"({"global-ua":"ua/1"})"
                                   << toText(with([](auto& c) { c.globalUa = QStringLiteral("ua/1"); }));
        // The interval is cut to a whole number like the port: 300.5 becomes 300.
        QTest::newRow("group url-test")
            << R"({"proxy-groups":[{"name":"auto","type":"url-test","interval":300.5}]})"
            << toText(with([](auto& c) {
                   c.proxyGroups = {ProxyGroup{.name = QStringLiteral("auto"), .type = GroupType::URLTest,
                                               .interval = 300}};
               }));
        // An unknown kind and a missing kind fail differently: this one throws
        // NotImplementedError, the next a JsonReadError that lists the supported values.
        QTest::newRow("group kind by enumeration name fails")
            << R"({"proxy-groups":[{"name":"auto","type":"URLTest"}]})" << "not implemented";
        QTest::newRow("group without type fails")
            << R"({"proxy-groups":[{"name":"auto"}]})"
            << "A value must be provided. Supported values: Selector, URLTest, Fallback, LoadBalance, Relay";
        QTest::newRow("group without name fails") << R"({"proxy-groups":[{"type":"select"}]})"
                                                  << R"(A value must be provided for "name")";
        // Groups have no fallback: one bad element ends the read instead of being left out.
        QTest::newRow("group that is no object fails") << R"({"proxy-groups":["auto"]})"
                                                       << R"("proxy-groups": expected an object, got a text)";
    }
    void reads()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        QCOMPARE(readText(document), expected);
    }

    void proxyGroupSpellings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<GroupType>("type");
        QTest::newRow("select") << "select" << GroupType::Selector;
        QTest::newRow("url-test") << "url-test" << GroupType::URLTest;
        QTest::newRow("fallback") << "fallback" << GroupType::Fallback;
        QTest::newRow("load-balance") << "load-balance" << GroupType::LoadBalance;
        QTest::newRow("relay") << "relay" << GroupType::Relay;
    }
    void proxyGroupSpellings()
    {
        QFETCH(QString, kind);
        QFETCH(GroupType, type);
        const auto json = parse(QStringLiteral(R"({"name":"g","type":"%1","expected-filter":"HK"})").arg(kind));
        const auto group = fromJson<ProxyGroup>(json);
        QCOMPARE(group.type, type);
        // The member excludeFilter is stored under the key "expected-filter", both when reading
        // and when writing.
        QCOMPARE(group.excludeFilter, std::optional<QString>(QStringLiteral("HK")));
        const Json written = toJson(group);
        QCOMPARE(QString::fromStdString(written["type"].get<std::string>()), kind);
        // All 15 keys are written, in this order, with null for members that aren't set.
        QCOMPARE(QString::fromStdString(written.dump()),
                 QStringLiteral(R"({"name":"g","type":"%1","proxies":null,"use":null,"interval":null,"lazy":null,)"
                                R"("url":null,"timeout":null,"max-failed-times":null,"filter":null,)"
                                R"("expected-filter":"HK","exclude-type":null,"expected-status":null,)"
                                R"("hidden":null,"icon":null})")
                     .arg(kind));
    }

    void roundTripKeepsMapOrder()
    {
        ClashConfig config;
        config.mixedPort = 7899;
        config.tun.enable = true;
        config.tun.routeAddress = {QStringLiteral("1.0.0.0/8")};
        // Added to the entries the default policy already has, so it must come out last further
        // down.
        config.dns.nameserverPolicy.insert(QStringLiteral("+.zz.example"), QStringLiteral("10.0.0.2"));
        // Deliberately not in alphabetical order: a map that sorts its keys would put a.lan first
        // and fail the check on the first entry.
        config.hosts = {{QStringLiteral("z.lan"), QStringLiteral("10.0.0.9")},
                        {QStringLiteral("a.lan"), QStringLiteral("10.0.0.1")}};
        // lazy is false rather than unset, so the round trip also shows that false and null stay
        // distinct.
        config.proxyGroups = {ProxyGroup{.name = QStringLiteral("p"), .type = GroupType::Relay,
                                         .proxies = QList<QString>{QStringLiteral("a"), QStringLiteral("b")},
                                         .lazy = false}};
        config.externalController = ExternalControllerStatus::open;
        const Json json = toJson(config);
        QCOMPARE(json["external-controller"].get<std::string>(), std::string("127.0.0.1:9090"));
        const auto back = fromJson<ClashConfig>(json);
        QCOMPARE(back, config);
        // Needed besides the comparison of records, which ignores map order and would not notice
        // reordered entries.
        QCOMPARE(QString::fromStdString(toJson(back).dump()), QString::fromStdString(json.dump()));
        QCOMPARE(back.hosts.entries().first().first, QStringLiteral("z.lan"));
        QCOMPARE(back.dns.nameserverPolicy.entries().last().first, QStringLiteral("+.zz.example"));

        // Equality ignores the order of map entries.
        auto reordered = config;
        reordered.hosts = {{QStringLiteral("a.lan"), QStringLiteral("10.0.0.1")},
                           {QStringLiteral("z.lan"), QStringLiteral("10.0.0.9")}};
        QCOMPARE(reordered, config);
        // Records that compare equal must have equal hashes, so the hash may not depend on entry
        // order either.
        QCOMPARE(recordHash(reordered), recordHash(config));
    }

    // Copies are independent down to the nested sections: the edit doesn't reach config, and
    // putting back the one changed section makes the records equal again.
    void nestedEditChangesOnlyTheFilter()
    {
        ClashConfig config;
        auto edited = config;
        edited.dns.fallbackFilter.geoip = false;
        QVERIFY(edited != config);
        QCOMPARE(edited.dns.nameserver, config.dns.nameserver);
        auto restored = edited;
        restored.dns.fallbackFilter = config.dns.fallbackFilter;
        QCOMPARE(restored, config);
    }

    void safeReaders()
    {
        QCOMPARE(Tun::safeFormJson(Json()), Tun{});
        // A bad stack value resets enable as well, giving the same result as the damaged tun row
        // in reads_data.
        QCOMPARE(Tun::safeFormJson(parse(QStringLiteral(R"({"stack":"bogus","enable":true})"))), Tun{});
        QCOMPARE(Tun::safeFormJson(parse(QStringLiteral(R"({"stack":"mixed"})"))).stack, TunStack::mixed);
        // This reader also accepts a value that is no object at all and answers with the defaults.
        QCOMPARE(GeoXUrl::safeFormJson(parse(QStringLiteral("[]"))), GeoXUrl{});
        QCOMPARE(Dns::safeDnsFromJson(parse(QStringLiteral(R"({"enhanced-mode":"redirHost"})"))), Dns{});
        // The plain reader throws on the very document that safeDnsFromJson has just absorbed, so
        // the tolerance lies in the section's own reader and callers of fromJson<Dns> must expect
        // the exception.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Dns>(parse(QStringLiteral(R"({"enhanced-mode":"redirHost"})"))));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<Dns>(parse(QStringLiteral(R"({"fallback-filter":{"geoip":"x"}})"))));
        // The text form uses member names, such as geoipCode, not the JSON keys, and leaves texts
        // unquoted.
        QCOMPARE(toText(FallbackFilter{}),
                 QStringLiteral("FallbackFilter(geoip: true, geoipCode: CN, geosite: [gfw], ipcidr: [240.0.0.0/4], "
                                "domain: [+.google.com, +.facebook.com, +.youtube.com])"));
    }
};

QTEST_GUILESS_MAIN(TestClashConfig)
#include "tst_clashconfig.moc"
