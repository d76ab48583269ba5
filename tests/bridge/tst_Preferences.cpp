#include "bridge/Preferences.h"
#include "BridgeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

Config sampleConfig()
{
    Config c;
    c.currentProfileId = u"1700000000000000abcdefgh"_s;
    c.overrideDns = true;
    c.dav = DAV{.uri = u"https://dav.example/remote"_s, .user = u"alice"_s, .password = u"dav-secret-1"_s};
    return c;
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

private slots:
    void configRoundTripKeepsPasswordsOutOfTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        QVERIFY(prefs.isInit());
        QCOMPARE(test::run(prefs.getConfig()).value(), std::nullopt);
        const Config config = sampleConfig();
        QVERIFY(test::run(prefs.saveConfig(config)).value());
        QVERIFY(test::run(prefs.setString(u"password"_s, u"sign-in-secret-2"_s)).value());
        QVERIFY(test::run(prefs.setString(u"email"_s, u"alice@example.org"_s)).value());
        QVERIFY(prefs.setBool(u"autoLogin"_s, true));

        const QByteArray file = readAll(path);
        QVERIFY(!file.contains("dav-secret-1"));
        QVERIFY(!file.contains("sign-in-secret-2"));
        QVERIFY(!file.contains("\"password\""));
        QVERIFY(file.contains("alice@example.org"));

        // A fresh store over the same file and keyring sees everything again.
        Preferences again(path, secure);
        const auto read = test::run(again.getConfig()).value();
        QVERIFY(read.has_value());
        QCOMPARE(*read, config);
        QCOMPARE(test::run(again.getString(u"password"_s)).value(), u"sign-in-secret-2"_s);
        QCOMPARE(again.getBool(u"autoLogin"_s), true);
        QCOMPARE(again.getBool(u"rememberAccount"_s), std::nullopt);

        // Without an account the keyring entry goes.
        Config noDav = config;
        noDav.dav.reset();
        QVERIFY(test::run(again.saveConfig(noDav)).value());
        QVERIFY(!secure.entries().contains(Preferences::kDavPassword));
    }

    void legacyPasswordInStoredSettingsIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        Json config = toJson(sampleConfig());
        config["dav"]["password"] = "old-plain";
        Json file = Json::object();
        file["config"] = config.dump();
        writeFile(path, QByteArray::fromStdString(file.dump()));
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        const auto read = test::run(prefs.getConfig()).value();
        QCOMPARE(read->dav->password, u"old-plain"_s);
        // The next save moves it out of the file.
        QVERIFY(test::run(prefs.saveConfig(*read)).value());
        QVERIFY(!readAll(path).contains("old-plain"));
        QCOMPARE(secure.entries().value(Preferences::kDavPassword), u"old-plain"_s);
    }

    void unreadableFileIsUnavailableAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"config\": tru");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        QTest::newRow("empty") << QByteArray();
    }

    void unreadableFileIsUnavailableAndKept()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        writeFile(path, content);
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        QVERIFY(!prefs.isInit());
        QCOMPARE(test::run(prefs.getConfig()).value(), std::nullopt);
        QVERIFY(!test::run(prefs.saveConfig(Config{})).value());
        QVERIFY(!prefs.setBool(u"autoLogin"_s, true));
        QCOMPARE(readAll(path), content);
        // Deleting it, on the user's word, starts over.
        QVERIFY(prefs.deleteStoreFile());
        QVERIFY(prefs.isInit());
        QVERIFY(prefs.setBool(u"autoLogin"_s, true));
    }

    void damagedConfigTextFailsTheRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        writeFile(path, "{\"config\":\"{not json\"}");
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        QVERIFY(prefs.isInit());
        QVERIFY_THROWS_EXCEPTION(std::exception, test::run(prefs.getConfig()));
    }

    void noSecureStoreMeansNotRememberedAndToldOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        InMemorySecureStore secure;
        secure.setAvailable(false);
        QStringList notices;
        Preferences prefs(path, secure, [&](const QString& t) { notices << t; },
                          BridgeTexts{.secureStoreUnavailable = [] { return u"no keychain"_s; }});
        QVERIFY(!test::run(prefs.setString(u"password"_s, u"pw"_s)).value());
        QVERIFY(test::run(prefs.saveConfig(sampleConfig())).value()); // the settings themselves are saved
        QVERIFY(!test::run(prefs.setString(u"password"_s, u"pw"_s)).value());
        QCOMPARE(notices, QStringList{u"no keychain"_s});
        QCOMPARE(test::run(prefs.getString(u"password"_s)).value(), std::nullopt);
        QVERIFY(!readAll(path).contains("pw\""));
        QVERIFY(!readAll(path).contains("dav-secret-1"));
    }

    void savesLeaveOnlyTheStoreFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        for (int i = 0; i < 3; ++i)
            QVERIFY(test::run(prefs.saveConfig(sampleConfig())).value());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"shared_preferences.json"_s});
    }

    void legacyClashConfig()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        Json file = Json::object();
        file["clash_config"] = toJson(ClashConfig{}).dump();
        file["email"] = "a@b.c";
        writeFile(path, QByteArray::fromStdString(file.dump()));
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        QCOMPARE(prefs.getClashConfig(), ClashConfig{});
        prefs.clearClashConfig();
        QCOMPARE(prefs.getClashConfig(), std::nullopt);
        QVERIFY(!readAll(path).contains("clash_config"));
        QVERIFY(readAll(path).contains("a@b.c"));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_Preferences.moc"
