// An install link through the whole client against the demo panel: a later launch hands
// "orvane://install-config?url=…" to the running client, which asks whether to add the profile;
// once confirmed the file is fetched once and the profile is added beside the panel's
// subscription and kept in the settings file; a file the core refuses is fetched once and its
// error shown; one confirmed on the sign-in page is added once the home screen is there. The
// subscription keeps its name from one sign-in to the next, and a profile whose core asks its
// clients to log in still serves the client's own requests through the core.
#include "services/ScriptedServer.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/TaskWait.h"

#include "app/Providers.h"
#include "bridge/AppLinks.h"
#include "l10n/AppLocalizations.h"
#include "widgets/Dialogs.h"
#include "model/Group.h"
#include "model/ProfileServices.h"
#include "shell/Composition.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

const QByteArray kProfile
    = "mixed-port: 7890\nproxies:\n  - {name: linked, type: socks5, server: 127.0.0.1, port: 9}\n"
      "proxy-groups:\n  - {name: Linked, type: select, proxies: [linked]}\nrules:\n  - MATCH,Linked\n";

// A profile whose core asks every client of its mixed port to log in, loopback ones too.
const QString kGuardPassword = u"s3cret-Pass"_s;
const QByteArray kGuarded = "mixed-port: 7890\nauthentication: ['orvane:" + kGuardPassword.toUtf8()
    + "']\nproxies:\n  - {name: blocked, type: socks5, server: 127.0.0.1, port: 9}\n"
      "proxy-groups:\n  - {name: Guarded, type: select, proxies: [DIRECT, blocked]}\nrules:\n  - MATCH,Guarded\n";

} // namespace

class tst_InstallLink : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    bool prepare() { return startToolsAndPanel() && orvtest::prepareEnglishWalk(home, panel->base()); }

private:
    QQuickWindow* window = nullptr;
    orv::test::ScriptedServer files { [](const orv::test::ScriptedRequest& request) {
        orv::test::ScriptedReply reply;
        if (request.target.startsWith("/broken"))
            reply.body = "proxies: [ {";
        else if (request.target.startsWith("/guarded"))
            reply.body = kGuarded;
        else if (request.target.startsWith("/through"))
            reply.body = "reached";
        else
            reply.body = kProfile;
        return reply;
    } };

    QString fileUrl(const QString& path) const { return u"http://127.0.0.1:%1%2"_s.arg(files.port()).arg(path); }

    // The addresses of the profiles in the settings file now.
    QStringList storedProfileUrls() const
    {
        QFile file(home.preferencesPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject config = QJsonDocument::fromJson(stored.value(u"config"_s).toString().toUtf8()).object();
        QStringList urls;
        const QJsonArray profiles = config.value(u"profiles"_s).toArray();
        for (const auto& profile : profiles)
            urls << profile.toObject().value(u"url"_s).toString();
        return urls;
    }

    int fetchesOf(const QByteArray& path) const
    {
        int count = 0;
        for (const auto& request : files.requests)
            count += request.target == path ? 1 : 0;
        return count;
    }

    // Hands an install link to `url` over as a later launch does, and confirms the question it
    // brings.
    void confirmLink(const QString& url)
    {
        QVERIFY(
            AppLinks::forward(u"orvane://install-config?url="_s + QString::fromLatin1(QUrl::toPercentEncoding(url))));
        QQuickItem* confirm = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (confirm = visibleItem(window, u"confirmButton"_s)) != nullptr; }, kWait),
            "no question came");
        QVERIFY(orvtest::clickWhenStill(window, confirm));
    }

    void openDestination(const QString& page)
    {
        QQuickItem* destination = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (destination = visibleItem(window, u"destination-"_s + page)) != nullptr; }, kWait));
        QVERIFY(orvtest::clickWhenStill(window, destination));
    }

    // From the account page, as a user signs out.
    void signOut()
    {
        openDestination(u"profile"_s);
        QQuickItem* logout = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (logout = visibleItem(window, u"logoutButton"_s)) != nullptr; }, kWait));
        QVERIFY(orvtest::clickWhenStill(window, logout));
        QQuickItem* confirm = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (confirm = visibleItem(window, u"confirmLogout"_s)) != nullptr; }, kWait));
        QVERIFY(orvtest::clickWhenStill(window, confirm));
        QVERIFY2(QTest::qWaitFor([&] { return visibleItem(window, u"loginButton"_s) != nullptr; }, kWait),
            "the sign-in page did not come");
    }

    // The stored profile fetched from `url`.
    static std::optional<Profile> profileFrom(const QString& url)
    {
        for (const Profile& profile : stateProviders().profiles.state())
            if (profile.url == url)
                return profile;
        return std::nullopt;
    }
    static std::optional<Profile> subscription()
    {
        for (const Profile& profile : stateProviders().profiles.state())
            if (profile.url.contains(u"/api/v1/client/subscribe"_s))
                return profile;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        QVERIFY((window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait)));
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(QTest::qWaitFor([] { return stateProviders().profiles.state().size() == 1; }, kWait));
    }

    // From the account page, as a user who follows a link on a web page: the profile is added
    // beside the panel's subscription, which stays current, and the settings file has it before
    // any quit.
    void aConfirmedLinkAddsItsProfile()
    {
        QQuickItem* account = visibleItem(window, u"destination-profile"_s);
        QVERIFY(account);
        clickItem(window, account);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"page-profile"_s) != nullptr; }, kWait));
        const std::optional<QString> current = stateProviders().currentProfileId.state();
        const QString url = fileUrl(u"/linked.yaml"_s);
        confirmLink(url);
        QVERIFY2(QTest::qWaitFor([] { return stateProviders().profiles.state().size() == 2; }, kWait),
            "the profile was not added");
        QCOMPARE(stateProviders().profiles.state().last().url, url);
        QCOMPARE(stateProviders().currentProfileId.state(), current);
        QVERIFY2(QTest::qWaitFor([&] { return storedProfileUrls().contains(url); }, kWait),
            qPrintable(u"the settings file holds only "_s + storedProfileUrls().join(u", "_s)));
        QCOMPARE(fetchesOf("/linked.yaml"), 1);
    }

    // A file the core refuses: its reason is shown, nothing is added, and it was fetched once.
    void aBrokenLinkShowsItsErrorAndIsFetchedOnce()
    {
        const qsizetype before = stateProviders().profiles.state().size();
        confirmLink(fileUrl(u"/broken.yaml"_s));
        QQuickItem* message = nullptr;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         message = visibleItem(window, u"messageText"_s);
                         return message && message->property("text").toString().contains(u"YAML"_s);
                     },
                     kWait),
            "no error was shown");
        QCOMPARE(fetchesOf("/broken.yaml"), 1);
        QQuickItem* confirm = visibleItem(window, u"confirmButton"_s);
        QVERIFY(confirm);
        QVERIFY(orvtest::clickWhenStill(window, confirm));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"messageText"_s) == nullptr; }, kWait));
        QCOMPARE(stateProviders().profiles.state().size(), before);
    }

    // The notices of the kit's dialog presenter, which the composition hands the profile pages
    // (an export that worked, a file the edit form could not take), show in the window's one
    // notice stack, as every other notice does.
    void kitNoticesShowInTheNoticeStack()
    {
        const QString text = appLocalizations().exportSuccess();
        Dialogs::instance()->showNotifier(text);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return visibleItem(window, u"toastText"_s,
                                    [&](QQuickItem* t) { return t->property("text").toString() == text; })
                             != nullptr;
                     },
                     kWait),
            "the notice did not show in the notice stack");
        QVERIFY(!visibleItem(window, u"notifier"_s));
    }

    // Each sign-in downloads the subscription anew in place of the old one: the name shown (and
    // sent to the core) stays the same.
    void theSubscriptionKeepsItsNameAcrossSignIns()
    {
        const std::optional<Profile> first = subscription();
        QVERIFY(first && first->label);
        for (int entry = 0; entry < 2; ++entry) {
            signOut();
            if (QTest::currentTestFailed())
                return;
            const QString failed = orvtest::signInToHome(window, kWait);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            const std::optional<Profile> again = subscription();
            QVERIFY(again);
            QVERIFY(again->id != first->id);
            QCOMPARE(again->label, first->label);
        }
    }

    // Confirmed while the sign-in page shows: kept, and added once the home screen is there.
    void aLinkConfirmedBeforeSignInIsAddedAtHome()
    {
        signOut();
        if (QTest::currentTestFailed())
            return;
        const QString url = fileUrl(u"/before-sign-in.yaml"_s);
        confirmLink(url);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!profileFrom(url));
        // The question has gone before the user types.
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"confirmButton"_s) && !orvtest::dialogLeaving(window); }, kWait));
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(QTest::qWaitFor([&] { return profileFrom(url).has_value(); }, kWait), "the confirmed link was dropped");
        QVERIFY(subscription());
        QCOMPARE(fetchesOf("/before-sign-in.yaml"), 1);
    }

    // The core asks every client for the profile's credential: the client's own requests through
    // it (the downloads and the interface's pictures) carry it, and it shows in no log line.
    void ownRequestsThroughAGuardedCore()
    {
        const QString url = fileUrl(u"/guarded.yaml"_s);
        confirmLink(url);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return profileFrom(url).has_value(); }, kWait));
        StateProviders& state = stateProviders();
        state.currentProfileId.setState(profileFrom(url)->id);
        openDestination(u"dashboard"_s);
        QQuickItem* start = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (start = visibleItem(window, u"startButtonPill"_s)) != nullptr; }, kWait));
        QVERIFY(orvtest::clickWhenStill(window, start));
        QVERIFY(QTest::qWaitFor([&] { return state.runTime.isStart(); }, kWait));
        // The guarded profile is the one the core runs once its group is reported.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return GroupsExt::getGroup(state.groups.state(), u"Guarded"_s).has_value()
                             && state.patchClashConfig.state().mixedPort > 0;
                     },
                     kWait),
            "the core did not run the guarded profile");

        const QString through = u"http://localhost:%1/through"_s.arg(files.port());
        const qsizetype before = files.requests.size();
        const DownloadResponse downloaded = orvtest::wait(composition->profileServices().downloader->getFileResponseForUrl(through));
        QCOMPARE(downloaded.body, QByteArray("reached"));
        QNetworkReply* picture = composition->engine()->networkAccessManager()->get(QNetworkRequest(QUrl(through)));
        QVERIFY(QTest::qWaitFor([&] { return picture->isFinished(); }, kWait));
        QCOMPARE(picture->error(), QNetworkReply::NoError);
        QCOMPARE(picture->readAll(), QByteArray("reached"));
        picture->deleteLater();
        QCOMPARE(files.requests.size(), before + 2);
        for (const Log& log : state.logs.state().list())
            QVERIFY2(!log.payload.value_or(QString()).contains(kGuardPassword), "the credential was logged");

        QVERIFY(orvtest::clickWhenStill(window, start));
        QVERIFY(QTest::qWaitFor([&] { return !state.runTime.isStart(); }, kWait));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_InstallLink test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_InstallLink.moc"
