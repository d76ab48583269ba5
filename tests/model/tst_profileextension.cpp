// The profile operations against a fake download client, a fake core check and a temporary
// profiles folder, on a manual clock: three attempts with their waits, storing, file access.
#include "model/CommonPrint.h"
#include "model/ProfileExtension.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orv;

// Runs the profile operations in-process, with the fakes and a manual clock passed by pointer
// through ProfileServices. start() launches an operation and returns a shared record of its
// outcome; an operation waiting between attempts goes on when the test calls clock.advance(). The
// test then compares that record with what the fakes noted, the captured log lines and the file on
// disk. init() must run first each time, since it resets the fakes and points them at a new
// temporary folder.
Q_DECLARE_METATYPE(std::optional<QString>)
using namespace std::chrono_literals;

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Plays back the script, one entry per call, and answers each successful call with the same
// headers and body.
struct FakeDownloader : SubscriptionDownloader {
    // One entry per attempt: "ok", "fail <text>"; past the end, "ok".
    QStringList script;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body = "mixed-port: 7890\n";
    // Serves both as the record of requests and as the attempt counter that selects the next
    // script entry.
    QStringList urls;

    QCoro::Task<DownloadResponse> getFileResponseForUrl(const QString& url) override
    {
        // The index must be read before the URL is appended. With one entry "fail timeout", the
        // first call reads index 0 and fails; the second asks for index 1, past the end, and gets
        // "ok".
        const QString step = script.value(urls.size(), QStringLiteral("ok"));
        // Recorded before a possible throw, so failed attempts count too; otherwise the script
        // would stay at its first entry.
        urls << url;
        // The co_return below makes this function a coroutine, so the exception is kept in the
        // task and reaches the caller at co_await, not at the call. mid(5) cuts off "fail " and
        // leaves the error text.
        if (step.startsWith(QLatin1String("fail ")))
            throw std::runtime_error(step.mid(5).toStdString());
        co_return DownloadResponse { 200, headers, body };
    }
};

// Gives the same answer to each check and keeps the texts it was shown, so a test can count
// validations and compare what was validated.
struct FakeValidator : ConfigValidator {
    QString answer; // "" accepts
    QStringList checked;
    QCoro::Task<QString> validateConfig(const QString& text) override
    {
        checked << text;
        co_return answer;
    }
};

// Only composes the path; it creates neither the folder nor the file.
struct FakePaths : ProfilePaths {
    QString root;
    // Lets a test show that a bad id is turned down before a path is even asked for.
    int calls = 0;
    QCoro::Task<QString> getProfilePath(const QString& id) override
    {
        ++calls;
        co_return root + QStringLiteral("/profiles/") + id + QStringLiteral(".yaml");
    }
};

// Outcome of one task. While finished is false the task is still suspended; afterwards either
// value is set or error holds the exception text.
template <class T> struct Run {
    bool finished = false;
    std::optional<T> value;
    QString error;
};

// Drives a task to its end (or its next wait) without an event loop.
template <class T> std::shared_ptr<Run<T>> start(QCoro::Task<T> task)
{
    // Shared between the test and the coroutine, so the record stays valid whichever of them lets
    // go first.
    auto run = std::make_shared<Run<T>>();
    // The lambda captures nothing and takes its data as parameters. Parameters are moved into the
    // coroutine frame, while captures would live in the temporary lambda object, which is gone
    // after this statement although the coroutine may still be waiting.
    [](QCoro::Task<T> task, std::shared_ptr<Run<T>> run) -> QCoro::Task<> {
        try {
            run->value = co_await std::move(task);
        } catch (const std::exception& e) {
            // Turned into text here so that a test can compare it; nobody awaits the outer task,
            // so the exception would otherwise go unseen.
            run->error = QString::fromUtf8(e.what());
        }
        run->finished = true;
    }(std::move(task), run);
    // QCoro tasks begin running when called, so a task that had nothing to wait for has already
    // filled the record at this point.
    return run;
}
// Placeholder value for tasks that return nothing, since std::optional cannot hold void.
struct Done { };
// Same scheme as start(), for tasks without a result; value is set to Done only when the task
// ended without an exception.
std::shared_ptr<Run<Done>> startVoid(QCoro::Task<> task)
{
    auto run = std::make_shared<Run<Done>>();
    [](QCoro::Task<> task, std::shared_ptr<Run<Done>> run) -> QCoro::Task<> {
        try {
            co_await task;
            run->value = Done {};
        } catch (const std::exception& e) {
            run->error = QString::fromUtf8(e.what());
        }
        run->finished = true;
    }(std::move(task), run);
    return run;
}

// Gives the marker "<missing>" when the file cannot be opened, which keeps an absent file apart
// from an empty one in comparisons.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// One object serves all test functions, so members keep their contents unless init() resets them.
// The clock is not reset there; the tests therefore work with steps relative to their own start.
class TestProfileExtension : public QObject {
    Q_OBJECT

    ManualTimerSource clock;
    FakeDownloader downloader;
    FakeValidator validator;
    FakePaths paths;
    // Held by pointer because assigning a new QTemporaryDir destroys the previous one, which
    // removes its folder from disk.
    std::unique_ptr<QTemporaryDir> dir;
    QStringList logs;

    // Hands out addresses of members. init() assigns new contents to the same objects, so these
    // addresses stay valid for the life of the test object.
    ProfileServices services() { return { &downloader, &validator, &paths, &clock }; }
    Profile profile(std::optional<QString> label = std::nullopt)
    {
        Profile p = Profile::normal(std::move(label), QStringLiteral("https://sub.example/s?token=SECRET"));
        // Replaces the generated id with a fixed one, so separate calls to profile() name the same
        // file and the label that falls back to the id can be written into the tables.
        p.id = QStringLiteral("1700000000000");
        return p;
    }
    // Repeats the path rule of FakePaths without going through it, so its call counter stays
    // untouched. The two must be changed together.
    QString pathOf(const Profile& p)
    {
        return paths.root + QStringLiteral("/profiles/") + p.id + QStringLiteral(".yaml");
    }
    void writeProfile(const Profile& p, const QByteArray& bytes)
    {
        // QFile does not create missing folders, and the new temporary folder starts out empty.
        QDir().mkpath(paths.root + QStringLiteral("/profiles"));
        QFile file(pathOf(p));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("orvane.client.debug=false"));
        // The sink captures this object, so cleanupTestCase() has to detach it before the object
        // goes away.
        commonPrint().attachSink([this](const QString& line) { logs << line; });
    }
    void cleanupTestCase() { commonPrint().detachSink(); }
    // Qt Test calls this before each test function and again before each row of a table, so rows
    // cannot see one another's files or requests.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        downloader = {};
        validator = {};
        paths = {};
        // Must come after paths is reset, which clears root.
        paths.root = dir->path();
        logs.clear();
    }

    void updateAttempts_data()
    {
        QTest::addColumn<QStringList>("script");
        // downloads made by 0 s, 0.999 s, 1 s, 2.999 s, 3 s and 60 s after the start
        QTest::addColumn<QList<int>>("downloads");
        QTest::addColumn<QString>("error"); // empty: succeeds
        QTest::addColumn<QStringList>("logLines");
        const auto attempt = [](int n) { return QStringLiteral("[Client] 尝试更新订阅配置 (第 %1 次)").arg(n); };
        const auto failed = [](int n, const char* text) {
            return QStringLiteral("[Client] 订阅更新失败 (尝试 %1/3): %2").arg(n).arg(QString::fromUtf8(text));
        };
        const QString success = QStringLiteral("[Client] 订阅配置更新成功");
        // An empty script means success on the first attempt, so the count stays 1 at all six
        // sampling times.
        QTest::newRow("at once") << QStringList {} << QList<int> { 1, 1, 1, 1, 1, 1 } << QString()
                                 << QStringList { attempt(1), success };
        // The first attempt fails at 0 s. At 0.999 s there is still one download, at 1 s the
        // second is made and succeeds, and the count stays at 2.
        QTest::newRow("second attempt after 1 s")
            << QStringList { QStringLiteral("fail timeout") } << QList<int> { 1, 1, 2, 2, 2, 2 } << QString()
            << QStringList { attempt(1), failed(1, "timeout"), attempt(2), success };
        // The waits add up: the second download comes at 1 s and the third at 1 + 2 = 3 s. No
        // fourth follows by 60 s, and the error reported is that of the last attempt, "c".
        QTest::newRow("three failures, 1 s and 2 s apart")
            << QStringList { QStringLiteral("fail a"), QStringLiteral("fail b"), QStringLiteral("fail c") }
            << QList<int> { 1, 1, 2, 2, 3, 3 } << QStringLiteral("c")
            << QStringList { attempt(1), failed(1, "a"), attempt(2), failed(2, "b"), attempt(3), failed(3, "c") };
    }
    void updateAttempts()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<int>, downloads);
        QFETCH(QString, error);
        QFETCH(QStringList, logLines);
        downloader.script = script;
        auto run = start(ProfileExtension::update(profile(), services()));
        // The first sample is taken before the clock moves: the first attempt starts at once,
        // without a timer.
        QList<int> seen { int(downloader.urls.size()) };
        // The steps add up to 0.999, 1, 2.999, 3 and 60 s, which samples just before and exactly
        // at the end of each wait. 57s is converted explicitly because the elements of the list
        // must share one type.
        for (Millis step : { 999ms, 1ms, 1999ms, 1ms, Millis(57s) }) {
            clock.advance(step);
            seen << int(downloader.urls.size());
        }
        QCOMPARE(seen, downloads);
        QVERIFY(run->finished);
        QCOMPARE(run->error, error);
        QCOMPARE(run->value.has_value(), error.isEmpty());
        QCOMPARE(logs, logLines);
        // No timer may be left behind, or a finished update could still wake up later.
        QCOMPARE(clock.pendingCount(), 0);
        // A failed update leaves no file at all, not even an empty or partial one.
        QCOMPARE(readFile(pathOf(profile())), error.isEmpty() ? downloader.body : QByteArray("<missing>"));
    }

    // A document that came is not fetched again when the core refused it (the same bytes would
    // come) or did not answer in time (it may still be checking it): no second download and no
    // second validation behind the first.
    void aDocumentTheCoreTurnedDownIsNotFetchedAgain_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("refused") << QStringLiteral("line 1, column 1: YAML syntax error");
        QTest::newRow("not answered in time") << QStringLiteral("The core did not answer.");
    }
    void aDocumentTheCoreTurnedDownIsNotFetchedAgain()
    {
        QFETCH(QString, answer);
        validator.answer = answer;
        auto run = start(ProfileExtension::update(profile(), services()));
        // Well past the 1 s and 2 s waits between attempts, so a retry would have shown up in the
        // counts below.
        clock.advance(60s);
        QVERIFY(run->finished);
        // The core's answer becomes the error text unchanged.
        QCOMPARE(run->error, answer);
        QCOMPARE(downloader.urls.size(), 1);
        QCOMPARE(validator.checked.size(), 1);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void updateRefreshesLabelAndFigures_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("expectedLabel"); // empty: every attempt fails
        QTest::addColumn<qint64>("total");
        using H = Headers;
        // A typed empty optional: streaming a bare std::nullopt would not match the column type.
        const std::optional<QString> none;
        QTest::newRow("file name of the download")
            << none << H { { "Content-Disposition", "attachment; filename=\"Work.yaml\"" } } << "Work.yaml"
            << qint64(0);
        // With neither an own label nor a file name, the profile is labelled with its id.
        QTest::newRow("no file name: the id") << none << H {} << "1700000000000" << qint64(0);
        QTest::newRow("empty file name: the id")
            << none << H { { "content-disposition", "attachment; filename=" } } << "1700000000000" << qint64(0);
        // The profile's own label wins over the file name offered by the download, while the
        // figures are still taken from it.
        QTest::newRow("own label kept") << std::optional<QString>(QStringLiteral("Mine"))
                                        << H { { "content-disposition", "attachment; filename=x.yaml" },
                                               { "Subscription-Userinfo", "total=5" } }
                                        << "Mine" << qint64(5);
        QTest::newRow("figures from the header")
            << none << H { { "subscription-userinfo", "upload=1; download=2; total=3000; expire=1700000000" } }
            << "1700000000000" << qint64(3000);
        // Header names are matched without regard to case, so these two count as the same header
        // sent twice.
        QTest::newRow("header sent twice fails")
            << none << H { { "subscription-userinfo", "total=1" }, { "Subscription-UserInfo", "total=2" } } << ""
            << qint64(0);
        // The opening quote is never closed, which is an error and not a reason to fall back to
        // the id.
        QTest::newRow("bad file name fails")
            << none << H { { "content-disposition", "attachment; filename=\"x" } } << "" << qint64(0);
    }
    void updateRefreshesLabelAndFigures()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(Headers, headers);
        QFETCH(QString, expectedLabel);
        QFETCH(qint64, total);
        downloader.headers = headers;
        Profile before = profile(label);
        // The old upload of 9 must not survive: the checks below expect 1 for the row with
        // total=3000 and 0 for the others, even where no header came.
        before.subscriptionInfo = SubscriptionInfo { .upload = 9, .total = 99 }; // replaced by every download
        auto run = start(ProfileExtension::update(before, services()));
        // Covers both waits, 1 s and 2 s, so a row that keeps failing reaches its third attempt.
        clock.advance(3s);
        QVERIFY(run->finished);
        if (expectedLabel.isEmpty()) {
            QVERIFY(!run->error.isEmpty());
            // A reply with unusable headers is fetched again up to three times, unlike a document
            // the core refused.
            QCOMPARE(downloader.urls.size(), 3);
            return;
        }
        QVERIFY2(run->value, qPrintable(run->error));
        QCOMPARE(run->value->label, std::optional<QString>(expectedLabel));
        // The figures are present even when the download sent no header for them; they are then 0.
        QCOMPARE(run->value->subscriptionInfo->total, total);
        QCOMPARE(run->value->subscriptionInfo->upload, total == 3000 ? 1 : 0);
        QVERIFY(run->value->lastUpdateDate);
    }

    void failureLinesKeepTheTokenOut()
    {
        // Fails all three attempts with a message that itself contains the full URL, so the secret
        // would reach the log through the error text if it were copied as it is.
        downloader.script = QStringList(3, QStringLiteral("fail cannot reach https://sub.example/s?token=SECRET"));
        auto run = start(ProfileExtension::update(profile(), services()));
        clock.advance(3s);
        QVERIFY(run->finished);
        QCOMPARE(logs.filter(QStringLiteral("订阅更新失败")).size(), 3);
        for (const auto& line : std::as_const(logs))
            QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
        // The host must remain readable, so removing the whole address from the line would not
        // pass.
        QVERIFY(logs.last().contains(QLatin1String("https://sub.example")));
    }

    void saveFileStoresWhatTheCoreAccepts()
    {
        const auto p = profile();
        // Taken before the save starts, as the lower bound for the new lastUpdateDate.
        const QDateTime before = QDateTime::currentDateTime();
        auto run = start(ProfileExtension::saveFile(p, "proxies: []\n", services()));
        QVERIFY2(run->value, qPrintable(run->error));
        QCOMPARE(validator.checked, QStringList { QStringLiteral("proxies: []\n") });
        QCOMPARE(readFile(pathOf(p)), QByteArray("proxies: []\n"));
        QVERIFY(*run->value->lastUpdateDate >= before);
        // The folder must hold exactly the one profile, so a helper file left over from writing
        // would fail the test.
        QCOMPARE(QDir(paths.root + QStringLiteral("/profiles")).entryList(QDir::Files),
            QStringList { p.id + QStringLiteral(".yaml") });
    }

    void saveFileKeepsTheOldDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("rejected") << QByteArray("bad: [") << "yaml: line 1: did not find expected node"
                                  << "yaml: line 1: did not find expected node";
        // The fake core would accept this one, as its answer is empty; the error has to come from
        // the text check itself. The bytes ff and fe do not occur in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("name: \xff\xfe") << ""
                                   << "the profile is not valid UTF-8 text";
    }
    void saveFileKeepsTheOldDocument()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        const auto p = profile();
        // A document already on disk is what a failed save must leave untouched.
        writeProfile(p, "old: true\n");
        validator.answer = answer;
        auto run = start(ProfileExtension::saveFile(p, bytes, services()));
        QCOMPARE(run->error, error);
        QCOMPARE(readFile(pathOf(p)), QByteArray("old: true\n"));
    }

    void fileAccess()
    {
        const auto p = profile();
        // Comparing with an optional holding false tells a completed check that found no file from
        // a task that gave no value.
        QCOMPARE(start(ProfileExtension::check(p, services()))->value, std::optional<bool>(false));
        const auto missing = start(ProfileExtension::profileLastModified(p, services()));
        QCOMPARE(missing->error, QString());
        // Two levels of optional: the outer one says the task delivered a result, the inner one
        // whether there is a modification time. Here the first is set and the second is empty.
        QVERIFY(missing->value && !*missing->value);
        QVERIFY(!QFile::exists(pathOf(p))); // neither created it

        // Unlike the two calls above, getFile() creates the file when it is missing; the next
        // comparison shows that it is empty.
        auto file = start(ProfileExtension::getFile(p, services()));
        QCOMPARE(file->value, std::optional<QString>(pathOf(p)));
        QCOMPARE(readFile(pathOf(p)), QByteArray());
        QCOMPARE(start(ProfileExtension::check(p, services()))->value, std::optional<bool>(true));
        const auto modified = start(ProfileExtension::profileLastModified(p, services()))->value;
        QVERIFY(modified && *modified);
        const qint64 expectedMs = QFileInfo(pathOf(p)).lastModified().toMSecsSinceEpoch();
        // The operation reports microseconds and Qt milliseconds, hence the division by 1000.
        QCOMPARE(**modified / 1000, expectedMs);
    }

    void invalidIdsNameNoFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent folder") << "../../etc/passwd";
        QTest::newRow("separator") << "a/b";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "a b";
    }
    void invalidIdsNameNoFile()
    {
        QFETCH(QString, id);
        Profile p = profile();
        p.id = id;
        QVERIFY(!isValidProfileId(id));
        QCOMPARE(start(ProfileExtension::getFile(p, services()))->error, QStringLiteral("invalid profile id"));
        QCOMPARE(start(ProfileExtension::check(p, services()))->error, QStringLiteral("invalid profile id"));
        QCOMPARE(start(ProfileExtension::saveFile(p, "a: 1", services()))->error, QStringLiteral("invalid profile id"));
        // The id is checked before it is used to build a path, so an id with separators or
        // parent-folder steps cannot lead outside the profiles folder.
        QCOMPARE(paths.calls, 0);
        QVERIFY(isValidProfileId(QStringLiteral("1700000000000")));
        // Letters, digits, underscore and hyphen are accepted in an id.
        QVERIFY(isValidProfileId(QStringLiteral("imported_Work-2")));
    }

    void checkAndUpdate_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("downloads");
        QTest::newRow("file missing: restored") << false << "https://sub.example/s" << 1;
        QTest::newRow("file present") << true << "https://sub.example/s" << 0;
        // An empty URL leaves nothing to download, so the missing file is no error and stays
        // missing.
        QTest::newRow("made from a file") << false << "" << 0;
    }
    void checkAndUpdate()
    {
        QFETCH(bool, fileExists);
        QFETCH(QString, url);
        QFETCH(int, downloads);
        Profile p = profile();
        p.url = url;
        if (fileExists)
            writeProfile(p, "old: true\n");
        // No clock step is needed: the empty script lets the first attempt succeed, and the other
        // rows do not download.
        auto run = startVoid(ProfileExtension::checkAndUpdate(p, services()));
        QVERIFY(run->finished);
        QCOMPARE(run->error, QString());
        QCOMPARE(downloader.urls.size(), downloads);
        // An existing file keeps its old contents, a missing one gets the downloaded body, and
        // without a URL there is still no file.
        QCOMPARE(readFile(pathOf(p)),
            fileExists      ? QByteArray("old: true\n")
                : downloads ? downloader.body
                            : QByteArray("<missing>"));
    }
};

// No test here runs an event loop: the fakes answer at once and waits end through the manual
// clock.
QTEST_GUILESS_MAIN(TestProfileExtension)
#include "tst_profileextension.moc"
