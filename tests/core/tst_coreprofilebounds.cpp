// Profiles that ask for far more than their size, through the real TarnvikCore: name filters that
// backtrack without end over a name, groups that take every proxy hundreds of times, aliases
// that repeat a list, proxy providers past their number or their total. Each is answered in time
// by both validateConfig and updateConfig, the core's memory stays bounded and is given back
// after a refusal, and the core answers the next request.

#include "CoreFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::json;
using namespace dataplane;

namespace {

QByteArray repeated(const QByteArray& unit, int bytes)
{
    QByteArray out;
    out.reserve(bytes);
    while (out.size() < bytes)
        out += unit;
    out.truncate(bytes);
    return out;
}

// count proxies of one line each, named <prefix><i>.
QByteArray proxyLines(int count, const QByteArray& indent = "  ", const QByteArray& prefix = "p")
{
    QByteArray out;
    out.reserve(count * 64);
    for (int i = 0; i < count; ++i)
        out += indent + "- {name: " + prefix + QByteArray::number(i) + ", type: socks5, server: 127.0.0.1, port: 1}\n";
    return out;
}

// count groups that each take every proxy of the profile.
QByteArray includeAllGroups(int count)
{
    QByteArray out = "proxy-groups:\n";
    for (int i = 0; i < count; ++i)
        out += "  - {name: g" + QByteArray::number(i) + ", type: select, include-all: true}\n";
    return out;
}

// count proxies of few values each ({name, type: direct}, named <prefix><i>).
QByteArray directLines(int count, const QByteArray& indent, const QByteArray& prefix)
{
    QByteArray out;
    out.reserve(count * 40);
    for (int i = 0; i < count; ++i)
        out += indent + "- {name: " + prefix + QByteArray::number(i) + ", type: direct}\n";
    return out;
}

// count inline proxy providers of each proxies proxies ({name, type: direct}, named <provider>-<i>).
QByteArray inlineProviders(int count, int proxies)
{
    QByteArray out = "proxy-providers:\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "i" + QByteArray::number(i);
        out += "  " + name + ":\n    type: inline\n    payload:\n" + directLines(proxies, "      ", name + "-");
    }
    return out;
}

// count file providers f0, f1, … whose files are paths[i % paths.size()] under the home folder.
QByteArray fileProviders(int count, const QList<QByteArray>& paths)
{
    QByteArray out = "proxy-providers:\n";
    for (int i = 0; i < count; ++i)
        out += "  f" + QByteArray::number(i) + ": {type: file, path: " + paths[i % paths.size()] + "}\n";
    return out;
}

} // namespace

class CoreProfileBoundsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CoreHarness> core;

    struct Answer {
        std::string text;
        qint64 ms = 0;
    };

    Answer validate(const QByteArray& profile, int waitMs)
    {
        QElapsedTimer timer;
        timer.start();
        const Json reply = core->call(QStringLiteral("validateConfig"), profile.toStdString(), waitMs);
        return { reply.is_string() ? reply.get<std::string>() : std::string("(no reply)"), timer.elapsed() };
    }

    Answer apply(const QByteArray& profile, int waitMs)
    {
        if (!writeProfile(*core, QStringLiteral("pb"), profile))
            return { "(the profile could not be written)", 0 };
        const Json p = { { "is-patch", false }, { "selected-map", Json::object() }, { "override-dns", false },
            { "test-url", "" } };
        const Json c = { { "mixed-port", 0 }, { "mode", "rule" }, { "hosts", Json::object() } };
        QElapsedTimer timer;
        timer.start();
        const Json reply = core->call(QStringLiteral("updateConfig"),
            Json { { "profile-id", "pb" }, { "config", c }, { "params", p } }.dump(), waitMs);
        return { reply.is_string() ? reply.get<std::string>() : std::string("(no reply)"), timer.elapsed() };
    }

    // Validation and applying both answer within limitMs (scaled), with error as part of their
    // answer ("" for none), and the core answers the request after them.
    void expectBothAnswer(const QByteArray& profile, const QString& error, int limitMs)
    {
        expectAnswers(profile, error, error, limitMs);
    }

    // The same, with an answer of each: validation reads no provider's file, applying does.
    void expectAnswers(const QByteArray& profile, const QString& validateError, const QString& applyError, int limitMs)
    {
        const int limit = orv::test::scaled(limitMs);
        for (const bool applying : { false, true }) {
            const Answer a = applying ? apply(profile, limit + 10000) : validate(profile, limit + 10000);
            const char* what = applying ? "updateConfig" : "validateConfig";
            const QString& error = applying ? applyError : validateError;
            QVERIFY2(a.text != "(no reply)", what);
            if (error.isEmpty())
                QVERIFY2(a.text.empty(), (std::string(what) + ": " + a.text.substr(0, 400)).c_str());
            else
                QVERIFY2(a.text.find(error.toStdString()) != std::string::npos,
                    (std::string(what) + ": " + a.text.substr(0, 400)).c_str());
            QVERIFY2(a.ms <= limit, qPrintable(QStringLiteral("%1 took %2 ms").arg(QLatin1String(what)).arg(a.ms)));
            QCOMPARE(core->call(QStringLiteral("getIsInit")), Json(true));
        }
    }

    // The core's peak stayed under 1 GB; after a refusal it gives its memory back under 100 MB.
    void expectMemoryBounded(bool refused)
    {
        if (!coreMemoryIsMeasured)
            return;
        const qint64 peakKiB = core->memoryKiB("VmHWM:");
        QVERIFY2(peakKiB > 0 && peakKiB < 1024 * 1024, qPrintable(QString::number(peakKiB)));
        if (refused)
            QTRY_VERIFY2_WITH_TIMEOUT(core->memoryKiB("VmRSS:") < 100 * 1024,
                qPrintable(QString::number(core->memoryKiB("VmRSS:"))), orv::test::scaled(5000));
    }

    Json proxies() { return core->callJson(QStringLiteral("getProxies"), nullptr, 30000); }

private slots:
    void init()
    {
        core = std::make_unique<CoreHarness>();
        const QString failed = startCore(*core);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        core->call(QStringLiteral("startLog"));
    }
    void cleanup() { core.reset(); }

    // A filter's match is bounded in steps and depth, and names in length: a pattern that
    // backtracks without end is refused with the reason, a name no one could read is left out
    // of the groups that gather proxies and stays listed, unusable.
    void nameFiltersAreAnsweredAtOnce_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("error");
        const QByteArray longName = repeated("ab", 20 * 1024);
        QTest::newRow("20 KB name, (a|b)*c") << QByteArray("proxies:\n  - {name: " + longName
            + ", type: socks5, server: 127.0.0.1, port: 1}\n"
              "  - {name: abc, type: socks5, server: 127.0.0.1, port: 1}\n"
              "proxy-groups:\n  - {name: G, type: select, include-all: true, filter: '(a|b)*c'}\n")
                                             << QString();
        const QByteArray shortName = repeated("a", 34) + "!";
        QTest::newRow("35-byte name, ^(a+)+$")
            << QByteArray("proxies:\n  - {name: '" + shortName
                   + "', type: socks5, server: 127.0.0.1, port: 1}\n"
                     "proxy-groups:\n  - {name: G, type: select, include-all: true, filter: '^(a+)+$'}\n")
            << QString::fromUtf8(
                   "proxy group 'G': 'filter' needs more than 50,000 steps to match a name (nested repeats "
                   "backtrack without end), on the proxy '"
                   + shortName + "'");
        QTest::newRow("35-byte name, exclude-filter ^(a+)+$")
            << QByteArray("proxies:\n  - {name: '" + shortName
                   + "', type: socks5, server: 127.0.0.1, port: 1}\n"
                     "proxy-groups:\n  - {name: G, type: select, include-all: true, exclude-filter: '^(a+)+$'}\n")
            << QStringLiteral("proxy group 'G': 'exclude-filter' needs more than 50,000 steps");
    }
    void nameFiltersAreAnsweredAtOnce()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, error);
        expectBothAnswer(profile, error, 1000);
        if (!error.isEmpty())
            return;
        const Json all = proxies();
        QCOMPARE(all["G"]["all"], Json({ "abc" }));
        QCOMPARE(all["GLOBAL"]["all"].size(), 5u); // G, both proxies, DIRECT, REJECT
        QVERIFY(core->logLines(
                    "1 of 2 proxies cannot be used by this core: 1 Socks5 (its name is 20480 bytes long, over the "
                    "1024 a name may have)")
            > 0);
    }

    // All the filters of a load together have a deadline: filters each within their bounds, over
    // many names in many groups, still end. A core whose deadline is already over shows the
    // refusal at once.
    void filtersStopAtTheLoadsDeadline()
    {
        core = std::make_unique<CoreHarness>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNVIK_FILTER_TIME_MS"), QStringLiteral("0"));
        QVERIFY(core->start(corePath(), env));
        QCOMPARE(core->call(QStringLiteral("initClash"), core->homePath().toStdString()), Json(true));
        const QByteArray profile = "proxies:\n" + proxyLines(3)
            + "proxy-groups:\n  - {name: G, type: select, include-all: true, filter: 'p[0-9]'}\n";
        expectBothAnswer(
            profile, QStringLiteral("the groups' filters took longer than 0 ms over the proxies' names"), 1000);
        // Groups without filters take no time of it.
        expectBothAnswer("proxies:\n" + proxyLines(3) + includeAllGroups(2), QString(), 1000);
    }

    // A profile check is answered within the while its caller waits, whatever checks came before
    // it: beside a slow one it is answered at once, and behind more slow ones than run side by
    // side it is answered as not made when its time is up, not after theirs.
    void checksAreAnsweredInTheirOwnTime_data()
    {
        QTest::addColumn<int>("slowChecks");
        QTest::addColumn<int>("checkTimeMs"); // the core's time for a check; 0: its own
        QTest::addColumn<QString>("answer"); // patterns
        QTest::addColumn<QString>("firstSlowAnswer");
        QTest::newRow("beside a slow check") << 1 << 0 << QStringLiteral("^$")
                                             << QStringLiteral("^the groups' filters took longer than ");
        QTest::newRow("behind four slow checks")
            << 4 << orv::test::scaled(2000)
            << QStringLiteral("^the profile could not be checked within \\d+ m?s, behind 4 other profile checks; try again$")
            << QStringLiteral("^the profile could not be checked within \\d+ m?s; try again$");
    }
    void checksAreAnsweredInTheirOwnTime()
    {
        QFETCH(int, slowChecks);
        QFETCH(int, checkTimeMs);
        QFETCH(QString, answer);
        QFETCH(QString, firstSlowAnswer);
        // The slow checks' filters take three times what a check may.
        const int filterTimeMs = 3 * (checkTimeMs > 0 ? checkTimeMs : orv::test::scaled(1000));
        core = std::make_unique<CoreHarness>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNVIK_FILTER_TIME_MS"), QString::number(filterTimeMs));
        if (checkTimeMs > 0)
            env.insert(QStringLiteral("TARNVIK_VALIDATION_TIME_MS"), QString::number(checkTimeMs));
        QVERIFY(core->start(corePath(), env));
        // Filters each within their bounds that together outlast that time many times over 4,000
        // names: a different look-ahead for each group, so no two share their answers.
        QByteArray slow = "proxies:\n" + proxyLines(4000, "  ", "p" + repeated("ab", 60));
        slow += "proxy-groups:\n";
        for (int i = 0; i < 1000; ++i)
            slow += "  - {name: g" + QByteArray::number(i) + ", type: select, include-all: true, filter: '^(?=.*b.*x"
                + QByteArray::number(i) + ")'}\n";
        std::vector<QString> slowIds;
        for (int i = 0; i < slowChecks; ++i)
            slowIds.push_back(core->send(QStringLiteral("validateConfig"), slow.toStdString()));
        QElapsedTimer timer;
        timer.start();
        const QString small = core->send(QStringLiteral("validateConfig"),
            "proxies:\n" + proxyLines(3).toStdString() + "proxy-groups:\n  - {name: G, type: select, include-all: true}\n");
        const auto reply = core->reply(small, 30000);
        QVERIFY2(reply, "the small check is not answered");
        const QString text = QString::fromStdString(reply->value("data", std::string("(not a text)")));
        QVERIFY2(QRegularExpression(answer).match(text).hasMatch(), qPrintable(text));
        // Within the while the client waits for it.
        QVERIFY2(timer.elapsed() < orv::test::scaled(30000), qPrintable(QString::number(timer.elapsed())));
        const auto first = core->reply(slowIds.front(), 30000 + filterTimeMs);
        QVERIFY(first);
        QVERIFY2(QRegularExpression(firstSlowAnswer).match(QString::fromStdString(first->value("data", std::string()))).hasMatch(),
            first->dump().substr(0, 400).c_str());
        if (checkTimeMs == 0) {
            const auto& replies = core->replies();
            const auto at = [&](const QString& id) {
                return std::find_if(replies.begin(), replies.end(),
                    [&](const Json& r) { return r.value("id", std::string()) == id.toStdString(); });
            };
            QVERIFY2(at(small) < at(slowIds.front()), "the slow check was answered before the small one");
        }
    }

    // What the groups expand to is bounded: groups, their members in all, and the size of the
    // getProxies answer that lists them; the refusal comes before the members are held.
    void groupsThatMultiplyAreBounded_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("error");
        QTest::newRow("500 include-all groups over 20,000 proxies")
            << QByteArray("proxies:\n" + proxyLines(20000) + includeAllGroups(500))
            << QStringLiteral("the proxy groups hold more than 250,000 members in all");
        QByteArray groups = "proxy-groups:\n";
        for (int i = 0; i < 1001; ++i)
            groups += "  - {name: g" + QByteArray::number(i) + ", type: select, proxies: [DIRECT]}\n";
        QTest::newRow("1,001 groups") << groups
                                      << QStringLiteral(
                                             "the profile has 1,001 proxy groups, more than the 1,000 this core takes");
        QTest::newRow("an answer past 16 MiB")
            << QByteArray("proxies:\n" + proxyLines(200, "  ", repeated("n", 1000)) + includeAllGroups(100))
            << QStringLiteral("the list of proxies and groups would be larger than 16 MiB");
        // Control characters take six bytes each in the answer.
        QByteArray escaped = "proxies:\n";
        for (int i = 0; i < 200; ++i)
            escaped += "  - {name: \"" + repeated("\\x01", 4 * 400) + QByteArray::number(i)
                + "\", type: socks5, server: 127.0.0.1, port: 1}\n";
        QTest::newRow("an answer past 16 MiB once escaped")
            << QByteArray(escaped + includeAllGroups(100)) << QStringLiteral("would be larger than 16 MiB");
        QTest::newRow("a group's name of 20 KB") << QByteArray(
            "proxy-groups:\n  - {name: " + repeated("g", 20 * 1024) + ", type: select, proxies: [DIRECT]}\n")
                                                 << QStringLiteral("the group's name is longer than 1024 bytes");
        QTest::newRow("20 include-all groups over 2,000 proxies")
            << QByteArray("proxies:\n" + proxyLines(2000) + includeAllGroups(20)) << QString();
    }
    void groupsThatMultiplyAreBounded()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, error);
        expectBothAnswer(profile, error, 60000);
        expectMemoryBounded(!error.isEmpty());
        if (!error.isEmpty())
            return;
        const Json all = proxies();
        QCOMPARE(all["g19"]["all"].size(), 2000u);
        QCOMPARE(all["g19"]["all"].back(), Json("p1999"));
        QCOMPARE(all["GLOBAL"]["all"].size(), 2022u);
    }

    // An alias counts as what its anchor holds, and the proxies list may come through an alias or
    // a merge key: the bounds hold for the tree the reader walks, counted without expanding it.
    void aliasesCountAsWhatTheyRepeat_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("error");
        QTest::newRow("100,000 proxies behind an alias")
            << QByteArray("x: &l\n" + proxyLines(100000) + "proxies: *l\n")
            << QStringLiteral("the profile holds more than 1,000,000 values; no real profile comes near that");
        // One past the bound, in entries of few values.
        QByteArray small;
        for (int i = 0; i < 20001; ++i)
            small += "  - {name: d" + QByteArray::number(i) + ", type: direct}\n";
        QTest::newRow("20,001 proxies behind an alias") << QByteArray("x: &l\n" + small + "proxies: *l\n")
                                                        << QStringLiteral("the profile holds more than 20,000 proxies");
        QTest::newRow("20,001 proxies through a merge key")
            << QByteArray("base: &b\n  proxies:\n" + small + "<<: *b\n")
            << QStringLiteral("the profile holds more than 20,000 proxies");
        QTest::newRow("20,001 proxies through a list of merge keys")
            << QByteArray("base: &b\n  proxies:\n" + small + "<<: [{mode: rule}, *b]\n")
            << QStringLiteral("the profile holds more than 20,000 proxies");
        QTest::newRow("20,001 proxies in a mapping merged in place")
            << QByteArray("<<:\n  proxies:\n" + small) << QStringLiteral("the profile holds more than 20,000 proxies");
        // Proxies of 10 KB names, each name anchored; one list of them all, taken by 40 groups.
        QByteArray names = "proxies:\n";
        for (int i = 0; i < 2000; ++i)
            names += "  - {name: &n" + QByteArray::number(i) + " n" + QByteArray::number(i) + repeated("x", 10 * 1024)
                + ", type: socks5, server: 127.0.0.1, port: 1}\n";
        names += "names: &names\n";
        for (int i = 0; i < 2000; ++i)
            names += "  - *n" + QByteArray::number(i) + "\n";
        names += "proxy-groups:\n";
        for (int i = 0; i < 40; ++i)
            names += "  - {name: g" + QByteArray::number(i) + ", type: select, proxies: *names}\n";
        QTest::newRow("40 groups of 2,000 aliased names of 10 KB")
            << names
            << QStringLiteral(
                   "the profile's values hold more than 64 MiB of text, its aliases counted as what they repeat");
        QTest::newRow("group settings through a merge key")
            << QByteArray("common: &common {type: select, proxies: [A, B]}\n"
                          "proxies:\n"
                          "  - {name: A, type: socks5, server: 127.0.0.1, port: 1}\n"
                          "  - {name: B, type: socks5, server: 127.0.0.1, port: 1}\n"
                          "proxy-groups:\n  - {<<: *common, name: G1}\n  - {<<: *common, name: G2}\n")
            << QString();
    }
    void aliasesCountAsWhatTheyRepeat()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, error);
        expectBothAnswer(profile, error, 60000);
        expectMemoryBounded(!error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(proxies()["G2"]["all"], Json({ "A", "B" }));
    }

    // Proxy providers are bounded in number, in the proxies they bring with the profile's own and
    // in the bytes of their files together. Files are read only when the profile is applied, one
    // after another, and the bound stops the reading at the provider that passes it.
    void proxyProvidersAreBounded_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("validateError");
        QTest::addColumn<QString>("applyError");
        const QString tooMany
            = QStringLiteral("proxy provider 'i128': the profile names more than 128 proxy providers");
        QTest::newRow("129 inline providers") << inlineProviders(129, 1) << tooMany << tooMany;
        const QString inlineTotal = QStringLiteral(
            "proxy provider 'i2': the profile and its providers hold more than 50,000 proxies together");
        QTest::newRow("3 inline providers of 20,000 proxies")
            << inlineProviders(3, 20000) << inlineTotal << inlineTotal;
        QTest::newRow("10,000 proxies and 12 file providers of 20,000 more")
            << QByteArray("proxies:\n" + directLines(10000, "  ", "own") + fileProviders(12, { "a.yaml", "b.yaml" }))
            << QString()
            << QStringLiteral(
                   "proxy provider 'f2': the profile and its providers hold more than 50,000 proxies together");
        QTest::newRow("12 file providers of 24 MiB")
            << fileProviders(12, { "big.yaml" }) << QString()
            << QStringLiteral("proxy provider 'f2': the proxy providers' files would be larger than 64 MiB together");
        QTest::newRow("10,000 proxies and 2 file providers of 20,000 more")
            << QByteArray("proxies:\n" + directLines(10000, "  ", "own") + fileProviders(2, { "a.yaml", "b.yaml" })
                   + "proxy-groups:\n  - {name: G, type: select, use: [f1]}\n")
            << QString() << QString();
    }
    void proxyProvidersAreBounded()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, validateError);
        QFETCH(QString, applyError);
        const QString home = core->homePath() + QLatin1Char('/');
        QVERIFY(writeAll(home + QStringLiteral("a.yaml"), "proxies:\n" + directLines(20000, "  ", "a")));
        QVERIFY(writeAll(home + QStringLiteral("b.yaml"), "proxies:\n" + directLines(20000, "  ", "b")));
        // Few proxies, and comments that make up the size.
        QVERIFY(writeAll(home + QStringLiteral("big.yaml"),
            "proxies:\n" + proxyLines(2, "  ", "big") + repeated("# " + repeated("x", 1021) + "\n", 24 << 20)));
        expectAnswers(profile, validateError, applyError, 60000);
        expectMemoryBounded(!applyError.isEmpty());
        if (!applyError.isEmpty())
            return;
        const Json all = proxies();
        QCOMPARE(all["G"]["all"].size(), 20000u);
        QCOMPARE(all["G"]["all"].back(), Json("b19999"));
        QCOMPARE(all["GLOBAL"]["all"].size(), 50003u); // G, the proxies, DIRECT, REJECT
    }
};

QTEST_GUILESS_MAIN(CoreProfileBoundsTest)
#include "tst_coreprofilebounds.moc"
