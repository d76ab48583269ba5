// The details of the whole client's window a user meets, in a desktop session of its own
// (tests/support/own-session) against the demo panel, at a wide (1280) and a narrow (420) window:
// the sign-in and register fields mirror whole in Persian, each icon, button and the typed text
// in a place of its own, and the sign-in page's menus stay readable on what lies under them;
// the texts named below fit in English, Chinese and Persian (shrunk, wrapped or whole, never
// cut); and the rows a screen reader reads once each, as what they are. One client runs the
// class; every check starts from the page it names, in the language it names.
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/DesktopSession.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "shell/Composition.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::AtSpiNode;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

// A generous bound for a loaded machine; never a timing check.
const auto kWait = orv::test::scaledLimit(30000);

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF& r)
{
    return u"%1..%2 × %3..%4"_s.arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
}

// Where a text item's letters stand across its width, in the scene: its alignment (mirrored in a
// mirrored window) places its longest line.
QRectF paintedRect(const QQuickItem* text)
{
    const qreal painted = std::min<qreal>(text->property("contentWidth").toReal(), text->width());
    const int align = text->property("effectiveHorizontalAlignment").toInt();
    const qreal left = text->property("leftPadding").toReal();
    const qreal right = text->property("rightPadding").toReal();
    const qreal room = text->width() - left - right;
    qreal x = left;
    if (align & Qt::AlignRight)
        x = left + room - painted;
    else if (align & Qt::AlignHCenter)
        x = left + (room - painted) / 2;
    return text->mapRectToScene(QRectF(x, 0, painted, text->height()));
}

// The visible text items inside `area` that cut their text.
QStringList cutTexts(QQuickItem* area)
{
    QStringList out;
    QList<QQuickItem*> items{area};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (!item->isVisible() || item->opacity() == 0)
            continue;
        items << item->childItems();
        if (item->inherits("QQuickText") && item->property("truncated").toBool())
            out << u"\""_s + item->property("text").toString() + u"\" (" + item->objectName() + u") in "_s
                    + describe(sceneRect(item));
    }
    return out;
}

} // namespace

class tst_WindowDetails : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    bool prepare()
    {
        // The panel offers a newer version: the update dialog is one of the details.
        if (!orvtest::ownSession() || !startToolsAndPanel({u"--offer-update"_s}))
            return false;
        // The demo's own deployment, as scripts/run hands it to the client.
        QProcess script;
        script.start(u"bash"_s, {orv::buildPath(ORV_SCRIPTS "/demo-deployment"), QString::number(panel->port())});
        if (!script.waitForFinished(orv::test::scaled(20000)) || script.exitCode() != 0)
            return false;
        const QJsonObject deployment = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
        // The catalogue as a panel may send it: a plan without a device limit, whose card says
        // so in words, and a feature line longer than the card.
        try {
            panel->fault(catalogueWithAnOpenPlan());
        } catch (...) {
            return false;
        }
        return !deployment.isEmpty() && orvtest::useDeploymentOf(home, panel->base(), deployment)
            && orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort()));
    }

private:
    static Json catalogueWithAnOpenPlan()
    {
        Json openPlan = {{"id", 1}, {"group_id", 1}, {"transfer_enable", 100}, {"device_limit", nullptr},
            {"name", "Starter"}, {"speed_limit", nullptr}, {"show", 1}, {"sort", 1}, {"renew", 1}, {"month_price", 1000},
            {"reset_traffic_method", nullptr}, {"capacity_limit", nullptr}, {"created_at", 1700000000},
            {"updated_at", 1700000000}};
        for (const char* key : {"quarter_price", "half_year_price", "year_price", "two_year_price", "three_year_price",
                                "onetime_price", "reset_price"})
            openPlan[key] = nullptr;
        openPlan["content"] = Json::array({{{"feature", "100 GB of fast traffic every month on every node we run"}, {"support", true}},
                                           {{"feature", "Dedicated support"}, {"support", false}}})
                                  .dump();
        return {{"path", "/api/v1/user/plan/fetch"}, {"status", 200}, {"body", {{"data", Json::array({openPlan})}}}};
    }

    QQuickWindow* window = nullptr;
    bool signedIn = false;

    QQuickItem* waitVisible(const QString& name) { return orvtest::shownAtRest(window, name, kWait); }
    // Waits until the item shows and stands still.
    QQuickItem* waitStill(const QString& name)
    {
        QQuickItem* item = waitVisible(name);
        if (item && !QTest::qWaitFor([&] { return orvtest::itemStill(window, item); }, kWait))
            return nullptr;
        return item;
    }
    // Clicks the item once it shows and stands still; a window that changed its layout meanwhile
    // (a rail that became a bar) offers the item anew.
    bool clickShown(const QString& name)
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem* item = visibleItem(window, name);
                return item && orvtest::navigatorSettled(window) && orvtest::clickWhenStill(window, item);
            },
            kWait);
    }
    void saveScreenshot(const QString& name)
    {
        QVERIFY(orvtest::windowQuiet(window));
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_DETAIL_SCREENSHOTS));
        QDir().mkpath(dir);
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(name + u".png"_s)));
    }
    void useWidth(int width)
    {
        window->resize(width, 820);
        QVERIFY(QTest::qWaitFor([&] { return window->width() == width && window->height() == 820; }, kWait));
    }
    static QString localeOf(const QString& language)
    {
        return language == u"Persian"_s ? u"fa"_s : language == u"Chinese"_s ? u"zh_CN"_s : u"en"_s;
    }
    static bool rightToLeft(const QString& language) { return language == u"Persian"_s; }
    bool current(const QString& language) const
    {
        return AppLocalizations::defaultLocale().startsWith(localeOf(language).left(2));
    }

    // Signed out: the sign-in page in the language, picked from its language menu as a user does.
    void signInPageIn(const QString& language)
    {
        if (!visibleItem(window, u"loginPage"_s))
            composition->pagePorts()->replaceNamed(u"/login"_s);
        QVERIFY(waitStill(u"loginPage"_s));
        if (current(language))
            return;
        QVERIFY(clickShown(u"languageButton"_s));
        // Each language is named in its own script.
        const QString wanted = language == u"Persian"_s ? u"فارسی"_s : language == u"Chinese"_s ? u"中文简体"_s : u"English"_s;
        QQuickItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QQuickItem* each : orvtest::quickItems(window, u"languageEntry"_s)) {
                    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(each);
                    if (each->isVisible() && named && named->text(QAccessible::Name) == wanted)
                        entry = each;
                }
                return entry != nullptr && orvtest::itemStill(window, entry);
            },
            kWait));
        clickItem(window, entry);
        QVERIFY(QTest::qWaitFor([&] { return current(language) && !visibleItem(window, u"languageMenu"_s); }, kWait));
    }
    // Signed in: the language as the menus write it (the tools page's language row and the
    // sign-in page's menu are walked by their own tests).
    void signedInIn(const QString& language)
    {
        QVERIFY2(signedIn, "not signed in");
        if (current(language))
            return;
        const QString locale = localeOf(language);
        stateProviders().appSetting.updateState([&](AppSettingProps a) {
            a.locale = locale;
            return a;
        });
        QVERIFY(QTest::qWaitFor([&] { return current(language); }, kWait));
    }

    // The topmost side sheet holding an item of this name, once it has slid in.
    QQuickItem* sheetWith(const QString& name)
    {
        QQuickItem* sheet = nullptr;
        const bool atRest = QTest::qWaitFor(
            [&] {
                QQuickItem* inner = visibleItem(window, name);
                sheet = inner;
                while (sheet && sheet->objectName() != u"sideSheet")
                    sheet = sheet->parentItem();
                return sheet && orvtest::itemStill(window, inner) && orvtest::sheetsAtRest(window);
            },
            kWait);
        return atRest ? sheet : nullptr;
    }
    // The tools page, in its side sheet from the account page's tools button.
    QQuickItem* openTools()
    {
        if (!clickShown(u"destination-profile"_s) || !clickShown(u"toolsButton"_s))
            return nullptr;
        return sheetWith(u"toolsFragment"_s);
    }
    // Signed in, in a wide window: the tools sheet in the language.
    QQuickItem* toolsIn(const QString& language)
    {
        signedInIn(language);
        useWidth(1280);
        return openTools();
    }
    // The application's settings, from the tools sheet.
    QQuickItem* applicationSettings(QQuickItem* tools)
    {
        return tools && openRow(tools, u"settingItem"_s) ? sheetWith(u"openLogsItem"_s) : nullptr;
    }
    // A row of the topmost sheet, pressed once it stands still.
    bool openRow(QQuickItem* sheet, const QString& row)
    {
        QQuickItem* item = visibleItem(window, row, [&](QQuickItem* each) { return sheet->isAncestorOf(each); });
        return item && orvtest::clickWhenStill(window, item);
    }
    // The nodes a screen reader reaches by name among those showing, leaving out the labels that
    // are the text of a control.
    QList<AtSpiNode> shownNamed(const QString& name)
    {
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        if (tree.isEmpty())
            qWarning() << failure;
        QList<AtSpiNode> out;
        for (const AtSpiNode& node : tree)
            if (node.showing() && node.name == name && node.role != u"label")
                out << node;
        return out;
    }
    // Every name reads once, in the role given.
    void expectReadOnce(const QStringList& names, const QString& role)
    {
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const QList<AtSpiNode> found = shownNamed(name);
            QStringList seen;
            for (const AtSpiNode& node : found)
                seen << node.text();
            QVERIFY2(found.size() == 1 && found.front().role == role,
                qPrintable(u"\""_s + name + u"\" reads as: "_s + seen.join(u"; "_s)));
        }
    }

    static void languageAndWidthRows()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        for (const QString& language : {u"English"_s, u"Chinese"_s, u"Persian"_s})
            for (const int width : {1280, 420})
                QTest::addRow("%s %d", qPrintable(language), width) << language << width;
    }

    // One sign-in field of the page: its leading icon, its trailing part and the room its text
    // takes stand apart, each at the edge the language puts it, and its label starts where the
    // language reads from.
    void checkFieldMirrored(const QString& name, bool mirrored)
    {
        QQuickItem* field = visibleItem(window, name);
        QVERIFY2(field, qPrintable(name));
        QQuickItem* icon = visibleItem(window, name + u"Icon"_s);
        QQuickItem* input = visibleItem(window, name + u"Input"_s);
        QVERIFY2(icon && input, qPrintable(name));
        QQuickItem* trailing = visibleItem(window, name + u"Trailing"_s);
        if (!trailing) {
            // The part standing in for the eye: the domain picker, the code button.
            for (const QString& part : {u"suffixDropDown"_s, u"codeButton"_s}) {
                QQuickItem* shown = visibleItem(window, part);
                if (shown && field->isAncestorOf(shown))
                    trailing = shown;
            }
        }
        const QRectF box = sceneRect(input);
        const QRectF text = input->mapRectToScene(QRectF(input->property("leftPadding").toReal(), 0,
            input->width() - input->property("leftPadding").toReal() - input->property("rightPadding").toReal(),
            input->height()));
        const QRectF lead = sceneRect(icon);
        QVERIFY2(text.width() > 40, qPrintable(name + u": the text has "_s + describe(text)));
        QVERIFY2(!lead.intersects(text), qPrintable(name + u": icon "_s + describe(lead) + u", text " + describe(text)));
        QVERIFY2(mirrored == (lead.center().x() > box.center().x()),
            qPrintable(name + u": icon "_s + describe(lead) + u" in " + describe(box)));
        if (trailing) {
            const QRectF end = sceneRect(trailing);
            QVERIFY2(end.width() > 20, qPrintable(name + u": the trailing part "_s + describe(end)));
            QVERIFY2(!end.intersects(lead) && !end.intersects(text),
                qPrintable(name + u": trailing "_s + describe(end) + u", icon " + describe(lead) + u", text "
                    + describe(text)));
            QVERIFY2(mirrored == (end.center().x() < box.center().x()),
                qPrintable(name + u": trailing "_s + describe(end) + u" in " + describe(box)));
        }
        if (QQuickItem* label = visibleItem(window, name + u"Label"_s)) {
            const QRectF letters = paintedRect(label);
            QVERIFY2(mirrored ? letters.right() > box.right() - 24 : letters.left() < box.left() + 24,
                qPrintable(name + u": the label's letters "_s + describe(letters) + u" over " + describe(box)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
    }
    void init()
    {
        if (signedIn) {
            const bool clear = visibleItem(window, u"homePage"_s) && !visibleItem(window, u"sideSheet"_s)
                && !visibleItem(window, u"dialogLayer"_s) && orvtest::navigatorDepth(window) <= 1;
            if (!clear)
                composition->pagePorts()->replaceNamed(u"/home"_s);
            QVERIFY(QTest::qWaitFor(
                [&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"sideSheet"_s); }, kWait));
        }
    }

    // Signed out: the sign-in and register pages' fields, in English and Persian, wide and narrow.
    void accountFieldsMirrorWhole_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        for (const QString& language : {u"English"_s, u"Persian"_s})
            for (const int width : {1280, 420})
                for (const QString& page : {u"loginPage"_s, u"registerPage"_s})
                    QTest::addRow("%s %s %d", qPrintable(page), qPrintable(language), width) << page << language << width;
    }
    void accountFieldsMirrorWhole()
    {
        QFETCH(QString, page);
        QFETCH(QString, language);
        QFETCH(int, width);
        useWidth(width);
        signInPageIn(language);
        if (page == u"registerPage"_s)
            QVERIFY(clickShown(u"registerLink"_s));
        QQuickItem* shown = waitStill(page);
        QVERIFY(shown);
        QVERIFY(orvtest::windowQuiet(window));
        saveScreenshot(page + u'-' + language + u'-' + QString::number(width));
        const bool mirrored = rightToLeft(language);
        if (page == u"loginPage"_s) {
            for (const QString& field : {u"emailField"_s, u"passwordField"_s})
                checkFieldMirrored(field, mirrored);
            // The menus at the edge the language reads from, white on a shade that shows them.
            QQuickItem* row = visibleItem(window, u"selectorRow"_s);
            QVERIFY(row);
            const QRectF menus = sceneRect(row);
            QVERIFY2(mirrored == (menus.center().x() > width / 2.0), qPrintable(describe(menus)));
            const QImage grab = window->grabWindow();
            const QPointF beside = mirrored ? QPointF(menus.left() - 6, menus.center().y())
                                            : QPointF(menus.right() + 6, menus.center().y());
            const int lightness = grab.pixelColor(beside.toPoint()).lightness();
            QVERIFY2(lightness < 200, qPrintable(u"beside the menus the page has lightness %1"_s.arg(lightness)));
        } else {
            QVERIFY2(visibleItem(window, u"suffixDropDown"_s), "no domain picker");
            for (const QString& field : {u"registerEmailField"_s, u"registerPasswordField"_s, u"inviteCodeField"_s})
                checkFieldMirrored(field, mirrored);
            // The back arrow stands at the edge the language reads from.
            QQuickItem* back = visibleItem(window, u"backButton"_s);
            QVERIFY(back);
            QVERIFY2(mirrored == (sceneRect(back).center().x() > width / 2.0), qPrintable(describe(sceneRect(back))));
            clickItem(window, back);
            QVERIFY(waitStill(u"loginPage"_s));
        }
    }

    // Signed out: the register page's hints, wide and narrow, in the three languages.
    void registerHintsFit_data() { languageAndWidthRows(); }
    void registerHintsFit()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        useWidth(width);
        signInPageIn(language);
        QVERIFY(clickShown(u"registerLink"_s));
        QQuickItem* page = waitStill(u"registerPage"_s);
        QVERIFY(page);
        saveScreenshot(u"register-hints-"_s + language + u'-' + QString::number(width));
        const QStringList cut = cutTexts(page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
        clickItem(window, visibleItem(window, u"backButton"_s));
        QVERIFY(waitStill(u"loginPage"_s));
    }

    // Every later check needs the home screen.
    void signsIn()
    {
        useWidth(1280);
        signInPageIn(u"English"_s);
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        signedIn = true;
    }

    // Signed in: the plans page's cards, wide and narrow, in the three languages: nothing cut, a
    // cell's value under its label's start, a feature's line beside its icon.
    void planCardsFit_data() { languageAndWidthRows(); }
    void planCardsFit()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        signedInIn(language);
        useWidth(width);
        QVERIFY(clickShown(u"destination-plans"_s));
        QList<QQuickItem*> cards;
        const bool listed = QTest::qWaitFor(
            [&] {
                cards.clear();
                for (QQuickItem* card : orvtest::quickItems(window, u"planCard"_s))
                    if (card->isVisible() && card->width() > 0)
                        cards << card;
                return !cards.isEmpty() && orvtest::navigatorSettled(window) && orvtest::itemStill(window, cards.first());
            },
            kWait);
        if (!listed)
            saveScreenshot(u"plans-unlisted-"_s + language + u'-' + QString::number(width));
        QVERIFY2(listed, "no plan card came");
        saveScreenshot(u"plans-"_s + language + u'-' + QString::number(width));
        const bool mirrored = rightToLeft(language);
        int features = 0;
        for (QQuickItem* card : cards) {
            const QStringList cut = cutTexts(card);
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
            for (const QString& name : {u"planTraffic"_s, u"planDevices"_s}) {
                QList<QQuickItem*> values;
                orvtest::collectItems(card, name, values);
                QVERIFY2(values.size() == 1, qPrintable(name));
                QQuickItem* value = values.first();
                // The label stands above the value in the same column.
                QQuickItem* label = value->parentItem()->childItems().first();
                const QRectF valueLetters = paintedRect(value);
                const QRectF labelLetters = paintedRect(label);
                const qreal apart = mirrored ? std::abs(valueLetters.right() - labelLetters.right())
                                             : std::abs(valueLetters.left() - labelLetters.left());
                QVERIFY2(apart < 2, qPrintable(name + u": value "_s + describe(valueLetters) + u", label "
                    + describe(labelLetters)));
            }
            QList<QQuickItem*> lines;
            orvtest::collectItems(card, u"planFeature"_s, lines);
            for (QQuickItem* line : lines) {
                if (!line->isVisible())
                    continue;
                ++features;
                QQuickItem* icon = line->parentItem()->childItems().first();
                const QRectF mark = sceneRect(icon);
                const QRectF letters = paintedRect(line);
                const qreal gap = mirrored ? mark.left() - letters.right() : letters.left() - mark.right();
                QVERIFY2(gap >= 0 && gap < 12, qPrintable(line->property("text").toString() + u": icon "_s
                    + describe(mark) + u", letters " + describe(letters)));
            }
        }
        QVERIFY2(features > 0, "no plan lists its features");
    }

    // Signed in, in a wide window: the theme sheet's modes and a sheet's switches keep off the
    // sheet's edges in the three languages.
    void sheetsKeepTheirInsets_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& language : {u"English"_s, u"Chinese"_s, u"Persian"_s})
            QTest::newRow(qPrintable(language)) << language;
    }
    void sheetsKeepTheirInsets()
    {
        QFETCH(QString, language);
        QQuickItem* tools = toolsIn(language);
        QVERIFY(tools);
        QVERIFY(openRow(tools, u"themeItem"_s));
        QQuickItem* theme = sheetWith(u"themeFragment"_s);
        QVERIFY(theme);
        saveScreenshot(u"theme-"_s + language);
        const QRectF sheet = sceneRect(theme);
        for (int mode = 0; mode < 3; ++mode) {
            QQuickItem* card = visibleItem(window, u"themeMode"_s + QString::number(mode));
            QVERIFY(card);
            const QRectF box = sceneRect(card);
            QVERIFY2(box.left() >= sheet.left() + 15.5 && box.right() <= sheet.right() - 15.5,
                qPrintable(u"mode %1 at "_s.arg(mode) + describe(box) + u" in the sheet " + describe(sheet)));
        }
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"sideSheet"_s); }, kWait));
        QQuickItem* settings = applicationSettings(openTools());
        QVERIFY(settings);
        saveScreenshot(u"switches-"_s + language);
        const QRectF edge = sceneRect(settings);
        int switches = 0;
        QList<QQuickItem*> items{settings};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeLast();
            if (!item->isVisible())
                continue;
            items << item->childItems();
            if (!QString::fromLatin1(item->metaObject()->className()).startsWith(u"CommonSwitch"_s))
                continue;
            ++switches;
            QQuickItem* track = item->property("background").value<QQuickItem*>();
            QVERIFY(track);
            const QRectF drawn = sceneRect(track);
            const qreal inset = rightToLeft(language) ? drawn.left() - edge.left() : edge.right() - drawn.right();
            QVERIFY2(inset >= 11.5, qPrintable(u"a switch %1 px from the sheet's edge: "_s.arg(inset) + describe(drawn)));
        }
        QVERIFY2(switches > 0, "no switch in the sheet");
    }

    // Signed in: the log access code's label rests on the field's centre line while the field is
    // empty and unfocused, and its eye is named for what it does.
    void logAccessCodeField()
    {
        QQuickItem* settings = applicationSettings(toolsIn(u"English"_s));
        QVERIFY(settings);
        QVERIFY(openRow(settings, u"openLogsItem"_s));
        QQuickItem* dialog = waitStill(u"logPasswordDialog"_s);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::dialogEntered(dialog); }, kWait));
        QQuickItem* eye = visibleItem(window, u"logPasswordEye"_s);
        QVERIFY(eye);
        QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), AppLocalizations::messageByKey(u"action_view"_s));
        // The keys move on from the field, as Tab moves them.
        QQuickItem* field = visibleItem(window, u"logPasswordField"_s);
        QVERIFY(field);
        if (field->hasActiveFocus())
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return !field->hasActiveFocus(); }, kWait));
        QVERIFY(orvtest::windowQuiet(window));
        saveScreenshot(u"log-access-code"_s);
        QQuickItem* label = visibleItem(window, u"logPasswordLabel"_s);
        QVERIFY(label);
        // The box the label and the field stand in.
        QQuickItem* box = label->parentItem()->parentItem()->parentItem();
        const qreal apart = std::abs(sceneRect(label).center().y() - sceneRect(box).center().y());
        QVERIFY2(apart < 3, qPrintable(u"the label at "_s + describe(sceneRect(label)) + u" in " + describe(sceneRect(box))));
        QVERIFY(clickShown(u"logPasswordCancel"_s));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"logPasswordDialog"_s); }, kWait));
    }

    // Signed in: each nameserver of the DNS list and each language choice reads once, as what it is.
    void rowsReadOnce()
    {
        QQuickItem* tools = toolsIn(u"English"_s);
        QVERIFY(tools);
        QVERIFY(openRow(tools, u"localeItem"_s));
        QStringList languages;
        const bool offered = QTest::qWaitFor(
            [&] {
                languages.clear();
                for (QQuickItem* entry : orvtest::quickItems(window, u"optionEntry"_s))
                    if (entry->isVisible())
                        languages << entry->property("label").toString();
                return languages.size() > 3 && orvtest::dialogsEntered(window);
            },
            kWait);
        if (!offered)
            saveScreenshot(u"languages-not-offered"_s);
        QVERIFY2(offered, qPrintable(u"languages: "_s + languages.join(u", "_s)));
        expectReadOnce(languages, u"radio button"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"optionEntry"_s); }, kWait));

        QVERIFY(openRow(tools, u"overrideItem"_s));
        QQuickItem* config = sheetWith(u"dnsEntry"_s);
        QVERIFY(config);
        QVERIFY(openRow(config, u"dnsEntry"_s));
        QQuickItem* dns = sheetWith(u"nameserverItem"_s);
        QVERIFY(dns);
        QVERIFY(openRow(dns, u"nameserverItem"_s));
        QQuickItem* list = sheetWith(u"entryList"_s);
        QVERIFY(list);
        QStringList servers;
        for (const QString& server : stateProviders().patchClashConfig.state().dns.nameserver)
            servers << server;
        QVERIFY(orvtest::windowQuiet(window));
        expectReadOnce(servers, u"push button"_s);
    }

    // Signed in: the home screen entered anew while the panel fails the subscription once: the
    // retry's message and the success after it come through the window's messenger.
    void importMessagesUseTheMessenger()
    {
        signedInIn(u"English"_s);
        useWidth(1280);
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 500}, {"times", 1}});
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QStringList seen;
        const auto shownBy = [&](const QString& text) {
            return QTest::qWaitFor(
                [&] {
                    for (QQuickItem* bar : orvtest::quickItems(window, u"snackBar"_s)) {
                        if (!bar->isVisible())
                            continue;
                        QList<QQuickItem*> labels;
                        orvtest::collectItems(bar, u"snackBarText"_s, labels);
                        const QString shown = labels.isEmpty() ? QString() : labels.first()->property("text").toString();
                        if (!seen.contains(shown))
                            seen << shown;
                        // The kit's bar, on its stage above every page.
                        if (shown.startsWith(text) && bar->parentItem() && bar->parentItem()->objectName() == u"snackBarStage")
                            return true;
                    }
                    return false;
                },
                kWait);
        };
        QVERIFY2(shownBy(u"获取订阅信息失败，正在重试(1/3)"_s), qPrintable(u"shown: "_s + seen.join(u"; "_s)));
        QVERIFY2(shownBy(u"在第1次重试后成功更新订阅配置"_s), qPrintable(u"shown: "_s + seen.join(u"; "_s)));
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window); }, kWait));
    }

    // Signed in: About → Check for updates against the demo's newer version: the dialog's
    // version line is in the headline-small size, its notes in the body size.
    void updateDialogHeadsWithTheVersion()
    {
        QQuickItem* tools = toolsIn(u"English"_s);
        QVERIFY(tools);
        QVERIFY(openRow(tools, u"infoItem"_s));
        QVERIFY(waitStill(u"aboutFragment"_s));
        QVERIFY(clickShown(u"checkUpdateCard"_s));
        QQuickItem* message = waitStill(u"messageText"_s);
        QVERIFY(message);
        auto* document = message->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(document && document->textDocument());
        QTextBlock first = document->textDocument()->begin();
        QVERIFY2(first.text().startsWith(u"v9.9.9"_s), qPrintable(document->textDocument()->toPlainText()));
        const QFont version = first.begin().fragment().charFormat().font();
        QCOMPARE(version.pixelSize(), Theme::headlineSmall().pixelSize());
        QCOMPARE(version.weight(), Theme::headlineSmall().weight());
        saveScreenshot(u"update-dialog"_s);
        QVERIFY(clickShown(u"cancelButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"messageText"_s); }, kWait));
    }
    // Signed in: an open notice's header, pressed, draws its ink square over the body below it.
    void openNoticeHeaderKeepsItsCornersSquare()
    {
        signedInIn(u"English"_s);
        useWidth(1280);
        // A home made anew pops the panel's notice up once its dashboard shows: closed as a
        // user does.
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window); }, kWait));
        QVERIFY(clickShown(u"destination-dashboard"_s));
        QVERIFY(orvtest::closeNoticePopup(window, kWait));
        QVERIFY(clickShown(u"noticeAction"_s));
        QVERIFY(waitStill(u"noticeHeader"_s));
        QQuickItem* header = nullptr;
        for (QQuickItem* each : orvtest::quickItems(window, u"noticeHeader"_s))
            if (each->isVisible() && !header)
                header = each;
        QVERIFY(header && orvtest::clickWhenStill(window, header));
        QVERIFY(QTest::qWaitFor([&] { return visibleItem(window, u"noticeBody"_s) != nullptr; }, kWait));
        QVERIFY(orvtest::windowQuiet(window));
        const QPoint middle = header->mapToScene(QPointF(header->width() / 2, header->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, middle);
        QVERIFY(QTest::qWaitFor([&] { return header->property("pressed").toBool(); }, kWait));
        QVERIFY(orvtest::frameDrawn(window));
        const QImage grab = window->grabWindow();
        // Let go, as a user does (the card closes again).
        QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"noticeBody"_s); }, kWait));
        const qreal h = header->height();
        const QColor corner = orvtest::shownColor(grab, header, QPointF(1, h - 1));
        const QColor beside = orvtest::shownColor(grab, header, QPointF(1, h - 16));
        QVERIFY2(orvtest::colourDistance(corner, beside) < 12,
            qPrintable(u"the pressed header's lower corner is %1, beside it %2"_s.arg(corner.name(), beside.name())));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_WindowDetails test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the session bus, the demo panel or the test's home could not be set up");
}

#include "tst_WindowDetails.moc"
