/*
 * Runs the desktop host inside a real Qt event loop and checks what comes out of each end. Quit
 * requests and POSIX signals must reach the library as method calls, the autostart channel must
 * create and remove a desktop entry, and a second launch must bring hidden windows back. A
 * recorder sits at the library's end of the link and keeps the calls as plain "channel:method"
 * strings. Tests that write an entry use a temporary folder of their own, so no entry leaks into
 * the next test, and two of them decode the Exec line again to compare the path it names.
 */
#include "host/HostShell.h"
#include "host/XdgAutostart.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>

using namespace Qt::StringLiterals;
using orv::HostLink;
using orv::MethodCall;
using orv::MethodReply;
using orv::host::HostShell;
using orv::host::XdgAutostart;

namespace {

// Undoes the file's own string escaping, then the Exec quoting of one argument.
QString execArgument(const QString& entry)
{
    // The last Exec line wins. Without one the value stays empty, fails the quote check below and
    // gives an empty result.
    QString value;
    for (const QString& line : entry.split(u'\n'))
        if (line.startsWith(u"Exec="_s))
            value = line.mid(5);
    // The file's escaping is the outer layer, so it has to come off first: four backslashes in the
    // file become two here and one after the quoting loop. An unknown escape yields the character
    // itself, and a lone backslash at the very end is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == u's' ? u' ' : n == u'n' ? u'\n' : n == u't' ? u'\t' : n;
        } else {
            unescaped += value[i];
        }
    }
    // A literal percent sign is doubled in an Exec value because a single one starts a field code,
    // so 100%%u in the entry stands for 100%u in the path.
    unescaped.replace(u"%%"_s, u"%"_s);
    // An unquoted value is rejected even if it would be valid in an entry. The empty result cannot
    // equal any of the paths tested.
    if (!unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return {};
    const QString inner = unescaped.mid(1, unescaped.size() - 2);
    QString arg;
    // Inside the quotes a backslash makes the next character literal, whatever it is.
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size())
            arg += inner[++i];
        else if (inner[i] == u'"')
            return {}; // an unescaped quote would end the argument early
        else
            arg += inner[i];
    }
    return arg;
}

// Stands in for the library and answers each call with an empty success. The callback captures
// this, so a Recorder must stay at its address while the link is in use; the tests declare it
// before the shell, which is therefore destroyed first.
struct Recorder {
    HostLink link;
    QStringList calls;
    Recorder()
    {
        link.callApp = [this](const QString& channel, const MethodCall& call) {
            calls.append(channel + u':' + call.method);
            return MethodReply::success();
        };
    }
};

} // namespace

class tst_HostShell : public QObject {
    Q_OBJECT

private slots:
    // The quits are posted instead of called directly because quitting has no effect before exec()
    // runs. The final exit is posted from within that callback, so it comes in a later turn, after
    // both requests have had their chance to end the loop.
    void toolkitQuitIsReportedNotObeyed()
    {
        Recorder r;
        HostShell shell(*qGuiApp, r.link, XdgAutostart(u"/opt/orvane/Orvane"_s, dir.path()));
        QTimer::singleShot(0, qApp, [] {
            // Two quit requests of the toolkit (a Quit command, the session's end), then the
            // library's own exit.
            QCoreApplication::quit();
            QCoreApplication::quit();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
        });
        // An obeyed quit would end the loop with code 0, so 7 shows that only the explicit exit
        // got through.
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(r.calls, QStringList({u"window_ext:shouldTerminate"_s, u"window_ext:shouldTerminate"_s}));
    }

    // The repeated SIGTERM checks that two equal signals are not merged into one request, and the
    // mixed row that different ones are not either.
    void signalsBecomeOneRequestEach_data()
    {
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("two in a row") << QList<int>{SIGTERM, SIGTERM};
        QTest::newRow("mixed") << QList<int>{SIGHUP, SIGINT, SIGTERM};
    }
    void signalsBecomeOneRequestEach()
    {
        QFETCH(QList<int>, sent);
        Recorder r;
        HostShell shell(*qGuiApp, r.link, XdgAutostart(u"/opt/orvane/Orvane"_s, dir.path()));
        // raise() returns only after the handler has run, so the shell must have installed its
        // handlers by now; the default action of these signals would end the test process.
        for (const int s : sent)
            ::raise(s);
        // Polling keeps the event loop turning, so the check holds whether requests are counted at
        // once or in a later turn.
        QTRY_COMPARE(shell.quitRequestCount(), int(sent.size()));
        QCOMPARE(r.calls.size(), sent.size());
        for (const QString& call : std::as_const(r.calls))
            QCOMPARE(call, u"window_ext:shouldTerminate"_s);
    }

    // The request is still counted although nobody can be told, so quitRequestCount() measures
    // requests received, not calls delivered.
    void requestBeforeTheLibraryListensIsDropped()
    {
        HostLink link; // nothing installed on the library side yet
        HostShell shell(*qGuiApp, link, XdgAutostart(u"/opt/orvane/Orvane"_s, dir.path()));
        ::raise(SIGTERM);
        QTRY_COMPARE(shell.quitRequestCount(), 1);
    }

    void closingTheLastWindowKeepsRunning()
    {
        Recorder r;
        HostShell shell(*qGuiApp, r.link, XdgAutostart(u"/opt/orvane/Orvane"_s, dir.path()));
        QWindow window;
        window.resize(200, 200);
        window.show();
        // Closing and exiting happen in separate turns. If the last closed window ended the
        // application, exec() would return 0 before the exit with 3 is reached.
        QTimer::singleShot(0, qApp, [&window] {
            window.close();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
        });
        QCOMPARE(QCoreApplication::exec(), 3);
        // Closing a window must not be passed on as a request to terminate either.
        QVERIFY(r.calls.isEmpty());
    }

    // The handler is static and works on the autostart object it is given, so no shell or link is
    // needed here.
    void launchAtStartupChannel()
    {
        QTemporaryDir folder;
        XdgAutostart autostart(u"/opt/orvane/Orvane"_s, folder.path());
        auto call = [&](const QString& method, const QVariant& args = {}) {
            return HostShell::handleLaunchAtStartup(autostart, MethodCall{method, args});
        };
        MethodReply reply = call(u"launchAtStartupIsEnabled"_s);
        QCOMPARE(reply.kind, MethodReply::Kind::success);
        QCOMPARE(reply.value, QVariant(false));

        reply = call(u"launchAtStartupSetEnabled"_s, QVariantMap{{u"setEnabledValue"_s, true}});
        QCOMPARE(reply.kind, MethodReply::Kind::success);
        QVERIFY(reply.value.isNull());
        QCOMPARE(call(u"launchAtStartupIsEnabled"_s).value, QVariant(true));
        QVERIFY(QFile::exists(folder.filePath(u"orvane.desktop"_s)));

        // Without arguments, with arguments that are no map, or a value that is no flag:
        // nothing changes, and the reply is still the empty success.
        for (const QVariant& args : {QVariant(), QVariant(u"x"_s), QVariant(QVariantMap{{u"setEnabledValue"_s, u"no"_s}}),
                                     QVariant(QVariantMap{{u"other"_s, false}})}) {
            // The entry is switched on at this point, so a malformed request taken for false would
            // show up as a lost entry.
            reply = call(u"launchAtStartupSetEnabled"_s, args);
            QCOMPARE(reply.kind, MethodReply::Kind::success);
            QVERIFY(reply.value.isNull());
            QCOMPARE(call(u"launchAtStartupIsEnabled"_s).value, QVariant(true));
        }

        reply = call(u"launchAtStartupSetEnabled"_s, QVariantMap{{u"setEnabledValue"_s, false}});
        QCOMPARE(reply.kind, MethodReply::Kind::success);
        QCOMPARE(call(u"launchAtStartupIsEnabled"_s).value, QVariant(false));
        QVERIFY(!QFile::exists(folder.filePath(u"orvane.desktop"_s)));

        // Method names are matched whole and with their case.
        QCOMPARE(call(u"LaunchAtStartupIsEnabled"_s).kind, MethodReply::Kind::notImplemented);
        QCOMPARE(call(u"launchAtStartup"_s).kind, MethodReply::Kind::notImplemented);
    }

    void hiddenOrSwitchedOffEntryCountsAsOff_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray() << true;
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << false;
        QTest::newRow("gnome off") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
        // The extra text follows Exec=/x, so this row and the next hold two Exec lines. The result
        // must be off although the first line still names the right program.
        QTest::newRow("another program") << QByteArray("Exec=/opt/old/Orvane\n") << false;
        QTest::newRow("no exec at all") << QByteArray("Exec=\n") << false;
    }
    void hiddenOrSwitchedOffEntryCountsAsOff()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, enabled);
        QTemporaryDir folder;
        QFile file(folder.filePath(u"orvane.desktop"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The path is written without quotes here, and the plain row expects isEnabled() to accept
        // that form as well as the quoted one that setEnabled() writes.
        file.write("[Desktop Entry]\nType=Application\nExec=/x\n" + extra);
        file.close();
        QCOMPARE(XdgAutostart(u"/x"_s, folder.path()).isEnabled(), enabled);
    }

    void execNamesTheExecutableExactly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << u"/usr/bin/Orvane"_s;
        QTest::newRow("spaces") << u"/home/a b/My Apps/Orvane"_s;
        // Double quote, dollar and backtick keep a special meaning inside a quoted Exec argument,
        // so each needs a backslash.
        QTest::newRow("quote and dollar") << u"/tmp/\"q\"/$HOME/`x`/Orvane"_s;
        QTest::newRow("backslash and percent") << u"/tmp/back\\slash/100%u/Orvane"_s;
        QTest::newRow("non-ascii") << u"/home/ü/程序/Orvane"_s;
    }
    void execNamesTheExecutableExactly()
    {
        QFETCH(QString, path);
        QTemporaryDir folder;
        XdgAutostart autostart(path, folder.path());
        QVERIFY(autostart.setEnabled(true));
        QFile file(autostart.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(execArgument(QString::fromUtf8(file.readAll())), path);
        // Reading must undo the same escaping as writing, or an entry just written for a path with
        // special characters would count as another program's.
        QVERIFY(autostart.isEnabled());
    }

    // An entry left by an install elsewhere is reported as off and rewritten when enabled.
    void entryOfAnotherPathIsRewritten()
    {
        QTemporaryDir folder;
        XdgAutostart old(u"/opt/old place/Orvane"_s, folder.path());
        QVERIFY(old.setEnabled(true));
        QVERIFY(old.isEnabled());
        XdgAutostart current(u"/usr/bin/Orvane"_s, folder.path());
        QVERIFY(!current.isEnabled());
        QVERIFY(current.setEnabled(true));
        QVERIFY(current.isEnabled());
        // Both objects share one folder and so one entry, which can name only one path: enabling
        // the current path turns the old one off.
        QVERIFY(!old.isEnabled());
        QFile file(current.entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(execArgument(QString::fromUtf8(file.readAll())), u"/usr/bin/Orvane"_s);
    }

    // Written out as it is, the part after the break would become an Exec line of its own. The
    // path is refused, and no enabled entry results.
    void pathWithLineBreakIsNotRegistered()
    {
        QTemporaryDir folder;
        XdgAutostart autostart(u"/tmp/a\nExec=/bin/evil"_s, folder.path());
        QVERIFY(!autostart.setEnabled(true));
        QVERIFY(!autostart.isEnabled());
    }

    void reopenShowsHiddenWindows()
    {
        QWindow a;
        QWindow b;
        a.resize(100, 100);
        b.resize(100, 100);
        b.show();
        // The flag tells whether a window is already visible. The call returns true in both cases,
        // so the result does not say whether a window was shown.
        QVERIFY(HostShell::handleReopen(true, {&a, &b}));
        QVERIFY(!a.isVisible()); // a window is visible: nothing changes
        b.hide();
        QVERIFY(HostShell::handleReopen(false, {&a, &b}));
        QVERIFY(a.isVisible());
        QVERIFY(b.isVisible());
    }

    // A launch from the desktop brings back the program's windows, not the menus and tool tips
    // it keeps hidden; a minimised window counts as hidden and comes back restored.
    void reopenShowsProgramWindowsOnly()
    {
        QWindow main;
        QWindow menu;
        main.resize(100, 100);
        menu.setFlags(Qt::Popup);
        menu.resize(50, 50);
        QVERIFY(HostShell::programWindows().contains(&main));
        QVERIFY(!HostShell::programWindows().contains(&menu));
        QVERIFY(HostShell::handleReopen());
        QVERIFY(main.isVisible());
        QVERIFY(!menu.isVisible());
        // A minimised window can still report itself as visible, so the state flag is checked
        // instead of isVisible().
        main.setWindowStates(Qt::WindowMinimized);
        QVERIFY(HostShell::handleReopen());
        QVERIFY(!main.windowStates().testFlag(Qt::WindowMinimized));
    }

private:
    // Shared by the shells of the signal and quit tests, which need a folder to be constructed but
    // never switch autostart.
    QTemporaryDir dir;
};

// Creates the GUI application object that the shells take as qGuiApp and that the windows need.
QTEST_MAIN(tst_HostShell)
#include "tst_HostShell.moc"
