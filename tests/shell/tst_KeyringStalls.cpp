// The whole client beside a keyring that never answers (a Secret Service on the test's own
// session bus that takes every call and replies to none), and, with ORV_NO_SESSION_BUS=1, on a
// desktop without a session bus at all (its address names a socket nobody listens on): signing
// in with the account remembered still reaches the dashboard with the panel's subscription
// imported; a settings change made after binding a WebDAV account is in the settings file
// within seconds of the window's close, and the next start reads it, the password not kept;
// and the client quits cleanly.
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
#include "bridge/SecureStore.h"
#include "screens/settings/app/BackupModel.h"
#include "shell/Composition.h"
#include "shell/ScreenContexts.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

bool withoutSessionBus()
{
    return qEnvironmentVariable("ORV_NO_SESSION_BUS") == u"1"_s;
}

struct Walk : orvtest::DemoClientClass {
    orvtest::SilentSecretService keyring;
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
        if (!withoutSessionBus())
            QVERIFY2(walk.keyring.calls() > 0, "the keyring was never asked");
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
    if (withoutSessionBus())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test/bus");
    else
        orvtest::runOnPrivateSessionBus(argc, argv);
    QApplication app(argc, argv);
    Walk walk;
    if (!withoutSessionBus() && !walk.keyring.start())
        qFatal("the silent keyring could not take the Secret Service's name on the test's bus");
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
