// The client's writers killed inside the write, every time: the settings save, a profile write,
// the restore of a backup and the copy of the geo data. This executable, started again as a
// driver, does what the client's start does to its folders, saves one version whole (and says
// so), then saves the next with a pause point named: the writer stops half-way through the data
// or after the data and before the rename, says so on stderr and waits; the test kills it there.
// Each start waits for the test to look at its folders before it writes. The pause is the
// writer's hook, which only this driver sets: the environment of the shipped client stops no
// write, as the last case checks.
// After each kill the version reported done is on disk whole, no file under a real name is cut
// off, and the next start (the next run) reads that version and leaves no temporary file behind.
//
// ORV_KILL_RUNS sets the kills per writer (20 by default, the phases taking turns).
#include "app/BackupArchive.h"
#include "bridge/BridgeTestSupport.h"
#include "bridge/ArchiveExt.h"
#include "bridge/ClashCore.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "model/Config.h"
#include "model/PrivateFiles.h"
#include "model/ProfileExtension.h"
#include "support/TestTime.h"
#include "system/TaskWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

const auto kWait = orv::test::scaledLimit(60000); // generous bounds for a loaded machine; never a timing check
const char* const kDrive = "ORV_KILL_DRIVE";
const char* const kPause = "ORV_KILL_PAUSE";
const char* const kHome = "ORV_KILL_HOME";
const char* const kVersion = "ORV_KILL_VERSION";
// Set: the driver names the pause point only in the environment the old pause hook read, and
// sets no hook.
const char* const kEnvironmentOnly = "ORV_KILL_ENVIRONMENT_ONLY";

// A document of a few hundred kilobytes whose first and last lines carry its version.
QByteArray documentOf(int version)
{
    const QByteArray tag = "# version " + QByteArray::number(version) + '\n';
    QByteArray doc = tag + "proxies: []\nrules:\n  - MATCH,DIRECT\n";
    const QByteArray filler = "# " + QByteArray(100, char('a' + version % 26)) + '\n';
    for (int i = 0; i < 3000; ++i)
        doc += filler;
    return doc + tag;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The version a document holds whole, -1 when there is none, -2 when it is cut off or foreign.
int versionOf(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return -1;
    const qsizetype end = bytes.indexOf('\n');
    bool ok = false;
    const int version = bytes.left(end).mid(10).toInt(&ok);
    return ok && bytes == documentOf(version) ? version : -2;
}

QString settingsPath(const QString& home)
{
    return QDir(home).filePath(u"shared_preferences.json"_s);
}

const QString kMarker = u"http://127.0.0.1:9/version-"_s;

// --- the driver: one start of the client's writer, killed inside its second write ----------

class AcceptAll final : public ConfigValidator {
public:
    QCoro::Task<QString> validateConfig(const QString&) override { co_return QString(); }
};

class HomePaths final : public ProfilePaths {
public:
    explicit HomePaths(QString home) : m_home(std::move(home)) {}
    QCoro::Task<QString> getProfilePath(const QString& id) override
    {
        co_return QDir(m_home).filePath(u"profiles/"_s + id + u".yaml"_s);
    }

private:
    QString m_home;
};

void say(const QByteArray& line)
{
    std::fputs(QByteArray(line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The geo files come from an assets folder of the version's own.
QString geoAssets(const QString& home, int version)
{
    const QString folder = QDir(home).filePath(u"../assets-"_s + QString::number(version));
    for (const QString& name : ClashCore::geoFileNames())
        PrivateFiles::write(QDir(folder).filePath(name), documentOf(version));
    return folder;
}

// "<point>:<phase>" of the write to stop in; the hook says so on stderr and waits to be killed.
QByteArray g_pauseAt;

void pauseAtAskedPoint(QLatin1StringView point, QLatin1StringView phase)
{
    const QByteArray at = QByteArray(point.data(), point.size()) + ':' + QByteArray(phase.data(), phase.size());
    if (at != g_pauseAt)
        return;
    std::fprintf(stderr, "paused %s\n", at.constData());
    std::fflush(stderr);
    for (;;)
        ::pause();
}

int drive(int argc, char** argv, const QString& kind)
{
    QCoreApplication app(argc, argv);
    const QString home = qEnvironmentVariable(kHome);
    const int version = qEnvironmentVariableIntValue(kVersion);
    // What the client's start does to its folders first.
    PrivateFiles::restrictCreationMask();
    PrivateFiles::mend(home);

    InMemorySecureStore secrets;
    AcceptAll validator;
    HomePaths paths(home);
    ProfileServices services;
    services.validator = &validator;
    services.paths = &paths;
    ClashMessage messages;
    QtTimerSource eventLoop;
    test::NoLink link(messages, eventLoop);

    // The version this start finds.
    QByteArray found;
    if (kind == u"settings"_s) {
        Preferences prefs(settingsPath(home), secrets);
        const std::optional<Config> config = orvtest::wait(prefs.getConfig());
        found = config ? config->appSetting.testUrl.mid(kMarker.size()).toUtf8() : QByteArray("-1");
    } else {
        const QString target = kind == u"profile"_s ? u"profiles/p1.yaml"_s
                             : kind == u"restore"_s ? u"profiles/kept.yaml"_s
                                                    : u"GeoIP.dat"_s;
        found = QByteArray::number(versionOf(readAll(QDir(home).filePath(target))));
    }
    say("read " + found);
    // The test looks at the mended folders before anything is written.
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 2;

    // `whole`: every geo file is copied anew; otherwise only the one the test watches.
    auto write = [&](int v, bool whole) {
        if (kind == u"settings"_s) {
            Preferences prefs(settingsPath(home), secrets);
            Config config;
            config.appSetting.testUrl = kMarker + QString::number(v);
            return orvtest::wait(prefs.saveConfig(config));
        }
        if (kind == u"profile"_s) {
            Profile profile;
            profile.id = u"p1"_s;
            (void)orvtest::wait(ProfileExtension::saveFile(profile, documentOf(v), services));
            return true;
        }
        if (kind == u"restore"_s) {
            BackupArchive::writeFiles(home, {{u"profiles/kept.yaml"_s, documentOf(v)}});
            return true;
        }
        // The copy fills in only what is missing: the files of the version before go first.
        for (const QString& name : ClashCore::geoFileNames())
            if (whole || name == u"GeoIP.dat"_s)
                QFile::remove(QDir(home).filePath(name));
        ClashCore core(link, {.homeDirPath = home, .assetsDataPath = geoAssets(home, v), .exit = {}});
        core.initGeo();
        return true;
    };
    if (!write(version, true))
        return 3;
    say("wrote " + QByteArray::number(version));
    if (qEnvironmentVariableIsSet(kEnvironmentOnly)) {
        qputenv("ORVANE_PAUSE_AT", qgetenv(kPause));
    } else {
        g_pauseAt = qgetenv(kPause);
        PrivateFiles::setWriteHook(&pauseAtAskedPoint);
    }
    write(version + 1, false);
    say("not paused");
    return 4;
}

// --- the test's side ---------------------------------------------------------------------

class Driver {
public:
    Driver(const QString& kind, const QString& home, int version, const QString& pause,
           bool environmentOnly = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDrive), kind);
        env.insert(QString::fromLatin1(kHome), home);
        env.insert(QString::fromLatin1(kVersion), QString::number(version));
        env.insert(QString::fromLatin1(kPause), pause);
        env.remove(u"ORVANE_PAUSE_AT"_s);
        if (environmentOnly)
            env.insert(QString::fromLatin1(kEnvironmentOnly), u"1"_s);
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Driver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(orv::test::scaled(10000));
        }
    }
    // Standard output once the line starting with `prefix` came (empty when the driver ended
    // first); standard error is read along.
    QString waitFor(QProcess::ProcessChannel channel, const QByteArray& prefix)
    {
        QByteArray line;
        (void)QTest::qWaitFor(
            [&] {
                m_out += m_process.readAllStandardOutput();
                m_err += m_process.readAllStandardError();
                for (const QByteArray& l : (channel == QProcess::StandardOutput ? m_out : m_err).split('\n'))
                    if (l.startsWith(prefix)) {
                        line = l;
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning;
            },
            kWait);
        return QString::fromUtf8(line);
    }
    bool kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        return m_process.waitForFinished(kWait) && m_process.exitStatus() == QProcess::CrashExit;
    }
    QByteArray output() const { return m_out + m_err; }
    void go() { m_process.write("go\n"); }

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace

class tst_KillInsideWrites : public QObject {
    Q_OBJECT

    int runs = 20;

    // The names in a folder other than the files that belong there: a temporary file of the
    // write cut short is allowed until the next start.
    static QStringList strays(const QString& folder, const QStringList& known)
    {
        QStringList out;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!known.contains(name) && !(name.startsWith(u'.') && name.contains(PrivateFiles::kPartMarker)))
                out.append(name);
        return out;
    }

    static QStringList temporaryFiles(const QString& home)
    {
        QStringList out;
        QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (const QString path = files.next(); QFileInfo(path).fileName().contains(PrivateFiles::kPartMarker))
                out.append(path);
        return out;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIntValue("ORV_KILL_RUNS") > 0)
            runs = qEnvironmentVariableIntValue("ORV_KILL_RUNS");
    }

    void killedInsideTheWrite_data()
    {
        // The writer's kind is also the name of its pause point.
        QTest::addColumn<QString>("kind");
        QTest::newRow("settings save") << u"settings"_s;
        QTest::newRow("profile write") << u"profile"_s;
        QTest::newRow("backup restore") << u"restore"_s;
        QTest::newRow("geo-data copy") << u"geo"_s;
    }

    void killedInsideTheWrite()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString home = root.filePath(u"home"_s);
        QVERIFY(QDir().mkpath(home));
        int done = -1; // the version the last run reported written
        for (int run = 0; run < runs; ++run) {
            const QString phase = run % 2 == 0 ? u"middle"_s : u"rename"_s;
            const QString pause = kind + u':' + phase;
            const int version = 2 * run;
            Driver driver(kind, home, version, pause);
            const QString at = u"run %1 (%2): "_s.arg(run).arg(pause);
            // The start found what the last run reported done (the geo file being copied was
            // never there under its name).
            const int expectRead = kind == u"geo"_s ? -1 : done;
            QCOMPARE(driver.waitFor(QProcess::StandardOutput, "read "), u"read "_s + QString::number(expectRead));
            // ... and mended the folders: nothing of the write the last kill cut short is left.
            QCOMPARE(temporaryFiles(home), QStringList());
            driver.go();
            QCOMPARE(driver.waitFor(QProcess::StandardOutput, "wrote "), u"wrote "_s + QString::number(version));
            QVERIFY2(driver.waitFor(QProcess::StandardError, "paused ") == u"paused "_s + pause,
                     qPrintable(at + u"the write did not pause: "_s + QString::fromUtf8(driver.output())));
            QVERIFY2(driver.kill(), qPrintable(at + u"the driver did not end"_s));
            done = version;

            // The version reported done is whole on disk; nothing under a real name is cut off.
            if (kind == u"settings"_s) {
                InMemorySecureStore secrets;
                Preferences prefs(settingsPath(home), secrets);
                QVERIFY2(prefs.isInit(), qPrintable(at + u"the settings file is unreadable"_s));
                const std::optional<Config> config = orvtest::wait(prefs.getConfig());
                QVERIFY2(config, qPrintable(at + u"no settings stored"_s));
                QCOMPARE(config->appSetting.testUrl, kMarker + QString::number(version));
                QCOMPARE(strays(home, {u"shared_preferences.json"_s}), QStringList());
            } else if (kind == u"geo"_s) {
                for (const QString& name : ClashCore::geoFileNames())
                    QCOMPARE(versionOf(readAll(QDir(home).filePath(name))), name == u"GeoIP.dat"_s ? -1 : version);
            } else {
                const QString file = kind == u"profile"_s ? u"p1.yaml"_s : u"kept.yaml"_s;
                QCOMPARE(versionOf(readAll(QDir(home).filePath(u"profiles/"_s + file))), version);
                QCOMPARE(strays(QDir(home).filePath(u"profiles"_s), {file}), QStringList());
            }
        }
    }

    // The client's writers finish whatever the environment says: a pause point is the test's
    // hook, never a variable that makes the shipped client wait for ever.
    void environmentStopsNoWrite_data() { killedInsideTheWrite_data(); }

    void environmentStopsNoWrite()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString home = root.filePath(u"home"_s);
        QVERIFY(QDir().mkpath(home));
        for (const QString& phase : {u"middle"_s, u"rename"_s}) {
            Driver driver(kind, home, 0, kind + u':' + phase, true);
            QVERIFY(!driver.waitFor(QProcess::StandardOutput, "read ").isEmpty());
            driver.go();
            QVERIFY2(driver.waitFor(QProcess::StandardOutput, "not paused") == u"not paused"_s,
                     qPrintable(phase + u": the write stopped: "_s + QString::fromUtf8(driver.output())));
        }
    }
};

int main(int argc, char** argv)
{
    const QString kind = qEnvironmentVariable(kDrive);
    if (!kind.isEmpty())
        return drive(argc, argv, kind);
    QCoreApplication app(argc, argv);
    tst_KillInsideWrites test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillInsideWrites.moc"
#include "support/TestTime.h"
