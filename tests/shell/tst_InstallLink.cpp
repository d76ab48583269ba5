// An install link through the whole client against the demo panel: a later launch hands
// "orvane://install-config?url=…" to the running client, which asks whether to add the profile;
// once confirmed the file is fetched once and the profile is added beside the panel's
// subscription and kept in the settings file; a file the core refuses is fetched once and its
// error shown.
#include "services/ScriptedServer.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"

#include "app/Providers.h"
#include "bridge/AppLinks.h"
#include "shell/Composition.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_InstallLink test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_InstallLink.moc"
