/*
 * Checks the paths built under one home folder, the rule that decides which profile ids may become
 * part of a path, and the lock that admits one holder. The path tests build an AppPath on a given
 * folder and compare its strings, while the id rows go through both the check and the path
 * builders. The lock test lets two lock objects and a child process compete for the same file.
 */
#include "support/BuildPath.h"
#include "bridge/AppPath.h"
#include "bridge/SingleInstanceLock.h"
#include "support/TestTime.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orv;
using namespace Qt::StringLiterals;

class TestDataPaths : public QObject {
    Q_OBJECT

private slots:
    void paths()
    {
        QTemporaryDir root;
        // Nothing here creates this folder, so its existence below shows that AppPath made it.
        const QString home = root.filePath(u"support"_s);
        AppPath path(home, root.filePath(u"dl"_s));
        QCOMPARE(path.homeDirPath(), home);
        QVERIFY(QDir(home).exists());
        QCOMPARE(path.getProfilePath(u"1700000000000000abcdefgh"_s), home + u"/profiles/1700000000000000abcdefgh.yaml"_s);
        QCOMPARE(path.getProvidersPath(u"abc"_s), home + u"/profiles/providers/abc"_s);
        QCOMPARE(path.sharedPreferencesPath(), home + u"/shared_preferences.json"_s);
        QCOMPARE(path.lockFilePath(), home + u"/TarnvikCore.lock"_s);
        QCOMPARE(path.downloadDirPath(), root.filePath(u"dl"_s));
        QCOMPARE(AppPath::corePath(), AppPath::executableDirPath() + u"/TarnvikCore"_s);
        QCOMPARE(AppPath::executableDirPath(), QDir(orv::buildPath(ORV_BIN_DIR)).canonicalPath());
    }

    void platformHomeIsTheAppDataFolder()
    {
        // Must come before the AppPath: test mode redirects the standard locations, which keeps
        // the run out of the user's real data folder.
        QStandardPaths::setTestModeEnabled(true);
        AppPath path;
        QCOMPARE(path.homeDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }

    void profileIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("generated id") << u"1700000000000000abcdefgh"_s << true;
        QTest::newRow("dash and underscore") << u"a-b_c"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("parent folder") << u"../../etc/passwd"_s << false;
        QTest::newRow("dot dot") << u".."_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("absolute") << u"/tmp/x"_s << false;
        QTest::newRow("nul") << u"a"_s + QChar(0) + u"b"_s << false;
        // The letters themselves are allowed, so 129 of them are refused for length alone.
        QTest::newRow("too long") << QString(129, u'a') << false;
    }

    void profileIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        AppPath path(QDir::tempPath());
        QCOMPARE(AppPath::isValidProfileId(id), valid);
        if (valid) {
            QVERIFY(path.getProfilePath(id).endsWith(id + u".yaml"_s));
        } else {
            // Both builders refuse a bad id themselves, so a caller that skipped the check still
            // gets no path.
            QVERIFY_THROWS_EXCEPTION(InvalidProfileId, path.getProfilePath(id));
            QVERIFY_THROWS_EXCEPTION(InvalidProfileId, path.getProvidersPath(id));
        }
    }

    void singleInstanceLock()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"TarnvikCore.lock"_s);
        SingleInstanceLock first;
        QVERIFY(first.acquire(file));
        QVERIFY(first.acquire(file)); // held already
        SingleInstanceLock second;
        // The lock belongs to the object, not to the process: a second object is refused even
        // here.
        QVERIFY(!second.acquire(file));

        // Another process cannot take it either, and is told at once.
        QProcess other;
        // flock exits with 1 when the lock is taken; had it got the lock, it would run true and
        // exit with 0.
        other.start(u"flock"_s, {u"--nonblock"_s, file, u"true"_s});
        QVERIFY(other.waitForFinished(orv::test::scaled(5000)));
        QCOMPARE(other.exitCode(), 1);
    }

    void lockFileThatCannotBeOpened()
    {
        SingleInstanceLock lock;
        QVERIFY(!lock.acquire(u"/nonexistent-folder/TarnvikCore.lock"_s));
        QVERIFY(!lock.isHeld());
    }
};

QTEST_GUILESS_MAIN(TestDataPaths)
#include "tst_DataPaths.moc"
