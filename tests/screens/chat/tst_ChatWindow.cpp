// The live-chat page in the real root window with the web engine, against the demo panel's chat
// stand-ins on 127.0.0.1: opened by its route and by the account page's button, the chat page
// calls "onLoad", the stand-in loader records the website id, e-mail, nickname and session
// values it was told and what "UploadInfo" answered, and an agent message reaches the widget. A
// navigation of the page to a second origin is refused, a frame of that origin gets no bridge,
// a new window goes to the link opener, a failed load is retried, and once the page has closed
// its renderer process has ended. Until the chat first opens, no web engine is loaded at all.
#include "shell/RendererChoice.h"
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/QuickItems.h"
#include "support/RecordingUrls.h"

#include "bridge/ClashCore.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "screens/panel/chat/ChatRules.h"
#include "screens/panel/chat/ChatWidgetModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/Deployment.h"
#include "shell/MessageManager.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/Window.h"
#include "support/BuildPath.h"
#include "widgets/KitEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/Theme.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <unistd.h>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;
using orvtest::RecordingUrls;
using orvtest::visibleItem;

namespace {

constexpr int kWait = 30000; // generous bounds for a loaded machine; never a timing check
const QString kEmail = u"demo@orvane.test"_s;

// The web-engine processes descending from this one, by their type ("zygote", "renderer", …).
// Renderers are forked from a zygote and keep its command line: a zygote's child is a renderer.
QStringList webEngineChildren()
{
    QHash<QString, QString> parentOf;
    QHash<QString, QString> typeOf;
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList rest = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (rest.size() < 2)
            continue;
        parentOf.insert(pid, rest[1]);
        if (!line.contains(u"(QtWebEngine"_s))
            continue;
        QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
        QString type = u"?"_s;
        if (cmdline.open(QIODevice::ReadOnly))
            for (const QByteArray& arg : cmdline.readAll().split('\0'))
                if (arg.startsWith("--type="))
                    type = QString::fromUtf8(arg.mid(7));
        typeOf.insert(pid, type);
    }
    const QString self = QString::number(::getpid());
    QStringList out;
    for (auto it = typeOf.cbegin(); it != typeOf.cend(); ++it) {
        QString p = parentOf.value(it.key());
        int depth = 0;
        for (; depth < 16 && !p.isEmpty() && p != self && p != u"0"_s; ++depth)
            p = parentOf.value(p);
        if (p == self)
            out << (depth > 0 && it.value() == u"zygote"_s ? u"renderer"_s : it.value());
    }
    out.sort();
    return out;
}

bool webEngineMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The records of one kind the chat stand-in made, oldest first.
Json records(DemoPanelProcess& panel, const std::string& kind)
{
    Json out = Json::array();
    for (const auto& r : panel.control("GET", u"/__control/chat"_s))
        if (r.value("kind", std::string()) == kind)
            out.push_back(r);
    return out;
}

// The commands pushed onto the chat, as JSON text, listeners left out.
QStringList commands(DemoPanelProcess& panel)
{
    QStringList out;
    for (const auto& r : records(panel, "command"))
        out << QString::fromStdString(r["command"].dump());
    return out;
}

// A string value as it stands, anything else as JSON text.
QString text(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

} // namespace

class TstChatWindow : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<DemoPanelProcess> other; // a second origin
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    std::unique_ptr<Window> service;
    std::unique_ptr<ShellInteraction> interaction;
    std::unique_ptr<ScreenPorts> ports;
    RecordingUrls urls;
    std::unique_ptr<LinkOpener> opener;

    QQuickItem* navigator() const { return visibleItem(window, u"navigator"_s); }
    int depth() const { return navigator()->property("depth").toInt(); }
    QQuickItem* top() const { return navigator()->property("currentItem").value<QQuickItem*>(); }
    QQuickItem* item(const QString& name) const
    {
        return visibleItem(window, name, [this](QQuickItem* i) { return top() && top()->isAncestorOf(i); });
    }
    ChatWidgetModel* chat() const
    {
        QQuickItem* widget = item(u"chatWidget"_s);
        return widget ? widget->property("chat").value<ChatWidgetModel*>() : nullptr;
    }
    QString textOf(const QString& name) const
    {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QString();
    }
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_CHAT_SCREENSHOTS));
        QDir().mkpath(dir);
        QTest::qWait(300);
        QVERIFY(window->grabWindow().save(dir + u'/' + name + u".png"_s));
    }
    void openByRoute()
    {
        QVERIFY(ShellEnvironment::instance());
        ShellEnvironment::instance()->pushNamed(u"/customer_service"_s);
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"customerServicePage"_s, kWait);
    }
    // Waits for the chat page's "onLoad" and the stand-in's answer of "UploadInfo".
    void waitForChat()
    {
        QTRY_VERIFY_WITH_TIMEOUT(chat(), kWait);
        QSignalSpy loaded(chat(), &ChatWidgetModel::loaded);
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "uploadInfo").empty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "on").empty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() >= 1 || chat()->loadingStateText() == u"ChatLoadingState.loaded"_s, kWait);
    }
    void close()
    {
        QMetaObject::invokeMethod(navigator(), "popToFirst");
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, kWait);
        QTest::qWait(300);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        other = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0 && other->port() > 0);
        Deployment local;
        local.configSources = {panel->base() + u"/ConFigOss.json"_s};
        local.dohResolvers = {u"http://127.0.0.1:9"_s};
        local.updateManifestUrl = panel->base() + u"/update.json"_s;
        local.chatHostUrl = panel->base();
        local.chatBaseUrl = panel->base();
        setDeployment(local);
        ConfigService::selectedApiHost = panel->base();
        apiService()._updateBaseUrl();
        QVERIFY(!run(configService().fetchConfig()).error);
        opener = std::make_unique<LinkOpener>(urls);
        LinkOpener::install(opener.get());

        ShellEnvironment::instance()->setVersion(10);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        chat::addModuleImportPath(*engine);
        engine->load(QUrl(u"qrc:/qt/qml/Orvane/Shell/Application.qml"_s));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        QVERIFY(window);
        service = std::make_unique<Window>();
        service->attach(window);
        window->resize(800, 800);
        KitEnvironment::instance()->setViewWidth(800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        interaction = std::make_unique<ShellInteraction>(*MessageManagerState::instance());
        ports = std::make_unique<ScreenPorts>(clashCore(), interaction.get());
        QTRY_VERIFY_WITH_TIMEOUT(navigator() && depth() == 1, kWait);
    }
    void cleanupTestCase()
    {
        ports.reset();
        engine.reset();
        LinkOpener::install(nullptr);
    }
    void init()
    {
        panel->reset(true);
        other->reset(true);
        urls.opened.clear();
    }
    void cleanup() { close(); }

    // The whole window stands without the web engine until the chat first opens.
    void noEngineBeforeTheChat()
    {
        QVERIFY(!webEngineMapped());
        QVERIFY2(webEngineChildren().isEmpty(), qPrintable(webEngineChildren().join(u' ')));
    }

    // By the route: nickname "用户", no e-mail, and the platform alone in the session values.
    void openedByRoute()
    {
        openByRoute();
        if (QTest::currentTestFailed())
            return;
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(webEngineMapped());
        const Json loader = records(*panel, "loader").at(0);
        QCOMPARE(text(loader["website"]), u"demo-crisp-website"_s);
        QCOMPARE(text(loader["runtime"]), uR"({"lock_maximized":true,"cross_origin_cookies":true})"_s);
        QCOMPARE(commands(*panel), (QStringList{uR"(["set","user:nickname",["用户"]])"_s,
                                                uR"(["set","session:data",[[["platform","Linux"]]]])"_s}));
        QCOMPARE(text(records(*panel, "uploadInfo").at(0)["answer"]),
                 uR"({"webid":"demo-crisp-website","name":"用户","email":"","session_data":{"platform":"Linux"}})"_s);
        QCOMPARE(text(records(*panel, "on").at(0)["event"]), u"message:received"_s);
        QCOMPARE(item(u"chatWebView"_s)->width(), 559.0);
        shot(u"chat-route-800"_s);
    }

    // By the account page's live-chat button: the account's e-mail and the subscription's values;
    // an agent message reaches the widget; the page cannot leave its origin and a frame of
    // another origin gets no bridge; a new window goes to the link opener.
    void openedFromAccountPage()
    {
        QVERIFY(!run(apiService().login(kEmail, u"demo-password"_s)).error);
        constexpr qint64 kGiB = 1073741824;
        panel->control("POST", u"/__control/account"_s,
                       {{"u", kGiB}, {"d", kGiB / 2}, {"transfer_enable", 10 * kGiB},
                        {"expired_at", QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toSecsSinceEpoch()}});
        QQmlComponent host(engine.get());
        host.setData(R"(
import QtQuick
import Orvane.Widgets
import Orvane.Screens.Panel
CommonScaffold {
    objectName: "profileHost"
    title: "Profile"
    ProfileFragment { anchors.fill: parent }
}
)",
                     QUrl(u"qrc:/chat-test/Host.qml"_s));
        QVERIFY2(host.isReady(), qPrintable(host.errorString()));
        QMetaObject::invokeMethod(navigator(), "pushPage", Q_ARG(QQmlComponent*, &host), Q_ARG(QVariant, QVariantMap()));
        QTRY_VERIFY_WITH_TIMEOUT(item(u"liveChatButton"_s), kWait);
        QQuickItem* button = item(u"liveChatButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), kWait);
        if (QQuickItem* list = item(u"profileList"_s)) {
            list->setProperty("contentY", std::max<qreal>(0, list->property("contentHeight").toReal() - list->height()));
            QTest::qWait(300);
        }
        orvtest::clickItem(window, button);
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"customerServicePage"_s, kWait);
        waitForChat();
        if (QTest::currentTestFailed())
            return;

        const QString email = QString::fromUtf8(Json(kEmail.toStdString()).dump());
        QStringList told = commands(*panel);
        QCOMPARE(told.value(0), u"[\"set\",\"user:email\",[%1]]"_s.arg(email));
        QCOMPARE(told.value(1), u"[\"set\",\"user:nickname\",[%1]]"_s.arg(email));
        QVERIFY2(told.value(2).startsWith(uR"(["set","session:data",[[["platform","Linux"],["plan_name",)"_s), qPrintable(told.value(2)));
        QVERIFY2(told.value(2).endsWith(uR"(["expired_at","2025-03-07"],["transfer_enable","10.00 GB"],["used_traffic","1.50 GB"]]]])"_s),
                 qPrintable(told.value(2)));
        shot(u"chat-account-800"_s);

        QSignalSpy agent(chat(), &ChatWidgetModel::agentMessage);
        panel->control("POST", u"/__control/chat"_s, {{"agent", "Hello from support 😀 \"quoted\""}});
        QTRY_COMPARE_WITH_TIMEOUT(agent.size(), 1, kWait);
        QCOMPARE(agent.first().first().toString(), u"Hello from support 😀 \"quoted\""_s);

        // The page asks to go to the second origin: refused, the chat keeps running where it is.
        const QUrl chatPage = chat()->pageUrl();
        panel->control("POST", u"/__control/chat"_s, {{"navigate", QString(other->base() + u"/chat/embed/"_s).toStdString()}});
        const auto polls = [&] { return int(panel->requestsTo("/__chat/poll").size()); };
        QTRY_VERIFY_WITH_TIMEOUT(panel->control("GET", u"/__control/log"_s).size() > 0, kWait);
        const int before = polls();
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= before + 5, kWait); // still polling: it never left
        QCOMPARE(chat()->frameUrl(), chatPage);
        QVERIFY(other->requestsTo("/chat/embed/").empty());
        QCOMPARE(chat()->loadingStateText(), u"ChatLoadingState.loaded"_s);

        // A frame of the second origin loads, but the bridge does not reach it.
        panel->control("POST", u"/__control/chat"_s, {{"frame", QString(other->base() + u"/chat/embed/"_s).toStdString()}});
        QTRY_VERIFY_WITH_TIMEOUT(!records(*other, "framed").empty(), kWait);
        const Json framed = records(*other, "framed").at(0);
        QCOMPARE(text(framed["bridgeScript"]), u"false"_s);
        QCOMPARE(text(framed["bridge"]), u"false"_s);

        panel->control("POST", u"/__control/chat"_s, {{"open", "https://example.org/help"}});
        QTRY_COMPARE_WITH_TIMEOUT(urls.opened.size(), 1, kWait);
        QCOMPARE(urls.opened.first(), QUrl(u"https://example.org/help"_s));
    }

    // A failed load shows the error and is retried after a second by a new web view.
    void failedLoadRetries()
    {
        panel->control("POST", u"/__control/fault"_s, {{"path", "/chat/embed/"}, {"drop", true}, {"times", 1}});
        openByRoute();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(chat(), kWait);
        QStringList states;
        connect(chat(), &ChatWidgetModel::changed, this, [&] { states << chat()->loadingStateText(); });
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "uploadInfo").empty(), kWait);
        QVERIFY2(states.contains(u"ChatLoadingState.error"_s), qPrintable(states.join(u' ')));
        QCOMPARE(chat()->retryCount(), 1);
        QVERIFY2(chat()->errorText().startsWith(u"加载错误: "_s), qPrintable(chat()->errorText()));
        QCOMPARE(chat()->loadingStateText(), u"ChatLoadingState.loaded"_s);
    }

    // Without a website id in the configuration: the page's error and Retry, which finds it.
    void configurationWithoutChat()
    {
        ConfigService::cachedRemoteConfig.reset();
        // The panel's own configuration with an empty website id, once.
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(panel->base() + u"/ConFigOss.json"_s)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(kWait));
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        Json config = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        QVERIFY(config.is_object());
        config["crisp"] = "";
        panel->control("POST", u"/__control/fault"_s,
                       {{"path", "/ConFigOss.json"}, {"status", 200}, {"times", 1}, {"body", config.dump()}});
        openByRoute();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(item(u"customerServiceErrorText"_s), kWait);
        QCOMPARE(textOf(u"customerServiceErrorText"_s), u"Loading failed: No found subscription"_s);
        shot(u"chat-config-error-800"_s);
        QVERIFY(!item(u"chatWidget"_s));
        orvtest::clickItem(window, item(u"customerServiceRetry"_s));
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(ConfigService::cachedRemoteConfig);
    }

    // Once the page has closed, its renderer has ended. Chromium's idle zygotes stay until the
    // program ends: the web engine cannot be shut down and started again within one process.
    void closingEndsTheRenderer()
    {
        openByRoute();
        waitForChat();
        QVERIFY2(webEngineChildren().contains(u"renderer"_s), qPrintable(webEngineChildren().join(u' ')));
        close();
        const auto onlyZygotes = [] {
            const QStringList types = webEngineChildren();
            return std::all_of(types.begin(), types.end(), [](const QString& t) { return t == u"zygote"_s; });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(onlyZygotes(), qPrintable(webEngineChildren().join(u' ')), kWait);
    }
};

int main(int argc, char** argv)
{
    // As the program does: without a GPU the window draws in software and the web engine asks
    // for no shared GL context; with one it shares the window's. Chromium's sandbox cannot run
    // as root, which the test machine is.
    if (orv::softwareRendererByDefault())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!orv::drawsInSoftware())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    TstChatWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ChatWindow.moc"
