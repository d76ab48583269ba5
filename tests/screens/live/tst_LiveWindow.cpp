// The live views in the real window of the whole client, signed in against the demo panel and
// running our core, with transfers through the core's mixed port to a local server: a held
// transfer shows as a connection with its chain chips and its close button cuts it, close all
// empties the list, and the page stops asking once it is closed; a new request shows on top of
// the requests page and a burst arrives in one view update; the logs page filters by chip and
// search text and exports every kept line through the file dialog. Connections and requests are
// opened as extra pages (their search and chips live in that page's scaffold); logs from the
// rail. Screenshots of each page at the three widths.
#include "LiveTestSupport.h"

#include "services/PanelTestSupport.h"
#include "support/WholeClient.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/Tinyproxy.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/ClashService.h"
#include "screens/client/live/RequestsModel.h"
#include "screens/client/proxies/ProxyActions.h"
#include "shell/Composition.h"
#include "shell/ScreenContexts.h"
#include "widgets/EngineContext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

const QString kMainGroup = u"Node select"_s;
const QString kLiveNode = u"Demo Japan 01"_s; // http, served by tinyproxy

// Answers "/hold" with the headers and a first part of a long body and then holds the
// transfer open; anything else at once.
class HoldingServer : public QTcpServer {
public:
    HoldingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray head = s->peek(4096);
                    if (!head.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    if (head.contains(" /hold")) {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n" + QByteArray(1024, 'x'));
                        return;
                    }
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

// The shell's live ports with the connection lists asked through them counted.
struct CountingPorts final : LivePorts {
    explicit CountingPorts(LivePorts& real) : real(real) {}
    QCoro::Task<std::optional<QList<Connection>>> getConnections() override
    {
        ++asked;
        return real.getConnections();
    }
    void closeConnection(const QString& id) override { real.closeConnection(id); }
    void closeConnections() override { real.closeConnections(); }
    QCoro::Task<bool> exportLogs() override { return real.exportLogs(); }
    LivePorts& real;
    int asked = 0;
};

QList<QQuickItem*> shownItems(QQuickWindow* window, const QString& name)
{
    QList<QQuickItem*> out;
    for (QQuickItem* item : orvtest::quickItems(window, name))
        if (item->isVisible() && item->height() > 0 && window->contentItem()->mapRectFromItem(item, item->boundingRect())
                                                                .intersects(QRectF(QPointF(), window->size())))
            out << item;
    return out;
}

QQuickItem* childNamed(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    orvtest::collectItems(item, name, found);
    return found.isEmpty() ? nullptr : found.first();
}

// A text item shows its whole text within its width.
bool fits(QQuickItem* text)
{
    return text && text->property("contentWidth").toDouble() <= text->width() + 0.5;
}

// The item stands in an app bar that is swapping its normal and its search bar (the incoming
// bar fades and grows in, and takes no clicks until it has).
bool inBarSwap(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->property("contentKey").isValid() && p->property("running").toBool())
            return true;
    return false;
}

QFileDialog* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

QString shotsDir()
{
    QString dir = QStringLiteral(ORV_LIVE_SCREENSHOTS);
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class tst_LiveWindow : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    std::unique_ptr<orvtest::Tinyproxy> upstream;
    std::unique_ptr<HoldingServer> target;
    int mixedPort = 0;
    QTemporaryDir exportDir;

    QQuickWindow* window = nullptr;
    std::unique_ptr<QObject> harness;
    QList<QProcess*> transfers;
    std::unique_ptr<CountingPorts> counting;
    LiveContext countingContext;

    QString holdUrl() const { return u"http://localhost:%1/hold"_s.arg(target->serverPort()); }
    QString quickUrl(int n) const { return u"http://localhost:%1/quick%2"_s.arg(target->serverPort()).arg(n); }

    QProcess* startTransfer(const QString& url)
    {
        auto* curl = new QProcess(this);
        curl->start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"--max-time"_s, u"120"_s, u"-x"_s,
                                u"http://127.0.0.1:%1"_s.arg(mixedPort), url});
        transfers << curl;
        return curl;
    }

    // An extra page over the home screen, as the tools list opens one.
    void openExtra(const QString& page, const QString& title)
    {
        QMetaObject::invokeMethod(harness.get(), "open", Q_ARG(QVariant, page), Q_ARG(QVariant, title));
    }
    void closeExtra()
    {
        QMetaObject::invokeMethod(harness.get(), "close");
        QVERIFY(QTest::qWaitFor([&] { return !harness->property("opened").toBool(); }, kWait));
    }

    void shoot(const QString& name, const QList<int>& widths = {400, 800, 1200})
    {
        for (int width : widths) {
            window->resize(width, 800);
            // The layout and any page move settle before the picture.
            QTRY_COMPARE_WITH_TIMEOUT(window->width(), width, kWait);
            (void)orvtest::windowQuiet(window);
            QVERIFY(window->grabWindow().save(shotsDir() + u"/%1-%2.png"_s.arg(name).arg(width)));
        }
        window->resize(1200, 800);
        QTRY_COMPARE_WITH_TIMEOUT(window->width(), 1200, kWait);
    }

    // The row of a transfer to the local server under its name (the address may follow it).
    QQuickItem* connectionRow()
    {
        const QString port = u":%1"_s.arg(target->serverPort());
        return visibleItem(window, u"connectionItem"_s, [&](QQuickItem* row) {
            const QString title = row->property("title").toString();
            return title.startsWith(u"tcp://localhost"_s) && title.endsWith(port);
        });
    }

    void signInAndStart(Composition& composition)
    {
        QVERIFY((window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait)));
        window->resize(1200, 800);
        const QString signedIn = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));

        StateProviders& state = stateProviders();
        QVERIFY2(QTest::qWaitFor([] { return orvtest::subscriptionImported(kMainGroup); }, kWait), "the subscription was not imported");

        QQuickItem* start = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        clickItem(window, start);
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, kWait));
        // Names outside the direct rules go through the main group's live node.
        auto* actions = dynamic_cast<ProxyActions*>(composition.pagePorts());
        QVERIFY(actions);
        (void)actions->changeProxy(kMainGroup, kLiveNode);
        QProcess* probe = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (probe && probe->state() != QProcess::NotRunning)
                    return false;
                if (probe && probe->exitCode() == 0)
                    return true;
                probe = startTransfer(quickUrl(0));
                return false;
            },
            kWait));

        QQmlComponent component(composition.engine());
        component.setData("import QtQuick\nimport Orvane.Widgets\nQtObject {\n"
                          "  property string source: \"\"\n"
                          "  property var pending: null\n"
                          "  readonly property bool opened: pending !== null && !pending.done\n"
                          "  property Component page: Component { Loader { source: \"qrc:/qt/qml/Orvane/Screens/Client/\" + harness.source + \".qml\" } }\n"
                          "  id: harness\n"
                          "  function open(name: var, title: var) { harness.source = name\n"
                          "    harness.pending = Navigation.showExtendPage(null, harness.page, title, 560, false, true) }\n"
                          "  function close() { if (harness.pending) harness.pending.close(undefined) }\n}",
                          QUrl(u"qrc:/live-harness.qml"_s));
        harness.reset(component.create());
        QVERIFY2(harness, qPrintable(component.errorString()));
    }

    void connections(Composition& composition)
    {
        QVERIFY(composition.screenContexts());
        const LiveContext& shell = composition.screenContexts()->live();
        QVERIFY2(shell.ports, "the composition gave the live pages no ports");
        // The pages opened from here on count (the ports outlive any page left open by a
        // failure); the composition's own again however this ends.
        counting = std::make_unique<CountingPorts>(*shell.ports);
        countingContext = shell;
        countingContext.ports = counting.get();
        engine::provide(*composition.engine(), countingContext);
        const auto restore = qScopeGuard([&] { engine::provide(*composition.engine(), shell); });

        openExtra(u"ConnectionsFragment"_s, u"Connections"_s);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"connectionsFragment"_s) != nullptr; }, kWait));
        QProcess* held = startTransfer(holdUrl());
        QQuickItem* row = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (row = connectionRow()) != nullptr; }, kWait),
                 "the held transfer shows no row");
        QCOMPARE(held->state(), QProcess::Running);
        // Its chain, one chip per proxy, each label whole.
        QList<QQuickItem*> chips;
        orvtest::collectItems(row, u"chainChip"_s, chips);
        QStringList labels;
        for (QQuickItem* chip : chips)
            labels << chip->property("label").toString();
        QVERIFY2(labels.contains(kLiveNode) && labels.contains(kMainGroup), qPrintable(labels.join(u',')));
        QVERIFY(fits(childNamed(row, u"connectionSource"_s)));
        QVERIFY(row->width() <= visibleItem(window, u"connectionsFragment"_s)->width() + 0.5);
        shoot(u"connections"_s);

        // A chain chip becomes a keyword of the extra page's scaffold and filters the list.
        row = connectionRow();
        QList<QQuickItem*> rowChips;
        orvtest::collectItems(row, u"chainChip"_s, rowChips);
        clickItem(window, rowChips.first());
        clickItem(window, rowChips.first());
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"keywordArea"_s) != nullptr; }, kWait));
        QCOMPARE(visibleItem(window, u"connectionsFragment"_s)->property("model").value<QObject*>()->property("keywords").toStringList(),
                 QStringList{rowChips.first()->property("label").toString()});
        QVERIFY(connectionRow());

        // Its close button cuts the transfer, and the row goes.
        clickItem(window, childNamed(connectionRow(), u"closeConnection"_s));
        QVERIFY2(QTest::qWaitFor([&] { return held->state() == QProcess::NotRunning; }, kWait), "the transfer went on");
        QVERIFY(QTest::qWaitFor([&] { return connectionRow() == nullptr; }, kWait));

        // Close all ends every transfer and leaves the empty state.
        QProcess* first = startTransfer(holdUrl());
        QProcess* second = startTransfer(holdUrl());
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"connectionItem"_s).size() >= 2; }, kWait));
        QQuickItem* closeAll = visibleItem(window, u"closeAllConnections"_s);
        QVERIFY(closeAll);
        clickItem(window, closeAll);
        QVERIFY(QTest::qWaitFor(
            [&] { return first->state() == QProcess::NotRunning && second->state() == QProcess::NotRunning; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"connectionItem"_s).isEmpty(); }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"connectionsList"_s) == nullptr; }, kWait));

        // The page asks about once a second while it is open, and not at all once it closed.
        const int before = counting->asked;
        QVERIFY2(QTest::qWaitFor([&] { return counting->asked > before; }, kWait), "the page stopped asking while open");
        const QPointer<QQuickItem> page(visibleItem(window, u"connectionsFragment"_s));
        closeExtra();
        // The page has gone, and with it its timer: what it asked until then is counted.
        QVERIFY2(QTest::qWaitFor([&] { return !page; }, kWait), "the closed page stayed");
        const int closedAt = counting->asked;
        // Fixed on purpose: the span outlasts two of the page's one-second asks and proves none
        // follows.
        QTest::qWait(orv::test::scaled(2500));
        QCOMPARE(counting->asked, closedAt);
    }

    void requests()
    {
        openExtra(u"RequestsFragment"_s, u"Requests"_s);
        QQuickItem* page = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (page = visibleItem(window, u"requestsFragment"_s)) != nullptr; }, kWait));
        QObject* model = page->property("model").value<QObject*>();
        QVERIFY(model);

        // A new proxied request shows on top.
        QProcess* one = startTransfer(quickUrl(100));
        QVERIFY(QTest::qWaitFor([&] { return one->state() == QProcess::NotRunning; }, kWait));
        QCOMPARE(one->exitCode(), 0);
        const QString port = QString::number(target->serverPort());
        const auto topRow = [&]() -> QQuickItem* {
            QList<QQuickItem*> rows = shownItems(window, u"connectionItem"_s);
            std::sort(rows.begin(), rows.end(),
                      [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
            return rows.isEmpty() ? nullptr : rows.first();
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<Connection> kept = stateProviders().requests.state().list();
                         QQuickItem* top = topRow();
                         return top && !kept.isEmpty() && kept.last().metadata.host == u"localhost"_s
                             && kept.last().metadata.destinationPort == port
                             && top->property("connectionId").toString() == kept.last().id;
                     },
                     kWait),
                 "the new request is not the top row");
        QVERIFY(topRow()->property("title").toString().startsWith(u"tcp://localhost"_s));

        // A burst of requests opened at once reaches the view in about one update per 300 ms
        // of its arrival.
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        QObject listening;
        QObject::connect(&stateProviders().requests, &Observable::changed, &listening,
                         [&] { arrivals << clock.elapsed(); });
        const int updatesBefore = model->property("updateCount").toInt();
        const qsizetype countBefore = stateProviders().requests.state().size();
        QList<QTcpSocket*> burst;
        for (int i = 0; i < 20; ++i) {
            auto* s = new QTcpSocket(&listening);
            s->connectToHost(QHostAddress::LocalHost, quint16(mixedPort));
            burst << s;
        }
        for (QTcpSocket* s : burst) {
            QVERIFY(s->waitForConnected(kWait));
            const QByteArray host = "127.0.0.1:" + QByteArray::number(target->serverPort());
            s->write("GET http://" + host + "/burst HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        }
        QVERIFY(QTest::qWaitFor([&] { return stateProviders().requests.state().size() >= countBefore + 20; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return model->property("updateCount").toInt() > updatesBefore; }, kWait));
        // The view has taken the latest list: the last throttle window has closed.
        auto* feed = qobject_cast<RequestsModel*>(model);
        QVERIFY(feed);
        const auto taken = [&] { return feed->connections() == stateProviders().requests.state().list(); };
        QVERIFY(QTest::qWaitFor(taken, kWait));
        const qint64 spread = arrivals.isEmpty() ? 0 : arrivals.last() - arrivals.first();
        const int updates = model->property("updateCount").toInt() - updatesBefore;
        QVERIFY2(updates <= 1 + spread / 300 + 1 && updates < 20,
                 qPrintable(u"%1 updates for 20 requests over %2 ms"_s.arg(updates).arg(spread)));
        const QList<Connection> all = stateProviders().requests.state().list();
        QVERIFY(QTest::qWaitFor([&] { return topRow() && topRow()->property("connectionId").toString() == all.last().id; }, kWait));
        shoot(u"requests"_s);
        closeExtra();
    }

    void logs()
    {
        // Outside text in a line stays plain text, and a subscription address keeps scheme and
        // host only.
        Log outside;
        outside.payload = u"<b>plain</b> & marked https://panel.example/api/v1/client/subscribe?token=secret"_s;
        stateProviders().logs.addLog(outside);
        QQuickItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (entry = visibleItem(window, u"destination-logs"_s)) != nullptr; }, kWait));
        clickItem(window, entry);
        QQuickItem* page = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (page = visibleItem(window, u"logsFragment"_s)) != nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"logItem"_s).size() >= 3; }, kWait));
        QQuickItem* marked = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (marked = visibleItem(window, u"logItem"_s, [](QQuickItem* row) {
                            return row->property("payload").toString().contains(u"<b>plain</b>"_s);
                        })) != nullptr;
            },
            kWait));
        QQuickItem* payload = childNamed(marked, u"logPayload"_s);
        QCOMPARE(payload->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(payload->property("text").toString(), u"<b>plain</b> & marked https://panel.example"_s);
        // The rail offers logs in the wider layouts only; the narrow one is shot at the end, as
        // an extra page (the way the tools list opens it there).
        shoot(u"logs"_s, {800, 1200});

        // A level chip filters by that level.
        // One whose chip the list shows (rows just outside its clip are made too).
        QQuickItem* info = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem* list = visibleItem(window, u"logsList"_s);
                return list && (info = visibleItem(window, u"logItem"_s, [&](QQuickItem* row) {
                    QQuickItem* chip = childNamed(row, u"levelChip"_s);
                    return row->property("level").toString() == u"info"_s && chip
                        && list->contains(list->mapFromItem(chip, QPointF(chip->width() / 2, chip->height() / 2)));
                })) != nullptr;
            },
            kWait));
        clickItem(window, childNamed(info, u"levelChip"_s));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"keywordArea"_s) != nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QQuickItem*> rows = shownItems(window, u"logItem"_s);
                return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](QQuickItem* r) {
                    return r->property("level").toString() == u"info"_s;
                });
            },
            kWait));

        // The search text narrows it further.
        clickItem(window, visibleItem(window, u"searchButton"_s));
        QQuickItem* field = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (field = visibleItem(window, u"searchField"_s)) != nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kWait));
        orvtest::typeText(window, u"plain"_s);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QQuickItem*> rows = shownItems(window, u"logItem"_s);
                return rows.size() == 1 && rows.first()->property("payload").toString().contains(u"plain"_s);
            },
            kWait));

        // The search bar stands alone in the app bar, with its own back and clear buttons; Esc
        // leaves it and brings the title, the search button and the page's action back.
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"exitSearchButton"_s) && visibleItem(window, u"clearSearchButton"_s); }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"scaffoldTitle"_s, [](QQuickItem* t) { return t->property("text").toString() == u"Logs"_s; }); }, kWait));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return visibleItem(window, u"scaffoldTitle"_s, [](QQuickItem* t) { return t->property("text").toString() == u"Logs"_s; })
                    && visibleItem(window, u"exportLogs"_s) && visibleItem(window, u"searchButton"_s)
                    && !visibleItem(window, u"searchField"_s) && !visibleItem(window, u"exitSearchButton"_s);
            },
            kWait));
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"logItem"_s).size() >= 3; }, kWait));
        // And it opens again, typed into as before.
        clickItem(window, visibleItem(window, u"searchButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return (field = visibleItem(window, u"searchField"_s)) && field->hasActiveFocus(); }, kWait));
        orvtest::typeText(window, u"plain"_s);
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"logItem"_s).size() == 1; }, kWait));

        // Export, from the app bar once the search is left (the level chip still filters):
        // every kept line, the hidden ones too, through the file dialog.
        pointAndClick(u"exitSearchButton"_s);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"exportLogs"_s) != nullptr; }, kWait));
        QQuickItem* exportButton = visibleItem(window, u"exportLogs"_s);
        QVERIFY(exportButton);
        QVERIFY(orvtest::itemStill(window, exportButton)); // the app bar has finished changing
        clickItem(window, exportButton);
        const QList<Log> keptLogs = stateProviders().logs.state().list();
        QFileDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }, kWait));
        auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        QVERIFY(name);
        QCOMPARE(name->text(), u"Tarnvik_%1.log"_s.arg(QDate::currentDate().toString(u"yyyy-MM-dd"_s)));
        QVERIFY(visibleItem(window, u"loadingBar"_s));
        const QString path = exportDir.filePath(u"out/exported.log"_s);
        // Set whole: typed key by key, the field's completer may pop up and take the click below.
        name->setText(path);
        QPushButton* accept = nullptr;
        for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
            if (dialog->findChild<QDialogButtonBox*>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = qobject_cast<QPushButton*>(b);
        QVERIFY(accept);
        QTest::mouseClick(accept, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, kWait));
        QQuickItem* message = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (message = visibleItem(window, u"messageText"_s, [](QQuickItem* t) {
                            return t->property("text").toString().contains(u"Export Success"_s);
                        })) != nullptr;
            },
            kWait));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QStringList expected;
        for (const Log& log : keptLogs)
            expected << orvText(static_cast<const Log*>(nullptr), log);
        QCOMPARE(lines, expected);
        QVERIFY(lines.size() > shownItems(window, u"logItem"_s).size());
        clickItem(window, visibleItem(window, u"confirmButton"_s));

        filteredToOlderLines();
        if (QTest::currentTestFailed())
            return;

        window->resize(400, 800);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"logsFragment"_s) == nullptr; }, kWait));
        openExtra(u"LogsFragment"_s, u"Logs"_s);
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"logItem"_s).size() >= 3; }, kWait));
        shoot(u"logs"_s, {400});
        closeExtra();
    }

    // The pointer to the item once its app bar has swapped bars, and a click once it stands
    // still there (the window, not focused since the file dialog, may have stopped drawing: a
    // frame drawn after the pointer came has laid it out again).
    void pointAndClick(const QString& name)
    {
        QQuickItem* item = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (item = visibleItem(window, name)) && !inBarSwap(item); }, kWait),
                 qPrintable(name));
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        QTest::mouseMove(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        window->update();
        QVERIFY2(QTest::qWaitFor([&] { return !drawn.isEmpty(); }, kWait), "the window drew nothing");
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (item = visibleItem(window, name)) && orvtest::clickWhenStill(window, item); }, kWait),
                 qPrintable(name));
    }

    // A query that matches only a line far below the newest ones (the list stands at its newest
    // row) shows that line, at the top of the page; clearing the query shows them all again.
    void filteredToOlderLines()
    {
        // Leave the search and the level chip of the steps before.
        // The export's message has gone first.
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"dialogLayer"_s) == nullptr; }, kWait));
        if (visibleItem(window, u"exitSearchButton"_s))
            pointAndClick(u"exitSearchButton"_s);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"searchButton"_s) != nullptr; }, kWait));
        for (int i = 0; i < 5; ++i) {
            QQuickItem* area = visibleItem(window, u"keywordArea"_s);
            QList<QQuickItem*> chips;
            orvtest::collectItems(area, u"chipDelete"_s, chips);
            if (chips.isEmpty())
                break;
            const QPointer<QQuickItem> pressed(chips.first());
            clickItem(window, pressed);
            QVERIFY(QTest::qWaitFor([&] { return !pressed || !pressed->isVisible(); }, kWait));
        }
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"keywordArea"_s) == nullptr; }, kWait));
        Log older;
        older.payload = u"older line far below"_s;
        stateProviders().logs.addLog(older);
        for (int i = 0; i < 60; ++i) {
            Log newer;
            newer.payload = u"newer filler %1"_s.arg(i);
            stateProviders().logs.addLog(newer);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QQuickItem*> rows = shownItems(window, u"logItem"_s);
                return !rows.isEmpty() && rows.first()->property("payload").toString().startsWith(u"newer filler"_s);
            },
            kWait));
        clickItem(window, visibleItem(window, u"searchButton"_s));
        QQuickItem* field = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (field = visibleItem(window, u"searchField"_s)) && field->hasActiveFocus(); }, kWait));
        orvtest::typeText(window, u"far below"_s);
        QQuickItem* list = nullptr;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<QQuickItem*> rows = shownItems(window, u"logItem"_s);
                         list = visibleItem(window, u"logsList"_s);
                         return rows.size() == 1 && rows.first()->property("payload").toString() == u"older line far below"_s
                             && list && list->contains(list->mapFromItem(rows.first(), QPointF(20, 20)));
                     },
                     kWait),
                 "the one matching line is not shown");
        pointAndClick(u"exitSearchButton"_s);
        QVERIFY(QTest::qWaitFor([&] { return shownItems(window, u"logItem"_s).size() >= 3; }, kWait));
    }

    void walk(Composition& composition)
    {
        signInAndStart(composition);
        if (QTest::currentTestFailed())
            return;
        connections(composition);
        if (QTest::currentTestFailed())
            return;
        requests();
        if (QTest::currentTestFailed())
            return;
        logs();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY(exportDir.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        upstream = std::make_unique<orvtest::Tinyproxy>();
        QVERIFY(upstream->ready());
        target = std::make_unique<HoldingServer>();
        QVERIFY(target->isListening());
        const int dead = orvtest::freePort();
        panel = std::make_unique<orv::test::DemoPanelProcess>(
            QStringList{u"--node-ports"_s, u"%1,%2,%3"_s.arg(dead).arg(upstream->port()).arg(dead)});
        QVERIFY(panel->port() > 0);
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));
        mixedPort = orvtest::freePort();
        QVERIFY(orvtest::storeSettings(
            home, orvtest::englishSettings(mixedPort, {{u"testUrl"_s, QString(panel->base() + u"/generate_204"_s)},
                                                       {u"openLogs"_s, true}})));
        qputenv("XDG_DOWNLOAD_DIR", exportDir.path().toUtf8());
    }

    void liveViews()
    {
        orvtest::WholeClient client(home);
        Composition& composition = client.composition;
        bool walked = false;
        QTimer::singleShot(0, &composition, [&] {
            walk(composition);
            harness.reset();
            walked = true;
            ::raise(SIGTERM);
        });
        const int code = composition.exec();
        for (QProcess* curl : std::as_const(transfers)) {
            curl->kill();
            curl->waitForFinished(3000);
        }
        QVERIFY(walked);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(code, 0);
    }
};

QTEST_MAIN(tst_LiveWindow)
#include "tst_LiveWindow.moc"
