// Deep links: the install-config address, the subscription, and the hand-over of a link from
// a second copy over the per-user socket (mode 0600, same user only).

#include "bridge/AppLinks.h"
#include "bridge/LinkManager.h"
#include "model/CommonPrint.h"
#include "support/TestTime.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orv;

namespace {
bool forwardFromThread(const QString& link, const QString& path)
{
    // The second copy's side, blocking as it does before it exits; the kernel queues the
    // connection until this thread's event loop accepts it.
    bool delivered = false;
    std::thread sender([&] { delivered = AppLinks::forward(link, path); });
    // Joining before the read keeps the two threads from racing on delivered. The caller's event
    // loop stands still meanwhile, so true means the link was handed over, not that linkReceived
    // has been emitted.
    sender.join();
    return delivered;
}
} // namespace

class TestLinkManager : public QObject {
    Q_OBJECT

private slots:
    void installUrl_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("present");
        // The query has to be split before it is decoded: decoding first would turn %26 into a
        // real separator and end the address at "token=abc".
        QTest::newRow("encoded address")
            << "orvane://install-config?url=https%3A%2F%2Fpanel.example%2Fsub%3Ftoken%3Dabc%26flag%3D1"
            << "https://panel.example/sub?token=abc&flag=1" << true;
        QTest::newRow("any scheme") << "other://install-config?url=http%3A%2F%2Fa.example" << "http://a.example"
                                    << true;
        // An empty address is still present; only a missing parameter or another host gives no
        // value. The present column keeps the two apart, since url is empty in both.
        QTest::newRow("empty address") << "orvane://install-config?url=" << "" << true;
        QTest::newRow("no url parameter") << "orvane://install-config?name=x" << "" << false;
        QTest::newRow("other host") << "orvane://open?url=http%3A%2F%2Fa.example" << "" << false;
        QTest::newRow("not a link") << "::::" << "" << false;
    }
    void installUrl()
    {
        QFETCH(QString, link);
        QFETCH(QString, url);
        QFETCH(bool, present);
        const auto got = LinkManager::installUrl(link);
        QCOMPARE(got.has_value(), present);
        if (present)
            QCOMPARE(*got, url);
    }

    void subscription()
    {
        QStringList lines;
        // The log is collected because the first link carries "token=secret", and the loop at the
        // end checks that the word reached none of its lines.
        commonPrint().attachSink([&lines](const QString& line) { lines.append(line); });
        AppLinks source;
        // Set before anyone subscribes, as for a link the program was started with. It has to
        // reach the callback during initAppLinksListen itself, since no event loop runs before the
        // comparison.
        source.setInitialLink(QStringLiteral("orvane://install-config?url=https%3A%2F%2Fp.example%2Fs%3Ftoken%3Dsecret"));
        LinkManager manager(&source);
        QStringList got;
        manager.initAppLinksListen([&got](const QString& url) { got.append(QStringLiteral("first:") + url); });
        QCOMPARE(got, QStringList{QStringLiteral("first:https://p.example/s?token=secret")});

        // Subscribing again replaces the callback; the initial link is not delivered twice.
        manager.initAppLinksListen([&got](const QString& url) { got.append(QStringLiteral("second:") + url); });
        emit source.linkReceived(QStringLiteral("orvane://install-config?url=http%3A%2F%2Fb.example"));
        // Has no url parameter, so it is logged but never reaches the callback.
        emit source.linkReceived(QStringLiteral("orvane://install-config"));
        manager.destroy();
        emit source.linkReceived(QStringLiteral("orvane://install-config?url=http%3A%2F%2Fc.example"));
        // Four links went in and two came out: the one without an address and the one sent after
        // destroy() are absent.
        QCOMPARE(got, (QStringList{QStringLiteral("first:https://p.example/s?token=secret"),
                                   QStringLiteral("second:http://b.example")}));
        commonPrint().detachSink();

        QVERIFY(lines.contains(QStringLiteral("[Client] onAppLink: orvane://install-config")));
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
    }

    void forwardedLink()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("links.sock"));
        AppLinks running;
        QVERIFY(running.listen(path));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also holds, leaving the permissions to
        // compare.
        QCOMPARE(st.st_mode & 0777, 0600u);

        // A second copy may not take over a live socket.
        AppLinks second;
        QVERIFY(!second.listen(path));

        // The spy is in place before the link is sent, so no signal can be missed.
        QSignalSpy received(&running, &AppLinks::linkReceived);
        QVERIFY(forwardFromThread(QStringLiteral("orvane://install-config?url=x"), path));
        // The count is looked at first because wait() waits for a further signal and would time
        // out if the only one had already come.
        QVERIFY(received.size() == 1 || received.wait(orv::test::scaled(5000)));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toString(), QStringLiteral("orvane://install-config?url=x"));
    }

    void otherUserRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("links.sock"));
        AppLinks running;
        // The test can connect only as its own user, so the allowed uid is moved one off, which
        // makes its own connection the foreign one.
        running.setAllowedUid(::getuid() + 1);
        QVERIFY(running.listen(path));
        QSignalSpy refused(&running, &AppLinks::refused);
        QSignalSpy received(&running, &AppLinks::linkReceived);
        // The result is ignored: the kernel can accept the connection and the bytes before the
        // receiving side has checked who sent them.
        forwardFromThread(QStringLiteral("orvane://install-config?url=x"), path);
        QVERIFY(refused.size() == 1 || refused.wait(orv::test::scaled(5000)));
        // One more pass over pending events, so that a link still queued behind the refusal would
        // be counted.
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 0);
    }

    void staleSocketReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("links.sock"));
        {
            // A plain file takes the place of a socket left by a dead copy. Binding to a path that
            // exists fails, so listen has to clear it first, yet it must leave a live socket
            // alone, as forwardedLink checks.
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        AppLinks running;
        QVERIFY(running.listen(path));
    }

    void noRunningCopy()
    {
        QTemporaryDir dir;
        QVERIFY(!AppLinks::forward(QStringLiteral("orvane://x"), dir.filePath(QStringLiteral("none.sock")), 200));
    }

    void linkFromArguments()
    {
        QCOMPARE(AppLinks::linkFromArguments({QStringLiteral("/opt/Orvane"), QStringLiteral("--flag"),
                                              QStringLiteral("orvane://install-config?url=a")}),
                 QStringLiteral("orvane://install-config?url=a"));
        // The first argument is the program's own path, so it is passed over even when it looks
        // like a link.
        QCOMPARE(AppLinks::linkFromArguments({QStringLiteral("orvane://self")}), QString());
    }

    void desktopEntry()
    {
        const QString entry = AppLinks::desktopEntry(QStringLiteral("/opt/My \"Apps\"/100%/Orvane"));
        QVERIFY(entry.contains(QLatin1String("MimeType=x-scheme-handler/orvane;\n")));
        // Two rounds of escaping meet here: a quote inside the quoted path becomes \" and its
        // backslash is then doubled, giving \\" in the file. A percent sign is doubled so that it
        // is not read as a field code, while the single %u stays one and receives the link.
        QVERIFY(entry.contains(QLatin1String("Exec=\"/opt/My \\\\\"Apps\\\\\"/100%%/Orvane\" %u\n")));
    }
};

QTEST_GUILESS_MAIN(TestLinkManager)
#include "tst_LinkManager.moc"
