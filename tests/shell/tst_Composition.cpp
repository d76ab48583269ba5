// The whole client in this process, as the host runs it: the lock, the core link with the real
// core, the settings, the window at its saved size, the close button with minimise-on-exit, a
// second copy of the program, and SIGTERM through the host to the exit sequence.
#include "support/BuildPath.h"
#include "support/WholeClient.h"
#include "shell/Composition.h"
#include "shell/Window.h"
#include "support/ClientHome.h"
#include "system/FakeTools.h"

#include "bridge/ClashService.h"
#include "support/TestTime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using namespace orv;

class tst_Composition : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;

    QString prefsPath() const { return home.preferencesPath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();

        // The saved window size.
        QVERIFY(orvtest::storeSettings(home, QJsonObject{{u"windowProps"_s, QJsonObject{{u"width"_s, 720}, {u"height"_s, 640}}}}));
    }

    void startsRunsAndExits()
    {
        orvtest::WholeClient client(home);
        Composition& composition = client.composition;
        ClashService& core = client.core.service();

        QStringList failures;
        QString socketPath;
        qint64 corePid = 0;
        int stage = 0;
        int polls = 0;
        auto fail = [&](const QString& why) {
            failures.append(why);
            QCoreApplication::exit(99);
        };
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (++polls > orv::test::scaled(600)) // a bound so a broken start ends the test, not a time check
                return fail(u"stuck at stage %1"_s.arg(stage));
            QQuickWindow* window = composition.rootWindow();
            switch (stage) {
            case 0: // the core runs on our socket and the window shows at its saved size
                if (!window || !window->isVisible() || !core.isConnected())
                    return;
                socketPath = core.socketPath();
                corePid = core.corePid();
                if (!QFile::exists(socketPath) || corePid <= 0)
                    return fail(u"no socket or core"_s);
                if (window->size() != QSize(720, 640))
                    return fail(u"window size %1x%2"_s.arg(window->width()).arg(window->height()));
                if (window->minimumSize() != QSize(380, 500))
                    return fail(u"minimum size"_s);
                window->close(); // minimise-on-exit is on: the window only hides
                stage = 1;
                return;
            case 1: {
                if (window->isVisible())
                    return;
                // A second copy of the program leaves at once, silently, and leaves ours alone.
                QProcess second;
                second.start(orv::buildPath(ORV_BIN_DIR "/Orvane"), {});
                if (!second.waitForFinished(orv::test::scaled(30000)))
                    return fail(u"the second copy keeps running"_s);
                if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0)
                    return fail(u"the second copy ended with %1"_s.arg(second.exitCode()));
                const QByteArray said = second.readAllStandardOutput() + second.readAllStandardError();
                if (said.contains("[Client]"))
                    return fail(u"the second copy said: "_s + QString::fromUtf8(said));
                if (!QFile::exists(socketPath) || core.corePid() != corePid || !core.isConnected())
                    return fail(u"the second copy touched the first one's core or socket"_s);
                stage = 2;
                QFile::remove(tools->logPath()); // what follows is the exit sequence's
                ::raise(SIGTERM); // through the host: one "shouldTerminate"
                return;
            }
            default:
                return;
            }
        });
        poll.start();
        const int code = composition.exec();
        poll.stop();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
        QCOMPARE(code, 0);
        QCOMPARE(client.shell.quitRequestCount(), 1);

        // The exit sequence: socket file removed, core stopped, system proxy restored, settings saved.
        QVERIFY(!QFile::exists(socketPath));
        auto coreAlive = [corePid] {
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(corePid));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("TarnvikCore");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!coreAlive(), 10000);
        bool restored = false;
        for (const orvtest::Invocation& call : tools->log())
            if (call.tool.contains(u"networksetup"_s))
                restored = true;
        QVERIFY(restored);
        QFile prefs(prefsPath());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(prefs.readAll()).object();
        const QJsonObject config = QJsonDocument::fromJson(stored.value(u"config"_s).toString().toUtf8()).object();
        QVERIFY(config.contains(u"appSetting"_s)); // the whole record was written
        QCOMPARE(config.value(u"windowProps"_s).toObject().value(u"width"_s).toDouble(), 720.0);
    }
};

QTEST_MAIN(tst_Composition)
#include "tst_Composition.moc"
