// The controller against the real TarnvikCore over the real socket, with the stand-in
// networksetup: a profile applied, groups refreshed, start and stop with the system proxy
// switched, a crashed core brought back, a backup made and restored (also a hostile one), logs
// exported, and quitting that leaves the system proxy off and the settings saved.

#include "support/BuildPath.h"
#include "support/CiSkip.h"
#include "ControllerFakes.h"
#include "support/FreePort.h"
#include "support/TestTime.h"
#include "FakeTools.h"

#include "bridge/ArchiveExt.h"
#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"

#include <zip.h>

#include <QTcpServer>

#include <csignal>

using namespace orv;
using namespace orvtest;
using namespace std::chrono_literals;

namespace {

// Waits for the core and the fake tools are generous: on a loaded machine they are slow.
const auto kLiveWait = orv::test::scaledLimit(60000);

using orvtest::freePort;

// Used both to write the profile and to check the restored copy, so the two always compare against
// the same bytes. A fixture that cannot be opened gives an empty array instead of an error.
QByteArray fixtureProfile()
{
    QFile f(orv::buildPath(ORV_FIXTURES "/core/valid.yaml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole argument list must match, order included. The log keeps calls from earlier tests, so a
// match may be old; a test that needs a new one has to remove the log first.
bool hasInvocation(const QList<Invocation>& log, const QStringList& args)
{
    for (const Invocation& i : log)
        if (i.tool == QStringLiteral("networksetup") && i.args == args)
            return true;
    return false;
}

QStringList groupNames(const QList<Group>& groups)
{
    QStringList out;
    for (const Group& g : groups)
        out << g.name;
    return out;
}

// Runs a task on the real event loop and clock.
template <class T>
T live(QCoro::Task<T> task)
{
    return runTask<T>(std::move(task));
}
inline void liveVoid(QCoro::Task<> task)
{
    runVoid(std::move(task));
}

} // namespace

// One core process, one controller and one state serve all the tests, which Qt Test runs in the
// order they are declared. A test therefore has to leave the profile, the port and the stopped
// state as the next one expects them, and the test that quits must stay last because it ends the
// core. Progress outside an awaited task, such as a debounce, the proxy tool or a process ending,
// is polled with a time limit.
class TestAppControllerLive : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTools> m_tools;
    // Holds the home directory, the socket and the downloads. Fields are destroyed in reverse
    // order, so the directory, the messages and the timers declared up here outlive the service
    // and the core that use them.
    QTemporaryDir m_dir;
    ClashMessage m_messages;
    QtTimerSource m_timers;
    std::unique_ptr<ClashService> m_service;
    std::unique_ptr<ClashCore> m_core;
    std::unique_ptr<ClashCoreControl> m_control;
    std::unique_ptr<CoreConfigValidator> m_validator;
    std::unique_ptr<AppPathProfilePaths> m_profilePaths;
    std::unique_ptr<AppPath> m_paths;
    InMemorySecureStore m_secure;
    std::unique_ptr<Preferences> m_preferences;
    // Declared before the providers, the selectors and the scaffold because they are built on it
    // and must be destroyed first.
    GlobalState m_state;
    RecordingInteraction m_interaction;
    std::unique_ptr<StateProviders> m_providers;
    std::unique_ptr<Selectors> m_selectors;
    FakeScaffold m_scaffold{m_state};
    FakeSystem m_system;
    FakeDownloader m_downloader;
    FakeDialogs m_dialogs;
    std::unique_ptr<systemproxy::Proxy> m_proxy;
    // Comes after all it is given pointers or references to, so it is destroyed before them.
    std::unique_ptr<AppController> m_controller;
    int m_port = 0;
    int m_forcedExits = 0;

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }

private slots:
    // Builds from the bottom up: service, core, paths and preferences, then state, providers and
    // selectors, and last the controller that ties them together. The core process is started only
    // when all of this is connected.
    void initTestCase()
    {
        const QString corePath = orv::buildPath(ORV_BIN_DIR "/TarnvikCore");
        if (!QFile::exists(corePath))
            ORV_SKIP_OUTSIDE_CI("TarnvikCore is not built in this tree");
        m_tools = std::make_unique<FakeTools>();
        // The first line is the heading that networksetup prints, so Wi-Fi is the only service.
        // This is why the expected calls name Wi-Fi and nothing else.
        m_tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        m_service = std::make_unique<ClashService>(
            ClashServiceOptions{.socketPath = m_dir.filePath(QStringLiteral("core.sock")), .corePath = corePath, .timers = &m_timers},
            m_messages);
        m_core = std::make_unique<ClashCore>(
            *m_service, ClashCoreOptions{.homeDirPath = home(), .assetsDataPath = orv::buildPath(ORV_BIN_DIR "/assets/data")});
        m_control = std::make_unique<ClashCoreControl>(*m_core, m_service.get());
        m_validator = std::make_unique<CoreConfigValidator>(*m_core);
        m_paths = std::make_unique<AppPath>(home(), m_dir.filePath(QStringLiteral("downloads")));
        m_profilePaths = std::make_unique<AppPathProfilePaths>(*m_paths);
        m_preferences = std::make_unique<Preferences>(m_paths->sharedPreferencesPath(), m_secure);
        m_proxy = std::make_unique<systemproxy::Proxy>();

        // A port picked at run time avoids a clash with whatever the machine already listens on.
        // It is kept in a field because the tests look for it in the proxy calls and put it back
        // after trying a bad one.
        m_port = freePort();
        Config config;
        config.patchClashConfig.mixedPort = m_port;
        config.networkProps.systemProxy = true;
        config.appSetting.minimizeOnExit = false;
        Profile profile;
        profile.id = QStringLiteral("live1");
        profile.label = QStringLiteral("Live");
        config.profiles = {profile};
        config.currentProfileId = profile.id;
        m_state.config = config;
        m_state.appState = AppState::initial(0, 1200);
        m_state.setInteraction(&m_interaction);
        GlobalStateServices services;
        // The core's own result is not looked at: the service reports true as soon as the call has
        // finished. The stop service below works the same way.
        services.startListener = [this]() -> QCoro::Task<bool> {
            auto task = m_core->startListener();
            co_await task;
            co_return true;
        };
        services.stopListener = [this]() -> QCoro::Task<bool> {
            auto task = m_core->stopListener();
            co_await task;
            co_return true;
        };
        services.timers = &m_timers;
        m_state.setServices(services);
        m_providers = std::make_unique<StateProviders>(m_state);
        m_selectors = std::make_unique<Selectors>(*m_providers);

        // The profile file the core reads.
        QDir().mkpath(m_paths->profilesPath());
        QFile file(m_paths->getProfilePath(profile.id));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixtureProfile());
        file.close();

        // What the proxy manager does: follow the running state with the system proxy.
        (void)m_selectors->proxyState.value(); // computed from now on
        // The proxy is on only while the app runs and the setting asks for it; any other
        // combination switches it off. This happens in reaction to a signal and not inside
        // updateStatus, so tests wait for the tool's log after starting or stopping.
        connect(&m_selectors->proxyState, &Observable::changed, this, [this] {
            const ProxyState state = m_selectors->proxyState.value();
            if (state.isStart && state.systemProxy)
                (void)m_proxy->startProxy(state.port, state.bassDomain);
            else
                (void)m_proxy->stopProxy();
        });

        Picker::instance().setDialogs(&m_dialogs);
        AppControllerDeps deps;
        deps.core = m_control.get();
        deps.system = &m_system;
        deps.preferences = m_preferences.get();
        deps.appPath = m_paths.get();
        deps.homeScaffold = &m_scaffold;
        deps.proxy = m_proxy.get();
        deps.picker = &Picker::instance();
        deps.profileServices.downloader = &m_downloader;
        deps.profileServices.validator = m_validator.get();
        deps.profileServices.paths = m_profilePaths.get();
        deps.exitTimeouts = {15s, 60s};
        deps.timers = &m_timers;
        // The forced exit is only counted, which keeps the test process alive and lets the quit
        // test demand that it never happened.
        deps.forceExit = [this] { ++m_forcedExits; };
        m_controller = std::make_unique<AppController>(*m_providers, *m_selectors, deps);
        // Connected before the service starts, so a core that fails early already has somewhere to
        // report to.
        m_service->setErrorSink(&m_controller->coreErrorSink());

        m_service->start();
        QVERIFY(live(m_core->preload()));
        // Preloading and being connected are checked separately, since the tests that follow send
        // requests at once and need the socket to be up.
        QVERIFY(QTest::qWaitFor([&] { return m_service->isConnected(); }, 10000));
    }

    // Also runs when set-up was skipped, which is why m_service may be null. Picker is shared by
    // the whole process and points at a field of this object, so it is detached. The error sink
    // belongs to the controller and has to be removed from the service before the controller goes.
    void cleanupTestCase()
    {
        Picker::instance().setDialogs(nullptr);
        if (m_service)
            m_service->setErrorSink(nullptr);
        m_controller.reset();
    }

    void profileAppliedAndGroupsRefreshed()
    {
        liveVoid(m_controller->initCore());
        QVERIFY2(m_scaffold.errors.isEmpty(), qPrintable(m_scaffold.errors.join(u'\n')));
        QVERIFY(live(m_core->isInit()));
        const QStringList names = groupNames(m_providers->groups.state());
        for (const QString& name : {QStringLiteral("Proxy"), QStringLiteral("Auto"), QStringLiteral("Fallback")})
            QVERIFY2(names.contains(name), qPrintable(names.join(u',')));
        QVERIFY(m_controller->lastProfileModified.has_value());

        // A pick reaches the core and comes back in the refreshed groups.
        m_controller->changeProxyDebounce(QStringLiteral("Proxy"), QStringLiteral("JP-1"));
        // Both the debounce and the refresh after it take real time, so the state is polled. A
        // missing Proxy group counts as not yet, which also covers a moment when the list is being
        // replaced.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const Group& g : m_providers->groups.state())
                    if (g.name == QStringLiteral("Proxy"))
                        return g.now == std::optional<QString>(QStringLiteral("JP-1"));
                return false;
            },
            kLiveWait));
    }

    void coreRefusalIsShown()
    {
        // A negative port is something the core itself turns down, so the error text comes from
        // the real process and not from a check in the test.
        m_state.config.patchClashConfig.mixedPort = -5;
        m_providers->patchClashConfig.setState(m_state.config.patchClashConfig);
        m_scaffold.errors.clear();
        liveVoid(m_controller->updateClashConfig(true));
        QCOMPARE(m_scaffold.errors.size(), 1);
        QVERIFY(!m_scaffold.errors.first().isEmpty());
        // The port is put back because the later tests use the same core and settings. The second
        // push must then pass without errors, which shows that a refusal does not block the next
        // one.
        ClashConfig fixed = m_providers->patchClashConfig.state();
        fixed.mixedPort = m_port;
        m_providers->patchClashConfig.setState(fixed);
        m_scaffold.errors.clear();
        liveVoid(m_controller->updateClashConfig(true));
        QVERIFY2(m_scaffold.errors.isEmpty(), qPrintable(m_scaffold.errors.join(u'\n')));
    }

    void startAndStopSwitchTheSystemProxy()
    {
        const QString port = QString::number(m_port);
        liveVoid(m_controller->updateStatus(true));
        QVERIFY(m_providers->runTime.isStart());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return hasInvocation(m_tools->log(), {QStringLiteral("-setwebproxy"), QStringLiteral("Wi-Fi"),
                                                      QStringLiteral("127.0.0.1"), port});
            },
            kLiveWait));
        // Two samples need more than one pass of the update loop, so this proves that the loop
        // keeps going and not merely that it was entered.
        QVERIFY(QTest::qWaitFor([&] { return m_providers->traffics.state().size() >= 2; }, kLiveWait)); // the 1 s loop

        liveVoid(m_controller->updateStatus(false));
        QVERIFY(!m_providers->runTime.isStart());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return hasInvocation(m_tools->log(),
                                     {QStringLiteral("-setwebproxystate"), QStringLiteral("Wi-Fi"), QStringLiteral("off")});
            },
            kLiveWait));
    }

    void crashedCoreIsRestarted()
    {
        liveVoid(m_controller->updateStatus(true));
        const qint64 before = m_service->corePid();
        QVERIFY(before > 0);
        // Emptied so that the groups seen later can only come from a refresh made after the crash.
        m_providers->groups.setState({});
        ::kill(pid_t(before), SIGKILL);

        QVERIFY(QTest::qWaitFor(
            [&] { return m_service->corePid() > 0 && m_service->corePid() != before && m_service->isConnected(); },
            10000));
        // The restart initialised the new core, applied the profile and refreshed the groups.
        QVERIFY(QTest::qWaitFor([&] { return !m_providers->groups.state().isEmpty(); }, 10000));
        QVERIFY(live(m_core->isInit()));
        QVERIFY(m_providers->runTime.isStart());
        // Stopped again so that the next tests do not begin with a running loop and the system
        // proxy on.
        liveVoid(m_controller->updateStatus(false));
    }

    void backupRestoredAndHostileArchiveContained()
    {
        const QByteArray zip = live(m_controller->backupData());
        const Archive archive = Archive::decode(zip);
        QVERIFY(archive.find(QStringLiteral("config.json")));
        QVERIFY(archive.find(QStringLiteral("profiles/live1.yaml")));

        // Damage the local copy and a setting, then restore everything.
        QFile file(m_paths->getProfilePath(QStringLiteral("live1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("garbage: [\n");
        file.close();
        AppSettingProps changed = m_providers->appSetting.state();
        changed.testUrl = QStringLiteral("https://changed.test/");
        // The file and the setting are damaged separately because the backup stores them in
        // different entries. Restoring everything has to bring back both.
        m_providers->appSetting.setState(changed);

        liveVoid(m_controller->recoveryData(zip, RecoveryOption::all));
        QCOMPARE(m_state.config.appSetting.testUrl, QStringLiteral("https://www.gstatic.com/generate_204"));
        QFile restored(m_paths->getProfilePath(QStringLiteral("live1")));
        QVERIFY(restored.open(QIODevice::ReadOnly));
        QCOMPARE(restored.readAll(), fixtureProfile());

        // A hostile archive: names that climb out, absolute names, a link entry.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // A directory of its own, so the archive built here does not appear in the listing of
        // m_dir that is compared afterwards.
        QTemporaryDir scratch;
        const QByteArray zipPath = scratch.filePath(QStringLiteral("h.zip")).toUtf8();
        int error = 0;
        zip_t* z = zip_open(zipPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        QVERIFY(z);
        // The real config.json is reused so that the archive passes as a backup and the outcome
        // depends on the other entries alone.
        const QByteArray config = archive.find(QStringLiteral("config.json"))->bytes;
        // Taken from the home directory, "../outside.txt" and "profiles/../../outside2.txt" both
        // end up directly in m_dir, where the listing would show them.
        // "profiles/../shared_preferences.json.yaml" stays inside home but leaves profiles. The
        // plain profiles/ok.yaml is there to be restored.
        const QList<std::pair<QByteArray, QByteArray>> entries{
            {"config.json", config},
            {"../outside.txt", "x"},
            {"profiles/../../outside2.txt", "x"},
            {"profiles/../shared_preferences.json.yaml", "x"},
            {"/tmp/orvane-live-absolute.txt", "x"},
            {"profiles/ok.yaml", "ok: 1\n"},
        };
        for (const auto& [name, bytes] : entries) {
            // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor
            // frees it and reads it only in zip_close. The entries must therefore live until then.
            zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
            zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        }
        zip_source_t* link = zip_source_buffer(z, "/etc/passwd", 11, 0);
        const zip_int64_t index = zip_file_add(z, "profiles/link.yaml", link, ZIP_FL_ENC_UTF_8);
        // For Unix entries the upper 16 bits hold the file mode. Octal 0120777 is a symbolic link
        // with full permissions, and its content, the 11 bytes of "/etc/passwd", is the link's
        // target.
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
        QCOMPARE(zip_close(z), 0);
        QFile hostileFile(QString::fromUtf8(zipPath));
        QVERIFY(hostileFile.open(QIODevice::ReadOnly));
        const QByteArray hostile = hostileFile.readAll();
        // A file that is missing gives an empty array, here and in the comparison later, so the
        // check also holds if there are no saved preferences on either side.
        const QByteArray preferencesBefore = [&] {
            QFile p(m_paths->sharedPreferencesPath());
            return p.open(QIODevice::ReadOnly) ? p.readAll() : QByteArray();
        }();

        liveVoid(m_controller->recoveryData(hostile, RecoveryOption::onlyProfiles));

        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/orvane-live-absolute.txt")));
        QVERIFY(!QFileInfo::exists(m_paths->profilesPath() + QStringLiteral("/link.yaml")));
        // Shows that the archive was really unpacked and only the unsuitable entries were left
        // out; refusing it as a whole would satisfy the other checks too.
        QVERIFY(QFile::exists(m_paths->profilesPath() + QStringLiteral("/ok.yaml")));
        QStringList homeEntries = QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY2(!homeEntries.contains(QStringLiteral("shared_preferences.json.yaml")), qPrintable(homeEntries.join(u',')));
        QFile p(m_paths->sharedPreferencesPath());
        QCOMPARE(p.open(QIODevice::ReadOnly) ? p.readAll() : QByteArray(), preferencesBefore);

        // The restored profile still applies.
        m_scaffold.errors.clear();
        liveVoid(m_controller->applyProfile());
        QVERIFY2(m_scaffold.errors.isEmpty(), qPrintable(m_scaffold.errors.join(u'\n')));
    }

    void logsExportedLineByLine()
    {
        // A fixed local time makes the expected text independent of the time zone. The 89 ms must
        // be padded to .089.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
        FixedList<Log> logs(1000);
        for (const QString& text : {QStringLiteral("started"), QStringLiteral("group Proxy -> JP-1")}) {
            Log log;
            log.payload = text;
            log.logLevel = LogLevel::warning;
            log.dateTime = when;
            logs.add(log);
        }
        m_providers->logs.setState(logs);
        // Nothing in the test creates the export directory, so the file can be opened afterwards
        // only if the path was made on the way.
        const QString target = m_dir.filePath(QStringLiteral("export/client.log"));
        m_dialogs.savePath = target;
        QVERIFY(live(m_controller->exportLogs()));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Entries are joined by line breaks, with none after the last, and keep the order in which
        // they were added.
        QCOMPARE(f.readAll(), QByteArray("Log{logLevel: LogLevel.warning, payload: started, dateTime: 2026-03-04 05:06:07.089}\n"
                                         "Log{logLevel: LogLevel.warning, payload: group Proxy -> JP-1, dateTime: 2026-03-04 05:06:07.089}"));
    }

    // A file far over what a download may bring is refused, with its size, before it is read
    // whole or sent to the core; a small profile picked next is checked by the core and added,
    // without a restart.
    void anOversizedFileLeavesTheNextImportFree()
    {
        const QString huge = m_dir.filePath(QStringLiteral("huge.yaml"));
        QFile big(huge);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 70 * 1024 * 1024 is 73400320 bytes, well above the limit of 16 MiB, which is 16777216.
        QVERIFY(big.resize(qint64(70) * 1024 * 1024)); // 70 MB of zero bytes, written sparse
        big.close();
        const qsizetype profilesBefore = m_providers->profiles.state().size();
        m_interaction.notices.clear();
        m_scaffold.errors.clear();
        m_dialogs.openPath = huge;
        liveVoid(m_controller->addProfileFormFile());
        // The refusal comes as one notice and not as a scaffold error, and the list of profiles
        // keeps its length.
        QCOMPARE(m_interaction.notices.size(), 1);
        QVERIFY2(m_interaction.notices.first().contains(QStringLiteral("huge.yaml is larger than 16 MiB")),
            qPrintable(m_interaction.notices.first()));
        QVERIFY(m_scaffold.errors.isEmpty());
        QCOMPARE(m_providers->profiles.state().size(), profilesBefore);

        const QString small = m_dir.filePath(QStringLiteral("small.yaml"));
        QFile profile(small);
        QVERIFY(profile.open(QIODevice::WriteOnly));
        const QByteArray text
            = "proxies:\n  - {name: one, type: socks5, server: 127.0.0.1, port: 1080}\n"
              "proxy-groups:\n  - {name: Pick, type: select, proxies: [one]}\nrules:\n  - MATCH,Pick\n";
        QVERIFY(text.size() < 200);
        profile.write(text);
        profile.close();
        m_dialogs.openPath = small;
        liveVoid(m_controller->addProfileFormFile());
        QVERIFY2(m_scaffold.errors.isEmpty(), qPrintable(m_scaffold.errors.join(u'\n')));
        QCOMPARE(m_providers->profiles.state().size(), profilesBefore + 1);
        // The new profile goes to the end of the list and takes its label from the name of the
        // picked file.
        QCOMPARE(m_providers->profiles.state().last().label, std::optional<QString>(QStringLiteral("small.yaml")));
        m_dialogs.openPath.reset();
    }

    void quitLeavesTheSystemProxyOffAndTheSettingsSaved()
    {
        liveVoid(m_controller->updateStatus(true));
        QVERIFY(QTest::qWaitFor([&] {
            return hasInvocation(m_tools->log(), {QStringLiteral("-setwebproxystate"), QStringLiteral("Wi-Fi"),
                                                  QStringLiteral("on")});
        }, kLiveWait));
        AppSettingProps changed = m_providers->appSetting.state();
        changed.testUrl = QStringLiteral("https://saved.test/");
        m_providers->appSetting.setState(changed);
        // Earlier tests have already switched the proxy off, and their calls are still in the log.
        // Removing it makes sure that the "off" calls found below were made after this point.
        QFile::remove(m_tools->logPath());

        liveVoid(m_controller->handleExit());

        QCOMPARE(m_system.calls, QStringList{QStringLiteral("exit")});
        QCOMPARE(m_forcedExits, 0);
        // Checked without waiting: handleExit must not finish before the proxy tool has been run,
        // since the process would normally be gone afterwards.
        QVERIFY(hasInvocation(m_tools->log(),
                              {QStringLiteral("-setwebproxystate"), QStringLiteral("Wi-Fi"), QStringLiteral("off")}));
        QVERIFY(hasInvocation(m_tools->log(), {QStringLiteral("-setsocksfirewallproxystate"), QStringLiteral("Wi-Fi"),
                                               QStringLiteral("off")}));
        Preferences reread(m_paths->sharedPreferencesPath(), m_secure);
        const auto stored = live(reread.getConfig());
        QVERIFY(stored);
        QCOMPARE(stored->appSetting.testUrl, QStringLiteral("https://saved.test/"));
        QVERIFY(!QFile::exists(m_service->socketPath()));
        // The core ends in its own time after the quit, so its pid is polled until it becomes 0.
        QVERIFY(QTest::qWaitFor([&] { return m_service->corePid() == 0; }, kLiveWait));
    }
};

QTEST_GUILESS_MAIN(TestAppControllerLive)
#include "tst_AppControllerLive.moc"
