// Core authorisation against stand-in stat and osascript: the exact invocations, the
// authorisation test, and the quoting of hostile core paths in the administrator script.

#include "FakeTools.h"
#include "TaskWait.h"

#include "bridge/System.h"

#include <QCoreApplication>
#include <QOperatingSystemVersion>
#include <QTest>

using namespace orv;
using orvtest::FakeTools;
using orvtest::Invocation;

class TestSystem : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        tools = std::make_unique<FakeTools>();
        // Relative paths now resolve inside the tools' folder, which is where hostilePath() looks
        // for files that an escaped command would have created.
        QDir::setCurrent(tools->dir.path());
        // Reads the member at call time, so a test may change corePath after init().
        system().setCorePathSource([this] { return corePath; });
        corePath = QStringLiteral("/Applications/Orvane.app/Contents/MacOS/TarnvikCore");
    }
    void cleanup() { tools.reset(); }

    void statOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("authorised");
        QTest::newRow("authorised") << "root:admin -rwsr-sr-x" << true;
        QTest::newRow("trailing newline") << "root:admin -rwsr-sr-x\n" << true;
        // The set-user-ID bit is what counts; the set-group-ID bit may be missing.
        QTest::newRow("setuid only") << "root:admin -rwsr-xr-x" << true;
        QTest::newRow("group wheel") << "root:wheel -rwsr-sr-x" << false;
        QTest::newRow("no set-user-ID") << "root:admin -rwxr-xr-x" << false;
        // Has "rws", but in the group's triple. A plain search for those letters would accept it,
        // so the position matters.
        QTest::newRow("rws in the group only") << "root:admin -rwxrwsr-x" << false;
        // Write access for the group or for others rules the core out even with the right owner
        // and bits, since anyone with it could replace what runs as root.
        QTest::newRow("group may write") << "root:admin -rwsrwsr-x" << false;
        QTest::newRow("others may write") << "root:admin -rwsr-xrwx" << false;
        // Begins with "root:admin", so the group has to match as a whole and not as a prefix.
        QTest::newRow("longer group name") << "root:administrators -rwsr-sr-x" << false;
        QTest::newRow("other owner") << "user:admin -rwsr-sr-x" << false;
        // The part that is there looks right, but without the remaining letters the write bits are
        // unknown, so the answer is no.
        QTest::newRow("mode cut short") << "root:admin -rws" << false;
        QTest::newRow("missing file") << "" << false;
    }
    void statOutput()
    {
        QFETCH(QString, output);
        QFETCH(bool, authorised);
        QCOMPARE(System::isAuthorisedStatOutput(output), authorised);
    }

    void checkIsAdminRunsStat()
    {
        qputenv("ORV_FAKE_STAT", "root:admin -rwsr-sr-x\n");
        QVERIFY(orvtest::wait(system().checkIsAdmin()));
        // The format asks BSD stat for owner name, group name and symbolic mode, giving the
        // "root:admin -rwsr-sr-x" shape that statOutput() tests. The path is an argument of its
        // own and needs no quoting.
        const QList<Invocation> expected{
            {QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), corePath}}};
        QCOMPARE(tools->log(), expected);
    }

    void authorisedCoreNeedsNoPrompt()
    {
        qputenv("ORV_FAKE_STAT", "root:admin -rwsr-sr-x");
        QCOMPARE(orvtest::wait(system().authorizeCore()), AuthorizeCode::none);
        QCOMPARE(tools->log().size(), 1); // stat only, no osascript
    }

    void prompt_data()
    {
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<AuthorizeCode>("result");
        QTest::newRow("approved") << QByteArray("0") << AuthorizeCode::success;
        // A non-zero exit of osascript is reported as an error.
        QTest::newRow("cancelled") << QByteArray("1") << AuthorizeCode::error;
    }
    void prompt()
    {
        QFETCH(QByteArray, exitCode);
        QFETCH(AuthorizeCode, result);
        // The group is wheel instead of admin, so the first check fails and the prompt is reached.
        qputenv("ORV_FAKE_STAT", "root:wheel -rwsr-xr-x");
        qputenv("ORV_FAKE_OSASCRIPT_EXIT", exitCode);
        QCOMPARE(orvtest::wait(system().authorizeCore()), result);
        const QList<Invocation> log = tools->log();
        // One stat and one osascript: the result follows from the exit code, with no second stat
        // after the prompt.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[1].tool, QStringLiteral("osascript"));
        // The path sits in two layers of quotes: single quotes for the shell, inside an
        // AppleScript string in double quotes. This path needs no escaping, so the script can be
        // compared literally.
        QCOMPARE(log[1].args,
                 (QStringList{QStringLiteral("-e"),
                              QStringLiteral("do shell script \"chown root:admin '") + corePath
                                  + QStringLiteral("'; chmod +sx '") + corePath
                                  + QStringLiteral("'\" with administrator privileges")}));
    }

    // Tools that cannot be started give "not authorised" and an error, and the calls still finish.
    void missingTools()
    {
        qputenv("ORVANE_STAT", tools->dir.filePath(QStringLiteral("no-stat")).toUtf8());
        qputenv("ORVANE_OSASCRIPT", tools->dir.filePath(QStringLiteral("no-osascript")).toUtf8());
        QCOMPARE(orvtest::wait(system().checkIsAdmin()), false);
        QCOMPARE(orvtest::wait(system().authorizeCore()), AuthorizeCode::error);
        QVERIFY(tools->log().isEmpty());
    }

    void hostilePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "Tarnvik Core";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("double quote") << "say \"hi\"";
        // Ends in a backslash, which would swallow the closing quote if it were not escaped for
        // AppleScript.
        QTest::newRow("backslashes") << "a\\b\\\\c\\";
        QTest::newRow("dollar and semicolon") << "x; touch pwned; $(touch pwned2) `touch pwned3`";
        QTest::newRow("everything") << "'\"\\'$;\\\"'";
    }
    void hostilePath()
    {
        // The stand-in osascript unescapes the script's string and runs it with /bin/sh,
        // so the quoting is checked by the shell that would run it as root.
        QFETCH(QString, name);
        // The log lies in the same folder, but the name reaches the tools only as text in their
        // arguments.
        corePath = tools->dir.filePath(name);
        qputenv("ORV_FAKE_STAT", "root:wheel -rwxr-xr-x");
        qputenv("ORV_FAKE_ROOTBIN", orvtest::fixture(QStringLiteral("rootbin")).toUtf8());
        QCOMPARE(orvtest::wait(system().authorizeCore()), AuthorizeCode::success);
        const QList<Invocation> log = tools->log();
        // stat, osascript, then the chown and chmod that the shell started from the script.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0].args.last(), corePath);
        // The path must arrive as a single argument, character for character; a quoting slip would
        // split or alter it.
        QCOMPARE(log[2], (Invocation{QStringLiteral("chown"), {QStringLiteral("root:admin"), corePath}}));
        QCOMPARE(log[3], (Invocation{QStringLiteral("chmod"), {QStringLiteral("+sx"), corePath}}));
        // These are the files the "dollar and semicolon" row would create if any part of the name
        // ran as a command.
        for (const char* stray : {"pwned", "pwned2", "pwned3"})
            QVERIFY(!QFile::exists(tools->dir.filePath(QLatin1String(stray))));
    }

    void linuxAnswersAsAVersionWhoseWindowsKeepTheirTitleBar()
    {
        // Qt names no version of Linux; the answer is the last one whose windows draw no header
        // of the client's own (the shell draws one above 10).
        QCOMPARE(QOperatingSystemVersion::current().majorVersion(), -1);
        QCOMPARE(orvtest::wait(system().version()), 10);
    }

private:
    std::unique_ptr<FakeTools> tools;
    // Handed out by the source installed in init(), which sets it afresh for each test.
    QString corePath;
};

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_System.moc"
