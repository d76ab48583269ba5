// The root window under a real window: header strip by system version, the route table with
// its placeholder pages, the toast layer, the window's own services, and screenshots of the
// empty shell at the three layout widths.
#include "FakeShellController.h"
#include "support/QuickItems.h"
#include "support/RecordingScreenContexts.h"

#include "app/AppController.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "bridge/WindowExtManager.h"
#include "l10n/AppLocalizations.h"
#include "shell/MessageManager.h"
#include "shell/RouteTable.h"
#include "shell/ShellInteraction.h"
#include "widgets/Dialogs.h"
#include "shell/ShellEnvironment.h"
#include "shell/Window.h"
#include "shell/WindowManager.h"
#include "widgets/Dialogs.h"
#include "widgets/SnackBarMessenger.h"

#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

QList<QQuickItem*> items(QQuickWindow* window, const QString& name)
{
    return orvtest::quickItems(window, name);
}

// A page property holding a JavaScript object, as a map.
QVariantMap mapOf(const QVariant& value)
{
    // Both tests are needed: a value of another type may merely convert to QJSValue, and only one
    // that holds a QJSValue should be unwrapped. Anything that is no map ends as an empty map, so
    // a missing key reads as 0 or an empty string.
    if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant().toMap();
    return value.toMap();
}

// The first match, or null when there is none. Tests that care how many items share a name call
// items() instead.
QQuickItem* item(QQuickWindow* window, const QString& name)
{
    const auto found = items(window, name);
    return found.isEmpty() ? nullptr : found.first();
}

// One loaded shell with its window, built on a test's stack. Members die in reverse order of
// declaration, so the engine and its QML objects go before the contexts and message states
// declared above it. Keep the engine below them.
struct Shell {
    std::unique_ptr<orvtest::RecordingScreenContexts> screens;
    // The toasts on a clock of the test's, in place of the screens' own.
    std::unique_ptr<MessageManagerState> ownMessages;
    MessageLayerContext ownLayer;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Belongs to the engine as its root object. Null when the QML failed to load or its root is no
    // window, so tests check it before use.
    QQuickWindow* window = nullptr;

    // `toastClock`: what the toasts' time runs on, none: the screens' event loop.
    explicit Shell(int version, QSize size = {900, 600}, TimerSource* toastClock = nullptr)
    {
        // The environment is shared by the whole process and still holds the last test's version,
        // so each shell sets its own before the QML loads.
        ShellEnvironment::instance()->setVersion(version);
        engine = std::make_unique<QQmlApplicationEngine>();
        screens = std::make_unique<orvtest::RecordingScreenContexts>(*engine, orvtest::runPanelServices());
        // The layer on the test's clock is provided after the screens' contexts exist and before
        // the load, so the window's first bindings already find it.
        if (toastClock) {
            ownMessages = std::make_unique<MessageManagerState>(*toastClock);
            ownLayer.messages = ownMessages.get();
            engine::provide(*engine, ownLayer);
        }
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->load(QUrl(u"qrc:/qt/qml/Orvane/Shell/Application.qml"_s));
        // A failed load leaves no root objects, and first() must not be called on an empty list.
        if (!engine->rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (window) {
            // Sized before it is shown, so the first layout is already made at the width under
            // test.
            window->resize(size);
            window->show();
        }
    }
    MessageManagerState& messages() const { return ownMessages ? *ownMessages : screens->messages; }
    // The page on top of the navigator, read by property name. Null while there is no navigator or
    // no page.
    QQuickItem* current() const
    {
        QQuickItem* nav = item(window, u"navigator"_s);
        return nav ? nav->property("currentItem").value<QQuickItem*>() : nullptr;
    }
};

} // namespace

// Tests that need a window build their own Shell, but the environment, the dialogs and the snack
// bar messenger are reached through instance() and shared by them all, so a test must clear what
// it leaves there.
class tst_ShellWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void headerFollowsTheSystemVersion_data()
    {
        // 10 and 11 are the two sides of the switch, and 14 shows that later versions stay on the
        // second.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("header");
        QTest::newRow("10: system title bar") << 10 << false;
        QTest::newRow("11: own header") << 11 << true;
        QTest::newRow("14: own header") << 14 << true;
    }
    void headerFollowsTheSystemVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, header);
        Shell shell(version);
        QVERIFY(shell.window);
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QQuickItem* strip = item(shell.window, u"windowHeader"_s);
        QCOMPARE(strip != nullptr, header);
        QQuickItem* page = item(shell.window, u"pageArea"_s);
        QVERIFY(page);
        // In a window 600 high the page runs from 28 to 600 with the strip, 572 high, and from 0
        // to 600 without it. The height is taken from the window itself, in case the platform gave
        // another size.
        QCOMPARE(page->y(), header ? 28.0 : 0.0);
        QCOMPARE(page->height(), shell.window->height() - (header ? 28.0 : 0.0));
        if (header) {
            QCOMPARE(strip->height(), 28.0);
            QCOMPARE(strip->width(), double(shell.window->width()));
        }
    }

    void firstRouteIsTheSignInPage()
    {
        Shell shell(10);
        QVERIFY(shell.window);
        QQuickItem* page = shell.current();
        QVERIFY(page);
        // The sign-in page itself where it is built, else the placeholder naming it.
        if (page->objectName() == u"placeholderPage"_s) {
            QCOMPARE(page->property("pageName").toString(), u"LoginPage"_s);
            QCOMPARE(page->property("route").toString(), u"/"_s);
        } else {
            QCOMPARE(page->objectName(), u"loginPage"_s);
        }
    }

    void namedRoutesOpenTheirPages()
    {
        Shell shell(10);
        QVERIFY(shell.window);
        // The navigator is read straight after the call, with no wait: a push must change the
        // current page before it returns.
        ShellEnvironment::instance()->pushNamed(u"/ticket_detail"_s, 42);
        QQuickItem* page = shell.current();
        // The thread's page itself where it is built, else the placeholder naming it; either way
        // with the route's argument.
        if (page->objectName() == u"ticketDetailPage"_s) {
            QCOMPARE(page->property("ticketId").toInt(), 42);
        } else {
            QCOMPARE(page->property("pageName").toString(), u"TicketDetailPage"_s);
            QCOMPARE(mapOf(page->property("routeArguments")).value(u"ticketId"_s).toInt(), 42);
        }

        ShellEnvironment::instance()->pushNamed(u"/editor"_s);
        page = shell.current();
        // The route's default arguments reach the editor page, or the placeholder naming it.
        if (page->objectName() == u"editorPage"_s) {
            // The title stays Chinese although initTestCase loaded English, as the expected
            // default is this fixed text.
            QCOMPARE(page->property("title").toString(), u"编辑器"_s);
            QCOMPARE(page->property("content").toString(), u""_s);
        } else {
            const QVariantMap editor = mapOf(page->property("routeArguments"));
            QCOMPARE(editor.value(u"title"_s).toString(), u"编辑器"_s);
            QCOMPARE(editor.value(u"content"_s).toString(), u""_s);
        }

        ShellEnvironment::instance()->pushNamed(u"/no_such_route"_s);
        // An unknown route must leave the very same page object on top, not a new page of the same
        // kind.
        QCOMPARE(shell.current(), page);

        // The last argument removes every other route, so the depth falls to 1 from the sign-in
        // page, the ticket and the editor.
        ShellEnvironment::instance()->pushNamed(u"/home"_s, {}, true);
        const QQuickItem* home = shell.current();
        QVERIFY(home->objectName() == u"homePage"_s || home->property("pageName").toString() == u"HomePage"_s);
        QCOMPARE(item(shell.window, u"navigator"_s)->property("depth").toInt(), 1);
    }

    // A route opened with every other removed leaves no sheet or dialog behind, while the
    // window's snack bar stays.
    void replaceAllRouteClosesSheetsAndDialogs()
    {
        Shell shell(10, {1000, 700});
        QVERIFY(shell.window);
        QQuickItem* nav = item(shell.window, u"navigator"_s);
        QVERIFY(nav);
        QQmlComponent body(shell.engine.get());
        body.setData("import QtQuick\nItem {}", QUrl(u"qrc:/body.qml"_s));
        // The component lives on the stack and has no parent, so newQObject below would hand it to
        // the JavaScript collector, which could delete it. Explicit C++ ownership prevents that.
        QQmlEngine::setObjectOwnership(&body, QQmlEngine::CppOwnership);
        QJSValue navigator = shell.engine->newQObject(nav);
        // Called through the script engine with the navigator as its this object, the way QML
        // calls it. A script error comes back as a value without a QObject, which the check on
        // sheetResult catches.
        const QJSValue opened = navigator.property(u"showSheetPanel"_s)
                                    .callWithInstance(navigator, {shell.engine->newQObject(&body), u"Sheet"_s, 320});
        auto* sheetResult = qobject_cast<PendingResult*>(opened.toQObject());
        QVERIFY(sheetResult && !sheetResult->done());
        QQmlComponent dialogContent(shell.engine.get());
        // Not dismissible is the harder case: the route change must close even this dialog.
        dialogContent.setData("import Orvane.Widgets\nCommonDialog { dismissible: false }", QUrl(u"qrc:/dialog.qml"_s));
        // The result may be deleted once the dialog is answered, so it is held by a guarded
        // pointer, and the check after the route change accepts either a gone or a dismissed
        // result.
        QPointer<PendingResult> dialog = Dialogs::instance()->showCommonDialog(&dialogContent);
        QVERIFY(dialog && !dialog->done());
        SnackBarMessenger::instance()->show(u"Password changed"_s);
        QVERIFY(SnackBarMessenger::instance()->showing());

        ShellEnvironment::instance()->pushNamed(u"/home"_s, {}, true);
        QVERIFY(!dialog || dialog->dismissed());
        // Starts as true, so a call that never reaches canPopRoute fails the check too.
        bool canPop = true;
        QMetaObject::invokeMethod(nav, "canPopRoute", Q_RETURN_ARG(bool, canPop));
        QVERIFY(!canPop);
        QCOMPARE(nav->property("depth").toInt(), 1);
        // The navigator's depth must be right at once, while the sheet and dialog items may take
        // some turns of the event loop to go.
        QTRY_COMPARE(items(shell.window, u"sideSheet"_s).size(), 0);
        QTRY_COMPARE(items(shell.window, u"dialogLayer"_s).size(), 0);
        QVERIFY(SnackBarMessenger::instance()->showing());
        QCOMPARE(SnackBarMessenger::instance()->text(), u"Password changed"_s);
        // The messenger outlives this shell, so the bar is cleared and reported hidden by hand to
        // keep it out of later tests.
        SnackBarMessenger::instance()->clear();
        SnackBarMessenger::instance()->barHidden();
    }

    void everyRouteResolves()
    {
        const QStringList expected{u"/"_s, u"/home"_s, u"/editor"_s, u"/scan"_s, u"/login"_s, u"/register"_s,
                                   u"/reset_password"_s, u"/customer_service"_s, u"/tickets"_s,
                                   u"/ticket_detail"_s, u"/traffic_detail"_s, u"/change_password"_s};
        QStringList routes;
        for (const RouteEntry& e : RouteTable::entries()) {
            routes.append(e.route);
            QVERIFY2(!RouteTable::urlFor(e.route).isEmpty(), qPrintable(e.route));
        }
        // Compared as lists, so order counts: a route added to or moved in the table has to be
        // added or moved in the expected list as well.
        QCOMPARE(routes, expected);
        QVERIFY(RouteTable::urlFor(u"/nothing"_s).isEmpty());
    }

    void toastLayer()
    {
        // Declared before the shell, because the message state keeps running on this clock until
        // the shell is gone.
        ManualTimerSource clock; // toasts stay while the test looks at them
        Shell shell(10, {1000, 700}, &clock);
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        MessageManagerState* messages = &shell.messages();
        messages->setSafeOffset({});
        QQuickItem* box = item(shell.window, u"toastBox"_s);
        QVERIFY(box);
        // 516 is the widest toast, 508, plus the layer's left padding of 8.
        QCOMPARE(box->width(), 516.0);

        messages->message(u"first"_s);
        // Eight lines, more than a toast shows: below, the text must stop at five and report
        // itself truncated.
        messages->message(QStringList(8, u"a line of the notice"_s).join(u'\n'));
        // No offset yet (no navigation bar): nothing shows, the messages wait.
        QVERIFY(items(shell.window, u"toast"_s).isEmpty());
        QVERIFY(!box->isVisible());

        // Any offset at all releases the waiting messages, and both must appear, not just the
        // newest.
        messages->setSafeOffset({0, -1});
        QTRY_VERIFY(box->isVisible());
        QQuickItem* stack = item(shell.window, u"toastStack"_s);
        QVERIFY(stack);
        QTRY_COMPARE(stack->childItems().size(), 3); // the repeater and two toasts
        QTRY_COMPARE(items(shell.window, u"toast"_s).size(), 2);
        const auto texts = items(shell.window, u"toastText"_s);
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(1)->property("lineCount").toInt(), 5);
        QVERIFY(texts.at(1)->property("truncated").toBool());
        const auto toasts = items(shell.window, u"toast"_s);
        // Oldest at the top, 12 apart, at most the layer less its left padding wide.
        QTRY_VERIFY(toasts.at(1)->y() > 0 && qAbs(toasts.at(0)->y() + toasts.at(0)->height() + 12 - toasts.at(1)->y()) < 0.5);
        QVERIFY(toasts.at(1)->width() <= 508.0);
        // One jump of the clock takes both toasts through their whole life, so the count is 0 with
        // no real waiting.
        clock.advance(Millis(3450));
        QCOMPARE(messages->count(), 0);
        messages->setSafeOffset({});
    }

    void windowServices()
    {
        Shell shell(10);
        QVERIFY(shell.window);
        // Shell has already shown the window; hidden again, it lets the service's own show() be
        // tested from the start.
        shell.window->hide();
        Window window;
        window.attach(shell.window);
        // -1 means the exit hook was never called, which sets it apart from the exit code 0
        // expected at the end. The hook also keeps close() from ending the test process.
        int exitCode = -1;
        window.setExit([&exitCode](int code) { exitCode = code; });
        WindowProps props;
        props.width = 700;
        props.height = 650;
        props.top = 5; // recorded, never applied
        props.left = 5;
        window.init(10, props);
        QCOMPARE(shell.window->size(), QSize(700, 650));
        QCOMPARE(shell.window->minimumSize(), QSize(380, 500));
        QVERIFY(!window.titleBarHidden());
        QVERIFY(window.closePrevented());
        QCOMPARE(QCoro::waitFor(window.isVisible()), std::optional<bool>(false));

        // Each object here is handed to ones declared after it, so this order also destroys the
        // users before what they use.
        GlobalState global;
        StateProviders providers(global);
        MethodChannel channel(WindowExtManager::kChannel);
        WindowExtManager ext(channel);
        orvtest::FakeShellController controller;
        QtTimerSource timers;
        Debouncer debouncer(timers);
        WindowManager manager(controller, providers, ext, {}, debouncer);
        // From here on, close requests reach the controller and size changes reach the stored
        // window settings.
        manager.attach(window);

        QCoro::waitFor(window.show());
        QVERIFY(QTest::qWaitForWindowExposed(shell.window));
        QCOMPARE(QCoro::waitFor(window.isVisible()), std::optional<bool>(true));

        // The close button only reports; the window stays.
        QSignalSpy closing(&window, &Window::closeRequested);
        shell.window->close();
        QCOMPARE(closing.size(), 1);
        QVERIFY(shell.window->isVisible());
        QCOMPARE(controller.calls, QStringList{u"handleBackOrExit"_s});

        shell.window->resize(820, 610);
        // The size is stored through the debouncer on real timers, hence the wait. Once the width
        // has arrived, the height must be there too.
        QTRY_COMPARE(providers.windowSetting.state().width, 820.0);
        QCOMPARE(providers.windowSetting.state().height, 610.0);

        QCoro::waitFor(window.hide());
        QVERIFY(!shell.window->isVisible());
        QCoro::waitFor(window.close());
        QCOMPARE(exitCode, 0);

        // A second service on the same window, now as version 11: the title bar is hidden, where
        // version 10 above kept it.
        Window titled;
        titled.attach(shell.window);
        titled.init(11, props);
        QVERIFY(titled.titleBarHidden());
    }

    // The update offer as the controller makes it, in the window's own dialog: the version line
    // and the notes read as text, the manifest's markup as typed, no tag of the dialog's own.
    void updateDialogShowsNoTag()
    {
        Shell shell(14);
        QVERIFY(shell.window);
        // The dialog needs a host in the window, so the offer waits until one has registered.
        QTRY_VERIFY(Dialogs::instance()->hasHost());
        GlobalState global;
        ShellInteraction interaction(shell.messages());
        global.setInteraction(&interaction);
        StateProviders providers(global);
        Selectors selectors(providers);
        AppControllerDeps deps;
        deps.catalogText = [](const QString& key) { return AppLocalizations::messageByKey(key); };
        AppController controller(providers, selectors, deps);
        // The task is kept but not waited for: the answer comes from the click further down, and
        // waiting here would hold the test before it.
        QCoro::Task<> offer = controller.checkUpdateResultHandle(
            QVariantMap{{u"tag_name"_s, u"v2.0 <beta>"_s}, {u"body"_s, u"- Faster & safer\n- <b>bold</b> notes"_s}});
        QQuickItem* text = nullptr;
        // The assignment is repeated at each try, so text ends up as the item that was found.
        QTRY_VERIFY((text = item(shell.window, u"messageText"_s)) != nullptr);
        const QString shown = text->property("shownText").toString();
        for (const QString& part : {u"v2.0 <beta> (macOS)"_s, u"- Faster & safer"_s, u"- <b>bold</b> notes"_s})
            QVERIFY2(shown.contains(part), qPrintable(shown));
        // Entities count as well as tags: notes escaped twice would show "Faster &amp; safer" to
        // the user.
        for (const QString& tag : {u"<span"_s, u"<br"_s, u"&amp;"_s, u"&lt;"_s})
            QVERIFY2(!shown.contains(tag), qPrintable(shown));
        QQuickItem* cancel = item(shell.window, u"cancelButton"_s);
        QVERIFY(cancel);
        orvtest::clickItem(shell.window, cancel);
        QTRY_VERIFY(!item(shell.window, u"messageText"_s));
        // The interaction is declared after the global state and so destroyed first; the pointer
        // is cleared before that happens.
        global.setInteraction(nullptr);
    }

    void screenshotsAtThreeWidths()
    {
        // The temporary directory is deleted with the test, so the images stay only when
        // ORV_SCREENSHOT_DIR names another place.
        QTemporaryDir dir;
        const QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR", dir.path());
        QDir().mkpath(out);
        for (const int width : {400, 800, 1200}) {
            Shell shell(10, {width, 800});
            QVERIFY(QTest::qWaitForWindowExposed(shell.window));
            QTRY_COMPARE(shell.window->width(), width);
            const QImage image = shell.window->grabWindow();
            // The grab is measured in device pixels, so this holds at a pixel ratio of 1; at 2,
            // the 400 wide window would give an image 800 wide.
            QCOMPARE(image.width(), width);
            const QString file = QDir(out).filePath(u"shell-%1.png"_s.arg(width));
            QVERIFY(image.save(file));
        }
    }
};

QTEST_MAIN(tst_ShellWindow)
#include "tst_ShellWindow.moc"
