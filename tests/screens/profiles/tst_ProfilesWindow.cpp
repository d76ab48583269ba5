// The profile screens in a real window, clicked as a user clicks them: the grid's columns, a
// card's tap, the sort sheet, export through the save dialog, delete after its question, the
// edit form's texts and stored interval, the text editor's save and the core's refusal, a large
// profile in the editor (shown, typed into, undone), the URL dialog's download from the demo
// panel, the 15-minute import on a manual clock with the proxy kept running, and the "/editor"
// and "/scan" routes (the scanner decodes a pushed frame and closes once; this machine has no
// camera). Screenshots of every page at three widths.
#include "ProfilesTestSupport.h"

#include "support/BuildPath.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"

#include "app/GlobalState.h"
#include "app/Selectors.h"
#include "bridge/Picker.h"
#include "l10n/AppLocalizations.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "screens/client/profiles/ProfilesModel.h"
#include "screens/client/profiles/ScanModel.h"
#include "screens/client/profiles/YamlHighlighter.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelServices.h"
#include "shell/RouteTable.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"
#include "widgets/KitEnvironment.h"
#include "widgets/PendingResult.h"
#include "widgets/Theme.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QVideoSink>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

const auto kWait = orv::test::scaledLimit(20000); // a bound for a loaded machine, never a timing check

// Stands in for the platform's file dialogs. Opening a file and picking an image give nullopt;
// saving answers with the path a test put in savePath beforehand.
class FolderDialogs final : public FileDialogs {
public:
    QString savePath;
    QCoro::Task<std::optional<QString>> openFile(const QString&) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(const QString&, const QString&) override
    {
        // An empty savePath means no file was chosen. The other branch names
        // std::optional<QString> outright because nullopt and a plain QString have no common type
        // for the conditional.
        co_return savePath.isEmpty() ? std::nullopt : std::optional<QString>(savePath);
    }
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }
};

} // namespace

// The panel process is shared by the whole class, while init() builds the stores, services and
// context anew for each test row. A test usually calls seed() and then open(), and finds items by
// object name through named(), all() or waitFor().
class TstProfilesWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<StateProviders> providers;
    std::unique_ptr<Selectors> selectors;
    // The panel client, pointed at the demo panel.
    QtTimerSource panelClock;
    std::unique_ptr<PanelServices> panelServices;
    // Borrowed from panelServices and set again in init(), where that object is replaced.
    ApiService* api = nullptr;
    // Goes into the page context and moves only when a test advances it, so an import interval
    // passes without waiting.
    std::unique_ptr<ManualTimerSource> clock;
    // A second clock, for the profile services: the pump is built on it, so it moves independently
    // of the one that times the import.
    std::unique_ptr<ManualTimerSource> downloadClock;
    std::unique_ptr<ClockPump> pump;
    std::unique_ptr<HttpDownloader> downloader;
    std::unique_ptr<GroupsValidator> validator;
    std::unique_ptr<FolderPaths> paths;
    std::unique_ptr<RecordingProfileActions> actions;
    // What the profile pages are built over.
    ProfileServices profileServices;
    // Holds plain pointers to the objects above, so those must live as long as a view built over
    // it. cleanup() takes the view down first for that reason.
    ProfilesContext context;
    std::unique_ptr<QQuickView> view;
    // The picker holds a pointer to this member from initTestCase() to cleanupTestCase(). A
    // savePath set by one test stays set until another changes it.
    FolderDialogs files;
    // What reached the window's notice stack.
    QStringList notices;
    QString subscribeUrl;
    int height = 860;

    // Builds the window at the given width over the current context, which init() must have
    // filled. Its checks return only from this helper, so after a failure here the calling test
    // still runs on.
    void open(int width, bool withSubscription = false)
    {
        // The pages import the account's subscription when they are created, which would replace
        // the seeded profiles. An empty subscribe_url in the panel's answer prevents that; only a
        // test about the import itself passes true.
        if (!withSubscription)
            panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 200},
                          {"body", Json{{"data", {{"plan", {{"id", 1}}}, {"subscribe_url", ""}}}}.dump()}});
        // The width goes to both the app's state and the widget kit before any QML is loaded, so
        // the first layout is already made for it.
        providers->viewWidth.setState(width);
        KitEnvironment::instance()->setViewWidth(width);
        view = std::make_unique<QQuickView>();
        // The context has to be in the engine before setSource(), which creates the pages that
        // look it up.
        engine::provide(*view->engine(), context);
        view->engine()->addImportPath(u"qrc:/qt/qml"_s);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(width, height);
        view->setSource(QUrl::fromLocalFile(orv::buildPath(ORV_PROFILES_QML "/ProfilesHarness.qml")));
        // Printed before the status check, since a failed comparison would tell only that the view
        // is not ready and not why.
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        QCOMPARE(view->status(), QQuickView::Ready);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // True when neither the item nor an ancestor is hidden or fully transparent. The walk upwards
    // is needed because an item inside a parent of opacity 0 still reports its own opacity as 1.
    static bool shown(QQuickItem* item)
    {
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (i->opacity() == 0 || !i->isVisible())
                return false;
        return true;
    }
    // Finds a shown item by object name, narrowed by accept when many items share the name, as the
    // cards do. It gives null when nothing matches, which tests use to check that something is
    // gone.
    QQuickItem* named(const QString& name, const std::function<bool(QQuickItem*)>& accept = {}) const
    {
        return orvtest::visibleItem(view.get(), name,
                                    [&](QQuickItem* item) { return shown(item) && (!accept || accept(item)); });
    }
    // Every shown item of that name with a width above zero, in the order quickItems() gives them.
    // The sort test relies on that order when it takes the first and last handle as the outer
    // rows.
    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QQuickItem*> out;
        for (QQuickItem* item : orvtest::quickItems(view.get(), name))
            if (shown(item) && item->width() > 0)
                out.append(item);
        return out;
    }
    // Repeats named() until it finds an item or the time limit passes. On a timeout the failure is
    // recorded and null is returned, so a caller that uses the pointer directly must expect that.
    QQuickItem* waitFor(const QString& name, const std::function<bool(QQuickItem*)>& accept = {})
    {
        QQuickItem* item = nullptr;
        // The QTRY macro leaves with a bare return on failure, which does not compile in a
        // function that returns a pointer. The lambda gives it a void function to leave.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((item = named(name, accept)) != nullptr, kWait); }();
        return item;
    }
    // A tap where the item has come to rest (sheets and cards move in first).
    void click(QQuickItem* target)
    {
        // The wait for the item to come to rest lets the scene run on, and the item may be deleted
        // meanwhile; a QPointer turns null then. A null target from a timed-out waitFor() stops at
        // the next check.
        QPointer<QQuickItem> item(target);
        QVERIFY(item);
        QVERIFY(orvtest::itemStill(view.get(), item));
        orvtest::clickItem(view.get(), item.data());
    }
    void click(const QString& name) { click(waitFor(name)); }
    void clickText(const QString& name, const QString& text)
    {
        click(waitFor(name, [&](QQuickItem* i) { return i->property("text").toString() == text; }));
    }
    // All cards share one object name, so the title picks the card. After a rename the new title
    // has to be used, as the edit test does with "Renamed".
    QQuickItem* card(const QString& title)
    {
        return waitFor(u"profileCard"_s, [&](QQuickItem* c) { return c->property("title").toString() == title; });
    }
    void openMenuOf(const QString& title)
    {
        // A menu closed a moment ago may still be on its way out; its rows are not this menu's.
        QTRY_VERIFY_WITH_TIMEOUT(!named(u"popupMenuCard"_s), kWait);
        QQuickItem* c = card(title);
        // Each card has its own menu button under the same name, so the search starts from the
        // card and not from the window.
        QList<QQuickItem*> buttons;
        orvtest::collectItems(c, u"profileMenuButton"_s, buttons);
        QVERIFY(!buttons.isEmpty());
        click(buttons.first());
        waitFor(u"popupMenuCard"_s);
    }
    void chooseMenu(const QString& label)
    {
        // Either the accessible name or the text of the label inside the row is enough for a
        // match. Callers pass the text from appLocalizations(), the same texts the pages show.
        click(waitFor(u"popupMenuItem"_s, [&](QQuickItem* i) { return i->property("Accessible.name").toString() == label
                                                                    || itemLabel(i) == label; }));
    }
    // A profile's text editor, opened from its card's menu through the edit form; its save button.
    QQuickItem* openEditorOf(const QString& title)
    {
        openMenuOf(title);
        chooseMenu(appLocalizations().edit());
        click(u"editFileChip"_s);
        return waitFor(u"editorSaveButton"_s);
    }
    // The text of the first label found inside a menu row, or an empty string if the row has none.
    static QString itemLabel(QQuickItem* item)
    {
        QList<QQuickItem*> labels;
        orvtest::collectItems(item, u"popupMenuLabel"_s, labels);
        return labels.isEmpty() ? QString() : labels.first()->property("text").toString();
    }
    // Clicks the field for focus, then types. With replace the old text is selected and deleted
    // first, so an empty text clears the field; without it the text goes in where the click put
    // the cursor.
    void typeInto(QQuickItem* field, const QString& text, bool replace = true)
    {
        click(field);
        if (replace) {
            QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view.get(), Qt::Key_Backspace);
        }
        orvtest::typeText(view.get(), text);
    }
    // The ids in stored order, so comparing the list checks the order of the profiles as well as
    // which ones exist.
    QStringList storedIds() const
    {
        QStringList out;
        for (const Profile& p : providers->profiles.state())
            out << p.id;
        return out;
    }
    // Returns a copy, so changing it does nothing until it goes back through setProfile(). Callers
    // here dereference it unchecked and must pass an id that is stored.
    std::optional<Profile> stored(const QString& id) const { return ProfilesExt::getProfile(providers->profiles.state(), id); }
    // Writes the YAML under profiles/ in the folder that FolderPaths is built on. An existing file
    // is truncated, which lets a test replace what seed() wrote for the same id.
    void writeProfileFile(const QString& id, const QByteArray& bytes)
    {
        QDir().mkpath(dir->filePath(u"profiles"_s));
        QFile f(dir->filePath(u"profiles/"_s + id + u".yaml"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void screenshot(const QString& name)
    {
        // A page still moving in (half a second at mobile width) is shot once it is in.
        QObject* navigator = view->rootObject()->property("navigator").value<QObject*>();
        QTRY_VERIFY(!navigator->property("busy").toBool());
        // Sheets, menus and dialogs once the window draws nothing more. An editor colouring a
        // large text draws on, slice after slice, for seconds, though nothing in it moves: there
        // its page standing still stands for a quiet window. (Waiting the colouring out under
        // frames is no help either: the editor paints its text on the render thread, and under
        // load that run now and then ends in a corrupted heap.)
        QQuickItem* editor = named(u"editorText"_s);
        if (editor && editor->property("colouring").toBool())
            QVERIFY(orvtest::itemStill(view.get(), editor) && !orvtest::dialogLeaving(view.get()));
        else
            QVERIFY(orvtest::windowQuiet(view.get()));
        // ORV_SCREENSHOT_DIR overrides the folder from the build. An image that cannot be saved
        // fails the test.
        const QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_PROFILES_SCREENSHOTS));
        QDir().mkpath(out);
        QVERIFY(view->grabWindow().save(QDir(out).filePath(name + u".png"_s)));
    }
    // Opens a route the way the table describes it, with both the page's address and its initial
    // properties taken from there. The return value holds the pending result object, through which
    // the scanner test gets the scanned text.
    QVariant openRoute(const QString& route)
    {
        const QString url = RouteTable::urlFor(route);
        QVariant pending;
        QMetaObject::invokeMethod(view->rootObject(), "openPage", Q_RETURN_ARG(QVariant, pending), Q_ARG(QString, url),
                                  Q_ARG(QVariant, RouteTable::propertiesFor(route, {})));
        return pending;
    }
    // Stores three profiles in the order 100, 200, 300 and makes 100 the current one. 100 has a
    // URL, usage data and a file; 200 has a file and no URL, so its menu has no Sync; 300 has a
    // URL and no file written here. It needs the subscribeUrl that init() fetched.
    void seed()
    {
        actions->store(u"100"_s, subscribeUrl, u"Subscription node_1"_s);
        actions->store(u"200"_s, QString(), u"Local rules"_s);
        actions->store(u"300"_s, panel->base() + u"/other"_s, u"Backup"_s);
        Profile withInfo = *stored(u"100"_s);
        withInfo.subscriptionInfo = SubscriptionInfo{1073741824, 2147483648, 107374182400, 1893456000};
        // Counted back from the real clock, which the context's time function also reads, so the
        // age is three hours whenever the test runs.
        withInfo.lastUpdateDate = QDateTime::currentDateTime().addSecs(-3 * 3600);
        providers->profiles.setProfile(withInfo);
        providers->currentProfileId.setState(u"100"_s);
        writeProfileFile(u"100"_s, "mixed-port: 7890\nproxy-groups:\n  - name: Auto\n    type: select\n");
        writeProfileFile(u"200"_s, "proxy-groups: []\n");
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        // Loaded before any page exists. Tests compare with appLocalizations() instead of literal
        // English, so a changed wording does not break them.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        picker().setDialogs(&files);
        // The list keeps growing over the whole run, so a test looks for its text with contains()
        // and not by position or count.
        Dialogs::instance()->setNoticeStack([this](const QString& text) { notices << text; });
    }
    // The picker and the dialogs are globals that hold a pointer to files and a lambda over this
    // object. Both are taken back before the test object is destroyed.
    void cleanupTestCase()
    {
        picker().setDialogs(nullptr);
        Dialogs::instance()->setNoticeStack({});
    }

    void init()
    {
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        global = std::make_unique<GlobalState>();
        providers = std::make_unique<StateProviders>(*global);
        selectors = std::make_unique<Selectors>(*providers);
        panelServices = std::make_unique<PanelServices>(panelClock);
        api = &panelServices->api;
        // The host is chosen before the login, and the login comes before the fetch, because each
        // request depends on the step before it.
        selectHost(*api, panelServices->config, panel->base());
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
        const auto info = run(api->fetchSubscribeInfo());
        QVERIFY(info.value);
        // An absent URL becomes an empty string. seed() and the URL dialog test use this address,
        // so the downloads really go to the demo panel.
        subscribeUrl = info.value->data.subscribe_url.value_or(QString());
        clock = std::make_unique<ManualTimerSource>();
        downloadClock = std::make_unique<ManualTimerSource>();
        pump = std::make_unique<ClockPump>(*downloadClock);
        downloader = std::make_unique<HttpDownloader>();
        validator = std::make_unique<GroupsValidator>();
        paths = std::make_unique<FolderPaths>(dir->path());
        const ProfileServices services{downloader.get(), validator.get(), paths.get(), downloadClock.get()};
        actions = std::make_unique<RecordingProfileActions>(*providers, services);
        // The context stores the address of this member. The local services object would be gone
        // when init() returns.
        profileServices = services;
        // The two notions of time are separate here: the manual clock drives the timers, while the
        // time function reads the real date.
        context = ProfilesContext{actions.get(), api, Dialogs::instance(), &profileServices, clock.get(),
                                  [] { return QDateTime::currentDateTime(); }, selectors.get()};
        panel->reset();
    }
    void cleanup()
    {
        // The order matters: the view's pages use the pointers in the context, so the window goes
        // first, then the context is emptied, and only then are the actions destroyed.
        view.reset();
        context = ProfilesContext{};
        actions.reset();
    }

    void gridColumns_data()
    {
        // Each row gives a window width and the number of columns expected there; 700 and 1049
        // both lie in the two-column range.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("349") << 349 << 1;
        QTest::newRow("700") << 700 << 2;
        QTest::newRow("1049") << 1049 << 2;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        seed();
        open(width);
        QTRY_COMPARE_WITH_TIMEOUT(all(u"profileCard"_s).size(), 3, kWait);
        // Columns are counted as distinct left edges. With three cards in two columns, the third
        // card starts a second row at the first card's edge, which leaves two values in the set.
        // Rounding keeps fractions of a pixel from counting as another column.
        QSet<int> lefts;
        for (QQuickItem* c : all(u"profileCard"_s)) {
            lefts.insert(qRound(c->mapToScene(QPointF(0, 0)).x()));
            // A card may take at most its share of the width after the side margins and the gaps.
            // At 700 with two columns that is (700 - 32 - 16) / 2 = 326, plus one pixel for
            // rounding.
            QVERIFY(c->width() <= (width - 32 - 16 * (columns - 1)) / double(columns) + 1);
        }
        QCOMPARE(lefts.size(), columns);
        // The title fits its line (cut with an ellipsis when too long, never overlapping the menu).
        for (QQuickItem* t : all(u"profileTitle"_s))
            QVERIFY(t->mapToScene(QPointF(t->width(), 0)).x() <= width - 16 - 40);
        QVERIFY(waitFor(u"addProfileButton"_s));
        QVERIFY(waitFor(u"updateAllButton"_s));
        QVERIFY(waitFor(u"sortButton"_s));
        screenshot(u"profiles-%1"_s.arg(width));
    }

    void emptyAndTap()
    {
        // Opened before seed(), so the test sees the empty page first, and the cards then have to
        // appear in a page that is already showing.
        open(800);
        QTRY_VERIFY_WITH_TIMEOUT(named(u"nullStatus"_s) || named(u"addProfileButton"_s), kWait);
        QVERIFY(named(u"addProfileButton"_s)); // installed with no profiles too
        seed();
        click(card(u"Backup"_s));
        // seed() made 100 the current profile, so 300 here can only come from the tap.
        QTRY_COMPARE(providers->currentProfileId.state(), std::optional<QString>(u"300"_s));
        QTRY_VERIFY(card(u"Backup"_s)->property("selected").toBool());
        QVERIFY(!card(u"Subscription node_1"_s)->property("selected").toBool());
    }

    void sortSheetReorders()
    {
        seed();
        open(800);
        click(u"sortButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(all(u"dragHandle"_s).size(), 3, kWait);
        screenshot(u"sort-800"_s);
        // The first row's handle dragged below the last row.
        QQuickItem* first = all(u"dragHandle"_s).first();
        QQuickItem* last = all(u"dragHandle"_s).last();
        // Both points are taken before the press, since the rows move while one is dragged. The
        // target lies 20 pixels lower in the last handle than the grip does in the first, which
        // carries the row past the last one.
        const QPoint from = first->mapToScene(QPointF(20, 20)).toPoint();
        const QPoint to = last->mapToScene(QPointF(20, 40)).toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        // Ten moves 20 ms apart lead the pointer through the rows in between instead of jumping;
        // the tenth lands exactly on the target.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(view.get(), from + (to - from) * step / 10, 20);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
        QCOMPARE(storedIds(), (QStringList{u"100"_s, u"200"_s, u"300"_s})); // nothing stored yet
        click(u"sortConfirmButton"_s);
        // Moving the first of 100, 200, 300 behind the last gives 200, 300, 100, and only the
        // confirm button writes it.
        QTRY_COMPARE(storedIds(), (QStringList{u"200"_s, u"300"_s, u"100"_s}));
        QTRY_VERIFY(!named(u"reorderableProfiles"_s));

        // Closing the sheet another way keeps the order.
        click(u"sortButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(all(u"dragHandle"_s).size(), 3, kWait);
        click(u"sheetClose"_s);
        QTRY_VERIFY(!named(u"reorderableProfiles"_s));
        QCOMPARE(storedIds(), (QStringList{u"200"_s, u"300"_s, u"100"_s}));
    }

    void exportAndDelete()
    {
        seed();
        open(800);
        // Nothing in the test creates the exported folder, so the file can appear only if the
        // export makes the folder itself.
        files.savePath = dir->filePath(u"exported/Local rules"_s);
        openMenuOf(u"Local rules"_s);
        QTRY_COMPARE(all(u"popupMenuItem"_s).size(), 3); // a file profile has no Sync
        screenshot(u"menu-800"_s);
        chooseMenu(appLocalizations().exportFile());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.savePath), kWait);
        QFile exported(files.savePath);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), QByteArray("proxy-groups: []\n"));
        QTRY_VERIFY_WITH_TIMEOUT(notices.contains(appLocalizations().exportSuccess()), kWait);

        openMenuOf(u"Backup"_s);
        // Backup has a URL, so its menu has one row more than that of the file profile above.
        QTRY_COMPARE(all(u"popupMenuItem"_s).size(), 4);
        chooseMenu(appLocalizations().delete_());
        QQuickItem* text = waitFor(u"messageText"_s);
        QCOMPARE(text->property("text").toString(), appLocalizations().deleteProfileTip());
        click(u"cancelButton"_s);
        // The dialog has to be gone before the store is read, so that the check sees the outcome
        // of the cancel.
        QTRY_VERIFY(!named(u"messageText"_s));
        QVERIFY(storedIds().contains(u"300"_s));
        openMenuOf(u"Backup"_s);
        chooseMenu(appLocalizations().delete_());
        click(u"confirmButton"_s);
        QTRY_VERIFY(!storedIds().contains(u"300"_s));
        QTRY_COMPARE(all(u"profileCard"_s).size(), 2);
    }

    void editFormAndEditor()
    {
        seed();
        open(800);
        openMenuOf(u"Subscription node_1"_s);
        chooseMenu(appLocalizations().edit());
        QQuickItem* interval = waitFor(u"intervalField"_s);
        // The file's description is waited for by itself, because the form's fields can be there
        // before it is.
        QTRY_VERIFY_WITH_TIMEOUT(named(u"fileDesc"_s), kWait);
        screenshot(u"edit-800"_s);
        // Validation texts under the fields.
        typeInto(waitFor(u"nameField"_s), QString());
        typeInto(interval, u"1.5"_s);
        click(u"saveProfileButton"_s);
        QTRY_VERIFY(named(u"fieldSupporting"_s, [](QQuickItem* i) {
            return i->property("text").toString() == appLocalizations().profileNameNullValidationDesc(); }));
        // No second wait is needed: both messages come from the same save, and the first one is
        // already showing.
        QVERIFY(named(u"fieldSupporting"_s, [](QQuickItem* i) {
            return i->property("text").toString() == appLocalizations().profileAutoUpdateIntervalInvalidValidationDesc(); }));
        screenshot(u"edit-errors-800"_s);
        typeInto(waitFor(u"nameField"_s), u"Renamed"_s);
        // The spaces around the number must be accepted and dropped; 30 minutes is stored as
        // 1,800,000,000 microseconds.
        typeInto(interval, u" 30 "_s);
        click(u"saveProfileButton"_s);
        QTRY_COMPARE(stored(u"100"_s)->label, std::optional<QString>(u"Renamed"_s));
        QCOMPARE(stored(u"100"_s)->autoUpdateDuration, std::chrono::microseconds(std::chrono::minutes(30)));
        QTRY_VERIFY(!named(u"editProfile"_s));

        // The editor: save waits for a change; the core's refusal keeps it open.
        openMenuOf(u"Renamed"_s);
        chooseMenu(appLocalizations().edit());
        click(u"editFileChip"_s);
        QQuickItem* save = waitFor(u"editorSaveButton"_s);
        QVERIFY(!save->isEnabled());
        QVERIFY(named(u"undoButton"_s) && !named(u"undoButton"_s)->isEnabled());
        // The seeded file has four lines of text, so at least four line numbers must have been
        // painted before the picture is taken.
        QTRY_VERIFY(named(u"lineGutter"_s)->property("paintedLines").toInt() >= 4);
        screenshot(u"editor-800"_s);
        click(u"editorText"_s);
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        orvtest::typeText(view.get(), u"x"_s);
        QTRY_VERIFY(save->isEnabled());
        QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!save->isEnabled()); // undone back to the text it opened with
        // With everything selected, the typed word replaces the whole text, so the core is given
        // just "bad" to judge.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        orvtest::typeText(view.get(), u"bad"_s);
        QTRY_VERIFY(save->isEnabled());
        click(save);
        QQuickItem* message = waitFor(u"messageText"_s);
        QCOMPARE(message->property("text").toString(), u"invalid profile"_s);
        click(u"confirmButton"_s);
        // Closing the message must leave the editor open with the refused text, so the user can go
        // on correcting it.
        QVERIFY(named(u"editorPage"_s));
    }

    // A profile of a megabyte and a half opens with its first lines shown, coloured and numbered;
    // a key typed at its end changes the text and enables save, and undo takes it back.
    void largeProfileInTheEditor()
    {
        seed();
        QByteArray large = "mixed-port: 7890\nrules:\n";
        // Lines are added until the size reaches 1,572,864 bytes. At about 46 bytes a line that
        // makes some 34 thousand lines, hence five-digit line numbers.
        for (int i = 0; large.size() < 1536 * 1024; ++i)
            large += "  - DOMAIN-SUFFIX,site-" + QByteArray::number(i) + ".example.com,Auto\n";
        writeProfileFile(u"200"_s, large);
        // The text ends with a newline, and the editor counts the empty line after it, so there is
        // one line more than there are newlines.
        const int lines = int(large.count('\n')) + 1;
        open(800);
        QQuickItem* save = openEditorOf(u"Local rules"_s);
        QQuickItem* edit = waitFor(u"editorText"_s);
        QQuickItem* gutter = waitFor(u"lineGutter"_s);
        QCOMPARE(edit->property("lineCount").toInt(), lines);
        const double lineHeight = edit->property("lineHeight").toDouble();
        // Whole lines that fit in the editor's height; the fraction is cut off so that a partly
        // visible line is not demanded.
        const int inView = int(edit->height() / lineHeight);
        QTRY_VERIFY(edit->property("paintedLines").toInt() >= inView);
        QCOMPARE(edit->property("firstPaintedLine").toInt(), 0);
        QTRY_VERIFY(gutter->property("paintedLines").toInt() >= inView);
        QVERIFY(gutter->width() > 0 && gutter->width() < 100); // room for five digits, no more
        screenshot(u"editor-large-800"_s);
        // The first line's key is shown in the key colour.
        const QImage shot = view->grabWindow();
        // Where the text begins inside the padding. The scene position is used directly as a pixel
        // of the picture, which holds at a device pixel ratio of 1.
        const QPointF top = edit->mapToScene(QPointF(edit->property("leftPadding").toDouble(),
                                                      edit->property("topPadding").toDouble()));
        const QColor key = YamlHighlighter::colorOf(YamlHighlighter::Kind::key);
        int keyPixels = 0;
        for (int y = int(top.y()); y < int(top.y() + lineHeight); ++y)
            for (int x = int(top.x()); x < int(top.x()) + 80; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Smoothed glyph edges are blends, so a pixel counts when its three channel
                // differences add up to less than 60: 20 + 20 + 19 counts, 20 + 20 + 20 does not.
                // More than 20 such pixels in the line's first 80 columns show the key colour.
                keyPixels += qAbs(c.red() - key.red()) + qAbs(c.green() - key.green()) + qAbs(c.blue() - key.blue()) < 60;
            }
        QVERIFY(keyPixels > 20);
        QVERIFY(!save->isEnabled());

        // The vertical scroll bar's thumb dragged down a third of the way scrolls the text.
        QQuickItem* thumb = waitFor(u"editorScrollThumb"_s, [](QQuickItem* i) { return i->height() > i->width(); });
        const QPoint from = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2)).toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(view.get(), from + QPoint(0, int(edit->height() / 30 * step)));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + QPoint(0, int(edit->height() / 3)));
        // A third of the way down should bring about a third of the lines; asking only for a
        // quarter leaves room for the thumb's own length and the grip point.
        QTRY_VERIFY(edit->property("firstPaintedLine").toInt() > lines / 4);
        QTRY_VERIFY(gutter->property("paintedLines").toInt() >= inView);

        click(edit);
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        orvtest::typeText(view.get(), u"x"_s);
        QTRY_VERIFY(save->isEnabled());
        // At the end of the text the first painted line is about the line count less the lines in
        // view, with two lines of slack: for 1000 lines and 40 in view it must be above 958.
        QTRY_VERIFY(edit->property("firstPaintedLine").toInt() > lines - inView - 2); // scrolled to the end
        QString text;
        QMetaObject::invokeMethod(edit, "text", Q_RETURN_ARG(QString, text));
        QCOMPARE(text, QString::fromUtf8(large) + u"x"_s);
        click(u"undoButton"_s);
        QTRY_VERIFY(!save->isEnabled());
        QMetaObject::invokeMethod(edit, "text", Q_RETURN_ARG(QString, text));
        // The sizes can be compared because the text is plain ASCII, one character per byte. They
        // are checked first, and the contents with QVERIFY, so a failure prints two numbers and
        // not a megabyte of text.
        QCOMPARE(text.size(), large.size());
        QVERIFY(text == QString::fromUtf8(large));
    }

    // The toolbar on a secondary click offers what the selection allows; cutting closes it.
    void editorToolbar_data()
    {
        // Each row names a selection and the exact buttons it should offer: copy and cut need a
        // selection, and "select all" is left out both without one and when everything is already
        // selected.
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("none") << u"none"_s << QStringList{u"toolbarPaste"_s};
        QTest::newRow("a word") << u"word"_s
                                << QStringList{u"toolbarCopy"_s, u"toolbarPaste"_s, u"toolbarCut"_s, u"toolbarSelectAll"_s};
        QTest::newRow("everything") << u"all"_s << QStringList{u"toolbarCopy"_s, u"toolbarPaste"_s, u"toolbarCut"_s};
    }
    void editorToolbar()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, offered);
        seed();
        open(800);
        QQuickItem* save = openEditorOf(u"Subscription node_1"_s);
        QQuickItem* edit = waitFor(u"editorText"_s);
        QObject* navigator = view->rootObject()->property("navigator").value<QObject*>();
        QTRY_VERIFY(!navigator->property("busy").toBool());
        // Inside "mixed" of the first line.
        const QPoint word = edit->mapToScene(QPointF(edit->property("leftPadding").toDouble() + 12,
                                                     edit->property("topPadding").toDouble()
                                                         + edit->property("lineHeight").toDouble() / 2)).toPoint();
        // A plain click first gives the editor focus and an empty selection, which is all the
        // "none" row needs. The later right click uses the same point, so it falls inside a
        // selected word.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, word);
        if (selection == u"word"_s)
            QTest::mouseDClick(view.get(), Qt::LeftButton, {}, word);
        else if (selection == u"all"_s)
            QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::mouseClick(view.get(), Qt::RightButton, {}, word);
        QTRY_VERIFY(named(u"toolbarPaste"_s));
        // All four buttons are checked in each row, so an extra button fails the test just as a
        // missing one does.
        for (const QString& item : {u"toolbarCopy"_s, u"toolbarPaste"_s, u"toolbarCut"_s, u"toolbarSelectAll"_s})
            QCOMPARE(named(item) != nullptr, offered.contains(item));
        if (selection == u"word"_s)
            screenshot(u"editor-toolbar-800"_s);
        // Without a selection there is nothing to cut, and the row ends here.
        if (!offered.contains(u"toolbarCut"_s))
            return;
        QString before, after;
        QMetaObject::invokeMethod(edit, "text", Q_RETURN_ARG(QString, before));
        click(u"toolbarCut"_s);
        QTRY_VERIFY(!named(u"toolbarPaste"_s));
        QMetaObject::invokeMethod(edit, "text", Q_RETURN_ARG(QString, after));
        // "mixed" is five characters long, so the first line is left as "-port: 7890" and the rest
        // is unchanged.
        QCOMPARE(after, selection == u"all"_s ? QString() : before.mid(5)); // "mixed" is gone
        QVERIFY(save->isEnabled());
    }

    void urlDialogDownloads()
    {
        open(800);
        click(u"addProfileButton"_s);
        click(waitFor(u"addUrl"_s));
        QQuickItem* field = waitFor(u"urlField"_s);
        screenshot(u"url-dialog-800"_s);
        click(u"urlSubmitButton"_s); // empty: stays
        QVERIFY(orvtest::frameDrawn(view.get(), kWait)); // what the click set off has run
        QVERIFY(named(u"urlFormDialog"_s) && !orvtest::dialogLeaving(view.get()));
        // The field is still empty after the refused submit, so nothing has to be cleared.
        typeInto(field, subscribeUrl, false);
        click(u"urlSubmitButton"_s);
        QTRY_VERIFY(!named(u"urlFormDialog"_s));
        QTRY_COMPARE_WITH_TIMEOUT(storedIds().size(), 1, kWait);
        // Exactly one recorded address also shows that the empty submit never reached the actions.
        QCOMPARE(actions->addedUrls, QStringList{subscribeUrl});
        QVERIFY(panel->requestsTo("/api/v1/client/subscribe").size() >= 1);
    }

    void importKeepsProxyRunning()
    {
        seed();
        // The panel keeps its real subscription answer here, so the import runs as soon as the
        // page is created.
        open(800, true);
        // The import at creation: the subscription profile that was current is replaced.
        QTRY_VERIFY_WITH_TIMEOUT(!storedIds().contains(u"100"_s) && storedIds().size() == 2, kWait);
        QVERIFY(actions->running);
        // The current id after the first import. The second import must replace this one in turn,
        // so its disappearance shows that the import ran again.
        const QString first = *providers->currentProfileId.state();
        QVERIFY(storedIds().contains(u"200"_s)); // the file profile stays
        // An open edit form is not closed by the import.
        openMenuOf(u"Local rules"_s);
        chooseMenu(appLocalizations().edit());
        waitFor(u"editProfile"_s);
        // Moves the manual clock by one whole interval, which makes the timer due at once.
        clock->advance(ProfilesModel::kImportInterval);
        QTRY_VERIFY_WITH_TIMEOUT(!storedIds().contains(first) && storedIds().size() == 2, kWait);
        QVERIFY(actions->running);
        // The proxy could be stopped and started again between two looks at running. The counters
        // catch that: neither a stop nor a moment without a current profile may have been
        // recorded.
        QCOMPARE(actions->stops, 0);
        QCOMPARE(actions->noCurrent, 0);
        QVERIFY(named(u"editProfile"_s));
    }

    void routes()
    {
        QVERIFY(RouteTable::pageUrl(u"EditorPage"_s).endsWith(u"EditorPage.qml"_s));
        QVERIFY(RouteTable::pageUrl(u"ScanPage"_s).endsWith(u"ScanPage.qml"_s));
        open(800);
        openRoute(u"/editor"_s);
        QQuickItem* page = waitFor(u"editorPage"_s);
        // Compared as a literal because the title is this text even with the English texts loaded.
        QCOMPARE(page->property("title").toString(), u"编辑器"_s);
        QVERIFY(named(u"undoButton"_s) && named(u"redoButton"_s));
        // Opened by its route, the page has nothing to save to, unlike the editor reached from a
        // profile's edit form.
        QVERIFY(!named(u"editorSaveButton"_s));
        // The stack takes no input while a page moves in (its enter transition): tap once it is in.
        QObject* navigator = view->rootObject()->property("navigator").value<QObject*>();
        QTRY_VERIFY(!navigator->property("busy").toBool());
        click(u"backButton"_s); // no leave handler: closes at once
        // A depth of 1 means that only the bottom page is left on the stack.
        QTRY_COMPARE(navigator->property("depth").toInt(), 1);
    }

    void scanner()
    {
        open(500);
        const QVariant pending = openRoute(u"/scan"_s);
        auto* result = qobject_cast<PendingResult*>(pending.value<QObject*>());
        QVERIFY(result);
        // The result is deleted a moment after it finished: read it as it finishes.
        std::optional<QVariant> value;
        connect(result, &PendingResult::finished, this, [&] {
            // A dismissed page leaves value empty, so the wait below times out instead of taking
            // it for a scan.
            if (!result->dismissed())
                value = result->value();
        });
        QQuickItem* page = waitFor(u"scanPage"_s);
        QVERIFY(named(u"noCameraState"_s));
        QCOMPARE(named(u"noCameraTitle"_s)->property("text").toString(), appLocalizations().noCamera());
        QVERIFY(!named(u"torchButton"_s)->isEnabled());
        QVERIFY(named(u"galleryButton"_s));
        auto* model = qobject_cast<ScanModel*>(page->property("model").value<QObject*>());
        QVERIFY(model);
        QCOMPARE(model->scanWindow().width(), 335.0);
        screenshot(u"scan-500"_s);
        const QSizeF size = model->pageSize();
        // The frame is as large as the page, so the scan window's rectangle in page coordinates
        // can be used unscaled as the place to draw the code.
        QImage frame(size.toSize(), QImage::Format_RGB32);
        frame.fill(Qt::white);
        const QRectF window = model->scanWindow();
        // The temporary painter is destroyed at the end of this statement, so the drawing is
        // finished before the image becomes a video frame.
        QPainter(&frame).drawImage(window.toRect(), qrPicture(u"https://panel.example/s?token=9"_s));
        model->videoSink()->setVideoFrame(frameOf(frame));
        QTRY_VERIFY_WITH_TIMEOUT(value.has_value(), kWait);
        // A value handed over from QML can arrive wrapped in a QJSValue, which has to be unwrapped
        // before it is read as a string.
        if (value->metaType() == QMetaType::fromType<QJSValue>())
            value = value->value<QJSValue>().toVariant();
        QCOMPARE(value->toString(), u"https://panel.example/s?token=9"_s);
        QTRY_VERIFY(!named(u"scanPage"_s));
        // The route only hands the text back to whoever opened it; adding a profile from it is not
        // the scanner's job.
        QCOMPARE(actions->qrAdds, 0);
    }

    // Every page at the three widths.
    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    // One seed() serves all three windows of a row, since the profiles live in the providers and
    // not in the view. Each new window starts again from the bottom page, with no sheet or dialog
    // left over.
    void screenshots()
    {
        QFETCH(int, width);
        seed();
        open(width);
        QTRY_COMPARE_WITH_TIMEOUT(all(u"profileCard"_s).size(), 3, kWait);
        screenshot(u"page-profiles-%1"_s.arg(width));
        click(u"sortButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(all(u"dragHandle"_s).size() >= 3, kWait);
        screenshot(u"page-sort-%1"_s.arg(width));
        // Closed through the navigator, so the step does not depend on where the close button sits
        // at each width.
        QMetaObject::invokeMethod(view->rootObject()->property("navigator").value<QObject*>(), "closeTopSheet");
        QTRY_VERIFY(!named(u"reorderableProfiles"_s));
        click(u"addProfileButton"_s);
        waitFor(u"addUrl"_s);
        screenshot(u"page-add-%1"_s.arg(width));
        click(u"addUrl"_s);
        waitFor(u"urlFormDialog"_s);
        screenshot(u"page-url-%1"_s.arg(width));
        // The old window is destroyed before open() builds the next; the assignment in open()
        // alone would keep both alive for a moment.
        view.reset();
        open(width);
        openMenuOf(u"Subscription node_1"_s);
        chooseMenu(appLocalizations().edit());
        waitFor(u"fileDesc"_s);
        screenshot(u"page-edit-%1"_s.arg(width));
        click(u"editFileChip"_s);
        waitFor(u"editorSaveButton"_s);
        screenshot(u"page-editor-%1"_s.arg(width));
        view.reset();
        open(width);
        openRoute(u"/scan"_s);
        waitFor(u"noCameraState"_s);
        screenshot(u"page-scan-%1"_s.arg(width));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included at
// the end, after the class is complete.
QTEST_MAIN(TstProfilesWindow)
#include "tst_ProfilesWindow.moc"
