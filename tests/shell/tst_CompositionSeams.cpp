// The seams of the whole client as the composition root builds it, against servers on
// 127.0.0.1: the download client's User-Agent, bounds and connect limit, the update check with
// an older manifest, a backup whose entry would unpack too far, the client's log lines, the
// local address, the lifecycle and brightness feed, the catalog texts of the lower layers in
// the current language, localhost routed to the proxy while it runs (the backup page's WebDAV
// client too), one whole homeState on a width change, and the dispose sequence.
#include "services/ScriptedServer.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"
#include "support/DeepJson.h"
#include "support/WholeClient.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"
#include "system/TaskWait.h"

#include "app/AppController.h"
#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "bridge/ArchiveExt.h"
#include "bridge/ClashService.h"
#include "bridge/Preferences.h"
#include "bridge/SystemProxy.h"
#include "model/CommonPrint.h"
#include "model/ProfileServices.h"
#include "services/PanelServices.h"
#include "services/PanelRecords.h"
#include "services/Request.h"
#include "shell/MessageManager.h"
#include "shell/ScreenContexts.h"
#include "widgets/Dialogs.h"
#include "widgets/PendingResult.h"

#include <QCoroTask>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

// Runs a task to its end on a nested loop; its failure, none when it succeeded.
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    auto failure = std::make_shared<std::exception_ptr>();
    auto settle = [](QCoro::Task<T> t, std::shared_ptr<std::exception_ptr> out) -> QCoro::Task<bool> {
        try {
            co_await t;
        } catch (...) {
            *out = std::current_exception();
        }
        co_return true;
    };
    (void)QCoro::waitFor(settle(std::move(task), failure));
    return *failure;
}

QString textOf(const std::exception_ptr& error)
{
    return error ? GlobalState::errorText(error) : QString();
}

bool hasLogLine(const QString& line)
{
    for (const Log& log : stateProviders().logs.state().list())
        if (log.payload == line)
            return true;
    return false;
}

QList<PageLabel> labels(const QList<NavigationItem>& items)
{
    QList<PageLabel> out;
    for (const auto& item : items)
        out.append(item.label);
    return out;
}

} // namespace

class tst_CompositionSeams : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    // Subscriptions, the update manifest, the remote configuration's addresses (not found).
    std::unique_ptr<orv::test::ScriptedServer> site;
    // Stands where the core's mixed port would be: what reaches it came through "the proxy".
    std::unique_ptr<orv::test::ScriptedServer> mixed;
    static constexpr const char* kOlderManifest = "{\"version\":\"0.0.9\",\"download_url\":\"https://example.test/a.dmg\"}";
    QByteArray manifest = kOlderManifest;
    int dialogs = 0;
    QPointer<PendingResult> lastDialog;
    QString lastDialogTitle;
    QString lastDialogText;
    std::optional<QCoro::Task<bool>> hungSwitch;

    // Through the downloader the composition's profile services use.
    static QCoro::Task<DownloadResponse> download(const Composition& composition, const QString& url)
    {
        return composition.profileServices().downloader->getFileResponseForUrl(url);
    }

    // The texts of the lower layers are the catalog's, in the language shown now.
    void catalogTexts(const Composition& composition, const QString& coreNoAnswer, const QString& unknownPlan)
    {
        QCOMPARE(composition.coreLink().service().texts().coreNoAnswer(), coreNoAnswer);
        const QString planName = composition.panel().api.unknownPlanName();
        QCOMPARE(SubscribeResponse::fromJson(Json::object(), planName).data.plan.name, unknownPlan);
    }

    // The newest request for the subscription: the client and its core may ask the site other
    // things meanwhile.
    orv::test::ScriptedRequest lastSubscriptionRequest() const
    {
        for (auto it = site->requests.crbegin(); it != site->requests.crend(); ++it)
            if (it->target == "/sub")
                return *it;
        return {};
    }

    void downloads(Composition& composition)
    {
        // The core's User-Agent, read anew for every download.
        const auto fetched = failureOf(download(composition, site->url("/sub")));
        QVERIFY2(!fetched, qPrintable(textOf(fetched)));
        QCOMPARE(lastSubscriptionRequest().header("User-Agent"), QByteArray("Plenvar/v0.1.0 clash-verge Platform/macos"));
        stateProviders().patchClashConfig.updateState([](ClashConfig c) {
            c.globalUa = u"clash.meta/seams"_s;
            return c;
        });
        QVERIFY(!failureOf(download(composition, site->url("/sub"))));
        QCOMPARE(lastSubscriptionRequest().header("User-Agent"), QByteArray("clash.meta/seams"));
        stateProviders().patchClashConfig.updateState([](ClashConfig c) {
            c.globalUa.reset();
            return c;
        });

        // A reply declared far beyond the bound is refused before anything is read.
        QCOMPARE(textOf(failureOf(download(composition, site->url("/huge")))),
            u"The reply declares a body of 1024 MB, more than the 16 MB this client accepts"_s);
        QCOMPARE(composition.panel().api.client().maxBodySize(), ApiService::kMaxReplySize);
        // The screens are handed the composition's own panel client and remote configuration.
        QCOMPARE(composition.screenContexts()->page().api, &composition.panel().api);
        QCOMPARE(composition.screenContexts()->page().config, &composition.panel().config);

        // A server that accepts and never handshakes ends at the connect limit. The product's
        // limit is finite; the live run takes a short one on the same client.
        Request& client = *composition.downloader();
        const HttpTimeouts product = client.timeouts();
        QVERIFY(product.connect > Millis(0) && product.connect <= Millis(30'000));
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        HttpTimeouts shortened = product;
        shortened.connect = Millis(1000);
        client.client().setTimeouts(shortened);
        const auto silent = failureOf(download(composition, u"https://127.0.0.1:%1/sub"_s.arg(mute.serverPort())));
        client.client().setTimeouts(product);
        QVERIFY(silent);
        try {
            std::rethrow_exception(silent);
        } catch (const HttpError& e) {
            QCOMPARE(int(e.kind), int(HttpErrorKind::connectTimeout));
        } catch (...) {
            QFAIL(qPrintable(u"not a connect time-out: "_s + textOf(silent)));
        }
    }

    void backupWithAnEntryTooLarge(AppController& controller)
    {
        Archive archive;
        ArchiveExt::add(archive, Json::object());
        archive.addFile(u"profiles/huge.yaml"_s, QByteArray(Archive::Limits {}.entrySize + 1, '\0'));
        const QByteArray zip = archive.encode(); // zeros: a few kilobytes
        QVERIFY(zip.size() < 1024 * 1024);
        const QString refused = textOf(failureOf(controller.recoveryData(zip, RecoveryOption::all)));
        QCOMPARE(refused, u"profiles/huge.yaml: the entry unpacks to more than 64 MB"_s);
        QVERIFY(!QFile::exists(QDir(QFileInfo(home.preferencesPath()).path()).filePath(u"profiles/huge.yaml"_s)));
    }

    void logLines()
    {
        commonPrint().log(u"seams: from the interface thread"_s);
        QVERIFY(hasLogLine(u"[Client] seams: from the interface thread"_s));
        std::thread worker([] { commonPrint().log(u"seams: from a worker"_s); });
        worker.join();
        QVERIFY(QTest::qWaitFor([&] { return hasLogLine(u"[Client] seams: from a worker"_s); }, kWait));
    }

    void localAddress()
    {
        QStringList addresses;
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
            if (i.flags().testFlag(QNetworkInterface::IsUp) && !i.flags().testFlag(QNetworkInterface::IsLoopBack))
                for (const QNetworkAddressEntry& e : i.addressEntries())
                    if (!e.ip().isLoopback() && !e.ip().isLinkLocal())
                        addresses.append(e.ip().toString());
        QVERIFY(QTest::qWaitFor([] { return stateProviders().localIp.state().has_value(); }, kWait));
        const QString shown = *stateProviders().localIp.state();
        if (addresses.isEmpty())
            QCOMPARE(shown, QString());
        else
            QVERIFY2(addresses.contains(shown), qPrintable(shown + u" not in "_s + addresses.join(u", "_s)));
    }

    void lifecycle()
    {
        // Going inactive saves the settings.
        QVERIFY(QFile::remove(home.preferencesPath()));
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(home.preferencesPath()); }, kWait));
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);

        // The platform's brightness follows its palette.
        const QPalette before = QGuiApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        QVERIFY(QTest::qWaitFor([] { return stateProviders().appBrightness.state() == Brightness::dark; }, kWait));
        QPalette light = before;
        light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
        QGuiApplication::setPalette(light);
        QVERIFY(QTest::qWaitFor([] { return stateProviders().appBrightness.state() == Brightness::light; }, kWait));
        QGuiApplication::setPalette(before);
    }

    void keyringNotice(const Composition& composition)
    {
        const MessageManagerState& notices = composition.messages();
        const bool remembered = orvtest::wait(preferences().setString(Preferences::kPassword, u"secret"_s));
        if (remembered)
            QSKIP("this machine has a keyring");
        const QString expected = u"系统钥匙串不可用，密码未保存。"_s;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const CommonMessage& m : notices.messages())
                    if (m.text == expected)
                        return true;
                return false;
            },
            kWait));
    }

    void localhostThroughTheProxy(Composition& composition, AppController& controller)
    {
        QVERIFY(!failureOf(controller.updateStatus(true)));
        QVERIFY(stateProviders().runTime.isStart());
        const qsizetype direct = site->requests.size();
        const QString named = u"http://localhost:%1/sub"_s.arg(site->port());
        const auto viaProxy = failureOf(download(composition, named));
        QVERIFY2(!viaProxy, qPrintable(textOf(viaProxy)));
        QCOMPARE(mixed->requests.size(), 1);
        QCOMPARE(mixed->requests.first().target, named.toUtf8());
        QCOMPARE(site->requests.size(), direct);
        // The panel client decides the same; 127.0.0.1 stays direct.
        QCOMPARE(composition.panel().api.client().proxyFor(QUrl(named)).port(), quint16(mixed->port()));
        QVERIFY(!failureOf(download(composition, site->url("/sub"))));
        QCOMPARE(site->requests.size(), direct + 1);
        // So do the interface engine's own clients (the panel's pictures).
        QNetworkReply* picture = composition.engine()->networkAccessManager()->get(QNetworkRequest(QUrl(named)));
        QVERIFY(QTest::qWaitFor([&] { return picture->isFinished(); }, kWait));
        QCOMPARE(picture->error(), QNetworkReply::NoError);
        picture->deleteLater();
        QCOMPARE(mixed->requests.size(), 2);
        QCOMPARE(mixed->requests.last().target, named.toUtf8());
        QCOMPARE(site->requests.size(), direct + 1);
        // So does the backup page's WebDAV client, from the probe it makes as the page opens.
        const QString dav = u"http://localhost:%1/dav/"_s.arg(site->port());
        stateProviders().appDAVSetting.setState(DAV{.uri = dav, .user = u"backup"_s});
        QQmlComponent backup(composition.engine());
        backup.setData("import Orvane.Screens.Settings\nBackupModel {}\n", QUrl());
        const std::unique_ptr<QObject> page(backup.create());
        QVERIFY2(page, qPrintable(backup.errorString()));
        QVERIFY(QTest::qWaitFor([&] { return mixed->requests.size() > 2; }, kWait));
        QVERIFY(mixed->requests.last().target.startsWith(dav.toUtf8()));
        QCOMPARE(site->requests.size(), direct + 1);
        stateProviders().appDAVSetting.setState(std::nullopt);
        QVERIFY(!failureOf(controller.updateStatus(false)));
        QCOMPARE(composition.panel().api.client().proxyFor(QUrl(named)).type(), QNetworkProxy::NoProxy);
    }

    void homeStateOnAWidthChange(QQuickWindow* window)
    {
        StateProviders& state = stateProviders();
        state.appSetting.updateState([](AppSettingProps a) {
            a.openLogs = true;
            return a;
        });
        window->setWidth(900);
        QVERIFY(QTest::qWaitFor([&] { return state.viewWidth.state() == window->width(); }, kWait));
        QCOMPARE(selectors().homeState.value().viewMode, ViewMode::desktop);
        QList<HomeState> told;
        QObject watching;
        connect(&selectors().homeState, &Observable::changed, &watching,
            [&] { told.append(selectors().homeState.value()); });
        window->setWidth(500);
        QVERIFY(QTest::qWaitFor([&] { return state.viewWidth.state() == window->width(); }, kWait));
        // A span that proves no second, late change follows: there is nothing to wait for.
        QTest::qWait(orv::test::scaled(100));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().viewMode, ViewMode::mobile);
        QCOMPARE(labels(told.first().navigationItems),
            (QList<PageLabel> { PageLabel::dashboard, PageLabel::plans, PageLabel::profile }));
    }

    // Run inside the client's event loop.
    void walk(Composition& composition)
    {
        QQuickWindow* window = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                window = composition.rootWindow();
                return window && window->isVisible() && composition.coreLink().service().isConnected() && stateProviders().init.state();
            },
            kWait));
        AppController* controller = composition.controller();
        QVERIFY(controller);

        catalogTexts(composition, u"Ядро не ответило."_s, u"Тариф не приобретён"_s);
        if (QTest::currentTestFailed())
            return;
        logLines();
        if (QTest::currentTestFailed())
            return;
        localAddress();
        if (QTest::currentTestFailed())
            return;
        downloads(composition);
        if (QTest::currentTestFailed())
            return;

        updateCheck(*controller);
        if (QTest::currentTestFailed())
            return;

        backupWithAnEntryTooLarge(*controller);
        if (QTest::currentTestFailed())
            return;
        lifecycle();
        if (QTest::currentTestFailed())
            return;

        stateProviders().appSetting.updateState([](AppSettingProps a) {
            a.locale = u"zh_CN"_s;
            return a;
        });
        catalogTexts(composition, u"内核没有响应。"_s, u"未购买套餐"_s);
        if (QTest::currentTestFailed())
            return;
        keyringNotice(composition);
        if (QTest::currentTestFailed())
            return;
        localhostThroughTheProxy(composition, *controller);
        if (QTest::currentTestFailed())
            return;
        homeStateOnAWidthChange(window);
        if (QTest::currentTestFailed())
            return;

        // A switch of the system proxy hangs in the tool. Quitting still restores the system
        // proxy (the hung call is stopped at the tool's limit) and saves the settings before
        // the watchdog, which would end this process with code 1.
        QVERIFY(orvtest::wait(systemproxy::proxy()->stopProxy())); // the switches before have ended
        QFile::remove(tools->logPath());
        tools->hangNextNetworksetup();
        hungSwitch.emplace(systemproxy::proxy()->startProxy(7890, {}));
        QVERIFY(QTest::qWaitFor([&] { return tools->hangBegun(); }, kWait));

        // The interface torn down (Qt.quit() in the interface): the dispose sequence, which
        // ends with the exit sequence.
        QVERIFY(QFile::remove(home.preferencesPath()));
        emit composition.engine()->quit();
    }

private slots:
    // The update check as the controller runs it: an older or unreadable manifest opens no
    // dialog, a newer one opens "Discover the new version" with its tag. A manifest nested
    // 200,000 levels deep (valid JSON, 400 KB) is refused and the client goes on.
    void updateCheck(AppController& controller)
    {
        // The manifest names an older version than the installed one.
        QVERIFY(QTest::qWaitFor([&] { return site->lines().contains("GET /update.json"); }, kWait));
        QVERIFY(!failureOf(controller.autoCheckUpdate()));
        QCOMPARE(dialogs, 0);
        const QByteArray deep = orv::test::nestedArrays(200'000);
        for (const QByteArray& unreadable :
            { QByteArray("<html><body>Not here</body></html>"), QByteArray("{\"version\":\"9.0"), deep,
                QByteArray("{\"version\":\"99.0.0\",\"platforms\":{\"macos\":" + deep + "}}") }) {
            manifest = unreadable;
            QVERIFY(!failureOf(controller.autoCheckUpdate()));
            QCOMPARE(dialogs, 0);
        }
        manifest = "{\"version\":\"99.0.0\",\"download_url\":\"https://example.test/a.dmg\"}";
        QCoro::Task<> checking = controller.autoCheckUpdate();
        QVERIFY(QTest::qWaitFor([&] { return dialogs == 1; }, kWait));
        QCOMPARE(lastDialogTitle, u"Доступна новая версия"_s); // the client shows Russian here
        QVERIFY2(lastDialogText.contains(u"v99.0.0"_s), qPrintable(lastDialogText));
        QVERIFY(lastDialog);
        lastDialog->cancel();
        QVERIFY(!failureOf(std::move(checking)));
        QCOMPARE(dialogs, 1);
        manifest = kOlderManifest;
        dialogs = 0;
    }

    void initTestCase()
    {
        QVERIFY(home.isValid());
        // No keyring to reach: the notice that passwords cannot be remembered shows.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath(u"no-bus"_s).toUtf8());
        tools = std::make_unique<orvtest::FakeTools>();
        tools->setServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n");

        site = std::make_unique<orv::test::ScriptedServer>([this](const orv::test::ScriptedRequest& r) {
            if (r.target == "/sub")
                return orv::test::ScriptedReply { .body = "proxies: []\n" };
            if (r.target == "/huge")
                return orv::test::ScriptedReply { .headers = { { "Content-Length", "1073741824" } }, .raw = true };
            if (r.target == "/update.json")
                return orv::test::ScriptedReply { .headers = { { "Content-Type", "application/json" } },
                    .body = manifest };
            return orv::test::ScriptedReply { .status = 404 };
        });
        mixed = std::make_unique<orv::test::ScriptedServer>(
            [](const orv::test::ScriptedRequest&) { return orv::test::ScriptedReply { .body = "proxies: []\n" }; });

        const QString base = QString::fromLatin1(site->base());
        QVERIFY(orvtest::useDeploymentOf(home, base));
        const QJsonObject config { { u"appSetting"_s,
                                       QJsonObject { { u"autoCheckUpdate"_s, true }, { u"locale"_s, u"ru"_s } } },
            { u"patchClashConfig"_s, QJsonObject { { u"mixed-port"_s, mixed->port() } } } };
        QVERIFY(orvtest::storeSettings(home, config));
    }

    void seamsOfTheComposedClient()
    {
        connect(Dialogs::instance(), &Dialogs::messageRequested, this,
                [this](PendingResult* pending, const QString& title, const QString& text) {
                    ++dialogs;
                    lastDialog = pending;
                    lastDialogTitle = title;
                    lastDialogText = text;
                });
        orvtest::WholeClient client(home);
        Composition& composition = client.composition;
        bool walked = false;
        QTimer::singleShot(0, &composition, [&] {
            walk(composition);
            walked = true;
            if (QTest::currentTestFailed())
                ::raise(SIGTERM); // the client still quits
        });
        const int code = composition.exec();
        QVERIFY(walked);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(code, 0);
        // What the dispose sequence left: no socket file, the settings written again.
        QVERIFY(!QFile::exists(client.core.service().socketPath()));
        QFile prefs(home.preferencesPath());
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(prefs.readAll()).object();
        const QJsonObject config = QJsonDocument::fromJson(stored.value(u"config"_s).toString().toUtf8()).object();
        QCOMPARE(config.value(u"appSetting"_s).toObject().value(u"locale"_s).toString(), u"zh_CN"_s);
        // The restore ran after the hung call.
        const QList<orvtest::Invocation> calls = tools->log();
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.first().args, QStringList{u"-listallnetworkservices"_s});
        QVERIFY(calls.indexOf(orvtest::Invocation{u"networksetup"_s, {u"-setwebproxystate"_s, u"Wi-Fi"_s, u"off"_s}}) > 0);
    }
};

QTEST_MAIN(tst_CompositionSeams)
#include "tst_CompositionSeams.moc"
