// Profiles and subscription figures: the header parser, the stored form, new profiles and the
// lookup by id.
#include "model/JsonReadError.h"
#include "model/Profile.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace orv;
// Checks how subscription figures and profiles are parsed, written to JSON, read back, created and
// found by id, comparing exact values and exact error texts. Two tests are table-driven: a
// function ending in _data adds the rows, and Qt Test then runs its namesake once per row, which
// fetches the columns by name. The tests share no state, so their order does not matter. The
// declaration below lets std::optional<QString> travel through such a table as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void subscriptionHeader_data()
    {
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<QList<qint64>>("expected"); // upload, download, total, expire
        // Taking std::optional and QList as parameters lets each row pass a plain string,
        // std::nullopt or a braced list. The values then reach the row with exactly the column
        // types, which Qt Test checks when data is streamed in.
        auto row = [](const char* name, std::optional<QString> header, QList<qint64> expected) {
            QTest::newRow(name) << header << expected;
        };
        row("all four", QStringLiteral("upload=100; download=200; total=1000; expire=0"), {100, 200, 1000, 0});
        row("no blanks", QStringLiteral("upload=100;download=200"), {100, 200, 0, 0});
        row("unreadable value", QStringLiteral("upload=abc; total=5"), {0, 0, 5, 0});
        row("empty value", QStringLiteral("total="), {0, 0, 0, 0});
        row("keys are case-sensitive", QStringLiteral("Upload=5"), {0, 0, 0, 0});
        row("trailing semicolon", QStringLiteral("upload=100; download=200;"), {100, 200, 0, 0});
        // A part without "=" is skipped and parsing goes on, so download=7 after it still counts.
        row("part without value", QStringLiteral("upload; download=7"), {0, 7, 0, 0});
        row("no header", std::nullopt, {0, 0, 0, 0});
        // The key here is "upload " with its blank, which does not equal "upload", so the figure
        // stays 0.
        row("blank before = stays in the key", QStringLiteral("upload =1"), {0, 0, 0, 0});
        row("blank after = is ignored", QStringLiteral("upload= 1"), {1, 0, 0, 0});
        row("later key wins", QStringLiteral("total=1; total=2; expire=1700000000"), {0, 0, 2, 1700000000});
        // Cut at each "=", the part gives total, 3 and 4; the second piece is the value.
        row("extra pieces ignored", QStringLiteral("total=3=4"), {0, 0, 3, 0});
        // The largest qint64 is 9223372036854775807. A larger number gives 0, neither wrapped
        // around nor cut to the maximum.
        row("beyond 64 bits is absent", QStringLiteral("total=99999999999999999999"), {0, 0, 0, 0});
    }
    void subscriptionHeader()
    {
        QFETCH(std::optional<QString>, header);
        QFETCH(QList<qint64>, expected);
        const auto info = SubscriptionInfo::formHString(header);
        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE((QList<qint64>{info.upload, info.download, info.total, info.expire}), expected);
    }

    void storedForm()
    {
        // autoUpdate and currentGroupName are left out on purpose of the list: the expected text
        // shows their defaults, true and null.
        Profile profile{.id = QStringLiteral("1"), .label = QStringLiteral("Home"),
                        .url = QStringLiteral("https://sub.example/x"),
                        .lastUpdateDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)),
                        .autoUpdateDuration = std::chrono::minutes(90),
                        .subscriptionInfo = SubscriptionInfo{.total = 5},
                        .selectedMap = {{QStringLiteral("G"), QStringLiteral("A")}},
                        .unfoldSet = {QStringLiteral("G")},
                        .isUpdating = true};
        const Json json = toJson(profile);
        // Comparing the whole text also pins the key order and the unset value written as null.
        // The duration is stored in microseconds: 90 min = 5400 s = 5400000000. The date keeps its
        // milliseconds and carries no zone suffix.
        QCOMPARE(QString::fromStdString(json.dump()),
                 QStringLiteral(R"({"id":"1","label":"Home","currentGroupName":null,"url":"https://sub.example/x",)"
                                R"("lastUpdateDate":"2024-05-06T07:08:09.010","autoUpdateDuration":5400000000,)"
                                R"("subscriptionInfo":{"upload":0,"download":0,"total":5,"expire":0},)"
                                R"("autoUpdate":true,"selectedMap":{"G":"A"},"unfoldSet":["G"]})"));
        const auto back = fromJson<Profile>(json);
        QVERIFY(back != profile); // the running download is not stored
        // Only isUpdating is changed in the copy, so equality shows that the other compared fields
        // survive the round trip.
        auto idle = profile;
        idle.isUpdating = false;
        QCOMPARE(back, idle);
    }

    void reads_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("error"); // empty: reads
        // The duration 1.9 reads as 1 microsecond: the fraction is dropped, not rounded.
        QTest::newRow("minimal") << R"({"id":"7","autoUpdateDuration":1.9})" << "";
        QTest::newRow("no id") << R"({"autoUpdateDuration":1})" << R"(A value must be provided for "id")";
        QTest::newRow("no duration") << R"({"id":"7"})" << R"(A value must be provided for "autoUpdateDuration")";
        QTest::newRow("duration as text") << R"({"id":"7","autoUpdateDuration":"1d"})"
                                          << R"("autoUpdateDuration": expected a number, got a text)";
        QTest::newRow("bad date") << R"({"id":"7","autoUpdateDuration":1,"lastUpdateDate":"yesterday"})"
                                  << R"("lastUpdateDate": not an ISO-8601 date: yesterday)";
        // The message names the outer key selectedMap, not the entry "G" inside it.
        QTest::newRow("selection must be text") << R"({"id":"7","autoUpdateDuration":1,"selectedMap":{"G":1}})"
                                                << R"("selectedMap": expected a text, got a number)";
        QTest::newRow("unfolded names must be text") << R"({"id":"7","autoUpdateDuration":1,"unfoldSet":[1]})"
                                                     << R"("unfoldSet": expected a text, got a number)";
    }
    void reads()
    {
        QFETCH(QString, document);
        QFETCH(QString, error);
        try {
            const auto profile = fromJson<Profile>(Json::parse(document.toStdString()));
            // A row that expects an error fails here if reading succeeds, because no exception
            // diverted it to the handler.
            QVERIFY(error.isEmpty());
            QCOMPARE(profile.autoUpdateDuration, std::chrono::microseconds(1));
            QVERIFY(profile.autoUpdate);
            QCOMPARE(profile.url, QString());
        } catch (const JsonReadError& e) {
            // For a row that should read, error is empty, so an unexpected JsonReadError shows up
            // as a mismatch with its text.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void unfoldSetCollapsesDuplicates()
    {
        const auto profile = fromJson<Profile>(
            Json::parse(R"({"id":"7","autoUpdateDuration":1,"unfoldSet":["b","a","b"]})"));
        // "b", "a", "b" becomes "b", "a": the first occurrence keeps its place and the repeat is
        // dropped.
        QCOMPARE(profile.unfoldSet.values(), (QList<QString>{QStringLiteral("b"), QStringLiteral("a")}));
        auto other = profile;
        other.unfoldSet = {QStringLiteral("a"), QStringLiteral("b")};
        QCOMPARE(other, profile); // a set: order does not count
        // Equal records must hash alike, or a hash container could hold both; the hash therefore
        // may not depend on the order of the set.
        QCOMPARE(recordHash(other), recordHash(profile));
    }

    void newProfiles()
    {
        const auto first = Profile::normal(QStringLiteral("L"), QStringLiteral("https://sub.example"));
        QCOMPARE(first.autoUpdateDuration, std::chrono::hours(24));
        QVERIFY(first.autoUpdate && !first.isUpdating && !first.lastUpdateDate && !first.subscriptionInfo);
        bool numeric = false;
        // toLongLong() sets numeric while the left side is evaluated, so numeric has to stand on
        // the right of &&.
        QVERIFY(first.id.toLongLong(&numeric) > 0 && numeric);
        // An id in use is never handed out again.
        const auto second = Profile::normal(std::nullopt, {}, {first.id});
        QVERIFY(second.id != first.id);
        QCOMPARE(second.label, std::optional<QString>());
    }

    void lookup()
    {
        // The id "a" occurs twice with different labels, to show that the first match in list
        // order is returned.
        const QList<Profile> profiles{{.id = QStringLiteral("a"), .label = QStringLiteral("1")},
                                      {.id = QStringLiteral("b")},
                                      {.id = QStringLiteral("a"), .label = QStringLiteral("2")}};
        QCOMPARE(ProfilesExt::getProfile(profiles, QStringLiteral("a"))->label, std::optional<QString>(QStringLiteral("1")));
        // Ids are compared case-sensitively: "A" does not find "a".
        QVERIFY(!ProfilesExt::getProfile(profiles, QStringLiteral("A")));
        QVERIFY(!ProfilesExt::getProfile(profiles, std::nullopt));
        QVERIFY(!ProfilesExt::getProfile({}, QStringLiteral("a")));
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
