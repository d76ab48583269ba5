// The Orvane program as the user starts it: it binds its socket, starts our core, shows its
// window at the saved size, and on SIGTERM runs its exit sequence and ends with code 0.
#include "shell/RendererChoice.h"
#include "support/BuildPath.h"
#include "support/ClientSeed.h"
#include "support/ProcessTree.h"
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

private slots:
    void startsAndEndsOnSigterm()
    {
        QTemporaryDir home;
        orvtest::FakeTools tools;
        for (const char* sub : {"data/Orvane", "config", "runtime"})
            QVERIFY(QDir().mkpath(home.filePath(QString::fromLatin1(sub))));
        QFile::setPermissions(home.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(orvtest::storeSettings(home.filePath(u"data/Orvane/shared_preferences.json"_s),
                                       QJsonObject{{u"windowProps"_s, QJsonObject{{u"width"_s, 760}, {u"height"_s, 620}}}}));

        // Every address of the deployment on a closed local port: nothing leaves the machine.
        const QString closed = u"http://127.0.0.1:9"_s;
        const QString deployment = home.filePath(u"deployment.json"_s);
        QVERIFY(orvtest::writeDeployment(deployment, orvtest::demoPanelDeployment(closed, {closed})));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ORVANE_DEPLOYMENT"_s, deployment);
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
        env.remove(u"QT_QPA_PLATFORM"_s);
        QProcess orvane;
        orvane.setProcessEnvironment(env);
        orvane.setProcessChannelMode(QProcess::ForwardedChannels);
        orvane.start(orv::buildPath(ORV_BIN_DIR "/Orvane"), {});
        QVERIFY(orvane.waitForStarted());
        // A failing check must not leave the program and its core behind.
        struct Stop {
            QProcess& p;
            ~Stop()
            {
                if (p.state() != QProcess::NotRunning) {
                    p.terminate();
                    p.waitForFinished(20000);
                }
            }
        } stop{orvane};

        qint64 core = 0;
        QTRY_VERIFY_WITH_TIMEOUT((core = orvtest::coreChild(orvane.processId())) > 0, 60000);
        const QStringList coreArgs = commandLine(core);
        QCOMPARE(coreArgs.size(), 2);
        QVERIFY(coreArgs.at(0).endsWith(u"/TarnvikCore"_s));
        const QString socket = coreArgs.at(1);
        QVERIFY(QRegularExpression(u"^/tmp/TarnvikCoreSocket_\\d{1,4}\\.sock$"_s).match(socket).hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);

        // The window shows at its saved size.
        auto windowSize = [] {
            // The largest window named Orvane: the toolkit keeps small helper windows too.
            QProcess info;
            info.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
            info.waitForFinished(5000);
            QSize best;
            const QString text = QString::fromUtf8(info.readAllStandardOutput());
            const QRegularExpression line(u"\"Orvane\".*\\s(\\d+)x(\\d+)[+-]"_s);
            for (const QString& row : text.split(u'\n')) {
                const auto m = line.match(row);
                if (!m.hasMatch())
                    continue;
                const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
                if (size.width() * size.height() > best.width() * best.height())
                    best = size;
            }
            return best;
        };
        QTRY_COMPARE_WITH_TIMEOUT(windowSize(), QSize(760, 620), 60000);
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
        QVERIFY(orvane.waitForFinished(30000));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 0);
        QVERIFY(!QFile::exists(socket));
        QTRY_VERIFY_WITH_TIMEOUT(commandLine(core) != coreArgs, 10000); // the core is gone
        bool restored = false;
        for (const orvtest::Invocation& call : tools.log())
            restored = restored || call.tool.contains(u"networksetup"_s);
        QVERIFY(restored);
    }
};

QTEST_MAIN(tst_OrvaneProcess)
#include "tst_OrvaneProcess.moc"
