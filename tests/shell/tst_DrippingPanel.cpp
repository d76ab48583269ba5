// A panel that drips its sign-in reply, one byte a second, through the whole client's sign-in
// page: never silent long enough for a phase limit, the attempt still ends at the panel client's
// limit on the whole exchange, and the page shows why. The limit runs on a clock the test steps,
// so the walk does not wait it out; the limit itself is the product's.
#include "services/PanelServices.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::visibleItem;

namespace {

// The remote configuration names this server as the panel host; the host check is answered at
// once, and the sign-in with a head that promises a body, then one byte of it a second.
class DrippingPanel {
public:
    DrippingPanel()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        QObject::connect(&m_drip, &QTimer::timeout, &m_server, [this] {
            for (QTcpSocket* socket : std::as_const(m_dripping))
                if (socket->state() == QAbstractSocket::ConnectedState && socket->write("x") == 1)
                    ++m_dripped;
        });
        m_drip.start(1000);
    }

    QString base() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    int dripped() const { return m_dripped; }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray target = head.split(' ').value(1);
        if (target.startsWith("/api/v1/passport/auth/login")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
            m_dripping.append(socket);
            return;
        }
        QByteArray body = "{\"data\":{}}";
        int status = 200;
        if (target == "/config.json")
            body = "{\"Authentication\":\"\",\"host_source\":\"\",\"Customer\":\"\",\"crisp\":\"\",\"InviteLink\":\"\","
                   "\"UpdateUrl\":\"\",\"notice\":0,\"exchange\":0,\"TrafficDetails\":0,\"OnlineTicket\":0,"
                   "\"Carousel\":[],"
                   "\"hosts\":[\""
                + base().toUtf8() + "\"]}";
        else if (!target.startsWith("/api/v1/guest/comm/config"))
            status = 404;
        socket->write("HTTP/1.1 " + QByteArray::number(status)
            + " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QTimer m_drip;
    QHash<QTcpSocket*, QByteArray> m_heads;
    QList<QTcpSocket*> m_dripping;
    int m_dripped = 0;
};

} // namespace

class tst_DrippingPanel : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<DrippingPanel> panel;

    void walk(Composition& composition)
    {
        const int wait = orv::test::scaled(30'000);
        QQuickWindow* window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), wait);
        QVERIFY(window);

        // The panel client's own limit on the whole exchange, on a clock this test steps.
        ApiService& api = composition.panel().api;
        ManualTimerSource clock;
        HttpTimeouts timeouts = api.client().timeouts();
        const Millis limit = timeouts.total;
        timeouts.clock = &clock;
        api.client().setTimeouts(timeouts);

        const QString typed = orvtest::signInByKeyboard(window, u"demo@orvane.test"_s, u"demo-password"_s, wait);
        QVERIFY2(typed.isEmpty(), qPrintable(typed));
        // The reply is arriving, byte by byte, and the spinner turns.
        QVERIFY(QTest::qWaitFor([&] { return panel->dripped() >= 2; }, wait));
        QVERIFY(!visibleItem(window, u"errorText"_s));

        clock.advance(limit);
        QQuickItem* error = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (error = visibleItem(window, u"errorText"_s)) != nullptr; },
                     orv::test::scaled(10'000)),
            "the sign-in did not end at the panel client's limit");
        const QString text = error->property("text").toString();
        QCOMPARE(text, u"网络连接超时，请检查网络后重试"_s); // the sign-in's text for a reply that timed out
        QVERIFY(!api.token());
        // The product's limit: finite, and within a minute.
        QVERIFY(limit > Millis(0) && limit <= Millis(60'000));
        QCOMPARE(clock.pendingCount(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        panel = std::make_unique<DrippingPanel>();
        const QString base = panel->base();
        QVERIFY(orvtest::useDeploymentOf(
            home, base, { { u"configSources"_s, QJsonArray { QString(base + u"/config.json"_s) } } }));
        QVERIFY(orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort())));
    }

    void aDrippingSignInEndsAtItsLimit()
    {
        orvtest::runWalkToTheEnd(home, [this](Composition& composition) { walk(composition); });
    }
};

QTEST_MAIN(tst_DrippingPanel)
#include "tst_DrippingPanel.moc"
