// The whole client's window as it draws without a GPU (Qt Quick's software renderer, which the
// client picks here) and as a screen reader reads it, against the demo panel: the plan cards and
// the payment code's header keep their rounded corners; every control a user can operate on the
// sign-in page, the plan detail page, the tools page and the node sheet carries the catalog's
// name in English and in Chinese, the price options name the price they show after a coupon.
// One client runs the whole class: each check is a test function of its own, so a failing one
// leaves the others to report, and each starts from the home screen in the language it names.
#include "app/PagePorts.h"
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "support/AccessibleWalk.h"
#include "support/BuildPath.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"

#include "app/Providers.h"
#include "bridge/ClashService.h"
#include "l10n/AppLocalizations.h"
#include "widgets/KitText.h"
#include "widgets/grid/Grid.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

// A generous bound for a loaded machine; never a timing check.
const auto kWait = orv::test::scaledLimit(30000);

// Every text of the catalog in the current language, and the kit's own names of its standard
// controls (back, close, dismiss) in that language.
QSet<QString> catalogTexts()
{
    QSet<QString> out;
    const AppLocalizations& l = appLocalizations();
    for (const AppLocalizations::Accessor& accessor : AppLocalizations::accessors())
        out.insert((l.*accessor.get)());
    KitText* kit = KitText::instance();
    out << kit->back() << kit->close() << kit->dismiss();
    return out;
}

QString textOf(QQuickItem* item, const QString& name)
{
    QList<QQuickItem*> found;
    orvtest::collectItems(item, name, found);
    for (QQuickItem* one : found)
        if (one->isVisible())
            return one->property("text").toString();
    return {};
}

} // namespace

class tst_WindowLooks : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    // The home the client starts from, before it is made.
    bool prepare()
    {
        if (!startToolsAndPanel())
            return false;
        // The demo's own deployment, as scripts/run hands it to the client.
        QProcess script;
        script.start(u"bash"_s, { orv::buildPath(ORV_SCRIPTS "/demo-deployment"), QString::number(panel->port()) });
        if (!script.waitForFinished(orv::test::scaled(20000)) || script.exitCode() != 0)
            return false;
        const QJsonObject deployment = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
        return !deployment.isEmpty() && orvtest::useDeploymentOf(home, panel->base(), deployment)
            && orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort()));
    }

private:
    QQuickWindow* window = nullptr;
    bool signedIn = false;

    QQuickItem* waitVisible(const QString& name) { return orvtest::shownAtRest(window, name, kWait); }
    // Waits until the item stands still with its far corner inside the window.
    void waitStill(QQuickItem* item)
    {
        const QPointer<QQuickItem> held(item);
        const auto inside = [&] {
            const QPointF corner = item->mapToScene(QPointF(item->width(), item->height()));
            return QRectF(0, 0, window->width() + 0.5, window->height() + 0.5).contains(corner);
        };
        QVERIFY(QTest::qWaitFor([&] { return !held || (orvtest::itemStill(window, held) && inside()); }, kWait));
    }
    // Clicks the item once it shows; false when it never did.
    bool clickShown(const QString& name)
    {
        QQuickItem* item = waitVisible(name);
        if (item)
            clickItem(window, item);
        return item != nullptr;
    }

    // The operable controls inside `area` whose name is not what the window shows in the
    // current language: a catalog text, or for the controls that show data, `expected`'s answer.
    QStringList misnamed(QQuickItem* area, const std::function<std::optional<QString>(QQuickItem*)>& expected = {})
    {
        const QSet<QString> catalog = catalogTexts();
        QStringList out;
        int seen = 0;
        for (const orvtest::NamedControl& control : orvtest::operableControls(window)) {
            auto* item = qobject_cast<QQuickItem*>(control.object.data());
            // Items of a pop-up stand in the overlay: they belong to the area that opened them.
            if (!item || !(area == item || area->isAncestorOf(item) || item->window() != area->window()))
                continue;
            if (item->window() != area->window())
                continue;
            ++seen;
            const std::optional<QString> wanted = expected ? expected(item) : std::nullopt;
            if (wanted ? control.name != *wanted : !catalog.contains(control.name))
                out << control.where() + u": \""_s + control.name + u'"'
                        + (wanted ? u" wanted \""_s + *wanted + u'"' : QString());
        }
        if (seen == 0)
            out << u"no operable control in "_s + area->objectName();
        return out;
    }

    // The tools page, in its side sheet from the account page's tools button.
    QQuickItem* openTools()
    {
        if (!clickShown(u"destination-profile"_s))
            return nullptr;
        QQuickItem* button = waitVisible(u"toolsButton"_s);
        QQuickItem* list = visibleItem(window, u"profileList"_s);
        if (!button || !list)
            return nullptr;
        // Scrolled into view as a user would.
        const qreal y = button->mapToItem(list, QPointF(0, 0)).y();
        const qreal maxY = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
        list->setProperty("contentY", std::clamp<qreal>(list->property("contentY").toReal() + y - 80, 0, maxY));
        // The page slides in: the button is pressed once it stands still inside the window.
        waitStill(button);
        clickItem(window, button);
        QQuickItem* page = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                page = visibleItem(window, u"toolsFragment"_s, [this](QQuickItem* item) {
                    QQuickItem* sheet = visibleItem(window, u"sideSheet"_s);
                    return sheet && sheet->isAncestorOf(item);
                });
                return page && orvtest::navigatorSettled(window);
            },
            kWait);
        // The sheet slides in; a screen reader reads it once it is inside the window.
        if (page)
            waitStill(page);
        return page;
    }
    // A tap beside the side sheet closes it.
    void closeSideSheet()
    {
        QQuickItem* barrier = waitVisible(u"barrier"_s);
        QVERIFY(barrier);
        QTest::mouseClick(
            window, Qt::LeftButton, {}, barrier->mapToScene(QPointF(40, barrier->height() / 2)).toPoint());
        QVERIFY(QTest::qWaitFor(
            [&] { return !visibleItem(window, u"sideSheet"_s) && orvtest::navigatorSettled(window); }, kWait));
    }

    // The language as a user picks it on the tools page.
    void chooseLanguageOnTools(const QString& shown)
    {
        QVERIFY(openTools());
        QQuickItem* row = waitVisible(u"localeItem"_s);
        QVERIFY(row);
        clickItem(window, row);
        QQuickItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QQuickItem* candidate : orvtest::quickItems(window, u"optionEntry"_s))
                    if (candidate->isVisible() && candidate->property("label").toString() == shown)
                        return (entry = candidate) != nullptr;
                return false;
            },
            kWait));
        clickItem(window, entry);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"optionEntry"_s) == nullptr; }, kWait));
        // The open tools sheet's title follows the language just chosen.
        QQuickItem* title = nullptr;
        const QString wanted = appLocalizations().tools() + appLocalizations().settings();
        const bool retitled = QTest::qWaitFor(
            [&] {
                title = visibleItem(window, u"scaffoldTitle"_s, [this](QQuickItem* item) {
                    QQuickItem* sheet = visibleItem(window, u"sideSheet"_s);
                    return sheet && sheet->isAncestorOf(item);
                });
                return title && title->property("text").toString() == wanted;
            },
            kWait);
        if (!retitled) {
            saveScreenshot(u"tools-after-switch-to-"_s + AppLocalizations::defaultLocale());
            QFAIL(qPrintable(u"the tools sheet is titled \""_s
                + (title ? title->property("text").toString() : QString()) + u"\", not \""_s + wanted + u'"'));
        }
        saveScreenshot(u"tools-after-switch-to-"_s + AppLocalizations::defaultLocale());
        closeSideSheet();
    }

    void saveScreenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_LOOKS_SCREENSHOTS));
        QDir().mkpath(dir);
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(name + u".png"_s)));
    }

    // In a right-to-left language the window mirrors: the rail stands at the right edge, a row's
    // icon at its right end with its title to the left of it; back in English they turn round.
    void checkDirection(bool rightToLeft)
    {
        QVERIFY(clickShown(u"destination-dashboard"_s));
        QQuickItem* rail = waitVisible(u"destination-dashboard"_s);
        QVERIFY(rail);
        waitStill(rail);
        const qreal railX = rail->mapToScene(QPointF(rail->width() / 2, 0)).x();
        QVERIFY2(rightToLeft == (railX > window->width() / 2.0), qPrintable(u"the rail at x %1"_s.arg(railX)));
        // The outbound-mode tile's header glyph points along the reading direction.
        QQuickItem* outbound = waitVisible(u"outboundModeTile"_s);
        QVERIFY(outbound);
        QCOMPARE(outbound->property("headerMirrored").toBool(), rightToLeft);
        // The traffic tile's legend stands beside its chart, on the side the text runs to.
        QQuickItem* donut = waitVisible(u"trafficDonut"_s);
        QQuickItem* legend = visibleItem(window, u"trafficLegend"_s);
        QVERIFY(donut && legend);
        const QRectF chart = donut->mapRectToScene(QRectF(0, 0, donut->width(), donut->height()));
        const QRectF key = legend->mapRectToScene(QRectF(0, 0, legend->width(), legend->height()));
        QVERIFY2(rightToLeft ? key.right() <= chart.left() : key.left() >= chart.right(),
            qPrintable(u"legend %1..%2, chart %3..%4"_s.arg(key.left())
                           .arg(key.right())
                           .arg(chart.left())
                           .arg(chart.right())));
        // The grid's first tile stands at the edge the text starts from.
        QQuickItem* grid = waitVisible(u"dashboardGrid"_s);
        Grid* columns = grid ? grid->findChild<Grid*>() : nullptr;
        QVERIFY(columns);
        const QList<QQuickItem*> tiles = columns->layoutChildren();
        QVERIFY(tiles.size() >= 2);
        const auto firstTileX = [&] { return tiles.first()->mapToScene(QPointF(tiles.first()->width() / 2, 0)).x(); };
        const qreal middle = columns->mapToScene(QPointF(columns->width() / 2, 0)).x();
        QVERIFY2(QTest::qWaitFor([&] { return rightToLeft == (firstTileX() > middle); }, kWait),
            qPrintable(u"the first tile at x %1, the grid's middle at x %2"_s.arg(firstTileX()).arg(middle)));
        // The heading over the grid starts at the same edge.
        QQuickItem* heading = visibleItem(window, u"featureHeading"_s);
        QVERIFY(heading && !heading->childItems().isEmpty());
        QQuickItem* headingIcon = heading->childItems().first();
        const qreal headingX = headingIcon->mapToScene(QPointF(headingIcon->width() / 2, 0)).x();
        QVERIFY2(rightToLeft == (headingX > middle), qPrintable(u"the heading's icon at x %1"_s.arg(headingX)));
        // The dashboard's tiles fade in: the picture waits until the window stops drawing.
        QVERIFY2(orvtest::windowQuiet(window), "the dashboard kept drawing");
        saveScreenshot(rightToLeft ? u"dashboard-right-to-left"_s : u"dashboard-left-to-right"_s);

        QQuickItem* tools = openTools();
        QVERIFY(tools);
        QQuickItem* row = visibleItem(window, u"themeItem"_s);
        QVERIFY(row);
        QList<QQuickItem*> titles;
        orvtest::collectItems(row, u"listItemTitle"_s, titles);
        QVERIFY(!titles.isEmpty());
        // The row's first item is its leading icon.
        QQuickItem* content = row->property("contentItem").value<QQuickItem*>();
        QVERIFY(content && !content->childItems().isEmpty());
        QQuickItem* icon = content->childItems().first();
        const qreal iconX = icon->mapToScene(QPointF(icon->width() / 2, 0)).x();
        const qreal titleX = titles.first()->mapToScene(QPointF(0, 0)).x();
        QVERIFY2(rightToLeft == (iconX > titleX), qPrintable(u"icon at x %1, title at x %2"_s.arg(iconX).arg(titleX)));
        // Side sheets stand at the right edge in either direction.
        const qreal sheetX = tools->mapToScene(QPointF(tools->width() / 2, 0)).x();
        QVERIFY2(sheetX > window->width() / 2.0, qPrintable(u"the sheet at x %1"_s.arg(sheetX)));
        closeSideSheet();
    }

    void checkSignInPage(const QString& password)
    {
        QQuickItem* page = waitVisible(u"loginPage"_s);
        QVERIFY(page);
        QQuickItem* field = waitVisible(u"passwordFieldInput"_s);
        QVERIFY(field);
        QAccessibleInterface* named = QAccessible::queryAccessibleInterface(field);
        QVERIFY(named);
        QCOMPARE(named->text(QAccessible::Name), password);
        const QStringList wrong = misnamed(page);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
    }

    void checkToolsPage()
    {
        QQuickItem* page = openTools();
        QVERIFY(page);
        const QStringList wrong = misnamed(page);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
        // One control per row: the row itself, nothing unnamed beside it.
        QHash<QQuickItem*, int> perRow;
        for (const orvtest::NamedControl& control : orvtest::operableControls(window)) {
            auto* item = qobject_cast<QQuickItem*>(control.object.data());
            if (!item || !page->isAncestorOf(item))
                continue;
            QQuickItem* row = item;
            while (row && row->metaObject()->indexOfProperty("kind") < 0)
                row = row->parentItem();
            QVERIFY2(row, qPrintable(control.where()));
            ++perRow[row];
        }
        QVERIFY(perRow.size() >= 6);
        for (auto it = perRow.cbegin(); it != perRow.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()->objectName()));

        // The hairlines between the rows run the sheet's whole width, above opening rows too.
        const QImage grab = window->grabWindow();
        int lines = 0;
        for (QQuickItem* line : orvtest::quickItems(window, u"rowDivider"_s)) {
            if (!line->isVisible() || !page->isAncestorOf(line))
                continue;
            ++lines;
            const QColor colour = line->property("color").value<QColor>();
            for (const qreal x : { line->width() * 0.05, line->width() * 0.5, line->width() * 0.95 }) {
                const QPoint at = line->mapToScene(QPointF(x, line->height() / 2)).toPoint();
                QVERIFY2(orvtest::colourDistance(grab.pixelColor(at), colour) < 40,
                    qPrintable(u"the line at %1,%2 is %3"_s.arg(at.x()).arg(at.y()).arg(grab.pixelColor(at).name())));
            }
        }
        QVERIFY(lines >= 6);
        closeSideSheet();
    }

    // The backup page's title, cut in its side sheet (in Russian it is long), shows whole in a
    // tooltip under the pointer.
    void checkCutTitle()
    {
        const QString backup = appLocalizations().backupAndRecovery();
        QQuickItem* tools = openTools();
        QVERIFY(tools);
        QQuickItem* row = visibleItem(window, u"backupItem"_s);
        QVERIFY(row);
        clickItem(window, row);
        QQuickItem* title = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                title = visibleItem(window, u"scaffoldTitle"_s,
                    [&backup](QQuickItem* item) { return item->property("text").toString() == backup; });
                return title && title->property("overflowing").toBool();
            },
            kWait));
        waitStill(title);
        QObject* tip = nullptr;
        for (QObject* child : title->children())
            if (child->inherits("QQuickToolTip"))
                tip = child;
        QVERIFY(tip);
        QVERIFY(!tip->property("visible").toBool());
        QTest::mouseMove(window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
        QVERIFY(QTest::qWaitFor([&] { return tip->property("visible").toBool(); }, kWait));
        QCOMPARE(tip->property("text").toString(), backup);
        QTest::mouseMove(window, QPoint(10, 10));
        // Both sheets closed by their close buttons, the top one first.
        while (shownSheets().size() > 0) {
            closeTopSheetByButton();
            if (QTest::currentTestFailed())
                return;
        }
    }

    QList<QQuickItem*> shownSheets()
    {
        QList<QQuickItem*> out;
        for (QQuickItem* sheet : orvtest::quickItems(window, u"sideSheet"_s))
            if (sheet->isVisible())
                out << sheet;
        return out;
    }
    void closeTopSheetByButton()
    {
        const qsizetype open = shownSheets().size();
        QQuickItem* close = nullptr;
        for (QQuickItem* button : orvtest::quickItems(window, u"sheetClose"_s))
            if (button->isVisible())
                close = button;
        QVERIFY(close);
        waitStill(close);
        clickItem(window, close);
        QVERIFY(
            QTest::qWaitFor([&] { return shownSheets().size() < open && orvtest::navigatorSettled(window); }, kWait));
    }
    // Opens a row of the open tools sheet; the sheet it opened, stood still.
    QQuickItem* openFromTools(const QString& row)
    {
        const qsizetype open = shownSheets().size();
        QQuickItem* item = waitVisible(row);
        if (!item)
            return nullptr;
        clickItem(window, item);
        if (!QTest::qWaitFor([&] { return shownSheets().size() > open && orvtest::navigatorSettled(window); }, kWait))
            return nullptr;
        QQuickItem* surface = nullptr;
        for (QQuickItem* each : orvtest::quickItems(window, u"sheetSurface"_s))
            if (shownSheets().constLast()->isAncestorOf(each))
                surface = each;
        if (surface)
            waitStill(surface);
        return surface;
    }

    // The pages the tools sheet opens cover it whole; the theme page names its colour tiles by
    // colour names of the catalog, the hotkey page's rows share no name with the rail's button.
    void checkToolsSubPages()
    {
        QQuickItem* tools = openTools();
        QVERIFY(tools);
        QQuickItem* toolsSurface = nullptr;
        for (QQuickItem* each : orvtest::quickItems(window, u"sheetSurface"_s))
            if (each->isAncestorOf(tools))
                toolsSurface = each;
        QVERIFY(toolsSurface);
        for (const QString& row :
            { u"backupItem"_s, u"hotkeyItem"_s, u"overrideItem"_s, u"settingItem"_s, u"themeItem"_s }) {
            QQuickItem* surface = openFromTools(row);
            QVERIFY2(surface, qPrintable(row));
            const QRectF below
                = toolsSurface->mapRectToScene(QRectF(0, 0, toolsSurface->width(), toolsSurface->height()));
            const QRectF above = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
            QVERIFY2(above.left() <= below.left() + 0.5,
                qPrintable(u"%1 leaves %2 px of the tools sheet"_s.arg(row).arg(above.left() - below.left())));
            if (row == u"settingItem"_s) {
                // The demo's deployment carries an access code: log capture asks for it.
                QQuickItem* logs = waitVisible(u"openLogsItem"_s);
                QVERIFY(logs);
                clickItem(window, logs);
                QVERIFY2(waitVisible(u"logPasswordDialog"_s), "log capture went on without the access code");
                QVERIFY(!stateProviders().appSetting.state().openLogs);
                QVERIFY(clickShown(u"logPasswordCancel"_s));
                QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"logPasswordDialog"_s); }, kWait));
            }
            if (row == u"themeItem"_s) {
                const QStringList wrong = misnamed(surface);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
            }
            if (row == u"hotkeyItem"_s) {
                QQuickItem* toggle = visibleItem(window, u"railLabelToggle"_s);
                QVERIFY(toggle);
                const QString railName = QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name);
                int rows = 0;
                for (const orvtest::NamedControl& control : orvtest::operableControls(window)) {
                    auto* item = qobject_cast<QQuickItem*>(control.object.data());
                    if (!item || !surface->isAncestorOf(item))
                        continue;
                    ++rows;
                    QVERIFY2(control.name != railName,
                        qPrintable(control.where() + u" is named as the rail's button: "_s + railName));
                }
                QVERIFY(rows > 0);
            }
            closeTopSheetByButton();
            if (QTest::currentTestFailed())
                return;
        }
        closeSideSheet();
    }

    void checkNodeSheet(const QString& latency)
    {
        QVERIFY(clickShown(u"destination-dashboard"_s));
        QQuickItem* selector = waitVisible(u"proxySelectorCard"_s);
        QVERIFY(selector);
        clickItem(window, selector);
        QQuickItem* sheet = waitVisible(u"nodeSheetBody"_s);
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"proxyCard"_s) != nullptr; }, kWait));
        QCOMPARE(visibleItem(window, u"latencyButton"_s)->property("label").toString(), latency);
        // The subscription button says what it does, not what it is doing, until it is pressed.
        QCOMPARE(visibleItem(window, u"renewButton"_s)->property("label").toString(),
            appLocalizations().refreshNodeSubscription());
        const QStringList wrong = misnamed(sheet, [](QQuickItem* item) -> std::optional<QString> {
            // A node card says the node's name, a group's tab the group's: names from the profile.
            if (item->objectName() == u"proxyCard"_s)
                return item->property("proxyName").toString();
            if (item->inherits("QQuickTabButton"))
                return item->property("text").toString();
            return std::nullopt;
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
        clickItem(window, visibleItem(window, u"closeSheetButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"nodeSheetBody"_s) == nullptr; }, kWait));
    }

    // The plans page: corners of every card are the page's colour under the software renderer,
    // the header's just inside them the plan's colour. Then the first plan's detail page.
    QQuickItem* openPlanDetail()
    {
        if (!clickShown(u"destination-plans"_s))
            return nullptr;
        QList<QQuickItem*> cards;
        [&] {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    cards.clear();
                    for (QQuickItem* card : orvtest::quickItems(window, u"planCard"_s))
                        if (card->isVisible() && card->width() > 0)
                            cards << card;
                    return cards.size() == 3 && orvtest::navigatorSettled(window);
                },
                kWait));
            for (QQuickItem* card : cards)
                QVERIFY(orvtest::itemStill(window, card)); // the page's entrance has ended
            const QImage grab = window->grabWindow();
            for (QQuickItem* card : cards) {
                const QColor page = orvtest::shownColor(grab, card, QPointF(-3, -3));
                const QColor header = card->property("cardColor").value<QColor>();
                const qreal w = card->width();
                const qreal h = card->height();
                for (const QPointF at : { QPointF(1, 1), QPointF(w - 2, 1), QPointF(1, h - 2), QPointF(w - 2, h - 2) })
                    QVERIFY2(orvtest::colourDistance(orvtest::shownColor(grab, card, at), page) < 30,
                        qPrintable(u"corner at %1,%2 is %3, the page %4"_s.arg(at.x()).arg(at.y()).arg(
                            orvtest::shownColor(grab, card, at).name(), page.name())));
                for (const QPointF at : { QPointF(9, 9), QPointF(w - 10, 9) })
                    QVERIFY2(orvtest::colourDistance(orvtest::shownColor(grab, card, at), header) < 30,
                        qPrintable(u"header at %1,%2"_s.arg(at.x()).arg(at.y())));
            }
        }();
        if (QTest::currentTestFailed())
            return nullptr;
        QList<QQuickItem*> buttons;
        orvtest::collectItems(cards.first(), u"planBuyButton"_s, buttons);
        clickItem(window, buttons.first());
        return waitVisible(u"planDetailPage"_s);
    }

    void checkPlanDetail(QQuickItem* page, const QString& coupon)
    {
        const auto shown = [](QQuickItem* item) -> std::optional<QString> {
            // A period says what its card shows: the period and the price to pay.
            if (item->objectName() == u"priceOption"_s || item->objectName() == u"resetOption"_s)
                return textOf(item, u"optionPeriod"_s) + u' ' + textOf(item, u"optionPrice"_s);
            return std::nullopt;
        };
        QStringList wrong = misnamed(page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
        if (coupon.isEmpty())
            return;
        // After a coupon the names follow the discounted prices.
        QQuickItem* field = visibleItem(window, u"couponField"_s);
        QVERIFY(orvtest::typeInto(window, field, coupon, kWait));
        clickItem(window, visibleItem(window, u"couponCheckButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"optionStruck"_s) != nullptr; }, kWait));
        for (QQuickItem* option : orvtest::quickItems(window, u"priceOption"_s)) {
            if (!option->isVisible())
                continue;
            QAccessibleInterface* named = QAccessible::queryAccessibleInterface(option);
            QVERIFY(named);
            const QString name = named->text(QAccessible::Name);
            QVERIFY2(!name.contains(textOf(option, u"optionStruck"_s)), qPrintable(name));
        }
        wrong = misnamed(page, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; "_s)));
    }
    void leavePlanDetail()
    {
        QQuickItem* back = visibleItem(window, u"backButton"_s,
            [this](QQuickItem* item) { return visibleItem(window, u"planDetailPage"_s)->isAncestorOf(item); });
        QVERIFY(back);
        clickItem(window, back);
        QVERIFY(QTest::qWaitFor(
            [&] { return !visibleItem(window, u"planDetailPage"_s) && orvtest::navigatorSettled(window); }, kWait));
    }

    // The language the check names, as a user picks it on the tools page when another shows.
    void useLanguage(const QString& language)
    {
        const auto current = [&] { return AppLocalizations::defaultLocale().startsWith(localeOf(language)); };
        if (current())
            return;
        chooseLanguageOnTools(language);
        QVERIFY(QTest::qWaitFor(current, kWait));
    }
    static QString localeOf(const QString& shown)
    {
        if (shown == u"中文简体"_s)
            return u"zh"_s;
        if (shown == u"فارسی"_s)
            return u"fa"_s;
        if (shown == u"Русский"_s)
            return u"ru"_s;
        return u"en"_s;
    }
    // Both languages, in the order that needs the fewest switches after the check before.
    void languageRows(bool englishFirst)
    {
        QTest::addColumn<QString>("language");
        const QString order[]
            = { englishFirst ? u"English"_s : u"中文简体"_s, englishFirst ? u"中文简体"_s : u"English"_s };
        for (const QString& language : order)
            QTest::newRow(language == u"English"_s ? "English" : "Chinese") << language;
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        window->resize(1100, 860);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 860; }, kWait));
    }
    // After sign-in every check starts on the home screen with nothing over it; a failed one may
    // have left a sheet or a page open, and gets a fresh home screen.
    void init()
    {
        if (!signedIn)
            return;
        const bool clear = visibleItem(window, u"homePage"_s) && !visibleItem(window, u"sideSheet"_s)
            && !visibleItem(window, u"nodeSheetBody"_s) && !visibleItem(window, u"planDetailPage"_s);
        if (!clear)
            composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"sideSheet"_s); },
            kWait));
    }

    // The sign-in page in English, then in Chinese from its language menu.
    void signInPageNamesItsControlsInEnglish() { checkSignInPage(u"Password"_s); }
    void signInPageNamesItsControlsInChinese()
    {
        QVERIFY(clickShown(u"languageButton"_s));
        // The menu's entries are named as they read, each language in its own script.
        QQuickItem* chinese = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QQuickItem* entry : orvtest::quickItems(window, u"languageEntry"_s)) {
                    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(entry);
                    if (entry->isVisible() && named && named->text(QAccessible::Name) == u"中文简体"_s)
                        chinese = entry;
                }
                return chinese != nullptr;
            },
            kWait));
        clickItem(window, chinese);
        QVERIFY(QTest::qWaitFor([&] { return appLocalizations().password() != u"Password"_s; }, kWait));
        checkSignInPage(appLocalizations().password());
    }
    // Every later check needs the home screen.
    void signsInToTheHomeScreen()
    {
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        signedIn = true;
    }

    void plansKeepTheirCornersAndTheDetailNamesItsPrices_data() { languageRows(false); }
    void plansKeepTheirCornersAndTheDetailNamesItsPrices()
    {
        QFETCH(QString, language);
        QVERIFY2(signedIn, "not signed in");
        useLanguage(language);
        QQuickItem* detail = openPlanDetail();
        QVERIFY(detail);
        checkPlanDetail(detail, {});
        if (!QTest::currentTestFailed())
            leavePlanDetail();
    }
    void toolsPageNamesItsRows_data() { languageRows(true); }
    void toolsPageNamesItsRows()
    {
        QFETCH(QString, language);
        QVERIFY2(signedIn, "not signed in");
        useLanguage(language);
        checkToolsPage();
    }
    void nodeSheetNamesItsControls_data() { languageRows(false); }
    void nodeSheetNamesItsControls()
    {
        QFETCH(QString, language);
        QVERIFY2(signedIn, "not signed in");
        useLanguage(language);
        checkNodeSheet(appLocalizations().latencyTest());
        if (language == u"English"_s)
            QCOMPARE(appLocalizations().latencyTest(), u"Latency test"_s);
    }
    void cutTitleShowsWholeInATooltip()
    {
        QVERIFY2(signedIn, "not signed in");
        // Russian: its backup title is long enough to be cut in the sheet.
        useLanguage(u"Русский"_s);
        checkCutTitle();
    }
    void toolsSubPagesCoverTheToolsSheet()
    {
        QVERIFY2(signedIn, "not signed in");
        useLanguage(u"English"_s);
        checkToolsSubPages();
    }
    // In Persian, written right to left, the window mirrors; in Russian and English it turns back.
    void windowMirrorsWhileWrittenRightToLeft_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("English") << u"English"_s << false;
        QTest::newRow("Persian") << u"فارسی"_s << true;
        QTest::newRow("Russian") << u"Русский"_s << false;
    }
    void windowMirrorsWhileWrittenRightToLeft()
    {
        QFETCH(QString, language);
        QFETCH(bool, rightToLeft);
        QVERIFY2(signedIn, "not signed in");
        useLanguage(language);
        checkDirection(rightToLeft);
    }
    void priceNamesFollowACoupon()
    {
        QVERIFY2(signedIn, "not signed in");
        useLanguage(u"English"_s);
        QQuickItem* detail = openPlanDetail();
        QVERIFY(detail);
        checkPlanDetail(detail, u"SAVE10"_s);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_WindowLooks test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_WindowLooks.moc"
