// The live chat without a web view: the setup script run in a script engine with a stub window
// and document hands the chat exactly the values put in, whatever characters they hold; the
// session values and their texts; which origins the bridge, the permissions and the navigation
// allow; the widget's error states with the automatic retries after 1, 2 and 3 seconds; the
// bridge's calls and answers by id; the lines between the widget and its web view's process;
// and the widget off X11, which starts no web view.
#include "app/PageContext.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "model/RecordCodec.h"
#include "screens/panel/chat/ChatRules.h"
#include "screens/panel/chat/ChatWebView.h"
#include "screens/panel/chat/ChatWidgetModel.h"
#include "services/Deployment.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

#include "support/NotifyRecord.h"
#include "support/ProcessTree.h"

#include <QDateTime>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(orv::SubscribeInfo)

using namespace orv;
using orv::detail::toStd;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kGiB = 1073741824;

// A window and document just large enough for the setup script: appending the loader fires
// its load (or error) event, and every bridge call and console error is recorded.
constexpr auto kStubs = R"JS(
var calls = [];
var errors = [];
var appended = [];
var loaderFails = false;
var console = { error: function () { errors.push(Array.prototype.slice.call(arguments).map(String).join(" ")); } };
var window = this;
window.orvaneChat = { callHandler: function () { calls.push(Array.prototype.slice.call(arguments)); return Promise.resolve(null); } };
var document = {
    createElement: function (tag) {
        var element = { tag: tag, listeners: {}, addEventListener: function (name, fn) { this.listeners[name] = fn; } };
        return element;
    },
    head: {
        appendChild: function (element) {
            appended.push(element);
            var fire = element.listeners[loaderFails ? "error" : "load"];
            Promise.resolve().then(function () { fire({}); });
        }
    }
};
)JS";

struct Run {
    QJSValue global;
    QJSValue outcome; // "done" or the rejection's message
};

// Runs the script and lets its promise chains finish; the outcome is set by a handler that
// the test attaches to the script's own promise.
Run runScript(QJSEngine& engine, const QString& script, bool loaderFails = false)
{
    engine.evaluate(QString::fromUtf8(kStubs));
    engine.globalObject().setProperty(u"loaderFails"_s, loaderFails);
    const QJSValue started = engine.evaluate(script);
    if (started.isError())
        qWarning() << started.toString();
    engine.globalObject().setProperty(u"started"_s, started);
    engine.evaluate(u"var outcome; started.then(function () { outcome = 'done'; }, function (e) { outcome = e.message; });"_s);
    (void)QTest::qWaitFor([&] { return !engine.globalObject().property(u"outcome"_s).isUndefined(); }, 5000);
    return {engine.globalObject(), engine.globalObject().property(u"outcome"_s)};
}

// The commands pushed onto $crisp, as JSON text each (listeners as "<function>").
QStringList pushed(const QJSValue& global, QJSEngine& engine)
{
    QStringList out;
    const QJSValue list = engine.evaluate(
        u"window.$crisp.map(function (c) { return JSON.stringify(c, function (k, v) { return typeof v === 'function' ? '<function>' : v; }); })"_s);
    const int n = list.property(u"length"_s).toInt();
    for (int i = 0; i < n; ++i)
        out << list.property(quint32(i)).toString();
    Q_UNUSED(global);
    return out;
}

QString jsonText(const Json& value)
{
    return QString::fromStdString(value.dump());
}

} // namespace

class TstChatRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Deployment local;
        local.chatHostUrl = u"http://127.0.0.1:8101"_s;
        local.chatBaseUrl = u"http://127.0.0.1:8102"_s;
        setDeployment(local);
    }

    // Every value comes back from the script engine exactly as it was put in.
    void setupScriptKeepsValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << u"demo@orvane.test"_s;
        QTest::newRow("quotes") << uR"(it's "quoted")"_s;
        QTest::newRow("backslash") << uR"(C:\path\n\")"_s;
        QTest::newRow("line breaks") << u"one\ntwo\r\nthree\tfour"_s;
        QTest::newRow("line separators") << u"a\u2028b\u2029c"_s;
        QTest::newRow("script end") << u"</script><script>alert(1)</script>"_s;
        QTest::newRow("backticks") << u"`${window.x}` ` \\`"_s;
        QTest::newRow("control characters") << (u"nul"_s + QChar(0) + u"bell\x07 esc\x1b del\x7f"_s);
        QTest::newRow("beyond the BMP") << u"用户 😀 é"_s;
    }
    void setupScriptKeepsValues()
    {
        QFETCH(QString, value);
        chat::ChatUser user{.websiteId = value, .nickname = value, .email = value,
                            .sessionData = Json{{"platform", toStd(value)}, {toStd(value), "key"}}};
        QJSEngine engine;
        const Run run = runScript(engine, chat::setupScript(user, QUrl(u"http://127.0.0.1:8102/l.js"_s)));
        QCOMPARE(run.outcome.toString(), u"done"_s);
        QCOMPARE(run.global.property(u"CRISP_WEBSITE_ID"_s).toString(), value);
        QCOMPARE(engine.evaluate(u"appended[0].src"_s).toString(), u"http://127.0.0.1:8102/l.js"_s);
        QVERIFY(engine.evaluate(u"appended[0].async === true && appended[0].tag === 'script'"_s).toBool());
        QCOMPARE(engine.evaluate(u"window.$crisp[0][2][0]"_s).toString(), value);
        QCOMPARE(engine.evaluate(u"window.$crisp[1][2][0]"_s).toString(), value);
        QCOMPARE(engine.evaluate(u"window.$crisp[2][2][0][0][1]"_s).toString(), value);
        QCOMPARE(engine.evaluate(u"window.$crisp[2][2][0][1][0]"_s).toString(), value);
        QCOMPARE(engine.evaluate(u"errors.length"_s).toInt(), 0);
    }

    // The runtime configuration, the commands in their order and onLoad; no e-mail or nickname
    // command for an empty one.
    void setupScriptCommands_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QStringList>("commands");
        const QString session = uR"(["set","session:data",[[["platform","Linux"],["plan_name","Pro"]]]])"_s;
        const QString listener = uR"(["on","message:received","<function>"])"_s;
        QTest::newRow("account") << u"a@b.c"_s << u"a@b.c"_s
                                 << QStringList{uR"(["set","user:email",["a@b.c"]])"_s, uR"(["set","user:nickname",["a@b.c"]])"_s,
                                                session, listener};
        QTest::newRow("route without account") << QString() << u"用户"_s
                                               << QStringList{uR"(["set","user:nickname",["用户"]])"_s, session, listener};
        QTest::newRow("nothing") << QString() << QString() << QStringList{session, listener};
    }
    void setupScriptCommands()
    {
        QFETCH(QString, email);
        QFETCH(QString, nickname);
        QFETCH(QStringList, commands);
        chat::ChatUser user{.websiteId = u"site"_s, .nickname = nickname, .email = email,
                            .sessionData = Json{{"platform", "Linux"}, {"plan_name", "Pro"}}};
        QJSEngine engine;
        const Run run = runScript(engine, chat::setupScript(user, QUrl(u"http://127.0.0.1:8102/l.js"_s)));
        QCOMPARE(run.outcome.toString(), u"done"_s);
        QCOMPARE(pushed(run.global, engine), commands);
        QCOMPARE(engine.evaluate(u"JSON.stringify(window.CRISP_RUNTIME_CONFIG)"_s).toString(),
                 uR"({"lock_maximized":true,"cross_origin_cookies":true})"_s);
        QCOMPARE(engine.evaluate(u"JSON.stringify(calls)"_s).toString(), uR"([["onLoad"]])"_s);

        // Agent messages with content reach onAgentMessage; empty ones do not.
        engine.evaluate(u"var listen = window.$crisp[window.$crisp.length - 1][2]; listen({ content: 'hello' }); listen({ content: '' }); listen({});"_s);
        QCOMPARE(engine.evaluate(u"JSON.stringify(calls)"_s).toString(), uR"([["onLoad"],["onAgentMessage","hello"]])"_s);
    }

    // A loader that fails ends the setup with both console texts and no onLoad.
    void setupScriptFailure()
    {
        QJSEngine engine;
        const Run run = runScript(engine, chat::setupScript({.websiteId = u"site"_s}, QUrl(u"http://127.0.0.1:9/l.js"_s)), true);
        QCOMPARE(run.outcome.toString(), u"Crisp initialization failed"_s);
        const QStringList errors = engine.evaluate(u"errors"_s).toVariant().toStringList();
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors[0].startsWith(u"Crisp initialization error:"_s));
        QVERIFY(errors[1].startsWith(u"Crisp setup error: Error: Crisp initialization failed"_s));
        QCOMPARE(engine.evaluate(u"calls.length"_s).toInt(), 0);
    }

    // No character can end the literal: nothing above ASCII and no raw control character.
    void literalIsAscii()
    {
        const QString literal = chat::scriptLiteral(Json{{"v", toStd(u"\u2028\u2029\n\"😀"_s)}});
        for (const QChar c : literal)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(literal));
        QCOMPARE(literal, u"{\"v\":\"\\u2028\\u2029\\n\\\"\\ud83d\\ude00\"}"_s);
    }

    void sessionData_data()
    {
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<SubscribeInfo>("info");
        QTest::addColumn<QString>("json");
        const qint64 past = QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
        SubscribeInfo used{.expired_at = past, .u = kGiB, .d = kGiB / 2, .transfer_enable = 100 * kGiB};
        used.plan.name = u"Pro"_s;
        SubscribeInfo endless{.transfer_enable = 0};
        endless.plan.name = u"Free"_s;
        QTest::newRow("route without subscription") << false << SubscribeInfo{} << uR"({"platform":"Linux"})"_s;
        QTest::newRow("past expiry and used traffic")
            << true << used
            << uR"({"platform":"Linux","plan_name":"Pro","expired_at":"2025-03-07","transfer_enable":"100.00 GB","used_traffic":"1.50 GB"})"_s;
        QTest::newRow("no expiry")
            << true << endless
            << uR"({"platform":"Linux","plan_name":"Free","expired_at":"Infinite","transfer_enable":"0.00 GB","used_traffic":"0.00 GB"})"_s;
    }
    void sessionData()
    {
        QFETCH(bool, subscribed);
        QFETCH(SubscribeInfo, info);
        QFETCH(QString, json);
        QCOMPARE(jsonText(chat::sessionData(subscribed ? std::optional(info) : std::nullopt)), json);
    }

    void origins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("same");
        QTest::newRow("the chat page") << u"http://127.0.0.1:8101/chat/embed/"_s << true;
        QTest::newRow("another path") << u"http://127.0.0.1:8101/other?x=1#y"_s << true;
        QTest::newRow("another port") << u"http://127.0.0.1:8102/chat/embed/"_s << false;
        QTest::newRow("another host") << u"http://localhost:8101/chat/embed/"_s << false;
        QTest::newRow("another scheme") << u"https://127.0.0.1:8101/chat/embed/"_s << false;
        QTest::newRow("data") << u"data:text/html,hi"_s << false;
        QTest::newRow("blank") << u"about:blank"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    // The bridge, the permissions and the main frame's navigation follow the same origin rule.
    void origins()
    {
        QFETCH(QString, url);
        QFETCH(bool, same);
        ChatWidgetModel model;
        model.setProperty("websiteId", u"site"_s);
        QCOMPARE(model.pageUrl(), QUrl(u"http://127.0.0.1:8101/chat/embed/"_s));
        QCOMPARE(model.navigationAllowed(QUrl(url)), same);
        QCOMPARE(model.permissionAllowed(QUrl(url)), same);
        QCOMPARE(model.loadStopped(QUrl(url)).isEmpty(), !same);
        model.setFrameUrl(QUrl(url));
        auto* bridge = qobject_cast<ChatBridge*>(model.bridge());
        const QVariant answer = bridge->call(u"UploadInfo"_s, {});
        QCOMPARE(answer.isValid(), same);
        if (same)
            QCOMPARE(answer.toString(), uR"({"webid":"site","name":"","email":"","session_data":{}})"_s);
    }

    // Each of the visitor's values tells of its own change only, and a value written again
    // tells of nothing.
    void userValuesNotifyAlone_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("nickname") << QByteArray("nickname") << QString() << u"Ann"_s << QStringList{u"nickname"_s};
        QTest::newRow("email") << QByteArray("email") << QString() << u"a@example.org"_s << QStringList{u"email"_s};
        QTest::newRow("website") << QByteArray("websiteId") << QString() << u"site"_s << QStringList{u"websiteId"_s};
        QTest::newRow("session values") << QByteArray("sessionData") << QString() << uR"({"plan_name":"Pro"})"_s
                                        << QStringList{u"sessionData"_s};
        QTest::newRow("same session values") << QByteArray("sessionData") << uR"({"plan_name":"Pro"})"_s
                                             << uR"({"plan_name":"Pro"})"_s << QStringList{};
        QTest::newRow("not an object, as before") << QByteArray("sessionData") << QString() << u"[1]"_s << QStringList{};
    }
    void userValuesNotifyAlone()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, told);
        ChatWidgetModel model;
        if (!before.isEmpty())
            QVERIFY(model.setProperty(name.constData(), before));
        orv::test::NotifyRecord record(&model);
        QVERIFY(model.setProperty(name.constData(), after));
        QCOMPARE(record.faults(), QStringList{});
        QCOMPARE(record.told(), told);
    }

    void handlers()
    {
        ManualTimerSource timers;
        ChatWidgetModel model;
        model.setTimers(&timers);
        model.setFrameUrl(model.pageUrl());
        QSignalSpy loaded(&model, &ChatWidgetModel::loaded);
        QSignalSpy agent(&model, &ChatWidgetModel::agentMessage);
        auto* bridge = qobject_cast<ChatBridge*>(model.bridge());
        model.handleError(u"x"_s);
        QCOMPARE(model.loadingStateText(), u"ChatLoadingState.error"_s);
        QVERIFY(!bridge->call(u"onLoad"_s, {}).isValid());
        QCOMPARE(model.loadingStateText(), u"ChatLoadingState.loaded"_s);
        QCOMPARE(loaded.size(), 1);
        bridge->call(u"onAgentMessage"_s, {});
        bridge->call(u"onAgentMessage"_s, {u"hi"_s, u"more"_s});
        QCOMPARE(agent.size(), 1);
        QCOMPARE(agent.first().first().toString(), u"hi"_s);
        QVERIFY(!bridge->call(u"unknown"_s, {}).isValid());
        model.dispose();
        QVERIFY(!bridge->call(u"UploadInfo"_s, {}).isValid());
        bridge->call(u"onLoad"_s, {});
        QCOMPARE(loaded.size(), 1);
    }

    // Four failures in a row: retries 1, 2 and 3 s after the first three, the button after the
    // first two only, and the error view stays after the fourth.
    void retries()
    {
        ManualTimerSource timers;
        ChatWidgetModel model;
        model.setTimers(&timers);
        QCOMPARE(model.loadingStateText(), u"ChatLoadingState.initial"_s);
        model.start();
        QCOMPARE(model.loadingStateText(), u"ChatLoadingState.loaded"_s);
        QVERIFY(model.webViewShown());
        struct Step {
            int retryCount;
            bool button;
            int delaySeconds; // 0: no retry follows
        };
        const Step steps[] = {{1, true, 1}, {2, true, 2}, {3, false, 3}, {3, false, 0}};
        for (const Step& step : steps) {
            model.loadFailed(u"net::ERR_EMPTY_RESPONSE"_s);
            QCOMPARE(model.errorText(), u"加载错误: net::ERR_EMPTY_RESPONSE"_s);
            QVERIFY(!model.webViewShown());
            QCOMPARE(model.retryCount(), step.retryCount);
            QCOMPARE(model.canRetry(), step.button);
            if (step.delaySeconds == 0) {
                QCOMPARE(timers.pendingCount(), 0);
                break;
            }
            timers.advance(Millis(1000 * step.delaySeconds - 1));
            QVERIFY(!model.webViewShown());
            timers.advance(Millis(1));
            QVERIFY(model.webViewShown());
        }
        timers.advance(Millis(10000));
        QVERIFY(!model.webViewShown());
    }

    // A retry due after the widget has gone does nothing.
    void retryAfterDispose()
    {
        ManualTimerSource timers;
        {
            ChatWidgetModel model;
            model.setTimers(&timers);
            model.start();
            model.scriptFailed(u"boom"_s);
            QCOMPARE(model.errorText(), u"加载失败: boom"_s);
            QCOMPARE(timers.pendingCount(), 1);
        }
        QCOMPARE(timers.pendingCount(), 0);
        timers.advance(Millis(5000));
    }

    // The page's handler calls go out with an id each and every answer settles the call of its
    // id, in whatever order they come; an answer to no waiting call is ignored, and a second
    // bridge script leaves the first bridge in place.
    void bridgeAnswersById()
    {
        QJSEngine engine;
        engine.evaluate(uR"JS(
var window = this;
var qt = { webChannelTransport: {} };
var sent = [];
var listeners = [];
var channels = 0;
function QWebChannel(transport, ready) {
    ++channels;
    ready({ objects: { chat: {
        answered: { connect: function (f) { listeners.push(f); } },
        call: function (id, name, args) { sent.push([id, name, args]); }
    } } });
}
var got = {};
)JS"_s);
        engine.evaluate(chat::bridgeScript());
        engine.evaluate(chat::bridgeScript());
        engine.evaluate(uR"JS(
orvaneChat.callHandler("UploadInfo").then(function (a) { got.first = a; });
orvaneChat.callHandler("onAgentMessage", "hi", 2).then(function (a) { got.second = a; });
)JS"_s);
        const auto value = [&](const QString& expression) { return engine.evaluate(expression).toString(); };
        QVERIFY(QTest::qWaitFor([&] { return value(u"sent.length"_s) == u"2"_s; }, 5000));
        QCOMPARE(value(u"channels"_s), u"1"_s);
        QCOMPARE(value(u"JSON.stringify(sent)"_s), uR"([[1,"UploadInfo",[]],[2,"onAgentMessage",["hi",2]]])"_s);
        engine.evaluate(u"listeners[0](99, 'nobody'); listeners[0](2, null); listeners[0](1, 'info'); listeners[0](1, 'again');"_s);
        QVERIFY(QTest::qWaitFor([&] { return value(u"Object.keys(got).length"_s) == u"2"_s; }, 5000));
        QCOMPARE(value(u"JSON.stringify([got.first, got.second])"_s), uR"(["info",null])"_s);
    }

    // Without the web channel's transport (a frame that is not the chat page) no bridge is made.
    void noBridgeWithoutTransport()
    {
        QJSEngine engine;
        engine.evaluate(u"var window = this; function QWebChannel() { throw new Error('no channel'); }"_s);
        const QJSValue result = engine.evaluate(chat::bridgeScript());
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QVERIFY(engine.evaluate(u"window.orvaneChat"_s).isUndefined());
    }

    // Off X11 (here the offscreen platform) the chat widget starts no web view: its error view
    // says why, without a retry.
    void offX11SaysWhy()
    {
        QQmlEngine engine;
        ManualTimerSource timers;
        const PageContext context { .dialogs = Dialogs::instance(), .timers = &timers };
        engine::provide(engine, context);
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData("import Orvane.Screens.Panel\nChatWidget { width: 400; height: 600; websiteId: \"site\" }",
                          QUrl(u"qrc:/chat-test/OffX11.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* widget = qobject_cast<QQuickItem*>(object.get());
        QQuickWindow window;
        widget->setParentItem(window.contentItem());
        auto* model = widget->property("chat").value<ChatWidgetModel*>();
        QVERIFY(model);
        QCOMPARE(model->errorText(), AppLocalizations().liveChatNeedsX11());
        QVERIFY(!model->canRetry() && !model->webViewShown());
        auto* view = widget->findChild<ChatWebView*>();
        QVERIFY(view);
        QCOMPARE(view->processId(), 0);
        QVERIFY(orvtest::descendants(QCoreApplication::applicationPid()).isEmpty());
    }

    // The link between the widget and its web view: whole lines of JSON objects with a "type"
    // pass, in order, however the bytes arrive; anything else is dropped and counted, and the
    // line after it still passes.
    void linkLines_data()
    {
        // NOLINTBEGIN(modernize-raw-string-literal): the type registrar misreads raw texts that
        // hold part of a line
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("refused");
        const QByteArray huge = "{\"type\":\"big\",\"x\":\"" + QByteArray(chat::kMaxLine, 'a') + "\"}\n";
        QTest::newRow("two in one chunk") << QByteArrayList{"{\"type\":\"a\"}\n{\"type\":\"b\"}\n"} << QStringList{u"a"_s, u"b"_s} << 0;
        QTest::newRow("split anywhere") << QByteArrayList{"{\"ty", "pe\":\"a\"", "}\n{\"type\"", ":\"b\"}\n"}
                                        << QStringList{u"a"_s, u"b"_s} << 0;
        QTest::newRow("unfinished line waits") << QByteArrayList{"{\"type\":\"a\"}"} << QStringList{} << 0;
        QTest::newRow("not JSON") << QByteArrayList{"hello\n{\"type\":\"a\"}\n"} << QStringList{u"a"_s} << 1;
        QTest::newRow("empty line") << QByteArrayList{"\n{\"type\":\"a\"}\n"} << QStringList{u"a"_s} << 1;
        QTest::newRow("not an object") << QByteArrayList{"[1,2]\n\"type\"\n"} << QStringList{} << 2;
        QTest::newRow("no type or not a string") << QByteArrayList{"{\"url\":\"x\"}\n{\"type\":3}\n"} << QStringList{} << 2;
        QTest::newRow("too long in one chunk") << QByteArrayList{huge + "{\"type\":\"a\"}\n"} << QStringList{u"a"_s} << 1;
        QTest::newRow("too long over chunks") << QByteArrayList{huge.first(1000), huge.sliced(1000, huge.size() - 2000), huge.last(1000),
                                                                "{\"type\":\"a\"}\n"}
                                              << QStringList{u"a"_s} << 1;
        // {"type":"a","x":""} is 19 bytes.
        QTest::newRow("the longest line") << QByteArrayList{"{\"type\":\"a\",\"x\":\"" + QByteArray(chat::kMaxLine - 19, 'a') + "\"}\n"}
                                          << QStringList{u"a"_s} << 0;
        QTest::newRow("a byte longer") << QByteArrayList{"{\"type\":\"a\",\"x\":\"" + QByteArray(chat::kMaxLine - 18, 'a') + "\"}\n"}
                                       << QStringList{} << 1;
        // Nesting that copying or writing the value would recurse through: refused, not built.
        QTest::newRow("nested deeper than the reader takes")
            << QByteArrayList{"{\"type\":\"a\",\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}\n",
                              "{\"type\":\"b\"}\n"}
            << QStringList{u"b"_s} << 1;
        // NOLINTEND(modernize-raw-string-literal)
    }
    void linkLines()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, types);
        QFETCH(int, refused);
        chat::LineReader reader;
        QStringList seen;
        for (const QByteArray& chunk : chunks)
            for (const Json& message : reader.feed(chunk))
                seen << chat::stringOf(message, "type");
        QCOMPARE(seen, types);
        QCOMPARE(reader.takeRefused(), refused);
        QCOMPARE(reader.takeRefused(), 0);
    }
    // What one side writes the other reads back as it was, whatever the text holds.
    void linkRoundTrip()
    {
        const QString text = u"line\nbreak \u2028 \"quoted\" </script> 😀"_s;
        const Json message{{"type", "answer"}, {"id", 7}, {"answer", toStd(text)}};
        const QByteArray line = chat::messageLine(message);
        QCOMPARE(line.count('\n'), 1);
        chat::LineReader reader;
        const std::vector<Json> read = reader.feed(line);
        QCOMPARE(read.size(), std::size_t(1));
        QCOMPARE(chat::stringOf(read.front(), "answer"), text);
        QCOMPARE(read.front()["id"].get<int>(), 7);
    }

    // A chat that cannot be shown here: its text, no button, and no retry ever replaces it.
    void unavailable()
    {
        ManualTimerSource timers;
        ChatWidgetModel model;
        model.setTimers(&timers);
        model.start();
        model.showUnavailable(u"no X11"_s);
        model.loadFailed(u"net::ERR_FAILED"_s);
        model.initWebView();
        QCOMPARE(model.errorText(), u"no X11"_s);
        QVERIFY(!model.webViewShown());
        QVERIFY(!model.canRetry());
        QCOMPARE(timers.pendingCount(), 0);
    }
};

QTEST_MAIN(TstChatRules)
#include "tst_ChatRules.moc"
