// The whole client's window in a desktop session of its own (tests/support/own-session): a
// session bus with the accessibility registry and GNOME's settings service, read as a desktop
// and a screen reader read them. Theme → Auto follows the desktop's colour scheme while the
// window is open, from GNOME's setting where no portal runs and from the desktop portal once one
// does, both ways, and the window shows it. The accessibility tree, read over AT-SPI from outside
// the process, names every password field (sign-in, register, reset, the WebDAV dialog), and
// shows nothing of what an open sheet or dialog covers; a password typed into a field reads there
// as masks only.
#include "support/AccessibleWalk.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/DesktopSession.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "shell/Composition.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QSet>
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
// The window follows the desktop within this.
const auto kFollow = orv::test::scaledLimit(1000);

// The text fields a screen reader reaches in the tree, password fields among them.
QList<AtSpiNode> textFields(const QList<AtSpiNode>& tree)
{
    QList<AtSpiNode> out;
    for (const AtSpiNode& node : tree)
        if ((node.role == u"text" || node.role == u"password text") && node.states.contains(u"editable"_s) && node.showing())
            out << node;
    return out;
}

// The name a screen reader should say for a field: its own accessible name, read in the process.
QString nameOf(QQuickItem* field)
{
    QAccessibleInterface* node = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
    return node ? node->text(QAccessible::Name) : QString();
}

bool holdsNamed(const QList<AtSpiNode>& nodes, const QString& name)
{
    return !name.isEmpty()
        && std::any_of(nodes.begin(), nodes.end(), [&](const AtSpiNode& node) { return node.name == name; });
}

QStringList texts(const QList<AtSpiNode>& nodes)
{
    QStringList out;
    for (const AtSpiNode& node : nodes)
        out << node.text();
    return out;
}

// The names of the operable controls shown inside `area` (of every named node with `all`), read
// from the items themselves.
QSet<QString> controlNames(QQuickItem* area, bool all = false)
{
    QSet<QString> out;
    QList<QQuickItem*> items{area};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (!item->isVisible())
            continue;
        items << item->childItems();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        // Rows scrolled out of the window do not show.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const bool inside = item->window() && QRectF(QPointF(0, 0), item->window()->size()).contains(centre);
        if (node && inside && (all || orvtest::isOperable(node->role())) && !node->text(QAccessible::Name).isEmpty())
            out.insert(node->text(QAccessible::Name));
    }
    return out;
}

} // namespace

class tst_DesktopSession : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    bool prepare()
    {
        // The desktop's settings service keeps its files where the client's home has them.
        if (!orvtest::ownSession() || !orvtest::shareActivationEnvironment() || !startToolsAndPanel()
            || !orvtest::setGnomeColorScheme(u"default"_s))
            return false;
        // The demo's own deployment, as scripts/run hands it to the client.
        QProcess script;
        script.start(u"bash"_s, {orv::buildPath(ORV_SCRIPTS "/demo-deployment"), QString::number(panel->port())});
        if (!script.waitForFinished(orv::test::scaled(20000)) || script.exitCode() != 0)
            return false;
        const QJsonObject deployment = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
        return !deployment.isEmpty() && orvtest::useDeploymentOf(home, panel->base(), deployment)
            && orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort()));
    }

private:
    QQuickWindow* window = nullptr;
    bool signedIn = false;
    orvtest::StandInPortal portal;

    QQuickItem* waitVisible(const QString& name) { return orvtest::shownAtRest(window, name, kWait); }
    // Clicks the item once it shows and stands still; false when it never did.
    bool clickShown(const QString& name)
    {
        QQuickItem* item = waitVisible(name);
        return item && orvtest::clickWhenStill(window, item);
    }
    // The topmost open side sheet holding an item of this name, once it has slid in.
    QQuickItem* sheetWith(const QString& name)
    {
        QQuickItem* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                QQuickItem* inner = visibleItem(window, name);
                sheet = inner;
                while (sheet && sheet->objectName() != u"sideSheet")
                    sheet = sheet->parentItem();
                return sheet && orvtest::itemStill(window, inner);
            },
            kWait);
        return sheet;
    }
    // The tools page, in its side sheet from the account page's tools button.
    QQuickItem* openTools()
    {
        if (!clickShown(u"destination-profile"_s))
            return nullptr;
        // Scrolled into view as a user would, and pressed once it stands still.
        if (!clickShown(u"toolsButton"_s))
            return nullptr;
        return sheetWith(u"toolsFragment"_s);
    }
    void saveScreenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_SESSION_SCREENSHOTS));
        QDir().mkpath(dir);
        QVERIFY(window->grabWindow().save(QDir(dir).filePath(name + u".png"_s)));
    }
    // The lightness of the window's background, drawn: a spot of the home page's own surface
    // beside its content.
    int backgroundLightness()
    {
        Theme::instance()->finishAnimation();
        if (!orvtest::windowQuiet(window))
            return -1;
        const QImage frame = window->grabWindow();
        return frame.pixelColor(QPoint(frame.width() - 6, frame.height() - 6)).lightness();
    }
    // Theme → Auto, from the tools page.
    void chooseAuto()
    {
        QVERIFY(openTools());
        QVERIFY(clickShown(u"themeItem"_s));
        QVERIFY(sheetWith(u"themeFragment"_s));
        QVERIFY(clickShown(u"themeMode0"_s));
        QTRY_COMPARE_WITH_TIMEOUT(stateProviders().themeSetting.state().themeMode, ThemeMode::system, kWait);
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"sideSheet"_s); }, kWait));
    }
    // The desktop turned dark (or light): the theme follows within a second and the window shows it.
    void expectDark(bool dark, const QString& shot)
    {
        QVERIFY2(QTest::qWaitFor([&] { return Theme::instance()->dark() == dark; }, kFollow),
                 dark ? "the window stayed light" : "the window stayed dark");
        const int lightness = backgroundLightness();
        QVERIFY2(dark ? lightness >= 0 && lightness < 60 : lightness > 180,
                 qPrintable(u"the window's background has lightness %1"_s.arg(lightness)));
        saveScreenshot(shot);
    }
    // What covers the window, read from the tree: no control of `covered` shows in it, and the
    // top layer's controls do. Names the top layer shows too (a close button, the title of the
    // sheet a row opened) are left out.
    void expectCovered(QQuickItem* covered, QQuickItem* top)
    {
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(!tree.isEmpty(), qPrintable(failure));
        const QSet<QString> above = controlNames(top);
        QSet<QString> below = controlNames(covered);
        below.subtract(controlNames(top, true));
        QVERIFY2(!below.isEmpty() && !above.isEmpty(), "no controls to tell the layers apart");
        QStringList reachable;
        QSet<QString> shownAbove;
        for (const AtSpiNode& node : tree) {
            if (!node.showing())
                continue;
            if (below.contains(node.name))
                reachable << node.text();
            if (above.contains(node.name))
                shownAbove.insert(node.name);
        }
        QVERIFY2(reachable.isEmpty(), qPrintable(u"covered, yet in the tree: "_s + reachable.join(u"; "_s)));
        QVERIFY2(shownAbove == above, qPrintable(u"missing from the tree: "_s + QStringList((above - shownAbove).values()).join(u", "_s)));
        QStringList defunct;
        for (const AtSpiNode& node : tree)
            if (node.defunct())
                defunct << node.text();
        QVERIFY2(defunct.isEmpty(), qPrintable(u"defunct nodes: "_s + defunct.join(u"; "_s)));
    }
    // The sign-in page, or the page its link opens, once it stands still.
    bool openAccountPage(const QString& link, const QString& page)
    {
        if (!waitVisible(u"loginPage"_s) || (!link.isEmpty() && !clickShown(link)))
            return false;
        QQuickItem* shown = waitVisible(page);
        return shown && QTest::qWaitFor([&] { return orvtest::itemStill(window, shown); }, kWait);
    }
    // A password typed into `field` as a user does: nowhere in the tree is it read, while the
    // field still shows in it as named password text that reads one mask character a letter.
    void expectPasswordMasked(QQuickItem* field, const QString& secret)
    {
        QVERIFY(field);
        QVERIFY(orvtest::typeInto(window, field, secret, kWait));
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), secret, kWait);
        expectMaskedInTree(field, secret);
    }
    void expectMaskedInTree(QQuickItem* field, const QString& secret)
    {
        QCOMPARE(field->property("echoMode").toInt(), 2 /* TextInput.Password */);
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(!tree.isEmpty(), qPrintable(failure));
        QStringList leaks;
        for (const AtSpiNode& node : tree)
            if (node.name.contains(secret) || node.description.contains(secret) || node.content.contains(secret))
                leaks << node.text();
        QVERIFY2(leaks.isEmpty(), qPrintable(u"the password is read from: "_s + leaks.join(u"; "_s)));
        const QString name = nameOf(field);
        QList<AtSpiNode> named;
        for (const AtSpiNode& node : textFields(tree))
            if (!name.isEmpty() && node.name == name)
                named << node;
        QVERIFY2(named.size() == 1, qPrintable(u"fields named \""_s + name + u"\": "_s + texts(textFields(tree)).join(u"; "_s)));
        const AtSpiNode& node = named.front();
        QCOMPARE(node.role, u"password text"_s);
        QVERIFY2(node.states.contains(u"focused"_s), qPrintable(node.text()));
        QVERIFY2(node.content.size() == secret.size() && !secret.contains(node.content.front())
                     && node.content == QString(secret.size(), node.content.front()),
                 qPrintable(node.text()));
    }
    // Empties the focused field as a user does, so that what the page's model holds goes too.
    void clearFocusedField()
    {
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        window->resize(1100, 800);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 800; }, kWait));
    }
    void init()
    {
        if (!signedIn) {
            // Signed out, every check starts on the sign-in page.
            if (!visibleItem(window, u"loginPage"_s))
                composition->pagePorts()->replaceNamed(u"/login"_s);
            return;
        }
        const bool clear = visibleItem(window, u"homePage"_s) && !visibleItem(window, u"sideSheet"_s)
            && !visibleItem(window, u"dialogLayer"_s) && orvtest::navigatorDepth(window) <= 1;
        if (!clear) {
            composition->pagePorts()->replaceNamed(u"/home"_s);
        }
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && !visibleItem(window, u"sideSheet"_s); }, kWait));
    }

    // Signed out: the sign-in page and the register and reset pages it links to.
    void passwordFieldsOfTheAccountPagesAreNamed_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("fields");
        QTest::addColumn<QString>("password");
        QTest::newRow("sign in") << QString() << u"loginPage"_s << 2 << u"passwordFieldInput"_s;
        QTest::newRow("register") << u"registerLink"_s << u"registerPage"_s << 3 << u"registerPasswordFieldInput"_s;
        QTest::newRow("reset") << u"forgotLink"_s << u"resetPasswordPage"_s << 2 << u"resetPasswordFieldInput"_s;
    }
    void passwordFieldsOfTheAccountPagesAreNamed()
    {
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(int, fields);
        QFETCH(QString, password);
        QVERIFY(openAccountPage(link, page));
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(!tree.isEmpty(), qPrintable(failure));
        const QList<AtSpiNode> found = textFields(tree);
        QVERIFY2(found.size() >= fields, qPrintable(u"text fields: "_s + texts(found).join(u"; "_s)));
        for (const AtSpiNode& node : found)
            QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(u"unnamed: "_s + node.text() + u" described \""_s + node.description + u'"'));
        // The password field among them, hiding its text, by the name the page gives it.
        QQuickItem* hidden = visibleItem(window, password);
        QVERIFY(hidden);
        QCOMPARE(hidden->property("echoMode").toInt(), 2 /* TextInput.Password */);
        saveScreenshot(page);
        QVERIFY2(holdsNamed(found, nameOf(hidden)), qPrintable(u"no field named \""_s + nameOf(hidden) + u"\" in: "_s + texts(found).join(u"; "_s)));
    }

    // Signed out: a password typed on the sign-in and register pages.
    void typedPasswordsOfTheAccountPagesReadAsMasks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("password");
        QTest::newRow("sign in") << QString() << u"loginPage"_s << u"passwordFieldInput"_s;
        QTest::newRow("register") << u"registerLink"_s << u"registerPage"_s << u"registerPasswordFieldInput"_s;
    }
    void typedPasswordsOfTheAccountPagesReadAsMasks()
    {
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(QString, password);
        QVERIFY(openAccountPage(link, page));
        QQuickItem* field = visibleItem(window, password);
        expectPasswordMasked(field, u"secret"_s);
        if (page == u"loginPage") {
            // Shown with the eye it reads as it shows; hidden again, as masks again.
            QQuickItem* eye = nullptr;
            for (QQuickItem* item : field->parentItem()->childItems())
                if (item->isVisible() && !item->property("iconCode").isNull() && !item->property("label").toString().isEmpty())
                    eye = item;
            QVERIFY(eye);
            clickItem(window, eye);
            QTRY_COMPARE_WITH_TIMEOUT(field->property("echoMode").toInt(), 0 /* TextInput.Normal */, kWait);
            QString failure;
            const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
            const QString name = nameOf(field);
            QVERIFY2(std::any_of(tree.begin(), tree.end(), [&](const AtSpiNode& node) {
                         return node.name == name && node.role == u"text" && node.content == u"secret";
                     }),
                     qPrintable(u"no shown field: "_s + texts(textFields(tree)).join(u"; "_s) + failure));
            clickItem(window, eye);
            QTRY_COMPARE_WITH_TIMEOUT(field->property("echoMode").toInt(), 2, kWait);
            field->forceActiveFocus();
            expectMaskedInTree(field, u"secret"_s);
        }
        clearFocusedField();
        QTRY_VERIFY_WITH_TIMEOUT(field->property("text").toString().isEmpty(), kWait);
    }

    void signIn()
    {
        composition->pagePorts()->replaceNamed(u"/login"_s);
        QVERIFY(waitVisible(u"loginPage"_s));
        const QString signedInText = orvtest::signInToHome(window, kWait);
        QVERIFY2(signedInText.isEmpty(), qPrintable(signedInText));
        signedIn = true;
    }

    // Signed in: the change of password, from the account page's avatar.
    void passwordFieldsOfTheChangeOfPasswordAreNamed()
    {
        QVERIFY2(signedIn, "not signed in");
        QVERIFY(clickShown(u"destination-profile"_s));
        QVERIFY(clickShown(u"avatar"_s));
        QQuickItem* page = waitVisible(u"changePasswordPage"_s);
        QVERIFY(page);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::itemStill(window, page); }, kWait));
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(!tree.isEmpty(), qPrintable(failure));
        const QList<AtSpiNode> found = textFields(tree);
        QVERIFY2(found.size() == 3, qPrintable(u"text fields: "_s + texts(found).join(u"; "_s)));
        for (const AtSpiNode& node : found)
            QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(u"unnamed: "_s + node.text()));
        for (const QString& field : {u"currentPasswordFieldInput"_s, u"newPasswordFieldInput"_s, u"confirmPasswordFieldInput"_s})
            QVERIFY2(holdsNamed(found, nameOf(visibleItem(window, field))), qPrintable(field));
    }

    // No portal runs: GNOME's own setting.
    void autoFollowsTheGnomeSetting()
    {
        QVERIFY2(signedIn, "not signed in");
        chooseAuto();
        QVERIFY(!Theme::instance()->dark());
        QVERIFY(orvtest::setGnomeColorScheme(u"prefer-dark"_s));
        expectDark(true, u"auto-dark-gnome"_s);
        QVERIFY(orvtest::setGnomeColorScheme(u"prefer-light"_s));
        expectDark(false, u"auto-light-gnome"_s);
    }
    // A portal comes up on the session while the window is open: it speaks for the desktop.
    void autoFollowsTheDesktopPortal()
    {
        QVERIFY2(signedIn, "not signed in");
        QCOMPARE(stateProviders().themeSetting.state().themeMode, ThemeMode::system);
        QVERIFY(portal.start(0));
        QVERIFY(portal.setScheme(1));
        expectDark(true, u"auto-dark-portal"_s);
        QVERIFY(portal.setScheme(2));
        expectDark(false, u"auto-light-portal"_s);
        QVERIFY(portal.setScheme(1));
        expectDark(true, u"auto-dark-portal-again"_s);
        QVERIFY(portal.setScheme(0));
        expectDark(false, u"auto-none-portal"_s);
    }

    // Tools, then Hotkeys over it: the tree holds the hotkey sheet, not the tools under it.
    void aSheetCoversTheSheetBelow()
    {
        QVERIFY2(signedIn, "not signed in");
        QQuickItem* tools = openTools();
        QVERIFY(tools);
        QVERIFY(clickShown(u"hotkeyItem"_s));
        QQuickItem* hotkeys = sheetWith(u"hotKeyFragment"_s);
        QVERIFY(hotkeys && hotkeys != tools);
        QVERIFY(orvtest::windowQuiet(window));
        expectCovered(tools, hotkeys);
    }
    // The dashboard under the tools sheet is not in the tree either.
    void aSheetCoversThePage()
    {
        QVERIFY2(signedIn, "not signed in");
        QQuickItem* home = waitVisible(u"homePage"_s);
        QVERIFY(home);
        QQuickItem* tools = openTools();
        QVERIFY(tools);
        QVERIFY(orvtest::windowQuiet(window));
        expectCovered(home, tools);
    }
    // The node sheet over the dashboard: nothing under it (the rail, the mode buttons, the TUN box
    // and what follows) shows in the tree, and the sheet is a dialog of its own name there.
    void theNodeSheetCoversTheDashboard()
    {
        QVERIFY2(signedIn, "not signed in");
        // A new home, whose dashboard shows the panel's notice once; closed before going on.
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return orvtest::homeAtRest(window) && orvtest::navigatorDepth(window) == 1; }, kWait));
        QQuickItem* home = waitVisible(u"homePage"_s);
        QVERIFY(home);
        QVERIFY(clickShown(u"destination-dashboard"_s));
        QVERIFY2(orvtest::closeNoticePopup(window, kWait), "the new home's notice did not come and go");
        QVERIFY(clickShown(u"proxySelectorCard"_s));
        QQuickItem* body = waitVisible(u"nodeSheetBody"_s);
        QVERIFY(body);
        // The layer: what holds the body in the window's overlay.
        QQuickItem* sheet = body;
        while (sheet->parentItem() && !sheet->parentItem()->inherits("QQuickOverlay"))
            sheet = sheet->parentItem();
        QVERIFY(orvtest::itemStill(window, body));
        QVERIFY(orvtest::windowQuiet(window));
        saveScreenshot(u"node-sheet"_s);
        expectCovered(home, sheet);
        const QString name = nameOf(sheet);
        QVERIFY(!name.isEmpty());
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(std::any_of(tree.begin(), tree.end(),
                             [&](const AtSpiNode& node) { return node.role == u"dialog" && node.name == name && node.showing(); }),
                 qPrintable(u"no dialog named \""_s + name + u"\" in the tree"_s + failure));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"nodeSheetBody"_s); }, kWait));
    }
    // The WebDAV dialog over the backup page: its password field is named, and the page and
    // the sheets below it are covered.
    void theWebDavDialogNamesItsPasswordAndCoversThePage()
    {
        QVERIFY2(signedIn, "not signed in");
        QVERIFY(openTools());
        QVERIFY(clickShown(u"backupItem"_s));
        QQuickItem* backup = sheetWith(u"backupAndRecovery"_s);
        QVERIFY(backup);
        QVERIFY(clickShown(u"bindWebDAV"_s));
        QQuickItem* form = waitVisible(u"webDavForm"_s);
        QVERIFY(form);
        QVERIFY(orvtest::windowQuiet(window));
        QString failure;
        const QList<AtSpiNode> tree = orvtest::atSpiTree(&failure);
        QVERIFY2(!tree.isEmpty(), qPrintable(failure));
        const QList<AtSpiNode> found = textFields(tree);
        // One node a field: address, account and the password.
        QVERIFY2(found.size() == 3, qPrintable(u"text fields: "_s + texts(found).join(u"; "_s)));
        for (const AtSpiNode& node : found)
            QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(u"unnamed: "_s + node.text()));
        QQuickItem* layer = form;
        while (layer && layer->objectName() != u"dialogLayer")
            layer = layer->parentItem();
        QVERIFY(layer);
        expectCovered(backup, layer);
        // A password typed into it reads as masks only.
        QQuickItem* davPassword = visibleItem(window, u"davPassword"_s);
        QVERIFY(davPassword);
        expectPasswordMasked(davPassword->findChild<QQuickItem*>(u"fieldInput"_s), u"davsecret"_s);

        // A tap beside the dialog closes it: the backup page is back in the tree, and nothing
        // of the dialog is left in it.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(QTest::qWaitFor([&] { return !visibleItem(window, u"dialogLayer"_s); }, kWait));
        QVERIFY(orvtest::windowQuiet(window));
        QString again;
        const QList<AtSpiNode> after = orvtest::atSpiTree(&again);
        QVERIFY2(!after.isEmpty(), qPrintable(again));
        const QSet<QString> page = controlNames(backup);
        QVERIFY(!page.isEmpty());
        QSet<QString> shown;
        for (const AtSpiNode& node : after) {
            QVERIFY2(!node.defunct(), qPrintable(u"defunct: "_s + node.text()));
            if (node.showing())
                shown.insert(node.name);
        }
        QVERIFY2(shown.contains(page), qPrintable(u"not back in the tree: "_s + QStringList((page - shown).values()).join(u", "_s)));
        QVERIFY2(textFields(after).isEmpty(), qPrintable(u"fields left: "_s + texts(textFields(after)).join(u"; "_s)));
    }

    void cleanupTestCase()
    {
        // Back as the desktop had it for whatever runs next in this session.
        (void)orvtest::setGnomeColorScheme(u"default"_s);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_DesktopSession test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the session bus, the demo panel or the test's home could not be set up");
}

#include "tst_DesktopSession.moc"
