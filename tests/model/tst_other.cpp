// Identifiers, clock texts, version comparison, release notes, download file names, locale
// texts, the local address, duplicate labels, name sorting, pinyin and date texts.
#include "model/DateTimeExtension.h"
#include "model/Other.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace orv;
// Lets these types be used as columns of test data. The macro has to stand outside any namespace
// and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<LocaleParts>)

namespace {
// A data row accepts only values of exactly the column's type, so a bare literal would not do for
// an optional column. UTF-8 is decoded because some of the texts are not ASCII.
std::optional<QString> text(const char* value)
{
    return QString::fromUtf8(value);
}

// The value of a coroutine that only awaits ready values (QCoro tasks start at once).
template <class T> T valueOf(QCoro::Task<T> task)
{
    T out {};
    // The task and the target are passed as parameters, so the coroutine depends on no captures of
    // this temporary lambda. The awaited task must be able to finish at once: if it suspended, the
    // default value would be returned and the reference would outlive its target.
    [](QCoro::Task<T> task, T& out) -> QCoro::Task<> { out = co_await task; }(std::move(task), out);
    return out;
}
} // namespace

// The functions under test get their surroundings as arguments, such as the present time, the
// network interfaces and the displays, so the results do not depend on the machine or the day.
class TestOther : public QObject {
    Q_OBJECT
private slots:
    void identifiers()
    {
        static const QRegularExpression idForm(QStringLiteral("^[0-9]{16}[a-z]{8}$"));
        // The fixed 4 is the version digit of a random UUID, and the group after it must begin
        // with 8, 9, a or b, which marks the variant.
        static const QRegularExpression uuidForm(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = Other::id();
            const QString uuid = Other::uuidV4();
            QVERIFY2(idForm.match(id).hasMatch(), qPrintable(id));
            QVERIFY2(uuidForm.match(uuid).hasMatch(), qPrintable(uuid));
            seen << id << uuid;
        }
        // Two new texts in each of 200 rounds; a single repeat among them would leave the set
        // below 400.
        QCOMPARE(seen.size(), 400);
    }

    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        // 3725 seconds split into 1 hour, 2 minutes and 5 seconds, each padded to two digits.
        QTest::newRow("1h 2m 5s") << qint64((3600 + 120 + 5) * 1000) << "01:02:05";
        // One millisecond below 100 hours, and the left-over 999 ms are cut, not rounded up.
        QTest::newRow("just under 100 h") << qint64(359999999) << "99:59:59";
        // From 100 hours on, the text stays at its largest value, so the hours never need a third
        // digit.
        QTest::newRow("100 h is capped") << qint64(360000000) << "99:59:59";
        QTest::newRow("far beyond") << qint64(1'000'000'000'000) << "99:59:59";
    }
    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(Other::getTimeText(ms), expected);
    }

    void timeDifferenceAndLast2()
    {
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0));
        QCOMPARE(Other::getTimeDifference(now, now), QStringLiteral("00:00:00"));
        // The earlier moment comes first: 65 minutes and 7 seconds before now is 1 hour, 5 minutes
        // and 7 seconds.
        QCOMPARE(Other::getTimeDifference(now.addSecs(-(65 * 60 + 7)), now), QStringLiteral("01:05:07"));
        QCOMPARE(Other::getDateStringLast2(7), QStringLiteral("07"));
        QCOMPARE(Other::getDateStringLast2(42), QStringLiteral("42"));
        // Longer numbers lose their front digits, while shorter ones are padded with a zero.
        QCOMPARE(Other::getDateStringLast2(123), QStringLiteral("23"));
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Real results are -1, 0 and 1, so 2 is free to mark the rows that must throw.
        QTest::addColumn<int>("expected"); // 2: format error
        // With equal numbers in front, a version without a build counts as older than one that has
        // it.
        QTest::newRow("build only on one side") << "1.0.0"
                                                << "1.0.0+1" << -1;
        QTest::newRow("major decides") << "2.0"
                                       << "1.99.99" << 1;
        QTest::newRow("equal with build") << "1.0.0+3"
                                          << "1.0.0+3" << 0;
        QTest::newRow("missing patch is 0") << "1.2"
                                            << "1.2.0" << 0;
        // As text, 12 would come before 5; compared as numbers, 5 is the smaller.
        QTest::newRow("builds compare as numbers") << "1.2.3+5"
                                                   << "1.2.3+12" << -1;
        QTest::newRow("minor as numbers") << "1.10.0"
                                          << "1.9.9" << 1;
        // Only the first three pieces are compared, so the 9 has no effect.
        QTest::newRow("fourth piece ignored") << "1.2.3.9"
                                              << "1.2.3" << 0;
        QTest::newRow("blanks around pieces") << " 1 . 2 "
                                              << "1.2" << 0;
        QTest::newRow("leading v") << "v1.0.0"
                                   << "1.0.0" << 2;
        QTest::newRow("suffix") << "1.0.0-beta"
                                << "1.0.0" << 2;
        // A plus sign promises a build number, so nothing after it is an error and not the same as
        // having no build.
        QTest::newRow("empty build") << "1.0.0+"
                                     << "1.0.0" << 2;
        // Twenty nines are more than a signed 64-bit number can hold, about 9.2 × 10^18, and must
        // be refused, not wrapped round.
        QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                        << "1" << 2;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        if (expected == 2) {
            QVERIFY_THROWS_EXCEPTION(FormatError, Other::compareVersions(a, b));
            return;
        }
        QCOMPARE(Other::compareVersions(a, b), expected);
        // Swapping the sides has to turn the sign round, so every row also checks the opposite
        // order.
        QCOMPARE(Other::compareVersions(b, a), -expected);
    }

    void releaseBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hyphen lines") << "- Faster start\n- Fix tray"
                                      << QStringList { u"Faster start"_qs, u"Fix tray"_qs };
        // An item begins at a hyphen followed by a blank, wherever it stands, and runs to the end
        // of the line. The text before it is dropped, here Changes and two, and so is the carriage
        // return.
        QTest::newRow("hyphen inside a line")
            << "Changes: - one\r\n* two - three" << QStringList { u"one"_qs, u"three"_qs };
        // Without any hyphen item each line becomes an entry, trimmed, with blank lines left out.
        QTest::newRow("plain lines trimmed") << "  first \n\n second" << QStringList { u"first"_qs, u"second"_qs };
        // A body of a single line is returned untouched, with its outer blanks.
        QTest::newRow("one line") << " Bug fixes " << QStringList { u" Bug fixes "_qs };
        // An empty body still gives one entry, a fixed text, so a caller has something to show.
        QTest::newRow("empty") << "" << QStringList { u"有新版本可用"_qs };
        // A hyphen with only blanks behind it makes no item, so the body is treated as one plain
        // line and comes back whole.
        QTest::newRow("hyphen and blanks only") << "-   " << QStringList { u"-   "_qs };
    }
    void releaseBody()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(Other::parseReleaseBody(body), expected);
    }

    void disposition_data()
    {
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<std::optional<QString>>("expected");
        // Tells a malformed header, which throws, from one that merely names no file and gives an
        // empty optional.
        QTest::addColumn<bool>("fails");
        QTest::newRow("plain") << text("attachment; filename=a.yaml") << text("a.yaml") << false;
        QTest::newRow("quoted") << text("attachment; filename=\"my profile.yaml\"") << text("my profile.yaml") << false;
        // The header itself holds a backslash before the inner quote. The quote becomes part of
        // the name and does not end it.
        QTest::newRow("escape in quotes") << text("attachment; filename=\"a\\\"b.yaml\"") << text("a\"b.yaml") << false;
        // The extended form is preferred to the plain one. Its three escaped bytes are the UTF-8
        // encoding of a single Chinese character.
        QTest::newRow("extended wins") << text("attachment; filename=x.yaml; filename*=UTF-8''%E4%B8%AD.yaml")
                                       << text("中.yaml") << false;
        // Only percent escapes are decoded. A plus is an ordinary character here, unlike in form
        // data, and the charset's name may be in small letters.
        QTest::newRow("plus stays") << text("attachment; filename*=utf-8''a+b%20c.yaml") << text("a+b c.yaml") << false;
        QTest::newRow("names in capitals") << text("attachment; FILENAME=A.yaml") << text("A.yaml") << false;
        // An extended name with a language between the quotes is passed over, and the plain name
        // that follows is taken.
        QTest::newRow("language tag falls through")
            << text("attachment; filename*=UTF-8'en'x.yaml; filename=y.yaml") << text("y.yaml") << false;
        QTest::newRow("no value") << text("attachment; filename") << std::optional<QString>() << false;
        QTest::newRow("value alone") << text("inline") << std::optional<QString>() << false;
        QTest::newRow("no header") << std::optional<QString>() << std::optional<QString>() << false;
        QTest::newRow("unterminated quote")
            << text("attachment; filename=\"a.yaml") << std::optional<QString>() << true;
        // The last escape has one hex digit where two are needed.
        QTest::newRow("bad escape") << text("attachment; filename*=UTF-8''%E4%B") << std::optional<QString>() << true;
        QTest::newRow("not hex") << text("attachment; filename*=UTF-8''%ZZ.yaml") << std::optional<QString>() << true;
        // The escape itself is well formed, but the byte FF cannot occur in UTF-8, so decoding has
        // to fail.
        QTest::newRow("not UTF-8") << text("attachment; filename*=UTF-8''%FF.yaml") << std::optional<QString>() << true;
    }
    void disposition()
    {
        QFETCH(std::optional<QString>, header);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, fails);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FormatError, Other::getFileNameForDisposition(header));
            return;
        }
        QCOMPARE(Other::getFileNameForDisposition(header), expected);
    }

    void locale_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<LocaleParts>>("expected");
        using P = LocaleParts;
        // The pieces between underscores are read by their number: one is the language, two are
        // language and country, and with three the script stands in the middle. Any other number
        // gives no locale.
        QTest::newRow("language") << text("en") << std::optional<P>(P { u"en"_qs, {}, {} });
        QTest::newRow("language and country") << text("zh_CN") << std::optional<P>(P { u"zh"_qs, {}, u"CN"_qs });
        QTest::newRow("with script") << text("zh_Hant_TW") << std::optional<P>(P { u"zh"_qs, u"Hant"_qs, u"TW"_qs });
        QTest::newRow("four pieces") << text("a_b_c_d") << std::optional<P>();
        QTest::newRow("none") << std::optional<QString>() << std::optional<P>();
    }
    void locale()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<LocaleParts>, expected);
        QVERIFY(Other::getLocaleForString(stored) == expected);
    }

    void localIpAddress()
    {
        using I = NetworkInterfaceInfo;
        // The flag beside the address says whether it is IPv4; the choice rests on it and on the
        // interface's name.
        const auto v4 = [](const char* a) { return I::Address { QString::fromLatin1(a), true }; };
        const auto v6 = [](const char* a) { return I::Address { QString::fromLatin1(a), false }; };
        QList<I> interfaces;
        // The list is captured by reference, so assigning a new one below changes what the next
        // call sees.
        const Other::InterfaceLister lister = [&]() -> QCoro::Task<QList<I>> { co_return interfaces; };
        QCOMPARE(valueOf(Other::getLocalIpAddress(lister)), QString());

        // The wanted address is placed second in both lists, so taking simply the first interface
        // or the first address would fail.
        interfaces = { { u"docker0"_qs, { v4("172.17.0.1") } }, { u"en0"_qs, { v6("fe80::1"), v4("192.168.1.5") } } };
        QCOMPARE(valueOf(Other::getLocalIpAddress(lister)), u"192.168.1.5"_qs); // Wi-Fi first, IPv4 first
        // With no Wi-Fi among them, an interface with an IPv4 address is preferred even when it is
        // listed later.
        interfaces = { { u"utun3"_qs, { v6("fd00::2") } }, { u"bridge0"_qs, { v4("10.0.0.2") } } };
        QCOMPARE(valueOf(Other::getLocalIpAddress(lister)), u"10.0.0.2"_qs); // interfaces with IPv4 first
        // The Wi-Fi interface would come first but has no address, so the search goes on and
        // settles for IPv6.
        interfaces = { { u"Wi-Fi"_qs, {} }, { u"utun3"_qs, { v6("fd00::2") } } };
        QCOMPARE(valueOf(Other::getLocalIpAddress(lister)), u"fd00::2"_qs); // no address: skipped
        // A missing lister is allowed and gives an empty text, the same as a machine without
        // interfaces.
        QCOMPARE(valueOf(Other::getLocalIpAddress({})), QString());

        QVERIFY(NetworkInterfaceExt::isWifi({ u"wlan0"_qs, {} }));
        // On this platform en1 does not count as Wi-Fi, although en0 was preferred above.
        QVERIFY(!NetworkInterfaceExt::isWifi({ u"en1"_qs, {} }));
        QVERIFY(!NetworkInterfaceExt::includesIPv4({ u"en0"_qs, { v6("fe80::1") } }));
    }

    void overwriteLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected"); // empty: format error
        QTest::newRow("no counter") << "Work"
                                    << "Work(1)";
        QTest::newRow("counter") << "Work(1)"
                                 << "Work(2)";
        // The counter is raised as a number, so it may grow by a digit.
        QTest::newRow("carry") << "Work(9)"
                               << "Work(10)";
        QTest::newRow("three digits") << "Work(123)"
                                      << "Work(124)";
        QTest::newRow("counter alone") << "(5)"
                                       << "(6)";
        // Brackets with anything but digits are part of the label, and a new counter is added
        // behind them.
        QTest::newRow("not a counter") << "Work (a)"
                                       << "Work (a)(1)";
        QTest::newRow("counter not at the end") << "Work(1) x"
                                                << "Work(1) x(1)";
        // The counter must stand at the very end. A pattern whose end mark also matches before a
        // final line break would wrongly raise it to 2.
        QTest::newRow("line break after the counter") << "Work(1)\n"
                                                      << "Work(1)\n(1)";
        // The counter does not fit an integer type, so raising it is refused with an error.
        QTest::newRow("too large") << "W(99999999999999999999)"
                                   << "";
    }
    void overwriteLabel()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        // No row expects an empty label as a result, which leaves the empty text free as the mark
        // for an error.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(FormatError, Other::getOverwriteLabel(label));
            return;
        }
        QCOMPARE(Other::getOverwriteLabel(label), expected);
    }

    void sortByChar_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("both empty") << ""
                                    << "" << 0;
        QTest::newRow("first empty") << ""
                                     << "a" << -1;
        QTest::newRow("second empty") << "a"
                                      << "" << 1;
        // Names that differ only in case are equal here, so their order after sorting is up to the
        // sort algorithm.
        QTest::newRow("case ignored") << "ab"
                                      << "aB" << 0;
        QTest::newRow("differs at the end") << "abc"
                                            << "abd" << -1;
        // The first letters are equal without regard to case, so the second ones decide: b comes
        // after a.
        QTest::newRow("case-equal first letters") << "Ab"
                                                  << "aa" << 1;
        // When one name runs out first, the shorter one is the smaller.
        QTest::newRow("prefix first") << "ab"
                                      << "abc" << -1;
    }
    void sortByChar()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // Only the sign of the result is relied on, so its size may differ between
        // implementations.
        const auto signOf = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(signOf(Other::sortByChar(a, b)), sign);
        QCOMPARE(signOf(Other::sortByChar(b, a)), -sign);
    }

    void sortByCharIsAStrictWeakOrder()
    {
        // Every triple is consistent, so std::sort may rely on it.
        const QStringList names { u""_qs, u"a"_qs, u"A"_qs, u"aa"_qs, u"Ab"_qs, u"ab"_qs, u"b"_qs, u"B1"_qs, u"ba"_qs };
        const auto less = [](const QString& x, const QString& y) { return Other::sortByChar(x, y) < 0; };
        for (const auto& x : names)
            for (const auto& y : names)
                for (const auto& z : names) {
                    if (less(x, y) && less(y, z))
                        QVERIFY(less(x, z));
                    // Two names count as equal when neither is less than the other. That relation
                    // must carry over as well: if x equals y and y equals z, then x must equal z,
                    // or std::sort has undefined behaviour.
                    const bool xy = !less(x, y) && !less(y, x), yz = !less(y, z) && !less(z, y);
                    if (xy && yz)
                        QVERIFY(!less(x, z) && !less(z, x));
                }
    }

    void pinyin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Only the first character is turned into pinyin; the second one has no part in the
        // result.
        QTest::newRow("han") << "中国"
                             << "zhong";
        // The syllable is written with a tone mark and two dots over the u; both go, leaving plain
        // letters.
        QTest::newRow("tone marks removed") << "绿色"
                                            << "lu";
        // Text that is not Chinese gives only its first letter, in small form, not its first word.
        QTest::newRow("latin lower-cased") << "Hong Kong"
                                           << "h";
        QTest::newRow("digit") << "3x"
                               << "3";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pinyin()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Other::getPinyin(text), expected);
    }

    void fileNamesAndScreen()
    {
        // One minute before midnight, so a shift to another time zone or any rounding could show
        // up as a wrong date in the names.
        const QDateTime day(QDate(2024, 5, 1), QTime(23, 59));
        QCOMPARE(Other::logFile(day), QStringLiteral("Tarnvik_2024-05-01.log"));
        QCOMPARE(Other::getBackupFileName(day), QStringLiteral("Tarnvik_backup_2024-05-01.zip"));
        // Without a lister the size is the default QSizeF, which callers can recognise as invalid.
        QCOMPARE(Other::getScreenSize({}), QSizeF());
        const Other::DisplayLister displays = [] {
            return QList<DisplayView> { { QSizeF(2880, 1800), 2.0 }, { QSizeF(1920, 1080), 1.0 } };
        };
        // The first display is used, and its pixels are divided by its ratio: 2880 / 2 = 1440 and
        // 1800 / 2 = 900.
        QCOMPARE(Other::getScreenSize(displays), QSizeF(1440, 900));
    }

    void age_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        constexpr qint64 day = 86400;
        // Units are counted in whole steps and the rest is dropped, so 400 days are one year. The
        // word stays in the plural even for one.
        QTest::newRow("400 days") << 400 * day << "1 Years Ago";
        // 59 days stay one short of two months of 30 days, while the 29 days of the next row are
        // still given in days.
        QTest::newRow("59 days") << 59 * day << "1 Months Ago";
        QTest::newRow("29 days") << 29 * day << "29 Days Ago";
        QTest::newRow("3 days") << 3 * day << "3 Days Ago";
        // The cast is needed because the product of two int literals is an int, and the column
        // takes qint64 only.
        QTest::newRow("90 minutes") << qint64(90 * 60) << "1 Hours Ago";
        QTest::newRow("5 minutes") << qint64(5 * 60 + 59) << "5 Minutes Ago";
        QTest::newRow("30 seconds") << qint64(30) << "Just";
        // A moment after now has no age and is treated like one under a minute old.
        QTest::newRow("future") << qint64(-3600) << "Just";
    }
    void age()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0));
        QCOMPARE(DateTimeExtension::lastUpdateTimeDesc(now.addSecs(-secondsAgo), now), expected);
    }

    void ageInAnotherLanguage()
    {
        // Only two texts are replaced; the base class supplies the remaining ones.
        struct Chinese : RelativeTimeTexts {
            QString days() const override { return u"天"_qs; }
            QString ago() const override { return u"前"_qs; }
        } chinese;
        // Only a pointer to the local object is handed over, and the setting applies beyond this
        // function, so it has to be undone while the object still lives.
        RelativeTimeTexts::setCurrent(&chinese);
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0));
        QCOMPARE(DateTimeExtension::lastUpdateTimeDesc(now.addDays(-3), now), u"3 天前"_qs);
        // A null pointer brings the built-in English texts back, which the last check confirms.
        RelativeTimeTexts::setCurrent(nullptr);
        QCOMPARE(DateTimeExtension::lastUpdateTimeDesc(now.addDays(-3), now), u"3 Days Ago"_qs);
    }

    void dateTexts()
    {
        const QDateTime local(QDate(2024, 5, 1), QTime(23, 59, 59));
        QCOMPARE(DateTimeExtension::show(local), QStringLiteral("2024-05-01"));
        // The value carries its own offset of two hours behind UTC, and the expected date is the
        // one it states itself.
        QCOMPARE(DateTimeExtension::show(QDateTime(QDate(2024, 5, 1), QTime(1, 0), Qt::OffsetFromUTC, -7200)),
            QStringLiteral("2024-05-01"));
        QVERIFY(DateTimeExtension::isBeforeNow(local, local.addMSecs(1)));
        // The comparison is strict, so a moment equal to now does not count as past, while one
        // millisecond earlier does.
        QVERIFY(!DateTimeExtension::isBeforeNow(local, local));
    }
};

QTEST_GUILESS_MAIN(TestOther)
#include "tst_other.moc"
