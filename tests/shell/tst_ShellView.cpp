// The controller's view of the window, with the real root window, toast layer and home page:
// snack bars in the toast layer, popping back to the first route, the home page view moved by
// the controller with and without animation, the home scaffold's loading bar over overlapping
// controller runs, and callbacks after the next frame.
#include "app/AppController.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "bridge/CoreLink.h"
#include "l10n/AppLocalizations.h"
#include "model/TimerSource.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/home/HomeModel.h"
#include "services/Deployment.h"
#include "services/Request.h"
#include "shell/MessageManager.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/ShellView.h"
#include "shell/Window.h"
#include "support/ClientHome.h"
#include "support/QuickItems.h"
#include "support/RecordingScreenContexts.h"
#include "widgets/SnackBarMessenger.h"
#include "widgets/Theme.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

using orvtest::collectItems;

QQuickItem* find(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> out;
    collectItems(root, name, out);
    return out.isEmpty() ? nullptr : out.first();
}

// The message dialog showing `message`, if one is open.
QQuickItem* messageDialog(QQuickWindow* window, const QString& message)
{
    QList<QQuickItem*> layers;
    collectItems(window->contentItem(), u"dialogLayer"_s, layers);
    for (QQuickItem* layer : layers) {
        QList<QQuickItem*> stack{layer};
        while (!stack.isEmpty()) {
            QQuickItem* item = stack.takeLast();
            if (item->property("message").toString() == message)
                return item;
            stack.append(item->childItems());
        }
    }
    return nullptr;
}

// The root window with the real toast layer and dialog host, at a given size.
struct RootWindow {
    std::unique_ptr<orvtest::RecordingScreenContexts> screens;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    Window service;

    explicit RootWindow(QSize size = {900, 600})
    {
        ShellEnvironment::instance()->setVersion(10);
        engine = std::make_unique<QQmlApplicationEngine>();
        screens = std::make_unique<orvtest::RecordingScreenContexts>(*engine, orvtest::runPanelServices());
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->load(QUrl(u"qrc:/qt/qml/Orvane/Shell/Application.qml"_s));
        if (!engine->rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (window) {
            service.attach(window);
            window->resize(size);
            window->show();
        }
    }
    QQuickItem* item(const QString& name) const { return find(window->contentItem(), name); }
    QQuickItem* navigator() const { return item(u"navigator"_s); }
    int depth() const { return navigator()->property("depth").toInt(); }
    QQuickItem* current() const { return navigator()->property("currentItem").value<QQuickItem*>(); }
    HomeModel* home() const
    {
        QQuickItem* page = current();
        return page ? page->property("model").value<HomeModel*>() : nullptr;
    }
    // "/home" as the only route, built and entered.
    bool openHome() const
    {
        ShellEnvironment::instance()->pushNamed(u"/home"_s, {}, true);
        QQuickItem* page = current();
        if (!page || page->objectName() != u"homePage"_s)
            return false;
        QSignalSpy entered(page, SIGNAL(entered()));
        return entered.wait(5000);
    }
};

// A gate the test opens when it wants a run to end.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

QCoro::Task<void> waitThen(Gate& gate, bool fail)
{
    co_await qCoro(&gate, &Gate::opened);
    if (fail)
        throw std::runtime_error("the download failed");
}

// Keeps a run's result where the test can see it; the run itself never throws.
QCoro::Task<void> record(ScreenPorts& ports, Gate& gate, bool fail, std::optional<bool>& out)
{
    Gate* g = &gate;
    QCoro::Task<bool> run = ports.loadingRun([g, fail] { return waitThen(*g, fail); }, std::nullopt);
    const bool ok = co_await run;
    out = ok;
}

} // namespace

class tst_ShellView : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;

private slots:
    void initTestCase()
    {
        // The core and the settings live in a folder of the test's own.
        QVERIFY(home.isValid());
        // The pages' remote look-ups stay on this machine (a closed port).
        Deployment local;
        local.configSources = {u"http://127.0.0.1:9/ConFigOss.json"_s};
        local.dohResolvers = {u"http://127.0.0.1:9"_s};
        local.updateManifestUrl = u"http://127.0.0.1:9/update.json"_s;
        local.chatBaseUrl = u"http://127.0.0.1:9"_s;
        local.chatHostUrl = u"http://127.0.0.1:9"_s;
        setDeployment(local);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    }

    void init()
    {
        stateProviders().currentPageLabel.setState(PageLabel::dashboard);
        stateProviders().viewWidth.setState(900);
    }

    void noticesShowInTheToastLayerClearOfTheRail()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        MessageManagerState* messages = &root.screens->messages;
        ShellInteraction interaction(*messages);
        ShellView view(root.service, root.screens->messages, root.screens->homes); // it follows the home page's rail
        QVERIFY(root.openHome());

        // The rail's width keeps the toasts clear of it; the layer shows from then on.
        QQuickItem* box = root.item(u"toastBox"_s);
        QVERIFY(box);
        QQuickItem* rail = root.item(u"navigationRail"_s);
        QVERIFY(rail);
        QTRY_VERIFY(rail->width() > 0);
        QTRY_COMPARE(messages->safeOffset(), QPointF(rail->width(), 0));
        QTRY_VERIFY(box->isVisible());

        interaction.showNotice(u"Core restarted"_s);
        QTRY_VERIFY(find(box, u"toastText"_s));
        QCOMPARE(find(box, u"toastText"_s)->property("text").toString(), u"Core restarted"_s);
        QTRY_COMPARE_WITH_TIMEOUT(messages->count(), 0, 10000);
        messages->setSafeOffset({});
    }

    // The controller's snack bar is the window's floating bar, above the page at the bottom.
    void snackBarShowsAtTheBottomOfTheWindow()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        QVERIFY(root.openHome());

        view.showSnackBar(u"Unable to open link"_s, Millis(3000));
        QQuickItem* text = root.item(u"snackBarText"_s);
        QVERIFY(text);
        QQuickItem* bar = text->parentItem();
        QTRY_VERIFY(bar->isVisible() && bar->opacity() == 1.0);
        QCOMPARE(text->property("text").toString(), u"Unable to open link"_s);
        const QRectF shown = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        const QRectF window(0, 0, root.window->width(), root.window->height());
        QVERIFY(window.contains(shown));
        QVERIFY(shown.bottom() > window.height() - 40);
        QCOMPARE(qRound(shown.center().x()), qRound(window.center().x()));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        QVERIFY(!SnackBarMessenger::instance()->showing());
    }

    void popToFirstLeavesTheFirstRoute_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("one pushed page") << 1 << false;
        QTest::newRow("two pushed pages") << 2 << false;
        QTest::newRow("a page and a sheet over it") << 1 << true;
        QTest::newRow("only a sheet") << 0 << true;
    }
    void popToFirstLeavesTheFirstRoute()
    {
        QFETCH(int, pages);
        QFETCH(bool, sheet);
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        QVERIFY(root.openHome());
        QQuickItem* first = root.current();
        QVERIFY(!view.canPop());
        view.popToFirst(); // nothing above the first route: nothing happens
        QCOMPARE(root.current(), first);

        for (int i = 0; i < pages; ++i)
            ShellEnvironment::instance()->pushNamed(u"/editor"_s);
        QCOMPARE(root.depth(), 1 + pages);
        QJSValue layer;
        if (sheet) {
            QQmlComponent body(root.engine.get());
            body.setData("import QtQuick\nItem { objectName: \"sheetBody\" }", QUrl());
            QJSValue nav = root.engine->toScriptValue(root.navigator());
            const QJSValue opened = nav.property(u"showSideSheet"_s).callWithInstance(
                nav, {root.engine->toScriptValue(&body), QJSValue(), 300, u"#8A000000"_s, false});
            QVERIFY2(!opened.isError(), qPrintable(opened.toString()));
            QTRY_VERIFY(root.item(u"sheetBody"_s));
        }
        QVERIFY(view.canPop());

        view.popToFirst();
        QTRY_COMPARE(root.depth(), 1);
        QCOMPARE(root.current(), first);
        QVERIFY(!view.canPop());
        QTRY_VERIFY(!root.item(u"sheetBody"_s));
        QVERIFY(root.home());
    }

    void controllerMovesTheHomePageView_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("animateSetting");
        QTest::addColumn<bool>("hasAnimate");
        QTest::addColumn<bool>("animated");
        QTest::newRow("rail, asked to animate") << 900.0 << true << true << true;
        QTest::newRow("rail, plain") << 900.0 << true << false << false;
        QTest::newRow("bar, setting on") << 500.0 << true << false << true;
        QTest::newRow("bar, setting off") << 500.0 << false << false << false;
    }
    void controllerMovesTheHomePageView()
    {
        QFETCH(double, width);
        QFETCH(bool, animateSetting);
        QFETCH(bool, hasAnimate);
        QFETCH(bool, animated);
        StateProviders& providers = stateProviders();
        providers.appSetting.updateState([animateSetting](AppSettingProps p) {
            p.isAnimateToPage = animateSetting;
            p.openLogs = false;
            return p;
        });
        providers.viewWidth.setState(width);
        RootWindow root(QSize(int(width), 700));
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        QVERIFY(!view.hasPageController());
        AppControllerDeps deps;
        deps.view = &view;
        AppController controller(providers, selectors(), std::move(deps));
        QVERIFY(root.openHome());
        QVERIFY(view.hasPageController());
        HomeModel* home = root.home();
        QVERIFY(home);
        QCOMPARE(home->pageIndex(), 0);
        QQuickItem* pageView = root.item(u"pageView"_s);
        QVERIFY(pageView);

        QSignalSpy moves(home, &HomeModel::pageIndexChanged);
        controller.toPage(2, hasAnimate);
        QCOMPARE(providers.currentPageLabel.state(), PageLabel::profile);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(home->pageIndex(), 2);
        QCOMPARE(home->pageAnimated(), animated);
        QCOMPARE(home->selectedIndex(), 2);
        // An animated move starts where the view stood; a jump is there at once.
        QCOMPARE(pageView->property("position").toDouble(), animated ? 0.0 : 2.0);
        QTRY_COMPARE(pageView->property("position").toDouble(), 2.0);
        QVERIFY(orvtest::frameDrawn(root.window));
        QCOMPARE(moves.size(), 1); // moved once, not again on a later turn

        // An index outside the offered entries moves nothing.
        controller.toPage(7, hasAnimate);
        QCOMPARE(home->pageIndex(), 2);
        QCOMPARE(moves.size(), 1);
    }

    void pageFollowsALabelSetElsewhere()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        QVERIFY(root.openHome());
        HomeModel* home = root.home();
        QVERIFY(home);
        stateProviders().currentPageLabel.setState(PageLabel::plans);
        QTRY_COMPARE(home->pageIndex(), 1);
        QVERIFY(!home->pageAnimated());
    }

    void loadingBarStaysOnUntilTheLastControllerRunEnds()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        QVERIFY(root.openHome());
        ShellInteraction interaction(root.screens->messages);
        // The ports come after the home was entered, so no subscription import starts here.
        QtTimerSource timers;
        Request downloads(timers);
        CoreLink link(timers);
        ScreenPorts ports(link.core(), &interaction, downloads, root.screens->homes);
        QQuickItem* scaffold = root.item(u"homeScaffold"_s);
        QVERIFY(scaffold);
        QQuickItem* bar = find(scaffold, u"loadingBar"_s);
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());

        Gate failing;
        Gate succeeding;
        std::optional<bool> failed;
        std::optional<bool> succeeded;
        QCoro::Task<void> first = record(ports, failing, true, failed);
        QCoro::Task<void> second = record(ports, succeeding, false, succeeded);
        QCOMPARE(ControllerRuns::instance()->count(), 2);
        QVERIFY(scaffold->property("loading").toBool());
        QTRY_VERIFY(bar->isVisible());

        // The failing one ends first: the bar stays on for the other.
        emit failing.opened();
        QTRY_COMPARE(failed, std::optional<bool>(false));
        QCOMPARE(ControllerRuns::instance()->count(), 1);
        QVERIFY(scaffold->property("loading").toBool());
        QVERIFY(bar->isVisible());
        // Its failure is shown with the catalog's tip and the error's text.
        QTRY_VERIFY(messageDialog(root.window, u"the download failed"_s));
        QCOMPARE(messageDialog(root.window, u"the download failed"_s)->property("title").toString(),
                 interaction.catalogText(u"tip"_s));

        emit succeeding.opened();
        QTRY_COMPARE(succeeded, std::optional<bool>(true));
        QCOMPARE(ControllerRuns::instance()->count(), 0);
        QVERIFY(!scaffold->property("loading").toBool());
        QVERIFY(!bar->isVisible());
    }

    void postFrameCallbackRunsAfterAFrame()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        int frames = 0;
        // The window is the context: frames queued before it goes must not reach this dead frame.
        connect(root.window, &QQuickWindow::frameSwapped, root.window, [&frames] { ++frames; }, Qt::QueuedConnection);
        QVERIFY(orvtest::frameDrawn(root.window)); // the frames drawn so far are counted
        const int before = frames;
        int runs = 0;
        int framesAtRun = -1;
        view.addPostFrameCallback([&] {
            ++runs;
            framesAtRun = frames;
        });
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QVERIFY(framesAtRun > before); // a frame was drawn after the request
        // Later frames do not run it again.
        root.window->requestUpdate();
        QTRY_VERIFY(frames > framesAtRun);
        QVERIFY(orvtest::frameDrawn(root.window)); // what those frames posted has run
        QCOMPARE(runs, 1);
    }

    void postFrameCallbackOfAWindowHiddenBeforeItsFrameRuns()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        int runs = 0;
        view.addPostFrameCallback([&runs] { ++runs; });
        root.window->hide();
        QTRY_COMPARE(runs, 1);
        root.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        QVERIFY(orvtest::frameDrawn(root.window)); // a frame of the window shown again: it runs nothing
        QCOMPARE(runs, 1);
    }

    void postFrameCallbackOfAHiddenWindowRunsOnTheNextTurn()
    {
        RootWindow root;
        QVERIFY(QTest::qWaitForWindowExposed(root.window));
        root.window->hide();
        QTRY_VERIFY(!root.window->isExposed());
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        AppControllerDeps deps;
        deps.view = &view;
        AppController controller(stateProviders(), selectors(), std::move(deps));
        controller.updateViewWidth(612);
        // The width arrives without any frame.
        QCOMPARE(stateProviders().viewWidth.state(), 900.0);
        QTRY_COMPARE(stateProviders().viewWidth.state(), 612.0);
    }

    void primaryColourIsTheSchemesPrimary()
    {
        RootWindow root;
        ShellView view(root.service, root.screens->messages, root.screens->homes);
        Theme* theme = Theme::instance();
        theme->setAnimated(true);
        theme->setSeedColor(QColor(0xF4, 0x43, 0x36));
        const QString red = view.primaryColorName();
        QVERIFY2(QRegularExpression(u"^#[0-9a-f]{6}$"_s).match(red).hasMatch(), qPrintable(red));
        // While the theme moves to a new scheme, the name is already the new scheme's.
        theme->setSeedColor(QColor(0x03, 0xA9, 0xF4));
        const QString blue = view.primaryColorName();
        QVERIFY(blue != red);
        QCOMPARE(blue, toQColor(theme->target().primary).name());
        QTRY_COMPARE(theme->primary().name(), blue);
    }
};

QTEST_MAIN(tst_ShellView)
#include "tst_ShellView.moc"
