// The tools page and the core settings pages in the real window of the whole client, opened as
// the account page opens the tools page. With the recording stand-in core beside the program:
// typed values pass their checks and reach the core once, after the configuration debounce, in
// one update for a burst of edits; the hosts editor keeps one entry per key; the route mode
// hides and shows the route addresses; the network and DNS resets restore their records only
// after a confirmation; the language row follows a pick and ignores a dismissal. With our core:
// turning TUN on shows the core's refusal, every field every settings page names is one the
// binding knows (a misspelled one is an error naming it and its page), and every page is
// photographed at the three widths.
#include "support/WholeClient.h"
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "system/FakeTools.h"

#include "app/AppController.h"
#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/AppPath.h"
#include "bridge/ClashService.h"
#include "l10n/AppLocalizations.h"
#include "model/EnumTable.h"
#include "model/Timing.h"
#include "screens/client/ControllerRuns.h"
#include "screens/settings/SettingField.h"
#include "screens/settings/tools/ToolPages.h"
#include "widgets/KitEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlError>
#include <QRegularExpression>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000);  // generous bounds for a loaded machine; never a timing check
constexpr int kQuiet = 1500;  // well past the 600 ms debounce: a second update would have come
constexpr int kDebounceFloor = 300; // far below the debounce, which never fires this early

// Whether the core beside this program is the recording stand-in.
bool standInCore()
{
    return QFileInfo(AppPath::corePath()).canonicalFilePath().endsWith(u"/fakecore"_s);
}

QString standInLog()
{
    static const QString path = QDir::temp().filePath(u"orv-settings-core-%1.log"_s.arg(QCoreApplication::applicationPid()));
    return path;
}

// The configuration updates the stand-in core has read so far, each as its parameters.
QList<QJsonObject> updates()
{
    QList<QJsonObject> out;
    QFile file(standInLog());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        if (request.value(u"method"_s).toString() != u"updateConfig"_s)
            continue;
        const QJsonValue data = request.value(u"data"_s);
        out.append(data.isString() ? QJsonDocument::fromJson(data.toString().toUtf8()).object() : data.toObject());
    }
    return out;
}

QJsonObject lastConfig()
{
    const auto all = updates();
    return all.isEmpty() ? QJsonObject() : all.last().value(u"config"_s).toObject();
}

const StateProviders& state()
{
    return stateProviders();
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<orvtest::FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    Composition* composition = nullptr;
    QQuickWindow* window = nullptr;

    QQuickItem* named(const QString& name) const { return visibleItem(window, name); }

    // The window at that width, and the pages laid out for it: whether a page opens as a sheet
    // or a full page follows the recorded view width, which comes after the window's.
    void resize(int width)
    {
        window->resize(width, 900);
        QTRY_COMPARE_WITH_TIMEOUT(window->width(), width, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(int(KitEnvironment::instance()->viewWidth()), width, kWait);
    }

    // The item once it shows, inside the window, with the sheets, pages and dialogs around it
    // come in, none leaving (its barrier would take the click), and itself standing still
    // (cards settle as their contents lay out).
    QQuickItem* settled(const QString& name)
    {
        QPointer<QQuickItem> item;
        const bool ok = QTest::qWaitFor(
            [&] {
                item = named(name);
                if (!item || !orvtest::navigatorSettled(window) || !orvtest::sheetsAtRest(window)
                    || !orvtest::dialogEntered(item) || orvtest::dialogLeaving(window) || orvtest::inMovingStack(item)
                    || !orvtest::itemStill(window, item))
                    return false;
                const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                return at.x() >= 0 && at.x() < window->width();
            },
            kWait);
        return ok ? item.data() : nullptr;
    }

    // Scrolls the list around the item so that all of it shows.
    void showWhole(QQuickItem* item)
    {
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid())
                continue;
            const qreal top = item->mapToItem(p, QPointF(0, 0)).y();
            const qreal bottom = top + item->height();
            qreal y = p->property("contentY").toReal();
            if (bottom > p->height())
                y += bottom - p->height();
            else if (top < 0)
                y += top;
            p->setProperty("contentY", y);
            QVERIFY(orvtest::itemStill(window, item)); // the list has laid out its new place
            return;
        }
    }

    void click(const QString& name)
    {
        QQuickItem* item = settled(name);
        QVERIFY2(item, qPrintable(u"no item "_s + name));
        showWhole(item);
        // A snack bar over the item takes the tap: a user waits until it has gone.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem* bar = named(u"snackBar"_s);
                return !bar || !bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())).contains(centre);
            },
            kWait));
        orvtest::clickItem(window, item);
    }

    // A visible item whose property `key` holds `value` (the rows of an options dialog).
    QQuickItem* withProperty(const char* key, const QString& value)
    {
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
            if (at->isVisible() && at->property(key).toString() == value && at->width() > 0)
                return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = find(child))
                    return found;
            return nullptr;
        };
        return find(window->contentItem());
    }
    void pickOption(const QString& label)
    {
        QQuickItem* row = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (row = withProperty("label", label)) != nullptr; }, kWait),
                 qPrintable(u"no option "_s + label));
        QVERIFY2(orvtest::clickWhenStill(window, row), qPrintable(u"option "_s + label + u" never stood still"_s));
    }

    int openDialogs()
    {
        int n = 0;
        for (QQuickItem* layer : orvtest::quickItems(window, u"dialogLayer"_s))
            n += layer->isVisible() && !layer->property("closing").toBool() ? 1 : 0;
        return n;
    }
    // A tap on the barrier of the dialog on top: closes it without a value.
    void dismissDialog()
    {
        QTRY_VERIFY_WITH_TIMEOUT(openDialogs() > 0 && orvtest::dialogsEntered(window), kWait);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, window->height() - 5));
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs(), 0, kWait);
    }

    // Types into the input dialog's field, replacing its text, and submits.
    void submitInput(const QString& text)
    {
        QQuickItem* field = settled(u"inputField"_s);
        QVERIFY(field);
        field->setProperty("text", QString());
        orvtest::clickItem(window, field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), kWait);
        orvtest::typeText(window, text);
        QCOMPARE(field->property("text").toString(), text);
        click(u"submitButton"_s);
    }

    // The message dialog's title and text, once one shows.
    std::pair<QString, QString> message()
    {
        QQuickItem* text = settled(u"messageText"_s);
        if (!text)
            return {};
        QString title;
        for (QQuickItem* p = text; p; p = p->parentItem())
            if (p->property("showTitle").isValid()) {
                title = p->property("title").toString();
                break;
            }
        return {title, text->property("text").toString()};
    }
    void answerMessage(bool confirm)
    {
        click(confirm ? u"confirmButton"_s : u"cancelButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs(), 0, kWait);
    }

    // Back to the home screen alone, every sheet and dialog closed.
    void homeOnly()
    {
        composition->pagePorts()->replaceNamed(u"/home"_s);
        QVERIFY(QTest::qWaitFor([&] { return named(u"homePage"_s) != nullptr && !named(u"toolsFragment"_s); }, kWait));
        // Every sheet and dialog has gone, not only started leaving, and no page moves.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem* navigator = named(u"navigator"_s);
                return orvtest::navigatorSettled(window) && navigator->property("sheetCount").toInt() == 0
                    && orvtest::quickItems(window, u"dialogLayer"_s).isEmpty();
            },
            kWait));
    }
    // The tools page, opened as the account page opens it.
    void openTools()
    {
        QQmlComponent component(composition->engine());
        component.setData("import QtQuick\nimport Orvane.L10n\nimport Orvane.Widgets\nimport Orvane.Screens.Settings\n"
                          "QtObject {\n"
                          "  property Component page: Component { ToolsFragment {} }\n"
                          "  Component.onCompleted: Navigation.showExtendPage(null, page, L10n.tools, 360, true, false)\n"
                          "}\n",
                          QUrl());
        m_opener.reset(component.create());
        QVERIFY2(m_opener, qPrintable(component.errorString()));
        QVERIFY(settled(u"toolsFragment"_s));
    }
    void openConfigPage(const QString& entry)
    {
        openTools();
        click(u"overrideItem"_s);
        QVERIFY(settled(u"configFragment"_s));
        if (!entry.isEmpty())
            click(entry);
    }

    // No configuration work is running or queued, and the stand-in has read it all: no push
    // waits on the debounce, none is in flight (a push is a controller run until the core has
    // answered it, and the stand-in logs each request before it answers).
    void quiet()
    {
        qsizetype seen = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qsizetype now = updates().size();
                const bool still = now == seen && ControllerRuns::instance()->count() == 0
                    && !composition->controller()->clashConfigPushPending();
                seen = now;
                return still;
            },
            kWait * 2));
    }
    // A span past the debounce: fixed on purpose, it proves that no further update comes.
    static void noSecondUpdateWithin() { QTest::qWait(orv::test::scaled(kQuiet)); }

    // The list stands: no flick or rebound runs, and its rows keep their place across frames.
    bool listAtRest(QQuickItem* list)
    {
        return QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, kWait)
            && orvtest::itemStill(window, list->property("contentItem").value<QQuickItem*>());
    }

    std::unique_ptr<QObject> m_opener;

    void typedValuesReachTheCoreOnce();
    void burstOfSwitchesIsOneUpdate();
    void hostsKeepOneEntryPerKey();
    void listKeepsItsPlace();
    void routeModeAndNetworkReset();
    void dnsReset();
    void languageRow();
    void tunRefusedByOurCore();
    void everyFieldResolves();
    void screenshots();

    void walk(Composition& c)
    {
        composition = &c;
        window = orvtest::shownRootWindow(c, orvtest::coreConnected(c), kWait * 2);
        QVERIFY(window);
        resize(1200);
        QVERIFY(composition->pagePorts());
        homeOnly();
        if (QTest::currentTestFailed())
            return;
        using Step = void (TestSettingsWindow::*)();
        const QList<std::pair<const char*, Step>> steps = standInCore()
            ? QList<std::pair<const char*, Step>>{{"typed values", &TestSettingsWindow::typedValuesReachTheCoreOnce},
                                                  {"switch burst", &TestSettingsWindow::burstOfSwitchesIsOneUpdate},
                                                  {"hosts", &TestSettingsWindow::hostsKeepOneEntryPerKey},
                                                  {"list place", &TestSettingsWindow::listKeepsItsPlace},
                                                  {"network", &TestSettingsWindow::routeModeAndNetworkReset},
                                                  {"dns", &TestSettingsWindow::dnsReset},
                                                  {"language", &TestSettingsWindow::languageRow}}
            : QList<std::pair<const char*, Step>>{{"tun", &TestSettingsWindow::tunRefusedByOurCore},
                                                  {"fields", &TestSettingsWindow::everyFieldResolves},
                                                  {"screenshots", &TestSettingsWindow::screenshots}};
        for (const auto& [name, step] : steps) {
            qInfo("step: %s", name);
            (this->*step)();
            if (QTest::currentTestFailed())
                return;
            homeOnly();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        tools = std::make_unique<orvtest::FakeTools>();
        qputenv("ORV_FAKE_OSASCRIPT_EXIT", "1"); // no administrator rights here
        panel = std::make_unique<orv::test::DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        QVERIFY(orvtest::useDeploymentOf(home, panel->base()));
        QFile::remove(standInLog());
        qputenv("ORV_FAKECORE_LOG", standInLog().toUtf8());
        QVERIFY(orvtest::storeSettings(home, orvtest::englishSettings(orvtest::freePort())));
    }

    void cleanupTestCase() { QFile::remove(standInLog()); }

    void settingsThroughTheClient()
    {
        orvtest::WholeClient client(home);
        const int code = orvtest::runWalk(client, [this](Composition& c) { walk(c); });
        m_opener.reset();
        QVERIFY(code != -1);
    }
};

void TestSettingsWindow::typedValuesReachTheCoreOnce()
{
    openConfigPage(u"generalEntry"_s);
    quiet();
    const qsizetype before = updates().size();

    click(u"mixedPortItem"_s);
    submitInput(u" 0x1F90 "_s);
    QElapsedTimer sent;
    sent.start();
    QCOMPARE(state().patchClashConfig.state().mixedPort, 8080);
    QVERIFY(composition->controller()->clashConfigPushPending());
    QCOMPARE(updates().size(), before);
    QTRY_COMPARE_WITH_TIMEOUT(updates().size(), before + 1, kWait);
    QVERIFY2(sent.elapsed() >= kDebounceFloor, qPrintable(u"the update came after %1 ms"_s.arg(sent.elapsed())));
    QCOMPARE(lastConfig().value(u"mixed-port"_s).toInt(), 8080);
    noSecondUpdateWithin();
    QCOMPARE(updates().size(), before + 1);
    QVERIFY(named(u"mixedPortItem"_s));
    QCOMPARE(named(u"mixedPortItem"_s)->property("subtitle").toString(), u"8080"_s);

    // Out of range: the port's message, nothing stored or sent.
    click(u"mixedPortItem"_s);
    submitInput(u"1023"_s);
    const auto [title, text] = message();
    QCOMPARE(title, u"ProxyPort"_s);
    QCOMPARE(text, u"Invalid port"_s);
    answerMessage(true);
    QCOMPARE(state().patchClashConfig.state().mixedPort, 8080);

    // Keep-alive beyond the stored number's range is refused, not wrapped.
    click(u"keepAliveIntervalItem"_s);
    submitInput(u"4294967326"_s);
    QCOMPARE(message().second, u"Invalid keepAliveInterval"_s);
    answerMessage(false);
    QCOMPARE(state().patchClashConfig.state().keepAliveInterval, 30);

    // A dismissed dialog changes nothing and shows nothing.
    click(u"mixedPortItem"_s);
    QVERIFY(settled(u"inputField"_s));
    dismissDialog();
    noSecondUpdateWithin();
    QCOMPARE(updates().size(), before + 1);
    QCOMPARE(state().patchClashConfig.state().mixedPort, 8080);
}

void TestSettingsWindow::burstOfSwitchesIsOneUpdate()
{
    openConfigPage(u"generalEntry"_s);
    quiet();
    const qsizetype before = updates().size();
    const ClashConfig was = state().patchClashConfig.state();
    const QStringList rows{u"ipv6Item"_s, u"allowLanItem"_s, u"unifiedDelayItem"_s, u"findProcessItem"_s,
                           u"tcpConcurrentItem"_s};
    QList<QQuickItem*> items;
    for (const QString& row : rows) {
        QQuickItem* item = settled(row);
        QVERIFY2(item, qPrintable(row));
        showWhole(item);
        items.append(item);
    }
    for (QQuickItem* item : items) // no wait between the taps
        orvtest::clickItem(window, item);
    const ClashConfig now = state().patchClashConfig.state();
    QCOMPARE(now.ipv6, !was.ipv6);
    QCOMPARE(now.allowLan, !was.allowLan);
    QCOMPARE(now.unifiedDelay, !was.unifiedDelay);
    QCOMPARE(now.findProcessMode, FindProcessMode::always);
    QCOMPARE(now.tcpConcurrent, !was.tcpConcurrent);
    QTRY_COMPARE_WITH_TIMEOUT(updates().size(), before + 1, kWait);
    noSecondUpdateWithin();
    QCOMPARE(updates().size(), before + 1);
    const QJsonObject config = lastConfig();
    QCOMPARE(config.value(u"ipv6"_s).toBool(), now.ipv6);
    QCOMPARE(config.value(u"allow-lan"_s).toBool(), now.allowLan);
    QCOMPARE(config.value(u"unified-delay"_s).toBool(), now.unifiedDelay);
    QCOMPARE(config.value(u"find-process-mode"_s).toString(), u"always"_s);
    QCOMPARE(config.value(u"tcp-concurrent"_s).toBool(), now.tcpConcurrent);
}

void TestSettingsWindow::hostsKeepOneEntryPerKey()
{
    openConfigPage(u"generalEntry"_s);
    click(u"hostsItem"_s);
    QVERIFY(settled(u"fieldListPage"_s));
    const auto add = [this](const QString& key, const QString& value) {
        click(u"addButton"_s);
        QQuickItem* keyField = settled(u"keyField"_s);
        QVERIFY(keyField);
        keyField->setProperty("text", key);
        settled(u"valueField"_s)->setProperty("text", value);
        click(u"confirmButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(openDialogs(), 0, kWait);
    };
    add(u"a.test"_s, u"10.0.0.1"_s);
    add(u"b.test"_s, u"10.0.0.2"_s);
    add(u"a.test"_s, u"10.0.0.9"_s);
    if (QTest::currentTestFailed())
        return;
    const auto entries = state().patchClashConfig.state().hosts.entries();
    QCOMPARE(entries, (QList<std::pair<QString, QString>>{{u"a.test"_s, u"10.0.0.9"_s}, {u"b.test"_s, u"10.0.0.2"_s}}));
    QTRY_VERIFY_WITH_TIMEOUT(named(u"entry:a.test: 10.0.0.9"_s) != nullptr, kWait);
    QVERIFY(!named(u"entry:a.test: 10.0.0.1"_s));

    // An empty key is refused in the dialog.
    click(u"addButton"_s);
    settled(u"valueField"_s)->setProperty("text", u"10.0.0.3"_s);
    click(u"confirmButton"_s);
    QQuickItem* refused = settled(u"keyField"_s);
    QVERIFY(refused);
    QTRY_COMPARE_WITH_TIMEOUT(refused->property("errorText").toString(), appLocalizations().notEmpty(), kWait);
    dismissDialog();
    QCOMPARE(state().patchClashConfig.state().hosts.size(), 2);
}

// A list editor changes its rows in place: deleting the last entry of a bypass list scrolled
// to its end leaves the view at the end, with the entry before it still where it was.
void TestSettingsWindow::listKeepsItsPlace()
{
    QStringList domains;
    for (int i = 1; i <= 17; ++i)
        domains << u"host%1.test"_s.arg(i, 2, 10, QLatin1Char('0'));
    stateProviders().networkSetting.updateState([&](NetworkProps n) {
        n.bypassDomain = domains;
        return n;
    });
    openConfigPage(u"networkEntry"_s);
    click(u"bypassDomainItem"_s);
    QVERIFY(settled(u"bypassDomainPage"_s));
    QQuickItem* list = settled(u"entryList"_s);
    QVERIFY(list);
    // Scrolled to its end with the wheel, as a user does.
    const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 40 && !list->property("atYEnd").toBool(); ++i) {
        QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(quint64(clock.elapsed()) + 1000);
        QCoreApplication::sendEvent(window, &wheel);
        QTest::qWait(120); // a user's pace between notches: the span is the input, not a wait
    }
    QTRY_VERIFY2_WITH_TIMEOUT(list->property("atYEnd").toBool(),
                              qPrintable(u"contentY %1 of %2, view %3"_s.arg(list->property("contentY").toDouble())
                                             .arg(list->property("contentHeight").toDouble()).arg(list->height())),
                              kWait);
    QVERIFY(listAtRest(list));
    const double before = list->property("contentY").toDouble();
    QVERIFY(before > 0);
    QQuickItem* last = named(u"entry:host17.test"_s);
    QQuickItem* previous = named(u"entry:host16.test"_s);
    QVERIFY(last && previous);
    const double previousAt = previous->mapToItem(list, QPointF()).y();
    const double lastHeight = last->height();
    QList<QQuickItem*> buttons;
    orvtest::collectItems(last, u"deleteButton"_s, buttons);
    QVERIFY(!buttons.isEmpty());
    orvtest::clickItem(window, buttons.first());
    QTRY_COMPARE_WITH_TIMEOUT(stateProviders().networkSetting.state().bypassDomain.size(), 16, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!named(u"entry:host17.test"_s), kWait);
    // Once the view has laid out the removal and stands: a view handed a new model is at its
    // top by then.
    QVERIFY(listAtRest(list));
    previous = named(u"entry:host16.test"_s);
    QVERIFY2(previous, "the entry before the deleted one is out of sight");
    QVERIFY(orvtest::itemStill(window, previous));
    QVERIFY(list->property("contentY").toDouble() > before / 2);
    const double previousNow = previous->mapToItem(list, QPointF()).y();
    QVERIFY2(previousNow >= 0 && previousNow + previous->height() <= list->height() + 1, "the entry before the deleted one is out of view");
    // The row keeps its place, or moves down by at most the deleted row (the list's end came up).
    QVERIFY(previousNow >= previousAt - 1 && previousNow <= previousAt + lastHeight + 1);
}

void TestSettingsWindow::routeModeAndNetworkReset()
{
    stateProviders().networkSetting.updateState([](NetworkProps n) {
        n.bypassDomain = {u"only.test"_s};
        n.routeMode = RouteMode::bypassPrivate;
        return n;
    });
    stateProviders().patchClashConfig.updateState([](const ClashConfig& c) -> std::optional<ClashConfig> {
        ClashConfig next = c;
        next.tun.stack = TunStack::mixed;
        next.tun.device = u"utun7"_s;
        next.tun.routeAddress = {u"10.0.0.0/8"_s};
        return next;
    });
    stateProviders().vpnSetting.updateState([](VpnProps v) {
        v.allowBypass = false;
        return v;
    });
    openConfigPage(u"networkEntry"_s);
    QVERIFY(settled(u"tunItem"_s));
    QVERIFY(!named(u"routeAddressItem"_s));

    click(u"routeModeItem"_s);
    pickOption(u"Use config"_s);
    QTRY_VERIFY_WITH_TIMEOUT(named(u"routeAddressItem"_s) != nullptr, kWait);
    QCOMPARE(named(u"routeModeItem"_s)->property("subtitle").toString(), u"Use config"_s);
    click(u"routeModeItem"_s);
    pickOption(u"Bypass private route address"_s);
    QTRY_VERIFY_WITH_TIMEOUT(named(u"routeAddressItem"_s) == nullptr, kWait);
    QCOMPARE(state().patchClashConfig.state().tun.routeAddress, QList<QString>{u"10.0.0.0/8"_s});

    // The reset asks first; Cancel keeps everything.
    click(u"resetNetwork"_s);
    QCOMPARE(message().first, u"Reset"_s);
    QCOMPARE(message().second, u"Make sure to reset"_s);
    answerMessage(false);
    QCOMPARE(state().patchClashConfig.state().tun.stack, TunStack::mixed);

    click(u"resetNetwork"_s);
    QVERIFY(!message().first.isEmpty());
    answerMessage(true);
    QCOMPARE(state().patchClashConfig.state().tun, Tun{});
    QCOMPARE(state().vpnSetting.state(), VpnProps{});
    QCOMPARE(state().networkSetting.state().bypassDomain, QList<QString>{u"only.test"_s});
    QCOMPARE(state().networkSetting.state().routeMode, RouteMode::bypassPrivate);
    QTRY_COMPARE_WITH_TIMEOUT(named(u"tunStackItem"_s)->property("subtitle").toString(), u"gvisor"_s, kWait);
}

void TestSettingsWindow::dnsReset()
{
    openConfigPage(u"dnsEntry"_s);
    click(u"nameserverItem"_s);
    QVERIFY(settled(u"fieldListPage"_s));
    click(u"deleteButton"_s);
    QTRY_COMPARE_WITH_TIMEOUT(state().patchClashConfig.state().dns.nameserver.size(), Dns{}.nameserver.size() - 1, kWait);
    quiet();
    const qsizetype before = updates().size();
    QCOMPARE(lastConfig().value(u"dns"_s).toObject().value(u"nameserver"_s).toArray().size(), Dns{}.nameserver.size() - 1);
    homeOnly();

    openConfigPage(u"dnsEntry"_s);
    click(u"resetDns"_s);
    QCOMPARE(message().first, u"Reset"_s);
    QCOMPARE(message().second, u"Make sure to reset"_s);
    answerMessage(false);
    noSecondUpdateWithin();
    QCOMPARE(updates().size(), before);
    QCOMPARE(state().patchClashConfig.state().dns.nameserver.size(), Dns{}.nameserver.size() - 1);

    click(u"resetDns"_s);
    QVERIFY(!message().first.isEmpty());
    answerMessage(true);
    QCOMPARE(state().patchClashConfig.state().dns, Dns{});
    QVERIFY(!state().overrideDns.state());
    QTRY_COMPARE_WITH_TIMEOUT(updates().size(), before + 1, kWait);
    QJsonArray expected;
    for (const QString& server : Dns{}.nameserver)
        expected.append(server);
    QCOMPARE(lastConfig().value(u"dns"_s).toObject().value(u"nameserver"_s).toArray(), expected);
}

void TestSettingsWindow::languageRow()
{
    openTools();
    QCOMPARE(named(u"localeItem"_s)->property("subtitle").toString(), u"English"_s);
    click(u"localeItem"_s);
    QVERIFY(withProperty("label", u"中文简体"_s) || QTest::qWaitFor([&] { return withProperty("label", u"中文简体"_s); }, kWait));
    dismissDialog();
    QCOMPARE(state().appSetting.state().locale, std::optional<QString>(u"en"_s));

    click(u"localeItem"_s);
    pickOption(u"中文简体"_s);
    QCOMPARE(state().appSetting.state().locale, std::optional<QString>(u"zh_CN"_s));
    // Every text of the page follows, the section titles included.
    const auto headers = [this] {
        QStringList titles;
        for (QQuickItem* header : orvtest::quickItems(window, u"sectionHeader"_s))
            if (header->isVisible())
                titles << header->property("title").toString();
        return titles;
    };
    QTRY_COMPARE_WITH_TIMEOUT(headers(), (QStringList{u"更多"_s, u"设置"_s, u"其他"_s}), kWait);
    QCOMPARE(named(u"localeItem"_s)->property("title").toString(), u"语言"_s);
    QCOMPARE(named(u"localeItem"_s)->property("subtitle").toString(), u"中文简体"_s);

    click(u"localeItem"_s);
    pickOption(u"默认"_s);
    QCOMPARE(state().appSetting.state().locale, std::nullopt);
    stateProviders().appSetting.updateState([](AppSettingProps s) {
        s.locale = u"en"_s;
        return s;
    });
}

void TestSettingsWindow::tunRefusedByOurCore()
{
    openConfigPage(u"networkEntry"_s);
    QVERIFY(!state().patchClashConfig.state().tun.enable);
    click(u"tunItem"_s);
    QVERIFY(state().patchClashConfig.state().tun.enable);
    const auto [title, text] = message();
    QCOMPARE(title, u"tip"_s);
    QVERIFY2(text.contains(u"TUN is not available"_s), qPrintable(text));
    answerMessage(true);
    click(u"tunItem"_s);
    QVERIFY(!state().patchClashConfig.state().tun.enable);
}

// Every settings page built in the client's own engine: each of its rows names a field the
// binding knows and the engine hears no complaint; every field named in the screens' files is
// known; a misspelled one is an error that names the path and the page it was written on.
void TestSettingsWindow::everyFieldResolves()
{
    QQmlEngine* engine = composition->engine();
    QStringList heard;
    const QMetaObject::Connection listening = connect(engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            heard.append(e.toString());
    });
    const auto unknownHeard = [&] { return heard.filter(u"Unknown settings field"_s); };
    const QString base = u"qrc:/qt/qml/Orvane/Screens/Settings/"_s;
    const QStringList pages{u"ToolsFragment"_s,     u"NetworkListView"_s,
                            u"GeneralListView"_s,   u"DnsListView"_s,
                            u"BypassDomainPage"_s,  u"ApplicationSettingFragment"_s,
                            u"ThemeFragment"_s};
    QStringList seen;
    for (const QString& page : pages) {
        QQmlComponent component(engine, QUrl(base + page + u".qml"_s));
        const std::unique_ptr<QObject> built(component.create());
        QVERIFY2(built, qPrintable(page + u": "_s + component.errorString()));
        const QList<SettingField*> fields = built->findChildren<SettingField*>();
        QVERIFY2(!fields.isEmpty(), qPrintable(page));
        for (const SettingField* field : fields) {
            QVERIFY2(field->known(), qPrintable(page + u": \""_s + field->field() + u"\""_s));
            seen.append(field->field());
        }
    }
    QVERIFY2(unknownHeard().isEmpty(), qPrintable(unknownHeard().join(u'\n')));
    // Every row of the network, general and DNS pages, the sheets' rows and the application
    // pages' switches came up.
    for (const QString& path : {u"network.systemProxy"_s, u"tun.stack"_s, u"hosts"_s, u"dns.fallbackFilter.domain"_s,
                                u"app.locale"_s, u"app.autoCheckUpdate"_s, u"app.openLogs"_s, u"theme.primaryColor"_s})
        QVERIFY2(seen.contains(path), qPrintable(path));

    // Fields named in any screen's file that uses the settings rows, built or not.
    const QRegularExpression named(uR"re(\bfield:\s*"([^"]*)")re"_s);
    QDirIterator files(u":/qt/qml/Orvane/Screens"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    int literals = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (!file.fileName().contains(u"/Screens/Settings/"_s) && !text.contains(u"import Orvane.Screens.Settings"_s))
            continue;
        for (auto it = named.globalMatch(text); it.hasNext(); ++literals) {
            const QString path = it.next().captured(1);
            QVERIFY2(SettingField::fields().contains(path), qPrintable(file.fileName() + u": \""_s + path + u"\""_s));
        }
    }
    QVERIFY(literals > 40);
    // Every page the tools page opens is where its table says.
    for (const QString& name : ToolPages::pageNames())
        QVERIFY2(QFile::exists(ToolPages::pageUrl(name).mid(3)), qPrintable(name));

    QQmlComponent misspelled(engine);
    misspelled.setData("import QtQuick\nimport Orvane.Screens.Settings\nSettingsListView {\n"
                       "  SwitchFieldItem { field: \"dns.enabel\" }\n"
                       "  ListFieldItem { field: \"dns.nameservers\" }\n"
                       "  SettingField { field: \"\" }\n"
                       "}\n",
                       QUrl(u"qrc:/misspelled/MisspelledPage.qml"_s));
    const std::unique_ptr<QObject> page(misspelled.create());
    QVERIFY2(page, qPrintable(misspelled.errorString()));
    const QStringList errors = unknownHeard();
    QCOMPARE(errors.size(), 3);
    for (const QString& path : {u"dns.enabel"_s, u"dns.nameservers"_s, QString()})
        QVERIFY2(!errors.filter(u"Unknown settings field \"%1\" on the page MisspelledPage.qml"_s.arg(path)).isEmpty(),
                 qPrintable(errors.join(u'\n')));
    disconnect(listening);
}

void TestSettingsWindow::screenshots()
{
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_SETTINGS_SCREENSHOTS));
    QDir().mkpath(dir);
    const auto shoot = [&](const QString& name, int width) {
        // Once the pages and sheets have come in and the window has stopped drawing; a window
        // that keeps drawing is shot all the same, the picture is for a reader.
        QTRY_VERIFY_WITH_TIMEOUT(
            orvtest::navigatorSettled(window) && orvtest::sheetsAtRest(window) && !orvtest::dialogLeaving(window),
            kWait);
        (void)orvtest::windowQuiet(window);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(dir).filePath(u"%1-%2.png"_s.arg(name).arg(width))));
    };
    for (const int width : {400, 800, 1200}) {
        resize(width);
        homeOnly();
        openTools();
        shoot(u"tools"_s, width);
        click(u"overrideItem"_s);
        QVERIFY(settled(u"configFragment"_s));
        shoot(u"config"_s, width);
        click(u"generalEntry"_s);
        QVERIFY(settled(u"generalListView"_s));
        shoot(u"general"_s, width);
        click(u"hostsItem"_s);
        QVERIFY(settled(u"fieldListPage"_s));
        shoot(u"hosts"_s, width);
        homeOnly();
        openConfigPage(u"networkEntry"_s);
        QVERIFY(settled(u"networkListView"_s));
        shoot(u"network"_s, width);
        homeOnly();
        openConfigPage(u"dnsEntry"_s);
        QVERIFY(settled(u"dnsListView"_s));
        shoot(u"dns"_s, width);
        click(u"nameserverPolicyItem"_s);
        QVERIFY(settled(u"fieldListPage"_s));
        shoot(u"nameserver-policy"_s, width);
        if (QTest::currentTestFailed())
            return;
    }
    resize(1200);
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_SettingsWindow.moc"
