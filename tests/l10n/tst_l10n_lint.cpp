// Checks every language table in the data folder against the English one.
#include "support/BuildPath.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The result of reading one file. A non-empty error means the read stopped early, and entries then
// holds just the pairs seen before that point, so look at error before trusting the list to be
// complete.
struct Table {
    QList<QPair<QString, QString>> entries; // in file order
    QString error;

    QStringList keys() const
    {
        QStringList out;
        for (const auto& e : entries)
            out << e.first;
        return out;
    }
    // For lookup by key only, as the hash loses the file order. insert() would let a later
    // duplicate replace an earlier one, but FlatReader stops at a duplicate, so none gets this
    // far.
    QHash<QString, QString> map() const
    {
        QHash<QString, QString> out;
        for (const auto& e : entries)
            out.insert(e.first, e.second);
        return out;
    }
};

// A SAX reader: keeps the file order, sees duplicate keys and refuses anything but a
// flat object of strings.
class FlatReader : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit FlatReader(Table& t) : table(t) {}

    bool null() override { return refuse("a null"); }
    bool boolean(bool) override { return refuse("a boolean"); }
    bool number_integer(number_integer_t) override { return refuse("a number"); }
    bool number_unsigned(number_unsigned_t) override { return refuse("a number"); }
    bool number_float(number_float_t, const string_t&) override { return refuse("a number"); }
    bool binary(binary_t&) override { return refuse("binary data"); }
    bool string(string_t& val) override
    {
        // A text is accepted only as the value of a key of the outer object. A document that is
        // just "x" arrives here at depth 0 with no pending key and is refused.
        if (depth != 1 || !pendingKey)
            return refuse("a bare string");
        table.entries.append({*pendingKey, QString::fromStdString(val)});
        pendingKey.reset();
        return true;
    }
    // The outer brace raises depth to 1 and passes. For {"a":{}} the second brace raises it to 2,
    // which ends the read.
    bool start_object(std::size_t) override { return ++depth == 1 || refuse("a nested object"); }
    bool end_object() override { --depth; return true; }
    bool start_array(std::size_t) override { return refuse("an array"); }
    bool end_array() override { return true; }
    bool key(string_t& val) override
    {
        const QString k = QString::fromStdString(val);
        // The check has to happen during parsing: a parsed JSON object holds each key once, so a
        // repeated key would no longer be visible afterwards.
        if (seen.contains(k))
            return refuse("a duplicate key " + val);
        seen.insert(k);
        pendingKey = k;
        return true;
    }
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override
    {
        table.error = u"parse error at byte %1: %2"_s.arg(pos).arg(QString::fromUtf8(e.what()));
        return false;
    }

private:
    // Returning false from a SAX callback makes sax_parse stop at once, so the first refusal is
    // the one that stays in error.
    bool refuse(const std::string& what)
    {
        table.error = QString::fromStdString("the table holds " + what);
        return false;
    }

    // Refers to the caller's table, which must outlive the reader.
    Table& table;
    int depth = 0;
    std::optional<QString> pendingKey;
    QSet<QString> seen;
};

// Failures are handed back in Table::error instead of being thrown: a file that can't be opened,
// malformed JSON and a refused value all end up there.
Table readTable(const QString& path)
{
    Table t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        t.error = f.errorString();
        return t;
    }
    const QByteArray bytes = f.readAll();
    FlatReader reader(t);
    // The general message is set only if neither refuse() nor parse_error() has left a more exact
    // one.
    if (!nlohmann::json::sax_parse(bytes.cbegin(), bytes.cend(), &reader) && t.error.isEmpty())
        t.error = u"not a JSON object"_s;
    return t;
}

const QString kDataDir = orv::buildPath(ORV_L10N_DATA_DIR);
// Used in two ways: as the file names that are allowed, and as message keys, since sameAsEnglish
// expects each tag to be a key whose text is identical in every table. A new language needs its
// tag here and its own entries in the per-table hashes below.
const QStringList kTags = {u"en"_s, u"fa"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s};
// Must be in the English table and must not be in the others: initTestCase checks the first,
// keySet the second.
const QString kEnglishOnly = u"twoInputPasswordNotMatch"_s;

// Besides the language names, the keys whose text is the English one, per table.
const QHash<QString, QStringList> kSameAsEnglish = {
    {u"zh_CN"_s, {u"fallback"_s, u"url"_s}},
    {u"zh_TW"_s, {u"fallback"_s, u"url"_s}},
    {u"ja"_s, {u"url"_s}},
    {u"ko"_s, {u"url"_s}},
    {u"ru"_s, {u"action_tun"_s, u"email"_s, u"regExp"_s, u"tun"_s, u"url"_s}},
    {u"vi"_s, {u"email"_s, u"fallback"_s, u"tab"_s, u"url"_s}},
    {u"fa"_s, {u"url"_s}},
};

// The values are bits, so a text with a space at both ends gives 1 | 2 = 3.
enum Edge { None = 0, Leading = 1, Trailing = 2 };
// Texts that begin or end with a space; every other text of every table has neither.
const QHash<QString, QHash<QString, int>> kEdgeSpaces = {
    {u"en"_s, {{u"ago"_s, Leading}, {u"entries"_s, Leading}, {u"remainingDaysPrefix"_s, Trailing},
               {u"remainingDaysSuffix"_s, Leading}, {u"createTime"_s, Trailing}, {u"paidTime"_s, Trailing},
               {u"checkOrderStatusFailed"_s, Trailing}, {u"failedGetOrderInfo"_s, Trailing},
               {u"failedGetPaymentMethod"_s, Trailing}}},
    {u"zh_CN"_s, {{u"profileHasUpdate"_s, Trailing}, {u"remainingDaysPrefix"_s, Leading},
                  {u"remainingDaysSuffix"_s, Leading}}},
    {u"zh_TW"_s, {{u"profileHasUpdate"_s, Trailing}, {u"remainingDaysPrefix"_s, Leading},
                  {u"remainingDaysSuffix"_s, Leading}}},
    {u"ja"_s, {}},
    {u"ko"_s, {}},
    {u"ru"_s, {{u"connectivity"_s, Trailing}, {u"createTime"_s, Trailing}, {u"failedGetPaymentMethod"_s, Trailing},
               {u"openPaymentPageFailed"_s, Trailing}, {u"paidTime"_s, Trailing},
               {u"remainingDaysPrefix"_s, Trailing}, {u"remainingDaysSuffix"_s, Leading}}},
    {u"vi"_s, {{u"checkOrderStatusFailed"_s, Trailing}, {u"connectivity"_s, Trailing}, {u"createTime"_s, Trailing},
               {u"failedGetOrderInfo"_s, Trailing}, {u"failedGetPaymentMethod"_s, Trailing},
               {u"openPaymentPageFailed"_s, Trailing}, {u"paidTime"_s, Trailing},
               {u"remainingDaysPrefix"_s, Leading}, {u"remainingDaysSuffix"_s, Leading}}},
    {u"fa"_s, {}},
};

// The one message with an argument: its text around the day count, per table.
const QHash<QString, QString> kTrafficResetDate = {
    {u"en"_s, u"Traffic will reset in {days} days"_s},
    {u"zh_CN"_s, u"已用流量将在{days}日后重置"_s},
    {u"zh_TW"_s, u"已用流量將在{days}日後重置"_s},
    {u"ja"_s, u"トラフィックは{days}日後にリセットされます"_s},
    {u"ko"_s, u"트래픽이 {days}일 후에 리셋됩니다"_s},
    {u"ru"_s, u"Трафик сбросится через {days} дней"_s},
    {u"vi"_s, u"Lưu lượng sẽ được khôi phục sau {days} ngày"_s},
    {u"fa"_s, u"ترافیک در {days} روز دیگر بازنشانی می\u200Cشود"_s},
};

// Wider than the plain space: QChar::isSpace also accepts tabs, the no-break space and the
// ideographic space, but not the zero-width non-joiner used in Persian.
bool isEdgeSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

// Each test runs once per JSON file in the data folder: its _data slot calls addFileRows, and the
// test then reads the file named by the tag again. Only the English table is read once and kept.
// Read errors are reported by wellFormed; the other tests look at the entries alone.
class TstL10nLint : public QObject
{
    Q_OBJECT

private:
    Table english;

    // The rows come from the folder, not from kTags, so a newly added file is tested without a
    // change here. zh_CN.json gives the row and tag zh_CN.
    void addFileRows()
    {
        QTest::addColumn<QString>("tag");
        const auto files = QDir(kDataDir).entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name);
        for (const QFileInfo& fi : files)
            QTest::newRow(qPrintable(fi.completeBaseName())) << fi.completeBaseName();
    }
    Table table(const QString& tag) const { return readTable(kDataDir + u'/' + tag + u".json"_s); }

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails, so they can
    // rely on a complete English table.
    void initTestCase()
    {
        english = readTable(kDataDir + u"/en.json"_s);
        QVERIFY2(english.error.isEmpty(), qPrintable(english.error));
        QVERIFY(english.keys().contains(kEnglishOnly));
    }

    void wellFormed_data() { addFileRows(); }
    void wellFormed()
    {
        QFETCH(QString, tag);
        // Catches a stray or misspelt file, which would otherwise only show up as odd failures in
        // the other tests.
        QVERIFY2(kTags.contains(tag), qPrintable(tag + u" is no supported language tag"_s));
        const Table t = table(tag);
        QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
    }

    void keySet_data() { addFileRows(); }
    void keySet()
    {
        QFETCH(QString, tag);
        const Table t = table(tag);
        QStringList expected = english.keys();
        if (tag != u"en")
            expected.removeAll(kEnglishOnly);
        const QStringList actual = t.keys();
        const QSet<QString> want(expected.cbegin(), expected.cend());
        const QSet<QString> have(actual.cbegin(), actual.cend());
        // The set differences come before the comparison of the lists so that a failure names the
        // keys concerned. They are sorted because a QSet has no stable order.
        QStringList missing = (want - have).values();
        QStringList extra = (have - want).values();
        missing.sort();
        extra.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(u"missing: "_s + missing.join(u", ")));
        QVERIFY2(extra.isEmpty(), qPrintable(u"not English keys: "_s + extra.join(u", ")));
        // Same order as English, so the tables can be compared line by line.
        QCOMPARE(actual, expected);
    }

    void texts_data() { addFileRows(); }
    void texts()
    {
        QFETCH(QString, tag);
        // The temporary Table lives until the loop ends because the range names its member
        // directly.
        for (const auto& [key, text] : table(tag).entries) {
            QVERIFY2(!text.isEmpty(), qPrintable(key + u" is empty"_s));
            QVERIFY2(!text.contains(u'\n') && !text.contains(u'\r'), qPrintable(key + u" holds a line break"_s));
            if (key == u"trafficResetDate") {
                QCOMPARE(text.count(u"{days}"_s), 1);
                // Counting single braces as well catches a second placeholder: "{days} {x}" holds
                // {days} once but has two opening braces.
                QVERIFY2(text.count(u'{') == 1 && text.count(u'}') == 1, qPrintable(text));
            } else {
                QVERIFY2(!text.contains(u'{') && !text.contains(u'}'), qPrintable(key + u" holds a placeholder"_s));
            }
        }
    }

    void sameAsEnglish_data() { addFileRows(); }
    void sameAsEnglish()
    {
        QFETCH(QString, tag);
        if (tag == u"en")
            QSKIP("English is the reference");
        const auto en = english.map();
        // For vi this gives 4 listed keys plus the 8 tags, 12 in all. The match must be exact in
        // both directions: a text left in English by mistake fails, and so does a listed key that
        // has been translated since.
        QStringList expected = kSameAsEnglish.value(tag) + kTags;
        QStringList actual;
        for (const auto& [key, text] : table(tag).entries) {
            if (en.value(key) == text)
                actual << key;
        }
        expected.sort();
        actual.sort();
        QCOMPARE(actual, expected);
    }

    void edgeSpaces_data() { addFileRows(); }
    void edgeSpaces()
    {
        QFETCH(QString, tag);
        const auto expected = kEdgeSpaces.value(tag);
        for (const auto& [key, text] : table(tag).entries) {
            // A key that isn't listed expects None, so a stray space in any other text fails. ja,
            // ko and fa have empty lists and allow no edge spaces at all.
            const int want = expected.value(key, None);
            // " x" gives 1, "x " gives 2 and "x" gives 0, to be compared with the listed value.
            const int have = (isEdgeSpace(text.front()) ? Leading : None) | (isEdgeSpace(text.back()) ? Trailing : None);
            QVERIFY2(have == want, qPrintable(u"%1: \"%2\" (expected %3, found %4)"_s.arg(key, text).arg(want).arg(have)));
        }
    }

    void trafficResetDate_data() { addFileRows(); }
    void trafficResetDate()
    {
        QFETCH(QString, tag);
        // A missing key yields an empty string, which differs from every listed text. The Persian
        // one spells its zero-width non-joiner as an escape because the character can't be seen in
        // an editor.
        QCOMPARE(table(tag).map().value(u"trafficResetDate"_s), kTrafficResetDate.value(tag));
    }
};

QTEST_GUILESS_MAIN(TstL10nLint)
#include "tst_l10n_lint.moc"
