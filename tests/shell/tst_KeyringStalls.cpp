// The whole client beside a keyring that never answers, on three desktops (ORV_SESSION_BUS):
//  - unset: a Secret Service on the test's own session bus that takes every call and replies to
//    none;
//  - "found": no bus address in the environment, and the desktop's session bus where the bus
//    library looks for one then ($XDG_RUNTIME_DIR/bus, as a user session's bus is, or as an
//    autolaunched one is found), with its services started on demand: the desktop's keyring
//    comes up for the first call and puts up a prompt to make its first collection that nobody
//    answers;
//  - "none": no bus address and no bus at all.
// Signing in with the account remembered still reaches the dashboard with the panel's
// subscription imported; a settings change made after binding a WebDAV account is in the
// settings file within seconds of the window's close, and the next start reads it, the
// password not kept; and the client quits cleanly.
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/SilentSecretService.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/TaskWait.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "bridge/SecureStore.h"
#include "screens/settings/app/BackupModel.h"
#include "shell/Composition.h"
#include "shell/ScreenContexts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check
// Within seconds: the keyring's stalled calls each outlast it many times over.
const auto kSaved = orv::test::scaledLimit(10000);

const QString kDavUri = u"http://127.0.0.1:9/dav"_s;
const QString kDavPassword = u"dav-Secret-7"_s;
const QString kTestUrl = u"http://127.0.0.1:9/after-binding"_s;

// The settings record in the file now; none when there is none.
std::optional<Config> storedConfig(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    if (!stored.value(u"config"_s).isString())
        return std::nullopt;
    try {
        return Config::compatibleFromJson(parseJson(stored.value(u"config"_s).toString().toStdString()));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

enum class Desktop { ownBus, busFound, noBus };

Desktop desktop()
{
    const QString bus = qEnvironmentVariable("ORV_SESSION_BUS");
    if (bus == u"found"_s)
        return Desktop::busFound;
    if (bus == u"none"_s)
        return Desktop::noBus;
    return Desktop::ownBus;
}

// The desktop's session bus at $XDG_RUNTIME_DIR/bus, with the session's own configuration, so
// that the desktop's services are started on demand as they are for a user. The services it
// starts go with it.
class FoundSessionBus {
public:
    bool start(const QString& runtimeDir, int waitMs)
    {
        m_daemon.setProgram(u"dbus-daemon"_s);
        m_daemon.setArguments({ u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
            u"--address=unix:path="_s + QDir(runtimeDir).filePath(u"bus"_s) });
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QDeadlineTimer deadline(waitMs);
        m_daemon.start();
        if (!m_daemon.waitForStarted(waitMs))
            return false;
        // Its address once it listens.
        while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
            m_daemon.waitForReadyRead(int(deadline.remainingTime()));
        if (!m_daemon.canReadLine())
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // Whether the desktop's keyring was started on the bus: somebody asked it for something.
    bool keyringStarted() const
    {
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, u"probe"_s);
        const bool started
            = probe.isConnected() && probe.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s);
        QDBusConnection::disconnectFromBus(u"probe"_s);
        return started;
    }

    ~FoundSessionBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(orv::test::scaled(5000)))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

private:
    QProcess m_daemon;
    QString m_address;
};

struct Walk : orvtest::DemoClientClass {
    orvtest::SilentSecretService keyring;
    FoundSessionBus desktopBus;
    int exitCode = -1;
    bool changed = false;
};

class KeyringStallsInTheClient : public QObject {
    Q_OBJECT

public:
    explicit KeyringStallsInTheClient(Walk& walk)
        : walk(walk)
    {
    }
    Composition* composition = nullptr;

private:
    Walk& walk;
    QQuickWindow* window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        QVERIFY((window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait)));
    }

    void signsInWithTheAccountRememberedToTheDashboard()
    {
        const QString failed = orvtest::signInRememberedToDashboard(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The password went to the keyring, which took the call.
        if (desktop() == Desktop::ownBus)
            QVERIFY2(walk.keyring.calls() > 0, "the keyring was never asked");
        if (desktop() == Desktop::busFound)
            QVERIFY2(walk.desktopBus.keyringStarted(), "the desktop's keyring was never started on the bus found");
    }

    // Back on the sign-in page, the account is remembered without its password: the page says
    // why the field is empty.
    void theSignInPageSaysWhyThePasswordIsMissing()
    {
        composition->pagePorts()->replaceNamed(u"/login"_s);
        QQuickItem* note = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (note = visibleItem(window, u"passwordNotKept"_s)) != nullptr; }, kWait),
            "no word on the missing password");
        QCOMPARE(note->property("text").toString(), appLocalizations().secureStoreUnavailable());
        QQuickItem* remember = visibleItem(window, u"rememberBox"_s);
        QVERIFY(remember && remember->property("checked").toBool());
    }

    void aChangeAfterBindingWebDavReachesTheFile()
    {
        BackupModel backup { composition->screenContexts()->settings() };
        backup.setPorts(*composition->pagePorts());
        QVERIFY(backup.saveAccount(kDavUri, u"keeper"_s, kDavPassword));
        stateProviders().appSetting.updateState([](const AppSettingProps& props) {
            AppSettingProps next = props;
            next.testUrl = kTestUrl;
            return next;
        });
        // Minimise-on-exit is on: the close only hides the window, and the client saves.
        window->close();
        const QString path = walk.home.preferencesPath();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const std::optional<Config> stored = storedConfig(path);
                         return stored && stored->dav && stored->appSetting.testUrl == kTestUrl;
                     },
                     kSaved),
            "the settings file did not get the change");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(kDavPassword.toUtf8()));
        walk.changed = true;
    }
};

class KeyringStallsAfterQuitting : public QObject {
    Q_OBJECT

public:
    explicit KeyringStallsAfterQuitting(Walk& walk)
        : walk(walk)
    {
    }

private:
    Walk& walk;

private slots:
    void quitCleanly() { QCOMPARE(walk.exitCode, 0); }

    // The next start, over the same file and the same silent keyring.
    void theNextStartReadsTheChange()
    {
        QVERIFY2(walk.changed, "nothing was changed (aChangeAfterBindingWebDavReachesTheFile failed)");
        KeychainSecureStore keyring;
        Preferences next(walk.home.preferencesPath(), keyring);
        QVERIFY(next.isInit());
        const std::optional<Config> read = orvtest::wait(next.getConfig());
        QVERIFY(read && read->dav);
        QCOMPARE(read->dav->uri, kDavUri);
        QCOMPARE(read->appSetting.testUrl, kTestUrl);
        // Never kept: there is no keyring, or it took it and never said so.
        QCOMPARE(read->dav->password, QString());
    }
};

int main(int argc, char** argv)
{
    // Before anything reads the bus's address.
    if (desktop() == Desktop::ownBus)
        orvtest::runOnPrivateSessionBus(argc, argv);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    Walk walk;
    if (desktop() == Desktop::ownBus && !walk.keyring.start())
        qFatal("the silent keyring could not take the Secret Service's name on the test's bus");
    if (desktop() == Desktop::busFound
        && !walk.desktopBus.start(qEnvironmentVariable("XDG_RUNTIME_DIR"), orv::test::scaledLimit(10000)))
        qFatal("the desktop's session bus did not start");
    if (!walk.startToolsAndPanel() || !orvtest::prepareEnglishWalk(walk.home, walk.panel->base()))
        qFatal("the demo panel or the test's home could not be set up");
    int result = 1;
    {
        orvtest::WholeClient client(walk.home);
        KeyringStallsInTheClient inClient(walk);
        walk.exitCode = orvtest::runWalk(client, [&](Composition& composition) {
            inClient.composition = &composition;
            result = QTest::qExec(&inClient, argc, argv);
        });
    }
    KeyringStallsAfterQuitting after(walk);
    result |= QTest::qExec(&after, argc, argv);
    return result;
}

#include "tst_KeyringStalls.moc"
