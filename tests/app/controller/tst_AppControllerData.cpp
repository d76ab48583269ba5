// Backup and recovery (archive layout, restore options, hostile archives, the WebDAV password),
// log export, update-manifest handling and install links, on fakes.

#include "ControllerFakes.h"

#include "app/BackupArchive.h"
#include "bridge/AppLinks.h"
#include "bridge/ArchiveExt.h"
#include "bridge/LinkManager.h"

#include "model/Other.h"
#include "model/Record.h"

#include <nlohmann/json.hpp>

#include <zip.h>

#include <QSet>

// Drives the controller through a fixture of fakes, then checks the config it ends with, the files
// on disk and what the fakes recorded. Archive cases get their bytes from backupData in one
// fixture or from makeZip, hand them to recoveryData and compare the result with the config that
// went in. Answers, save paths, manifests and download bodies are put into the fakes before the
// controller is called, because it picks them up while it runs. Tests share no members, and those
// that need a controller build their own fixture. The optional bool is declared as a metatype
// because some test tables use it as a column.
Q_DECLARE_METATYPE(std::optional<bool>)

using namespace orv;
using namespace orvtest;
using namespace std::chrono_literals;

namespace {

// For a link entry, bytes holds the path the link points to, not file content.
struct ZipEntry {
    QByteArray name;
    QByteArray bytes;
    bool link = false;
};

// A ZIP written entry by entry, so that names and link marks can be anything.
QByteArray makeZip(const QList<ZipEntry>& entries)
{
    // The folder and the ZIP in it are deleted when the function returns, so the result has to be
    // read into memory first.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("a.zip")).toUtf8();
    int error = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An empty result means that the archive could not be opened or read back. Callers do not
    // check for it.
    if (!zip)
        return {};
    for (const ZipEntry& e : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(zip, e.bytes.constData(), zip_uint64_t(e.bytes.size()), 0);
        // An entry with a name already in the archive replaces the earlier one instead of failing.
        // Names go in as given, including ones that climb with "..".
        const zip_int64_t index = zip_file_add(zip, e.name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A negative index means the add failed, so there is nothing to mark. ZIP keeps the Unix
        // mode in the upper 16 bits of the attributes: 0120777 is the symlink type 0120000 plus
        // permissions 0777, which gives 0xA1FF0000 after the shift.
        if (index >= 0 && e.link)
            zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    // The archive is written to disk here, so the read below must come after it.
    zip_close(zip);
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses the same toJson as the config type itself, so a hand-built archive carries settings in the
// shape that recoveryData parses.
QByteArray configJson(const Config& config)
{
    const std::string text = toJson(config).dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The id is not checked, which lets a test pass one that looks like a path. It also decides the
// file name: "a" is stored as profiles/a.yaml.
Profile profile(const QString& id)
{
    Profile p;
    p.id = id;
    p.label = id;
    return p;
}

// A file that cannot be opened reads as empty, just like an empty file, so tests for absence ask
// QFile::exists or QFileInfo::exists instead.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Being a set, the result ignores the order of entries, and a comparison fails on an extra name as
// well as on a missing one.
QSet<QString> entryNames(const QByteArray& zip)
{
    QSet<QString> out;
    const Archive archive = Archive::decode(zip);
    for (const auto& e : archive.entries())
        out.insert(e.name);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table first, and its partner then runs once per row, so QFETCH names and types must match the
// columns.
class TestAppControllerData : public QObject {
    Q_OBJECT

private slots:
    // Saves from one fixture and restores into a second, fresh one, so that matching values can
    // only have travelled through the archive.
    void backupAndRestoreEverything()
    {
        Config source;
        source.profiles = {profile(QStringLiteral("a")), profile(QStringLiteral("b"))};
        // The second profile is the current one, so a restore that simply picked the first would
        // be noticed.
        source.currentProfileId = QStringLiteral("b");
        source.appSetting.testUrl = QStringLiteral("https://check.test/204");
        source.overrideDns = true;
        HotKeyAction key;
        key.action = HotAction::view;
        key.key = 0x70010;
        source.hotKeyActions = {key};
        source.patchClashConfig.mixedPort = 7999;
        ControllerFixture from(source);
        from.storedProfile(QStringLiteral("a"), "a: 1\n");
        from.storedProfile(QStringLiteral("b"), "b: 2\n");
        // Opening a file for writing does not create its folder, so the folder has to exist first.
        QDir().mkpath(from.paths->getProvidersPath(QStringLiteral("a")));
        QFile provider(from.paths->getProvidersPath(QStringLiteral("a")) + QStringLiteral("/rules.yaml"));
        QVERIFY(provider.open(QIODevice::WriteOnly));
        provider.write("payload: []\n");
        // Closing flushes the buffered bytes. Without it the backup could read an incomplete file.
        provider.close();

        const QByteArray zip = from.get(from.controller->backupData());

        // Provider files keep their profile's id as a folder, so equal file names under two
        // profiles would not collide.
        QCOMPARE(entryNames(zip), (QSet<QString>{QStringLiteral("config.json"), QStringLiteral("profiles/a.yaml"),
                                                 QStringLiteral("profiles/b.yaml"),
                                                 QStringLiteral("profiles/providers/a/rules.yaml")}));

        ControllerFixture to;
        to.run(to.controller->recoveryData(zip, RecoveryOption::all));

        QCOMPARE(to.state.config.appSetting, source.appSetting);
        QCOMPARE(to.state.config.hotKeyActions, source.hotKeyActions);
        QCOMPARE(to.state.config.currentProfileId, source.currentProfileId);
        QCOMPARE(to.state.config.overrideDns, true);
        QCOMPARE(to.state.config.patchClashConfig.mixedPort, 7999);
        QCOMPARE(to.state.config.profiles.size(), 2);
        QCOMPARE(readFile(to.paths->getProfilePath(QStringLiteral("a"))), QByteArray("a: 1\n"));
        QCOMPARE(readFile(to.paths->getProfilePath(QStringLiteral("b"))), QByteArray("b: 2\n"));
        QCOMPARE(readFile(to.paths->getProvidersPath(QStringLiteral("a")) + QStringLiteral("/rules.yaml")),
                 QByteArray("payload: []\n"));
        QVERIFY(!QFile::exists(to.preferences->filePath())); // saved with the next save only
    }

    // The only entry has a restorable name, so the refusal comes from the missing config.json.
    // Neither the profile file nor any change to the config may be left behind.
    void archiveWithoutSettingsChangesNothing()
    {
        ControllerFixture fx;
        const QByteArray zip = makeZip({{"profiles/x.yaml", "x: 1\n"}});
        const Config before = fx.state.config;
        // The message is compared too, so the exception is caught by hand instead of with
        // QVERIFY_THROWS_EXCEPTION.
        try {
            fx.run(fx.controller->recoveryData(zip, RecoveryOption::all));
            QFAIL("restored an archive without settings");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("invalid backup file"));
        }
        QVERIFY(!QFile::exists(fx.paths->profilesPath() + QStringLiteral("/x.yaml")));
        QCOMPARE(fx.state.config, before);
    }

    // Bytes that are no ZIP at all must end in an exception and not pass as an archive without
    // entries. Only the base type is fixed here, not the message.
    void damagedArchiveFails()
    {
        ControllerFixture fx;
        QVERIFY_THROWS_EXCEPTION(std::exception, fx.run(fx.controller->recoveryData("not a zip", RecoveryOption::all)));
    }

    // When the archive has a separate clashConfig.json, its values win over the patchClashConfig
    // inside config.json: port 7111 replaces 1234.
    void legacyOverridesAreRestored()
    {
        ControllerFixture fx;
        ClashConfig legacy;
        legacy.mixedPort = 7111;
        legacy.mode = Mode::global;
        const std::string legacyText = toJson(legacy).dump();
        Config config;
        config.patchClashConfig.mixedPort = 1234;
        const QByteArray zip = makeZip({{"config.json", configJson(config)},
                                        {"clashConfig.json", QByteArray::fromStdString(legacyText)}});
        fx.run(fx.controller->recoveryData(zip, RecoveryOption::all));
        QCOMPARE(fx.state.config.patchClashConfig.mixedPort, 7111);
        QCOMPARE(fx.state.config.patchClashConfig.mode, Mode::global);
    }

    // Mixes one good profile with entries that must be skipped. The restore as a whole still
    // succeeds, so a refused name does not stop the others.
    void hostileArchiveChangesNothingOutsideProfiles()
    {
        ControllerFixture fx;
        // Starts empty, so anything found in it later was written through the link.
        QTemporaryDir outside;
        // A link already on disk that leads out of the data folder.
        QDir().mkpath(fx.paths->profilesPath());
        // The first argument is the target and the second the link. It stands where provider files
        // are stored, so writing profiles/providers/good/rules.yaml without checking the folder
        // would land in the outside folder.
        QVERIFY(QFile::link(outside.path(), fx.paths->profilesPath() + QStringLiteral("/providers")));
        Config config;
        config.profiles = {profile(QStringLiteral("good")), profile(QStringLiteral("../../evil"))};
        config.currentProfileId = QStringLiteral("../../evil");
        // The names leave the data folder in different ways. "../escape.txt" climbs at once, while
        // "profiles/../../escape2.txt" has the expected prefix but resolves to the same parent
        // folder. The backslash form climbs only where backslashes separate folders. Two plain
        // names stay inside but do not belong to profiles, and linked.yaml is itself a link.
        const QByteArray zip = makeZip({
            {"config.json", configJson(config)},
            {"profiles/good.yaml", "good: 1\n"},
            {"../escape.txt", "x"},
            {"profiles/../../escape2.txt", "x"},
            {"/tmp/orvane-absolute.txt", "x"},
            {"profiles\\..\\..\\escape3.txt", "x"},
            {"shared_preferences.json.bak", "x"},
            {"settings.txt", "x"},
            {"profiles/linked.yaml", "/etc/passwd", true},
            {"profiles/providers/good/rules.yaml", "through the link"},
        });

        fx.run(fx.controller->recoveryData(zip, RecoveryOption::all));

        QCOMPARE(readFile(fx.paths->getProfilePath(QStringLiteral("good"))), QByteArray("good: 1\n"));
        const QString home = fx.paths->homeDirPath();
        QVERIFY(!QFile::exists(fx.dir.filePath(QStringLiteral("escape.txt"))));
        QVERIFY(!QFile::exists(fx.dir.filePath(QStringLiteral("escape2.txt"))));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/orvane-absolute.txt")));
        QVERIFY(!QFile::exists(home + QStringLiteral("/shared_preferences.json.bak")));
        QVERIFY(!QFile::exists(home + QStringLiteral("/settings.txt")));
        // QFileInfo::exists follows links. The target is a file that exists on Unix systems, so a
        // restored link would be seen here.
        QVERIFY(!QFileInfo::exists(fx.paths->profilesPath() + QStringLiteral("/linked.yaml")));
        QVERIFY(QDir(outside.path()).isEmpty());
        // Hidden entries are listed as well, so a stray dot file would also break the comparison,
        // even under a name not checked above.
        const QStringList inHome = QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(inHome, QStringList{QStringLiteral("profiles")});
        QCOMPARE(fx.state.config.profiles.size(), 1); // the id that names a path is not restored
        QCOMPARE(fx.state.config.profiles.first().id, QStringLiteral("good"));
        // The current id named the dropped profile, so it is cleared instead of pointing at a
        // profile that is not in the list.
        QCOMPARE(fx.state.config.currentProfileId, std::nullopt);
    }

    // Accepted names start with "profiles/" and end in .yaml. "profiles/./x" and "profiles//x"
    // would resolve to a path inside the folder, yet they are refused: a name must already be in
    // its plain form.
    void restorableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("restorable");
        QTest::newRow("profile") << QStringLiteral("profiles/1.yaml") << true;
        QTest::newRow("provider") << QStringLiteral("profiles/providers/1/a.yaml") << true;
        QTest::newRow("climbs") << QStringLiteral("profiles/../x") << false;
        QTest::newRow("dot step") << QStringLiteral("profiles/./x") << false;
        QTest::newRow("empty step") << QStringLiteral("profiles//x") << false;
        QTest::newRow("backslash") << QStringLiteral("profiles\\x") << false;
        QTest::newRow("absolute") << QStringLiteral("/profiles/x") << false;
        QTest::newRow("outside profiles") << QStringLiteral("other/x") << false;
        QTest::newRow("json") << QStringLiteral("profiles/x.json") << false;
        QTest::newRow("folder itself") << QStringLiteral("profiles/") << false;
    }
    // The check is static and looks at the text alone, so no fixture or file is needed.
    void restorableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, restorable);
        QCOMPARE(BackupArchive::isRestorableName(name), restorable);
    }

    // Restored profiles are added to the local ones, one plus two making three, while settings and
    // hot keys stay local. The backup sets no current profile, and its first one, r1, becomes
    // current in place of "mine".
    void onlyProfilesKeepsTheSettings()
    {
        Config local;
        local.profiles = {profile(QStringLiteral("mine"))};
        local.currentProfileId = QStringLiteral("mine");
        local.appSetting.testUrl = QStringLiteral("https://local.test/");
        local.overrideDns = true;
        HotKeyAction key;
        key.action = HotAction::tun;
        local.hotKeyActions = {key};
        ControllerFixture fx(local);
        Config backup;
        backup.profiles = {profile(QStringLiteral("r1")), profile(QStringLiteral("r2"))};
        backup.appSetting.testUrl = QStringLiteral("https://backup.test/");
        // r2 has no file in the archive but still counts among the restored profiles.
        const QByteArray zip = makeZip({{"config.json", configJson(backup)}, {"profiles/r1.yaml", "r: 1\n"}});

        fx.run(fx.controller->recoveryData(zip, RecoveryOption::onlyProfiles));

        QCOMPARE(fx.state.config.appSetting.testUrl, QStringLiteral("https://local.test/"));
        QCOMPARE(fx.state.config.overrideDns, true);
        QCOMPARE(fx.state.config.hotKeyActions, local.hotKeyActions);
        QCOMPARE(fx.state.config.profiles.size(), 3);
        QCOMPARE(fx.state.config.currentProfileId, std::optional<QString>(QStringLiteral("r1")));
    }

    // With no profile in the backup there is none to make current, so the restore fails with a
    // ControllerError and the local choice stays.
    void onlyProfilesWithoutProfilesFails()
    {
        Config local;
        local.profiles = {profile(QStringLiteral("mine"))};
        local.currentProfileId = QStringLiteral("mine");
        ControllerFixture fx(local);
        const QByteArray zip = makeZip({{"config.json", configJson(Config{})}});
        QVERIFY_THROWS_EXCEPTION(ControllerError, fx.run(fx.controller->recoveryData(zip, RecoveryOption::onlyProfiles)));
        QCOMPARE(fx.state.config.currentProfileId, std::optional<QString>(QStringLiteral("mine")));
    }

    // The address is the same in both rows, so only the user name decides whether the local
    // password survives.
    void davPasswordKeptForTheSameAccount_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("same account") << QStringLiteral("me") << QStringLiteral("secret");
        QTest::newRow("another user") << QStringLiteral("you") << QString();
    }
    // The backup carries an empty password. For the same user the local one is kept, while for
    // another user it must end up empty, so that one account's password is never paired with
    // another's name.
    void davPasswordKeptForTheSameAccount()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        Config local;
        local.dav = DAV{QStringLiteral("https://dav.test/"), QStringLiteral("me"), QStringLiteral("secret")};
        ControllerFixture fx(local);
        Config backup;
        backup.dav = DAV{QStringLiteral("https://dav.test/"), user, QString()};
        const QByteArray zip = makeZip({{"config.json", configJson(backup)}});
        fx.run(fx.controller->recoveryData(zip, RecoveryOption::all));
        // A failed QVERIFY returns from the test, so the lines below read dav only when it is set.
        QVERIFY(fx.state.config.dav);
        QCOMPARE(fx.state.config.dav->user, user);
        QCOMPARE(fx.state.config.dav->password, password);
    }

    // Lines are joined by a newline with none after the last. The escaped bytes are the UTF-8 form
    // of the second payload, three bytes for each character, so the file's encoding is checked
    // too.
    void exportLogs_data()
    {
        QTest::addColumn<QStringList>("payloads");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QStringList{} << QByteArray();
        QTest::newRow("two lines")
            << QStringList{QStringLiteral("first"), QStringLiteral("第二")}
            << QByteArray("Log{logLevel: LogLevel.info, payload: first, dateTime: 2026-01-02 03:04:05.006}\n"
                          "Log{logLevel: LogLevel.info, payload: \xe7\xac\xac\xe4\xba\x8c, dateTime: 2026-01-02 03:04:05.006}");
    }
    void exportLogs()
    {
        QFETCH(QStringList, payloads);
        QFETCH(QByteArray, expected);
        ControllerFixture fx;
        for (const QString& text : payloads) {
            Log log;
            log.payload = text;
            // A fixed local time gives the same text in any time zone, and 6 ms shows that
            // milliseconds are padded to three digits.
            log.dateTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime);
            fx.providers->logs.addLog(log);
        }
        // The test does not create the "out" folder itself, so the export must cope with a target
        // whose folder may not exist.
        const QString target = fx.dir.filePath(QStringLiteral("out/exported.log"));
        fx.dialogs.savePath = target;

        QCOMPARE(fx.get(fx.controller->exportLogs()), true);
        QCOMPARE(readFile(target), expected);
        // The expected name is built from the fixture's time, not from a fresh reading of the
        // system clock.
        QCOMPARE(fx.dialogs.suggested, QStringList{Other::logFile(fx.now())});

        // No path means that the user closed the dialog without choosing. The export then reports
        // false and does not throw.
        fx.dialogs.savePath.reset();
        QCOMPARE(fx.get(fx.controller->exportLogs()), false);
    }

    void noNewerVersion_data()
    {
        QTest::addColumn<bool>("handleError");
        QTest::newRow("asked by hand") << true;
        QTest::newRow("automatic") << false;
    }
    // An absent manifest stands for no update. Only a check that asks for error handling tells the
    // user so; the other stays silent.
    void noNewerVersion()
    {
        QFETCH(bool, handleError);
        ControllerFixture fx;
        fx.run(fx.controller->checkUpdateResultHandle(std::nullopt, handleError));
        QCOMPARE(fx.interaction.messages.size(), handleError ? 1 : 0);
        // Without error handling the list is empty, so reading its first message must be skipped.
        if (handleError) {
            QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<checkUpdate>"));
            QCOMPARE(fx.interaction.messages[0].message, QStringLiteral("<checkUpdateError>"));
        }
    }

    // An empty answer is a dismissed dialog, which opens nothing, just like a plain no. Markup in
    // the tag must be escaped, so "<b>" is expected as "&lt;b&gt;". A tag that is present but null
    // falls back to the default title, and a missing body to the default text. With a file:
    // address even a yes launches nothing and shows a snack bar.
    void updateManifest_data()
    {
        QTest::addColumn<QVariantMap>("manifest");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QStringList>("launched");
        QTest::addColumn<QStringList>("snackBars");
        QTest::addColumn<QStringList>("inMessage");
        const QVariantMap full{{QStringLiteral("tag_name"), QStringLiteral("v2.0 <b>")},
                               {QStringLiteral("body"), QStringLiteral("- fixes\n- more")},
                               {QStringLiteral("download_url"), QStringLiteral("https://dl.test/app.dmg")}};
        QTest::newRow("confirmed") << full << std::optional<bool>(true)
                                   << QStringList{QStringLiteral("https://dl.test/app.dmg")} << QStringList{}
                                   << QStringList{QStringLiteral("v2.0 &lt;b&gt; (macOS)")};
        QTest::newRow("declined") << full << std::optional<bool>(false) << QStringList{} << QStringList{}
                                  << QStringList{};
        QTest::newRow("dismissed") << full << std::optional<bool>() << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("no download link")
            << QVariantMap{{QStringLiteral("tag_name"), QStringLiteral("v2")}} << std::optional<bool>(true)
            << QStringList{} << QStringList{QStringLiteral("更新接口未提供macOS平台的下载链接")} << QStringList{};
        QTest::newRow("defaults") << QVariantMap{{QStringLiteral("tag_name"), QVariant()}} << std::optional<bool>(false)
                                  << QStringList{} << QStringList{}
                                  << QStringList{QStringLiteral("新版本 (macOS)"), QStringLiteral("- 有新版本可用")};
        QTest::newRow("not a web address")
            << QVariantMap{{QStringLiteral("download_url"), QStringLiteral("file:///Applications/Evil.app")}}
            << std::optional<bool>(true) << QStringList{} << QStringList{QStringLiteral("<unableToOpenLink>")}
            << QStringList{};
    }
    // The question appears exactly once in every row, even when the download address is missing or
    // unusable, so the address matters only after the user has agreed.
    void updateManifest()
    {
        QFETCH(QVariantMap, manifest);
        QFETCH(std::optional<bool>, answer);
        QFETCH(QStringList, launched);
        QFETCH(QStringList, snackBars);
        QFETCH(QStringList, inMessage);
        ControllerFixture fx;
        fx.interaction.answer = answer;
        fx.run(fx.controller->checkUpdateResultHandle(manifest));
        QCOMPARE(fx.interaction.messages.size(), 1);
        QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<discoverNewVersion>"));
        QCOMPARE(fx.interaction.messages[0].confirm, std::optional<QString>(QStringLiteral("<goDownload>")));
        for (const QString& part : inMessage)
            QVERIFY2(fx.interaction.messages[0].message.contains(part), qPrintable(fx.interaction.messages[0].message));
        // The launcher records QUrl values, which are turned into text to compare with the string
        // column.
        QStringList opened;
        for (const QUrl& url : fx.launcher.launched)
            opened << url.toString();
        QCOMPARE(opened, launched);
        QCOMPARE(fx.view.snackBars, snackBars);
    }

    void automaticCheckFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    // A manifest is ready in both rows, so silence can only come from the setting. Counting checks
    // as well shows that "off" skips the request itself and not just the message.
    void automaticCheckFollowsTheSetting()
    {
        QFETCH(bool, enabled);
        Config config;
        config.appSetting.autoCheckUpdate = enabled;
        ControllerFixture fx(config);
        fx.updates.manifest = QVariantMap{{QStringLiteral("tag_name"), QStringLiteral("v9")}};
        fx.run(fx.controller->autoCheckUpdate());
        QCOMPARE(fx.updates.checks, enabled ? 1 : 0);
        QCOMPARE(fx.interaction.messages.size(), enabled ? 1 : 0);
    }

    void installLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("imported");
        const QString web = QStringLiteral("orvane://install-config?url=http%3A%2F%2Fsub.test%2Fx");
        QTest::newRow("confirmed") << web << std::optional<bool>(true) << true << true;
        QTest::newRow("declined") << web << std::optional<bool>(false) << true << false;
        QTest::newRow("not a web address")
            << QStringLiteral("orvane://install-config?url=file%3A%2F%2F%2Fetc%2Fpasswd") << std::optional<bool>(true)
            << false << false;
    }
    void installLinks()
    {
        QFETCH(QString, link);
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, asked);
        QFETCH(bool, imported);
        ControllerFixture fx;
        AppLinks links;
        LinkManager manager(&links);
        // The controller gets a pointer to a local object, so the manager has to be in place
        // before initLink and must not be used after this function ends.
        fx.makeController([&](AppControllerDeps& d) { d.linkManager = &manager; });
        fx.interaction.answer = answer;
        // The body is keyed by the decoded address, so the confirmed row imports a profile without
        // a network.
        fx.downloader.bodies.insert(QStringLiteral("http://sub.test/x"), "proxies: []\n");
        links.setInitialLink(link);

        fx.controller->initLink();
        // initLink is called directly, not through run, so the fixture's time is moved on by 500
        // ms to let the pending work happen before the checks.
        fx.advance(500ms);

        QCOMPARE(fx.interaction.messages.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(fx.interaction.messages[0].title, QStringLiteral("<add><profile>"));
            // The spaces around the address are part of the expected text and keep it apart from
            // the words next to it.
            QVERIFY(fx.interaction.messages[0].message.contains(QStringLiteral(" http://sub.test/x ")));
        }
        QCOMPARE(fx.providers->profiles.state().size(), imported ? 1 : 0);
        manager.destroy();
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display. The moc include after it
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAppControllerData)
#include "tst_AppControllerData.moc"
