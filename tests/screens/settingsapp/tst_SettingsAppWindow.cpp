// The application's own settings pages in the window of the whole client, composed as the host
// runs it, with our core, the demo panel and a real WebDAV server (rclone): each page opened as
// the tools page opens it, clicked and typed into as a user does, with screenshots at the three
// widths. Hot keys are typed through XTEST, files chosen in the real file dialog.
#include "services/PanelTestSupport.h"
#include "support/WholeClient.h"
#include "support/FakeKeyboard.h"
#include "support/LoopbackServerProcess.h"
#include "support/QuickItems.h"
#include "system/FakeTools.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/AppPath.h"
#include "bridge/ArchiveExt.h"
#include "bridge/ClashService.h"
#include "bridge/Picker.h"
#include "model/Other.h"
#include "model/Record.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/import/ImportPorts.h"
#include "screens/settings/app/HotKeyRules.h"
#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>


using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check
const QString kAccessCode = u"Ab3dE6gH9k"_s;

// X11 key symbols.
constexpr unsigned long kControl = 0xffe3;
constexpr unsigned long kShift = 0xffe1;
constexpr unsigned long kA = 0x61;
constexpr unsigned long kKeypad1 = 0xffb1;
constexpr unsigned long kKeypad2 = 0xffb2;

QFileDialog* openFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Puts a path into the dialog's file field and presses its accept button. The path is set
// whole: typed key by key, the field's completer pops up and may take the click.
bool chooseInDialog(QFileDialog* dialog, const QString& name)
{
    auto* field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!field || !buttons)
        return false;
    field->setText(name);
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    return false;
}

// An open message dialog: its root and what it says.
struct Message {
    QQuickItem* dialog = nullptr;
    QString title;
    QString text;
};

} // namespace

class tst_SettingsAppWindow : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    orvtest::LoopbackServerProcess webdav;
    QTemporaryDir webdavRoot;
    QTemporaryDir downloads;
    QQuickWindow* window = nullptr;
    std::unique_ptr<QObject> opener;

    QQuickItem* item(const QString& name) const { return visibleItem(window, name); }
    QQuickItem* navigator() const { return item(u"navigator"_s); }

    QObject* topSheet() const
    {
        QQuickItem* top = nullptr;
        QMetaObject::invokeMethod(navigator(), "topSheet", Q_RETURN_ARG(QQuickItem*, top));
        return top;
    }

    void click(QQuickItem* target) const { orvtest::clickItem(window, target); }
    // No dialog is open or still closing.
    bool noDialog() const
    {
        return QTest::qWaitFor([&] { return visibleItem(window, u"dialogLayer"_s) == nullptr; }, kWait);
    }
    bool clickNamed(const QString& name) const
    {
        QQuickItem* target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = item(name)) != nullptr; }, kWait))
            return false;
        if (!orvtest::itemStill(window, target))
            return false;
        click(target);
        return true;
    }

    // The message dialogs that are open, bottom first.
    QList<Message> messages() const
    {
        QList<Message> out;
        for (QQuickItem* text : orvtest::quickItems(window, u"messageText"_s)) {
            if (!text->isVisible())
                continue;
            QQuickItem* root = text;
            while (root && !root->property("confirmText").isValid())
                root = root->parentItem();
            if (root)
                out.append({root, root->property("title").toString(), text->property("text").toString()});
        }
        return out;
    }
    // Waits for exactly one message dialog and answers it.
    std::optional<Message> takeMessage(bool confirm = false)
    {
        if (!QTest::qWaitFor([&] { return messages().size() == 1; }, kWait))
            return std::nullopt;
        // Fixed on purpose: a second dialog following the first would be there by now.
        QTest::qWait(orv::test::scaled(200));
        const QList<Message> shown = messages();
        if (shown.size() != 1)
            return std::nullopt;
        QList<QQuickItem*> buttons;
        orvtest::collectItems(shown.first().dialog, confirm ? u"confirmButton"_s : u"cancelButton"_s, buttons);
        if (buttons.isEmpty() || !orvtest::clickWhenStill(window, buttons.first()))
            return std::nullopt;
        (void)QTest::qWaitFor([&] { return messages().isEmpty(); }, kWait);
        return shown.first();
    }

    // The recorder has closed. A confirmation it refuses says why in a message that opens as
    // the recorder starts to close, so whether one did is known by then.
    void recorderClosed() const
    {
        QVERIFY(QTest::qWaitFor([&] { return item(u"hotKeyRecorder"_s) == nullptr; }, kWait));
    }

    void resize(int width)
    {
        window->resize(width, 820);
        QTRY_COMPARE_WITH_TIMEOUT(int(KitEnvironment::instance()->viewWidth()), width, kWait);
    }
    // Opens a page as the tools page does: a side sheet (a full page at mobile width).
    QQuickItem* openPage(const QString& file, const QString& objectName, const QString& title, int width = 0)
    {
        QVariant error;
        QMetaObject::invokeMethod(opener.get(), "open", Q_RETURN_ARG(QVariant, error),
                                  Q_ARG(QVariant, QVariant(u"qrc:/qt/qml/Orvane/Screens/Settings/"_s + file)),
                                  Q_ARG(QVariant, QVariant(title)), Q_ARG(QVariant, QVariant(width)));
        if (!error.toString().isEmpty())
            qWarning() << error.toString();
        QQuickItem* page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = item(objectName)) != nullptr; }, kWait);
        settle();
        return page;
    }
    // No page moves, and every sheet has slid all the way in and none is sliding out.
    void settle() const
    {
        (void)QTest::qWaitFor(
            [&] { return orvtest::navigatorSettled(window) && orvtest::sheetsAtRest(window); }, kWait);
    }
    void closePages()
    {
        // Each sheet is closed once the one above it has gone (it is destroyed when it has slid out).
        for (QPointer<QObject> sheet; (sheet = topSheet()) != nullptr;) {
            QMetaObject::invokeMethod(navigator(), "closeTopSheet");
            QVERIFY(QTest::qWaitFor([&] { return sheet.isNull(); }, kWait));
        }
        while (navigator()->property("depth").toInt() > 1) {
            QMetaObject::invokeMethod(navigator(), "popPage");
            settle();
        }
    }
    void shot(const QString& name)
    {
        const QString dir = orv::buildPath(ORV_SETTINGS_SCREENSHOTS);
        QDir().mkpath(dir);
        // Once pages, sheets and dialogs have come in and the window has stopped drawing; one
        // that keeps drawing (a spinner) is shot all the same after a while, as the picture is
        // for a reader.
        QTRY_VERIFY_WITH_TIMEOUT(orvtest::navigatorSettled(window) && orvtest::sheetsAtRest(window)
                && orvtest::dialogsEntered(window) && !orvtest::dialogLeaving(window),
            kWait);
        (void)orvtest::windowQuiet(window, 5000);
        window->grabWindow().save(dir + u'/' + name + u".png"_s);
    }
    // Every page at the three widths.
    void screenshots(const QString& file, const QString& objectName, const QString& title, const QString& name,
                     int sheetWidth = 0)
    {
        for (int width : {400, 800, 1200}) {
            resize(width);
            QVERIFY2(openPage(file, objectName, title, sheetWidth), qPrintable(file));
            shot(name + u'-' + QString::number(width));
            closePages();
        }
        resize(1200);
    }

    void aboutPage();
    void hotKeys();
    void geoData();
    void applicationSettings();
    void backupAndRecovery();
    void theme();

    Composition* m_composition = nullptr;

    void walk(Composition& composition)
    {
        QVERIFY((window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait)));
        QQmlComponent component(composition.engine());
        component.setData("import QtQuick\nimport Orvane.Widgets\nQtObject {\n"
                          "  property var kept: []\n"
                          "  function open(url, title, width) {\n"
                          "    const c = Qt.createComponent(url)\n"
                          "    if (c.status !== Component.Ready) return c.errorString()\n"
                          "    kept.push(c)\n"
                          "    Navigation.showExtendPage(null, c, title, width, true, false)\n"
                          "    return ''\n  }\n}",
                          QUrl());
        opener.reset(component.create());
        QVERIFY2(opener, qPrintable(component.errorString()));
        // The pages are opened over the home screen, which the configuration pushes need.
        m_composition = &composition;
        m_composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return item(u"homePage"_s) != nullptr; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return ControllerRuns::instance()->count() == 0; }, kWait));
        resize(1200);
        settle();

        // ORV_SETTINGS_PAGES (names, comma-separated) walks only those pages.
        const QStringList only = qEnvironmentVariable("ORV_SETTINGS_PAGES").split(u',', Qt::SkipEmptyParts);
        const std::pair<const char*, void (tst_SettingsAppWindow::*)()> steps[] = {
            {"about", &tst_SettingsAppWindow::aboutPage},
            {"hotkeys", &tst_SettingsAppWindow::hotKeys},
            {"geo", &tst_SettingsAppWindow::geoData},
            {"application", &tst_SettingsAppWindow::applicationSettings},
            {"backup", &tst_SettingsAppWindow::backupAndRecovery},
            {"theme", &tst_SettingsAppWindow::theme}};
        for (const auto& [name, step] : steps) {
            if (!only.isEmpty() && !only.contains(QLatin1String(name)))
                continue;
            (this->*step)();
            if (QTest::currentTestFailed())
                return;
            closePages();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        panel = std::make_unique<orv::test::DemoPanelProcess>(QStringList { QStringLiteral("--offer-update") });
        QVERIFY(panel->port() > 0);
        QVERIFY(webdav.start(u"rclone"_s, {u"-q"_s, u"serve"_s, u"webdav"_s, u"--addr"_s,
                                           u"127.0.0.1:%1"_s.arg(webdav.port()), u"--user"_s, u"u"_s, u"--pass"_s,
                                           u"p"_s, webdavRoot.path()}));
        const QString base = panel->base();
        QVERIFY(orvtest::useDeploymentOf(home, base,
                                         {{u"logAccessCode"_s, kAccessCode},
                                          {u"projectUrl"_s, QString(base + u"/project"_s)}}));
        const QJsonObject geo{{u"geoip"_s, QString(base + u"/geo/GeoIP.dat"_s)},
                              {u"geosite"_s, QString(base + u"/geo/GeoSite.dat"_s)},
                              {u"mmdb"_s, QString(base + u"/geo/geoip.metadb"_s)},
                              {u"asn"_s, QString(base + u"/geo/ASN.mmdb?v=1"_s)}};
        const QJsonObject config{
            {u"appSetting"_s, QJsonObject{{u"autoCheckUpdate"_s, false}, {u"locale"_s, u"en"_s}}},
            {u"themeProps"_s, QJsonObject{{u"themeMode"_s, u"light"_s}, {u"primaryColor"_s, qint64(0xFF03A9F4)}}},
            {u"patchClashConfig"_s, QJsonObject{{u"mixed-port"_s, orvtest::freePort()}, {u"geox-url"_s, geo}}}};
        QVERIFY(orvtest::storeSettings(home, config));
    }

    void pagesInTheComposedClient()
    {
        orvtest::WholeClient client(home);
        picker().setDownloadFolder([this] { return downloads.path(); });
        const int code = orvtest::runWalk(client, [this](Composition& composition) { walk(composition); });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(code, 0);
    }
};

// The version, the update check's three outcomes and the project link's confirmation.
void tst_SettingsAppWindow::aboutPage()
{
    screenshots(u"AboutFragment.qml"_s, u"aboutFragment"_s, u"About"_s, u"about"_s);
    QVERIFY(openPage(u"AboutFragment.qml"_s, u"aboutFragment"_s, u"About"_s));
    QCOMPARE(item(u"versionText"_s)->property("text").toString(), u"v0.1.0"_s);
    {
        // The header card is drawn whatever the renderer: its gradient, not the sheet behind it,
        // shows inside it, and so does its version badge.
        QQuickItem* header = item(u"aboutHeader"_s);
        QVERIFY(header);
        const QImage grab = window->grabWindow();
        const QColor inside = orvtest::shownColor(grab, header, {12, header->height() / 2});
        const QColor sheet = orvtest::shownColor(grab, header, {-8, header->height() / 2});
        QVERIFY2(orvtest::colourDistance(inside, sheet) > 40, qPrintable(inside.name() + u" on "_s + sheet.name()));
        QQuickItem* badge = item(u"versionBadge"_s);
        QVERIFY(orvtest::colourDistance(orvtest::shownColor(grab, badge, {6, badge->height() / 2}), inside) > 20);
    }

    // A newer version: its dialog, with the tag.
    QVERIFY(clickNamed(u"checkUpdateCard"_s));
    auto newer = takeMessage();
    QVERIFY(newer);
    QCOMPARE(newer->title, u"Discover the new version"_s);
    QVERIFY2(newer->text.contains(u"v9.9.9"_s), qPrintable(newer->text));

    // The manifest failing: one dialog, the failure's, never "latest version".
    panel->fault({{"path", "/update.json"}, {"status", 500}, {"body", "{\"message\":\"down\"}"}});
    QVERIFY(clickNamed(u"checkUpdateCard"_s));
    auto failed = takeMessage();
    QVERIFY(failed);
    QCOMPARE(failed->title, u"Check for updates"_s);
    QVERIFY(!failed->text.contains(u"latest version"_s));
    QVERIFY(messages().isEmpty());
    panel->reset();

    // The project link asks first; a cancel opens nothing.
    QVERIFY(clickNamed(u"projectCard"_s));
    auto link = takeMessage(false);
    QVERIFY(link);
    QCOMPARE(link->title, u"External link"_s);
    QCOMPARE(link->text, panel->base() + u"/project"_s);
}

// Ctrl+Shift+A typed through XTEST into the recorder, stored in its wire form and registered;
// the same on another action is a conflict; on its own action it is stored again.
void tst_SettingsAppWindow::hotKeys()
{
    screenshots(u"HotKeyFragment.qml"_s, u"hotKeyFragment"_s, u"Hotkey Management"_s, u"hotkeys"_s);
    orvtest::FakeKeyboard keyboard;
    QVERIFY(keyboard.isReady());
    QVERIFY(openPage(u"HotKeyFragment.qml"_s, u"hotKeyFragment"_s, u"Hotkey Management"_s));
    QCOMPARE(item(u"hotKeyRow2"_s)->property("subtitle").toString(), u"No HotKey"_s);
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window, kWait));

    // "Switch mode" (the third row).
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"hotKeyRow2"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"pressKeyboard"_s) != nullptr; }, kWait));
    keyboard.chord({kControl, kShift, kA});
    QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s) && item(u"keyCap"_s)->property("label") == u"A"_s; }, kWait));
    QStringList caps;
    for (QQuickItem* cap : orvtest::quickItems(window, u"keyboardKeyBox"_s))
        if (cap->isVisible())
            caps << cap->property("label").toString();
    QCOMPARE(caps, (QStringList{u"CTRL"_s, u"SHIFT"_s}));
    shot(u"hotkeys-recorder"_s);
    QVERIFY(clickNamed(u"confirmHotKey"_s));
    QTRY_COMPARE_WITH_TIMEOUT(item(u"hotKeyRow2"_s)->property("subtitle").toString(), u"CTRL SHIFT+A"_s, kWait);
    const Json stored = toJson(globalState().config)["hotKeyActions"];
    QCOMPARE(QString::fromStdString(stored.dump()),
             u"[{\"action\":\"mode\",\"key\":458756,\"modifiers\":[\"control\",\"shift\"]}]"_s);

    // Registered: the key pressed outside any dialog switches the outbound mode.
    const Mode before = stateProviders().patchClashConfig.state().mode;
    keyboard.chord({kControl, kShift, kA});
    QTRY_VERIFY_WITH_TIMEOUT(stateProviders().patchClashConfig.state().mode != before, kWait);
    const Mode switched = stateProviders().patchClashConfig.state().mode;

    // The same keys for "Start/Stop": recorded (the global key is released meanwhile, so the
    // mode stays), then refused as a conflict.
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"hotKeyRow0"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"pressKeyboard"_s) != nullptr; }, kWait));
    keyboard.chord({kControl, kShift, kA});
    QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s) != nullptr; }, kWait));
    QCOMPARE(stateProviders().patchClashConfig.state().mode, switched);
    QVERIFY(clickNamed(u"confirmHotKey"_s));
    auto conflict = takeMessage();
    QVERIFY(conflict);
    QCOMPARE(conflict->text, u"Hotkey conflict"_s);
    QCOMPARE(item(u"hotKeyRow0"_s)->property("subtitle").toString(), u"No HotKey"_s);

    // Escape is recorded too, and the same keys on the action's own row are accepted again.
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"hotKeyRow2"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s) != nullptr; }, kWait));
    keyboard.chord({0xff1b});
    QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s)->property("label") == u"ESCAPE"_s; }, kWait));
    QVERIFY(item(u"hotKeyRecorder"_s));
    keyboard.chord({kControl, kShift, kA});
    QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s)->property("label") == u"A"_s; }, kWait));
    QVERIFY(clickNamed(u"confirmHotKey"_s));
    recorderClosed();
    QVERIFY(messages().isEmpty());
    QCOMPARE(item(u"hotKeyRow2"_s)->property("subtitle").toString(), u"CTRL SHIFT+A"_s);

    // Registered again after the recorder closed.
    keyboard.chord({kControl, kShift, kA});
    QTRY_VERIFY_WITH_TIMEOUT(stateProviders().patchClashConfig.state().mode != switched, kWait);

    // Keys without a label are still keys of their own: Ctrl with keypad 1 and with keypad 2
    // are two bindings, stored under their own usages, and both are grabbed.
    const auto bind = [&](const QString& row, unsigned long keysym) {
        QVERIFY(noDialog());
        QVERIFY(clickNamed(row));
        QVERIFY(QTest::qWaitFor([&] { return item(u"hotKeyRecorder"_s) != nullptr; }, kWait));
        keyboard.chord({kControl, keysym});
        QVERIFY(QTest::qWaitFor([&] { return item(u"keyCap"_s) && item(u"keyCap"_s)->property("label") == u"Unknown"_s; }, kWait));
        QVERIFY(clickNamed(u"confirmHotKey"_s));
        recorderClosed();
        QVERIFY2(messages().isEmpty(), messages().isEmpty() ? "" : qPrintable(messages().first().text));
    };
    bind(u"hotKeyRow2"_s, kKeypad1);
    if (QTest::currentTestFailed())
        return;
    bind(u"hotKeyRow3"_s, kKeypad2);
    if (QTest::currentTestFailed())
        return;
    const auto keyOf = [](HotAction action) { return HotKeyRules::bindingOf(stateProviders().hotKeyActions.state(), action).key; };
    QCOMPARE(keyOf(HotAction::mode), std::optional<qint64>(0x70059));
    QCOMPARE(keyOf(HotAction::proxy), std::optional<qint64>(0x7005A));
    QCOMPARE(item(u"hotKeyRow3"_s)->property("subtitle").toString(), u"CTRL+Unknown"_s);
    const Mode beforeKeypad = stateProviders().patchClashConfig.state().mode;
    const bool systemProxy = stateProviders().networkSetting.state().systemProxy;
    keyboard.chord({kControl, kKeypad1});
    QTRY_VERIFY_WITH_TIMEOUT(stateProviders().patchClashConfig.state().mode != beforeKeypad, kWait);
    QCOMPARE(stateProviders().networkSetting.state().systemProxy, systemProxy);
    keyboard.chord({kControl, kKeypad2});
    QTRY_COMPARE_WITH_TIMEOUT(stateProviders().networkSetting.state().systemProxy, !systemProxy, kWait);
    keyboard.chord({kControl, kKeypad2});
    QTRY_COMPARE_WITH_TIMEOUT(stateProviders().networkSetting.state().systemProxy, systemProxy, kWait);

}

// The file line, an address edit with its check, and a fetch through the core right after the
// edit, which fetches the new address.
void tst_SettingsAppWindow::geoData()
{
    const QString file = appPath().homeDirPath() + u"/ASN.mmdb"_s;
    QFile old(file);
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    old.close();

    screenshots(u"Resources.qml"_s, u"resourcesPage"_s, u"Resources"_s, u"resources"_s);
    QVERIFY(openPage(u"Resources.qml"_s, u"resourcesPage"_s, u"Resources"_s));
    QQuickItem* row = item(u"geoRow3"_s); // ASN, a database the core can open
    QVERIFY(row);
    auto fileLine = [&] {
        QList<QQuickItem*> found;
        orvtest::collectItems(row, u"geoFileLine"_s, found);
        return found.isEmpty() ? QString() : found.last()->property("text").toString();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(fileLine().endsWith(u"3 Days Ago"_s), qPrintable(fileLine()), kWait);
    const QString before = fileLine();

    // Not a URL: refused, nothing stored.
    auto editTo = [&](const QString& text) {
        QVERIFY(noDialog());
        QList<QQuickItem*> chips;
        orvtest::collectItems(row, u"geoEdit"_s, chips);
        QVERIFY(!chips.isEmpty());
        click(chips.first());
        QQuickItem* field = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (field = item(u"geoUrlField"_s)) != nullptr; }, kWait));
        field->setProperty("text", text);
        QVERIFY(clickNamed(u"geoUrlSubmit"_s));
    };
    editTo(u"HTTP://127.0.0.1/x"_s);
    auto invalid = takeMessage();
    QVERIFY(invalid);
    QCOMPARE(invalid->title, u"ASN"_s);
    QCOMPARE(invalid->text, u"Invalid url"_s);
    QVERIFY(stateProviders().patchClashConfig.state().geoXUrl.asn.endsWith(u"?v=1"_s));

    // A new address, then Sync at once: the core fetches the new one.
    const QString next = panel->base() + u"/geo/ASN.mmdb?v=2"_s;
    editTo(next);
    QTRY_COMPARE_WITH_TIMEOUT(stateProviders().patchClashConfig.state().geoXUrl.asn, next, kWait);
    QList<QQuickItem*> sync;
    orvtest::collectItems(row, u"geoSync"_s, sync);
    QVERIFY(!sync.isEmpty());
    QVERIFY(noDialog());
    click(sync.first());
    const bool asked = QTest::qWaitFor([&] { return !panel->requestsTo("/geo/ASN.mmdb").empty(); }, kWait);
    QVERIFY2(asked, qPrintable(messages().isEmpty() ? u"no request, no message"_s : messages().first().text));
    const Json fetched = panel->requestsTo("/geo/ASN.mmdb");
    QCOMPARE(fetched.size(), std::size_t(1));
    QVERIFY2(fetched.front().dump().find("v=2") != std::string::npos, fetched.front().dump().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(fileLine() != before && !fileLine().isEmpty(), kWait);
    QVERIFY(messages().isEmpty());
}

// A wrong code keeps the switch off and the dialog open; the right one turns it on and the
// navigation gets its logs entry.
void tst_SettingsAppWindow::applicationSettings()
{
    screenshots(u"ApplicationSettingFragment.qml"_s, u"applicationSettingFragment"_s, u"Application"_s, u"application"_s);
    QVERIFY(openPage(u"ApplicationSettingFragment.qml"_s, u"applicationSettingFragment"_s, u"Application"_s));
    QVERIFY(!stateProviders().appSetting.state().openLogs);
    QVERIFY(clickNamed(u"openLogsItem"_s));
    QQuickItem* field = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (field = item(u"logPasswordField"_s)) != nullptr; }, kWait));
    QVERIFY(!item(u"logPasswordConfirm"_s)->isEnabled());
    field->forceActiveFocus();
    orvtest::typeText(window, kAccessCode.toLower());
    QVERIFY(item(u"logPasswordConfirm"_s)->isEnabled());
    QVERIFY(clickNamed(u"logPasswordConfirm"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"logPasswordError"_s) != nullptr; }, kWait));
    shot(u"application-wrong-code"_s);
    QVERIFY(!stateProviders().appSetting.state().openLogs);
    QCOMPARE(field->property("text").toString(), kAccessCode.toLower());

    // An edit clears the error; the right code closes the dialog and turns log capture on.
    field->setProperty("text", QString());
    QVERIFY(!item(u"logPasswordError"_s));
    field->forceActiveFocus();
    orvtest::typeText(window, kAccessCode);
    QVERIFY(clickNamed(u"logPasswordConfirm"_s));
    QTRY_VERIFY_WITH_TIMEOUT(stateProviders().appSetting.state().openLogs, kWait);
    QVERIFY(QTest::qWaitFor([&] { return item(u"logPasswordDialog"_s) == nullptr; }, kWait));
    auto* importPorts = dynamic_cast<ImportPorts*>(m_composition->pagePorts());
    QVERIFY(importPorts);
    bool listed = false;
    for (const NavigationItem& entry : importPorts->navigationItems())
        listed = listed || entry.label == PageLabel::logs;
    QVERIFY(listed);
    // The code is in neither the settings nor their backup.
    QVERIFY(!QString::fromStdString(toJson(globalState().config).dump()).contains(kAccessCode));

    // Off at once, without a question.
    QVERIFY(clickNamed(u"openLogsItem"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!stateProviders().appSetting.state().openLogs, kWait);
    QVERIFY(!item(u"logPasswordDialog"_s));
}

// WebDAV bind, backup and recovery against rclone; a local backup through the save dialog and
// its recovery through the open dialog; a file without config.json and one that is too large
// refused with nothing changed.
void tst_SettingsAppWindow::backupAndRecovery()
{
    screenshots(u"BackupAndRecovery.qml"_s, u"backupAndRecovery"_s, u"Backup and Recovery"_s, u"backup"_s);
    QVERIFY(openPage(u"BackupAndRecovery.qml"_s, u"backupAndRecovery"_s, u"Backup and Recovery"_s));
    QVERIFY(item(u"noAccountRow"_s));
    // With no account there is nothing to probe: the page shows no spinner, and the window rests.
    QVERIFY2(orvtest::windowQuiet(window, kWait), "the page without an account kept the window drawing");

    // Bind: the rules first, then the account.
    QVERIFY(clickNamed(u"bindWebDAV"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"davUri"_s) != nullptr; }, kWait));
    item(u"davUri"_s)->setProperty("text", u" http://127.0.0.1/"_s);
    QVERIFY(clickNamed(u"davSave"_s));
    QTRY_COMPARE_WITH_TIMEOUT(item(u"davUri"_s)->property("errorText").toString(), u"Please enter a valid WebDAV address"_s, kWait);
    QCOMPARE(item(u"davUser"_s)->property("errorText").toString(), u"Account cannot be empty"_s);
    QVERIFY(!item(u"davDelete"_s));
    shot(u"backup-form"_s);
    item(u"davUri"_s)->setProperty("text", webdav.origin());
    item(u"davUser"_s)->setProperty("text", u"u"_s);
    item(u"davPassword"_s)->setProperty("text", u"p"_s);
    QVERIFY(clickNamed(u"davSave"_s));
    QVERIFY(QTest::qWaitFor([&] { return item(u"accountRow"_s) != nullptr; }, kWait));
    QVERIFY(QTest::qWaitFor([&] { return item(u"connectivityDot"_s) != nullptr; }, kWait));
    QCOMPARE(item(u"connectivityDot"_s)->property("color").value<QColor>(), QColor::fromRgba(0xFF4CAF50));
    // The password is in the secure store only, never in the settings file.
    QVERIFY(!QString::fromStdString(toJson(globalState().config).dump()).contains(u"\"password\""_s));
    shot(u"backup-bound"_s);

    // Backup to the server.
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"remoteBackupRow"_s));
    auto backedUp = takeMessage();
    QVERIFY(backedUp);
    QCOMPARE(backedUp->text, u"Backup success"_s);
    QVERIFY(QFile::exists(webdavRoot.filePath(u"Tarnvik/backup.zip"_s)));

    // Recovery of everything from the server puts the stored theme back.
    const ThemeProps theme = stateProviders().themeSetting.state();
    stateProviders().themeSetting.setState(ThemeProps{.primaryColor = 0xFFE91E63, .themeMode = ThemeMode::dark});
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"remoteRecoveryRow"_s));
    QVERIFY(clickNamed(u"recoveryAll"_s));
    auto recovered = takeMessage();
    QVERIFY(recovered);
    QCOMPARE(recovered->text, u"Recovery success"_s);
    QCOMPARE(stateProviders().themeSetting.state(), theme);

    // A local backup through the save dialog, with the dated name.
    QVERIFY(noDialog());
    QVERIFY(clickNamed(u"localBackupRow"_s));
    QFileDialog* dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = openFileDialog()) != nullptr; }, kWait));
    QCOMPARE(dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->text(), Other::getBackupFileName());
    const QString local = downloads.filePath(u"mine.zip"_s);
    QVERIFY(chooseInDialog(dialog, local));
    auto saved = takeMessage();
    QVERIFY(saved);
    QCOMPARE(saved->text, u"Backup success"_s);
    QVERIFY(QFile(local).size() > 0);

    // Its recovery through the open dialog.
    stateProviders().themeSetting.setState(ThemeProps{.primaryColor = 0xFFE91E63, .themeMode = ThemeMode::dark});
    auto recoverFrom = [&](const QString& path) {
        // The window takes clicks again once the file dialog and the message are gone.
        QVERIFY(QTest::qWaitFor([&] { return openFileDialog() == nullptr; }, kWait));
        QVERIFY(noDialog());
        QVERIFY(clickNamed(u"localRecoveryRow"_s));
        QVERIFY(clickNamed(u"recoveryAll"_s));
        QFileDialog* open = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (open = openFileDialog()) != nullptr; }, kWait));
        QVERIFY(chooseInDialog(open, path));
    };
    recoverFrom(local);
    auto restored = takeMessage();
    QVERIFY(restored);
    QCOMPARE(restored->text, u"Recovery success"_s);
    QCOMPARE(stateProviders().themeSetting.state(), theme);

    // A zip without config.json: refused, nothing changed.
    const Json before = toJson(globalState().config);
    Archive foreign;
    foreign.addFile(u"profiles/a.yaml"_s, "proxies: []\n");
    const QString noConfig = downloads.filePath(u"foreign.zip"_s);
    QFile zip(noConfig);
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(foreign.encode());
    zip.close();
    recoverFrom(noConfig);
    auto invalid = takeMessage();
    QVERIFY(invalid);
    QCOMPARE(invalid->title, u"Recovery"_s);
    QCOMPARE(invalid->text, u"invalid backup file"_s);
    QVERIFY(toJson(globalState().config) == before);

    // Larger than 256 MiB: refused before it is read.
    const QString huge = downloads.filePath(u"huge.zip"_s);
    QFile big(huge);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(257LL * 1024 * 1024)); // sparse: takes no disk
    big.close();
    recoverFrom(huge);
    auto tooLarge = takeMessage();
    QVERIFY(tooLarge);
    QCOMPARE(tooLarge->title, u"Recovery"_s);
    QVERIFY2(tooLarge->text.contains(u"256 MiB"_s), qPrintable(tooLarge->text));
    QVERIFY(toJson(globalState().config) == before);

    // Once a file dialog has closed, the application is inactive, and five seconds later the
    // window stops drawing until it is active again or a pointer hovers over it. A window
    // manager hands the focus back when the dialog is gone; this display has none, so the test
    // does. The theme page, walked next, shows that side sheets still draw after the dialogs.
    QVERIFY(QTest::qWaitFor([&] { return openFileDialog() == nullptr; }, kWait));
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window, kWait));
}

// Dark mode and pure black change the window and the stored theme.
void tst_SettingsAppWindow::theme()
{
    screenshots(u"ThemeFragment.qml"_s, u"themeFragment"_s, u"Theme"_s, u"theme"_s, 360);
    QVERIFY(openPage(u"ThemeFragment.qml"_s, u"themeFragment"_s, u"Theme"_s, 360));
    QVERIFY(item(u"themeMode1"_s));
    QVERIFY(item(u"themeMode1"_s)->property("selected").toBool());
    QVERIFY(item(u"colorTile1"_s)->property("isSelected").toBool());
    QVERIFY(!Theme::instance()->dark());
    {
        // Each tile shows its scheme's three colours in its circle: primary above, secondary
        // bottom left, tertiary bottom right.
        QQuickItem* tile = item(u"colorTile2"_s);
        QList<QQuickItem*> circles;
        orvtest::collectItems(tile, u"schemeCircle"_s, circles);
        QCOMPARE(circles.size(), 1);
        const QVariantList preview = tile->property("preview").toList();
        QCOMPARE(preview.size(), 3);
        const QImage grab = window->grabWindow();
        const QPointF parts[] = {{28, 6}, {10, 46}, {46, 46}};
        for (int i = 0; i < 3; ++i) {
            const QColor shown = orvtest::shownColor(grab, circles.first(), parts[i]);
            const QColor wanted = preview[i].value<QColor>();
            QVERIFY2(orvtest::colourDistance(shown, wanted) < 12, qPrintable(shown.name() + u" for "_s + wanted.name()));
        }
        QVERIFY(orvtest::colourDistance(preview[0].value<QColor>(), preview[1].value<QColor>()) > 12);
    }

    QVERIFY(clickNamed(u"themeMode2"_s));
    QTRY_VERIFY_WITH_TIMEOUT(Theme::instance()->dark(), kWait);
    QCOMPARE(stateProviders().themeSetting.state().themeMode, ThemeMode::dark);
    QVERIFY(item(u"themeMode2"_s)->property("selected").toBool());
    Theme::instance()->finishAnimation();
    const QColor darkSurface = Theme::instance()->surface();
    QVERIFY(darkSurface.lightness() < 60);
    QVERIFY(darkSurface != QColor(Qt::black));

    QVERIFY(clickNamed(u"pureBlackItem"_s));
    QTRY_VERIFY_WITH_TIMEOUT(Theme::instance()->pureBlack(), kWait);
    Theme::instance()->finishAnimation();
    QCOMPARE(Theme::instance()->surface(), QColor(Qt::black));
    QVERIFY(stateProviders().themeSetting.state().pureBlack);
    // The window shows it: the sheet's own background is the black surface now.
    Theme::instance()->finishAnimation();
    QVERIFY(orvtest::windowQuiet(window)); // drawn in its new colours
    const QImage frame = window->grabWindow();
    QQuickItem* page = item(u"themeFragment"_s);
    const QPointF inside = page->mapToScene(QPointF(page->width() - 4, page->height() - 4));
    QCOMPARE(frame.pixelColor(inside.toPoint() * window->devicePixelRatio()), QColor(Qt::black));
    shot(u"theme-pure-black"_s);

    // The first tile stores no colour.
    QVERIFY(clickNamed(u"colorTile0"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!stateProviders().themeSetting.state().primaryColor.has_value(), kWait);
    QVERIFY(item(u"colorTile0"_s)->property("isSelected").toBool());

    // "Auto" follows the platform's palette while the client runs, both ways.
    QVERIFY(clickNamed(u"pureBlackItem"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!Theme::instance()->pureBlack(), kWait);
    const QPalette platform = QGuiApplication::palette();
    QPalette light = platform;
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    QGuiApplication::setPalette(light);
    QVERIFY(clickNamed(u"themeMode0"_s));
    QTRY_COMPARE_WITH_TIMEOUT(stateProviders().themeSetting.state().themeMode, ThemeMode::system, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!Theme::instance()->dark(), kWait);
    QPalette dark = platform;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(dark);
    QTRY_VERIFY_WITH_TIMEOUT(Theme::instance()->dark(), kWait);
    Theme::instance()->finishAnimation();
    QVERIFY(orvtest::windowQuiet(window)); // drawn in its new colours
    const QImage darkFrame = window->grabWindow();
    const QPointF corner = page->mapToScene(QPointF(page->width() - 4, page->height() - 4));
    QVERIFY2(darkFrame.pixelColor(corner.toPoint() * window->devicePixelRatio()).lightness() < 60, "the window is not dark");
    QGuiApplication::setPalette(light);
    QTRY_VERIFY_WITH_TIMEOUT(!Theme::instance()->dark(), kWait);
    Theme::instance()->finishAnimation();
    QVERIFY(orvtest::windowQuiet(window)); // drawn in its new colours
    const QImage lightFrame = window->grabWindow();
    QVERIFY2(lightFrame.pixelColor(corner.toPoint() * window->devicePixelRatio()).lightness() > 180, "the window is not light");
    QGuiApplication::setPalette(platform);
}

QTEST_MAIN(tst_SettingsAppWindow)
#include "tst_SettingsAppWindow.moc"
