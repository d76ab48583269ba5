// The dashboard's campus network tile and carousel without a window: which campus entries are
// taken, what switching the mode on writes and switching it off puts back, the runs with their
// dialogs against recorded controller calls, and the carousel's pages, fits, auto-play on a
// manual clock and tap guard.
#include "support/RecordingPagePorts.h"

#include "screens/panel/dashboard/CampusNetworkModel.h"
#include "screens/panel/dashboard/CarouselBannerModel.h"
#include "support/NotifyRecord.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "l10n/AppLocalizations.h"
#include "widgets/LinkOpener.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace orv;
using orv::test::NotifyRecord;
using namespace Qt::StringLiterals;

namespace {

// Answers at once and keeps what it was asked to show, one list per kind of call, so a test can
// compare order within a kind. init() replaces it by assigning a new object, so it has to stay
// assignable.
class RecordingDialogs final : public CampusDialogs {
public:
    bool answer = true;
    QStringList confirmations;
    QStringList progress;
    int closes = 0;
    QList<std::pair<QString, int>> messages;

    // Title and warning are joined with a bar so that one string list comparison checks both texts
    // and the number of questions asked.
    QCoro::Task<bool> confirm(const QString& title, const QString& warning) override
    {
        confirmations.append(title + u'|' + warning);
        co_return answer;
    }
    void showProgress(const QString& message) override { progress.append(message); }
    // Counted instead of kept as a flag, so a test can tell one close from two.
    void closeProgress() override { ++closes; }
    void showMessage(const QString& message, int iconCode) override { messages.append({message, iconCode}); }
};

// Restart and download that can be told to fail.
class Ports final : public orvtest::RecordingPagePorts {
public:
    // Empty lets the restart succeed; otherwise this is the text of the exception that
    // restartCore() throws.
    QString restartFailure;
    int saves = 0;
    QCoro::Task<> restartCore() override
    {
        // Counted before the throw, so a failed restart still shows up as an attempt.
        ++coreRestarts;
        if (!restartFailure.isEmpty())
            throw std::runtime_error(restartFailure.toStdString());
        // This makes the function a coroutine even though it awaits nothing. The exception above
        // is therefore kept in the task and rethrown where the task is awaited, instead of leaving
        // the call itself.
        co_return;
    }
    void savePreferencesDebounce() override { ++saves; }
};

// Takes the place of the system's URL handler: whatever reaches the list has passed the LinkOpener
// in front of it, and no browser starts.
class RecordingUrls final : public UrlHandler {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

OrderedMap<QString, QString> hostsOf(std::initializer_list<std::pair<QString, QString>> entries)
{
    OrderedMap<QString, QString> out;
    for (const auto& [name, address] : entries)
        out.insert(name, address);
    return out;
}

// Builds the carousel in the form the model is given, a list of maps with the keys image and
// address. Empty strings are kept as values, so incomplete entries can be passed in too.
QVariantList carouselOf(std::initializer_list<std::pair<QString, QString>> entries)
{
    QVariantList out;
    for (const auto& [image, address] : entries)
        out.append(QVariantMap{{u"image"_s, image}, {u"address"_s, address}});
    return out;
}

} // namespace

// The fakes and settings below are shared by the tests but set up anew by init() for each test and
// data row. The callbacks in services read these members when they are called, so a test can still
// change them after init() and before it starts a run.
class TestDashboardWidgets : public QObject {
    Q_OBJECT

    std::unique_ptr<GlobalState> global;
    std::unique_ptr<StateProviders> state;
    std::unique_ptr<Ports> ports;
    RecordingDialogs dialogs;
    QList<QString> campusHosts;
    // Empty lets the fetch succeed; otherwise it is the text of the exception that the fetch
    // throws.
    QString fetchFailure;
    // The stored note of what the mode replaced. No value means that nothing is stored.
    std::optional<QString> storedRecord;
    // When false, a write reports failure and leaves storedRecord as it was.
    bool storeWorks = true;
    // What each campus tile is built over.
    CampusNetworkServices services;

private slots:
    // Loaded here and not in init(), because Qt Test calls a test's _data function before init(),
    // and failures_data() already builds its expected messages from these texts.
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void init()
    {
        global = std::make_unique<GlobalState>();
        // The providers are built over the global state, so that comes first here and goes last in
        // cleanup().
        state = std::make_unique<StateProviders>(*global);
        ports = std::make_unique<Ports>();
        dialogs = RecordingDialogs{};
        campusHosts = {u"127.0.0.1 campus.orvane.test"_s};
        fetchFailure.clear();
        storedRecord.reset();
        storeWorks = true;
        services = CampusNetworkServices{};
        services.providers = state.get();
        services.ports = ports.get();
        services.dialogs = &dialogs;
        // The captured this belongs to the closure and not to the coroutine's frame. The body
        // awaits nothing, so it does not resume later; with a co_await added, the closure would
        // have to be alive at that point.
        services.fetchConfig = [this]() -> QCoro::Task<RemoteConfig> {
            if (!fetchFailure.isEmpty())
                throw std::runtime_error(fetchFailure.toStdString());
            RemoteConfig config;
            // Each line is wrapped as a JSON string, since the configuration holds its campus
            // hosts as JSON values.
            for (const QString& text : std::as_const(campusHosts))
                config.campusHosts.append(JsonValue(Json(text.toStdString())));
            co_return config;
        };
        services.readRecord = [this]() -> QCoro::Task<std::optional<QString>> { co_return storedRecord; };
        // Failure is told by the returned false and not by an exception, so the caller has to look
        // at the result.
        services.writeRecord = [this](QString text) -> QCoro::Task<bool> {
            if (storeWorks)
                storedRecord = text;
            co_return storeWorks;
        };
        services.removeRecord = [this] { storedRecord.reset(); };
    }
    void cleanup()
    {
        // The services hold plain pointers to the providers and the ports, so they are emptied
        // before those are destroyed. The models are locals of the tests and are gone by now.
        services = CampusNetworkServices{};
        ports.reset();
        state.reset();
        global.reset();
    }

    // Either order is read: the token that is an IP address is the address.
    void campusEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: skipped
        QTest::addColumn<QString>("name");
        const QString name = u"campus.orvane.test"_s;
        QTest::newRow("address and name") << u"10.0.0.1 campus.orvane.test"_s << u"10.0.0.1"_s << name;
        QTest::newRow("name and address") << u"campus.orvane.test 10.0.0.1"_s << u"10.0.0.1"_s << name;
        QTest::newRow("ipv6 address") << u"fd00::1 campus.orvane.test"_s << u"fd00::1"_s << name;
        QTest::newRow("name and ipv6 address") << u"campus.orvane.test fd00::1"_s << u"fd00::1"_s << name;
        QTest::newRow("one label") << u"10.0.0.1 intranet"_s << u"10.0.0.1"_s << u"intranet"_s;
        QTest::newRow("one label first") << u"intranet 10.0.0.1"_s << u"10.0.0.1"_s << u"intranet"_s;
        // From here on come the refused texts. An entry is two tokens with exactly one blank
        // between them and none around them; extra blanks are not trimmed or folded.
        QTest::newRow("two blanks") << u"10.0.0.1  campus.orvane.test"_s << QString() << QString();
        QTest::newRow("two blanks, name first") << u"campus.orvane.test  10.0.0.1"_s << QString() << QString();
        QTest::newRow("address only") << u"10.0.0.1"_s << QString() << QString();
        QTest::newRow("name only") << u"campus.orvane.test"_s << QString() << QString();
        QTest::newRow("leading blank") << u" 10.0.0.1 campus.orvane.test"_s << QString() << QString();
        QTest::newRow("trailing blank") << u"10.0.0.1 campus.orvane.test "_s << QString() << QString();
        QTest::newRow("trailing blank, name first") << u"campus.orvane.test 10.0.0.1 "_s << QString() << QString();
        QTest::newRow("octet out of range") << u"10.0.0.256 campus.orvane.test"_s << QString() << QString();
        QTest::newRow("name and octet out of range") << u"campus.orvane.test 10.0.0.256"_s << QString() << QString();
        QTest::newRow("short address") << u"10.1 campus.orvane.test"_s << QString() << QString();
        QTest::newRow("wildcard name") << u"10.0.0.1 *.orvane.test"_s << QString() << QString();
        QTest::newRow("wildcard name first") << u"*.orvane.test 10.0.0.1"_s << QString() << QString();
        QTest::newRow("name with a path") << u"10.0.0.1 campus.orvane.test/x"_s << QString() << QString();
        QTest::newRow("empty label") << u"10.0.0.1 campus..test"_s << QString() << QString();
        QTest::newRow("label ends in a hyphen") << u"10.0.0.1 campus-.test"_s << QString() << QString();
        // One token has to be the address and the other the name. With two of a kind there is no
        // telling which maps to which.
        QTest::newRow("two addresses") << u"10.0.0.1 10.0.0.2"_s << QString() << QString();
        QTest::newRow("two names") << u"campus.orvane.test library.orvane.test"_s << QString() << QString();
        // A zone such as %eth0 names a network interface of one machine, and an address carrying
        // one is refused in either position.
        QTest::newRow("ipv6 with a zone") << u"fe80::1%eth0 campus.orvane.test"_s << QString() << QString();
        QTest::newRow("name and ipv6 with a zone") << u"campus.orvane.test fe80::1%eth0"_s << QString() << QString();
    }
    void campusEntries()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, name);
        const auto parsed = CampusRules::parseEntries({text});
        // The empty address column marks a row to be skipped. The single input text must then be
        // counted as skipped, so an unusable entry is reported and not silently lost.
        const bool taken = !address.isEmpty();
        QCOMPARE(parsed.entries.size(), taken ? 1 : 0);
        QCOMPARE(parsed.skipped, taken ? 0 : 1);
        if (taken)
            QCOMPARE(parsed.entries.first(), (CampusRules::HostEntry{address, name}));
    }

    // Both orders in one list name the same hosts table; a later entry for a name wins.
    void campusEntriesInBothOrdersMix()
    {
        const auto entries = CampusRules::parseEntries(
            {u"10.0.0.1 campus.orvane.test"_s, u"library.orvane.test 10.0.0.2"_s, u"campus.orvane.test 10.0.0.3"_s});
        const auto on = CampusRules::enable(ClashConfig{}, false, entries.entries, std::nullopt);
        QCOMPARE(on.config.hosts, hostsOf({{u"campus.orvane.test"_s, u"10.0.0.3"_s},
                                           {u"library.orvane.test"_s, u"10.0.0.2"_s}}));
    }

    // On, then off: what was there before comes back exactly; a later entry for a name wins.
    void enableThenDisableRestoresTheEarlierSettings()
    {
        // One host the mode leaves alone, one it overwrites, and both flags off, so that switching
        // off has a value of each kind to put back.
        ClashConfig config;
        config.hosts = hostsOf({{u"mine.orvane.test"_s, u"10.9.9.9"_s}, {u"campus.orvane.test"_s, u"10.1.1.1"_s}});
        config.dns.useHosts = false;
        const auto entries = CampusRules::parseEntries(
            {u"10.0.0.1 campus.orvane.test"_s, u"10.0.0.2 library.orvane.test"_s, u"10.0.0.3 library.orvane.test"_s});
        const auto on = CampusRules::enable(config, false, entries.entries, std::nullopt);
        QCOMPARE(on.config.hosts, hostsOf({{u"mine.orvane.test"_s, u"10.9.9.9"_s},
                                           {u"campus.orvane.test"_s, u"10.0.0.1"_s},
                                           {u"library.orvane.test"_s, u"10.0.0.3"_s}}));
        QVERIFY(on.config.dns.useHosts);
        QVERIFY(on.overrideDns);
        // Two notes for three entries: library is listed twice but noted once, and mine is not
        // noted because the mode did not touch it.
        QCOMPARE(on.record.hosts.size(), 2);
        QCOMPARE(on.record.hosts.first().previous, std::optional(u"10.1.1.1"_s));
        QVERIFY(!on.record.hosts.last().previous);
        // The note survives its stored text.
        QCOMPARE(CampusRules::recordFromText(CampusRules::recordText(on.record)), std::optional(on.record));
        // Text that cannot be parsed gives no note instead of an exception, and disable() can work
        // without one.
        QVERIFY(!CampusRules::recordFromText(u"{not json"_s));

        const auto off = CampusRules::disable(on.config, on.overrideDns, on.record);
        QCOMPARE(off.config, config);
        QCOMPARE(off.overrideDns, false);
    }

    // What the user changed while the mode was on stays as the user left it.
    void disableLeavesTheUsersChanges()
    {
        ClashConfig config;
        config.hosts = hostsOf({{u"campus.orvane.test"_s, u"10.1.1.1"_s}});
        // The override is passed in as already on, so the note has to remember that and switching
        // off must not clear it.
        const auto on = CampusRules::enable(config, true, CampusRules::parseEntries({u"10.0.0.1 campus.orvane.test"_s}).entries,
                                            std::nullopt);
        ClashConfig edited = on.config;
        edited.hosts.insert(u"campus.orvane.test"_s, u"10.7.7.7"_s);
        edited.dns.useHosts = false;
        const auto off = CampusRules::disable(edited, true, on.record);
        QCOMPARE(off.config.hosts, hostsOf({{u"campus.orvane.test"_s, u"10.7.7.7"_s}}));
        QVERIFY(!off.config.dns.useHosts);
        QVERIFY(off.overrideDns); // it was on before
    }

    // Without a note (both flags set by hand) switching off turns them off and keeps the hosts.
    void disableWithoutANoteTurnsTheFlagsOff()
    {
        ClashConfig config;
        config.hosts = hostsOf({{u"mine.orvane.test"_s, u"10.9.9.9"_s}});
        // Without a note nothing tells hosts written by the mode from the user's own, so none is
        // removed. The flags have to go off all the same, or the switch would still show on.
        const auto off = CampusRules::disable(config, true, std::nullopt);
        QCOMPARE(off.config.hosts, config.hosts);
        QVERIFY(!off.config.dns.useHosts);
        QVERIFY(!off.overrideDns);
    }

    // A second run before switching off keeps what the first one found.
    void aSecondRunKeepsTheFirstNote()
    {
        ClashConfig config;
        config.hosts = hostsOf({{u"campus.orvane.test"_s, u"10.1.1.1"_s}});
        config.dns.useHosts = false;
        const auto entries = CampusRules::parseEntries({u"10.0.0.1 campus.orvane.test"_s}).entries;
        const auto first = CampusRules::enable(config, false, entries, std::nullopt);
        const auto second = CampusRules::enable(first.config, true, entries, first.record);
        QCOMPARE(second.record, first.record);
        QCOMPARE(CampusRules::disable(second.config, true, second.record).config, config);
    }

    // The switch has no state of its own: it is derived from the override and use-hosts, so a
    // change of either made elsewhere has to move it.
    void switchShowsOnWhenBothFlagsAre()
    {
        CampusNetworkModel model(services);
        QVERIFY(!model.isOn()); // use-hosts on by default, the override off
        QSignalSpy changed(&model, &CampusNetworkModel::isOnChanged);
        state->overrideDns.setState(true);
        QVERIFY(model.isOn());
        ClashConfig config = state->patchClashConfig.state();
        config.dns.useHosts = false;
        state->patchClashConfig.setState(config);
        QVERIFY(!model.isOn());
        // One signal for off to on and one for on to off.
        QCOMPARE(changed.size(), 2);
    }

    // Saying no has to end the run before its first effect: no progress dialog, no note, no
    // setting and no restart.
    void decliningChangesNothing()
    {
        CampusNetworkModel model(services);
        dialogs.answer = false;
        const ClashConfig before = state->patchClashConfig.state();
        model.change(true);
        QTRY_VERIFY(!model.running()); // the declined run has ended
        QCOMPARE(dialogs.confirmations, QStringList{appLocalizations().campusnetworkmode() + u'|' + appLocalizations().pleasenote()});
        QVERIFY(dialogs.progress.isEmpty());
        QCOMPARE(state->patchClashConfig.state(), before);
        QVERIFY(!state->overrideDns.state());
        QCOMPARE(ports->coreRestarts, 0);
        QVERIFY(!storedRecord);
    }

    // Confirmed: note, settings, push, restart and the URL profile's download, in that order
    // of dialogs; a file profile is not downloaded.
    void enableRunsEveryStep_data()
    {
        // An empty address makes it a file profile.
        QTest::addColumn<QString>("url");
        QTest::newRow("url profile") << u"http://127.0.0.1:1/sub"_s;
        QTest::newRow("file profile") << QString();
    }
    void enableRunsEveryStep()
    {
        QFETCH(QString, url);
        Profile profile;
        profile.id = u"1"_s;
        profile.url = url;
        ports->profile = profile;
        // Kept for the end of the test, where switching off has to give back exactly these
        // settings.
        const ClashConfig before = state->patchClashConfig.state();
        CampusNetworkModel model(services);
        model.change(true);
        // The closing message comes after the other steps, so once it is there the checks below
        // need no waiting of their own.
        QTRY_VERIFY(!dialogs.messages.isEmpty());
        QVERIFY(model.isOn());
        QCOMPARE(state->patchClashConfig.state().hosts.value(u"campus.orvane.test"_s), std::optional(u"127.0.0.1"_s));
        QVERIFY(storedRecord.has_value());
        // The new hosts and flags go to the core in a single update, not one for each setting.
        QCOMPARE(ports->configUpdates, 1);
        QCOMPARE(ports->saves, 1);
        QCOMPARE(ports->coreRestarts, 1);
        QCOMPARE(ports->updatedProfiles.size(), url.isEmpty() ? 0 : 1);
        // The texts in the order of the steps. The download comes last and adds its text only for
        // a URL profile, so a file profile shows two and a URL profile three.
        QStringList expected{appLocalizations().enablecampusnetwork(), appLocalizations().campusnetworklaunched()};
        if (!url.isEmpty())
            expected.append(appLocalizations().updateNodeSubscription());
        QCOMPARE(dialogs.progress, expected);
        // Up to three progress texts but a single close: the later texts replace the first in the
        // same dialog.
        QCOMPARE(dialogs.closes, 1);
        QCOMPARE(dialogs.messages.first(), std::pair(appLocalizations().enableandtakeeffect(), CampusNetworkModel::kSuccessIcon));

        // Off: the note is used up and the settings are as before.
        dialogs.messages.clear();
        // The messages were emptied first, because the wait below would otherwise end at once on
        // the message of the first run.
        model.change(false);
        QTRY_VERIFY(!dialogs.messages.isEmpty());
        QVERIFY(!model.isOn());
        QCOMPARE(state->patchClashConfig.state(), before);
        QVERIFY(!state->overrideDns.state());
        QVERIFY(!storedRecord);
        // The count runs over both halves of the test: one restart for on and one for off.
        QCOMPARE(ports->coreRestarts, 2);
        QCOMPARE(dialogs.messages.first(), std::pair(appLocalizations().campusmodeoffsuccess(), CampusNetworkModel::kSuccessIcon));
    }

    // Nothing changes when there is nothing to take, the fetch fails or the note cannot be
    // stored; a failed restart leaves the mode on and says so.
    void failures_data()
    {
        QTest::addColumn<QList<QString>>("hosts");
        QTest::addColumn<QString>("fetchError");
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("restartError");
        QTest::addColumn<bool>("staysOn");
        QTest::addColumn<QString>("message");
        // The prefix for failures that carry a reason. The two rows without a usable entry expect
        // a plain message without it.
        const QString failed = appLocalizations().enablefailed() + u": "_s;
        QTest::newRow("no entries") << QList<QString>{} << QString() << true << QString() << false
                                    << appLocalizations().noFoundSubscription();
        QTest::newRow("only unusable entries") << QList<QString>{u"campus.orvane.test"_s} << QString() << true << QString()
                                               << false << appLocalizations().noFoundSubscription();
        QTest::newRow("fetch fails") << QList<QString>{u"127.0.0.1 campus.orvane.test"_s} << u"no configuration"_s << true
                                     << QString() << false << failed + u"no configuration"_s;
        // The note is stored before the settings are touched. Otherwise a failed write would leave
        // changed settings with nothing to restore them from.
        QTest::newRow("note not stored") << QList<QString>{u"127.0.0.1 campus.orvane.test"_s} << QString() << false
                                         << QString() << false << failed + appLocalizations().campusSettingsNotSaved();
        // The restart comes after note and settings, so its failure does not undo them. The
        // message joins prefix, reason and the hint that the mode stays on, and the note is kept
        // for switching off later.
        QTest::newRow("restart fails") << QList<QString>{u"127.0.0.1 campus.orvane.test"_s} << QString() << true
                                       << u"core gone"_s << true
                                       << failed + u"core gone "_s + appLocalizations().campusModeStaysOn();
    }
    void failures()
    {
        QFETCH(QList<QString>, hosts);
        QFETCH(QString, fetchError);
        QFETCH(bool, store);
        QFETCH(QString, restartError);
        QFETCH(bool, staysOn);
        QFETCH(QString, message);
        campusHosts = hosts;
        fetchFailure = fetchError;
        storeWorks = store;
        ports->restartFailure = restartError;
        const ClashConfig before = state->patchClashConfig.state();
        CampusNetworkModel model(services);
        model.change(true);
        QTRY_VERIFY(!dialogs.messages.isEmpty());
        QCOMPARE(dialogs.messages.first(), std::pair(message, CampusNetworkModel::kErrorIcon));
        // However the run fails, the progress dialog is closed once and does not stay open over
        // the error message.
        QCOMPARE(dialogs.closes, 1);
        QCOMPARE(model.isOn(), staysOn);
        // Note and mode go together: a note without the mode would be stale, and the mode without
        // a note could not be undone exactly.
        QCOMPARE(storedRecord.has_value(), staysOn);
        if (!staysOn)
            QCOMPARE(state->patchClashConfig.state(), before);
        QVERIFY(!model.running());
    }

    void carouselPagesAreTheValidItems()
    {
        const QVariantList input = carouselOf({{u"http://127.0.0.1:1/a.png"_s, u"http://127.0.0.1:1/a"_s},
                                               {QString(), u"http://127.0.0.1:1/b"_s},
                                               {u"http://127.0.0.1:1/c.png"_s, QString()},
                                               {u"http://127.0.0.1:1/d.png"_s, u"http://127.0.0.1:1/d"_s}});
        const auto valid = CarouselRules::validItems(input);
        // The second entry lacks its picture and the third its address. Both are needed for a
        // page, so a and d remain, in their order.
        QCOMPARE(valid.size(), 2);
        QCOMPARE(valid.first().image, u"http://127.0.0.1:1/a.png"_s);
        QCOMPARE(valid.last().image, u"http://127.0.0.1:1/d.png"_s);
        QVERIFY(CarouselRules::validItems(carouselOf({{QString(), QString()}})).isEmpty());
    }

    // The picture's width to height ratio is weighed against the frame's, 400 / 184. Close to it
    // the picture covers, far wider it fits the width, far narrower the height, and in between it
    // is contained. The rows stand close to the borders: 3 is contained but 3.3 fits the width,
    // and 1.5 is contained but 1.4 fits the height.
    void fitRule_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("fit");
        // A frame 400 × 184 (c ≈ 2.17).
        QTest::newRow("2.2 cover") << QSize(2200, 1000) << u"cover"_s;
        QTest::newRow("2.0 cover") << QSize(2000, 1000) << u"cover"_s;
        QTest::newRow("5 fit width") << QSize(2000, 400) << u"fitWidth"_s;
        QTest::newRow("3.3 fit width") << QSize(3300, 1000) << u"fitWidth"_s;
        QTest::newRow("1 fit height") << QSize(800, 800) << u"fitHeight"_s;
        QTest::newRow("1.4 fit height") << QSize(1400, 1000) << u"fitHeight"_s;
        QTest::newRow("3 contain") << QSize(1200, 400) << u"contain"_s;
        QTest::newRow("1.5 contain") << QSize(1500, 1000) << u"contain"_s;
        // A picture without a size has no ratio to compare, so it needs an answer of its own.
        QTest::newRow("0 x 0 contain") << QSize(0, 0) << u"contain"_s;
    }
    void fitRule()
    {
        QFETCH(QSize, picture);
        QFETCH(QString, fit);
        QCOMPARE(CarouselRules::fitName(CarouselRules::fitFor(picture, 400, 184)), fit);
    }

    void drawnSizes()
    {
        const QSizeF frame(400, 184);
        // Cover takes the larger scale, 400 / 800 = 0.5 against 184 / 800 = 0.23, so the drawn
        // height of 400 reaches beyond the frame's 184.
        QCOMPARE(CarouselRules::drawnSize({800, 800}, CarouselFit::cover, frame), QSizeF(400, 400));
        QCOMPARE(CarouselRules::drawnSize({800, 800}, CarouselFit::fitHeight, frame), QSizeF(184, 184));
        // The width sets the scale, 400 / 2000 = 0.2, which gives a height of 80 and leaves part
        // of the frame empty.
        QCOMPARE(CarouselRules::drawnSize({2000, 400}, CarouselFit::fitWidth, frame), QSizeF(400, 80));
        // Contain takes the smaller scale, 400 / 1200 = 0.33 against 184 / 400 = 0.46, so the
        // whole picture stays inside the frame.
        QCOMPARE(CarouselRules::drawnSize({1200, 400}, CarouselFit::contain, frame), QSizeF(400, 400.0 / 3));
    }

    // Every five seconds of the clock one turn, none while touched; the next page is loaded
    // ahead on each page change, one source per address.
    void autoPlayOnTheClock()
    {
        ManualTimerSource clock;
        CarouselBannerModel model(clock);
        model.setCarousel(carouselOf({{u"http://127.0.0.1:1/a.png"_s, u"http://127.0.0.1:1/a"_s},
                                      {u"http://127.0.0.1:1/b.png"_s, u"http://127.0.0.1:1/b"_s}}));
        QSignalSpy advances(&model, &CarouselBannerModel::advance);
        model.start();
        QCOMPARE(model.sourceCount(), 1); // the first picture at once
        clock.advance(CarouselRules::kPreloadDelay);
        QCOMPARE(model.sourceCount(), 2);
        // Counted on from the preload delay: the turn is due 4700 ms after it, so 4699 ms must not
        // bring it yet. The number hangs on kPreloadDelay and has to change with it.
        clock.advance(Millis(4699));
        QCOMPARE(advances.size(), 0);
        clock.advance(Millis(1));
        QCOMPARE(advances.size(), 1);
        model.setTouched(true);
        // Four intervals pass while the carousel is touched, and none of them may turn the page.
        clock.advance(Millis(20000));
        QCOMPARE(advances.size(), 1);
        model.setTouched(false);
        // After the release exactly one turn follows in one interval: those missed while touched
        // are not made up for.
        clock.advance(CarouselRules::kAutoPlayInterval);
        QCOMPARE(advances.size(), 2);
        // The advance signal only asks for a turn. The view reports the page it has reached, and
        // the test does that here in its place.
        model.pageChanged(1);
        QCOMPARE(model.currentIndex(), 1);
        // Both addresses have their source by now, so the page change adds none.
        QCOMPARE(model.sourceCount(), 2);
    }

    // Other pictures in as many entries change the pages, not their number; an entry without
    // an address gets no page, so the number drops with it.
    void carouselTellsOfItsOwnChanges()
    {
        ManualTimerSource clock;
        CarouselBannerModel model(clock);
        model.setCarousel(carouselOf({{u"http://127.0.0.1:1/a.png"_s, u"http://127.0.0.1:1/a"_s}}));
        // Watches the item model through the changes below and fails the test if its row signals
        // do not match its contents.
        QAbstractItemModelTester tester(model.items(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Attached after the first carousel is set, so that only the next change is recorded.
        NotifyRecord same(&model);
        model.setCarousel(carouselOf({{u"http://127.0.0.1:1/b.png"_s, u"http://127.0.0.1:1/b"_s}}));
        QVERIFY2(same.faults().isEmpty(), qPrintable(same.faults().join(u"; "_s)));
        QCOMPARE(same.told(), QStringList{u"carousel"_s});
        QCOMPARE(model.items()->get(0).value(u"image"_s).toString(), u"http://127.0.0.1:1/b.png"_s);
        NotifyRecord fewer(&model);
        model.setCarousel(carouselOf({{u"http://127.0.0.1:1/b.png"_s, QString()}}));
        QVERIFY2(fewer.faults().isEmpty(), qPrintable(fewer.faults().join(u"; "_s)));
        // The only entry lost its address, so the pages go from one to none and the count has to
        // be told as well.
        QCOMPARE(fewer.told(), (QStringList{u"carousel"_s, u"count"_s}));
        QCOMPARE(model.items()->count(), 0);
    }

    // A second tap inside two seconds opens nothing, on any page; later ones open again. An
    // address the opener refuses opens nothing either.
    void tapGuard()
    {
        ManualTimerSource clock;
        RecordingUrls urls;
        LinkOpener opener(urls);
        LinkOpener::install(&opener);
        CarouselBannerModel model(clock);
        model.handleTap(u"http://127.0.0.1:1/a"_s);
        clock.advance(Millis(1999));
        // Another address than the first tap's, so this shows that the guard holds for the whole
        // carousel and not for each link.
        model.handleTap(u"http://127.0.0.1:1/b"_s);
        QCOMPARE(urls.opened, QList<QUrl>{QUrl(u"http://127.0.0.1:1/a"_s)});
        // Now 2000 ms after the first tap, which is enough. The tap swallowed at 1999 ms did not
        // start the guard again, or the next one would be refused too.
        clock.advance(Millis(1));
        model.handleTap(u"http://127.0.0.1:1/b"_s);
        QCOMPARE(urls.opened.size(), 2);
        // Lets the guard run out, so that the refusal below can only come from the address.
        clock.advance(CarouselRules::kTapGuard);
        model.handleTap(u"javascript:alert(1)"_s);
        QCOMPARE(urls.opened.size(), 2);
        LinkOpener::install(nullptr);
    }
};

// Supplies main() with an application object, whose events the QTRY checks process while they
// wait. The moc output is included below because the Q_OBJECT class is declared in this source and
// not in a header.
QTEST_MAIN(TestDashboardWidgets)
#include "tst_DashboardWidgets.moc"
