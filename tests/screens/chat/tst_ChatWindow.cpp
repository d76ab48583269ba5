// The live-chat page in the real root window with the web engine, against the demo panel's chat
// stand-ins on 127.0.0.1: opened by its route and by the account page's button, the chat page
// calls "onLoad", the stand-in loader records the website id, e-mail, nickname and session
// values it was told and what "UploadInfo" answered, and an agent message reaches the widget. A
// navigation of the page to a second origin is refused, a frame of that origin gets no bridge,
// a new window goes to the link opener only when the user clicked for it, a failed load is
// retried, and once the page has closed the web view's process and the web engine's processes
// have all ended. The web engine runs in that process alone: this one never maps it. The view shows the chat page at the widget's
// place at every width, and a view killed from outside shows the error until Retry brings the
// chat back.
#include "shell/RendererChoice.h"
#include "services/PanelTestSupport.h"
#include "support/CiSkip.h"
#include "support/ClientHome.h"
#include "support/FakeKeyboard.h"
#include "support/ProcessTree.h"
#include "support/QuickItems.h"
#include "support/RecordingUrls.h"
#include "support/RootWindow.h"

#include "bridge/ClashCore.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "model/TimerSource.h"
#include "screens/panel/chat/ChatWebView.h"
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
#include "support/TestTime.h"
#include "widgets/Dialogs.h"
#include "widgets/KitEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/Theme.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>
#include <unistd.h>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;
using orvtest::RecordingUrls;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check
const QString kEmail = u"demo@orvane.test"_s;

// The chat's processes descending from this one: the web view's and the web engine's.
QStringList chatProcesses()
{
    QStringList out;
    for (const auto& [pid, name] : orvtest::descendants(::getpid()))
        if (name == u"OrvaneChatView"_s || name.startsWith(u"QtWebEngine"_s))
            out << name;
    out.sort();
    return out;
}

bool webEngineMapped(const QString& process = u"self"_s)
{
    QFile maps(u"/proc/"_s + process + u"/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The dark pixels (text) within a rectangle of an image, as their bounding box.
QRect darkPixels(const QImage& image, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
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

class TstChatWindow : public QObject, orvtest::RootWindow {
    Q_OBJECT

    ManualTimerSource manualTimers; // first, so it outlives every chat widget that uses it
    orvtest::ClientHome home;
    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<DemoPanelProcess> other; // a second origin
    RecordingUrls urls;
    std::unique_ptr<LinkOpener> opener;

    QQuickItem* item(const QString& name) const
    {
        return visibleItem(window, name, [this](QQuickItem* i) { return top() && top()->isAncestorOf(i); });
    }
    ChatWebView* webView() const { return qobject_cast<ChatWebView*>(item(u"chatWebView"_s)); }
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
        // The picture once the window is quiet and the display shows the same picture twice in a
        // row: the web view draws in a window of its own, whose frames this window does not tell.
        QVERIFY(orvtest::windowQuiet(window));
        QImage shown;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QImage now = screenImage();
                const bool same = now == shown;
                shown = std::move(now);
                return same;
            },
            kWait));
        QVERIFY(shown.save(dir + u'/' + name + u".png"_s));
    }
    // The window as the display shows it, the web view's child window included.
    QImage screenImage() const { return window->screen()->grabWindow(window->winId()).toImage(); }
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
        // The pages have gone, the chat's view with them, and the stack rests.
        QTRY_VERIFY_WITH_TIMEOUT(orvtest::quickItems(window, u"chatWebView"_s).isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!navigator()->property("busy").toBool(), kWait);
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
        setDeployment(orvtest::demoPanelDeploymentRecord(panel->base()));
        selectHost(panelServices.api, panelServices.config, panel->base());
        QVERIFY(!run(panelServices.config.fetchConfig()).error);
        opener = std::make_unique<LinkOpener>(urls);
        LinkOpener::install(opener.get());

        KitEnvironment::instance()->setViewWidth(800);
        const QString shown = openRootWindow(800, 800, kWait);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }
    void cleanupTestCase()
    {
        closeRootWindow();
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
        QVERIFY2(chatProcesses().isEmpty(), qPrintable(chatProcesses().join(u' ')));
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
        QVERIFY(!webEngineMapped());
        QVERIFY(webView()->processId() > 0);
        QVERIFY(webEngineMapped(QString::number(webView()->processId())));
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
    // another origin gets no bridge.
    void openedFromAccountPage()
    {
        QVERIFY(!run(panelServices.api.login(kEmail, u"demo-password"_s)).error);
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
        if (QQuickItem* list = item(u"profileList"_s))
            list->setProperty("contentY", std::max<qreal>(0, list->property("contentHeight").toReal() - list->height()));
        // Once the list has laid out its rows there and the button stands still.
        QVERIFY(orvtest::clickWhenStill(window, button));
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

    }

    // A new window the page opens on its own is refused; the one the user clicks a link for
    // goes to the link opener.
    void aNewWindowNeedsTheUsersClick()
    {
        orvtest::FakeKeyboard input;
        if (!input.isReady())
            ORV_SKIP_OUTSIDE_CI("no XTEST on this display");
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 3; ++i)
            panel->control("POST", u"/__control/chat"_s, {{"open", "https://example.org/popup"}});
        const auto polls = [&] { return int(panel->requestsTo("/__chat/poll").size()); };
        const int before = polls();
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= before + 5, kWait); // the page has run its script
        QVERIFY(urls.opened.isEmpty());

        panel->control("POST", u"/__control/chat"_s, {{"link", "https://example.org/help"}});
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "linked").empty(), kWait);
        const QRect viewArea = webView()->mapRectToScene(webView()->boundingRect()).toAlignedRect();
        const QPoint inWindow = viewArea.topLeft() + QPoint(60, 110); // the page's fixed link
        const QPoint link = window->mapToGlobal(inWindow);
        // The link is drawn where the click goes: its grey or its text over the white page.
        QTRY_VERIFY_WITH_TIMEOUT(qGray(screenImage().pixel(inWindow)) < 240, kWait);
        input.click(link.x(), link.y());
        QTRY_COMPARE_WITH_TIMEOUT(urls.opened.size(), 1, kWait);
        QCOMPARE(urls.opened.first(), QUrl(u"https://example.org/help"_s));
        QTest::qWait(scaled(500)); // fixed on purpose: a second opening of the link would show by now
        QCOMPARE(urls.opened.size(), 1);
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
        connect(chat(), &ChatWidgetModel::loadingStateTextChanged, this, [&] { states << chat()->loadingStateText(); });
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "uploadInfo").empty(), kWait);
        QVERIFY2(states.contains(u"ChatLoadingState.error"_s), qPrintable(states.join(u' ')));
        QCOMPARE(chat()->retryCount(), 1);
        QCOMPARE(chat()->errorText(), u"加载错误: "_s + appLocalizations().chatPageLoadFailed());
        QCOMPARE(chat()->loadingStateText(), u"ChatLoadingState.loaded"_s);
    }

    // Without a website id in the configuration: the page's error and Retry, which finds it.
    void configurationWithoutChat()
    {
        panelServices.config.cachedRemoteConfig.reset();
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
        QVERIFY(panelServices.config.cachedRemoteConfig);
    }

    // Run as root by someone who did not turn the web engine's sandbox off: the page says why in the
    // user's language, offers no retry and starts no chat view; back and open again says the same.
    void asRootTheChatSaysWhy_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Chinese") << u"zh_CN"_s;
    }
    void asRootTheChatSaysWhy()
    {
        if (::geteuid() != 0)
            QSKIP("only root is refused");
        QFETCH(QString, locale);
        const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        AppLocalizations::load(*LocaleId::fromTag(locale));
        const auto restore = qScopeGuard([&] {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
            AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        });
        for (int round = 0; round < 2; ++round) {
            openByRoute();
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY_WITH_TIMEOUT(item(u"chatErrorText"_s), kWait);
            QCOMPARE(textOf(u"chatErrorText"_s), appLocalizations().liveChatNotAsRoot());
            QVERIFY(!item(u"chatRetry"_s));
            QCOMPARE(webView() ? webView()->processId() : 0, 0);
            if (round == 0)
                shot(u"chat-as-root-"_s + locale);
            close();
        }
        QVERIFY2(chatProcesses().isEmpty(), qPrintable(chatProcesses().join(u' ')));
    }

    // Once the page has closed, the web view's process has ended and the web engine's processes
    // with it; this process has never mapped the web engine.
    void closingEndsTheChatProcesses()
    {
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        const QStringList running = chatProcesses();
        QVERIFY2(running.contains(u"OrvaneChatView"_s), qPrintable(running.join(u' ')));
        QVERIFY2(running.size() > 1, qPrintable(running.join(u' '))); // the web engine's too
        close();
        QTRY_VERIFY2_WITH_TIMEOUT(chatProcesses().isEmpty(), qPrintable(chatProcesses().join(u' ')), kWait);
        QVERIFY(!webEngineMapped());
    }

    // At every width the chat page's text shows inside the web view's rectangle, from its top
    // left corner, and nowhere else on the widget.
    void shownAtItsPlace_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void shownAtItsPlace()
    {
        QFETCH(int, width);
        window->resize(width, 800);
        KitEnvironment::instance()->setViewWidth(width);
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* widget = item(u"chatWidget"_s);
        const QRect widgetArea = widget->mapRectToScene(widget->boundingRect()).toAlignedRect();
        const QRect viewArea = webView()->mapRectToScene(webView()->boundingRect()).toAlignedRect();
        QCOMPARE(viewArea.width(), std::min(width, 559));
        QCOMPARE(viewArea.center().x(), widgetArea.center().x());
        QRect text;
        QTRY_VERIFY_WITH_TIMEOUT(!(text = darkPixels(screenImage(), widgetArea)).isEmpty(), kWait);
        QVERIFY2(viewArea.contains(text), qPrintable(u"%1,%2 %3x%4"_s.arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())));
        QVERIFY2(text.left() - viewArea.left() < 40 && text.top() - viewArea.top() < 40,
                 qPrintable(u"%1,%2"_s.arg(text.x() - viewArea.x()).arg(text.y() - viewArea.y())));
        shot(u"chat-open-%1"_s.arg(width));
        window->resize(800, 800);
        KitEnvironment::instance()->setViewWidth(800);
    }

    // The user clicks into the chat's message field and types: the display hands the click and
    // the keys to the web view, and the page gets the text.
    void typingIntoTheChat()
    {
        orvtest::FakeKeyboard input;
        if (!input.isReady())
            ORV_SKIP_OUTSIDE_CI("no XTEST on this display");
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        const QRect viewArea = webView()->mapRectToScene(webView()->boundingRect()).toAlignedRect();
        QTRY_VERIFY_WITH_TIMEOUT(!darkPixels(screenImage(), viewArea).isEmpty(), kWait);
        const QPoint field = window->mapToGlobal(viewArea.topLeft() + QPoint(60, 52)); // the page's fixed field
        input.click(field.x(), field.y());
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "focused").empty(), kWait);
        for (unsigned long key : {0x68UL, 0x69UL, 0xff0dUL}) // h, i, Return
            input.chord({key});
        QTRY_VERIFY_WITH_TIMEOUT(!records(*panel, "typed").empty(), kWait);
        QCOMPARE(text(records(*panel, "typed").at(0)["text"]), u"hi"_s);
        shot(u"chat-typed-800"_s);
    }

    // A dialog opened over the chat: the view steps aside so that the dialog shows and its
    // button can be clicked, and comes back once the dialog has closed.
    void dialogOverTheChat()
    {
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        const QRect viewArea = webView()->mapRectToScene(webView()->boundingRect()).toAlignedRect();
        QRect text;
        QTRY_VERIFY_WITH_TIMEOUT(!(text = darkPixels(screenImage(), viewArea)).isEmpty(), kWait);
        PendingResult* pending = Dialogs::instance()->showMessage(u"Notice"_s, u"Over the chat"_s);
        QVERIFY(pending);
        QTRY_VERIFY_WITH_TIMEOUT(visibleItem(window, u"confirmButton"_s), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(darkPixels(screenImage(), text).isEmpty(), kWait);
        // The display shows the dialog's button as the window draws it: nothing lies over it.
        QQuickItem* confirm = visibleItem(window, u"confirmButton"_s);
        const QRect button = confirm->mapRectToScene(confirm->boundingRect()).toAlignedRect();
        const auto same = [&] {
            return screenImage().copy(button).convertToFormat(QImage::Format_RGB32)
                   == window->grabWindow().copy(button).convertToFormat(QImage::Format_RGB32);
        };
        QTRY_VERIFY_WITH_TIMEOUT(same(), kWait);
        shot(u"chat-dialog-800"_s);
        orvtest::clickItem(window, confirm);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleItem(window, u"confirmButton"_s), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(darkPixels(screenImage(), text) == text, kWait);
    }

    // A web view killed from outside: the error view with Retry, which starts a new web view
    // that brings the chat back; the killed one's web engine is gone.
    void killedViewComesBack()
    {
        openByRoute();
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        chat()->setTimers(&manualTimers); // no automatic retry: the button does it
        const qint64 first = webView()->processId();
        QVERIFY(first > 0);
        // The cause is told in the language of the window, as the prefix is.
        AppLocalizations::load(*LocaleId::fromTag(u"zh_CN"_s));
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(item(u"chatErrorText"_s), kWait);
        QCOMPARE(textOf(u"chatErrorText"_s), u"加载错误: 聊天视图意外停止"_s);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        QCOMPARE(webView()->processId(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(chatProcesses().isEmpty(), qPrintable(chatProcesses().join(u' ')), kWait);
        shot(u"chat-killed-800"_s);
        panel->reset(true);
        orvtest::clickItem(window, item(u"chatRetry"_s));
        waitForChat();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(webView()->processId() > 0 && webView()->processId() != first);
        QVERIFY(!item(u"chatErrorText"_s));
    }
};

int main(int argc, char** argv)
{
    // As the program does: without a GPU the window draws in software. Chromium's sandbox cannot
    // run as root, which the test machine is; the web view's process inherits this.
    if (orv::softwareRendererByDefault())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    TstChatWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ChatWindow.moc"
