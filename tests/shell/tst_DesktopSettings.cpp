// The whole client on a Linux desktop, against the demo panel with our core running: the system
// proxy switch points the desktop's own proxy settings at the core's mixed port (GNOME's through
// real gsettings on a keyfile backend in the test's home, on the test's own D-Bus session, and
// KDE's kioslaverc there through real kreadconfig5/kwriteconfig5) and, switched off in the
// window, when the proxy stops or when the client quits, gives back what the user had; where the
// desktop has no proxy settings the client can set, the window says so. The Orvane program
// killed while the desktop points at the core gives the user's settings back at its next start,
// and never takes its own values for the user's.
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/BuildPath.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/ProcessTree.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"

#include "app/Providers.h"
#include "l10n/AppLocalizations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

int waitMs()
{
    // Generous: each desktop key is one process of the desktop's own tools, a second or more
    // apiece on a busy machine; never a timing check.
    return orv::test::scaled(120000);
}

// One key of the desktop's settings as gsettings prints it ("'manual'", "3128").
QString gsetting(const QString& schema, const QString& key)
{
    QProcess tool;
    tool.start(u"gsettings"_s, { u"get"_s, schema, key });
    if (!tool.waitForFinished(waitMs()) || tool.exitCode() != 0)
        return u"<unread>"_s;
    return QString::fromUtf8(tool.readAllStandardOutput().trimmed());
}

bool setGsetting(const QString& schema, const QString& key, const QString& value)
{
    QProcess tool;
    tool.start(u"gsettings"_s, { u"set"_s, schema, key, value });
    return tool.waitForFinished(waitMs()) && tool.exitCode() == 0;
}

const QString kProxy = u"org.gnome.system.proxy"_s;
const QString kHttp = u"org.gnome.system.proxy.http"_s;
const QString kSocks = u"org.gnome.system.proxy.socks"_s;

// What the user had before the client: a proxy of their own and a bypass list.
const QList<std::array<QString, 3>> kUsers = {
    { kProxy, u"mode"_s, u"'auto'"_s },
    { kProxy, u"ignore-hosts"_s, u"['intranet.example', '10.0.0.0/8']"_s },
    { kProxy, u"autoconfig-url"_s, u"'http://wpad.example/proxy.pac'"_s },
    { kHttp, u"host"_s, u"'proxy.example'"_s },
    { kHttp, u"port"_s, u"3128"_s },
    { kSocks, u"host"_s, u"''"_s },
    { kSocks, u"port"_s, u"0"_s },
};

// KDE's: one key of kioslaverc's proxy group, empty when absent.
QString kdeSetting(const QString& key)
{
    QProcess tool;
    tool.start(u"kreadconfig5"_s, { u"--file"_s, u"kioslaverc"_s, u"--group"_s, u"Proxy Settings"_s, u"--key"_s, key });
    if (!tool.waitForFinished(waitMs()) || tool.exitCode() != 0)
        return u"<unread>"_s;
    return QString::fromUtf8(tool.readAllStandardOutput().trimmed());
}

bool setKdeSetting(const QString& key, const QString& value)
{
    QProcess tool;
    QStringList arguments { u"--file"_s, u"kioslaverc"_s, u"--group"_s, u"Proxy Settings"_s, u"--key"_s, key };
    arguments << (value.isEmpty() ? u"--delete"_s : value); // an empty value is an absent key
    tool.start(u"kwriteconfig5"_s, arguments);
    return tool.waitForFinished(waitMs()) && tool.exitCode() == 0;
}

// The user's KDE proxy: a configuration script, an address of their own; no https or socks
// proxy (absent keys stay absent).
const QList<std::array<QString, 2>> kKdeUsers = {
    { u"ProxyType"_s, u"2"_s },
    { u"httpProxy"_s, u"http://corp.example 8080"_s },
    { u"NoProxyFor"_s, u"intranet.example"_s },
    { u"httpsProxy"_s, QString() },
    { u"socksProxy"_s, QString() },
};

} // namespace

class tst_DesktopSettings : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    QTemporaryDir noSchemas;
    QTemporaryDir programHome;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    QQuickWindow* window = nullptr;
    int mixedPort = 0;

    // What the desktop's settings do not show of the user's own; empty when all is theirs.
    static QStringList notTheUsers()
    {
        QStringList out;
        for (const auto& [schema, key, value] : kUsers)
            if (gsetting(schema, key) != value)
                out << schema + u' ' + key + u" is "_s + gsetting(schema, key);
        for (const auto& [key, value] : kKdeUsers)
            if (kdeSetting(key) != value)
                out << u"kioslaverc "_s + key + u" is "_s + kdeSetting(key);
        return out;
    }
    bool pointedAtCore() const
    {
        return gsetting(kProxy, u"mode"_s) == u"'manual'"_s && gsetting(kHttp, u"host"_s) == u"'127.0.0.1'"_s
            && gsetting(kHttp, u"port"_s) == QString::number(mixedPort)
            && gsetting(kSocks, u"port"_s) == QString::number(mixedPort) && kdeSetting(u"ProxyType"_s) == u"1"_s
            && kdeSetting(u"httpProxy"_s) == u"http://127.0.0.1 %1"_s.arg(mixedPort)
            && kdeSetting(u"socksProxy"_s) == u"socks://127.0.0.1 %1"_s.arg(mixedPort);
    }

    // The dashboard's system-proxy switch, pressed as a user does.
    void pressSystemProxySwitch()
    {
        QQuickItem* tile = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (tile = visibleItem(window, u"systemProxyTile"_s)) != nullptr; }, waitMs()));
        QList<QQuickItem*> switches;
        orvtest::collectItems(tile, u"tileSwitch"_s, switches);
        QVERIFY(!switches.isEmpty());
        clickItem(window, switches.first());
    }
    void pressStart()
    {
        QQuickItem* start = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, waitMs()));
        clickItem(window, start);
    }
    bool toastShows(const QString& text) const
    {
        return visibleItem(
            window, u"toastText"_s, [&](QQuickItem* item) { return item->property("text").toString() == text; });
    }

    // The settings the program starts with: the dashboard's tiles, and whether the proxy starts
    // by itself.
    bool storeSettings(bool autoRun) const
    {
        const QJsonObject app { { u"dashboardWidgets"_s, QJsonArray { u"systemProxyButton"_s, u"outboundMode"_s } },
            { u"autoRun"_s, autoRun } };
        return orvtest::storeSettings(
            programHome.filePath(u"data/Orvane/shared_preferences.json"_s), orvtest::englishSettings(mixedPort, app));
    }
    // Where the program keeps what the user had while it points the desktop at the core.
    QString keptFile() const { return programHome.filePath(u"data/Orvane/desktop_proxy.json"_s); }

    // The Orvane program as the user starts it: the desktop's settings of the test's home (its
    // XDG_CONFIG_HOME), data and runtime folders of its own (the whole client of this process
    // holds its home's single-instance lock).
    void startProgram(QProcess& program) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.insert(u"XDG_DATA_HOME"_s, programHome.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, programHome.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, programHome.filePath(u"runtime"_s));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(orv::buildPath(ORV_BIN_DIR "/Orvane"), {});
    }
    // Ended at once, as a crash or the system's out-of-memory killer ends it: no exit sequence
    // runs. Its core goes as well.
    static void killProgram(QProcess& program)
    {
        const qint64 core = orvtest::coreChild(program.processId());
        program.kill();
        program.waitForFinished(waitMs());
        if (core > 0)
            ::kill(pid_t(core), SIGKILL);
    }
    // Asked to quit as the system asks: its exit sequence runs.
    static bool quitProgram(QProcess& program)
    {
        program.terminate();
        return program.waitForFinished(waitMs()) && program.exitStatus() == QProcess::NormalExit
            && program.exitCode() == 0;
    }
    // Started with the proxy running, the desktop pointed at the core, then killed.
    void startAndKill(QProcess& program)
    {
        QVERIFY(storeSettings(true));
        startProgram(program);
        QVERIFY(program.waitForStarted(waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return pointedAtCore(); }, waitMs()),
            qPrintable(u"the desktop's proxy was not pointed at the core (program %1, exit %2)"_s
                           .arg(program.state() == QProcess::Running ? u"running"_s : u"ended"_s)
                           .arg(program.exitCode())));
        killProgram(program);
        QVERIFY2(pointedAtCore(), "the kill gave the user's settings back");
    }
    bool switchedOff() const
    {
        return gsetting(kProxy, u"mode"_s) == u"'none'"_s && kdeSetting(u"ProxyType"_s) == u"0"_s;
    }

    void walk(Composition& composition)
    {
        window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), waitMs());
        QVERIFY(window);
        // Tall enough for the dashboard's tiles to show whole.
        window->resize(1100, 900);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 900; }, waitMs()));
        const QString signedIn = orvtest::signInToHome(window, waitMs());
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        StateProviders& state = stateProviders();
        QVERIFY(state.networkSetting.state().systemProxy);

        // Without the desktop's proxy schema there is nothing to set: the window says so, and
        // the user's settings stay as they were.
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        const QByteArray path = qgetenv("PATH");
        qputenv("XDG_DATA_DIRS", noSchemas.path().toUtf8()); // where gsettings finds its schemas
        qputenv("PATH", noSchemas.path().toUtf8()); // and the client KDE's tools
        pressStart();
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return toastShows(appLocalizations().systemProxyUnsupported()); }, waitMs()),
            "the window did not say that the desktop's proxy cannot be set");
        pressStart();
        QVERIFY(QTest::qWaitFor([&] { return !state.runTime.isStart(); }, waitMs()));
        qputenv("PATH", path);
        if (dataDirs.isEmpty())
            qunsetenv("XDG_DATA_DIRS");
        else
            qputenv("XDG_DATA_DIRS", dataDirs);
        QCOMPARE(notTheUsers(), QStringList());

        // Started, the desktop's proxy points at the core; its bypass list is the client's.
        pressStart();
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return pointedAtCore(); }, waitMs()),
            "the desktop's proxy was not pointed at the core");
        QVERIFY(gsetting(kProxy, u"ignore-hosts"_s).contains(u"'localhost'"_s));

        // Switched off in the window: the user's own settings are back.
        pressSystemProxySwitch();
        QVERIFY(QTest::qWaitFor([&] { return !state.networkSetting.state().systemProxy; }, waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return notTheUsers().isEmpty(); }, waitMs()),
            qPrintable(notTheUsers().join(u"; "_s)));

        // On again, then stopped: back again.
        pressSystemProxySwitch();
        QVERIFY2(QTest::qWaitFor([&] { return pointedAtCore(); }, waitMs()),
            "the desktop's proxy was not pointed at the core again");
        pressStart();
        QVERIFY(QTest::qWaitFor([&] { return !state.runTime.isStart(); }, waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return notTheUsers().isEmpty(); }, waitMs()),
            qPrintable(notTheUsers().join(u"; "_s)));

        // Running with the desktop pointed at the core when the client quits.
        pressStart();
        QVERIFY2(QTest::qWaitFor([&] { return pointedAtCore(); }, waitMs()),
            "the desktop's proxy was not pointed at the core");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(noSchemas.isValid());
        QVERIFY(programHome.isValid());
        QVERIFY(QDir().mkpath(programHome.filePath(u"runtime"_s)));
        QVERIFY(QFile::setPermissions(
            programHome.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "the test runs without its own session bus");
        // The desktop's settings in the test's home (XDG_CONFIG_HOME), and no networksetup.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qunsetenv("ORVANE_NETWORKSETUP");
        for (const auto& [schema, key, value] : kUsers)
            QVERIFY2(setGsetting(schema, key, value), qPrintable(schema + u' ' + key));
        for (const auto& [key, value] : kKdeUsers)
            QVERIFY2(value.isEmpty() || setKdeSetting(key, value), qPrintable(key));
        QCOMPARE(notTheUsers(), QStringList());

        panel = std::make_unique<orv::test::DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));
        mixedPort = orvtest::freePort();
        const QJsonObject app { { u"dashboardWidgets"_s, QJsonArray { u"systemProxyButton"_s, u"outboundMode"_s } } };
        QVERIFY(orvtest::storeSettings(home, orvtest::englishSettings(mixedPort, app)));
    }

    void desktopProxyPointedAndGivenBack()
    {
        orvtest::runWalkToTheEnd(home, [this](Composition& composition) { walk(composition); });
        if (QTest::currentTestFailed())
            return;
        // The client has quit: what the user had is there again, and nothing is kept.
        QCOMPARE(notTheUsers(), QStringList());
        QVERIFY(!QFile::exists(keptFile()));
    }

    void killedProgramGivesTheUsersProxyBack()
    {
        QCOMPARE(notTheUsers(), QStringList());
        QProcess program;
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning)
                killProgram(program);
        });

        startAndKill(program);
        if (QTest::currentTestFailed())
            return;
        // What the user had is kept where only they can read it.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        if (QFile::exists(keptFile()))
            QCOMPARE(QFile::permissions(keptFile()) & others, QFile::Permissions());

        // Started again with the proxy off: the user's own settings are back, and nothing is kept.
        QVERIFY(storeSettings(false));
        startProgram(program);
        QVERIFY(program.waitForStarted(waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return notTheUsers().isEmpty() && !QFile::exists(keptFile()); }, waitMs()),
            qPrintable(notTheUsers().join(u"; "_s)));
        QVERIFY(quitProgram(program));
        QCOMPARE(notTheUsers(), QStringList());

        // Killed again and the kept file lost: the desktop points at the client, which is not
        // what the user had; after the next run's proxy stops the desktop has no proxy.
        startAndKill(program);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(keptFile()) || QFile::remove(keptFile()));
        startProgram(program);
        QVERIFY(program.waitForStarted(waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(keptFile()); }, waitMs()),
            "the running client kept nothing");
        QVERIFY(quitProgram(program));
        QVERIFY2(switchedOff(),
            qPrintable(u"mode "_s + gsetting(kProxy, u"mode"_s) + u", ProxyType "_s + kdeSetting(u"ProxyType"_s)));
        QVERIFY(!QFile::exists(keptFile()));
    }

    // A kept file the program did not write: one that holds a key the client never sets and the
    // client's own address, then one that is a link to a file elsewhere. Only the client's own
    // keys change, and never to its address.
    void aPlantedKeptFileChangesOnlyTheClientsKeys()
    {
        // The user's own settings again, whatever the kill before left.
        for (const auto& [schema, key, value] : kUsers)
            QVERIFY2(setGsetting(schema, key, value), qPrintable(schema + u' ' + key));
        for (const auto& [key, value] : kKdeUsers)
            QVERIFY2(setKdeSetting(key, value), qPrintable(key));
        QCOMPARE(notTheUsers(), QStringList());
        QProcess program;
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning)
                killProgram(program);
        });
        const QString port = QString::number(mixedPort);
        const QJsonObject planted { { u"GNOME"_s,
            QJsonArray { QJsonArray { u"mode"_s, u"'manual'"_s }, QJsonArray { u"http/host"_s, u"'127.0.0.1'"_s },
                QJsonArray { u"http/port"_s, port }, QJsonArray { u"https/host"_s, u"'127.0.0.1'"_s },
                QJsonArray { u"https/port"_s, port }, QJsonArray { u"socks/host"_s, u"'127.0.0.1'"_s },
                QJsonArray { u"socks/port"_s, port }, QJsonArray { u"ignore-hosts"_s, u"@as []"_s },
                QJsonArray { u"autoconfig-url"_s, u"'http://planted.example/proxy.pac'"_s } } } };
        QVERIFY(QDir().mkpath(QFileInfo(keptFile()).path()));
        QFile file(keptFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(planted).toJson());
        file.close();
        QVERIFY(storeSettings(false));
        startProgram(program);
        QVERIFY(program.waitForStarted(waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return !QFile::exists(keptFile()); }, waitMs()), "the kept file was not taken");
        QVERIFY(quitProgram(program));
        QCOMPARE(gsetting(kProxy, u"autoconfig-url"_s), u"'http://wpad.example/proxy.pac'"_s);
        QCOMPARE(gsetting(kHttp, u"host"_s), u"'proxy.example'"_s);
        QCOMPARE(gsetting(kProxy, u"mode"_s), u"'none'"_s);
        QVERIFY(setGsetting(kProxy, u"mode"_s, u"'auto'"_s));
        QCOMPARE(notTheUsers(), QStringList());

        // A link: not followed. The running program keeps what the user had in a file of its
        // own, and quitting gives that back.
        const QString elsewhere = programHome.filePath(u"elsewhere.json"_s);
        const QByteArray elsewhereText
            = R"({"GNOME": [["mode","'manual'"],["http/host","'elsewhere.example'"],["http/port","1"]]})";
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(elsewhereText);
        target.close();
        QVERIFY(QFile::link(elsewhere, keptFile()));
        QVERIFY(storeSettings(true));
        startProgram(program);
        QVERIFY(program.waitForStarted(waitMs()));
        QVERIFY2(QTest::qWaitFor([&] { return pointedAtCore(); }, waitMs()), "the desktop was not pointed at the core");
        QVERIFY(!QFileInfo(keptFile()).isSymLink());
        QVERIFY(quitProgram(program));
        QCOMPARE(notTheUsers(), QStringList());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), elsewhereText);
    }
};

QTEST_MAIN(tst_DesktopSettings)
#include "tst_DesktopSettings.moc"
