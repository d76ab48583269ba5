// The campus network tile and the carousel on the dashboard of the whole client, against the
// demo panel and our core: switching campus mode on writes the merged hosts and both flags into
// the settings file and makes the campus name reach a local server through the mixed port;
// switching it off puts back the hosts and flags from before, keeping what the user changed
// meanwhile. The carousel shows one page per entry, turns on the injected clock and opens a
// link at most once in two seconds. Screenshots at the three widths.
#include "support/WholeClient.h"
#include "services/PanelTestSupport.h"
#include "support/AccessibleWalk.h"
#include "support/BuildPath.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/RecordingUrls.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"

#include "app/Providers.h"
#include "bridge/ClashService.h"
#include "l10n/AppLocalizations.h"
#include "model/TimerSource.h"
#include "screens/panel/dashboard/CarouselBannerModel.h"
#include "widgets/LinkOpener.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

// curl's status code for a GET through the proxy; 0 when nothing answered.
int curlThrough(int proxyPort, const QString& url)
{
    QProcess curl;
    curl.start(u"curl"_s, {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s, u"--max-time"_s, u"20"_s,
                           u"-x"_s, u"http://127.0.0.1:%1"_s.arg(proxyPort), url});
    if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, kWait))
        curl.kill();
    return curl.readAllStandardOutput().trimmed().toInt();
}

} // namespace

class tst_DashboardWidgetsWindow : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    ManualTimerSource carouselClock;
    int mixedPort = 0;
    QQuickWindow* window = nullptr;

    QString campusSite() const { return u"http://campus.orvane.test:%1/generate_204"_s.arg(panel->port()); }

    // The stored settings record and the whole preference file.
    QJsonObject preferenceFile() const
    {
        QFile file(home.preferencesPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject storedConfig() const
    {
        return QJsonDocument::fromJson(preferenceFile().value(u"config"_s).toString().toUtf8()).object();
    }
    QJsonObject storedHosts() const
    {
        return storedConfig().value(u"patchClashConfig"_s).toObject().value(u"hosts"_s).toObject();
    }
    bool storedUseHosts() const
    {
        return storedConfig().value(u"patchClashConfig"_s).toObject().value(u"dns"_s).toObject().value(u"use-hosts"_s).toBool();
    }
    bool storedOverrideDns() const { return storedConfig().value(u"overrideDns"_s).toBool(); }

    // Moves the tile's switch and waits for the run's closing message.
    void switchCampus(bool on)
    {
        QQuickItem* toggle = visibleItem(window, u"campusSwitch"_s);
        QVERIFY(toggle);
        QCOMPARE(toggle->property("checked").toBool(), !on);
        clickItem(window, toggle);
        if (on) {
            QQuickItem* confirm = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (confirm = visibleItem(window, u"confirmButton"_s)) != nullptr; }, kWait));
            // The dialog's entrance ends, as for a user.
            QVERIFY(QTest::qWaitFor([&] { return orvtest::dialogEntered(confirm); }, kWait));
            clickItem(window, confirm);
        }
        const QString done = on ? appLocalizations().enableandtakeeffect() : appLocalizations().campusmodeoffsuccess();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QQuickItem* message = visibleItem(window, u"timedMessage"_s);
                         return message && message->property("text").toString() == done;
                     },
                     kWait),
                 qPrintable(u"no message: "_s + done));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"timedMessage"_s) == nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"campusSwitch"_s)->property("checked").toBool() == on; }, kWait));
    }

    void signIn()
    {
        const QString signedIn = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        StateProviders& state = stateProviders();
        QVERIFY2(QTest::qWaitFor([&] { return state.currentProfileId.state().has_value() && !state.groups.state().isEmpty(); },
                                 kWait),
                 "the subscription was not imported");
    }

    void campusRoundTrips()
    {
        StateProviders& state = stateProviders();
        QQuickItem* start = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        clickItem(window, start);
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(mixedPort, panel->base() + u"/generate_204"_s) == 204; }, kWait));
        // The campus name means nothing before.
        QVERIFY(curlThrough(mixedPort, campusSite()) != 204);
        const QJsonObject userHosts{{u"mine.orvane.test"_s, u"10.9.9.9"_s}};
        QCOMPARE(storedHosts(), userHosts);

        // On: the merged hosts and both flags reach the settings file, the note beside them.
        switchCampus(true);
        if (QTest::currentTestFailed())
            return;
        const QJsonObject merged{{u"mine.orvane.test"_s, u"10.9.9.9"_s}, {u"campus.orvane.test"_s, u"127.0.0.1"_s}};
        QVERIFY2(QTest::qWaitFor([&] { return storedHosts() == merged && storedUseHosts() && storedOverrideDns(); }, kWait),
                 QJsonDocument(storedConfig()).toJson().constData());
        QVERIFY(preferenceFile().contains(u"campusNetworkRecord"_s));
        // The restarted core takes the campus name to the campus address.
        QVERIFY2(QTest::qWaitFor([&] { return curlThrough(mixedPort, campusSite()) == 204; }, kWait),
                 "the campus name did not reach the local server");

        // Off: exactly what was there before.
        switchCampus(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return storedHosts() == userHosts && !storedOverrideDns(); }, kWait),
                 QJsonDocument(storedConfig()).toJson().constData());
        QVERIFY(storedUseHosts()); // on before, as the default has it
        QVERIFY(!preferenceFile().contains(u"campusNetworkRecord"_s));

        // On again, the user edits the campus entry meanwhile: switching off keeps that edit.
        switchCampus(true);
        if (QTest::currentTestFailed())
            return;
        ClashConfig edited = state.patchClashConfig.state();
        edited.hosts.insert(u"campus.orvane.test"_s, u"127.0.0.2"_s);
        state.patchClashConfig.setState(edited);
        switchCampus(false);
        if (QTest::currentTestFailed())
            return;
        const QJsonObject kept{{u"mine.orvane.test"_s, u"10.9.9.9"_s}, {u"campus.orvane.test"_s, u"127.0.0.2"_s}};
        QVERIFY2(QTest::qWaitFor([&] { return storedHosts() == kept && !storedOverrideDns(); }, kWait),
                 QJsonDocument(storedConfig()).toJson().constData());
    }

    void carouselTurnsAndGuardsTaps()
    {
        QQuickItem* pages = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (pages = visibleItem(window, u"carouselPages"_s)) != nullptr; }, kWait));
        QCOMPARE(orvtest::quickItems(window, u"carouselDot"_s).size(), 2);
        QCOMPARE(orvtest::quickItems(window, u"carouselPage"_s).size(), 2);
        auto* banner = qobject_cast<CarouselBannerModel*>(
            visibleItem(window, u"carouselBanner"_s)->property("model").value<QObject*>());
        QVERIFY(banner);
        // Both pictures arrive and are drawn at the frame's size.
        QVERIFY(QTest::qWaitFor([&] { return banner->fits().size() == 2; }, kWait));
        QCOMPARE(banner->currentIndex(), 0);
        carouselClock.advance(Millis(5000));
        QVERIFY(QTest::qWaitFor([&] { return banner->currentIndex() == 1; }, kWait));
        carouselClock.advance(Millis(5000));
        QVERIFY(QTest::qWaitFor([&] { return banner->currentIndex() == 0; }, kWait));

        orvtest::RecordingUrls urls;
        LinkOpener opener(urls);
        LinkOpener* before = LinkOpener::instance();
        LinkOpener::install(&opener);
        clickItem(window, pages);
        QTRY_COMPARE_WITH_TIMEOUT(urls.opened.size(), 1, kWait);
        QCOMPARE(urls.opened.first(), QUrl(panel->base() + u"/"_s));
        clickItem(window, pages);
        QTest::qWait(orv::test::scaled(500)); // fixed on purpose: a second opening would show by now
        QCOMPARE(urls.opened.size(), 1);
        carouselClock.advance(Millis(2000));
        clickItem(window, pages);
        QTRY_COMPARE_WITH_TIMEOUT(urls.opened.size(), 2, kWait);
        LinkOpener::install(before);
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_DASHBOARD_SCREENSHOTS));
        QDir().mkpath(dir);
        for (const int width : {400, 800, 1200}) {
            window->resize(width, 900);
            // The picture once the layout at this width has come and the window is quiet.
            QTRY_COMPARE_WITH_TIMEOUT(window->width(), width, kWait);
            QVERIFY(orvtest::windowQuiet(window));
            QQuickItem* tile = visibleItem(window, u"campusNetworkTile"_s);
            QQuickItem* banner = visibleItem(window, u"carouselBanner"_s);
            QVERIFY2(tile && banner, qPrintable(QString::number(width)));
            QCOMPARE(banner->height(), 186.0);
            const QRectF frame = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
            QVERIFY(frame.left() >= 0 && frame.right() <= width);
            // Every operable control is named, the banner's pages and the campus switch too.
            int operable = 0;
            const QStringList unnamed = orvtest::unnamedControls(window, &operable);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
            const QImage image = window->grabWindow();
            // What the window shows, whatever the renderer: the banner's picture inside its
            // card, and the start button's fill (its colours, not the page behind its text).
            QQuickItem* card = visibleItem(window, u"carouselCard"_s);
            QVERIFY(card);
            QVERIFY(orvtest::colourDistance(orvtest::shownColor(image, card, {card->width() / 2, 40}),
                                            orvtest::shownColor(image, card, {12, 40})) > 60);
            QQuickItem* start = visibleItem(window, u"startButton"_s);
            QVERIFY(start);
            const QColor fill = orvtest::shownColor(image, start, {start->width() - start->height() / 2, 10});
            const QColor base = start->property("baseColor").value<QColor>();
            const QColor dark = start->property("darkColor").value<QColor>();
            QVERIFY2(orvtest::colourDistance(fill, base) < 40 || orvtest::colourDistance(fill, dark) < 40 ||
                         orvtest::colourDistance(fill, base) + orvtest::colourDistance(fill, dark) <=
                             orvtest::colourDistance(base, dark) + 24,
                     qPrintable(fill.name() + u" between "_s + base.name() + u" and "_s + dark.name()));
            QVERIFY(image.save(QDir(dir).filePath(u"dashboard-widgets-%1.png"_s.arg(width))));
        }
    }

    void walk(Composition& composition)
    {
        QVERIFY((window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait)));
        window->resize(1200, 900);
        signIn();
        if (QTest::currentTestFailed())
            return;
        carouselTurnsAndGuardsTaps();
        if (QTest::currentTestFailed())
            return;
        campusRoundTrips();
        if (QTest::currentTestFailed())
            return;
        screenshots();
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");
        panel = std::make_unique<orv::test::DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));
        mixedPort = orvtest::freePort();
        // Direct mode: the campus name is resolved by the core itself, through its hosts table.
        QVERIFY(orvtest::storeSettings(
            home, orvtest::englishSettings(mixedPort, {{u"dashboardWidgets"_s, QJsonArray{u"campusNetwork"_s, u"outboundMode"_s}}},
                                           {{u"mode"_s, u"direct"_s}, {u"hosts"_s, QJsonObject{{u"mine.orvane.test"_s, u"10.9.9.9"_s}}}})));
    }

    void campusAndCarouselOnTheDashboard()
    {
        orvtest::WholeClient client(home, &carouselClock);
        const int code = orvtest::runWalk(client, [this](Composition& composition) { walk(composition); });
        QVERIFY(code >= 0);
    }
};

QTEST_MAIN(tst_DashboardWidgetsWindow)
#include "tst_DashboardWidgetsWindow.moc"
