// The settings rows without a window: the whole-number parser and the checks of the typed
// rows, the text map rebuilt from its editor's entries, one field as a row watches and writes
// it, the More entries of the tools page, and the network and DNS resets.
#include "screens/settings/SettingField.h"
#include "screens/settings/SettingsContext.h"
#include "screens/settings/SettingsRules.h"
#include "screens/settings/config/SettingsResets.h"
#include "screens/settings/tools/MoreToolsModel.h"

#include "app/Providers.h"
#include "app/Selectors.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Members are initialised in the order written, and each one refers to those before it, so they
// must not be reordered. Tests write through the providers or a field and read the outcome from
// global.config. A new Fixture per test starts from the default configuration.
struct Fixture {
    GlobalState global;
    StateProviders providers{global};
    Selectors selectors{providers};
    SettingsContext context{.providers = &providers, .selectors = &selectors};
};

// Turns a thrown SettingsError into its text and returns an empty string when nothing was thrown.
// Other exceptions pass through and fail the test.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const SettingsError& e) {
        return e.text();
    }
    return {};
}

// Builds the list shape that map fields read and write: one map with a key and a value per entry,
// in order. Repeated keys are kept so that the code under test has to deal with them.
QVariantList entries(const QList<std::pair<QString, QString>>& pairs)
{
    QVariantList out;
    for (const auto& [key, value] : pairs)
        out.append(QVariantMap{{u"key"_s, key}, {u"value"_s, value}});
    return out;
}

QStringList labelsOf(const QVariantList& items)
{
    QStringList out;
    for (const QVariant& item : items)
        out.append(item.toMap().value(u"label"_s).toString());
    return out;
}

} // namespace

class TestSettingsRules : public QObject {
    Q_OBJECT
private slots:
    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("failure"); // a part of the parser's text, empty when it parses
        QTest::newRow("decimal") << u"8080"_s << qint64(8080) << QString();
        // Blanks are dropped at both ends, tabs and newlines included, but not in the middle: "80
        // 80" below fails at its third character.
        QTest::newRow("blanks around") << u" \t8080 \n"_s << qint64(8080) << QString();
        QTest::newRow("hex, blanks") << u" 0x1F90 "_s << qint64(8080) << QString();
        QTest::newRow("hex capital X") << u"0X1f90"_s << qint64(8080) << QString();
        QTest::newRow("plus") << u"+12"_s << qint64(12) << QString();
        // The sign comes before the 0x prefix, and -0x10 gives -16.
        QTest::newRow("minus hex") << u"-0x10"_s << qint64(-16) << QString();
        QTest::newRow("largest") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max() << QString();
        // The magnitude 9223372036854775808 is one more than the largest positive qint64, so
        // reading the digits first and negating afterwards would overflow on this row.
        QTest::newRow("smallest") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min() << QString();
        // Positions count from 1, and the dot in 8080.5 is the fifth character. The message also
        // quotes the typed text.
        QTest::newRow("fraction") << u"8080.5"_s << qint64(0) << u"(at character 5): \"8080.5\""_s;
        QTest::newRow("empty") << QString() << qint64(0) << u"(at character 1): \"\""_s;
        QTest::newRow("blanks only") << u"   "_s << qint64(0) << u"radix-10"_s;
        // A lone sign is reported one past its end, where a digit was expected. With +-1 the same
        // position is the second sign itself.
        QTest::newRow("sign only") << u"-"_s << qint64(0) << u"(at character 2)"_s;
        QTest::newRow("two signs") << u"+-1"_s << qint64(0) << u"(at character 2)"_s;
        QTest::newRow("inner blank") << u"80 80"_s << qint64(0) << u"(at character 3)"_s;
        // Position 2 is the x here: with no digits after it, the prefix does not count as a
        // number.
        QTest::newRow("bare 0x") << u"0x"_s << qint64(0) << u"(at character 2)"_s;
        // The message names the radix that was tried, 16 after a 0x prefix, and points at the G.
        QTest::newRow("bad hex digit") << u"0x1G"_s << qint64(0) << u"radix-16 number (at character 4)"_s;
        // The first 18 digits still fit; adding the nineteenth takes the value one past the 64-bit
        // maximum, so that digit is reported.
        QTest::newRow("beyond 64 bits") << u"9223372036854775808"_s << qint64(0) << u"(at character 19)"_s;
        QTest::newRow("letters") << u"port"_s << qint64(0) << u"(at character 1): \"port\""_s;
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, failure);
        // parsed is compared only when the row expects success; the zero in the value column of a
        // failing row is just a filler.
        qint64 parsed = 0;
        const QString error = failureOf([&] { parsed = SettingsRules::parseWholeNumber(text); });
        if (failure.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(parsed, value);
        } else {
            QVERIFY2(error.contains(failure), qPrintable(error));
            // Every failure has to begin this way, which also catches an error that merely
            // contains the expected part.
            QVERIFY2(error.startsWith(u"Invalid radix-"_s), qPrintable(error));
        }
    }

    void typedRowChecks_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("failure");
        // An invalid QVariant fills the stored column of rows that are refused; the test does not
        // read it there.
        const QVariant none;
        // Both ends of the port range are included: 1024 and 49151 are stored, 1023 and 49152 are
        // refused.
        QTest::newRow("port lowest") << u"port"_s << u"1024"_s << QVariant(1024) << QString();
        QTest::newRow("port highest") << u"port"_s << u"49151"_s << QVariant(49151) << QString();
        QTest::newRow("port hex") << u"port"_s << u" 0x1F90 "_s << QVariant(8080) << QString();
        QTest::newRow("port below") << u"port"_s << u"1023"_s << none << u"Invalid port"_s;
        QTest::newRow("port above") << u"port"_s << u"49152"_s << none << u"Invalid port"_s;
        // Parsing comes before the range check, so text that is no whole number reports the
        // parser's message and not "Invalid port".
        QTest::newRow("port fraction") << u"port"_s << u"8080.5"_s << none << u"Invalid radix-10"_s;
        QTest::newRow("keep-alive one") << u"keepAlive"_s << u"1"_s << QVariant(1) << QString();
        QTest::newRow("keep-alive a day") << u"keepAlive"_s << u"86400"_s << QVariant(86400) << QString();
        QTest::newRow("keep-alive zero") << u"keepAlive"_s << u"0"_s << none << u"Invalid keepAliveInterval"_s;
        QTest::newRow("keep-alive negative") << u"keepAlive"_s << u"-5"_s << none << u"Invalid keepAliveInterval"_s;
        // Beyond what the stored number holds: refused, not wrapped.
        QTest::newRow("keep-alive too large") << u"keepAlive"_s << u"2147483648"_s << none
                                              << u"Invalid keepAliveInterval"_s;
        QTest::newRow("url ftp") << u"url"_s << u"ftp://files.example"_s << QVariant(u"ftp://files.example"_s) << QString();
        QTest::newRow("url bare scheme") << u"url"_s << u"https://"_s << QVariant(u"https://"_s) << QString();
        QTest::newRow("url capitals") << u"url"_s << u"HTTP://a.example"_s << none << u"Invalid url"_s;
        QTest::newRow("url no scheme") << u"url"_s << u"example.com"_s << none << u"Invalid url"_s;
    }
    void typedRowChecks()
    {
        QFETCH(QString, row);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        QFETCH(QString, failure);
        Fixture f;
        // Maps the row's short name to the field it edits; anything other than port or keepAlive
        // means the test URL.
        const QString field = row == u"port"_s ? u"mixedPort"_s : row == u"keepAlive"_s ? u"keepAliveInterval"_s : u"app.testUrl"_s;
        SettingField setting{f.context};
        setting.setField(field);
        const QVariant before = setting.value();
        // The spy starts after setField(), so it counts only what submit() causes.
        QSignalSpy told(&setting, &SettingField::valueChanged);
        // submit() does not throw to its caller: it returns the error text, empty on success.
        const QString error = setting.submit(text);
        QVERIFY2(failure.isEmpty() ? error.isEmpty() : error.contains(failure), qPrintable(error));
        if (failure.isEmpty()) {
            QCOMPARE(setting.value(), stored);
            QCOMPARE(told.count(), 1);
        } else {
            // A refused text must leave no trace: the shown value is unchanged, no signal is sent,
            // and the stored records still equal their defaults.
            QCOMPARE(setting.value(), before);
            QCOMPARE(told.count(), 0);
            QCOMPARE(f.global.config.patchClashConfig, ClashConfig{});
            QCOMPARE(f.global.config.appSetting.testUrl, AppSettingProps{}.testUrl);
        }
    }

    void mapKeepsFirstPlaceAndLastValue()
    {
        const auto map = SettingsRules::mapOfEntries({{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"a"_s, u"3"_s}});
        // The order is compared too: the second a overwrites 1 with 3 in the first place and does
        // not move behind b.
        QCOMPARE(map.entries(), (QList<std::pair<QString, QString>>{{u"a"_s, u"3"_s}, {u"b"_s, u"2"_s}}));
        QVERIFY(SettingsRules::mapOfEntries({}).isEmpty());
    }

    // A row hears only of its own field, writes a copy with only that field changed, and
    // refuses a value of the wrong kind.
    void fieldWatchesAndWritesOnlyItself()
    {
        Fixture f;
        SettingField listen{f.context};
        listen.setField(u"dns.listen"_s);
        SettingField level{f.context};
        level.setField(u"logLevel"_s);
        QCOMPARE(listen.value(), QVariant(u"0.0.0.0:1053"_s));
        QCOMPARE(level.text(), u"info"_s);
        // Both spies are set before the first write, so a row that reacts to the other one's field
        // would be counted.
        QSignalSpy listenTold(&listen, &SettingField::valueChanged);
        QSignalSpy levelTold(&level, &SettingField::valueChanged);

        listen.set(u""_s); // stored as typed, the empty text included
        QCOMPARE(f.global.config.patchClashConfig.dns.listen, QString());
        QCOMPARE(listenTold.count(), 1);
        QCOMPARE(levelTold.count(), 0);
        // Comparing the whole record against a default with one change shows that no other field
        // was written along with it.
        ClashConfig expected;
        expected.dns.listen = QString();
        QCOMPARE(f.global.config.patchClashConfig, expected);

        // An unknown name and a number are both dropped silently: set() reports no error, and only
        // the missing signal shows it.
        level.set(u"loud"_s);
        level.set(3);
        QCOMPARE(levelTold.count(), 0);
        level.set(u"warning"_s);
        QCOMPARE(level.text(), u"warning"_s);
        QCOMPARE(levelTold.count(), 1);
        QCOMPARE(listenTold.count(), 1);
    }

    void switchesMapToTheirValues()
    {
        Fixture f;
        SettingField find{f.context};
        find.setField(u"findProcessMode"_s);
        SettingField loader{f.context};
        loader.setField(u"geodataLoader"_s);
        SettingField controller{f.context};
        controller.setField(u"externalController"_s);
        // These rows show an enum as a switch, and their defaults are not all off: the geodata
        // loader starts on, and turning it off selects standard.
        QCOMPARE(find.value(), QVariant(false));
        QCOMPARE(loader.value(), QVariant(true));
        QCOMPARE(controller.value(), QVariant(false));
        find.set(true);
        loader.set(false);
        controller.set(true);
        const ClashConfig& c = f.global.config.patchClashConfig;
        QCOMPARE(c.findProcessMode, FindProcessMode::always);
        QCOMPARE(c.geodataLoader, GeodataLoader::standard);
        QCOMPARE(c.externalController, ExternalControllerStatus::open);
        // Switching off again has to write close, not just stop writing open.
        controller.set(false);
        QCOMPARE(f.global.config.patchClashConfig.externalController, ExternalControllerStatus::close);
    }

    void optionalTextAndMaps()
    {
        Fixture f;
        SettingField ua{f.context};
        ua.setField(u"globalUa"_s);
        // A missing text is shown as a null value, which differs both from an empty text and from
        // an invalid QVariant. Writing null, as done below, clears the stored optional again.
        QCOMPARE(ua.value().typeId(), int(QMetaType::Nullptr));
        ua.set(u"clash-verge/v1.6.6"_s);
        QCOMPARE(f.global.config.patchClashConfig.globalUa, std::optional<QString>(u"clash-verge/v1.6.6"_s));
        ua.set(QVariant::fromValue(nullptr));
        QCOMPARE(f.global.config.patchClashConfig.globalUa, std::nullopt);

        SettingField hosts{f.context};
        hosts.setField(u"hosts"_s);
        // Writing a map field folds repeated keys as mapOfEntries() does: a.test keeps its first
        // place and takes the last address.
        hosts.set(entries({{u"a.test"_s, u"10.0.0.1"_s}, {u"b.test"_s, u"10.0.0.2"_s}, {u"a.test"_s, u"10.0.0.9"_s}}));
        QCOMPARE(hosts.value(), QVariant(entries({{u"a.test"_s, u"10.0.0.9"_s}, {u"b.test"_s, u"10.0.0.2"_s}})));
        // An empty list is a proper value and clears the map; it is not refused as a wrong kind.
        hosts.set(QVariantList{});
        QVERIFY(f.global.config.patchClashConfig.hosts.isEmpty());

        SettingField geosite{f.context};
        geosite.setField(u"dns.fallbackFilter.geosite"_s);
        // A list field, unlike a map, keeps repeats and blank entries exactly as given.
        geosite.set(QVariantList{u"gfw"_s, u"gfw"_s, u"  "_s});
        const Dns& dns = f.global.config.patchClashConfig.dns;
        QCOMPARE(dns.fallbackFilter.geosite, (QList<QString>{u"gfw"_s, u"gfw"_s, u"  "_s}));
        Dns expected;
        // The written list is copied into the expected record, so the comparison below is about
        // the rest of the DNS settings, including the other fallback filters.
        expected.fallbackFilter.geosite = dns.fallbackFilter.geosite;
        QCOMPARE(dns, expected);
    }

    // Log capture is shown by its row but turned on only behind its access code: the row's
    // writes change nothing. A reset writes a fresh installation's value.
    void readOnlyFieldAndResets()
    {
        Fixture f;
        SettingField logs{f.context};
        logs.setField(u"app.openLogs"_s);
        logs.set(true);
        // An empty result means no error, not that something was stored: the read-only field
        // accepts the text and ignores it.
        QCOMPARE(logs.submit(u"true"_s), QString());
        logs.reset();
        QVERIFY(!f.global.config.appSetting.openLogs);
        QCOMPARE(logs.value(), QVariant(false));

        SettingField mode{f.context};
        mode.setField(u"theme.themeMode"_s);
        // The options are the same names that set() takes, in display order. The default is not
        // the first of them, so reset() cannot simply pick the first option.
        QCOMPARE(mode.options(), (QStringList{u"system"_s, u"light"_s, u"dark"_s}));
        mode.set(u"dark"_s);
        QCOMPARE(f.global.config.themeProps.themeMode, ThemeMode::dark);
        mode.reset(); // a fresh installation starts light
        QCOMPARE(f.global.config.themeProps.themeMode, ThemeMode::light);

        SettingField url{f.context};
        url.setField(u"app.testUrl"_s);
        QCOMPARE(url.submit(u"https://probe.test/204"_s), QString());
        // initialText() gives the default even while another URL is stored, so it is not the
        // current value.
        QCOMPARE(url.initialText(), AppSettingProps{}.testUrl);
        url.reset();
        QCOMPARE(f.global.config.appSetting.testUrl, AppSettingProps{}.testUrl);

        SettingField unknown{f.context};
        unknown.setField(u"app.nope"_s);
        QVERIFY(!unknown.known());
        // Writing or resetting a field that is not known does nothing and must not throw.
        unknown.set(true);
        unknown.reset();
        // Comparing the whole configuration also covers the steps above: after their resets, the
        // theme and URL rows have left nothing behind.
        QCOMPARE(f.global.config, Config{});
    }

    void moreEntries_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<QStringList>("labels");
        const QStringList three{u"requests"_s, u"connections"_s, u"resources"_s};
        // The logs entry needs both conditions, the mobile width and log capture turned on. The
        // wider layouts leave it out even when capture is on.
        QTest::newRow("mobile, logs on") << 400.0 << true << (three + QStringList{u"logs"_s});
        QTest::newRow("mobile, logs off") << 400.0 << false << three;
        QTest::newRow("laptop, logs on") << 800.0 << true << three;
        QTest::newRow("desktop, logs on") << 1200.0 << true << three;
    }
    void moreEntries()
    {
        QFETCH(double, width);
        QFETCH(bool, openLogs);
        QFETCH(QStringList, labels);
        Fixture f;
        // Width and log setting are in place before the model is built, so its first list already
        // reflects them.
        f.providers.viewWidth.setState(width);
        f.providers.appSetting.updateState([openLogs](AppSettingProps s) {
            s.openLogs = openLogs;
            return s;
        });
        MoreToolsModel more{f.context};
        QCOMPARE(labelsOf(more.moreItems()), labels);
        // Requests comes first in every row, so these checks hold for all widths.
        const QVariantMap first = more.moreItems().first().toMap();
        QCOMPARE(first.value(u"page"_s).toString(), u"RequestsFragment"_s);
        QCOMPARE(first.value(u"description"_s).toString(), u"requestsDesc"_s);
        QCOMPARE(first.value(u"icon"_s).toInt(), 0xF059D);
    }

    void resetsRestoreTheirRecordsOnly()
    {
        Fixture f;
        // Everything a reset could touch is first moved off its default; otherwise a reset that
        // did nothing, or one that reached too far, could pass unnoticed.
        f.providers.networkSetting.updateState([](NetworkProps n) {
            n.systemProxy = false;
            n.bypassDomain = {u"only.test"_s};
            n.routeMode = RouteMode::config;
            return n;
        });
        f.providers.vpnSetting.updateState([](VpnProps v) {
            v.ipv6 = false;
            return v;
        });
        f.providers.overrideDns.setState(true);
        // This update function returns an optional, so the lambda spells out its return type; left
        // to deduction it would be a plain ClashConfig.
        f.providers.patchClashConfig.updateState([](const ClashConfig& c) -> std::optional<ClashConfig> {
            ClashConfig next = c;
            next.mixedPort = 8080;
            next.tun.enable = true;
            next.tun.stack = TunStack::mixed;
            next.tun.device = u"utun9"_s;
            next.tun.dnsHijack = {};
            next.tun.routeAddress = {u"10.0.0.0/8"_s};
            next.dns.listen = u"x"_s;
            next.dns.nameserver = {};
            next.dns.fallbackFilter.geoip = false;
            return next;
        });
        // This has to be a copy taken before the reset. A reference would follow the live record
        // and the later comparison would prove nothing.
        const NetworkProps network = f.global.config.networkProps;

        SettingsResets resets{f.context};
        resets.resetNetwork();
        // The network reset restores the VPN and tun records. The port, the DNS record and the
        // network record, with its proxy switch, bypass list and route mode, keep their changed
        // values.
        QCOMPARE(f.global.config.vpnProps, VpnProps{});
        QCOMPARE(f.global.config.patchClashConfig.tun, Tun{});
        QCOMPARE(f.global.config.patchClashConfig.mixedPort, 8080);
        QCOMPARE(f.global.config.patchClashConfig.dns.listen, u"x"_s);
        QCOMPARE(f.global.config.networkProps, network);

        resets.resetDns();
        // The DNS reset replaces the whole record, nested fallback filter included. The switch
        // that turns the DNS override on lies outside that record and stays true.
        QCOMPARE(f.global.config.patchClashConfig.dns, Dns{});
        QCOMPARE(f.global.config.patchClashConfig.mixedPort, 8080);
        QVERIFY(f.global.config.overrideDns);
    }
};

// Nothing here creates a window or a QML engine, so a core application object is enough.
QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_SettingsRules.moc"
