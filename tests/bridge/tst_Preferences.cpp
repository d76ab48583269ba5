#include "BridgeTestSupport.h"
#include "bridge/Preferences.h"
#include "model/CommonPrint.h"
#include "support/DeepJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The copies of damaged settings files beside `path`, oldest name first.
QStringList keptCopies(const QString& path)
{
    const QFileInfo info(path);
    QStringList out;
    for (const QString& name : info.absoluteDir().entryList({info.fileName() + u".unreadable-*"_s}, QDir::Files, QDir::Name))
        out << info.absoluteDir().filePath(name);
    return out;
}

QByteArray fileWith(const std::string& key, const Json& value)
{
    Json file = Json::object();
    file["email"] = "alice@example.org";
    file[key] = value;
    return QByteArray::fromStdString(file.dump());
}

// Collects what the logger writes while it lives.
struct LogLines {
    QStringList lines;
    LogLines()
    {
        commonPrint().attachSink([this](const QString& line) { lines << line; });
        lines.clear(); // the backlog of earlier tests
    }
    ~LogLines() { commonPrint().detachSink(); }
    QStringList matching(const QString& part) const { return lines.filter(part); }
};

enum ConfigRead { readFails, readsNone, readsStored };

// A store whose writes, and removals when asked, fail while reads still answer: a keyring that
// turns down a change.
class FailingStore final : public SecureStore {
public:
    InMemorySecureStore held;
    bool writesFail = false;
    bool removalsFail = false;
    QCoro::Task<SecureRead> read(const QString& key) override { return held.read(key); }
    QCoro::Task<SecureStoreStatus> write(const QString& key, const QString& value) override
    {
        if (writesFail)
            return failed();
        return held.write(key, value);
    }
    QCoro::Task<SecureStoreStatus> remove(const QString& key) override
    {
        if (removalsFail)
            return failed();
        return held.remove(key);
    }

private:
    static QCoro::Task<SecureStoreStatus> failed() { co_return SecureStoreStatus::failed; }
};

// A keyring that holds every change until the test answers it, as one that stalls does; reads
// answer at once from what it keeps.
class HeldStore final : public SecureStore {
public:
    InMemorySecureStore kept;
    QStringList calls; // "write <value>" or "remove", in the order they came

    QCoro::Task<SecureRead> read(const QString& key) override { return kept.read(key); }
    QCoro::Task<SecureStoreStatus> write(const QString& key, const QString& value) override
    {
        calls << u"write "_s + value;
        return held([this, key, value] { QVERIFY(test::run(kept.write(key, value))); });
    }
    QCoro::Task<SecureStoreStatus> remove(const QString& key) override
    {
        calls << u"remove"_s;
        return held([this, key] { QVERIFY(test::run(kept.remove(key))); });
    }

    bool waiting() const { return !m_pending.isEmpty(); }
    // Answers the oldest call held; a change answered `ok` reaches what the store keeps.
    void answer(SecureStoreStatus status)
    {
        const Pending call = m_pending.takeFirst();
        if (status == SecureStoreStatus::ok)
            call.apply();
        call.done.complete(status);
    }

private:
    struct Pending {
        Completer<SecureStoreStatus> done;
        std::function<void()> apply;
    };
    QCoro::Task<SecureStoreStatus> held(std::function<void()> apply)
    {
        const Completer<SecureStoreStatus> done;
        m_pending.append({ done, std::move(apply) });
        return answered(done.future());
    }
    static QCoro::Task<SecureStoreStatus> answered(const Future<SecureStoreStatus>& answerArgument)
    {
        const Future<SecureStoreStatus> answer = answerArgument;
        co_return co_await answer;
    }
    QList<Pending> m_pending;
};

// The settings record and the stale-password mark the file holds now.
std::pair<std::optional<Config>, bool> fileRecord(const QString& path)
{
    const Json file = tryParseJson(jsonBytes(readAll(path)));
    if (!file.is_object() || !file.contains("config"))
        return { std::nullopt, false };
    return { Config::compatibleFromJson(parseJson(file["config"].get<std::string>())),
        file.value(Preferences::kDavPasswordStale.toStdString(), false) };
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

    // A changed WebDAV password that the store turns down is reported, and the old one does not
    // come back at the next start; once the store takes changes again, the two are in step.
    void davPasswordChangeTheStoreRefuses_data()
    {
        QTest::addColumn<bool>("removalsFail");
        QTest::newRow("the old entry can go") << false;
        QTest::newRow("the old entry stays") << true;
    }
    void davPasswordChangeTheStoreRefuses()
    {
        QFETCH(bool, removalsFail);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        FailingStore secure;
        QStringList notices;
        Preferences prefs(path, secure, [&notices](const QString& text) { notices << text; });
        Config config = sampleConfig();
        QVERIFY(test::run(prefs.saveConfig(config)).value());
        QCOMPARE(secure.held.entries().value(Preferences::kDavPassword), u"dav-secret-1"_s);
        QVERIFY(notices.isEmpty());

        secure.writesFail = true;
        secure.removalsFail = removalsFail;
        config.dav->password = u"dav-secret-2"_s;
        QVERIFY(test::run(prefs.saveConfig(config)).value());
        // Saved again (every save writes the whole record): told once.
        QVERIFY(test::run(prefs.saveConfig(config)).value());
        QVERIFY(!readAll(path).contains("dav-secret"));

        // The next start asks for the password again rather than using the old one.
        Preferences next(path, secure);
        const auto read = test::run(next.getConfig()).value();
        QVERIFY(read && read->dav);
        QCOMPARE(read->dav->uri, config.dav->uri);
        QCOMPARE(read->dav->password, QString());
        QCOMPARE(secure.held.entries().contains(Preferences::kDavPassword), removalsFail);

        // The store works again: the old entry goes at the next read, the new password is kept.
        secure.writesFail = false;
        secure.removalsFail = false;
        Preferences later(path, secure);
        QCOMPARE(test::run(later.getConfig()).value()->dav->password, QString());
        QVERIFY(!secure.held.entries().contains(Preferences::kDavPassword));
        QVERIFY(!readAll(path).contains(Preferences::kDavPasswordStale.toUtf8()));
        QVERIFY(test::run(later.saveConfig(config)).value());
        QCOMPARE(test::run(Preferences(path, secure).getConfig()).value()->dav->password, u"dav-secret-2"_s);
        QCOMPARE(notices, QStringList{BridgeTexts().webDavPasswordNotSaved()});
    }

    // A secure store that does not answer holds up neither the file nor the saves after it:
    // each is written at once, the store is brought to the latest password once it answers (one
    // change at a time, none for a save that changes no password), and the file then says
    // whether its entry may be read back.
    void savesDoNotWaitForTheSecureStore_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("laterPassword");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("nextStartPassword");
        QTest::newRow("the store takes it") << int(SecureStoreStatus::ok) << u"dav-secret-1"_s
                                            << QStringList { u"write dav-secret-1"_s } << u"dav-secret-1"_s;
        QTest::newRow("the password changed meanwhile")
            << int(SecureStoreStatus::ok) << u"dav-secret-2"_s
            << QStringList { u"write dav-secret-1"_s, u"write dav-secret-2"_s } << u"dav-secret-2"_s;
        QTest::newRow("no store after all") << int(SecureStoreStatus::unavailable) << u"dav-secret-1"_s
                                            << QStringList { u"write dav-secret-1"_s, u"remove"_s } << QString();
    }
    void savesDoNotWaitForTheSecureStore()
    {
        QFETCH(int, answer);
        QFETCH(QString, laterPassword);
        QFETCH(QStringList, calls);
        QFETCH(QString, nextStartPassword);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        HeldStore secure;
        QStringList notices;
        Preferences prefs(path, secure, [&notices](const QString& text) { notices << text; });

        // WebDAV bound: the file holds the account at once, and does not trust the store yet.
        const Config bound = sampleConfig();
        test::Outcome<bool> first;
        auto firstSave = test::drive(prefs.saveConfig(bound), first);
        QVERIFY(!first.done);
        auto [written, stale] = fileRecord(path);
        QVERIFY2(written, "the settings waited for the secure store");
        QCOMPARE(written->dav->uri, bound.dav->uri);
        QCOMPARE(written->dav->password, QString());
        QVERIFY(stale);

        // A change after it is in the file at once too, while the store still holds the first.
        Config changed = bound;
        changed.appSetting.testUrl = u"http://127.0.0.1:9/after-binding"_s;
        changed.dav->password = laterPassword;
        test::Outcome<bool> second;
        auto secondSave = test::drive(prefs.saveConfig(changed), second);
        std::tie(written, stale) = fileRecord(path);
        QVERIFY2(written && written->appSetting.testUrl == changed.appSetting.testUrl,
            "the later save waited behind the first");
        QVERIFY(stale);

        while (!first.done || !second.done) {
            QVERIFY2(QTest::qWaitFor([&] { return (first.done && second.done) || secure.waiting(); }, test::scaledLimit(5000)),
                qPrintable(u"the saves never ended; the store was asked: "_s + secure.calls.join(u", "_s)));
            if (secure.waiting())
                secure.answer(SecureStoreStatus(answer));
        }
        QVERIFY(*first.value && *second.value);
        QCOMPARE(secure.calls, calls);
        std::tie(written, stale) = fileRecord(path);
        QCOMPARE(written->appSetting.testUrl, changed.appSetting.testUrl);
        QCOMPARE(stale, nextStartPassword.isEmpty());
        QCOMPARE(notices.size(), nextStartPassword.isEmpty() ? 1 : 0);

        // A save that changes no password asks the store nothing.
        if (!nextStartPassword.isEmpty()) {
            changed.appSetting.testUrl = u"http://127.0.0.1:9/later-still"_s;
            QVERIFY(test::run(prefs.saveConfig(changed)).value());
            QCOMPARE(secure.calls, calls);
        }

        // The next start reads the latest settings, and the password only when the store has it.
        Preferences next(path, secure.kept);
        const auto read = test::run(next.getConfig()).value();
        QVERIFY(read && read->dav);
        QCOMPARE(read->appSetting.testUrl, changed.appSetting.testUrl);
        QCOMPARE(read->dav->password, nextStartPassword);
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
        QTest::newRow("nested past the bound") << "{\"config\":" + test::nestedArrays(200'000) + "}";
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

    // A store over a text the caller read is the store over the file holding that text.
    void textReadsAsTheFileHoldingIt_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("healthy") << fileWith("config", toJson(sampleConfig()).dump());
        QTest::newRow("not JSON") << QByteArray("{\"config\": tru");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        QTest::newRow("undecodable config") << fileWith("config", "{\"profiles\": 3}");
        QTest::newRow("undecodable legacy") << fileWith("clash_config", "[1");
    }

    void textReadsAsTheFileHoldingIt()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir fromFile;
        QTemporaryDir fromText;
        const QString filePath = fromFile.filePath(u"shared_preferences.json"_s);
        const QString textPath = fromText.filePath(u"shared_preferences.json"_s);
        writeFile(filePath, content);
        InMemorySecureStore secure;
        Preferences file(filePath, secure);
        Preferences text(textPath, content, secure);
        QCOMPARE(text.isInit(), file.isInit());
        QCOMPARE(text.getBool(u"autoLogin"_s), file.getBool(u"autoLogin"_s));
        QCOMPARE(test::run(text.getString(u"email"_s)).value(), test::run(file.getString(u"email"_s)).value());
        // The copy of a file with an undecodable record is kept beside the path all the same.
        QCOMPARE(keptCopies(textPath).size(), keptCopies(filePath).size());
        QCOMPARE(text.keptCopyPath().isEmpty(), file.keptCopyPath().isEmpty());
        if (!text.keptCopyPath().isEmpty())
            QCOMPARE(readAll(text.keptCopyPath()), content);
        std::optional<Config> fileConfig;
        std::optional<Config> textConfig;
        bool fileFails = false;
        bool textFails = false;
        try {
            fileConfig = test::run(file.getConfig()).value();
        } catch (const std::exception&) {
            fileFails = true;
        }
        try {
            textConfig = test::run(text.getConfig()).value();
        } catch (const std::exception&) {
            textFails = true;
        }
        QCOMPARE(textFails, fileFails);
        QCOMPARE(textConfig, fileConfig);
        // Writes go to the path.
        QCOMPARE(test::run(text.saveConfig(Config{})).value(), text.isInit());
        QCOMPARE(QFile::exists(textPath), text.isInit());
    }

    void damagedConfigTextFailsTheRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        // NOLINTNEXTLINE(modernize-raw-string-literal): moc does not read raw strings
        writeFile(path, "{\"config\":\"{not json\"}");
        InMemorySecureStore secure;
        Preferences prefs(path, secure);
        QVERIFY(prefs.isInit());
        QVERIFY_THROWS_EXCEPTION(std::exception, test::run(prefs.getConfig()));
    }

    void undecodableRecordIsKeptBeforeAnyWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("configRead");
        QTest::addColumn<bool>("legacyFails");
        Json wrongField = toJson(sampleConfig());
        wrongField["overrideDns"] = "token-7f3a";
        Json notText = toJson(sampleConfig());
        notText["profiles"] = Json::array({ { { "label", "token-7f3a" } } });
        const std::string healthy = toJson(sampleConfig()).dump();
        // A bad escape makes the parser quote the text it read, the label included.
        QTest::newRow("config not JSON")
            // NOLINTNEXTLINE(modernize-raw-string-literal): moc does not read raw strings
            << fileWith("config", "{\"label\": \"token-7f3a\\q\"}") << int(readFails) << false;
        QTest::newRow("config JSON but not an object") << fileWith("config", "[\"token-7f3a\"]") << int(readFails) << false;
        QTest::newRow("config field of the wrong type") << fileWith("config", wrongField.dump()) << int(readFails) << false;
        QTest::newRow("config not a text") << fileWith("config", notText) << int(readsNone) << false;
        QByteArray legacy = fileWith("clash_config", "{token-7f3a");
        Json both = Json::parse(legacy.toStdString());
        both["config"] = healthy;
        QTest::newRow("legacy core configuration not JSON")
            << QByteArray::fromStdString(both.dump()) << int(readsStored) << true;
    }

    void undecodableRecordIsKeptBeforeAnyWrite()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, configRead);
        QFETCH(bool, legacyFails);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        writeFile(path, content);
        InMemorySecureStore secure;
        LogLines log;
        {
            Preferences prefs(path, secure);
            QVERIFY(prefs.isInit());
            const QStringList copies = keptCopies(path);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(prefs.keptCopyPath(), copies.first());
            QCOMPARE(readAll(copies.first()), content);
            QCOMPARE(QFile::permissions(copies.first()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
            // One line names the copy and says what is wrong, without quoting the stored text.
            const QStringList told = log.matching(u"cannot be decoded"_s);
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains(u" kept as "_s + copies.first()), qPrintable(told.first()));
            QVERIFY2(!told.first().contains(u"token-7f3a"_s), qPrintable(told.first()));

            switch (configRead) {
            case readFails: QVERIFY_THROWS_EXCEPTION(std::exception, test::run(prefs.getConfig())); break;
            case readsNone: QCOMPARE(test::run(prefs.getConfig()).value(), std::nullopt); break;
            default: QCOMPARE(test::run(prefs.getConfig()).value()->currentProfileId, sampleConfig().currentProfileId); break;
            }
            if (legacyFails)
                QVERIFY_THROWS_EXCEPTION(std::exception, (void)prefs.getClashConfig());

            // The save of the defaults the start went on with leaves the copy as it was.
            QVERIFY(test::run(prefs.saveConfig(Config{})).value());
            QVERIFY(prefs.setBool(u"autoLogin"_s, true));
            QVERIFY(readAll(path) != content);
            QCOMPARE(keptCopies(path), copies);
            QCOMPARE(readAll(copies.first()), content);
        }

        // Starting again over the same damage makes no second copy.
        writeFile(path, content);
        log.lines.clear();
        Preferences again(path, secure);
        const QStringList copies = keptCopies(path);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(again.keptCopyPath(), copies.first());
        QCOMPARE(log.matching(u"kept earlier as "_s + copies.first()).size(), 1);
    }

    void oneCopyPerDistinctDamage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"shared_preferences.json"_s);
        InMemorySecureStore secure;
        writeFile(path, fileWith("config", toJson(sampleConfig()).dump()));
        QVERIFY(Preferences(path, secure).keptCopyPath().isEmpty());
        QVERIFY(keptCopies(path).isEmpty());

        // A damaged legacy entry outlives the saves of a healthy record: one copy for all starts.
        const QByteArray first = fileWith("clash_config", "[1");
        writeFile(path, first);
        for (int start = 0; start < 3; ++start) {
            Preferences prefs(path, secure);
            Config config = sampleConfig();
            config.overrideDns = start % 2 == 0;
            QVERIFY(test::run(prefs.saveConfig(config)).value());
        }
        QCOMPARE(keptCopies(path).size(), 1);
        QCOMPARE(readAll(keptCopies(path).first()), first);

        // Other damage is kept too, beside the first copy.
        const QByteArray second = fileWith("config", "{\"profiles\": 3}");
        writeFile(path, second);
        Preferences prefs(path, secure);
        const QStringList copies = keptCopies(path);
        QCOMPARE(copies.size(), 2);
        QVERIFY(copies.contains(prefs.keptCopyPath()));
        QCOMPARE(readAll(prefs.keptCopyPath()), second);
        QStringList rest = copies;
        rest.removeOne(prefs.keptCopyPath());
        QCOMPARE(readAll(rest.first()), first);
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
