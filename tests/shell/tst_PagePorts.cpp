// The page ports and the link opener as the product composes them: the whole client in this
// process with our core, against the demo panel. Named routes open and close with their result,
// the replace-all route leaves the home screen alone, the update check reports a failure the
// sign-in page's check swallows, the controller's URL launcher refuses what the link opener
// refuses, backups are archives, a profile added from an address gives its id, a geo
// database is fetched by the core from the panel and then shows in the home folder, and the
// profile screens' actions are the same ports: a download that ends after its profile was
// deleted stores nothing and leaves no file.
// One client runs the whole class: each check is a test function of its own, so a failing one
// leaves the others to report; each starts with one page on the stack, the sign-in page until
// the replace-all check has put the home screen in its place.
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"

#include "app/ControllerPorts.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/AppPath.h"
#include "bridge/ClashService.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/panel/login/LoginPorts.h"
#include "widgets/LinkOpener.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace orv;
using orv::test::asDone;
using orv::test::run;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

} // namespace

class tst_PagePorts : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    // The home the client starts from, before it is made.
    bool prepare()
    {
        if (!startToolsAndPanel({ QStringLiteral("--offer-update") }))
            return false;
        const QString base = panel->base();
        const QJsonObject geo { { u"geoip"_s, QString(base + u"/geo/GeoIP.dat"_s) },
            { u"geosite"_s, QString(base + u"/geo/GeoSite.dat"_s) },
            { u"mmdb"_s, QString(base + u"/geo/geoip.metadb"_s) }, { u"asn"_s, QString(base + u"/geo/ASN.mmdb"_s) } };
        return orvtest::useDeploymentOf(home, base)
            && orvtest::storeSettings(
                home, orvtest::englishSettings(orvtest::freePort(), {}, { { u"geox-url"_s, geo } }));
    }

private:
    QQuickWindow* window = nullptr;
    PagePorts* ports = nullptr;
    bool atHome = false;

    // A session token of the demo account, from the panel itself.
    QString panelToken()
    {
        const Json signedIn = panel->control("POST", u"/api/v1/passport/auth/login"_s,
            { { "email", "demo@orvane.test" }, { "password", "demo-password" } });
        return QString::fromStdString(signedIn.value("token", std::string()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        ports = composition->pagePorts();
        QVERIFY2(ports, "the composition made no page ports current");
    }
    // Each check starts with one page on the stack: a failed one may have left a route over it.
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorSettled(window); }, kWait));
        while (orvtest::navigatorDepth(window) > 1) {
            const int depth = orvtest::navigatorDepth(window);
            QMetaObject::invokeMethod(visibleItem(window, u"navigator"_s), "popPage");
            QVERIFY(QTest::qWaitFor(
                [&] { return orvtest::navigatorDepth(window) < depth && orvtest::navigatorSettled(window); }, kWait));
        }
    }

    // The link opener is the QML singleton, and the controller's launcher follows it.
    void linkOpenerAndLauncherRefuseTheSame()
    {
        QQmlComponent component(composition->engine());
        component.setData("import QtQml\nimport Orvane.Widgets\nQtObject {\n"
                          "  property bool web: LinkOpener.canOpen(\"https://panel.orvane.test/\")\n"
                          "  property bool file: LinkOpener.canOpen(\"file:///etc/passwd\")\n}",
            QUrl());
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QVERIFY(probe->property("web").toBool());
        QVERIFY(!probe->property("file").toBool());
        auto* launcher = dynamic_cast<UrlLauncher*>(ports);
        QVERIFY(launcher);
        QVERIFY(!*run(launcher->canLaunchUrl(QUrl(u"file:///etc/passwd"_s))).value);
        QVERIFY(!*run(launcher->canLaunchUrl(QUrl(u"javascript:alert(1)"_s))).value);
        QVERIFY(*run(launcher->canLaunchUrl(QUrl(panel->base()))).value);
    }

    // A named route over the sign-in page gives its result when it is closed.
    void namedRouteGivesItsResultWhenClosed()
    {
        QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorDepth(window) == 1; }, kWait));
        QCoro::Task<std::optional<QVariant>> pushing = ports->pushNamed(u"/tickets"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorDepth(window) == 2; }, kWait));
        QVERIFY(!pushing.isReady());
        QMetaObject::invokeMethod(visibleItem(window, u"navigator"_s), "popPage");
        const auto closed = run(std::move(pushing));
        QVERIFY(!closed.error);
        QVERIFY(!closed.value->has_value());
    }

    // The update check: a manifest, then a failure that the sign-in page's check counts as
    // "no update" and this one reports.
    void updateCheckReportsWhatTheSignInPageSwallows()
    {
        const auto update = run(ports->checkForUpdateOrThrow());
        QVERIFY2(!update.error, qPrintable(update.errorText()));
        QCOMPARE(update.value->value_or(QVariantMap()).value(u"tag_name"_s).toString(), u"v9.9.9"_s);
        panel->fault({ { "path", "/update.json" }, { "status", 500 }, { "body", "{\"message\":\"down\"}" } });
        // The panel serves the manifest again for the checks after this one, passed or failed.
        const auto healed = qScopeGuard([this] { panel->reset(); });
        const auto failed = run(ports->checkForUpdateOrThrow());
        QVERIFY(failed.error);
        QVERIFY(!failed.errorText().isEmpty());
        // The sign-in page's ports are the same object as the pages'.
        const auto swallowed = run(dynamic_cast<LoginPorts&>(*ports).checkForUpdate());
        QVERIFY(!swallowed.error);
        QVERIFY(!swallowed.value->has_value());
    }

    // Files of the home folder; a name that leaves it is refused.
    void homeFilesStayInTheHomeFolder()
    {
        const auto geo = run(ports->homeFileInfo(u"ASN.mmdb"_s));
        QVERIFY(geo.value && *geo.value);
        QVERIFY((*geo.value)->size > 0);
        QVERIFY(run(ports->homeFileInfo(u"../preferences.json"_s)).error);
        QVERIFY(!run(ports->homeFileInfo(u"missing.dat"_s)).value->has_value());
    }

    // The home screen in place of every route.
    void replaceAllLeavesTheHomeScreen()
    {
        ports->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"homePage"_s) != nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorDepth(window) == 1; }, kWait));
        atHome = true;
    }

    // The home snack bar is the window's floating bar, in the tone asked for.
    void snackBarIsTheWindowsFloatingBar()
    {
        QVERIFY2(atHome, "not on the home screen (replaceAllLeavesTheHomeScreen failed)");
        ports->showSnackBar(u"Saved"_s, Millis(2000), SnackTone::success);
        QQuickItem* text = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (text = visibleItem(window, u"snackBarText"_s)) != nullptr; }, kWait));
        QCOMPARE(text->property("text").toString(), u"Saved"_s);
        QCOMPARE(text->parentItem()->property("color").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
    }

    // The core takes the geo addresses of the settings, then fetches one from the panel (a
    // database it can open: the bundled GeoIP.dat sample is a placeholder the core refuses).
    void coreFetchesAGeoDatabaseFromThePanel()
    {
        const auto geo = run(ports->homeFileInfo(u"ASN.mmdb"_s));
        QVERIFY(geo.value && *geo.value);
        int runs = 0;
        QObject counting;
        QObject::connect(ControllerRuns::instance(), &ControllerRuns::countChanged, &counting,
            [&runs] { runs += ControllerRuns::instance()->count() == 0 ? 1 : 0; });
        QVERIFY(QTest::qWaitFor([&] { return ControllerRuns::instance()->count() == 0; }, kWait));
        runs = 0;
        ports->updateClashConfigDebounce();
        QVERIFY2(QTest::qWaitFor([&] { return runs > 0; }, kWait), "the configuration was not sent");
        const auto fetched = run(ports->updateGeoData(UpdateGeoDataParams { u"ASN"_s, u"ASN.mmdb"_s }));
        QVERIFY2(fetched.value && fetched.value->isEmpty(), qPrintable(fetched.value.value_or(fetched.errorText())));
        QCOMPARE(panel->requestsTo("/geo/ASN.mmdb").size(), std::size_t(1));
        const auto after = run(ports->homeFileInfo(u"ASN.mmdb"_s));
        QVERIFY(after.value && *after.value);
        QVERIFY((*after.value)->lastModified >= (*geo.value)->lastModified);
    }

    // A profile added from an address gives its id.
    void profileFromAnAddressGivesItsId()
    {
        const QString token = panelToken();
        QVERIFY(!token.isEmpty());
        const auto added = run(ports->addProfileFormURL(panel->base() + u"/api/v1/client/subscribe?token="_s + token));
        QVERIFY2(!added.error, qPrintable(added.errorText()));
        QVERIFY(added.value && *added.value);
        bool stored = false;
        for (const Profile& profile : stateProviders().profiles.state())
            stored = stored || profile.id == **added.value;
        QVERIFY(stored);
        QVERIFY(ports->currentProfile().has_value());
    }

    // A backup is an archive, which recovers.
    void backupIsAnArchiveThatRecovers()
    {
        const auto backup = run(ports->backupData());
        QVERIFY2(!backup.error, qPrintable(backup.errorText()));
        QVERIFY(backup.value->startsWith("PK"));
        QVERIFY(!run(asDone(ports->recoveryData(*backup.value, RecoveryOption::onlyProfiles))).error);
        QVERIFY(run(asDone(ports->recoveryData("not an archive", RecoveryOption::all))).error);
    }

    // The profile screens act through the same ports. A download that ends after its profile
    // was deleted brings nothing back and leaves no file behind.
    void downloadEndingAfterItsProfileWasDeletedLeavesNothing()
    {
        ProfileActions* profileActions = dynamic_cast<ProfileActions*>(ports);
        QVERIFY(profileActions);
        QCOMPARE(dynamic_cast<PagePorts*>(profileActions), ports);
        const QString token = panelToken();
        QVERIFY(!token.isEmpty());
        const auto second = run(ports->addProfileFormURL(panel->base() + u"/api/v1/client/subscribe?token="_s + token));
        QVERIFY(second.value && *second.value);
        const QString doomed = **second.value;
        const std::optional<Profile> target = ProfilesExt::getProfile(profileActions->profiles(), doomed);
        QVERIFY(target);
        QCoro::Task<> updating = profileActions->updateProfile(*target);
        QVERIFY(!run(asDone(profileActions->deleteProfile(doomed))).error);
        QVERIFY(!run(asDone(std::move(updating))).error);
        QVERIFY(!ProfilesExt::getProfile(profileActions->profiles(), doomed));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(appPath().getProfilePath(doomed)); }, kWait));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_PagePorts test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_PagePorts.moc"
