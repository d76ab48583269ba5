// The backup archive: "config.json" in UTF-8, folders named relative to the base at every
// depth, links skipped, and a round trip through the ZIP form (also read by Python's zipfile).

#include "bridge/ArchiveExt.h"
#include "support/TestTime.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;

namespace {
// Missing parent folders are made first, so callers can name nested paths directly. QVERIFY
// returns from this helper alone: a failed open marks the test failed, but the caller runs on. The
// file is flushed and closed when f goes out of scope, so the bytes can be read once the call
// returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestArchiveExt : public QObject {
    Q_OBJECT

private slots:
    void configEntryIsUtf8()
    {
        Archive archive;
        // The label is 10 characters but 21 bytes in UTF-8, which makes the dumped text 28
        // characters and 39 bytes. A size taken from the character count would cut the entry
        // short, and plain ASCII would not show it.
        const Json config = {{"label", "订阅 Профиль"}, {"n", 1}};
        ArchiveExt::add(archive, config);
        QCOMPARE(archive.entries().size(), 1);
        const Archive::Entry& entry = archive.entries().first();
        QCOMPARE(entry.name, QStringLiteral("config.json"));
        const std::string expected = config.dump();
        QCOMPARE(entry.bytes.size(), qsizetype(expected.size()));
        QVERIFY(entry.bytes.size() > QString::fromStdString(expected).size()); // bytes, not characters

        // A standard unzip tool extracts it intact.
        QTemporaryDir dir;
        const QString zipPath = dir.filePath(QStringLiteral("backup.zip"));
        writeFile(zipPath, archive.encode());
        QProcess python;
        // The script writes to stdout.buffer, so the locale's encoding cannot alter the bytes, and
        // takes the path as an argument, so it needs no quoting. Without python3 the wait returns
        // false and the test fails.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
                                     ".read('config.json'))"),
                      zipPath});
        QVERIFY(python.waitForFinished(orv::test::scaled(30000)));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(python.readAllStandardOutput(), QByteArray::fromStdString(expected));
    }

    void folderRoundTrip()
    {
        QTemporaryDir home;
        const QString profiles = home.filePath(QStringLiteral("profiles"));
        writeFile(profiles + QStringLiteral("/a.yaml"), "a: 1\n");
        writeFile(profiles + QStringLiteral("/nested/b.yaml"), "b: 2\n");
        // The length is given because the text begins with a NUL: without it the array would be
        // empty.
        writeFile(profiles + QStringLiteral("/nested/deeper/c.yaml"), QByteArray("\0\1\2", 3));
        writeFile(profiles + QStringLiteral("/empty.yaml"), QByteArray());
        writeFile(home.filePath(QStringLiteral("outside.txt")), "not part of the backup");
        QVERIFY(QFile::link(home.filePath(QStringLiteral("outside.txt")), profiles + QStringLiteral("/link.yaml")));
        // This link leads back to a folder that holds profiles, so a walk that followed it would
        // go round again and also pick up outside.txt.
        QVERIFY(QFile::link(home.path(), profiles + QStringLiteral("/nested/loop")));

        Archive archive;
        ArchiveExt::add(archive, Json::object());
        ArchiveExt::addDirectoryToArchive(archive, profiles, home.path());
        QStringList names;
        for (const auto& e : archive.entries())
            names.append(e.name);
        // The comparison covers order as well as names, and expects the empty file to be listed
        // too.
        QCOMPARE(names, (QStringList{QStringLiteral("config.json"), QStringLiteral("profiles/a.yaml"),
                                     QStringLiteral("profiles/empty.yaml"),
                                     QStringLiteral("profiles/nested/b.yaml"),
                                     QStringLiteral("profiles/nested/deeper/c.yaml")}));

        const Archive decoded = Archive::decode(archive.encode());
        QCOMPARE(decoded.entries(), archive.entries());
        QCOMPARE(decoded.find(QStringLiteral("profiles/nested/deeper/c.yaml"))->bytes, QByteArray("\0\1\2", 3));
    }

    void missingFolderFails()
    {
        QTemporaryDir home;
        Archive archive;
        QVERIFY_THROWS_EXCEPTION(ArchiveError, ArchiveExt::addDirectoryToArchive(
                                                   archive, home.filePath(QStringLiteral("profiles")), home.path()));
    }

    void damagedArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // Opens with the signature of a ZIP entry, so checking the first four bytes alone would
        // accept it.
        QTest::newRow("not a zip") << QByteArray("PK\3\4 but nothing after");
        Archive archive;
        archive.addFile(QStringLiteral("config.json"), QByteArray(4096, 'x'));
        // A ZIP's index is at its end, so the cut damages what a reader starts from while the
        // front still looks whole.
        QTest::newRow("cut short") << archive.encode().chopped(40);
    }
    void damagedArchive()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(ArchiveError, Archive::decode(bytes));
    }

    // No entries give zero bytes, which decode refuses in the "empty" row above, so an empty
    // archive does not survive a round trip.
    void emptyArchiveEncodesToNothing() { QVERIFY(Archive().encode().isEmpty()); }
};

QTEST_GUILESS_MAIN(TestArchiveExt)
#include "tst_ArchiveExt.moc"
