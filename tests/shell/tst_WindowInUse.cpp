// The whole client's window while it is used, signed in against the demo panel with our core
// running: a profile file with CRLF line breaks, no-break spaces and a line separator opened in
// the text editor and left untouched asks nothing and stays byte for byte through the edit
// form's save, and an edit changes only what was typed; with the focus on another window the
// client stops drawing a few seconds later, and pointing at it (XTEST) draws again while the
// dashboard's traffic moves.
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/ExtraPage.h"
#include "support/FakeKeyboard.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/WholeClient.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/AppPath.h"
#include "l10n/AppLocalizations.h"
#include "bridge/ClashService.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/profiles/ProfilesModel.h"
#include "shell/Composition.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check
const QString kMainGroup = u"Node select"_s;

// Answers every request with a body that trickles out for as long as the client reads it.
class TricklingServer : public QTcpServer {
public:
    TricklingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->peek(4096).contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
                    auto* tick = new QTimer(s);
                    QObject::connect(tick, &QTimer::timeout, s, [s] { s->write(QByteArray(64 * 1024, 'x')); });
                    tick->start(100);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

int loggedCount(const QString& text)
{
    int n = 0;
    for (const Log& log : stateProviders().logs.state().list())
        n += log.payload && log.payload->endsWith(text) ? 1 : 0;
    return n;
}

} // namespace

class tst_WindowInUse : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    std::unique_ptr<TricklingServer> target;
    int mixedPort = 0;
    QQuickWindow* window = nullptr;
    QQmlEngine* m_engine = nullptr;
    PagePorts* m_ports = nullptr;
    std::unique_ptr<QObject> m_opener;
    std::function<void()> m_prepare; // run once the profiles page has settled
    QProcess transfer;

    QQuickItem* waitFor(const QString& name, const std::function<bool(QQuickItem*)>& accept = {})
    {
        QQuickItem* item = nullptr;
        (void)QTest::qWaitFor([&] { return (item = visibleItem(window, name, accept)) != nullptr; }, kWait);
        return item;
    }
    bool click(const QString& name)
    {
        QQuickItem* item = waitFor(name);
        if (!item)
            return false;
        // Pages and menus come in over 300 ms: pressed once it stands still where it will be, as a
        // user waits for it.
        return orvtest::clickWhenStill(window, item);
    }
    bool messageShown() { return visibleItem(window, u"messageText"_s) != nullptr; }

    void signIn(Composition& composition)
    {
        window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait);
        QVERIFY(window);
        m_engine = composition.engine();
        m_ports = composition.pagePorts();
        window->setPosition(0, 0);
        window->resize(1200, 800);
        const QString signedIn = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        QVERIFY2(QTest::qWaitFor([] { return orvtest::subscriptionImported(kMainGroup); }, kWait), "the subscription was not imported");
    }

    // The profiles page, as an extra page over the home screen (the navigation table does not
    // list it); through its card's menu and the edit form, as a user opens the text editor.
    void openEditor()
    {
        if (!visibleItem(window, u"profileCard"_s)) {
            QString error;
            m_opener = orvtest::openExtraPage(*m_engine, u"ProfilesFragment"_s, u"Profiles"_s, error);
            QVERIFY2(m_opener, qPrintable(error));
        }
        QVERIFY(waitFor(u"profileCard"_s));
        // The page imports the panel's subscription when it opens; the file is the one that
        // import leaves.
        QVERIFY(QTest::qWaitFor([] { return ControllerRuns::instance()->count() == 0; }, kWait));
        // That import swaps the current profile for a fresh download: done once the page's model
        // no longer imports.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // The page holding the card carries the model.
                         QQuickItem* page = visibleItem(window, u"profileCard"_s);
                         while (page && !qobject_cast<ProfilesModel*>(page->property("model").value<QObject*>()))
                             page = page->parentItem();
                         return page && !qobject_cast<ProfilesModel*>(page->property("model").value<QObject*>())->importing();
                     },
                     kWait),
                 "the profiles page's import did not end");
        if (m_prepare) {
            m_prepare();
            m_prepare = nullptr;
        }
        QVERIFY(click(u"profileMenuButton"_s));
        QVERIFY(click(u"popupMenuItem"_s, appLocalizations().edit()));
        QVERIFY(waitFor(u"editProfile"_s));
        QVERIFY(click(u"editFileChip"_s));
        QQuickItem* editor = waitFor(u"editorPage"_s);
        QVERIFY(editor);
        QVERIFY(orvtest::itemStill(window, editor)); // it has finished coming in
    }
    bool click(const QString& name, const QString& label)
    {
        QQuickItem* item = waitFor(name, [&](QQuickItem* i) {
            QList<QQuickItem*> labels;
            orvtest::collectItems(i, u"popupMenuLabel"_s, labels);
            return i->property("Accessible.name").toString() == label
                || (!labels.isEmpty() && labels.first()->property("text").toString() == label);
        });
        if (!item)
            return false;
        return orvtest::clickWhenStill(window, item);
    }
    // Leaves the editor by its back button and saves the edit form.
    void leaveEditorAndSave()
    {
        QQuickItem* editor = waitFor(u"editorPage"_s);
        QVERIFY(editor);
        QList<QQuickItem*> backs;
        orvtest::collectItems(editor, u"backButton"_s, backs);
        QVERIFY(!backs.isEmpty());
        clickItem(window, backs.first());
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"editorPage"_s) == nullptr || messageShown(); }, kWait));
        QVERIFY2(!messageShown(), "leaving an editor asked about changes");
        QVERIFY(click(u"saveProfileButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"editProfile"_s) == nullptr; }, kWait));
    }

    void profileTextKept()
    {
        QString path;
        QByteArray text;
        m_prepare = [&] {
            path = appPath().getProfilePath(*stateProviders().currentProfileId.state());
            QFile original(path);
            if (!original.open(QIODevice::ReadOnly))
                return;
            text = original.readAll();
            text.replace("\r\n", "\n");
            text.replace("\n", "\r\n");
            text.append(QString(u"# kept:\u00a0as\u2028it is\r\n"_s).toUtf8());
            (void)orvtest::writeFile(path, text);
        };

        // Opened and left untouched: no question, and the form's save keeps every byte.
        openEditor();
        QVERIFY(!text.isEmpty());
        QFile file(path);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* save = waitFor(u"editorSaveButton"_s);
        QVERIFY(save && !save->isEnabled());
        // The save applies the profile a moment later, under the home's loading bar (a counted
        // run): the file is read once that run has begun and every run has ended.
        bool applying = false;
        QObject watching;
        connect(ControllerRuns::instance(), &ControllerRuns::countChanged, &watching,
            [&applying] { applying = applying || ControllerRuns::instance()->count() > 0; });
        leaveEditorAndSave();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return applying && ControllerRuns::instance()->count() == 0; }, kWait),
            "the save applied nothing");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
        file.close();

        // An edit changes only what was typed: a line typed at the top takes the file's line
        // break, and the rest stays as it was.
        openEditor();
        if (QTest::currentTestFailed())
            return;
        save = waitFor(u"editorSaveButton"_s);
        QVERIFY(click(u"editorText"_s));
        QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
        orvtest::typeText(window, u"# typed"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return save->isEnabled(); }, kWait));
        clickItem(window, save);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"editorPage"_s) == nullptr || messageShown(); }, kWait));
        QVERIFY2(!messageShown(), "the core refused the edited text");
        QVERIFY(click(u"saveProfileButton"_s));
        // A file of its own in a profile that updates itself: the form asks to stop the updates.
        QVERIFY(QTest::qWaitFor([&] { return messageShown(); }, kWait));
        QVERIFY(click(u"confirmButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"editProfile"_s) == nullptr; }, kWait));
        const QByteArray edited = "# typed\r\n" + text;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QFile now(path);
                return now.open(QIODevice::ReadOnly) && now.readAll() == edited;
            },
            kWait));
    }

    void unfocusedWindowWakes()
    {
        // The profiles page goes (its extra page is closed), back to the dashboard; a user waits
        // for the new home's import overlay to go before the next tap.
        m_ports->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"profileCard"_s); }, kWait));
        m_opener.reset();
        // Started, with a transfer through the core that keeps the traffic moving.
        QVERIFY(click(u"destination-dashboard"_s));
        QVERIFY(click(u"startButtonPill"_s));
        if (!QTest::qWaitFor([&] { return stateProviders().runTime.isStart(); }, kWait)) {
            // What stood over the button, for whoever reads the failure.
            window->grabWindow().save(QDir::temp().filePath(u"tst_WindowInUse-start.png"_s));
            QFAIL("the start button's press did not start the proxy (window in tst_WindowInUse-start.png in the temporary folder)");
        }
        transfer.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"--max-time"_s, u"120"_s, u"-x"_s,
                                   u"http://127.0.0.1:%1"_s.arg(mixedPort),
                                   u"http://127.0.0.1:%1/long"_s.arg(target->serverPort())});
        QVERIFY(waitFor(u"downValue"_s));
        // Looked up each time: the tile may be made again.
        const auto downText = [&] {
            QQuickItem* value = visibleItem(window, u"downValue"_s);
            QQuickItem* unit = visibleItem(window, u"downUnit"_s);
            return value && unit ? value->property("text").toString() + u' ' + unit->property("text").toString() : QString();
        };
        const QString still = downText();
        QVERIFY2(QTest::qWaitFor([&] { return downText() != still; }, kWait), "no traffic through the core");

        int frames = 0;
        QObject counting;
        QObject::connect(window, &QQuickWindow::frameSwapped, &counting, [&] { ++frames; }, Qt::DirectConnection);

        // The focus goes to another window, beside the client's.
        QRasterWindow other;
        other.setTitle(u"other"_s);
        other.setGeometry(1180, 900, 90, 90);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const int pausesBefore = loggedCount(u"pause"_s);
        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(QTest::qWaitFor([&] { return !window->isActive(); }, kWait));

        // A few seconds later the client stops drawing, though its traffic goes on.
        QVERIFY2(QTest::qWaitFor([&] { return loggedCount(u"pause"_s) > pausesBefore; }, kWait), "drawing never paused");
        QVERIFY(orvtest::windowQuiet(window)); // the frame in flight has been drawn
        const int framesPaused = frames;
        const QString pausedText = downText();
        QVERIFY(QTest::qWaitFor([&] { return downText() != pausedText; }, kWait));
        // A span that proves no frame is drawn while the shown traffic changes: nothing to wait for.
        QTest::qWait(orv::test::scaled(1200));
        QCOMPARE(frames, framesPaused);

        // Pointing at the client (the focus stays on the other window) draws it again, and the
        // traffic it draws keeps moving.
        orvtest::FakeKeyboard pointer;
        QVERIFY(pointer.isReady());
        const int resumesBefore = loggedCount(u"resume"_s);
        pointer.move(600, 400);
        QVERIFY2(QTest::qWaitFor([&] { return loggedCount(u"resume"_s) > resumesBefore; }, kWait), "pointing did not resume");
        QVERIFY(QTest::qWaitFor([&] { return frames > framesPaused; }, kWait));
        QVERIFY(other.isActive());
        const int framesNow = frames;
        const QString shownText = downText();
        QVERIFY(QTest::qWaitFor([&] { return downText() != shownText && frames > framesNow; }, kWait));
        transfer.kill();
        transfer.waitForFinished(3000);
    }

    void walk(Composition& composition)
    {
        signIn(composition);
        if (QTest::currentTestFailed())
            return;
        profileTextKept();
        if (QTest::currentTestFailed())
            return;
        unfocusedWindowWakes();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        target = std::make_unique<TricklingServer>();
        QVERIFY(target->isListening());
        const int dead = orvtest::freePort();
        panel = std::make_unique<orv::test::DemoPanelProcess>(
            QStringList{u"--node-ports"_s, u"%1,%2,%3"_s.arg(dead).arg(dead).arg(dead)});
        QVERIFY(panel->port() > 0);
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));
        mixedPort = orvtest::freePort();
        QVERIFY(orvtest::storeSettings(
            home, orvtest::englishSettings(mixedPort, {{u"testUrl"_s, QString(panel->base() + u"/generate_204"_s)}})));
    }

    void inUse()
    {
        orvtest::WholeClient client(home);
        const int code = orvtest::runWalk(client, [this](Composition& c) { walk(c); });
        m_opener.reset();
        if (transfer.state() != QProcess::NotRunning) {
            transfer.kill();
            transfer.waitForFinished(3000);
        }
        QVERIFY(code != -1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(code, 0);
    }
};

QTEST_MAIN(tst_WindowInUse)
#include "tst_WindowInUse.moc"
