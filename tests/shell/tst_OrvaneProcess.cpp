// The Orvane program as the user starts it: it binds its socket, starts our core, shows its
// window at the saved size, and on SIGTERM runs its exit sequence and ends with code 0. Started
// again while it runs with its window hidden, the second copy leaves at once and the first one's
// window comes forward.
#include "shell/RendererChoice.h"
#include "support/BuildPath.h"
#include "support/ClientSeed.h"
#include "support/ProcessTree.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using orvtest::commandLine;

class tst_OrvaneProcess : public QObject {
    Q_OBJECT

    // A home of the test's own with these stored settings (the window 760 by 620), and the
    // program's environment over it.
    static QProcessEnvironment prepareHome(const QTemporaryDir& home, QJsonObject settings)
    {
        for (const char* sub : {"data/Orvane", "config", "runtime"})
            if (!QDir().mkpath(home.filePath(QString::fromLatin1(sub))))
                return {};
        QFile::setPermissions(home.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings.insert(u"windowProps"_s, QJsonObject { { u"width"_s, 760 }, { u"height"_s, 620 } });
        // Every address of the deployment on a closed local port: nothing leaves the machine.
        const QString closed = u"http://127.0.0.1:9"_s;
        const QString deployment = home.filePath(u"deployment.json"_s);
        if (!orvtest::storeSettings(home.filePath(u"data/Orvane/shared_preferences.json"_s), settings)
            || !orvtest::writeDeployment(deployment, orvtest::demoPanelDeployment(closed, { closed })))
            return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ORVANE_DEPLOYMENT"_s, deployment);
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
        env.remove(u"QT_QPA_PLATFORM"_s);
        return env;
    }
    static void start(QProcess& orvane, const QProcessEnvironment& env)
    {
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedChannels);
        orvane.start(orv::buildPath(ORV_BIN_DIR "/Orvane"), {});
    }
    // A failing check must not leave the program and its core behind.
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                p.waitForFinished(orv::test::scaled(20000));
            }
        }
    };

    // The program's main window as the X server has it: the largest window named Orvane (the
    // toolkit keeps small helper windows too), its size and whether it is mapped and viewable.
    struct ShownWindow {
        QSize size;
        bool viewable = false;
    };
    static ShownWindow mainWindow()
    {
        QProcess info;
        info.start(u"xwininfo"_s, { u"-root"_s, u"-tree"_s });
        info.waitForFinished(orv::test::scaled(5000));
        QString id;
        QSize best;
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        const QRegularExpression line(u"^\\s*(0x[0-9a-f]+) \"Orvane\".*\\s(\\d+)x(\\d+)[+-]"_s);
        for (const QString& row : text.split(u'\n')) {
            const auto m = line.match(row);
            if (!m.hasMatch())
                continue;
            const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
            if (size.width() * size.height() > best.width() * best.height()) {
                best = size;
                id = m.captured(1);
            }
        }
        if (id.isEmpty())
            return {};
        QProcess state;
        state.start(u"xwininfo"_s, { u"-id"_s, id });
        state.waitForFinished(orv::test::scaled(5000));
        return { best, state.readAllStandardOutput().contains("Map State: IsViewable") };
    }

private slots:
    void startsAndEndsOnSigterm()
    {
        QTemporaryDir home;
        orvtest::FakeTools tools;
        const QProcessEnvironment env = prepareHome(home, {});
        QVERIFY(!env.isEmpty());
        QProcess orvane;
        start(orvane, env);
        QVERIFY(orvane.waitForStarted());
        Stop stop { orvane };

        qint64 core = 0;
        QTRY_VERIFY_WITH_TIMEOUT((core = orvtest::coreChild(orvane.processId())) > 0, 60000);
        const QStringList coreArgs = commandLine(core);
        QCOMPARE(coreArgs.size(), 2);
        QVERIFY(coreArgs.at(0).endsWith(u"/TarnvikCore"_s));
        const QString socket = coreArgs.at(1);
        QVERIFY(QRegularExpression(u"^/tmp/TarnvikCoreSocket_\\d{1,4}\\.sock$"_s).match(socket).hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);

        // The window shows at its saved size.
        QTRY_COMPARE_WITH_TIMEOUT(mainWindow().size, QSize(760, 620), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow().viewable, 20000);
        // Without a GPU the window is drawn without loading a GL driver.
        if (orv::softwareRendererByDefault()) { // the same environment as the program's
            QFile maps(u"/proc/%1/maps"_s.arg(orvane.processId()));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            const QByteArray mapped = maps.readAll();
            QVERIFY(!mapped.contains("_dri.so"));
            QVERIFY(!mapped.contains("libLLVM"));
        }

        QFile::remove(tools.logPath()); // what follows is the exit sequence's
        orvane.terminate(); // SIGTERM
        QVERIFY(orvane.waitForFinished(orv::test::scaled(30000)));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 0);
        QVERIFY(!QFile::exists(socket));
        QTRY_VERIFY_WITH_TIMEOUT(commandLine(core) != coreArgs, 10000); // the core is gone
        bool restored = false;
        for (const orvtest::Invocation& call : tools.log())
            restored = restored || call.tool.contains(u"networksetup"_s);
        QVERIFY(restored);
    }

    // Started with its window hidden (a silent launch; closing the window hides it the same way),
    // then launched again from the desktop: the second copy ends at once with code 0, and the
    // first one's window comes forward at its size.
    void secondLaunchBringsWindowForward()
    {
        QTemporaryDir home;
        orvtest::FakeTools tools;
        // Launch at login on: the start-up registers it just before it hides the window, which
        // tells the test that the start-up is done.
        const QProcessEnvironment env = prepareHome(home,
            QJsonObject {
                { u"appSetting"_s, QJsonObject { { u"silentLaunch"_s, true }, { u"autoLaunch"_s, true } } } });
        QVERIFY(!env.isEmpty());
        QProcess first;
        start(first, env);
        QVERIFY(first.waitForStarted());
        Stop stop { first };
        // Up, its core started and its link socket listening, the window not shown.
        QTRY_VERIFY_WITH_TIMEOUT(orvtest::coreChild(first.processId()) > 0, orv::test::scaled(60000));
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(home.filePath(u"runtime/orvane-links.sock"_s)), orv::test::scaled(20000));
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(home.filePath(u"config/autostart/orvane.desktop"_s)), orv::test::scaled(60000));
        QVERIFY(!mainWindow().viewable);

        QProcess second;
        start(second, env);
        QVERIFY(second.waitForStarted());
        Stop stopSecond { second };
        QVERIFY(second.waitForFinished(orv::test::scaled(30000)));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(mainWindow().viewable, orv::test::scaled(20000));
        QCOMPARE(mainWindow().size, QSize(760, 620));
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_MAIN(tst_OrvaneProcess)
#include "tst_OrvaneProcess.moc"
