// The client killed with SIGKILL at random points while it writes its files, and its core killed
// while traffic flows. The client is a real process: this executable started again as a driver
// that composes the whole client as the host does and then saves its settings, imports the
// panel's subscription or restores a backup over and over, with the proxy and the system proxy
// on. After each kill every file it owns is whole (the old or a new version), and the next start
// reads the settings; at the end the Orvane program itself starts clean on what is left (a dead
// run's socket files do not stop it, the system proxy it left on is switched off) and quits.
//
// ORV_KILL_SEED repeats a run (the seed is printed); ORV_KILL_RUNS sets the kills per writer.
#include "support/BuildPath.h"
#include "support/ClientSeed.h"
#include "support/FreePort.h"
#include "support/ProcessTree.h"
#include "system/FakeTools.h"

#include "app/AppController.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/ArchiveExt.h"
#include "bridge/CoreLink.h"
#include "host/HostShell.h"
#include "model/Config.h"
#include "model/PrivateFiles.h"
#include "screens/client/import/ImportPorts.h"
#include "screens/client/import/SubscriptionImport.h"
#include "services/ApiService.h"
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "shell/ScreenContexts.h"
#include "system/TaskWait.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

const auto kWait = orv::test::scaledLimit(60000); // generous bounds for a loaded machine; never a timing check
const QString kDrive = u"ORV_KILL_DRIVE"_s;
const QString kMarker = u"http://127.0.0.1:9/probe-"_s; // a setting each save changes
const QString kEmail = u"demo@orvane.test"_s; // the demo panel's account
const QString kPassword = u"demo-password"_s;

// --- the driver: the client that is killed ------------------------------------------------

void say(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

// A profile the core accepts, made long so that writing it takes a while; `tag` tells the
// versions apart and the last line shows the file is whole.
QByteArray profileDocument(char tag)
{
    QByteArray doc = "proxies: []\nrules:\n  - MATCH,DIRECT\n";
    const QByteArray filler = "# " + QByteArray(100, tag) + '\n';
    for (int i = 0; i < 4000; ++i)
        doc += filler;
    return doc + "# end\n";
}

QByteArray backupOf(const Config& base, char tag)
{
    Config config = base;
    Profile kept;
    kept.id = u"kept"_s;
    kept.label = u"kept"_s;
    config.profiles = {kept};
    config.currentProfileId = kept.id;
    config.appSetting.testUrl = kMarker + u"restored-"_s + QChar::fromLatin1(tag);
    Archive archive;
    ArchiveExt::add(archive, toJson(config));
    archive.addFile(u"profiles/kept.yaml"_s, profileDocument(tag));
    return archive.encode();
}

// One write of the kind named, as the client does it; runs until the process is killed.
void writeForever(Composition& composition, const QString& kind)
{
    AppController& controller = *composition.controller();
    StateProviders& state = stateProviders();
    const QByteArray backups[2] = {backupOf(globalState().config, 'a'), backupOf(globalState().config, 'b')};
    say("ready");
    for (int round = 0;; ++round) {
        if (kind == u"settings"_s) {
            AppSettingProps setting = state.appSetting.state();
            setting.testUrl = kMarker + QString::number(round);
            state.appSetting.setState(setting);
        } else if (kind == u"import"_s) {
            SubscriptionImport import;
            // The composition's services, as the home screen is handed them.
            import.setContext(composition.screenContexts()->page());
            orvtest::wait(import.importConfig());
        } else if (kind == u"restore"_s) {
            orvtest::wait(controller.recoveryData(backups[round % 2], RecoveryOption::all));
        }
        orvtest::wait(controller.savePreferences());
        say("wrote " + QByteArray::number(round));
        // A save that asks the keyring nothing ends without a turn of the event loop: the rest
        // of the client (the system proxy, the core) goes on between the writes.
        QCoreApplication::processEvents();
    }
}

// Signs in through the window as a user does; the home screen then imports the panel's
// subscription as the current profile.
bool signIn(Composition& composition)
{
    QQuickWindow* window = composition.rootWindow();
    QQuickItem* button = nullptr;
    if (!window || !QTest::qWaitFor([&] { return (button = orvtest::visibleItem(window, u"loginButton"_s)) && button->isEnabled(); }, kWait))
        return false;
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // Each field is looked up when it is typed into: the page may still be settling.
    for (const auto& [name, text] : {std::pair{u"emailFieldInput"_s, kEmail}, std::pair{u"passwordFieldInput"_s, kPassword}}) {
        QQuickItem* field = orvtest::visibleItem(window, name);
        if (!field || !orvtest::typeInto(window, field, text, kWait))
            return false;
    }
    button = orvtest::visibleItem(window, u"loginButton"_s);
    if (!button)
        return false;
    orvtest::clickItem(window, button);
    StateProviders& state = stateProviders();
    return QTest::qWaitFor(
        [&] {
            const std::optional<QString> current = state.currentProfileId.state();
            const QList<Profile> profiles = state.profiles.state();
            return current && std::any_of(profiles.cbegin(), profiles.cend(),
                               [](const Profile& p) { return !p.url.isEmpty(); });
        },
        kWait);
}

int drive(int argc, char** argv, const QString& kind)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Orvane"_s);
    HostLink link;
    host::HostShell shell(app, link, host::XdgAutostart(u"/opt/Orvane"_s, qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s));
    Composition::Options options;
    options.arguments = QCoreApplication::arguments();
    options.version = u"0.1.0"_s;
    options.host = &link;
    QtTimerSource timers;
    options.timers = &timers;
    CoreLink core(timers);
    options.coreLink = &core;
    Composition composition(options);
    QTimer::singleShot(0, &composition, [&] {
        if (!QTest::qWaitFor([&] { return composition.controller() && core.service().isConnected() && stateProviders().init.state(); },
                              kWait)) {
            say("no core");
            return;
        }
        // What the start read from the stored settings.
        say("read " + stateProviders().appSetting.state().testUrl.toUtf8());
        if (!signIn(composition)) {
            say("not signed in");
            return;
        }
        orvtest::wait(composition.controller()->updateStatus(true));
        say("started");
        if (kind == u"traffic"_s)
            return;
        writeForever(composition, kind);
    });
    return composition.exec();
}

// --- the test's side ---------------------------------------------------------------------

using orvtest::commandLine;

bool alive(qint64 pid)
{
    return pid > 0 && !commandLine(pid).isEmpty();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The home of one client: its folders, the deployment pointing at the demo panel and the first
// settings (a mixed port of its own).
struct Home {
    QTemporaryDir dir;
    int mixedPort = orvtest::freePort();

    QString path(const QString& name) const { return dir.filePath(name); }
    QString preferences() const { return path(u"data/Orvane/shared_preferences.json"_s); }
    QString profiles() const { return path(u"data/Orvane/profiles"_s); }

    bool prepare(const QString& panelBase)
    {
        for (const char* sub : {"data", "config", "runtime", "cache"})
            if (!QDir().mkpath(path(QString::fromLatin1(sub))))
                return false;
        QFile::setPermissions(path(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QJsonObject config{
            {u"appSetting"_s, QJsonObject{{u"autoCheckUpdate"_s, false}, {u"locale"_s, u"en"_s}, {u"testUrl"_s, QString(kMarker + u"first"_s)}}},
            {u"patchClashConfig"_s, QJsonObject{{u"mixed-port"_s, mixedPort}}}};
        return orvtest::writeDeployment(path(u"deployment.json"_s), orvtest::demoPanelDeployment(panelBase, {panelBase}))
            && orvtest::storeSettings(preferences(), config);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ORVANE_DEPLOYMENT"_s, path(u"deployment.json"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
        env.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"*.debug=false"_s); // the client's log is not read here
        return env;
    }

    // The shaders that the interface's effects built and keep in the cache folder.
    QStringList shaderFiles() const
    {
        QStringList out;
        QDirIterator files(path(u"cache/Orvane"_s), {u"*.qsb"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            out.append(files.next());
        return out;
    }

    // The address of the first stored profile that has one.
    QString storedSubscription() const
    {
        const QJsonObject prefs = QJsonDocument::fromJson(readAll(preferences())).object();
        const QJsonObject config = QJsonDocument::fromJson(prefs.value(u"config"_s).toString().toUtf8()).object();
        for (const QJsonValue& profile : config.value(u"profiles"_s).toArray())
            if (const QString url = profile.toObject().value(u"url"_s).toString(); !url.isEmpty())
                return url;
        return {};
    }

    // The stored setting that each save changes, or a text saying what is wrong with the file.
    QString storedMarker() const
    {
        QJsonParseError error{};
        const QJsonDocument prefs = QJsonDocument::fromJson(readAll(preferences()), &error);
        if (!prefs.isObject())
            return u"settings file unreadable: "_s + error.errorString();
        const QJsonDocument config = QJsonDocument::fromJson(prefs.object().value(u"config"_s).toString().toUtf8(), &error);
        if (!config.isObject())
            return u"settings record unreadable: "_s + error.errorString();
        try {
            return Config::compatibleFromJson(Json::parse(config.toJson().toStdString())).appSetting.testUrl;
        } catch (const std::exception& e) {
            return u"settings record not decoded: "_s + QString::fromUtf8(e.what());
        }
    }
};

// A client process of the driver kind, with its standard output read line by line.
class Client {
public:
    Client(const Home& home, const QString& kind)
    {
        QProcessEnvironment env = home.environment();
        env.insert(kDrive, kind);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_out += m_process.readAllStandardOutput();
            while (m_out.contains('\n')) {
                const qsizetype end = m_out.indexOf('\n');
                m_lines.append(QString::fromUtf8(m_out.left(end)));
                m_out.remove(0, end + 1);
            }
        });
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(orv::test::scaled(10000));
        }
    }

    // The first line that starts with `prefix`, once it came; empty when the client ended first.
    QString waitFor(const QString& prefix)
    {
        QString line;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& l : std::as_const(m_lines))
                    if (l.startsWith(prefix)) {
                        line = l;
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning;
            },
            kWait);
        return line;
    }
    int writes() const
    {
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(), [](const QString& l) { return l.startsWith(u"wrote "_s); }));
    }
    qint64 pid() const { return m_process.processId(); }

    // SIGKILL; true once the process and the core it had are gone.
    bool kill()
    {
        const qint64 core = orvtest::coreChild(pid());
        m_coreSocket = commandLine(core).value(1);
        ::kill(pid_t(pid()), SIGKILL);
        if (!m_process.waitForFinished(kWait))
            return false;
        return QTest::qWaitFor([&] { return !alive(core); }, kWait);
    }
    // The socket the core of the killed run was given.
    QString coreSocket() const { return m_coreSocket; }

private:
    QProcess m_process;
    QByteArray m_out;
    QStringList m_lines;
    QString m_coreSocket;
};

// The web proxy state the calls from `from` on left: none when they set none.
std::optional<bool> webProxyState(const QList<orvtest::Invocation>& log, qsizetype from = 0)
{
    std::optional<bool> on;
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].args.size() == 3 && log[i].args.at(0) == u"-setwebproxystate"_s)
            on = log[i].args.at(2) == u"on"_s;
    return on;
}

// A local site: GET answers with `size` bytes; while `held` it sends only the first kilobyte
// and keeps the rest back, so a transfer through the core is in flight for as long as needed.
class Upstream : public QObject {
public:
    static constexpr int kSize = 1 << 20;

    Upstream()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                                  + QByteArray::number(kSize) + "\r\nConnection: close\r\n\r\n");
                    if (m_held) {
                        socket->write(QByteArray(1024, 'x'));
                        ++m_inFlight;
                        return;
                    }
                    socket->write(QByteArray(kSize, 'x'));
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1/blob"_s.arg(m_server.serverPort()); }
    void hold(bool held) { m_held = held; }
    int inFlight() const { return m_inFlight; }

private:
    QTcpServer m_server;
    bool m_held = false;
    int m_inFlight = 0;
};

// curl through the mixed port, in the background.
struct Transfer {
    QProcess curl;
    Transfer(int mixedPort, const QString& url)
    {
        curl.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{size_download}"_s, u"--max-time"_s, u"60"_s,
                               u"-x"_s, u"http://127.0.0.1:%1"_s.arg(mixedPort), url});
    }
    ~Transfer()
    {
        curl.kill();
        curl.waitForFinished(orv::test::scaled(5000));
    }
    // The bytes it received once it ended; -1 when it did not end.
    qint64 received()
    {
        if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, kWait))
            return -1;
        return curl.exitCode() == 0 ? curl.readAllStandardOutput().trimmed().toLongLong() : 0;
    }
};

} // namespace

class tst_KillRuns : public QObject {
    Q_OBJECT

    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    quint32 seed = 0;
    int runs = 7;

    // Every profile file of the home is one whole version the client wrote; empty when so.
    static QString damagedProfile(const Home& home, const QString& kind, const QList<QByteArray>& subscriptions)
    {
        QDirIterator files(home.profiles(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // A whole version waiting to be renamed into place, which the next start removes.
            if (QFileInfo(path).fileName().contains(PrivateFiles::kPartMarker))
                continue;
            const QByteArray bytes = readAll(path);
            const bool whole = subscriptions.contains(bytes)
                || (kind == u"restore"_s && (bytes == profileDocument('a') || bytes == profileDocument('b')));
            if (!whole)
                return path + u" holds "_s + QString::number(bytes.size()) + u" bytes of no version"_s;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        panel = std::make_unique<orv::test::DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        bool given = false;
        seed = qEnvironmentVariable("ORV_KILL_SEED").toUInt(&given);
        if (!given)
            seed = QRandomGenerator::global()->generate();
        runs = qEnvironmentVariableIntValue("ORV_KILL_RUNS") > 0 ? qEnvironmentVariableIntValue("ORV_KILL_RUNS") : 7;
        qInfo("seed %u (ORV_KILL_SEED repeats it), %d kills per writer", seed, runs);
    }

    void killedWhileWriting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("settings save") << u"settings"_s;
        QTest::newRow("subscription import") << u"import"_s;
        QTest::newRow("backup restore") << u"restore"_s;
    }

    void killedWhileWriting()
    {
        QFETCH(QString, kind);
        QRandomGenerator random(seed ^ quint32(qHash(kind)));
        Home home;
        QVERIFY(home.prepare(panel->base()));
        // The subscription as the panel serves it: each imported profile file must be one of these.
        QList<QByteArray> subscriptions;

        QString stored = home.storedMarker();
        for (int run = 0; run < runs; ++run) {
            const qsizetype calls = tools->log().size();
            Client client(home, kind);
            // The start read the settings the last run left.
            QCOMPARE(client.waitFor(u"read "_s), QString(u"read "_s + stored));
            QVERIFY(!client.waitFor(u"ready"_s).isEmpty());
            QVERIFY2(QTest::qWaitFor([&] { return webProxyState(tools->log(), calls) == true; }, kWait),
                     "the system proxy was not switched on");
            // A random point: after some whole writes, then a random while into the next ones.
            const int writes = int(random.bounded(3));
            const int delayMs = int(random.bounded(400));
            QVERIFY(QTest::qWaitFor([&] { return client.writes() >= writes; }, kWait));
            QTest::qWait(delayMs);
            QVERIFY2(client.kill(), "the client or its core did not end");
            // The dead run's socket files stay behind for the next start to get past.
            QVERIFY(QFileInfo(client.coreSocket()).exists());
            QVERIFY(QFileInfo(home.path(u"runtime/orvane-links.sock"_s)).exists());
            QFile::remove(client.coreSocket()); // not left in /tmp by the test

            stored = home.storedMarker();
            QVERIFY2(stored.startsWith(kMarker), qPrintable(u"run %1: "_s.arg(run) + stored));
            if (subscriptions.isEmpty()) {
                const QString url = home.storedSubscription();
                if (url.isEmpty())
                    continue; // nothing imported yet: the files are checked once the reference is known
                // The subscription as the panel serves it, fetched as the client fetches it.
                QProcess curl;
                curl.start(u"curl"_s, {u"-s"_s, u"--max-time"_s, u"30"_s, url});
                QVERIFY(curl.waitForFinished(kWait));
                subscriptions.append(curl.readAllStandardOutput());
                QVERIFY(subscriptions.first().contains("proxies:"));
            }
            const QString damaged = damagedProfile(home, kind, subscriptions);
            QVERIFY2(damaged.isEmpty(), qPrintable(u"run %1 (%2 writes, %3 ms): "_s.arg(run).arg(writes).arg(delayMs) + damaged));
        }

        QVERIFY2(!subscriptions.isEmpty(), "no run imported the subscription");
        // The program itself starts on what the dead runs left: the system proxy they left on
        // goes off, the settings are read (and kept), and it quits cleanly.
        QCOMPARE(webProxyState(tools->log()), true);
        // The shader cache of the interface's effects as a kill mid-write leaves it: one file
        // whole, one cut off.
        const QString shaders = home.path(u"cache/Orvane/_qt_QGfxShaderBuilder_"_s + QString::fromLatin1(qVersion()));
        const QByteArray shader = qCompress(profileDocument('s'));
        QVERIFY(QDir().mkpath(shaders));
        QVERIFY(orvtest::writeFile(shaders + u"/whole.qsb"_s, shader));
        QVERIFY(orvtest::writeFile(shaders + u"/cut.qsb"_s, shader.left(shader.size() / 2)));
        const qsizetype calls = tools->log().size();
        QProcess orvane;
        orvane.setProcessEnvironment(home.environment());
        orvane.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvane.start(orv::buildPath(ORV_BIN_DIR "/Orvane"), {});
        QVERIFY(orvane.waitForStarted());
        qint64 core = 0;
        QVERIFY(QTest::qWaitFor([&] { return (core = orvtest::coreChild(orvane.processId())) > 0; }, kWait));
        const QString socket = commandLine(core).value(1);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, kWait));
        QVERIFY2(QTest::qWaitFor([&] { return webProxyState(tools->log(), calls) == false; }, kWait), "the system proxy was left on");
        // It took over the link socket the dead runs left: later copies reach it there.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QLocalSocket peer;
                         peer.connectToServer(home.path(u"runtime/orvane-links.sock"_s));
                         return peer.waitForConnected(orv::test::scaled(1000));
                     },
                     kWait),
                 "the link socket of a dead run stopped the new one");
        orvane.terminate();
        QVERIFY(orvane.waitForFinished(kWait));
        QCOMPARE(orvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(orvane.exitCode(), 0);
        QCOMPARE(home.storedMarker(), stored);
        QVERIFY2(!QFile::exists(shaders + u"/cut.qsb"_s), "a damaged shader was kept");
        QCOMPARE(readAll(shaders + u"/whole.qsb"_s), shader);
        for (const QString& built : home.shaderFiles())
            QVERIFY2(!qUncompress(readAll(built)).isEmpty(), qPrintable(built + u" is damaged"_s));
    }

    void coreKilledUnderTraffic()
    {
        Home home;
        QVERIFY(home.prepare(panel->base()));
        Upstream upstream;
        Client client(home, u"traffic"_s);
        QVERIFY(!client.waitFor(u"started"_s).isEmpty());
        auto carried = [&] {
            Transfer transfer(home.mixedPort, upstream.url());
            return transfer.received() == Upstream::kSize;
        };
        QVERIFY2(QTest::qWaitFor(carried, kWait), "no traffic through the core");
        // Killed as often as the client restarts it without giving up.
        const int restarts = ClashService::Options{}.maxQuickRestarts;
        for (int kill = 0; kill < restarts; ++kill) {
            const qint64 core = orvtest::coreChild(client.pid());
            QVERIFY(core > 0);
            upstream.hold(true);
            const int before = upstream.inFlight();
            Transfer cut(home.mixedPort, upstream.url());
            QVERIFY2(QTest::qWaitFor([&] { return upstream.inFlight() > before; }, kWait), "the transfer did not start");
            ::kill(pid_t(core), SIGKILL);
            QVERIFY(cut.received() < Upstream::kSize);
            upstream.hold(false);

            // A new core comes up and carries a new transfer.
            QVERIFY2(QTest::qWaitFor([&] { const qint64 now = orvtest::coreChild(client.pid()); return now > 0 && now != core; }, kWait),
                     qPrintable(u"kill %1: the core was not restarted"_s.arg(kill + 1)));
            QVERIFY2(QTest::qWaitFor(carried, kWait), qPrintable(u"kill %1: no traffic after the restart"_s.arg(kill + 1)));
        }
    }
};

int main(int argc, char** argv)
{
    const QString kind = qEnvironmentVariable(qPrintable(kDrive));
    if (!kind.isEmpty())
        return drive(argc, argv, kind);
    QApplication app(argc, argv);
    tst_KillRuns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillRuns.moc"
