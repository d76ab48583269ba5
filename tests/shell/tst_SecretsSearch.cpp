// No secret in any file the client writes: the whole client signs in to the demo panel through
// its window (remembering the account), imports the subscription, binds a WebDAV account on a
// real server (rclone) and backs up to it, exports its log, launches at login and quits. Then
// every file below the client's folders, the autostart entry, the exported log and the backup
// on the server (unpacked) is searched for the sign-in password, the session token, the
// subscription address and its token, and the WebDAV password, in every form they could be
// written in. The one place the subscription address belongs is the address of its profile in
// the settings record (and so in the backup of that record). The passwords are kept in a real
// keyring of the test's own, whose files are searched too, and the sign-in password is read
// back from it: by a store of its own, and by a second start of the client, which signs in with
// it; a change of password there leaves neither the old nor the new one in the keyring or a file.
//
// The same walk shows that every file below the client's folders (and the log it exported) is
// readable by the user alone and every folder is the user's: what an older version left open
// (a settings file and a profile written with the process's mask, a temporary file of a write
// that was cut short) is mended or removed when the client starts.
//
// The walk goes in four stages, each step a test function of its own so that a failing step
// leaves the others to report: the first start's steps inside its running client, the searches
// once it has quit, the next start's steps inside a second client, the search once that one
// has quit. A step that needs an earlier one says which failed.
#include "support/WholeClient.h"
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/LoopbackServerProcess.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"
#include "system/TaskWait.h"

#include "app/AppController.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/ArchiveExt.h"
#include "bridge/ClashService.h"
#include "bridge/Picker.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "screens/settings/app/BackupModel.h"
#include "services/PanelServices.h"
#include "shell/ScreenContexts.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check
const QString kEmail = u"demo@orvane.test"_s;
const QString kPassword = u"demo-password"_s;
const QString kChangedPassword = u"changed-Pass-9%"_s;
const QString kDavUser = u"keeper"_s;
const QString kDavPassword = u"dav-Secret-7&/q"_s;

// The save dialog of the log export: the file goes where the test looks.
class ChosenPath final : public FileDialogs {
public:
    explicit ChosenPath(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> openFile(const QString&) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(const QString&, const QString&) override { co_return m_path; }
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }

private:
    QString m_path;
};

// Every spelling a secret could take in a file: as is, percent-encoded (form bodies, links),
// JSON-escaped (with "/" escaped too, as some writers do) and in Base64 (basic authorisation).
QList<QByteArray> formsOf(const QString& secret)
{
    const QByteArray raw = secret.toUtf8();
    QByteArray json = QJsonDocument(QJsonObject{{u"v"_s, secret}}).toJson(QJsonDocument::Compact);
    json = json.mid(6, json.size() - 8); // {"v":"…"}
    QList<QByteArray> forms{raw, QUrl::toPercentEncoding(secret), json, QByteArray(json).replace("/", "\\/"), raw.toBase64()};
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

struct Found {
    QString file;
    QString secret;
};

// The settings record keeps each profile's address, which its updates are downloaded from, and
// the backup carries the record to another machine: there, and only there, the subscription
// address stands. The record with those addresses blanked, for a settings file (the record is a
// JSON text under "config") or a backup's record; other bytes as they are.
QByteArray withoutProfileAddresses(const QByteArray& bytes)
{
    auto blank = [](QJsonObject config) {
        QJsonArray profiles = config.value(u"profiles"_s).toArray();
        for (QJsonValueRef profile : profiles) {
            QJsonObject record = profile.toObject();
            record.insert(u"url"_s, QString());
            profile = record;
        }
        config.insert(u"profiles"_s, profiles);
        return config;
    };
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value(u"config"_s).isString()) {
        const QJsonObject config = QJsonDocument::fromJson(object.value(u"config"_s).toString().toUtf8()).object();
        object.insert(u"config"_s, QString::fromUtf8(QJsonDocument(blank(config)).toJson(QJsonDocument::Compact)));
        return QJsonDocument(object).toJson();
    }
    if (object.contains(u"profiles"_s))
        return QJsonDocument(blank(object)).toJson();
    return bytes;
}

// Each file (and each entry of a ZIP file) that holds a form of a secret.
QList<Found> search(const QString& name, const QByteArray& raw, const QMap<QString, QString>& secrets)
{
    const bool record = name.endsWith(u"shared_preferences.json"_s) || name.endsWith(u"!config.json"_s);
    const QByteArray bytes = record ? withoutProfileAddresses(raw) : raw;
    QList<Found> found;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        for (const QByteArray& form : formsOf(it.value()))
            if (bytes.contains(form)) {
                found.append({name, it.key()});
                break;
            }
    if (bytes.startsWith("PK\x03\x04")) {
        try {
            const Archive archive = Archive::decode(bytes);
            for (const Archive::Entry& entry : archive.entries())
                found += search(name + u'!' + entry.name, entry.bytes, secrets);
        } catch (const ArchiveError& e) {
            found.append({name, u"(unreadable archive: %1)"_s.arg(QString::fromUtf8(e.what()))});
        }
    }
    return found;
}

} // namespace

// What the four stages share: the home, the servers, the secrets the first start named and how
// far each stage got, for the stages after it to say which of their checks it leaves unfounded.
struct Walk {
    orvtest::ClientHome home;
    QTemporaryDir webdavRoot;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    orvtest::LoopbackServerProcess webdav;
    QMap<QString, QString> secrets; // what each is called in a failure, and its text
    std::unique_ptr<ChosenPath> chosen;
    bool signedIn = false;        // the first start signed in with the account remembered
    bool signedInAgain = false;   // the next start signed in with the remembered password
    bool passwordChanged = false; // and changed it
    int firstExit = -1;
    int nextExit = -1;

    QString exportedLog() const { return home.filePath(u"downloads/orvane-log.txt"_s); }

    // The home the first start finds, before it is made; what could not be set up, else "".
    QString prepare()
    {
        if (!home.isValid() || !webdavRoot.isValid())
            return u"no home or WebDAV folder"_s;
        tools = std::make_unique<orvtest::FakeTools>();
        panel = std::make_unique<orv::test::DemoPanelProcess>();
        if (panel->port() <= 0)
            return u"the demo panel did not start"_s;
        if (!webdav.start(u"rclone"_s, {u"-q"_s, u"serve"_s, u"webdav"_s, u"--addr"_s, u"127.0.0.1:%1"_s.arg(webdav.port()),
                                        u"--user"_s, kDavUser, u"--pass"_s, kDavPassword, webdavRoot.path()}))
            return u"rclone serve webdav did not start"_s;
        if (!orvtest::useDeploymentOf(home, panel->base())
            || !orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort(), {{u"autoLaunch"_s, true}})))
            return u"the deployment or the settings could not be written"_s;
        // What an older client left, open to everyone, and a temporary file of a cut-off save.
        if (!orvtest::writeFile(home.filePath(u"data/Orvane/profiles/older.yaml"_s), "proxies: []\n")
            || !orvtest::writeFile(home.filePath(u"data/Orvane/.shared_preferences.json.part-cut"_s), "{\"con"))
            return u"the older client's files could not be written"_s;
        for (const QString& open : {u"data/Orvane/shared_preferences.json"_s, u"data/Orvane/profiles/older.yaml"_s})
            if (::chmod(QFile::encodeName(home.filePath(open)).constData(), 0644) != 0)
                return open + u" could not be opened to everyone"_s;
        for (const QString& open : {u"data/Orvane"_s, u"data/Orvane/profiles"_s})
            if (::chmod(QFile::encodeName(home.filePath(open)).constData(), 0755) != 0)
                return open + u" could not be opened to everyone"_s;
        secrets.insert(u"sign-in password"_s, kPassword);
        secrets.insert(u"WebDAV password"_s, kDavPassword);
        return {};
    }

    static std::optional<QString> keyringPassword()
    {
        KeychainSecureStore keyring;
        const SecureRead read = orvtest::wait(keyring.read(Preferences::kPassword));
        return read.status == SecureStoreStatus::ok ? std::optional<QString>(read.value) : std::nullopt;
    }

    // Every file below the client's home, the WebDAV server's folder and the keyring's folder
    // (its name relative to its root into `searched`), and the secrets found in them.
    QList<Found> searchWrittenFiles(const QMap<QString, QString>& wanted, QStringList& searched) const
    {
        QList<Found> found;
        for (const QString& root : {home.filePath(QString()), webdavRoot.path(), qEnvironmentVariable("ORV_KEYRING_DIR")}) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (path == home.filePath(u"deployment.json"_s))
                    continue; // the test's own
                QFile file(path);
                const QString name = QDir(root).relativeFilePath(path);
                if (!file.open(QIODevice::ReadOnly)) {
                    found.append({name, u"(unreadable file)"_s});
                    continue;
                }
                searched.append(name);
                found += search(name, file.readAll(), wanted);
            }
        }
        return found;
    }

    static QString reportOf(const QList<Found>& found)
    {
        QStringList report;
        for (const Found& f : found)
            report.append(f.secret + u" in "_s + f.file);
        return report.join(u"; "_s);
    }
};

// The first start, walked in its window: each step a test function of its own in the one
// running client, so a failing step leaves the steps that do not need it to report.
class SecretsSearchFirstStart : public QObject {
    Q_OBJECT

public:
    explicit SecretsSearchFirstStart(Walk& walk) : walk(walk) {}
    Composition* composition = nullptr;

private:
    Walk& walk;
    QQuickWindow* window = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
    }

    // The import and the whole next start need it.
    void signsInWithTheAccountRemembered()
    {
        QQuickItem* button = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (button = visibleItem(window, u"loginButton"_s)) && button->isEnabled(); }, kWait));
        QQuickItem* email = visibleItem(window, u"emailFieldInput"_s);
        QQuickItem* password = visibleItem(window, u"passwordFieldInput"_s);
        QQuickItem* remember = visibleItem(window, u"rememberBox"_s);
        QVERIFY(email && password && remember);
        QVERIFY(orvtest::typeInto(window, email, kEmail, kWait));
        QVERIFY(orvtest::typeInto(window, password, kPassword, kWait));
        if (!remember->property("checked").toBool())
            clickItem(window, remember);
        QVERIFY(remember->property("checked").toBool());
        clickItem(window, button);
        QVERIFY2(QTest::qWaitFor([&] { return composition->panel().api.token().has_value(); }, kWait), "the sign-in did not go through");
        walk.signedIn = true;
    }

    // The home screen imports the subscription as the current profile.
    void importsTheSubscription()
    {
        QVERIFY2(walk.signedIn, "not signed in (signsInWithTheAccountRemembered failed)");
        StateProviders& state = stateProviders();
        QVERIFY2(QTest::qWaitFor([&] { return state.currentProfileId.state().has_value(); }, kWait),
                 "the subscription was not imported");
        const QString subscription = state.profiles.state().first().url;
        QVERIFY(subscription.contains(u"/api/v1/client/subscribe?token="_s));
        const std::optional<QString> session = composition->panel().api.token();
        QVERIFY(session && !session->isEmpty());
        walk.secrets.insert(u"session token"_s, *session);
        walk.secrets.insert(u"subscription token"_s, QUrlQuery(QUrl(subscription)).queryItemValue(u"token"_s));
        walk.secrets.insert(u"subscription address"_s, subscription);
    }

    // Binds the WebDAV account and backs up to it.
    void backsUpToWebDAV()
    {
        BackupModel backup{composition->screenContexts()->settings()};
        backup.setPorts(*composition->pagePorts());
        QVERIFY(backup.saveAccount(walk.webdav.origin(), kDavUser, kDavPassword));
        orvtest::wait(backup.handleBackupOnWebDAV());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(walk.webdavRoot.filePath(u"Tarnvik/backup.zip"_s)); }, kWait));
    }

    // Exports the log as the tools page does.
    void exportsTheLog()
    {
        walk.chosen = std::make_unique<ChosenPath>(walk.exportedLog());
        picker().setDialogs(walk.chosen.get());
        QVERIFY(orvtest::wait(composition->controller()->exportLogs()));
        QVERIFY(QFile::exists(walk.exportedLog()));
    }
};

// What the first start left once it quit.
class SecretsSearchAfterTheFirstStart : public QObject {
    Q_OBJECT

public:
    explicit SecretsSearchAfterTheFirstStart(Walk& walk) : walk(walk) {}

private:
    Walk& walk;

private slots:
    void quitCleanly() { QCOMPARE(walk.firstExit, 0); }

    // The sign-in password went to a real keyring, where a store of its own (as the next start
    // has, nothing cached in this process) reads it back.
    void keyringKeepsTheSignInPassword()
    {
        const QString keyring = qEnvironmentVariable("ORV_KEYRING_DIR");
        QVERIFY2(!keyring.isEmpty(), "the test runs without its keyring (tests/support/own-keyring)");
        QVERIFY2(walk.signedIn, "the first start did not sign in (signsInWithTheAccountRemembered failed): nothing was remembered");
        KeychainSecureStore store;
        const SecureRead kept = orvtest::wait(store.read(Preferences::kPassword));
        QCOMPARE(int(kept.status), int(SecureStoreStatus::ok));
        QCOMPARE(kept.value, kPassword);
    }

    void nothingSecretInAnyWrittenFile()
    {
        QStringList searched;
        const QList<Found> found = walk.searchWrittenFiles(walk.secrets, searched);
        // The files that must be there were all searched.
        for (const QString& name : {u"data/Orvane/shared_preferences.json"_s, u"config/autostart/orvane.desktop"_s,
                                    u"downloads/orvane-log.txt"_s, u"Tarnvik/backup.zip"_s})
            QVERIFY2(searched.contains(name), qPrintable(name + u" was not written; searched: "_s + searched.join(u", "_s)));
        QVERIFY(std::any_of(searched.cbegin(), searched.cend(), [](const QString& n) { return n.startsWith(u"data/Orvane/profiles/"_s); }));
        QVERIFY2(searched.contains(u"data/keyrings/login.keyring"_s), qPrintable(searched.join(u", "_s)));
        QVERIFY2(found.isEmpty(), qPrintable(Walk::reportOf(found)));
        // Searched for all of them: the first start named the three of the panel.
        QVERIFY2(walk.secrets.size() == 5, qPrintable(u"searched only for "_s + walk.secrets.keys().join(u", "_s)
                                                      + u" (importsTheSubscription failed)"_s));
    }

    void everyWrittenFileIsTheUsersAlone()
    {
        QStringList open;
        int files = 0;
        auto check = [&](const QString& path) {
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
                open.append(path + u" cannot be read"_s);
                return;
            }
            const mode_t mode = info.st_mode & 07777;
            const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
            files += S_ISREG(info.st_mode) ? 1 : 0;
            if (!S_ISLNK(info.st_mode) && mode != wanted)
                open.append(QDir(walk.home.filePath(QString())).relativeFilePath(path) + u" is "_s + QString::number(mode, 8));
        };
        for (const QString& root : {u"data/Orvane"_s, u"cache/Orvane"_s, u"config/Orvane"_s}) {
            if (!QFileInfo::exists(walk.home.filePath(root)))
                continue;
            check(walk.home.filePath(root));
            QDirIterator entries(walk.home.filePath(root), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
            while (entries.hasNext())
                check(entries.next());
        }
        check(walk.exportedLog());
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u"; "_s)));
        // The profile of the import, the stored settings, the geo data and what was there before.
        QVERIFY2(files >= 7, qPrintable(u"only %1 files were found"_s.arg(files)));
        QVERIFY(!QFile::exists(walk.home.filePath(u"data/Orvane/.shared_preferences.json.part-cut"_s)));
        QVERIFY(QFile::exists(walk.home.filePath(u"data/Orvane/profiles/older.yaml"_s)));
    }
};

// The next start of the client (a second client in this process, nothing of the first one's
// cached): the remembered password comes back from the keyring, the sign-in page shows it and
// signs in with it, and a change of password then takes it out of the keyring.
class SecretsSearchNextStart : public QObject {
    Q_OBJECT

public:
    explicit SecretsSearchNextStart(Walk& walk) : walk(walk) {}
    Composition* composition = nullptr;

private:
    Walk& walk;
    QQuickWindow* window = nullptr;

    QString fieldText(const QString& name) const
    {
        QQuickItem* field = visibleItem(window, name);
        return field ? field->property("text").toString() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY2(window, "the second start shows no window");
    }

    void showsTheRememberedAccount()
    {
        QVERIFY2(walk.signedIn, "the first start did not sign in (signsInWithTheAccountRemembered failed): nothing was remembered");
        QVERIFY(QTest::qWaitFor([&] { return fieldText(u"passwordFieldInput"_s) == kPassword; }, kWait));
        QCOMPARE(fieldText(u"emailFieldInput"_s), kEmail);
    }

    void signsInWithTheRememberedPassword()
    {
        QVERIFY2(walk.signedIn, "the first start did not sign in (signsInWithTheAccountRemembered failed): nothing was remembered");
        QQuickItem* button = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (button = visibleItem(window, u"loginButton"_s)) && button->isEnabled(); }, kWait));
        clickItem(window, button);
        QVERIFY2(QTest::qWaitFor([&] { return composition->panel().api.token().has_value() && visibleItem(window, u"homePage"_s); }, kWait),
                 "the remembered password did not sign in");
        // The panel's configuration asks for the notice pop-up on the home screen; it is
        // closed, as a user does, before the change of password.
        QQuickItem* closeNotice = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (closeNotice = visibleItem(window, u"noticeDialogClose"_s)) != nullptr; }, kWait));
        clickItem(window, closeNotice);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"noticeDialog"_s) == nullptr; }, kWait));
        walk.signedInAgain = true;
    }

    void aChangeOfPasswordTakesItOutOfTheKeyring()
    {
        QVERIFY2(walk.signedInAgain, "not signed in at the next start (signsInWithTheRememberedPassword failed)");
        PagePorts* ports = composition->pagePorts();
        QVERIFY(ports);
        QCoro::Task<std::optional<QVariant>> opened = ports->pushNamed(u"/change_password"_s);
        const std::pair<QString, QString> fields[] = {{u"currentPasswordFieldInput"_s, kPassword},
                                                      {u"newPasswordFieldInput"_s, kChangedPassword},
                                                      {u"confirmPasswordFieldInput"_s, kChangedPassword}};
        for (const auto& [name, text] : fields) {
            const QString fieldName = name;
            QQuickItem* field = nullptr;
            // Typed into once the page has come in: the navigator no longer moves it.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             QQuickItem* navigator = visibleItem(window, u"navigator"_s);
                             field = visibleItem(window, fieldName);
                             return field && navigator && !navigator->property("busy").toBool();
                         },
                         kWait),
                     qPrintable(fieldName));
            QVERIFY2(orvtest::typeInto(window, field, text, kWait), qPrintable(fieldName));
        }
        clickItem(window, visibleItem(window, u"confirmModifyButton"_s));
        QVERIFY2(QTest::qWaitFor([&] { return !composition->panel().api.token().has_value() && visibleItem(window, u"loginButton"_s); }, kWait),
                 "the sign-in page did not come back after the change of password");
        QVERIFY(QTest::qWaitFor([] { return !Walk::keyringPassword(); }, kWait));
        walk.passwordChanged = true;
    }
};

// What the next start left once it quit: neither the old password nor the new one in a file.
class SecretsSearchAfterTheNextStart : public QObject {
    Q_OBJECT

public:
    explicit SecretsSearchAfterTheNextStart(Walk& walk) : walk(walk) {}

private:
    Walk& walk;

private slots:
    void quitCleanly() { QCOMPARE(walk.nextExit, 0); }

    void neitherPasswordInAnyFile()
    {
        QVERIFY2(walk.passwordChanged, "the password was not changed (aChangeOfPasswordTakesItOutOfTheKeyring failed)");
        QStringList searched;
        const QList<Found> found = walk.searchWrittenFiles({{u"old password"_s, kPassword}, {u"new password"_s, kChangedPassword}}, searched);
        QVERIFY2(found.isEmpty(), qPrintable(Walk::reportOf(found)));
        QVERIFY2(searched.contains(u"data/keyrings/login.keyring"_s), qPrintable(searched.join(u", "_s)));
    }
};

// The stages one after the other: each start's steps run inside that client's event loop, which
// is then asked to quit as the system would; what it left is searched once it is gone.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Walk walk;
    if (const QString failed = walk.prepare(); !failed.isEmpty())
        qFatal("%s", qPrintable(failed));
    const auto inClient = [&](auto& stage, int& exitCode) {
        int result = 1;
        orvtest::WholeClient client(walk.home);
        exitCode = orvtest::runWalk(client, [&](Composition& composition) {
            stage.composition = &composition;
            result = QTest::qExec(&stage, argc, argv);
        });
        return result;
    };
    int result = 0;
    SecretsSearchFirstStart first(walk);
    result |= inClient(first, walk.firstExit);
    SecretsSearchAfterTheFirstStart afterFirst(walk);
    result |= QTest::qExec(&afterFirst, argc, argv);
    SecretsSearchNextStart next(walk);
    result |= inClient(next, walk.nextExit);
    SecretsSearchAfterTheNextStart afterNext(walk);
    result |= QTest::qExec(&afterNext, argc, argv);
    return result;
}

#include "tst_SecretsSearch.moc"
