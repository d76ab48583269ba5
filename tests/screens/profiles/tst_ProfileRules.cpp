// The profile screens without a window: the interval and the form's checks, the grid's columns,
// the sort move, the scanner's window and crop, the YAML colours and what a keystroke in the
// editor re-colours; the profiles page's import
// (against the demo panel, on a manual clock), update of all, sync, export and delete; the edit
// form's save cases and leave guard; the scanner's first-code rule on frames pushed into its sink.
#include "ProfilesTestSupport.h"

#include "app/GlobalState.h"
#include "app/Selectors.h"
#include "bridge/Picker.h"
#include "l10n/AppLocalizations.h"
#include "screens/client/profiles/CodeEditor.h"
#include "screens/client/profiles/EditProfileModel.h"
#include "screens/client/profiles/ProfileRules.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "screens/client/profiles/ProfilesModel.h"
#include "screens/client/profiles/ScanModel.h"
#include "screens/client/profiles/YamlHighlighter.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelServices.h"
#include "support/TestPresenter.h"
#include "widgets/Dialogs.h"
#include "support/TestTime.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QVideoSink>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {

// Message dialogs answered as told; every one is written down.
class AnsweringDialogs final : public test::TestPresenter {
public:
    // The reply that showMessage() gives at the moment it is called, so a test sets it before the
    // call that asks. init() puts it back to true.
    bool answer = true;
    QStringList messages; // "title|message"
    QStringList notices;
    // Comes back already dismissed, so code waiting on it goes on as after a dialog closed without
    // an answer. Nothing is recorded for it.
    PendingResult* showCommonDialog(QQmlComponent*, const QVariantMap&) override
    {
        auto* pending = new PendingResult(&m_owner);
        pending->dismiss();
        return pending;
    }
    // The result is resolved before it is returned, so a question never waits for a user. The text
    // is joined as title, bar, message, which lets a test compare both with one string.
    PendingResult* showMessage(const QString& title, const QString& message, const QString&) override
    {
        messages << title + u"|"_s + message;
        auto* pending = new PendingResult(&m_owner);
        pending->resolve(answer);
        return pending;
    }
    void showNotifier(const QString& text) override { notices << text; }

private:
    // Handed to each PendingResult made above; it lives as long as the presenter, which itself
    // outlives the single tests.
    QObject m_owner;
};

// The save dialog of the exported file writes into the test's folder.
class FolderDialogs final : public FileDialogs {
public:
    // Empty stands for a cancelled dialog: saveFile() then gives nullopt, as openFile() does for
    // an empty openPath.
    QString savePath;
    QString openPath;
    QCoro::Task<std::optional<QString>> openFile(const QString&) override
    {
        co_return openPath.isEmpty() ? std::nullopt : std::optional<QString>(openPath);
    }
    QCoro::Task<std::optional<QString>> saveFile(const QString&, const QString& name) override
    {
        // Noted before the path is looked at, so the proposed name is known even when the dialog
        // counts as cancelled.
        suggested = name;
        co_return savePath.isEmpty() ? std::nullopt : std::optional<QString>(savePath);
    }
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }
    QString suggested;
};

// The text the tests use as a valid profile. It is written to disk, compared byte for byte after
// an export or a rejected save, and extended by a comment line; its closing line break keeps that
// addition on a line of its own.
const char* const kYaml = "proxies:\n  - name: \"a\"\nproxy-groups: []\nrules: []\n";

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so every
// row gets a new folder, store, set of services and clocks. The panel process and the two dialog
// objects are shared by the whole run.
class TstProfileRules : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // Holds the profile files of one test and is removed with its object, so files never pass from
    // one test to the next.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<StateProviders> providers;
    std::unique_ptr<Selectors> selectors;
    // The panel client, pointed at the demo panel.
    QtTimerSource panelClock;
    std::unique_ptr<PanelServices> panelServices;
    // Points into panelServices and owns nothing; init() sets it anew each time panelServices is
    // rebuilt.
    ApiService* api = nullptr;
    // The time of the models under test. It moves when a test advances it, which is how fifteen
    // minutes or 300 ms pass without waiting.
    std::unique_ptr<ManualTimerSource> clock;
    // Kept apart from clock and handed to the profile services, so advancing a model's timers does
    // not also advance those of a download.
    std::unique_ptr<ManualTimerSource> downloadClock;
    std::unique_ptr<ClockPump> pump;
    std::unique_ptr<HttpDownloader> downloader;
    std::unique_ptr<GroupsValidator> validator;
    std::unique_ptr<FolderPaths> paths;
    std::unique_ptr<RecordingProfileActions> actions;
    AnsweringDialogs dialogs;
    FolderDialogs files;
    // The address the demo panel gave for the logged-in account. Tests use it where a download has
    // to succeed.
    QString subscribeUrl;
    // What the models under test are built over.
    ProfileServices profileServices;
    // Carries plain pointers to the objects above, among them &profileServices, so those have to
    // exist before it is filled and it is emptied before actions goes.
    ProfilesContext context;

    // Lends plain pointers and keeps ownership here. Call it after the downloader, the validator,
    // the paths and downloadClock have been made, or the result carries null pointers.
    ProfileServices services() const { return {downloader.get(), validator.get(), paths.get(), downloadClock.get()}; }
    // Id "9" gives profiles/9.yaml inside the test's folder, the place where the tests expect the
    // stored text of that profile.
    QString fileOf(const QString& id) const { return dir->filePath(u"profiles/"_s + id + u".yaml"_s); }
    // A failed QVERIFY marks the running test as failed but returns from this helper alone; the
    // test that called it goes on. The file is closed, and so flushed, when f leaves its scope.
    void writeProfileFile(const QString& id, const QByteArray& bytes)
    {
        // QFile::open() does not create missing folders, and the temporary folder starts out
        // empty.
        QDir().mkpath(dir->filePath(u"profiles"_s));
        QFile f(fileOf(id));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Keeps the order of the store, so one comparison checks both which profiles exist and how
    // they are sorted.
    QStringList storedIds() const
    {
        QStringList out;
        for (const Profile& p : providers->profiles.state())
            out << p.id;
        return out;
    }
    // Returns a copy, so each call shows the store as it is at that moment; a copy taken before an
    // update would not change with it. An unknown id gives an empty optional.
    std::optional<Profile> stored(const QString& id) const
    {
        return ProfilesExt::getProfile(providers->profiles.state(), id);
    }

private slots:
    void initTestCase()
    {
        // Loaded before any test because formTexts_data() already reads the texts while it builds
        // its rows, and other tests compare dialog texts with them.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        // The picker is global and gets a plain pointer to a member of this object, so
        // cleanupTestCase() takes it back before the object ends.
        picker().setDialogs(&files);
    }
    void cleanupTestCase() { picker().setDialogs(nullptr); }

    // The order follows the dependencies: store before selectors, panel login before the
    // subscription query, clocks and services before actions, and the context last. A failed check
    // here makes Qt Test skip the test function that would follow.
    void init()
    {
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        global = std::make_unique<GlobalState>();
        providers = std::make_unique<StateProviders>(*global);
        selectors = std::make_unique<Selectors>(*providers);
        panelServices = std::make_unique<PanelServices>(panelClock);
        api = &panelServices->api;
        selectHost(*api, panelServices->config, panel->base());
        // The subscription address belongs to an account, so the login comes before the query.
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
        const auto info = run(api->fetchSubscribeInfo());
        QVERIFY(info.value);
        // A missing address becomes an empty string, so the next check stops the test here instead
        // of letting a later download fail for an unclear reason.
        subscribeUrl = info.value->data.subscribe_url.value_or(QString());
        QVERIFY(!subscribeUrl.isEmpty());
        clock = std::make_unique<ManualTimerSource>();
        downloadClock = std::make_unique<ManualTimerSource>();
        pump = std::make_unique<ClockPump>(*downloadClock);
        downloader = std::make_unique<HttpDownloader>();
        validator = std::make_unique<GroupsValidator>();
        paths = std::make_unique<FolderPaths>(dir->path());
        actions = std::make_unique<RecordingProfileActions>(*providers, services());
        // The dialog object is not rebuilt between tests, so its records and its answer are put
        // back by hand.
        dialogs.messages.clear();
        dialogs.notices.clear();
        dialogs.answer = true;
        profileServices = services();
        // Timers run on the manual clock, but the date function returns the real time. Tests
        // therefore check that an update date is present, not which one it is.
        context = ProfilesContext{actions.get(), api, &dialogs, &profileServices, clock.get(),
                                  [] { return QDateTime::currentDateTime(); }, selectors.get()};
    }
    // Clears the context first, since it holds a plain pointer to the actions destroyed on the
    // next line.
    void cleanup()
    {
        context = ProfilesContext{};
        actions.reset();
    }

    // ---- rules -------------------------------------------------------------------------------

    void parseInterval_data()
    {
        // Each row gives a text, the minutes it stands for and whether it is accepted. In refused
        // rows the minutes are a filler that parseInterval() never compares.
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("minutes"); // -1: refused (none of the rows is -1 itself)
        QTest::addColumn<bool>("valid");
        QTest::newRow("blanks around") << u" 30 "_s << qint64(30) << true;
        // Hex is accepted with either case of the prefix and of the digits: 0x1E is 1 × 16 + 14 =
        // 30.
        QTest::newRow("hex") << u"0x1E"_s << qint64(30) << true;
        QTest::newRow("HEX prefix") << u"0X1e"_s << qint64(30) << true;
        QTest::newRow("plus") << u"+5"_s << qint64(5) << true;
        QTest::newRow("minus") << u"-3"_s << qint64(-3) << true;
        QTest::newRow("zero") << u"0"_s << qint64(0) << true;
        QTest::newRow("signed hex") << u"-0x10"_s << qint64(-16) << true;
        QTest::newRow("largest") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max() << true;
        // The smallest value has a magnitude one above the largest positive one. Reading the
        // digits into a signed 64-bit number first and negating afterwards would refuse it.
        QTest::newRow("smallest") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min() << true;
        // One above the largest value is refused; it neither wraps around to a negative number nor
        // is cut down to the limit.
        QTest::newRow("beyond 64 bits") << u"9223372036854775808"_s << qint64(0) << false;
        QTest::newRow("decimal point") << u"1.5"_s << qint64(0) << false;
        QTest::newRow("empty") << u""_s << qint64(0) << false;
        QTest::newRow("sign alone") << u"-"_s << qint64(0) << false;
        QTest::newRow("prefix alone") << u"0x"_s << qint64(0) << false;
        QTest::newRow("inner blank") << u"3 0"_s << qint64(0) << false;
        // Without the 0x prefix the text is read as decimal, where "e" is no digit; it is not
        // taken as an exponent either.
        QTest::newRow("hex digit without prefix") << u"1e"_s << qint64(0) << false;
    }
    void parseInterval()
    {
        QFETCH(QString, text);
        QFETCH(qint64, minutes);
        QFETCH(bool, valid);
        const auto parsed = profiles::parseInterval(text);
        QCOMPARE(parsed.has_value(), valid);
        // The value is read just for accepted rows, because dereferencing an empty optional is
        // undefined.
        if (valid)
            QCOMPARE(*parsed, minutes);
    }

    void formTexts_data()
    {
        // An empty error means the text is accepted. The expected texts come from the loaded
        // language, so a change of wording does not break the rows.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        const AppLocalizations& l = appLocalizations();
        QTest::newRow("empty name") << u"name"_s << u""_s << l.profileNameNullValidationDesc();
        // The name check refuses an empty text but does not trim, so two blanks count as a name.
        QTest::newRow("blank name passes") << u"name"_s << u"  "_s << QString();
        QTest::newRow("empty url") << u"url"_s << u""_s << l.profileUrlNullValidationDesc();
        QTest::newRow("no scheme") << u"url"_s << u"www.example.com"_s << l.profileUrlInvalidValidationDesc();
        QTest::newRow("upper-case scheme") << u"url"_s << u"HTTPS://x"_s << l.profileUrlInvalidValidationDesc();
        QTest::newRow("ftp") << u"url"_s << u"ftp://x"_s << QString();
        QTest::newRow("empty interval") << u"interval"_s << u""_s << l.profileAutoUpdateIntervalNullValidationDesc();
        QTest::newRow("fraction") << u"interval"_s << u"1.5"_s << l.profileAutoUpdateIntervalInvalidValidationDesc();
        // Minutes whose microseconds leave the 64-bit field are no interval either.
        QTest::newRow("microseconds overflow") << u"interval"_s << u"153722867281"_s
                                               << l.profileAutoUpdateIntervalInvalidValidationDesc();
        // 153722867280 minutes × 60,000,000 are 9,223,372,036,800,000,000 microseconds, just below
        // the 64-bit limit of 9,223,372,036,854,775,807. One more minute passes it, which is the
        // row above.
        QTest::newRow("largest that fits") << u"interval"_s << u"153722867280"_s << QString();
    }
    void formTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Any field other than "name" and "url" goes to the interval check, so a mistyped field
        // name in a row would be tested as an interval.
        const QString got = field == u"name"_s ? profiles::nameError(text)
                          : field == u"url"_s  ? profiles::urlError(text)
                                               : profiles::intervalError(text);
        QCOMPARE(got, error);
    }

    void layoutRules()
    {
        // The widths surround the steps of 350 per column: 700 is exactly two, 1049 is one short
        // of three, and 1050 reaches it. Below 350, and even at 0, one column remains, so a layout
        // never divides by zero columns.
        QCOMPARE(profiles::columnsFor(349), 1);
        QCOMPARE(profiles::columnsFor(700), 2);
        QCOMPARE(profiles::columnsFor(1049), 2);
        QCOMPARE(profiles::columnsFor(1050), 3);
        QCOMPARE(profiles::columnsFor(0), 1);
        // 335 is 0.67 of 500. The same share of 1200 would be 804, but 400 is expected, so a large
        // page reaches an upper limit.
        QCOMPARE(profiles::scanWindowSide(500), 335.0);
        QCOMPARE(profiles::scanWindowSide(1200), 400.0);
        // The first of three dragged below the third goes last.
        QCOMPARE(profiles::moved(QStringList{u"a"_s, u"b"_s, u"c"_s}, 0, 3), (QStringList{u"b"_s, u"c"_s, u"a"_s}));
        // The target is a gap counted in the list before the move: 3 in the line above is the gap
        // after "c", and 0 here is the one before "a".
        QCOMPARE(profiles::moved(QStringList{u"a"_s, u"b"_s, u"c"_s}, 2, 0), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
        // A 1280×720 frame covering a 500×800 page: the window maps into the frame's middle.
        const QRectF window(82.5, 232.5, 335, 335);
        // To cover the page the frame is scaled by the larger of 500 ÷ 1280 and 800 ÷ 720, about
        // 1.11. It is then some 1422 wide, with about 461 cut off on each side. The window's left
        // edge falls on (82.5 + 461) ÷ 1.11, about frame pixel 489.
        const QRect crop = ScanModel::cropFor(QSize(1280, 720), QSizeF(500, 800), window);
        QVERIFY(QRect(0, 0, 1280, 720).contains(crop));
        // One pixel of tolerance allows for rounding to whole pixels, both in the crop and in
        // QRect::center().
        QVERIFY(qAbs(crop.center().x() - 640) <= 1);
        QVERIFY(qAbs(crop.center().y() - 360) <= 1);
        QVERIFY(qAbs(crop.width() - 301) <= 1); // 335 ÷ (800 ÷ 720)
    }

    void yamlColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("kind");
        using K = YamlHighlighter::Kind;
        const QString doc = u"mixed-port: 7890 # the port\n"
                            "allow-lan: true\n"
                            "name: \"quoted: text\"\n"
                            "proxies:\n"
                            "  - &anchor name: one\n"
                            "note: |\n"
                            "  key: inside\n"
                            "  - still text\n"
                            "after: 0x1F\n"
                            "---\n"_s;
        QTest::newRow("key") << doc << 0 << 0 << int(K::key);
        QTest::newRow("number") << doc << 0 << 12 << int(K::number);
        // Column 19 lies inside the words after the "#" at column 17, so the row checks that the
        // colour covers the comment's text and not just its sign.
        QTest::newRow("comment") << doc << 0 << 19 << int(K::comment);
        QTest::newRow("literal") << doc << 1 << 11 << int(K::literal);
        // Column 8 is within "quoted:", which looks like a key; inside quotes it has to stay a
        // string.
        QTest::newRow("quoted") << doc << 2 << 8 << int(K::string);
        QTest::newRow("bullet") << doc << 4 << 2 << int(K::bullet);
        QTest::newRow("anchor") << doc << 4 << 4 << int(K::meta);
        QTest::newRow("block scalar line") << doc << 6 << 2 << int(K::string);
        QTest::newRow("block scalar bullet") << doc << 7 << 2 << int(K::string);
        // The first line back at the indent of "note" ends the block, so "after" is a key again.
        QTest::newRow("after the block") << doc << 8 << 0 << int(K::key);
        QTest::newRow("document marker") << doc << 9 << 0 << int(K::meta);
    }
    void yamlColours()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, kind);
        // Declared before the highlighter so that it is destroyed after it.
        QTextDocument document;
        YamlHighlighter highlighter;
        highlighter.setDocument(&document);
        document.setPlainText(text);
        // The formats are read right below with no event loop in between, so the colouring has to
        // be finished here.
        highlighter.rehighlight();
        const QTextBlock block = document.findBlockByNumber(line);
        // A position that no format range covers counts as plain. If ranges overlap, the last one
        // that covers the column decides.
        QColor colour = YamlHighlighter::colorOf(YamlHighlighter::Kind::plain);
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (column >= range.start && column < range.start + range.length)
                colour = range.format.foreground().color();
        QCOMPARE(colour, YamlHighlighter::colorOf(YamlHighlighter::Kind(kind)));
    }

    // A keystroke in a long text re-colours its own line, and the lines below only while their
    // state changes (a block scalar opened or closed).
    void keystrokeColoursItsLine_data()
    {
        QTest::addColumn<QString>("around"); // the lines at line 2000 of a long text
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("coloured");
        // The column is counted in the inserted text. 12 is the end of "  name: node", so the key
        // appends an "x"; the line's end state stays the same and one line is coloured.
        QTest::newRow("a value") << u"  name: node"_s << 12 << int(Qt::Key_X) << u"x"_s << 1;
        QTest::newRow("a deletion") << u"  name: node"_s << 10 << int(Qt::Key_Backspace) << QString() << 1;
        QTest::newRow("a comment") << u"  # a note"_s << 10 << int(Qt::Key_S) << u"s"_s << 1;
        // The bar turns the three indented lines into block text. "after-0" below them is coloured
        // too, since the state before it changed, but its own end state is as before and the work
        // stops there: 1 + 3 + 1 = 5.
        QTest::newRow("a block scalar opened") << u"note: \n  a: 1\n  b: 2\n  c: 3"_s << 6 << int(Qt::Key_Bar) << u"|"_s << 5;
        // Column 7 is right after the bar, so Backspace removes it. The same five lines change
        // back.
        QTest::newRow("a block scalar closed") << u"note: |\n  a: 1\n  b: 2\n  c: 3"_s << 7 << int(Qt::Key_Backspace)
                                               << QString() << 5;
    }
    void keystrokeColoursItsLine()
    {
        QFETCH(QString, around);
        QFETCH(int, column);
        QFETCH(int, key);
        QFETCH(QString, typed);
        QFETCH(int, coloured);
        // With 2000 lines above and 2000 below, colouring the whole text again would give a count
        // in the thousands, which cannot be mistaken for 1 or 5.
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += u"key-%1: value %1\n"_s.arg(i);
        text += around + u"\n"_s;
        for (int i = 0; i < 2000; ++i)
            text += u"after-%1: %1\n"_s.arg(i);
        CodeEditor editor;
        editor.load(text);
        // Loading may go on colouring while events run. Counting before it ends would add its
        // lines to those of the keystroke.
        QTRY_VERIFY(!editor.colouring());
        // Called for its side effect: it drops the count left by loading, so the second call below
        // reports the keystroke alone.
        editor.highlighter()->takeColouredLines();
        // Blocks count from 0 and the lines above fill blocks 0 to 1999, so block 2000 is the
        // first line of the inserted text.
        editor.setCursorPosition(int(editor.document()->findBlockByNumber(2000).position()) + column);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        // sendEvent() delivers at once, so the change and the count can be read on the next lines
        // without waiting.
        QCoreApplication::sendEvent(&editor, &press);
        QVERIFY(editor.changed());
        QCOMPARE(editor.highlighter()->takeColouredLines(), coloured);
    }

    // The editor reads back the text it was given: untouched, byte for byte; edited, with only
    // what was typed changed, a typed line break in the form of the text's first one.
    void editorKeepsTheText_data()
    {
        QTest::addColumn<QString>("loaded");
        // A position in the editor's document, where a CRLF pair counts as one place; -1 means
        // nothing is typed.
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Mixes CRLF, LF, CR and the Unicode line and paragraph separators with a no-break space.
        // Qt's plain-text export of a document turns these breaks into "\n" and the no-break space
        // into a blank, so the editor cannot rely on that alone.
        const QString mixed = u"a: 1\r\nb:\u00a0two\r\n# one\u2028two\nc: \u2029d: 4\r"_s;
        QTest::newRow("untouched") << mixed << -1 << QString() << mixed;
        QTest::newRow("typed at the start") << mixed << 0 << u"x"_s << QString(u"x"_s + mixed);
        // The text has two CRLF pairs and each takes one place in the document, so its end is the
        // string's length minus 2.
        QTest::newRow("typed at the end") << mixed << int(mixed.size()) - 2 << u"y"_s << QString(mixed + u"y"_s);
        // The first break in the text is CRLF, so the typed one becomes CRLF as well, although a
        // lone LF follows further down.
        QTest::newRow("a line break in a CRLF text") << u"a\r\nb\n"_s << 1 << u"\n"_s << u"a\r\n\r\nb\n"_s;
        QTest::newRow("a line break in a CR text") << u"a\rb"_s << 0 << u"\n"_s << u"\ra\rb"_s;
        QTest::newRow("a separator typed") << u"a\r\n"_s << 1 << u"\u2028"_s << u"a\u2028\r\n"_s;
        QTest::newRow("beside a no-break space") << u"k:\u00a0v\r\n"_s << 3 << u"w"_s << u"k:\u00a0wv\r\n"_s;
        // The loaded text already contains the private-use character U+E000 beside a line
        // separator. Both have to come back as themselves, also after typing between them.
        QTest::newRow("the stand-in taken") << u"\ue000 \u2028"_s << 2 << u"z"_s << u"\ue000 z\u2028"_s;
    }
    void editorKeepsTheText()
    {
        QFETCH(QString, loaded);
        QFETCH(int, at);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        CodeEditor editor;
        editor.load(loaded);
        QCOMPARE(editor.text(), loaded);
        QVERIFY(!editor.changed());
        // Rows with -1 skip the typing and so check loading and reading back alone.
        if (at >= 0) {
            editor.setCursorPosition(at);
            if (typed == u"\n"_s) {
                // A line break is sent as the Return key, so it passes through the editor's key
                // handling. Other texts are committed through the input method, which delivers any
                // character without needing a key code.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
                QCoreApplication::sendEvent(&editor, &press);
            } else {
                QInputMethodEvent input;
                input.setCommitString(typed);
                QCoreApplication::sendEvent(&editor, &input);
            }
        }
        QCOMPARE(editor.text(), expected);
        // Derived from the texts themselves: the editor reports a change exactly when the row
        // expects a different text.
        QCOMPARE(editor.changed(), expected != loaded);
        if (at >= 0) {
            // One undo has to take back the single edit completely, and changed() has to fall back
            // to false with it. A flag that is merely set on typing would fail here.
            editor.undo();
            QCOMPARE(editor.text(), loaded);
            QVERIFY(!editor.changed());
        }
    }

    // ---- profiles page -----------------------------------------------------------------------

    void rowsFollowTheStoreInPlace()
    {
        ProfilesModel page(context);
        // Watches the model's signals from the empty state on and reports broken row rules as test
        // failures, so the inserts below are checked as well.
        QAbstractItemModelTester tester(page.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(page.empty());
        actions->store(u"1"_s, u"https://a.example/1"_s, u"One"_s);
        actions->store(u"2"_s, QString());
        QCOMPARE(page.rows()->rowCount(), 2);
        QCOMPARE(page.rows()->index(1).data(ProfileRows::TitleRole).toString(), u"2"_s); // no label: the id
        // Created after the two inserts, so the zero below covers selecting and sorting: both have
        // to change the rows in place instead of resetting the model.
        QSignalSpy resets(page.rows(), &QAbstractItemModel::modelReset);
        providers->currentProfileId.setState(u"2"_s);
        QVERIFY(page.rows()->index(1).data(ProfileRows::SelectedRole).toBool());
        // Takes the ids in their new order. The store and the rows are then checked separately, as
        // the page has to bring both into line.
        page.applyOrder({u"2"_s, u"1"_s});
        QCOMPARE(storedIds(), (QStringList{u"2"_s, u"1"_s}));
        QCOMPARE(page.rows()->index(0).data(ProfileRows::IdRole).toString(), u"2"_s);
        QCOMPARE(resets.count(), 0);
        providers->viewWidth.setState(700);
        QCOMPARE(page.columns(), 2);
        page.select(u"1"_s);
        QCOMPARE(providers->currentProfileId.state(), std::optional<QString>(u"1"_s));
    }

    // The import replaces the subscription profiles safely: added and current first, then the
    // old ones go; a file profile stays; a failed download keeps everything; every 15 minutes.
    void importReplacesSafely()
    {
        actions->store(u"old"_s, u"https://old.example/sub"_s);
        // With no address this is a file profile, which the import must leave alone.
        actions->store(u"file"_s, QString(), u"local"_s);
        providers->currentProfileId.setState(u"old"_s);
        ProfilesModel page(context);
        page.start();
        // The wait ends when the import is over, "old" is gone and two profiles are left: the file
        // profile and the new one. The download runs against a real process, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(!page.importing() && storedIds().size() == 2 && !storedIds().contains(u"old"_s), 20000);
        QCOMPARE(actions->stops, 0);
        QCOMPARE(actions->noCurrent, 0);
        // Kept for the second round, where this profile is the one to be replaced.
        const QString fresh = actions->currentProfileId().value_or(QString());
        QVERIFY(storedIds().contains(u"file"_s));
        QVERIFY(stored(fresh)->label->startsWith(u"Subscription node_"_s));
        // The order is the point: deleting "old" before the new profile is current would leave a
        // time without a current profile. Just the first three operations are compared, so later
        // ones do not matter.
        QCOMPARE(actions->operations.mid(0, 3),
                 (QStringList{u"add:"_s + fresh, u"current:"_s + fresh, u"delete:old"_s}));

        // 15 minutes on: the check, then the import again (the new profile replaces the last).
        actions->operations.clear();
        // Starts the request counts below from zero, without the requests of the first import.
        panel->reset();
        // Stops one millisecond short of the interval, so the next advance shows that the timer
        // fires exactly on it.
        clock->advance(ProfilesModel::kImportInterval - Millis(1));
        QTest::qWait(orv::test::scaled(50)); // fixed on purpose: a check fired early would reach the panel by now
        QCOMPARE(panel->requestsTo("/api/v1/user/getSubscribe").size(), std::size_t(0));
        clock->advance(Millis(1));
        QTRY_VERIFY_WITH_TIMEOUT(actions->operations.contains(u"delete:"_s + fresh), 20000);
        QVERIFY(actions->running);
        QCOMPARE(panel->requestsTo("/api/v1/user/getSubscribe").size(), std::size_t(2)); // check, import

        // A failing download keeps the profiles and the current one.
        const QStringList before = storedIds();
        // The fault hits the download address alone. The subscription query before it still
        // succeeds, so the import gets as far as the download and fails there.
        panel->fault({{"path", "/api/v1/client/subscribe"}, {"status", 500}, {"body", "down"}});
        // The import handles the failed download itself and finishes without an error, so the
        // profiles are what shows the result.
        QVERIFY(!run(asDone(page.importConfig())).error);
        QCOMPARE(storedIds(), before);
        QVERIFY(actions->running);
        page.dispose();
        // No timer may be left on the clock after dispose(), or it would later call into a page
        // that is gone.
        QCOMPARE(clock->pendingCount(), 0);
    }

    void importWithoutUrlDeletesNothing()
    {
        actions->store(u"old"_s, u"https://old.example/sub"_s);
        // Here fault() supplies a whole successful reply, with status 200 and a plan, so the
        // import passes the request and has to stop at the address.
        panel->fault({{"path", "/api/v1/user/getSubscribe"}, {"status", 200},
                      {"body", Json{{"data", {{"plan", {{"id", 1}}}, {"subscribe_url", ""}}}}.dump()}});
        ProfilesModel page(context);
        QVERIFY(!run(asDone(page.importConfig())).error);
        QCOMPARE(storedIds(), QStringList{u"old"_s});
    }

    // A tick while an import runs fetches the subscription but starts no second import.
    void importsDoNotOverlap()
    {
        ProfilesModel page(context);
        // A coroutine call runs up to its first wait, so importing() is already true on the next
        // line, before any event is handled.
        auto first = page.importConfig();
        QVERIFY(page.importing());
        QVERIFY(!run(asDone(page.checkSubscription())).error);
        // The task is moved in because run() takes it over. Waiting for it here also makes sure
        // the first import has ended before the adds are counted.
        QVERIFY(!run(asDone(std::move(first))).error);
        int adds = 0;
        for (const QString& op : actions->operations)
            adds += op.startsWith(u"add:"_s) ? 1 : 0;
        QCOMPARE(adds, 1);
    }

    // Updates of all: file profiles are skipped, failures are collected in one dialog and lose
    // their spinner; a profile deleted meanwhile does not come back.
    void updateAllCollectsFailures()
    {
        // One profile that downloads, two whose addresses the panel does not serve, and a file
        // profile without an address.
        actions->store(u"good"_s, subscribeUrl, u"Good"_s);
        actions->store(u"bad"_s, panel->base() + u"/missing"_s, u"Bad"_s);
        actions->store(u"gone"_s, panel->base() + u"/missing-too"_s, u"Gone"_s);
        actions->store(u"file"_s, QString());
        ProfilesModel page(context);
        // Holds the updates open, so the spinners can be checked and a profile deleted while they
        // are under way.
        actions->gate.emplace();
        auto updating = page.runUpdateAll();
        QTRY_VERIFY(stored(u"bad"_s)->isUpdating && stored(u"good"_s)->isUpdating);
        QVERIFY(!stored(u"file"_s)->isUpdating);
        // Deleted while its update is held at the gate. The failure still appears in the dialog,
        // but the end of the update must not put the profile back.
        QVERIFY(!run(asDone(actions->deleteProfile(u"gone"_s))).error);
        actions->gate->complete(true);
        // The download clock goes along, since the updates use the timers of the profile services
        // and not those of the page.
        QVERIFY(!run(asDone(std::move(updating)), downloadClock.get()).error);
        QVERIFY(!stored(u"bad"_s)->isUpdating);
        QVERIFY(!stored(u"good"_s)->isUpdating);
        QVERIFY(stored(u"good"_s)->lastUpdateDate.has_value());
        QVERIFY(!stored(u"gone"_s));
        // Two failures, one dialog: they are collected and shown together at the end.
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages[0].startsWith(u"tip|"_s) || dialogs.messages[0].startsWith(appLocalizations().tip()));
        QVERIFY(dialogs.messages[0].contains(u"Bad: "_s));
        QVERIFY(dialogs.messages[0].contains(u"Gone: "_s));
        QVERIFY(!dialogs.messages[0].contains(u"Good: "_s));

        // Only file profiles: nothing downloaded, no dialog.
        dialogs.messages.clear();
        providers->profiles.setState({});
        actions->store(u"file"_s, QString());
        // Removes the gate, so the second run is not tied to the one already completed.
        actions->gate.reset();
        QVERIFY(!run(asDone(page.runUpdateAll())).error);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void exportAndDelete()
    {
        actions->store(u"7"_s, QString(), u"Seven"_s);
        writeProfileFile(u"7"_s, kYaml);
        ProfilesModel page(context);
        // The folder "out" does not exist yet, so the export also has to create it.
        files.savePath = dir->filePath(u"out/Seven"_s);
        QVERIFY(!run(asDone(page.runExport(u"7"_s))).error);
        QCOMPARE(files.suggested, u"Seven"_s); // no extension is added
        QFile out(files.savePath);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray(kYaml));
        QCOMPARE(dialogs.notices, QStringList{appLocalizations().exportSuccess()});
        files.savePath.clear(); // cancelled: no toast
        QVERIFY(!run(asDone(page.runExport(u"7"_s))).error);
        QCOMPARE(dialogs.notices.size(), 1);

        // A "no" to the question has to leave the store as it was. The same call with "yes" then
        // deletes, which shows that the answer alone makes the difference.
        dialogs.answer = false;
        QVERIFY(!run(asDone(page.runRemove(u"7"_s))).error);
        QCOMPARE(storedIds(), QStringList{u"7"_s});
        QCOMPARE(dialogs.messages.last(), appLocalizations().tip() + u"|"_s + appLocalizations().deleteProfileTip());
        dialogs.answer = true;
        QVERIFY(!run(asDone(page.runRemove(u"7"_s))).error);
        QVERIFY(storedIds().isEmpty());
    }

    // ---- edit form ---------------------------------------------------------------------------

    void editFormStoresTheInterval_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("trimmed") << u" 30 "_s << qint64(30);
        QTest::newRow("hex") << u"0x1E"_s << qint64(30);
        QTest::newRow("negative") << u"-1"_s << qint64(-1);
    }
    void editFormStoresTheInterval()
    {
        QFETCH(QString, interval);
        QFETCH(qint64, minutes);
        actions->store(u"5"_s, u"https://a.example/sub"_s, u"Five"_s);
        EditProfileModel form(context);
        form.setProfileId(u"5"_s);
        // The stored duration shown in minutes: 1440 is 24 hours, the value of a profile stored
        // without one of its own.
        QCOMPARE(form.property("interval").toString(), u"1440"_s);
        // Set by property name, the way a bound form field does it, so the raw text reaches the
        // model and is parsed on saving.
        form.setProperty("interval", interval);
        QSignalSpy closed(&form, &EditProfileModel::closeRequested);
        QVERIFY(*run(form.runSave()).value);
        QCOMPARE(closed.count(), 1);
        // The field holds microseconds: 30 minutes are 1,800,000,000. A negative interval is
        // stored as it was typed.
        QCOMPARE(stored(u"5"_s)->autoUpdateDuration, std::chrono::microseconds(std::chrono::minutes(minutes)));
        QVERIFY(actions->operations.contains(u"store:5"_s));
    }

    void editFormChecksTheShownFields()
    {
        actions->store(u"5"_s, u"https://a.example/sub"_s, u"Five"_s);
        EditProfileModel form(context);
        form.setProfileId(u"5"_s);
        // Three wrong fields at once: one save has to report all of them and not stop at the
        // first.
        form.setProperty("name", QString());
        form.setProperty("url", u"a.example"_s);
        form.setProperty("interval", u"1.5"_s);
        QVERIFY(!*run(form.runSave()).value);
        const AppLocalizations& l = appLocalizations();
        QCOMPARE(form.nameError(), l.profileNameNullValidationDesc());
        QCOMPARE(form.urlError(), l.profileUrlInvalidValidationDesc());
        QCOMPARE(form.intervalError(), l.profileAutoUpdateIntervalInvalidValidationDesc());
        // Auto update off hides the interval: it is not checked and the stored one stays.
        form.setProperty("name", u"Renamed"_s);
        form.setProperty("url", u"https://a.example/sub"_s);
        // The interval still holds "1.5" from above. The save passes because a hidden field is not
        // checked, its old error is cleared, and the stored 1440 minutes stay.
        form.setProperty("autoUpdate", false);
        QVERIFY(*run(form.runSave()).value);
        QVERIFY(form.intervalError().isEmpty());
        QCOMPARE(stored(u"5"_s)->label, std::optional<QString>(u"Renamed"_s));
        QCOMPARE(stored(u"5"_s)->autoUpdateDuration, std::chrono::microseconds(std::chrono::minutes(1440)));
        QVERIFY(!stored(u"5"_s)->autoUpdate);
    }

    // A changed address downloads 300 ms after the form closed, under the loading bar.
    void editFormDownloadsANewAddress()
    {
        actions->store(u"5"_s, u"https://a.example/sub"_s, u"Five"_s);
        EditProfileModel form(context);
        form.setProfileId(u"5"_s);
        form.setProperty("url", subscribeUrl);
        QSignalSpy closed(&form, &EditProfileModel::closeRequested);
        QVERIFY(*run(form.runSave()).value);
        QCOMPARE(closed.count(), 1);
        // The form closes before the download starts, so nothing may have been updated yet.
        QVERIFY(!actions->operations.contains(u"update:5"_s));
        // 299 ms and then 1 ms more show that the update starts at 300 ms and not earlier.
        clock->advance(Millis(299));
        QVERIFY(!actions->operations.contains(u"update:5"_s));
        clock->advance(Millis(1));
        QTRY_VERIFY_WITH_TIMEOUT(stored(u"5"_s)->url == subscribeUrl && stored(u"5"_s)->lastUpdateDate, 20000);
    }

    // A file change: the core checks it on Save; rejected, the form stays and nothing is stored;
    // leaving with it asks first.
    void editFormFileChange()
    {
        actions->store(u"9"_s, QString(), u"Local"_s);
        writeProfileFile(u"9"_s, kYaml);
        EditProfileModel form(context);
        form.setProfileId(u"9"_s);
        // The file's details arrive after setProfileId() has returned, so the test waits for them.
        QTRY_VERIFY(form.hasFileInfo());
        QVERIFY(form.fileDesc().contains(u"  ·  "_s));
        QSignalSpy opened(&form, &EditProfileModel::editorRequested);
        QVERIFY(!run(asDone(form.runOpenEditor())).error);
        QCOMPARE(opened.count(), 1);
        // The signal's second argument is the text to edit, and it has to equal the file on disk.
        QCOMPARE(opened.at(0).at(1).toString(), QString::fromUtf8(kYaml));
        // The editor's leave with the unchanged text is allowed at once; no change is marked.
        PendingResult* leave = form.editorLeave(QString::fromUtf8(kYaml));
        QTRY_VERIFY(leave->done());
        QCOMPARE(leave->value(), QVariant(true));
        QVERIFY(!form.fileChanged());
        // An invalid text in the editor: the core's message, the editor stays open.
        QSignalSpy accepted(&form, &EditProfileModel::editorAccepted);
        // Saving in the editor checks the text first; a refusal gives the dialog, and
        // editorAccepted is not sent.
        QVERIFY(!*run(form.runEditorSave(u"not: a profile"_s)).value);
        QCOMPARE(dialogs.messages.last(), appLocalizations().tip() + u"|invalid profile"_s);
        QCOMPARE(accepted.count(), 0);

        // This hands the text to the form without a check and marks the file as changed. The check
        // follows in runSave().
        form.editorReturned(u"bad: text"_s);
        QVERIFY(form.fileChanged());
        QSignalSpy closed(&form, &EditProfileModel::closeRequested);
        QVERIFY(!*run(form.runSave()).value);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(dialogs.messages.last(), appLocalizations().tip() + u"|invalid profile"_s);
        QFile file(fileOf(u"9"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(kYaml));

        // Leaving: asks about the changed file; "no" closes without storing.
        dialogs.answer = false;
        QVERIFY(!run(asDone(form.runLeave())).error);
        QCOMPARE(dialogs.messages.last(), appLocalizations().tip() + u"|"_s + appLocalizations().fileIsUpdate());
        // The spy has counted since before the failed save, so 1 means that leaving closed the
        // form and the rejected save did not.
        QCOMPARE(closed.count(), 1);

        // The valid text replaces the rejected one, so the same form can now save it.
        form.editorReturned(QString::fromUtf8(kYaml) + u"# more\n"_s);
        dialogs.answer = true;
        QVERIFY(*run(form.runSave()).value);
        QFile saved(fileOf(u"9"_s)); // written beside the old file and renamed over it
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().endsWith("# more\n"));
        QVERIFY(stored(u"9"_s)->lastUpdateDate.has_value());
    }

    // ---- scanner -----------------------------------------------------------------------------

    void scannerClosesOnce()
    {
        ScanModel scanner(context);
        QVERIFY(!scanner.hasCamera()); // this machine has none
        QCOMPARE(scanner.torchState(), int(ScanModel::Unavailable));
        // Page and frame have the same size, so the frame is not scaled and a pixel in the picture
        // is a point on the page.
        scanner.setPageSize(QSizeF(600, 800));
        scanner.start();
        QSignalSpy closed(&scanner, &ScanModel::closeRequested);
        const QImage picture = qrPicture(u"https://panel.example/sub?token=1"_s).scaled(400, 400);
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(Qt::white);
        // A square of 400 at (100, 200) lies in the middle of 600 × 800: (600 − 400) ÷ 2 = 100 and
        // (800 − 400) ÷ 2 = 200. The temporary painter ends with the statement, so the image is
        // free before it becomes a frame.
        QPainter(&page).drawImage(100, 200, picture);
        scanner.videoSink()->setVideoFrame(frameOf(page));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), u"https://panel.example/sub?token=1"_s);
        // The second argument tells an address from other text; the next test gets false for a
        // code with plain text.
        QVERIFY(closed.at(0).at(1).toBool());
        // Nothing more: a second code, the gallery, the close button.
        scanner.videoSink()->setVideoFrame(frameOf(page));
        scanner.pickFromGallery();
        scanner.close();
        QTest::qWait(orv::test::scaled(100)); // fixed on purpose: a second close would have been signalled by now
        QCOMPARE(closed.count(), 1);
        // The gallery request made after closing must not reach the actions.
        QCOMPARE(actions->qrAdds, 0);
    }

    void scannerTextCodeClosesWithout()
    {
        ScanModel scanner(context);
        scanner.setPageSize(QSizeF(500, 500));
        scanner.start();
        QSignalSpy closed(&scanner, &ScanModel::closeRequested);
        QImage page(500, 500, QImage::Format_RGB32);
        page.fill(Qt::white);
        // 335 is the window side for a page of 500, and (500 − 335) ÷ 2 = 82.5 is rounded to 83,
        // so the code fills the window.
        QPainter(&page).drawImage(QRect(83, 83, 335, 335), qrPicture(u"just text"_s));
        scanner.videoSink()->setVideoFrame(frameOf(page));
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!closed.at(0).at(1).toBool());
        scanner.pickFromGallery();
        QCOMPARE(actions->qrAdds, 0);
        // The counterpart of the zero above: on a scanner that has not closed, the same call does
        // reach the actions. Without it the zero could also mean that the button never works.
        ScanModel other(context);
        other.pickFromGallery();
        QTRY_COMPARE(actions->qrAdds, 1);
    }
};

// Creates the application object before the tests, which the editor widget and the event loop
// need. The moc file is included after it because the Q_OBJECT class is defined in a source file,
// not in a header.
QTEST_MAIN(TstProfileRules)
#include "tst_ProfileRules.moc"
