// The rules of the application's own settings pages without a window: binding texts, what a
// key press records and which bindings are refused, the X11 key table, the header grid, the
// geo file line, the WebDAV form's rules, the access code and the theme's colours.
#include "screens/settings/app/AboutModel.h"
#include "screens/settings/app/ApplicationSettingModel.h"
#include "screens/settings/app/BackupModel.h"
#include "screens/settings/app/HotKeyRules.h"
#include "screens/settings/app/ResourcesModel.h"
#include "screens/settings/app/ThemeModel.h"
#include "screens/settings/SettingField.h"
#include "screens/settings/SettingsContext.h"

#include "app/HotKeyBackend.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "bridge/PlatformHelpers.h"
#include "services/Deployment.h"

#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {
// Keys are named by USB HID usage: the keyboard page, 7, sits in the upper sixteen bits and the
// key itself in the lower ones, so A is 0x70000 + 4. Left and right modifiers are separate usages.
constexpr quint32 kA = 0x70004;
constexpr quint32 kLeftControl = 0x700E0;
constexpr quint32 kLeftShift = 0x700E1;
constexpr quint32 kRightShift = 0x700E5;
constexpr quint32 kF5 = 0x7003E;

// Containers over a global state of the test's own, handed to the models it makes.
struct OwnProviders {
    // The order of these members matters: providers is built from global and context holds the
    // address of providers, so each must exist before the next. A copy's context would still point
    // at the providers of the object it was copied from, so use the struct where it is made.
    GlobalState global;
    StateProviders providers{global};
    SettingsContext context{.providers = &providers};
};

// Makes a binding that has a key. The unbound rows build HotKeyAction directly and leave the key
// out, since it is optional and any number passed here would count as one.
HotKeyAction bound(HotAction action, quint32 key, OrderedSet<KeyboardModifier> modifiers)
{
    return HotKeyAction{.action = action, .key = qint64(key), .modifiers = modifiers};
}
} // namespace

// Qt Test runs initTestCase first, then each test slot once per row that its _data partner adds.
// Models are built over a fresh OwnProviders inside the slot that needs them, so settings do not
// leak from one row to the next; the language and the deployment are set for the whole process.
class tst_SettingsAppRules : public QObject {
    Q_OBJECT

private slots:
    // The texts compared below, such as "3 Days Ago", are the English ones, so the language is
    // loaded before any test asks for them.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void subtitle_data()
    {
        QTest::addColumn<HotKeyAction>("binding");
        QTest::addColumn<QString>("text");
        // With no key set, the text passed in by the caller is returned as it is.
        QTest::newRow("unbound") << HotKeyAction{.action = HotAction::view} << u"No HotKey"_s;
        // Modifiers are joined by spaces and a plus sign comes before the key; with no modifiers,
        // as in "key alone", the plus goes too.
        QTest::newRow("control shift A")
            << bound(HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift}) << u"CTRL SHIFT+A"_s;
        QTest::newRow("meta F5") << bound(HotAction::start, kF5, {KeyboardModifier::meta}) << u"⌘+F5"_s;
        QTest::newRow("key alone") << bound(HotAction::start, kA, {}) << u"A"_s;
        // 0x70000 is the usage page with no key in it, so the label falls back while the modifier
        // is still shown.
        QTest::newRow("unknown key") << bound(HotAction::start, 0x70000, {KeyboardModifier::alt}) << u"ALT+Unknown"_s;
    }
    void subtitle()
    {
        QFETCH(HotKeyAction, binding);
        QFETCH(QString, text);
        QCOMPARE(HotKeyRules::subtitle(binding, u"No HotKey"_s), text);
    }

    void record_data()
    {
        QTest::addColumn<QList<quint32>>("held");
        QTest::addColumn<quint32>("key");
        QTest::addColumn<QList<KeyboardModifier>>("modifiers");
        // The held set contains the pressed key as well. It is unordered, so control before shift
        // in the result has to come from the rules and not from the order of pressing.
        QTest::newRow("control and shift held, A") << QList<quint32>{kLeftShift, kLeftControl, kA} << kA
                                                   << QList<KeyboardModifier>{KeyboardModifier::control, KeyboardModifier::shift};
        QTest::newRow("nothing held") << QList<quint32>{kA} << kA << QList<KeyboardModifier>{};
        // Either shift key stands for the same modifier. When a shift is the key being recorded,
        // shift is dropped from the modifiers even though the other one is held.
        QTest::newRow("left shift held, right shift") << QList<quint32>{kLeftShift, kRightShift} << kRightShift
                                                      << QList<KeyboardModifier>{};
        QTest::newRow("control held, shift") << QList<quint32>{kLeftControl, kLeftShift} << kLeftShift
                                             << QList<KeyboardModifier>{KeyboardModifier::control};
    }
    void record()
    {
        QFETCH(QList<quint32>, held);
        QFETCH(quint32, key);
        QFETCH(QList<KeyboardModifier>, modifiers);
        // The starting binding has another key and another modifier, F5 and alt, so anything left
        // over from it would show. Its action has to survive.
        const HotKeyAction start{.action = HotAction::tun, .key = qint64(kF5), .modifiers = {KeyboardModifier::alt}};
        const HotKeyAction next = HotKeyRules::record(start, QSet<quint32>(held.begin(), held.end()), key);
        QCOMPARE(next.action, HotAction::tun);
        QCOMPARE(next.key, std::optional<qint64>(key));
        QCOMPARE(next.modifiers.values(), modifiers);
    }

    void check_data()
    {
        using V = HotKeyRules::Verdict;
        const HotKeyAction startBinding = bound(HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift});
        QTest::addColumn<HotKeyAction>("binding");
        QTest::addColumn<int>("verdict");
        QTest::newRow("no key") << HotKeyAction{.action = HotAction::view} << int(V::incorrect);
        // A key without a modifier is refused before conflicts count: the same A is held by the
        // start action, yet the verdict is incorrect.
        QTest::newRow("no modifier") << bound(HotAction::view, kA, {}) << int(V::incorrect);
        // Modifiers are compared as a set: shift, control here meets the stored control, shift.
        QTest::newRow("held by another action, any order")
            << bound(HotAction::view, kA, {KeyboardModifier::shift, KeyboardModifier::control}) << int(V::conflict);
        // The action's own stored entry is left out of the search for conflicts, so confirming an
        // unchanged binding is accepted.
        QTest::newRow("its own binding again") << startBinding << int(V::store);
        QTest::newRow("a free combination") << bound(HotAction::view, kA, {KeyboardModifier::alt}) << int(V::store);
    }
    void check()
    {
        QFETCH(HotKeyAction, binding);
        QFETCH(int, verdict);
        // The second entry has no key, as an action that was never bound.
        const QList<HotKeyAction> stored{bound(HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift}),
                                         HotKeyAction{.action = HotAction::mode}};
        QCOMPARE(int(HotKeyRules::check(stored, binding)), verdict);
    }

    // X11 key codes are evdev codes plus eight.
    void x11Keys_data()
    {
        QTest::addColumn<quint32>("keycode");
        QTest::addColumn<QString>("label");
        // 38 less eight is evdev code 30, the A key.
        QTest::newRow("A") << quint32(38) << u"A"_s;
        QTest::newRow("Z") << quint32(52) << u"Z"_s;
        QTest::newRow("0") << quint32(19) << u"0"_s;
        QTest::newRow("Escape") << quint32(9) << u"ESCAPE"_s;
        QTest::newRow("Tab") << quint32(23) << u"TAB"_s;
        QTest::newRow("Enter") << quint32(36) << u"ENTER"_s;
        QTest::newRow("F12") << quint32(96) << u"F12"_s;
        // The label does not tell the sides apart, though the usages do.
        QTest::newRow("right control") << quint32(105) << u"CTRL"_s;
        QTest::newRow("left meta") << quint32(133) << u"⌘"_s;
        QTest::newRow("up") << quint32(111) << u"↑"_s;
        // Keys with a usage but no label of their own.
        QTest::newRow("keypad 1") << quint32(87) << u"Unknown"_s;
        QTest::newRow("F13") << quint32(191) << u"Unknown"_s;
    }
    void x11Keys()
    {
        QFETCH(quint32, keycode);
        QFETCH(QString, label);
        const std::optional<quint32> key = HotKeyRules::physicalKeyOfX11(keycode);
        // The optional is checked first because the next line dereferences it.
        QVERIFY(key);
        QCOMPARE(KeyboardKeyExt::label(*key), label);
    }

    // Every key is its own usage, the keypad and F13..F24 included, and the grab table knows
    // each of them; a key without one gives none rather than the bare usage page.
    void x11KeysWithoutLabels_data()
    {
        QTest::addColumn<quint32>("keycode");
        QTest::addColumn<quint32>("usage");
        QTest::newRow("keypad 1") << quint32(87) << quint32(0x70059);
        QTest::newRow("keypad 2") << quint32(88) << quint32(0x7005A);
        // The usages of keypad 1 to 9 run from 0x70059 to 0x70061 and 0 follows at 0x70062, so 0
        // does not come before 1.
        QTest::newRow("keypad 0") << quint32(90) << quint32(0x70062);
        QTest::newRow("keypad Enter") << quint32(104) << quint32(0x70058);
        QTest::newRow("keypad /") << quint32(106) << quint32(0x70054);
        QTest::newRow("keypad *") << quint32(63) << quint32(0x70055);
        QTest::newRow("keypad =") << quint32(125) << quint32(0x70067);
        // F13 does not follow F12 in key codes (191 after 96), but F13 to F24 are one run in both
        // tables: 202 - 191 and 0x73 - 0x68 are both 11.
        QTest::newRow("F13") << quint32(191) << quint32(0x70068);
        QTest::newRow("F24") << quint32(202) << quint32(0x70073);
        QTest::newRow("Insert") << quint32(118) << quint32(0x70049);
        QTest::newRow("beside left Shift") << quint32(94) << quint32(0x70064);
    }
    void x11KeysWithoutLabels()
    {
        QFETCH(quint32, keycode);
        QFETCH(quint32, usage);
        QCOMPARE(HotKeyRules::physicalKeyOfX11(keycode), std::optional<quint32>(usage));
        // Zero means the grab table has no key symbol for the usage, and such a key could be
        // recorded but not grabbed.
        QVERIFY(HotKeyKeys::keysymOf(usage) != 0);
    }
    void x11KeysWithoutUsage()
    {
        QCOMPARE(HotKeyRules::physicalKeyOfX11(121), std::nullopt); // the mute key
        // Taking eight from 3 in a quint32 would wrap round to 4294967291, so low codes need
        // refusing before the table is consulted.
        QCOMPARE(HotKeyRules::physicalKeyOfX11(3), std::nullopt);   // below the first key code
    }

    void gridLines()
    {
        // Lines are 20 apart, starting at 0. A line that would fall on the far edge is left out:
        // 100 wide gives 80 as the last x, while 45 high still reaches 40.
        const QList<QLineF> lines = GridPainter::lines(QSizeF(100, 45));
        QList<double> ys, xs;
        for (const QLineF& l : lines)
            (l.dy() == 0 ? ys.append(l.y1()) : xs.append(l.x1()));
        QCOMPARE(ys, (QList<double>{0, 20, 40}));
        QCOMPARE(xs, (QList<double>{0, 20, 40, 60, 80}));
        // Horizontal lines come first, each across the full width.
        QCOMPARE(lines.first(), QLineF(0, 0, 100, 0));
    }

    void fileLine()
    {
        // One moment serves both as the file's age and as the clock, so the result is exactly
        // three days. 1536 / 1024 gives the 1.5 KB.
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(GeoDataItemModel::describe({.size = 1536, .lastModified = now.addDays(-3)}, now), u"1.5 KB  ·  3 Days Ago"_s);
        QStringList labels;
        for (const GeoItem& item : GeoDataItemModel::pageItems())
            labels << item.label + u'/' + item.fileName;
        QCOMPARE(labels, (QStringList{u"GeoIp/GeoIP.dat"_s, u"GeoSite/GeoSite.dat"_s, u"MMDB/geoip.metadb"_s,
                                      u"ASN/ASN.mmdb"_s}));
    }

    void webDavForm_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("all empty") << QString() << QString() << QString()
                                   << QStringList{u"uri"_s, u"user"_s, u"password"_s};
        // The scheme is matched with its case, and from the very first character, as the next row
        // shows.
        QTest::newRow("capital scheme") << u"HTTP://dav"_s << u"u"_s << u"p"_s << QStringList{u"uri"_s};
        QTest::newRow("space before") << u" https://dav"_s << u"u"_s << u"p"_s << QStringList{u"uri"_s};
        // Nothing is trimmed before the check: two spaces count as a user name.
        QTest::newRow("ftp, spaces around the rest") << u"ftp://dav "_s << u"  "_s << u" p "_s << QStringList{};
    }
    void webDavForm()
    {
        QFETCH(QString, uri);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, failing);
        OwnProviders own;
        StateProviders& providers = own.providers;
        BackupModel model{own.context};
        const QVariantMap errors = model.checkAccount(uri, user, password);
        QStringList shown;
        // A field fails only if its text is not empty; a key present with an empty text has
        // passed.
        for (auto it = errors.begin(); it != errors.end(); ++it)
            if (!it.value().toString().isEmpty())
                shown << it.key();
        // QVariantMap iterates in key order, so the expected names are sorted to match: uri, user,
        // password becomes password, uri, user.
        std::sort(failing.begin(), failing.end());
        QCOMPARE(shown, failing);
        // Saved exactly as typed, with the default file name.
        providers.appDAVSetting.setState(DAV{.uri = u"http://old"_s, .user = u"x"_s, .fileName = u"mine.zip"_s});
        QCOMPARE(model.saveAccount(uri, user, password), failing.isEmpty());
        if (failing.isEmpty())
            QCOMPARE(*providers.appDAVSetting.state(), (DAV{.uri = uri, .user = user, .password = password}));
    }

    void accessCode()
    {
        OwnProviders own;
        StateProviders& providers = own.providers;
        Deployment local;
        local.logAccessCode = u"Ab3dE6gH9k"_s;
        // The deployment is shared by the process, so it is set before the model is made and put
        // back to the default at the end.
        setDeployment(local);
        ApplicationSettingModel model{own.context};
        QVERIFY(model.needsAccessCode());
        QVERIFY(!model.turnOnLogs());
        // Case and surrounding spaces both count, and an empty code is no way in.
        for (const QString& wrong : {u"ab3de6gh9k"_s, u" Ab3dE6gH9k"_s, u"Ab3dE6gH9k "_s, QString()})
            QVERIFY2(!model.submitAccessCode(wrong), qPrintable(wrong));
        QVERIFY(!model.turnOnLogs());
        QVERIFY(!providers.appSetting.state().openLogs);
        // The right code only unlocks; openLogs changes with the turnOnLogs call that follows.
        QVERIFY(model.submitAccessCode(u"Ab3dE6gH9k"_s));
        QVERIFY(model.turnOnLogs());
        QVERIFY(providers.appSetting.state().openLogs);
        // The unlock is spent: off, then on again asks again.
        model.turnOffLogs();
        QVERIFY(!model.turnOnLogs());
        setDeployment(Deployment{});
    }

    void themeColours()
    {
        const QVariantList colors = ThemeModel::colors();
        QCOMPARE(colors.size(), 20);
        // The first entry stands for no colour of one's own.
        QVERIFY(colors.first().isNull() || !colors.first().isValid());
        // Colours travel as qint64 because an opaque ARGB value such as 0xFF03A9F4, 4278430196,
        // does not fit a signed 32-bit int.
        QCOMPARE(colors.at(1).toLongLong(), qint64(0xFF03A9F4));
        QCOMPARE(colors.last().toLongLong(), qint64(0xFF34495E));
        OwnProviders own;
        StateProviders& providers = own.providers;
        SettingField color{own.context};
        // The field is found by its path, so this has to come before set and value.
        color.setField(u"theme.primaryColor"_s);
        color.set(qint64(0x8003A9F4));
        QCOMPARE(providers.themeSetting.state().primaryColor, std::optional<quint32>(0x8003A9F4));
        QVERIFY(color.value() != colors.at(1)); // another alpha is another colour
        // An invalid variant clears the optional colour.
        color.set(QVariant());
        QVERIFY(!providers.themeSetting.state().primaryColor);
        // A cleared colour reads back as a typed null, which QML sees as null; an invalid variant
        // would be undefined there.
        QCOMPARE(color.value().typeId(), int(QMetaType::Nullptr));
    }
};

// The class is declared in a .cpp file, so its moc file has to be included below it.
QTEST_MAIN(tst_SettingsAppRules)
#include "tst_SettingsAppRules.moc"
