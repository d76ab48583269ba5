// The core link against real processes: the scriptable fake core (late, missing, duplicate and
// garbled replies, restarts, a dying core) and a foreign peer on the socket.

#include "BridgeTestSupport.h"
#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"
#include "bridge/CoreErrorSink.h"
#include "bridge/CoreSocket.h"
#include "model/Helpers.h"
#include "model/TimerSource.h"
#include "support/DeepJson.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kFakeCore = orv::buildPath(ORV_BIN_DIR "/fakecore");

class RecordingSink final : public CoreErrorSink {
public:
    explicit RecordingSink(ClashService* service = nullptr) : m_service(service) {}
    QStringList notices;
    int restarts = 0;
    void showNotice(const QString& text) override { notices << text; }
    void restartCore() override
    {
        ++restarts;
        if (m_service)
            m_service->reStart();
    }

private:
    ClashService* m_service;
};

// One service per test, on its own socket, with the fake core driven by a script.
struct Fixture {
    // `runPath`: the service picks the run's own socket name, as the product does.
    explicit Fixture(const QByteArray& script = "{}", ClashServiceOptions options = {}, bool runPath = false)
    {
        const QString scriptPath = dir.filePath(u"script.json"_s);
        QFile f(scriptPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(script);
        f.close();
        qputenv("ORV_FAKECORE_SCRIPT", scriptPath.toLocal8Bit());
        qputenv("ORV_FAKECORE_LOG", dir.filePath(u"log.txt"_s).toLocal8Bit());
        if (options.socketPath.isEmpty() && !runPath)
            options.socketPath = dir.filePath(u"core.sock"_s);
        if (options.corePath.isEmpty())
            options.corePath = kFakeCore;
        if (!options.timers)
            options.timers = &eventLoop;
        service = std::make_unique<ClashService>(options, messages);
        sink = std::make_unique<RecordingSink>(service.get());
        service->setErrorSink(sink.get());
    }
    bool startAndConnect()
    {
        service->start();
        return QTest::qWaitFor([&] { return service->isConnected(); }, 10000);
    }
    QStringList requestsSeen() const
    {
        QFile f(dir.filePath(u"log.txt"_s));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    ClashMessage messages;
    QtTimerSource eventLoop;
    std::unique_ptr<ClashService> service;
    std::unique_ptr<RecordingSink> sink;
};

template <class T>
std::optional<T> waitFor(const Future<T>& f, int ms = 10000)
{
    if (!QTest::qWaitFor([&] { return f.isReady(); }, ms))
        return std::nullopt;
    return f.result();
}

} // namespace

class TestClashService : public QObject {
    Q_OBJECT

private slots:
    void connectsAndAnswers()
    {
        Fixture fx;
        QVERIFY(fx.startAndConnect());
        QVERIFY(test::run(fx.service->preload()).value());
        QCOMPARE(waitFor(fx.service->isInit()), true);
        // Owner-only socket; the core in a process group of its own.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fx.service->socketPath()).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const pid_t pid = pid_t(fx.service->corePid());
        QCOMPARE(::getpgid(pid), pid);
        QVERIFY(fx.sink->notices.isEmpty());
    }

    void staleSocketFileIsReplaced()
    {
        Fixture fx;
        QFile stale(fx.dir.filePath(u"core.sock"_s));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(fx.startAndConnect());
    }

    // Another local user may make the run's socket name first: the run takes another number of
    // the same form and leaves that file as it is, before and after.
    void aNameHeldByAnotherIsLeftAlone_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("another user's file") << u"file"_s;
        QTest::newRow("a link") << u"link"_s;
        QTest::newRow("a folder") << u"folder"_s;
    }
    void aNameHeldByAnotherIsLeftAlone()
    {
        QFETCH(QString, holder);
        const QString taken = unixSocketPath();
        const QByteArray name = QFile::encodeName(taken);
        if (QFileInfo::exists(taken) || QFileInfo(taken).isSymLink())
            QSKIP("the run's socket name is in use");
        if (holder == u"file") {
            QFile file(taken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("theirs");
            file.close();
            if (::geteuid() != 0 || ::chown(name.constData(), 65534, 65534) != 0) {
                QFile::remove(taken);
                QSKIP("no other user to give the file to");
            }
        } else if (holder == u"link") {
            QCOMPARE(::symlink("/dev/null", name.constData()), 0);
        } else {
            QVERIFY(QDir().mkdir(taken));
        }
        const auto cleanUp = qScopeGuard([&] {
            if (holder == u"folder")
                QDir().rmdir(taken);
            else
                QFile::remove(taken);
        });
        struct stat before { };
        QCOMPARE(::lstat(name.constData(), &before), 0);
        {
            Fixture fx("{}", {}, true);
            QVERIFY(fx.startAndConnect());
            const QString chosen = fx.service->socketPath();
            QVERIFY2(chosen != taken, qPrintable(chosen));
            QVERIFY2(QRegularExpression(u"^/tmp/TarnvikCoreSocket_[0-9]{1,4}\\.sock$"_s).match(chosen).hasMatch(),
                qPrintable(chosen));
            QVERIFY(fx.sink->notices.isEmpty());
            QCOMPARE(test::run(fx.service->destroy()).value(), true);
            QVERIFY(!QFile::exists(chosen));
        }
        struct stat after { };
        QCOMPARE(::lstat(name.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // A path given to the service is used as it is: held by a file that is not ours, it is
    // refused with a notice, and the file stays.
    void aGivenPathHeldByAnotherIsRefused()
    {
        Fixture fx;
        const QString path = fx.service->socketPath();
        QCOMPARE(::symlink("/dev/null", QFile::encodeName(path).constData()), 0);
        fx.service->start();
        QCOMPARE(test::run(fx.service->preload()).value(), false);
        QCOMPARE(fx.sink->notices.size(), 1);
        QVERIFY2(
            fx.sink->notices.first().contains(u"is a file that is not ours"_s), qPrintable(fx.sink->notices.first()));
        QCOMPARE(test::run(fx.service->destroy()).value(), true);
        QVERIFY(QFileInfo(path).isSymLink());
    }

    void requestBeforeTheCoreConnects()
    {
        Fixture fx;
        auto early = fx.service->getTraffic();
        QVERIFY(!early.isReady());
        QVERIFY(fx.startAndConnect());
        QCOMPARE(waitFor(early), QString());
        QCOMPARE(fx.requestsSeen().size(), 1);
    }

    // How each scripted behaviour of the core reaches the caller.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << QByteArray("{\"methods\":{\"getTraffic\":{\"data\":\"{\\\"up\\\":1}\"}}}") << u"{\"up\":1}"_s;
        QTest::newRow("crlf") << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"crlf\",\"data\":\"x\"}}}") << u"x"_s;
        QTest::newRow("utf-8 split across writes")
            << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"split\",\"data\":\"grüße €\"}}}") << u"grüße €"_s;
        QTest::newRow("duplicate: the first wins")
            << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"duplicate\",\"data\":\"d\"}}}") << u"d"_s;
        QTest::newRow("dropped: default at the time-out")
            << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"drop\"}}}") << QString();
        QTest::newRow("garbled: default at the time-out")
            << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"garble\",\"data\":\"g\"}}}") << QString();
        QTest::newRow("wrong type: default at the time-out")
            << QByteArray("{\"methods\":{\"getTraffic\":{\"action\":\"wrongType\"}}}") << QString();
    }

    void replies()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        ManualTimerSource clock;
        Fixture fx(script, {.timers = &clock});
        QVERIFY(fx.startAndConnect());
        auto reply = fx.service->getTraffic();
        // An answer the core gives ends the wait at once; for one it drops or garbles, the span
        // proves that nothing usable came before the request's time runs out.
        (void)QTest::qWaitFor([&] { return reply.isReady(); }, orv::test::scaled(300));
        clock.advance(30s);
        QCOMPARE(waitFor(reply), expected);
        // The link is still good afterwards.
        QCOMPARE(waitFor(fx.service->isInit()).has_value(), true);
        QVERIFY(fx.sink->notices.isEmpty());
    }

    // Profile validations go to the core one at a time, and one the core never answers (a line
    // it dropped) holds the others only until its caller's time is up: the next one then goes
    // out and is answered.
    void aValidationTheCoreNeverAnswersFreesTheCoreAtItsTimeOut()
    {
        ManualTimerSource clock;
        Fixture fx(R"({"methods":{"validateConfig":{"data":"","dropFirst":1}}})", { .timers = &clock });
        QVERIFY(fx.startAndConnect());
        const auto validations = [&] { return fx.requestsSeen().filter(u"validateConfig"_s).size(); };
        auto held = fx.service->validateConfig(u"proxies: [a]"_s);
        QTRY_COMPARE_WITH_TIMEOUT(validations(), 1, test::scaled(5000));
        clock.advance(10s);
        auto next = fx.service->validateConfig(u"proxies: [b]"_s);
        // The core holds the first: the next waits for it (the span proves it is not sent).
        (void)QTest::qWaitFor([&] { return validations() > 1; }, orv::test::scaled(300));
        QCOMPARE(validations(), 1);
        clock.advance(20s); // the first's time is up, the next's is not
        QCOMPARE(waitFor(held), fx.service->texts().coreNoAnswer());
        QVERIFY(waitFor(next, test::scaled(10000)).has_value());
        QCOMPARE(next.result(), QString());
        const QStringList sent = fx.requestsSeen().filter(u"validateConfig"_s);
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent.last().contains(u"proxies: [b]"_s), qPrintable(sent.last()));
    }

    // A request line longer than the core takes is never sent: the request ends at once with
    // the reason, and the validations after it go through.
    void aLineTheCoreWouldDropIsRefusedBeforeSending()
    {
        ManualTimerSource clock;
        Fixture fx("{}", { .timers = &clock });
        QVERIFY(fx.startAndConnect());
        // Control characters escape to six bytes each in the line: 12 MiB of them make 72 MiB.
        const QString escaped(12 * 1024 * 1024, QChar(1));
        auto refused = fx.service->validateConfig(escaped);
        auto after = fx.service->validateConfig(u"proxies: []"_s);
        QVERIFY(refused.isReady());
        QCOMPARE(refused.result(), fx.service->texts().coreRequestTooLarge());
        QVERIFY(waitFor(after, test::scaled(10000)).has_value());
        QCOMPARE(after.result(), QString());
        const QStringList sent = fx.requestsSeen().filter(u"validateConfig"_s);
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().contains(u"proxies: []"_s));
    }

    void lateReplyIsDropped()
    {
        ManualTimerSource clock;
        Fixture fx("{\"methods\":{\"getProxies\":{\"data\":\"late\",\"delayMs\":200}}}", {.timers = &clock});
        QVERIFY(fx.startAndConnect());
        auto reply = fx.service->getProxies();
        clock.advance(5s);
        QCOMPARE(waitFor(reply), QString());
        // The reply arrives within the clean-up grace: the request's entry, still kept, takes it.
        const auto answeredLate = [&] {
            const auto& pending = fx.service->callbackCompleterMap();
            for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                if (it.key().startsWith(u"getProxies"_s))
                    return std::visit([](const auto& completer) { return completer.isCompleted(); }, it.value());
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(answeredLate(), test::scaledLimit(10000));
        QCOMPARE(reply.result(), QString());
        clock.advance(1s);
        QVERIFY(fx.service->callbackCompleterMap().isEmpty());
    }

    void junkLinesAreSkipped()
    {
        // A reply whose data is nested 200,000 levels deep: valid JSON that only the bound stops.
        const QByteArray deep = "\"{\\\"method\\\":\\\"getTraffic\\\",\\\"id\\\":\\\"d\\\",\\\"data\\\":"
            + test::nestedArrays(200'000) + "}\"";
        Fixture fx("{\"onConnect\":[\"\", \"not json\", \"[1]\", "
                   "\"{\\\"method\\\":\\\"noSuchMethod\\\",\\\"id\\\":\\\"x\\\"}\",\n                       "
                   "\"{\\\"data\\\":1}\", "
            + deep + "]}");
        QVERIFY(fx.startAndConnect());
        QCOMPARE(waitFor(fx.service->isInit()), true);
    }

    void foreignPeerIsRefused()
    {
        Fixture fx;
        QVERIFY(fx.startAndConnect());
        QLocalSocket intruder;
        intruder.connectToServer(fx.service->socketPath());
        QVERIFY(intruder.waitForConnected(3000));
        QTRY_COMPARE(intruder.state(), QLocalSocket::UnconnectedState);
        // The core's link was not disturbed.
        QVERIFY(fx.service->isConnected());
        QCOMPARE(waitFor(fx.service->isInit()), true);
        QVERIFY(fx.sink->notices.isEmpty());
    }

    void restartMovesToTheNewCore()
    {
        Fixture fx;
        QVERIFY(fx.startAndConnect());
        const qint64 oldPid = fx.service->corePid();
        QVERIFY(test::run(fx.service->reStart()).value());
        // A request issued while the new core has not connected yet goes to the new core.
        auto pending = fx.service->isInit();
        QVERIFY(!fx.service->isConnected());
        QCOMPARE(waitFor(pending), true);
        QVERIFY(fx.service->corePid() != oldPid);
        QTRY_VERIFY(::kill(pid_t(oldPid), 0) != 0); // the old core got SIGTERM and is gone
        QVERIFY(fx.sink->notices.isEmpty());
    }

    void dyingCoreIsRestartedBoundedly()
    {
        // A core that exits at once: each exit is reported and restarts it, up to the bound.
        Fixture fx("{}", {.corePath = u"/bin/false"_s, .maxQuickRestarts = 2});
        fx.service->start();
        QTRY_COMPARE(fx.sink->notices.size(), 3);
        QTest::qWait(test::scaled(300)); // proves that no further restart follows: nothing to wait for
        QCOMPARE(fx.sink->restarts, 2);
        QCOMPARE(fx.sink->notices.size(), 3);
        QVERIFY(!fx.service->isStarting());
    }

    void droppedLinkIsReported()
    {
        Fixture fx("{\"closeAfter\":1}");
        QVERIFY(fx.startAndConnect());
        const qint64 firstPid = fx.service->corePid();
        fx.service->isInit();
        QTRY_COMPARE(fx.sink->restarts, 1);
        QCOMPARE(fx.sink->notices.size(), 1);
        QTRY_VERIFY(fx.service->isConnected());
        QVERIFY(fx.service->corePid() != firstPid);
    }

    // The last reply comes without its newline and the core closes: the reply is read as the
    // link closes, and its waiter shuts the link down from inside that handler, as quitting
    // does. Nothing of the closed link is touched afterwards (the sanitizer build checks).
    void waiterShutsTheLinkDownAsItCloses()
    {
        Fixture fx(R"({"closeAfter":1,"methods":{"isInit":{"action":"unterminated","data":true}}})");
        QVERIFY(fx.startAndConnect());
        Future<bool> init = fx.service->isInit();
        std::optional<QCoro::Task<bool>> shuttingDown;
        init.then([&] { shuttingDown.emplace(fx.service->shutdown()); });
        QCOMPARE(waitFor(init), true);
        QVERIFY(shuttingDown);
        QCOMPARE(test::run(std::move(*shuttingDown)).value(), true);
        QVERIFY(!fx.service->isConnected());
        QVERIFY(fx.sink->notices.isEmpty()); // asked for: not reported as a failure
        QCOMPARE(fx.sink->restarts, 0);
    }

    void missingExecutable()
    {
        Fixture fx("{}", {.corePath = u"/nonexistent/TarnvikCore"_s});
        fx.service->start();
        QCOMPARE(test::run(fx.service->reStart()).value(), false);
        QVERIFY(!fx.service->isStarting());
        QCOMPARE(fx.service->corePid(), 0);
    }

    void shutdownAndDestroy()
    {
        Fixture fx;
        QCOMPARE(test::run(fx.service->shutdown()).value(), true); // nothing running yet
        QVERIFY(fx.startAndConnect());
        const qint64 pid = fx.service->corePid();
        QCOMPARE(test::run(fx.service->shutdown()).value(), true);
        QVERIFY(!fx.service->isConnected());
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
        QVERIFY(fx.sink->notices.isEmpty()); // asked for: no failure
        QVERIFY(QFile::exists(fx.service->socketPath()));
        QCOMPARE(test::run(fx.service->destroy()).value(), true);
        QVERIFY(!QFile::exists(fx.service->socketPath()));
    }

    void unbindableSocket()
    {
        Fixture fx("{}", {.socketPath = u"/nonexistent-folder/core.sock"_s});
        fx.service->start();
        QCOMPARE(test::run(fx.service->preload()).value(), false);
        QCOMPARE(fx.sink->notices.size(), 1);
        QCOMPARE(fx.service->corePid(), 0);
    }

    // The link's socket: a burst written in one pass and a write larger than the kernel's
    // buffer arrive whole and in order; the peer's close and a failed write are reported from
    // the event loop.
    void linkSocketDeliversInOrderAndReportsTheEnd()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int peer = pair[1];
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
        CoreSocket link(pair[0]);
        QByteArray expected;
        for (int i = 0; i < 100; ++i) {
            const QByteArray line = QByteArray::number(i) + '\n';
            link.write(line);
            expected += line;
        }
        const QByteArray large(4 * 1024 * 1024, 'z');
        link.write(large);
        expected += large;
        QByteArray got;
        char buffer[65536];
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
                    got.append(buffer, n);
                return got.size() >= expected.size();
            }(),
            10000);
        QVERIFY(got == expected);

        QByteArray answered;
        connect(&link, &CoreSocket::received, this, [&](const QByteArray& bytes) { answered += bytes; });
        bool closed = false;
        connect(&link, &CoreSocket::peerClosed, this, [&] { closed = true; });
        QString failure;
        connect(&link, &CoreSocket::failed, this, [&](const QString& text) { failure = text; });
        QCOMPARE(::send(peer, "last\n", 5, 0), ssize_t(5));
        ::close(peer);
        QTRY_VERIFY(closed);
        QCOMPARE(answered, QByteArray("last\n"));
        // The next pass of the event loop, once it has ended this one: a fresh send, which fails.
        QSignalSpy passEnded(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
        QVERIFY(passEnded.wait(test::scaled(10000)));
        link.write("after the end\n");
        QVERIFY(failure.isEmpty()); // not inside the writer's call
        QTRY_VERIFY(!failure.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClashService)
#include "tst_ClashService.moc"
