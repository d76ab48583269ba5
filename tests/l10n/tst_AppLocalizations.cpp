// Lookups, fallbacks and locale naming of the catalog. The catalog is process-wide state,
// so the functions run in order: the first one sees the catalog before any load.
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/AppLocalizations.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace Qt::StringLiterals;
using orv::AppLocalizations;
using orv::LocaleId;

namespace {

// Reads a table straight from the embedded resources, bypassing the catalog, so that its texts can
// be checked against an independent source. A missing table gives an empty hash, while malformed
// JSON or a value that is no string throws.
QHash<QString, QString> embeddedTable(const QString& tag)
{
    QFile f(u":/orvane/l10n/"_s + tag + u".json"_s);
    QHash<QString, QString> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = f.readAll();
    const auto json = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    for (const auto& [k, v] : json.items())
        out.insert(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
    return out;
}

// Calls the accessor registered for the key on a temporary object, which is enough because the
// texts come from the process-wide catalog. The marker for an unknown key cannot be mistaken for
// an empty or untranslated text.
QString byAccessor(const QString& key)
{
    for (const auto& a : AppLocalizations::accessors()) {
        if (QStringView(a.key) == key)
            return (AppLocalizations().*a.get)();
    }
    return u"<no accessor>"_s;
}

// For valid tags only: value() throws on a tag that fromTag() rejects.
LocaleId tagged(const QString& tag)
{
    return LocaleId::fromTag(tag).value();
}

} // namespace

class TstAppLocalizations : public QObject
{
    Q_OBJECT

private slots:
    // Must stay the first test, since any load() ends the state it checks. The global getter
    // throws before a load, yet a default-constructed object already answers in English, leading
    // space included.
    void beforeFirstLoad()
    {
        QVERIFY(!AppLocalizations::current());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, orv::appLocalizations());
        QCOMPARE(AppLocalizations::defaultLocale(), u"en_US"_s);
        QCOMPARE(AppLocalizations().ago(), u" Ago"_s);
        // Without any table the built keys come back as they are.
        QCOMPARE(AppLocalizations::messageByKey(u"action_tun"_s), u"action_tun"_s);
    }

    // Loading a locale that has no table still succeeds: it becomes the default locale and a
    // current object exists, while accessors fall back to English.
    void firstLoadWithoutTable()
    {
        const AppLocalizations c = AppLocalizations::load(tagged(u"zh_Hans_CN"_s));
        QVERIFY(AppLocalizations::current());
        QCOMPARE(AppLocalizations::defaultLocale(), u"zh_Hans_CN"_s);
        QCOMPARE(c.confirm(), u"Confirm"_s);
        // Compares addresses: the getter must hand out the current object itself, not a copy.
        QCOMPARE(&orv::appLocalizations(), AppLocalizations::current());
    }

    void localeName_data()
    {
        QTest::addColumn<LocaleId>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("language alone") << LocaleId{u"en"_s, {}, std::nullopt} << u"en"_s;
        QTest::newRow("empty country") << LocaleId{u"en"_s, {}, u""_s} << u"en"_s;
        // An empty country reduces the name to the language alone, so the script is lost as well;
        // with CN in the row below, both are kept.
        QTest::newRow("empty country drops script") << LocaleId{u"zh"_s, u"Hans"_s, u""_s} << u"zh"_s;
        QTest::newRow("country") << LocaleId{u"zh"_s, {}, u"CN"_s} << u"zh_CN"_s;
        QTest::newRow("script and country") << LocaleId{u"zh"_s, u"Hans"_s, u"CN"_s} << u"zh_Hans_CN"_s;
        // Outdated codes are replaced when the name is built: iw becomes he, in becomes id, and
        // the country BU becomes MM.
        QTest::newRow("iw is he") << LocaleId{u"iw"_s, {}, u"IL"_s} << u"he_IL"_s;
        QTest::newRow("in is id") << LocaleId{u"in"_s, {}, std::nullopt} << u"id"_s;
        QTest::newRow("BU is MM") << LocaleId{u"my"_s, {}, u"BU"_s} << u"my_MM"_s;
    }
    void localeName()
    {
        QFETCH(LocaleId, locale);
        QFETCH(QString, name);
        QCOMPARE(locale.name(), name);
    }

    void fromTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::newRow("language") << u"en"_s << true << u"en"_s;
        QTest::newRow("language and country") << u"zh_TW"_s << true << u"zh_TW"_s;
        QTest::newRow("three parts") << u"zh_Hant_TW"_s << true << u"zh_Hant_TW"_s;
        // Three parts are the limit. The expected name stays empty here because it is compared
        // only when a locale comes back.
        QTest::newRow("four parts") << u"a_b_c_d"_s << false << QString();
    }
    void fromTag()
    {
        QFETCH(QString, tag);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        const auto locale = LocaleId::fromTag(tag);
        QCOMPARE(locale.has_value(), valid);
        if (locale)
            QCOMPARE(locale->name(), name);
    }

    void canonical_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("shortName");
        QTest::newRow("C") << u"C"_s << u"en_ISO"_s << u"C"_s;
        QTest::newRow("short stays") << u"en"_s << u"en"_s << u"en"_s;
        // Canonicalising leaves a bare language code alone, case included, while the short form is
        // lower-cased.
        QTest::newRow("upper-cased short stays") << u"EN"_s << u"EN"_s << u"en"_s;
        QTest::newRow("en-us") << u"en-us"_s << u"en_US"_s << u"en"_s;
        QTest::newRow("en_us") << u"en_us"_s << u"en_US"_s << u"en"_s;
        QTest::newRow("zh-cn") << u"zh-cn"_s << u"zh_CN"_s << u"zh"_s;
        // Only a short region such as us is upper-cased; Hans_CN after the separator is left as
        // written.
        QTest::newRow("script kept") << u"zh_Hans_CN"_s << u"zh_Hans_CN"_s << u"zh"_s;
        QTest::newRow("three-letter language") << u"haw-us"_s << u"haw_US"_s << u"haw"_s;
        QTest::newRow("no separator") << u"fallback"_s << u"fallback"_s << u"fallback"_s;
        // The short form of this one word is "in", whereas "fallback", which has no separator
        // either, stays whole.
        QTest::newRow("invalid") << u"invalid"_s << u"invalid"_s << u"in"_s;
    }
    void canonical()
    {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QFETCH(QString, shortName);
        QCOMPARE(orv::canonicalizedLocale(name), canonical);
        QCOMPARE(orv::shortLocale(name), shortName);
    }

    // The two ways of looking up a text differ when the loaded table lacks the key. An accessor
    // falls back to the English text, but messageByKey() returns the key itself. For
    // twoInputPasswordNotMatch under zh_CN that means "Two input passwords do not match" from the
    // accessor and the bare key from messageByKey().
    void lookups_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("builtKey"); // messageByKey, else the accessor of that key
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");

        QTest::newRow("en: edge space kept") << u"en"_s << u"en"_s << false << u"ago"_s << u" Ago"_s;
        QTest::newRow("en: full-width colon") << u"en"_s << u"en"_s << false << u"connectivity"_s << u"Connectivity："_s;
        QTest::newRow("en: built key") << u"en"_s << u"en"_s << true << u"routeMode_config"_s << u"Use config"_s;
        // Language names are stored under their locale tag and written in their own language, so
        // even the English table answers in Chinese here.
        QTest::newRow("en: locale tag") << u"en"_s << u"en"_s << true << u"zh_TW"_s << u"中文繁體"_s;
        QTest::newRow("en: no such key") << u"en"_s << u"en"_s << true << u"noSuchKey"_s << u"noSuchKey"_s;
        QTest::newRow("en: empty key") << u"en"_s << u"en"_s << true << QString() << QString();
        // The table is found under en, but the default locale keeps the full name en_US.
        QTest::newRow("en_US finds en by its short form") << u"en_US"_s << u"en_US"_s << true << u"action_tun"_s << u"TUN"_s;
        QTest::newRow("C is en_ISO, English") << u"C"_s << u"en_ISO"_s << false << u"confirm"_s << u"Confirm"_s;
        QTest::newRow("zh_CN: accessor") << u"zh_CN"_s << u"zh_CN"_s << false << u"confirm"_s << u"确定"_s;
        QTest::newRow("zh_CN: built key") << u"zh_CN"_s << u"zh_CN"_s << true << u"action_tun"_s << u"虚拟网卡"_s;
        QTest::newRow("zh_CN: mode") << u"zh_CN"_s << u"zh_CN"_s << true << u"rule"_s << u"智能"_s;
        QTest::newRow("zh_CN: English-only key") << u"zh_CN"_s << u"zh_CN"_s << false << u"twoInputPasswordNotMatch"_s
                                                 << u"Two input passwords do not match"_s;
        QTest::newRow("zh_CN: English-only key built") << u"zh_CN"_s << u"zh_CN"_s << true << u"twoInputPasswordNotMatch"_s
                                                       << u"twoInputPasswordNotMatch"_s;
        // Lookup goes from key to text only; a text passed as a key comes back unchanged because
        // it is not found, not because it was translated.
        QTest::newRow("zh_CN: a text is no key") << u"zh_CN"_s << u"zh_CN"_s << true << u"默认"_s << u"默认"_s;
        QTest::newRow("zh_CN: case matters") << u"zh_CN"_s << u"zh_CN"_s << true << u"About"_s << u"About"_s;
        QTest::newRow("zh_CN: language name") << u"zh_CN"_s << u"zh_CN"_s << true << u"ko"_s << u"한국인"_s;
        QTest::newRow("zh_CN: leading space") << u"zh_CN"_s << u"zh_CN"_s << false << u"remainingDaysPrefix"_s << u" 剩余"_s;
        QTest::newRow("zh-cn canonicalises") << u"zh-cn"_s << u"zh_CN"_s << false << u"tip"_s << u"提示"_s;
        // Plain zh does not widen to zh_CN. Fallback only ever shortens a name, and no table is
        // called zh.
        QTest::newRow("zh: no table") << u"zh"_s << u"zh"_s << false << u"confirm"_s << u"Confirm"_s;
        QTest::newRow("zh_Hans_CN: no table") << u"zh_Hans_CN"_s << u"zh_Hans_CN"_s << false << u"action_tun"_s << u"TUN"_s;
        QTest::newRow("zh_Hans_CN: built key") << u"zh_Hans_CN"_s << u"zh_Hans_CN"_s << true << u"action_tun"_s << u"action_tun"_s;
        // An unsupported locale is still recorded as the default one, although its texts are
        // English.
        QTest::newRow("fr: unsupported") << u"fr_FR"_s << u"fr_FR"_s << false << u"cancel"_s << u"Cancel"_s;
        // Whether or not the Japanese table is present, this key is English there.
        QTest::newRow("ja: English-only key") << u"ja"_s << u"ja"_s << false << u"twoInputPasswordNotMatch"_s
                                              << u"Two input passwords do not match"_s;
        QTest::newRow("ja: language name") << u"ja"_s << u"ja"_s << false << u"en"_s << u"English"_s;
    }
    void lookups()
    {
        QFETCH(QString, tag);
        QFETCH(QString, current);
        QFETCH(bool, builtKey);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // Each row loads its own tag, so no row depends on the locale that an earlier one left
        // behind.
        AppLocalizations::load(tagged(tag));
        QCOMPARE(AppLocalizations::defaultLocale(), current);
        QCOMPARE(builtKey ? AppLocalizations::messageByKey(key) : byAccessor(key), text);
    }

    void trafficResetDate_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << u"en"_s << u"Traffic will reset in 30 days"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"已用流量将在30日后重置"_s;
        QTest::newRow("no table") << u"zh"_s << u"Traffic will reset in 30 days"_s;
    }
    void trafficResetDate()
    {
        QFETCH(QString, tag);
        QFETCH(QString, text);
        const AppLocalizations c = AppLocalizations::load(tagged(tag));
        QCOMPARE(c.trafficResetDate(30), text);
        QCOMPARE(c.trafficResetDate(u"30"_s), text);
        // A message that takes an argument is not reachable by key. The key comes back even under
        // en, whose table contains it.
        QCOMPARE(AppLocalizations::messageByKey(u"trafficResetDate"_s), u"trafficResetDate"_s);
    }

    // One accessor per key, each giving the table's text or, where the table lacks the
    // key, the English one.
    void accessorsCoverEveryKey_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s;
    }
    void accessorsCoverEveryKey()
    {
        QFETCH(QString, tag);
        const auto en = embeddedTable(u"en"_s);
        const auto table = embeddedTable(tag);
        // The declared key count must follow the English table, so adding a key there without
        // updating the class fails here. A missing table gives 0 entries, and the next check then
        // fails as well, since no size equals -1.
        QCOMPARE(AppLocalizations::keyCount, en.size());
        QCOMPARE(qsizetype(AppLocalizations::accessors().size()), en.size() - 1); // and trafficResetDate
        // A translation may lack one key at most, which leaves room for zh_CN having no
        // twoInputPasswordNotMatch.
        QVERIFY(table.size() >= en.size() - 1);
        AppLocalizations::load(tagged(tag));
        for (const auto& a : AppLocalizations::accessors()) {
            const QString key = QString::fromUtf16(a.key);
            // Checked before the texts, so a stray accessor is reported by its key and not as a
            // puzzling difference between strings.
            QVERIFY2(en.contains(key), qPrintable(key));
            // The same fallback as in the catalog, worked out by hand: the table's own text first,
            // then the English one.
            QCOMPARE((AppLocalizations().*a.get)(), table.value(key, en.value(key)));
        }
    }

    void switching()
    {
        QSignalSpy spy(AppLocalizations::notifier(), SIGNAL(localeChanged(QString)));
        const QStringList order = {u"zh_CN"_s, u"ja"_s, u"zh_CN"_s, u"en"_s};
        for (const QString& tag : order)
            AppLocalizations::load(tagged(tag));
        // Every load must signal once, including the return to zh_CN, which was loaded two steps
        // earlier. The spy is read without running an event loop, so the signal has to be emitted
        // during load() itself.
        QCOMPARE(spy.size(), order.size());
        QCOMPARE(spy.at(2).at(0).toString(), u"zh_CN"_s);
        // Objects hold no language of their own: a fresh one follows the last load, which was en,
        // and switches to Chinese after the next.
        QCOMPARE(AppLocalizations().confirm(), u"Confirm"_s);
        AppLocalizations::load(tagged(u"zh_CN"_s));
        QCOMPARE(AppLocalizations().confirm(), u"确定"_s);
    }

    // The name is tried as given, then in canonical form, then in short form: zh-tw is found as
    // zh_TW and ru_RU as ru. For de_DE none of the three has a table, and zh does not lead to
    // zh_CN.
    void initializeMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("tag") << u"zh_TW"_s << true;
        QTest::newRow("canonical form") << u"zh-tw"_s << true;
        QTest::newRow("short form") << u"ru_RU"_s << true;
        QTest::newRow("no plain zh") << u"zh"_s << false;
        QTest::newRow("unsupported") << u"de_DE"_s << false;
    }
    void initializeMessages()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(AppLocalizations::initializeMessages(name), found);
    }

    void delegate_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("en_US") << u"en_US"_s << true << u"en"_s;
        // Being supported does not require a table for that exact country: zh_HK is served by
        // zh_CN, while zh_Hant_TW goes to zh_TW.
        QTest::newRow("zh_HK") << u"zh_HK"_s << true << u"zh_CN"_s;
        QTest::newRow("zh_Hant_TW") << u"zh_Hant_TW"_s << true << u"zh_TW"_s;
        QTest::newRow("zh_Hans_CN") << u"zh_Hans_CN"_s << true << u"zh_CN"_s;
        QTest::newRow("ja_JP") << u"ja_JP"_s << true << u"ja"_s;
        // resolve() gives a usable locale even for an unsupported one, namely en, so its result
        // cannot tell whether the locale is supported.
        QTest::newRow("fr_FR") << u"fr_FR"_s << false << u"en"_s;
    }
    void delegate()
    {
        QFETCH(QString, tag);
        QFETCH(bool, supported);
        QFETCH(QString, resolved);
        const orv::AppLocalizationDelegate d;
        QCOMPARE(d.isSupported(tagged(tag)), supported);
        QCOMPARE(orv::AppLocalizationDelegate::resolve(tagged(tag)).name(), resolved);
        QVERIFY(!d.shouldReload(d));
    }

    void supportedOrder()
    {
        QStringList names;
        for (const LocaleId& l : orv::AppLocalizationDelegate::supportedLocales())
            names << l.name();
        // List equality includes the order, so the delegate's locales and the catalog's tags must
        // be kept in the same sequence.
        QCOMPARE(names, AppLocalizations::supportedTags());
        QCOMPARE(names, (QStringList{u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s}));
        // Loading through the delegate changes the same process-wide catalog, which is why a
        // separate, fresh object sees the Chinese text.
        orv::AppLocalizationDelegate().load(tagged(u"zh_CN"_s));
        QCOMPARE(AppLocalizations().tip(), u"提示"_s);
    }
};

// The catalog needs no windows, so a core application is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TstAppLocalizations)
#include "tst_AppLocalizations.moc"
