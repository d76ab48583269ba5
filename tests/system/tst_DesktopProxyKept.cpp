// What the desktop's proxy switcher keeps between runs, against a desktop of the test's own
// whose settings live in memory: kept in a private file before the first write, given back by
// the first switch of the next run, the file's part for a desktop this run lacks kept on, a
// failed write-back kept for the next stop, and the client's own values never taken for the
// user's.

#include "TaskWait.h"

#include "bridge/CommandRunner.h"
#include "bridge/DesktopProxy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace orv;
using namespace orv::systemproxy;
using namespace Qt::StringLiterals;

namespace {

// A desktop whose tool reads ("get KEY") and writes ("set KEY VALUE") the runner's values.
class MemoryDesktop final : public DesktopSettings {
public:
    QString name() const override { return u"Memory"_s; }
    QCoro::Task<bool> available(CommandRunner&) override { co_return true; }
    QStringList keys() const override { return { u"switch"_s, u"host"_s, u"bypass"_s }; }
    QString switchKey() const override { return u"switch"_s; }
    QString bypassKey() const override { return u"bypass"_s; }
    QString switchedOff() const override { return u"none"_s; }
    Values pointedAt(int port, const QStringList& bypass) const override
    {
        return { { u"bypass"_s, bypass.join(u',') }, { u"host"_s, u"127.0.0.1:%1"_s.arg(port) },
            { u"switch"_s, u"manual"_s } };
    }
    QStringList readArguments(const QString& key) const override { return { u"get"_s, key }; }
    QStringList writeArguments(const QString& key, const QString& value) const override
    {
        return { u"set"_s, key, value };
    }
    QString program() const override { return u"memory-tool"_s; }
};

class MemoryRunner final : public CommandRunner {
public:
    QMap<QString, QString> values;
    bool failWrites = false;
    // Called at every write, before it is made.
    std::function<void()> beforeWrite;

    Future<CommandResult> run(const QString&, const QStringList& arguments) override
    {
        if (arguments.value(0) == u"get")
            return readyFuture(CommandResult { 0, values.value(arguments.value(1)).toUtf8() });
        if (beforeWrite)
            beforeWrite();
        if (failWrites)
            return readyFuture(CommandResult { 1, {} });
        values.insert(arguments.value(1), arguments.value(2));
        return readyFuture(CommandResult { 0, {} });
    }
};

using Settings = QMap<QString, QString>;

const Settings kUsers { { u"switch"_s, u"auto"_s }, { u"host"_s, u"proxy.example:3128"_s },
    { u"bypass"_s, u"intranet.example"_s } };

std::unique_ptr<DesktopProxy> switcher(MemoryRunner& runner, const QString& kept)
{
    std::vector<std::unique_ptr<DesktopSettings>> desktops;
    desktops.push_back(std::make_unique<MemoryDesktop>());
    return std::make_unique<DesktopProxy>(&runner, std::move(desktops), [kept] { return kept; });
}

QJsonObject keptObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeKept(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class tst_DesktopProxyKept : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString kept() const { return dir.filePath(u"desktop_proxy.json"_s); }

private slots:
    void init() { QFile::remove(kept()); }

    void keptBeforeTheFirstWriteAndGoneAfterTheStop()
    {
        MemoryRunner runner;
        runner.values = kUsers;
        QJsonObject atFirstWrite;
        QFile::Permissions permissions;
        runner.beforeWrite = [&] {
            if (atFirstWrite.isEmpty()) {
                atFirstWrite = keptObject(kept());
                permissions = QFile::permissions(kept());
            }
        };
        auto proxy = switcher(runner, kept());
        QVERIFY(orvtest::wait(proxy->startProxy(7890, { u"localhost"_s })));
        QCOMPARE(runner.values.value(u"host"_s), u"127.0.0.1:7890"_s);
        const QJsonObject expected { { u"Memory"_s,
            QJsonDocument::fromJson(R"([["switch","auto"],["host","proxy.example:3128"],["bypass","intranet.example"]])")
                .array() } };
        QCOMPARE(atFirstWrite, expected);
        QCOMPARE(permissions & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values, kUsers);
        QVERIFY(!QFile::exists(kept()));
    }

    void aLeftOverIsGivenBackByTheFirstSwitch_data()
    {
        QTest::addColumn<bool>("firstIsStart");
        QTest::newRow("first a stop") << false;
        QTest::newRow("first a start") << true;
    }
    void aLeftOverIsGivenBackByTheFirstSwitch()
    {
        QFETCH(bool, firstIsStart);
        // A run killed while on: the desktop points at the client, the file holds the user's,
        // and a desktop this run does not have.
        QVERIFY(writeKept(kept(),
            R"({"Memory": [["switch","auto"],["host","proxy.example:3128"],["bypass","intranet.example"]],)"
            R"( "Elsewhere": [["ProxyType","2"]]})"));
        MemoryRunner runner;
        runner.values = { { u"switch"_s, u"manual"_s }, { u"host"_s, u"127.0.0.1:7890"_s }, { u"bypass"_s, u""_s } };
        auto proxy = switcher(runner, kept());
        if (firstIsStart) {
            QVERIFY(orvtest::wait(proxy->startProxy(7890, {})));
            QCOMPARE(runner.values.value(u"switch"_s), u"manual"_s);
        }
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values, kUsers);
        const QJsonObject others { { u"Elsewhere"_s, QJsonDocument::fromJson(R"([["ProxyType","2"]])").array() } };
        QCOMPARE(keptObject(kept()), others);
    }

    void theClientsOwnValuesAreNotTheUsers()
    {
        // Pointed at the client, nothing kept (the file was lost).
        MemoryRunner runner;
        runner.values = { { u"switch"_s, u"manual"_s }, { u"host"_s, u"127.0.0.1:7890"_s },
            { u"bypass"_s, u"old.example"_s } };
        auto proxy = switcher(runner, kept());
        QVERIFY(orvtest::wait(proxy->startProxy(7890, { u"localhost"_s })));
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values.value(u"switch"_s), u"none"_s);
        QVERIFY(!QFile::exists(kept()));

        // A proxy of the user's own on another local port is theirs.
        runner.values.insert(u"host"_s, u"127.0.0.1:3128"_s);
        runner.values.insert(u"switch"_s, u"manual"_s);
        QVERIFY(orvtest::wait(proxy->startProxy(7890, {})));
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values.value(u"switch"_s), u"manual"_s);
        QCOMPARE(runner.values.value(u"host"_s), u"127.0.0.1:3128"_s);
    }

    void aFailedWriteBackIsKeptForTheNextStop()
    {
        MemoryRunner runner;
        runner.values = kUsers;
        auto proxy = switcher(runner, kept());
        QVERIFY(orvtest::wait(proxy->startProxy(7890, {})));
        runner.failWrites = true;
        QVERIFY(!orvtest::wait(proxy->stopProxy()));
        QVERIFY(QFile::exists(kept()));
        runner.failWrites = false;
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values, kUsers);
        QVERIFY(!QFile::exists(kept()));
    }

    // A kept file someone else planted or that names more than the client sets: only the
    // client's own keys are written back, never its own address as the user's, and a file that
    // is a link or not the user's is not read at all.
    void aKeptFileIsTakenOnlyForTheClientsOwnKeys_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::addColumn<QString>("form"); // "file", "link" or "foreign" (owned by someone else)
        QTest::addColumn<Settings>("after");
        Settings switchedOff = kUsers;
        switchedOff.insert(u"switch"_s, u"none"_s);
        const QByteArray unknownKey
            = R"({"Memory": [["switch","auto"],["host","proxy.example:3128"],["bypass","intranet.example"],)"
              R"(["x/y","z"],["switch","manual"]]})";
        const QByteArray ownAddress
            = R"({"Memory": [["switch","manual"],["host","127.0.0.1:7890"],["bypass",""],["x/y","z"]]})";
        const QByteArray elsewhere = R"({"Memory": [["switch","manual"],["host","elsewhere.example:1"]]})";
        QTest::newRow("an unknown key") << unknownKey << u"file"_s << kUsers;
        QTest::newRow("the client's own address") << ownAddress << u"file"_s << switchedOff;
        QTest::newRow("a link") << elsewhere << u"link"_s << kUsers;
        QTest::newRow("someone else's file") << elsewhere << u"foreign"_s << kUsers;
    }
    void aKeptFileIsTakenOnlyForTheClientsOwnKeys()
    {
        QFETCH(QByteArray, planted);
        QFETCH(QString, form);
        QFETCH(Settings, after);
        const QString target = dir.filePath(u"planted.json"_s);
        QFile::remove(target);
        QVERIFY(writeKept(form == u"link" ? target : kept(), planted));
        if (form == u"link")
            QVERIFY(QFile::link(target, kept()));
        if (form == u"foreign")
            QVERIFY(::chown(QFile::encodeName(kept()).constData(), 65534, 65534) == 0 || ::geteuid() != 0);
        if (form == u"foreign" && ::geteuid() != 0)
            QSKIP("only root can hand a file to someone else");
        MemoryRunner runner;
        runner.values = kUsers;
        auto proxy = switcher(runner, kept());
        proxy->setOwnPort([] { return 7890; });
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values, after);
        if (form == u"link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), planted);
        }
    }

    void anUnreadableFileIsLeftAsItIs()
    {
        QVERIFY(writeKept(kept(), "not json"));
        MemoryRunner runner;
        runner.values = kUsers;
        auto proxy = switcher(runner, kept());
        QVERIFY(orvtest::wait(proxy->stopProxy()));
        QCOMPARE(runner.values, kUsers);
        QFile file(kept());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("not json"));
    }
};

QTEST_GUILESS_MAIN(tst_DesktopProxyKept)
#include "tst_DesktopProxyKept.moc"
