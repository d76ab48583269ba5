// The settings record: exact default document, tolerant and strict readers of its parts, the
// legacy access-control migration, the current profile and the WebDAV password kept out of JSON.
#include "DefaultDocuments.h"

#include "model/Config.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;
// QTest keeps table values through Qt's meta-type system, so the types used as columns here are
// declared to it.
Q_DECLARE_METATYPE(orv::AccessControl)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Goes through UTF-8, which the JSON parser expects. Malformed text throws from the parser itself,
// so the documents in the tables must be valid JSON even where their content is wrong.
Json parse(const QString& text)
{
    return Json::parse(text.toStdString());
}
// Folds both outcomes into one string, the text form of the settings or the message of the read
// error, so that a single expected column can serve rows that succeed and rows that fail.
QString readText(const QString& document)
{
    try {
        return toText(Config::compatibleFromJson(parse(document)));
    } catch (const JsonReadError& e) {
        return QString::fromUtf8(e.what());
    }
}
// Starts from the default settings and applies one change, so a row states only what differs. Any
// field the reader alters by mistake then shows up as a difference from the defaults.
Config with(auto change)
{
    Config config;
    change(config);
    return config;
}
// Fills in just what these tests need. The label stays unset unless given, and the update interval
// is a fixed 24 hours.
Profile profile(const QString& id, std::optional<QString> label = std::nullopt)
{
    return Profile{.id = id, .label = std::move(label), .autoUpdateDuration = std::chrono::hours(24)};
}
} // namespace

// The table-driven slots feed small documents to the readers, and the others build records in code
// and compare them with what is written and read back. Two kinds of reading are pinned down: parts
// that fall back to a default on bad input, and parts that throw `JsonReadError`. Moving a part
// from one kind to the other changes which existing settings files still load.
class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void defaultDocumentIsExact()
    {
        const Json json = toJson(Config{});
        // Compares the serialized text, not parsed values, so key order and number format count
        // too. The head constant leaves the outer object open, the core configuration follows as
        // its last value, and the added brace closes it.
        QCOMPARE(QString::fromStdString(json.dump()),
                 QString::fromLatin1(kDefaultConfigJsonHead) + QString::fromLatin1(kDefaultClashConfigJson)
                     + QLatin1Char('}'));
        QCOMPARE(json["appSetting"].size(), std::size_t(15));
        // The written defaults read back as the defaults, and so does an object with no keys: each
        // missing key has to take the same value that a new `Config` holds.
        QCOMPARE(Config::compatibleFromJson(json), Config{});
        QCOMPARE(Config::compatibleFromJson(Json::object()), Config{});
        QCOMPARE(Config{}.themeProps, defaultThemeProps());
    }

    void reads_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected"); // text form of the result, or the error

        // The text of untouched settings is the expected result of each row whose input must be
        // ignored or replaced by defaults.
        const QString def = toText(Config{});
        QTest::newRow("empty appSetting") << R"({"appSetting":{}})" << def;
        // A null part reads like a missing one. This matters for `dav`, which is optional, as much
        // as for the parts that have default records.
        QTest::newRow("nulls are defaults")
            << R"({"appSetting":null,"profiles":null,"dav":null,"networkProps":null,"vpnProps":null,)"
               R"("themeProps":null,"proxiesStyle":null,"windowProps":null,"patchClashConfig":null})"
            << def;
        QTest::newRow("unknown keys ignored") << R"({"clashConfig":{},"isAccessControl":true})" << def;
        // One unknown name discards the whole list. The other entry is not kept on its own; the
        // result is the complete default set.
        QTest::newRow("bad tile gives default tiles") << R"({"appSetting":{"dashboardWidgets":["trafficUsage","clock"]}})"
                                                     << def;
        QTest::newRow("tile that is no text gives default tiles")
            << R"({"appSetting":{"dashboardWidgets":["trafficUsage",3]}})" << def;
        // An empty list is a valid choice and differs from a missing one, so it must not trigger
        // the fallback to the default tiles.
        QTest::newRow("empty tile list stays empty")
            << R"({"appSetting":{"dashboardWidgets":[]}})"
            << toText(with([](auto& c) { c.appSetting.dashboardWidgets.clear(); }));
        // The tiles are a sequence, not a set: the repeated `tunButton` stays twice and in its
        // place.
        QTest::newRow("tiles keep order and duplicates")
            << R"({"appSetting":{"dashboardWidgets":["tunButton","tunButton","intranetIp"]}})"
            << toText(with([](auto& c) {
                   c.appSetting.dashboardWidgets = {DashboardWidget::tunButton, DashboardWidget::tunButton,
                                                    DashboardWidget::intranetIp};
               }));
        // The fallback covers bad elements inside a list. A value that is no list at all is an
        // error, and it is reported with the key and both types.
        QTest::newRow("tiles that are no list fail") << R"({"appSetting":{"dashboardWidgets":"tunButton"}})"
                                                    << R"("dashboardWidgets": expected a list, got a text)";
        QTest::newRow("window width only")
            << R"({"windowProps":{"width":1024}})" << toText(with([](auto& c) { c.windowProps.width = 1024; }));
        // Takes a fraction and a negative whole number alike, and leaves width and height at their
        // defaults.
        QTest::newRow("window position")
            << R"({"windowProps":{"top":10.5,"left":-3}})" << toText(with([](auto& c) {
                   c.windowProps.top = 10.5;
                   c.windowProps.left = -3;
               }));
        // An empty object is a theme with its own field defaults, which is not the same as the
        // default theme used when the part is missing or null.
        QTest::newRow("empty theme is system without colour")
            << R"({"themeProps":{}})" << toText(with([](auto& c) { c.themeProps = ThemeProps{}; }));
        // The bad mode throws away the whole theme, so the valid `pureBlack` beside it is lost too
        // and the result equals the defaults.
        QTest::newRow("unknown theme mode gives default theme")
            << R"({"themeProps":{"themeMode":"sepia","pureBlack":true}})" << def;
        QTest::newRow("theme that is no object gives default theme") << R"({"themeProps":"dark"})" << def;
        // 4278430196 is 0xFF03A9F4. It is above 2147483647, the largest signed 32-bit value, so
        // the colour has to be read as unsigned.
        QTest::newRow("primary colour")
            << R"({"themeProps":{"primaryColor":4278430196,"themeMode":"dark"}})" << toText(with([](auto& c) {
                   c.themeProps = ThemeProps{.primaryColor = 0xFF03A9F4, .themeMode = ThemeMode::dark};
               }));
        // As with the tiles, an empty list is kept and not filled with the default domains.
        QTest::newRow("empty bypass list stays empty")
            << R"({"networkProps":{"bypassDomain":[]}})"
            << toText(with([](auto& c) { c.networkProps.bypassDomain.clear(); }));
        // Turning the proxy off must not touch the bypass list, which keeps its default entries.
        QTest::newRow("system proxy off keeps bypass list")
            << R"({"networkProps":{"systemProxy":false}})"
            << toText(with([](auto& c) { c.networkProps.systemProxy = false; }));
        // Enum names match by exact case, so `Config` is refused though `config` exists. The
        // message lists the accepted names in a fixed order, and a new enum value changes this
        // text.
        QTest::newRow("wrong-case route mode fails")
            << R"({"networkProps":{"routeMode":"Config"}})"
            << "`Config` is not one of the supported values: bypassPrivate, config";
        QTest::newRow("flag as text fails") << R"({"overrideDns":"yes"})"
                                            << R"("overrideDns": expected a flag, got a text)";
        QTest::newRow("profiles as object fails") << R"({"profiles":{}})"
                                                  << R"("profiles": expected a list, got an object)";
        // The error carries the key of the list, without the index of the element that failed.
        QTest::newRow("profile element no object fails") << R"({"profiles":[1]})"
                                                         << R"("profiles": expected an object, got a number)";
        // A missing required key has its own message, different from the one for a wrong type in
        // the next row.
        QTest::newRow("profile without id fails") << R"({"profiles":[{"autoUpdateDuration":1}]})"
                                                  << R"(A value must be provided for "id")";
        QTest::newRow("profile with numeric id fails") << R"({"profiles":[{"id":1,"autoUpdateDuration":1}]})"
                                                       << R"("id": expected a text, got a number)";
        QTest::newRow("unknown modifier fails")
            << R"({"hotKeyActions":[{"action":"tun","modifiers":["hyper"]}]})"
            << "`hyper` is not one of the supported values: alt, capsLock, control, fn, meta, shift";
        // A missing enum value is reported with the list of supported names, while an unknown one
        // is quoted back, as in the row above.
        QTest::newRow("hotkey without action fails")
            << R"({"hotKeyActions":[{"key":4}]})"
            << "A value must be provided. Supported values: start, view, mode, proxy, tun";
        QTest::newRow("icon map value must be text") << R"({"proxiesStyle":{"iconMap":{"a":1}}})"
                                                     << R"("iconMap": expected a text, got a number)";
        QTest::newRow("bad core mode fails") << R"({"patchClashConfig":{"mode":"Direct"}})"
                                             << "`Direct` is not one of the supported values: rule, global, direct";
        // `dav` may be absent or null, but once it is an object its user is required.
        QTest::newRow("dav without user fails") << R"({"dav":{"uri":"https://dav.example"}})"
                                                << R"(A value must be provided for "user")";
        QTest::newRow("current profile id must be text") << R"({"currentProfileId":12})"
                                                         << R"("currentProfileId": expected a text, got a number)";
    }
    void reads()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        QCOMPARE(readText(document), expected);
    }

    void legacyAccessControl_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<AccessControl>("expected");
        // The result expected after a successful move: mode and list come from the old top-level
        // object, and `enable` comes from the separate `isAccessControl` flag.
        const AccessControl accepted{.enable = true, .mode = AccessControlMode::acceptSelected,
                                     .acceptList = {QStringLiteral("com.example.app")}};
        // Puts the old object between two pieces of JSON, so `head` must end with a comma or the
        // opening brace, and `tail` must close the document. For instance
        // `{"isAccessControl":true,` and `,"vpnProps":{}}` give three top-level keys.
        const auto doc = [](const char* head, const char* tail) -> QString {
            return QString::fromLatin1(head)
                + QStringLiteral(R"("accessControl":{"mode":"acceptSelected","acceptList":["com.example.app"]})")
                + QString::fromLatin1(tail);
        };
        QTest::newRow("moved into vpnProps") << doc(R"({"isAccessControl":true,)", R"(,"vpnProps":{}})") << accepted;
        // The old object replaces the current one as a whole and is not merged: the `sort` value
        // "name" is gone, and the expected record has the default sort.
        QTest::newRow("replaces the current one")
            << doc(R"({"isAccessControl":true,)", R"(,"vpnProps":{"accessControl":{"sort":"name"}}})") << accepted;
        // The move needs an existing `vpnProps` object as its target. Without one the old values
        // are not carried over, and the defaults apply.
        QTest::newRow("dropped without vpnProps") << doc(R"({"isAccessControl":true,)", "}") << AccessControl{};
        QTest::newRow("dropped with null vpnProps")
            << doc(R"({"isAccessControl":true,)", R"(,"vpnProps":null})") << AccessControl{};
        // A missing flag counts as off, but the mode and the accepted list are still carried over.
        auto disabled = accepted;
        disabled.enable = false;
        QTest::newRow("disabled without flag") << doc("{", R"(,"vpnProps":{}})") << disabled;
        // The old value is a text, so nothing is moved and the record already in `vpnProps` stays.
        // Its `enable` comes from there, not from the old flag.
        QTest::newRow("legacy that is no object is skipped")
            << R"({"isAccessControl":true,"accessControl":"on","vpnProps":{"accessControl":{"enable":true}}})"
            << AccessControl{.enable = true};
        // The expected record of this row is not compared, since the test slot leaves early once
        // the read has thrown.
        QTest::newRow("vpnProps that is no object is left alone")
            << doc(R"({"isAccessControl":true,)", R"(,"vpnProps":5})") << AccessControl{};
    }
    void legacyAccessControl()
    {
        QFETCH(QString, document);
        QFETCH(AccessControl, expected);
        const Json json = parse(document);
        if (json.contains("vpnProps") && json.at("vpnProps").is_number()) { // the migration is skipped, the read still fails on the type
            QVERIFY_THROWS_EXCEPTION(JsonReadError, Config::compatibleFromJson(json));
            return;
        }
        const auto config = Config::compatibleFromJson(json);
        QCOMPARE(config.vpnProps.accessControl, expected);
        // The move may change just the access control, so the other switches keep their default of
        // true in each row, even where access control is off.
        QVERIFY(config.vpnProps.enable && config.vpnProps.ipv6 && config.vpnProps.allowBypass);
        // The old flag is not written again, so a saved document is in the new form and does not
        // go through the move a second time.
        QVERIFY(!toJson(config).contains("isAccessControl"));
    }

    void roundTrip()
    {
        // Sets optional fields, nested records, maps and sets to values unlike the defaults,
        // because a field that is dropped on writing goes unnoticed if it reads back as its
        // default.
        Config config;
        auto first = profile(QStringLiteral("1700000000000"), QStringLiteral("Work"));
        first.url = QStringLiteral("https://sub.example/s?token=abc");
        // The 250 milliseconds make the test fail if the stored date is cut to whole seconds.
        first.lastUpdateDate = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 5, 250));
        first.subscriptionInfo = SubscriptionInfo{.upload = 1, .download = 2, .total = 3, .expire = 4};
        first.selectedMap = {{QStringLiteral("Proxy"), QStringLiteral("HK 01")}};
        first.unfoldSet = {QStringLiteral("Proxy"), QStringLiteral("Auto")};
        config.profiles = {first, profile(QStringLiteral("1700000000001"))};
        config.currentProfileId = first.id;
        // One binding has a key and modifiers and the other has neither, so both the filled and
        // the empty form go through the file.
        config.hotKeyActions = {HotKeyAction{.action = HotAction::mode, .key = 0x70004,
                                             .modifiers = {KeyboardModifier::meta, KeyboardModifier::shift}},
                                HotKeyAction{.action = HotAction::view}};
        config.dav = DAV{.uri = QStringLiteral("https://dav.example/"), .user = QStringLiteral("me"),
                         .password = QStringLiteral("s3cret"), .fileName = QStringLiteral("b.zip")};
        config.themeProps = ThemeProps{.primaryColor = 0xFF112233, .themeMode = ThemeMode::dark, .pureBlack = true};
        config.proxiesStyle.iconMap = {{QStringLiteral("HK"), QStringLiteral("https://icons.example/hk.png")}};
        config.windowProps = WindowProps{.width = 1200.5, .height = 700, .top = 12, .left = 40};
        config.patchClashConfig.mixedPort = 7891;

        const Json json = toJson(config);
        const std::string text = json.dump();
        // Looks for the password in the whole text, so it would be found under any key. The next
        // check does the same for the text form.
        QVERIFY(text.find("s3cret") == std::string::npos);
        QVERIFY(!toText(config).contains(QStringLiteral("s3cret")));
        auto back = Config::compatibleFromJson(Json::parse(text));
        QCOMPARE(back.dav->password, QString()); // comes back from the secure store, not the file
        // The password is the one field that is meant to be lost. Putting it back by hand lets the
        // next line compare the whole record at once.
        back.dav->password = config.dav->password;
        QCOMPARE(back, config);
        QCOMPARE(back.currentProfile()->label, std::optional<QString>(QStringLiteral("Work")));
        // Writing the settings that were read gives the same text again, so loading and saving
        // does not slowly change the file.
        QCOMPARE(QString::fromStdString(toJson(back).dump()), QString::fromStdString(text));
    }

    void davPassword()
    {
        // Reading and writing differ on purpose here: a password found in an older document is
        // taken over, but `toJson` and `toText` both leave it out.
        const auto legacy = fromJson<DAV>(parse(QStringLiteral(R"({"uri":"u","user":"me","password":"old"})")));
        QCOMPARE(legacy.password, QStringLiteral("old"));
        // The document has no file name, so the default fills it in, and it is then written out
        // explicitly.
        QCOMPARE(legacy.fileName, QStringLiteral("backup.zip"));
        QCOMPARE(QString::fromStdString(toJson(legacy).dump()),
                 QStringLiteral(R"({"uri":"u","user":"me","fileName":"backup.zip"})"));
        QCOMPARE(toText(legacy), QStringLiteral("DAV(uri: u, user: me, fileName: backup.zip)"));
        // Although the password is not written, its type is still checked on reading: a number
        // throws.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<DAV>(parse(QStringLiteral(R"({"uri":"u","user":"me","password":7})"))));
    }

    void hotKeys()
    {
        // Modifiers form a set, so three entries with `shift` twice become two. The key 4.7 is cut
        // to 4, not rounded to 5.
        const auto binding = fromJson<HotKeyAction>(parse(QStringLiteral(R"({"action":"start","modifiers":["shift","alt","shift"],"key":4.7})")));
        QCOMPARE(binding.modifiers.size(), 2);
        QCOMPARE(binding.key, std::optional<qint64>(4));
        // The set is written in order of first appearance, shift before alt, so the text stays
        // stable even though the order does not count for equality.
        QCOMPARE(QString::fromStdString(toJson(binding).dump()),
                 QStringLiteral(R"({"action":"start","key":4,"modifiers":["shift","alt"]})"));
        // Sets compare whatever their order.
        QCOMPARE(binding, (HotKeyAction{.key = 4, .modifiers = {KeyboardModifier::alt, KeyboardModifier::shift}}));
        // An unset key is written as null and an empty set as an empty list; neither key is left
        // out of the object.
        QCOMPARE(QString::fromStdString(toJson(HotKeyAction{.action = HotAction::tun}).dump()),
                 QStringLiteral(R"({"action":"tun","key":null,"modifiers":[]})"));
        // A fraction is accepted for the key, but a text is not.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, fromJson<HotKeyAction>(parse(QStringLiteral(R"({"action":"tun","key":"F1"})"))));
    }

    void currentProfile_data()
    {
        QTest::addColumn<std::optional<QString>>("currentId");
        QTest::addColumn<std::optional<QString>>("label");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("unknown id") << std::optional<QString>(QStringLiteral("9")) << std::optional<QString>();
        // Two of the profiles share the id "2", and the search stops at the first, so the label is
        // "b" and not "c".
        QTest::newRow("first of two with one id") << std::optional<QString>(QStringLiteral("2"))
                                                   << std::optional<QString>(QStringLiteral("b"));
    }
    void currentProfile()
    {
        QFETCH(std::optional<QString>, currentId);
        QFETCH(std::optional<QString>, label);
        Config config;
        config.profiles = {profile(QStringLiteral("1"), QStringLiteral("a")), profile(QStringLiteral("2"), QStringLiteral("b")),
                           profile(QStringLiteral("2"), QStringLiteral("c"))};
        // An id without a matching profile is allowed in the settings. The lookup then gives an
        // empty result, as it does with no id at all, and does not throw.
        config.currentProfileId = currentId;
        const auto current = config.currentProfile();
        // Compares presence first, because a failed comparison leaves the slot before the label is
        // read from an empty optional.
        QCOMPARE(current.has_value(), label.has_value());
        if (current)
            QCOMPARE(current->label, label);
    }

    void settingsParts()
    {
        // An empty object turns the four switches on, while access control starts disabled and in
        // reject mode.
        const auto vpn = fromJson<VpnProps>(Json::object());
        QVERIFY(vpn.enable && vpn.systemProxy && vpn.ipv6 && vpn.allowBypass);
        QCOMPARE(vpn.accessControl, (AccessControl{.enable = false, .mode = AccessControlMode::rejectSelected,
                                                   .sort = AccessSortType::none, .isFilterSystemApp = true}));
        // Fixes the number of default bypass domains, so adding or removing one has to be done
        // here too.
        QCOMPARE(NetworkProps{}.bypassDomain.size(), 17);
        // Null gives the default theme and an empty object gives `ThemeProps{}`. Callers that
        // treat the two alike would change the colour of a theme that has none.
        QCOMPARE(ThemeProps::safeFromJson(Json()), defaultThemeProps());
        QCOMPARE(ThemeProps::safeFromJson(Json::object()), ThemeProps{});
        // The fraction is dropped and not rounded: 4278430196.9 becomes 4278430196, or 0xFF03A9F4.
        const auto theme = ThemeProps::safeFromJson(parse(QStringLiteral(R"({"primaryColor":4278430196.9})")));
        QCOMPARE(theme.primaryColor, std::optional<quint32>(0xFF03A9F4));
        // Read back as 64-bit unsigned, so a colour written as a negative 32-bit number would fail
        // here.
        QCOMPARE(toJson(theme)["primaryColor"].get<std::uint64_t>(), std::uint64_t(4278430196));
        QCOMPARE(dashboardWidgetsSafeFormJson(Json()), defaultDashboardWidgets());
        QCOMPARE(AppSettingProps::safeFromJson(Json()), AppSettingProps{});
        // This reader falls back on null, but a number in place of a flag still throws, unlike the
        // theme reader, which replaces a theme it cannot read.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, AppSettingProps::safeFromJson(parse(QStringLiteral(R"({"autoRun":1})"))));
        // Sizes are shown with a decimal even when whole, and an unset position is shown as null.
        QCOMPARE(toText(WindowProps{}), QStringLiteral("WindowProps(width: 900.0, height: 600.0, top: null, left: null)"));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
