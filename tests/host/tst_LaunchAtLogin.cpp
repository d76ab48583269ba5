/*
 * Joins the library's autostart switch to the host's handler over one method channel and checks
 * both the resulting desktop entry and the exact calls made on the way. The switch is
 * asynchronous, so each test blocks on its task until it has finished. A rig records the method
 * names in order, which shows when the switch only asks and when it also sets. The last test
 * replaces the host with a handler that gives unusable answers.
 */
#include "bridge/AutoLaunch.h"
#include "host/HostShell.h"
#include "host/XdgAutostart.h"
#include "system/TaskWait.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {
// A task without a value, as one with a value for the test's waiter.
QCoro::Task<bool> settled(QCoro::Task<>&& pending)
{
    QCoro::Task<> task = std::move(pending); // taken before the first suspension
    co_await task;
    co_return true;
}
// Blocks until the task is done. An exception in the task passes through the co_await in
// settled(), which the error test relies on.
void finish(QCoro::Task<>&& task)
{
    orvtest::wait(settled(std::move(task)));
}
} // namespace

// The library's switch talks to the host's handler over one channel, as in the program.
class tst_LaunchAtLogin : public QObject {
    Q_OBJECT

    struct Rig {
        // Members are built in this order: autostart needs the folder's path and launch needs the
        // channel. The handler captures this, so a Rig must not be moved.
        QTemporaryDir folder;
        host::XdgAutostart autostart{u"/opt/Orvane Apps/Orvane"_s, folder.path()};
        MethodChannel channel{AutoLaunch::kChannel};
        QStringList methods;
        AutoLaunch launch{channel};
        Rig()
        {
            channel.setMethodCallHandler([this](const MethodCall& call) {
                methods.append(call.method);
                return host::HostShell::handleLaunchAtStartup(autostart, call);
            });
        }
    };

private slots:
    void roundTripsThroughTheAutostartEntry()
    {
        Rig rig;
        QVERIFY(!orvtest::wait(rig.launch.isEnable()));
        finish(rig.launch.updateStatus(true));
        QVERIFY(QFile::exists(rig.autostart.entryPath()));
        QVERIFY(orvtest::wait(rig.launch.isEnable()));
        finish(rig.launch.updateStatus(false));
        QVERIFY(!QFile::exists(rig.autostart.entryPath()));
        QVERIFY(!orvtest::wait(rig.launch.isEnable()));
    }

    // One question is enough when the state already matches, both through updateStatus() and
    // through enable() directly; a set call would rewrite the entry for nothing.
    void noSwitchWhenTheHostAlreadyAgrees()
    {
        Rig rig;
        QVERIFY(rig.autostart.setEnabled(true));
        finish(rig.launch.updateStatus(true));
        QCOMPARE(rig.methods, QStringList{AutoLaunch::kIsEnabled});
        rig.methods.clear();
        orvtest::wait(rig.launch.enable());
        QCOMPARE(rig.methods, QStringList{AutoLaunch::kIsEnabled});
    }

    void switchAsksFirst()
    {
        Rig rig;
        finish(rig.launch.updateStatus(true));
        // updateStatus asks, then enable asks again before it switches.
        QCOMPARE(rig.methods, QStringList({AutoLaunch::kIsEnabled, AutoLaunch::kIsEnabled, AutoLaunch::kSetEnabled}));
    }

    void nullOrMissingAnswerIsAnError_data()
    {
        QTest::addColumn<int>("reply"); // 0 null success, 1 not implemented, 2 error
        QTest::newRow("null") << 0;
        QTest::newRow("not implemented") << 1;
        QTest::newRow("error") << 2;
    }
    void nullOrMissingAnswerIsAnError()
    {
        QFETCH(int, reply);
        MethodChannel channel(AutoLaunch::kChannel);
        // A success without a value must not be read as "off": isEnable() has to throw for it just
        // as for the two failures.
        channel.setMethodCallHandler([reply](const MethodCall&) {
            if (reply == 0)
                return MethodReply::success();
            if (reply == 1)
                return MethodReply::notImplemented();
            return MethodReply::error(u"E"_s, u"broken"_s);
        });
        AutoLaunch launch(channel);
        QVERIFY_THROWS_EXCEPTION(AutoLaunchError, orvtest::wait(launch.isEnable()));
        // updateStatus() starts with the same question, so the bad answer surfaces here too.
        QVERIFY_THROWS_EXCEPTION(AutoLaunchError, finish(launch.updateStatus(true)));
    }
};

QTEST_MAIN(tst_LaunchAtLogin)
#include "tst_LaunchAtLogin.moc"
