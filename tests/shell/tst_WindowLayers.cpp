// The whole client's window against the demo panel, used from the keyboard as it draws without a
// GPU: Escape leaves the register and reset-password pages; it closes each sheet (the tools page,
// its sub-pages, the orders page, the node sheet), the one on top first, and then the one it
// uncovers; it still does once a dialog over a sheet has closed, and after "Buy now" has disabled
// itself while a slow panel answers. The list-entry and input dialogs take typing as they open,
// and Return submits what their button would. Sheets stacked with a dialog over them darken the
// window as much as one sheet does. One client runs the whole class; each function after the
// sign-in starts from the home screen with nothing over it.
#include "app/PagePorts.h"
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/DemoClientClass.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"

#include "app/Providers.h"
#include "screens/client/ControllerRuns.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::visibleItem;

namespace {

// A generous bound for a loaded machine; never a timing check.
const auto kWait = orv::test::scaledLimit(30000);
const char* kOrderSave = "/api/v1/user/order/save";

// Shown: visible, of some size, and not faded out along the way up.
bool isShown(QQuickItem* item)
{
    bool shown = item->isVisible() && item->width() > 0 && item->height() > 0;
    for (QQuickItem* up = item; shown && up; up = up->parentItem())
        shown = up->opacity() > 0;
    return shown;
}

// The mean colour of a block of a grab around a point of the window.
QColor meanColour(const QImage& grab, QPoint at)
{
    qint64 r = 0;
    qint64 g = 0;
    qint64 b = 0;
    int n = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const QColor c = grab.pixelColor((at + QPoint(dx, dy)) * grab.devicePixelRatio());
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

} // namespace

class tst_WindowLayers : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    bool prepare() { return startToolsAndPanel() && orvtest::prepareEnglishWalk(home, panel->base()); }

private:
    QQuickWindow* window = nullptr;
    bool signedIn = false;

    bool moving() const { return !orvtest::navigatorSettled(window) || !orvtest::sheetsAtRest(window); }
    QQuickItem* shown(const QString& name) const
    {
        return visibleItem(window, name, [](QQuickItem* item) { return isShown(item); });
    }
    QQuickItem* waitShown(const QString& name) const
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(name)) != nullptr; }, kWait))
            qWarning() << "never shown:" << name;
        return item;
    }
    // Clicks the control once it shows, can take the click and stands still; false when it never did.
    bool press(const QString& name)
    {
        QQuickItem* item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = shown(name)) && item->isEnabled(); }, kWait)) {
            qWarning() << "never enabled:" << name;
            return false;
        }
        return orvtest::clickWhenStill(window, item, [this] { return moving(); });
    }
    void walk(const QStringList& steps)
    {
        for (const QString& step : steps)
            QVERIFY2(press(step), qPrintable(step));
    }
    // The side sheets open now, bottom first (a closing one is on its way out).
    QList<QQuickItem*> openSheets() const
    {
        QList<QQuickItem*> out;
        for (QQuickItem* sheet : orvtest::quickItems(window, u"sideSheet"_s))
            if (sheet->isVisible() && !sheet->property("closing").toBool())
                out << sheet;
        return out;
    }
    // The body of that name shows in the side sheet on top.
    bool onTopSheet(const QString& body) const
    {
        const QList<QQuickItem*> open = openSheets();
        QQuickItem* item = shown(body);
        return item && !open.isEmpty() && open.constLast()->isAncestorOf(item);
    }
    bool atRest() const
    {
        return !moving() && orvtest::dialogsEntered(window) && !orvtest::dialogLeaving(window);
    }
    bool homeAlone() const
    {
        return orvtest::homeAtRest(window) && orvtest::navigatorDepth(window) == 1
            && orvtest::quickItems(window, u"sideSheet"_s).isEmpty() && !shown(u"nodeSheetBody"_s)
            && !shown(u"dialogLayer"_s);
    }
    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(u"tst_WindowLayers-"_s + name + u".png"_s)));
    }

    // The tools page, in its side sheet from the account page's tools button.
    void openTools()
    {
        walk({ u"destination-profile"_s, u"toolsButton"_s });
        QVERIFY2(QTest::qWaitFor([&] { return onTopSheet(u"toolsFragment"_s) && atRest(); }, kWait),
            "the tools sheet did not come");
    }
    // Opens the sheets `steps` lead to (the tools page for "tools"), each standing still on top
    // with its body of the name in `bodies`.
    void openSheets(const QStringList& steps, const QStringList& bodies)
    {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps[i] == u"tools"_s)
                openTools();
            else
                QVERIFY2(press(steps[i]), qPrintable(steps[i]));
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(QTest::qWaitFor([&] { return onTopSheet(bodies[i]) && atRest(); }, kWait),
                qPrintable(bodies[i] + u" did not come on top"_s));
        }
    }
    // Escape closes the sheets one by one, the top one first, down to the page under them.
    void escapeDown(const QStringList& bodies)
    {
        for (qsizetype i = bodies.size() - 1; i >= 0; --i) {
            QVERIFY(QTest::qWaitFor([&] { return atRest() && onTopSheet(bodies[i]); }, kWait));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY2(QTest::qWaitFor([&] { return openSheets().size() == i; }, kWait),
                qPrintable(u"Escape left %1 open"_s.arg(bodies[i])));
            if (i > 0)
                QVERIFY2(onTopSheet(bodies[i - 1]), qPrintable(u"%1 did not stay"_s.arg(bodies[i - 1])));
        }
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && orvtest::sheetsAtRest(window); }, kWait));
    }

    // The dialog on top of the window, once it has come in.
    QQuickItem* openDialog(const QString& name)
    {
        QQuickItem* dialog = waitShown(name);
        if (dialog && !QTest::qWaitFor([&] { return atRest() && orvtest::dialogEntered(dialog); }, kWait))
            return nullptr;
        return dialog;
    }
    bool dialogGone() const
    {
        for (QQuickItem* layer : orvtest::quickItems(window, u"dialogLayer"_s))
            if (layer->isVisible())
                return false;
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        // The barrier's darkness is read from the pixels the software renderer draws (no blur);
        // the run that asks for GL draws the blur under every layer too.
        QCOMPARE(window->rendererInterface()->graphicsApi(),
            qEnvironmentVariable("QSG_RHI_BACKEND") == u"opengl"_s ? QSGRendererInterface::OpenGL
                                                                   : QSGRendererInterface::Software);
        window->setPosition(0, 0);
        window->resize(1200, 860);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 860; }, kWait));
        QVERIFY(waitShown(u"loginButton"_s));
    }
    // Each function after the sign-in starts on the home screen, on the dashboard, with nothing
    // over it; one that failed may have left a sheet, a dialog or a page, and gets a new home.
    void init()
    {
        panel->reset();
        if (!signedIn) {
            // Back on the sign-in page alone.
            if (orvtest::navigatorDepth(window) != 1 || !shown(u"loginButton"_s))
                composition->pagePorts()->replaceNamed(u"/login"_s);
            QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorDepth(window) == 1 && shown(u"loginButton"_s) && !moving(); }, kWait));
            return;
        }
        if (!homeAlone()) {
            // A new home imports the subscription, and the panel's notice pops up on its
            // dashboard; the user closes it before going on.
            composition->pagePorts()->replaceNamed(u"/home"_s);
            QVERIFY(QTest::qWaitFor(
                [&] { return orvtest::homeAtRest(window) && orvtest::quickItems(window, u"homePage"_s).size() == 1; },
                kWait));
            QVERIFY(press(u"destination-dashboard"_s));
            QVERIFY2(orvtest::closeNoticePopup(window, kWait), "the new home's notice did not come and go");
            QVERIFY(QTest::qWaitFor(
                [&] { return homeAlone() && ControllerRuns::instance()->count() == 0; }, kWait));
        }
        QVERIFY(press(u"destination-dashboard"_s));
        QVERIFY(QTest::qWaitFor([&] { return homeAlone(); }, kWait));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            screenshot(u"failed-%1-%2"_s.arg(QString::fromLatin1(QTest::currentTestFunction()),
                QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // The register and reset-password pages, pushed from the sign-in page, leave with Escape,
    // also with the typing in one of their fields.
    void escapeLeavesAccountPages_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("register") << u"registerLink"_s << u"registerPage"_s << QString();
        QTest::newRow("register, typing") << u"registerLink"_s << u"registerPage"_s << u"registerPasswordFieldInput"_s;
        QTest::newRow("reset") << u"forgotLink"_s << u"resetPasswordPage"_s << QString();
        QTest::newRow("reset, typing") << u"forgotLink"_s << u"resetPasswordPage"_s << u"resetEmailFieldInput"_s;
    }
    void escapeLeavesAccountPages()
    {
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(QString, field);
        QVERIFY2(!signedIn, "signed in already");
        QVERIFY(press(link));
        QVERIFY(waitShown(page));
        if (!field.isEmpty()) {
            QQuickItem* input = waitShown(field);
            QVERIFY(input);
            // Clicked into once the page has come in, as a user does.
            QVERIFY(QTest::qWaitFor([&] { return !moving(); }, kWait));
            QVERIFY(orvtest::typeInto(window, input, u"typed"_s, kWait));
        }
        QVERIFY(QTest::qWaitFor([&] { return !moving(); }, kWait));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY2(QTest::qWaitFor([&] { return !shown(page) && !moving(); }, kWait), "Escape did not leave the page");
        QVERIFY(waitShown(u"loginButton"_s));
        QCOMPARE(orvtest::navigatorDepth(window), 1);
    }

    void signIn()
    {
        const QString result = orvtest::signInToHome(window, kWait);
        QVERIFY2(result.isEmpty(), qPrintable(result));
        signedIn = true;
    }

    // Each sheet takes the keys as it opens: Escape closes it, and the sheet it uncovers has them
    // back, so the next Escape closes that one.
    void escapeClosesSheets_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("bodies");
        const QString tools = u"toolsFragment"_s;
        QTest::newRow("tools") << QStringList { u"tools"_s } << QStringList { tools };
        QTest::newRow("hotkeys") << QStringList { u"tools"_s, u"hotkeyItem"_s }
                                 << QStringList { tools, u"hotKeyFragment"_s };
        QTest::newRow("theme") << QStringList { u"tools"_s, u"themeItem"_s } << QStringList { tools, u"themeFragment"_s };
        QTest::newRow("override") << QStringList { u"tools"_s, u"overrideItem"_s }
                                  << QStringList { tools, u"configFragment"_s };
        QTest::newRow("override, DNS, a list")
            << QStringList { u"tools"_s, u"overrideItem"_s, u"dnsEntry"_s, u"fakeIpFilterItem"_s }
            << QStringList { tools, u"configFragment"_s, u"dnsListView"_s, u"fieldListPage"_s };
        QTest::newRow("orders") << QStringList { u"destination-profile"_s, u"ordersButton"_s }
                                << QStringList { u"profileFragment"_s, u"ordersFragment"_s };
    }
    void escapeClosesSheets()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, bodies);
        QVERIFY2(signedIn, "not signed in");
        // The account page is a page of the home screen, not a sheet.
        if (steps.first() == u"destination-profile"_s) {
            QVERIFY(press(steps.takeFirst()));
            QVERIFY(waitShown(bodies.takeFirst()));
        }
        openSheets(steps, bodies);
        if (QTest::currentTestFailed())
            return;
        screenshot(u"sheets-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u','));
        escapeDown(bodies);
    }

    // Escape in a sheet's search leaves the search and brings the bar back; the next Escape closes
    // the sheet, and the one after it the sheet under it.
    void escapeAfterASearchClosesTheSheet()
    {
        QVERIFY2(signedIn, "not signed in");
        const QStringList bodies { u"toolsFragment"_s, u"connectionsFragment"_s };
        openSheets({ u"tools"_s, u"moreItem:connections"_s }, bodies);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* sheet = openSheets().constLast();
        QPointer<QQuickItem> search = sheet->findChild<QQuickItem*>(u"searchButton"_s);
        auto* field = sheet->findChild<QQuickItem*>(u"searchField"_s);
        QVERIFY(search && field);
        QVERIFY(orvtest::clickWhenStill(window, search, [this] { return moving(); }));
        QVERIFY(QTest::qWaitFor([&] { return field->isVisible() && field->hasActiveFocus(); }, kWait));
        orvtest::typeText(window, u"typed"_s);
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), u"typed"_s, kWait);
        QTest::keyClick(window, Qt::Key_Escape);
        // The bar is made anew as it comes back.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         auto* again = sheet->findChild<QQuickItem*>(u"searchButton"_s);
                         return !field->isVisible() && again && isShown(again);
                     },
                     kWait),
            "Escape did not leave the search");
        QCOMPARE(openSheets().size(), 2);
        escapeDown(bodies);
    }

    // After the hot-key recorder over the hotkey sheet has closed, the sheet has the keys again.
    void hotkeySheetKeepsEscapeAfterItsDialog()
    {
        QVERIFY2(signedIn, "not signed in");
        const QStringList bodies { u"toolsFragment"_s, u"hotKeyFragment"_s };
        openSheets({ u"tools"_s, u"hotkeyItem"_s }, bodies);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(press(u"hotKeyRow0"_s));
        QVERIFY(openDialog(u"hotKeyRecorder"_s));
        // Closed by a tap on its barrier, beside the sheets.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, window->height() - 20));
        QVERIFY(QTest::qWaitFor([&] { return dialogGone(); }, kWait));
        escapeDown(bodies);
    }

    // "Buy now" disables itself while the panel takes its time over the order; Escape still
    // leaves the plan page meanwhile.
    void escapeAfterBuyNowOnASlowPanel()
    {
        QVERIFY2(signedIn, "not signed in");
        // Slower than the walk to the Escape, which slows with the machine; shorter than the
        // client's own wait for a reply.
        panel->fault({ { "path", kOrderSave }, { "delay_ms", std::min(orv::test::scaled(15000), 30000) } });
        walk({ u"destination-plans"_s, u"planBuyButton"_s });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(waitShown(u"planDetailPage"_s));
        QVERIFY(press(u"buyNowButton"_s));
        QQuickItem* buy = shown(u"buyNowButton"_s);
        QVERIFY(buy);
        QVERIFY2(QTest::qWaitFor([&] { return !buy->isEnabled(); }, kWait), "the button did not wait for the panel");
        QTest::keyClick(window, Qt::Key_Escape);
        // Left before the panel answers (its answer would open the payment page over it).
        QVERIFY(QTest::qWaitFor(
            [&] { return (!shown(u"planDetailPage"_s) && !moving()) || shown(u"paymentPage"_s); }, kWait));
        QVERIFY2(!shown(u"paymentPage"_s) && !shown(u"planDetailPage"_s), "Escape did not leave the plan page");
        QVERIFY(waitShown(u"planCard"_s));
    }

    // The node sheet of the dashboard closes with Escape and gives the keys back to the home
    // screen under it.
    void escapeClosesTheNodeSheet()
    {
        QVERIFY2(signedIn, "not signed in");
        QVERIFY(press(u"proxySelectorCard"_s));
        QQuickItem* body = waitShown(u"nodeSheetBody"_s);
        QVERIFY(body);
        QVERIFY(orvtest::itemStill(window, body));
        (void)orvtest::windowQuiet(window, orv::test::scaledLimit(3000)); // it fades in
        screenshot(u"node-sheet"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY2(QTest::qWaitFor([&] { return !shown(u"nodeSheetBody"_s); }, kWait), "Escape left the node sheet open");
        QQuickItem* homePage = shown(u"homePage"_s);
        QVERIFY(homePage);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QQuickItem* focused = window->activeFocusItem();
                         return focused && (focused == homePage || homePage->isAncestorOf(focused));
                     },
                     kWait),
            "the home screen did not get the keys back");
    }

    // The dashboard's add sheet, from its edit mode, is the kit's side sheet titled "Add", 360
    // wide over the barrier: Escape closes it, and so does its close button; never two of it.
    // At mobile width it comes from the bottom, as tall as its tiles.
    void theDashboardsAddSheetIsTheKits_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<int>("width");
        QTest::newRow("Escape") << true << 1200;
        QTest::newRow("close button") << false << 1200;
        QTest::newRow("mobile, Escape") << true << 420;
    }
    void theDashboardsAddSheetIsTheKits()
    {
        QFETCH(bool, byEscape);
        QFETCH(int, width);
        QVERIFY2(signedIn, "not signed in");
        const int wide = window->width();
        window->resize(width, window->height());
        const auto cleanup = qScopeGuard([&] {
            if (QQuickItem* done = shown(u"editAction"_s))
                (void)orvtest::clickWhenStill(window, done, [this] { return moving(); });
            window->resize(wide, window->height());
        });
        QVERIFY(QTest::qWaitFor([&] { return window->width() == width && !moving(); }, kWait));
        QVERIFY(press(u"editAction"_s));
        if (width < 600) {
            QVERIFY(press(u"addTileAction"_s));
            QQuickItem* sheet = waitShown(u"bottomSheet"_s);
            QVERIFY(sheet);
            QVERIFY(QTest::qWaitFor([&] { return atRest(); }, kWait));
            QList<QQuickItem*> tiles;
            orvtest::collectItems(sheet, u"addedWidgetsModal"_s, tiles);
            QVERIFY2(!tiles.isEmpty() && tiles.first()->height() >= tiles.first()->property("contentHeight").toReal(),
                "the bottom sheet does not show its tiles whole");
            screenshot(u"add-sheet-mobile"_s);
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY2(QTest::qWaitFor([&] { return orvtest::quickItems(window, u"bottomSheet"_s).isEmpty(); }, kWait),
                "the add sheet stayed open");
            return;
        }
        QVERIFY(press(u"addTileAction"_s));
        QVERIFY(QTest::qWaitFor([&] { return openSheets().size() == 1 && atRest(); }, kWait));
        QQuickItem* sheet = openSheets().constLast();
        QVERIFY2(sheet->findChild<QQuickItem*>(u"addedWidgetsModal"_s), "the sheet shows no addable tiles");
        QCOMPARE(sheet->findChild<QQuickItem*>(u"scaffoldTitle"_s)->property("text").toString(), u"Add"_s);
        QCOMPARE(sheet->findChild<QQuickItem*>(u"sheetSurface"_s)->width(), 360.0);
        screenshot(u"add-sheet"_s);
        if (byEscape) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QList<QQuickItem*> close;
            orvtest::collectItems(sheet, u"sheetClose"_s, close);
            QVERIFY(!close.isEmpty());
            QVERIFY(orvtest::clickWhenStill(window, close.first(), [this] { return moving(); }));
        }
        QVERIFY2(QTest::qWaitFor([&] { return orvtest::quickItems(window, u"sideSheet"_s).isEmpty(); }, kWait),
            "the add sheet stayed open");
        // Edit mode stays: the sheet opens again, one of it.
        QVERIFY(press(u"addTileAction"_s));
        QVERIFY(QTest::qWaitFor([&] { return openSheets().size() == 1 && atRest(); }, kWait));
        QCOMPARE(orvtest::quickItems(window, u"sideSheet"_s).size(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::quickItems(window, u"sideSheet"_s).isEmpty(); }, kWait));
    }

    // The list editor's add dialog and the input dialog take the typing as they open, and Return
    // submits it as their button would: a map entry whose value is still empty stays in the
    // dialog with the value refused, and is added once the value is typed.
    void dialogsTakeTypingAndReturn_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // a map entry's value, typed after Return refused it
        QTest::addColumn<QString>("shows"); // what the page shows once the dialog has closed
        const QStringList general { u"tools"_s, u"overrideItem"_s, u"generalEntry"_s };
        const QStringList generalBodies { u"toolsFragment"_s, u"configFragment"_s, u"generalListView"_s };
        QTest::newRow("list entry") << QStringList { u"tools"_s, u"overrideItem"_s, u"dnsEntry"_s, u"fakeIpFilterItem"_s,
                                           u"addButton"_s }
                                    << QStringList { u"toolsFragment"_s, u"configFragment"_s, u"dnsListView"_s,
                                           u"fieldListPage"_s }
                                    << u"+.typed.test"_s << QString() << u"entry:+.typed.test"_s;
        QTest::newRow("map entry") << (general + QStringList { u"hostsItem"_s, u"addButton"_s })
                                   << (generalBodies + QStringList { u"fieldListPage"_s }) << u"typed.test"_s
                                   << u"10.0.0.7"_s << u"entry:typed.test: 10.0.0.7"_s;
        QTest::newRow("test URL") << (general + QStringList { u"testUrlItem"_s }) << generalBodies
                                  << u"http://127.0.0.1:9/typed"_s << QString() << QString();
    }
    void dialogsTakeTypingAndReturn()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, bodies);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        QFETCH(QString, shows);
        QVERIFY2(signedIn, "not signed in");
        const QString opener = steps.takeLast();
        openSheets(steps, bodies);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(press(opener));
        const bool input = shows.isEmpty();
        QQuickItem* dialog = openDialog(input ? u"inputField"_s : u"valueField"_s);
        QVERIFY(dialog);
        // Straight in, with no click: what the field held goes first.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        orvtest::typeText(window, typed);
        screenshot(u"dialog-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QTest::keyClick(window, Qt::Key_Return);
        if (!value.isEmpty()) {
            QQuickItem* field = shown(u"valueField"_s);
            QVERIFY2(field, "the dialog closed with an empty value");
            QQuickItem* refused = nullptr;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             QList<QQuickItem*> texts;
                             orvtest::collectItems(field, u"fieldSupporting"_s, texts);
                             refused = texts.isEmpty() ? nullptr : texts.first();
                             return refused && refused->isVisible();
                         },
                         kWait),
                "the empty value was not refused");
            QVERIFY(orvtest::typeInto(window, field, value, kWait));
            QTest::keyClick(window, Qt::Key_Return);
        }
        QVERIFY2(QTest::qWaitFor([&] { return dialogGone(); }, kWait), "Return did not submit the dialog");
        if (input)
            QVERIFY(QTest::qWaitFor([&] { return stateProviders().appSetting.state().testUrl == typed; }, kWait));
        else
            QVERIFY2(waitShown(shows), qPrintable(shows));
    }

    // Sheets stacked four deep with a dialog over them darken the window beside them as much as
    // one sheet does: one barrier, under the layer on top.
    void stackedLayersDarkenOnce()
    {
        QVERIFY2(signedIn, "not signed in");
        QVERIFY(press(u"destination-profile"_s));
        QVERIFY(waitShown(u"profileFragment"_s));
        QVERIFY(QTest::qWaitFor([&] { return !moving() && orvtest::windowQuiet(window); }, kWait));
        // Beside every sheet: the sheets stand at the window's right edge, at most 360 wide.
        const QPoint beside(window->width() - 480, 40);
        const QColor bare = meanColour(window->grabWindow(), beside);
        QVERIFY2(bare.lightness() > 120, "the spot beside the sheets is too dark to read a barrier on");

        openSheets({ u"tools"_s }, { u"toolsFragment"_s });
        if (QTest::currentTestFailed())
            return;
        const QColor one = meanColour(window->grabWindow(), beside);
        // Black at 38 %.
        QVERIFY2(qAbs(one.red() - bare.red() * 0.62) < 6,
            qPrintable(u"one sheet darkens %1 to %2"_s.arg(bare.name(), one.name())));

        const auto darkened = [&](const QString& what) {
            QVERIFY(QTest::qWaitFor([&] { return atRest() && orvtest::windowQuiet(window); }, kWait));
            const QColor now = meanColour(window->grabWindow(), beside);
            QVERIFY2(orvtest::colourDistance(now, one) <= 6,
                qPrintable(u"%1 darken %2 to %3, one sheet to %4"_s.arg(what, bare.name(), now.name(), one.name())));
        };
        openSheets({ u"overrideItem"_s }, { u"configFragment"_s });
        darkened(u"two sheets"_s);
        if (QTest::currentTestFailed())
            return;
        openSheets({ u"dnsEntry"_s, u"fakeIpFilterItem"_s }, { u"dnsListView"_s, u"fieldListPage"_s });
        QVERIFY(press(u"addButton"_s));
        QVERIFY(openDialog(u"valueField"_s));
        screenshot(u"stacked-barrier"_s);
        darkened(u"four sheets and a dialog"_s);
        if (QTest::currentTestFailed())
            return;
        // The dialog gone, the sheets under it darken as one again.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return dialogGone(); }, kWait));
        darkened(u"four sheets"_s);
    }

    // A dialog over a side sheet darkens the sheet as much as the page beside it, once; a click
    // on the darkened sheet does what a click on the darkened page does: it dismisses the dialog,
    // and the sheet stays as it was.
    void aDialogDarkensTheSheetUnderIt_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("dialog");
        const QString tools = u"toolsFragment"_s;
        QTest::newRow("nameserver, add")
            << QStringList { u"tools"_s, u"overrideItem"_s, u"dnsEntry"_s, u"nameserverItem"_s }
            << QStringList { tools, u"configFragment"_s, u"dnsListView"_s, u"fieldListPage"_s } << u"addButton"_s
            << u"valueField"_s;
        QTest::newRow("test URL") << QStringList { u"tools"_s, u"overrideItem"_s, u"generalEntry"_s }
                                  << QStringList { tools, u"configFragment"_s, u"generalListView"_s }
                                  << u"testUrlItem"_s << u"inputField"_s;
        QTest::newRow("switch mode hot key") << QStringList { u"tools"_s, u"hotkeyItem"_s }
                                             << QStringList { tools, u"hotKeyFragment"_s } << u"hotKeyRow2"_s
                                             << u"hotKeyRecorder"_s;
        QTest::newRow("backup, bind") << QStringList { u"tools"_s, u"backupItem"_s }
                                      << QStringList { tools, u"backupAndRecovery"_s } << u"bindWebDAV"_s
                                      << u"webDavForm"_s;
    }
    void aDialogDarkensTheSheetUnderIt()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, bodies);
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        QVERIFY2(signedIn, "not signed in");
        openSheets(steps, bodies);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* sheet = openSheets().constLast();
        const QRectF surface = sheet->findChild<QQuickItem*>(u"sheetSurface"_s)->mapRectToScene(
            QRectF(0, 0, sheet->findChild<QQuickItem*>(u"sheetSurface"_s)->width(), sheet->height()));
        // A plain spot of the sheet's surface at its lower leading corner, away from its rows'
        // texts and its button, and one of the page beside every sheet.
        const QPoint onSheet = QPoint(int(surface.left()) + 8, int(surface.bottom()) - 8);
        const QPoint onPage(40, window->height() - 40);
        QVERIFY(QTest::qWaitFor([&] { return atRest() && orvtest::windowQuiet(window); }, kWait));
        const QImage before = window->grabWindow();
        QVERIFY(press(opener));
        QVERIFY(openDialog(dialog));
        QVERIFY(QTest::qWaitFor([&] { return atRest() && orvtest::windowQuiet(window); }, kWait));
        const QImage over = window->grabWindow();
        screenshot(u"dialog-over-sheet-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u','));
        // Black at 38 % over the sheet; the page, darkened by the sheets already, stays as it was.
        const QColor sheetBefore = meanColour(before, onSheet);
        const QColor sheetOver = meanColour(over, onSheet);
        QVERIFY2(qAbs(sheetOver.red() - sheetBefore.red() * 0.62) < 6 && qAbs(sheetOver.blue() - sheetBefore.blue() * 0.62) < 6,
            qPrintable(u"the dialog darkens the sheet from %1 to %2"_s.arg(sheetBefore.name(), sheetOver.name())));
        const QColor pageBefore = meanColour(before, onPage);
        const QColor pageOver = meanColour(over, onPage);
        QVERIFY2(orvtest::colourDistance(pageBefore, pageOver) <= 6,
            qPrintable(u"the dialog darkens the page beside from %1 to %2"_s.arg(pageBefore.name(), pageOver.name())));

        QTest::mouseClick(window, Qt::LeftButton, {}, onSheet);
        QVERIFY2(QTest::qWaitFor([&] { return dialogGone(); }, kWait), "a click on the darkened sheet left the dialog open");
        QVERIFY(QTest::qWaitFor([&] { return atRest(); }, kWait));
        QCOMPARE(openSheets().size(), bodies.size());
        QVERIFY(onTopSheet(bodies.constLast()));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_WindowLayers test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_WindowLayers.moc"
