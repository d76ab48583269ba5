// Pop-up placement, the icon table, text measurement, emoji runs, the subscription line, the
// clamping scroll physics and the dialog functions without a window.
#include "widgets/Dialogs.h"
#include "widgets/Icons.h"
#include "widgets/KitEnvironment.h"
#include "widgets/KitText.h"
#include "widgets/Measure.h"
#include "widgets/ScrollPhysics.h"
#include "widgets/Theme.h"

#include "l10n/AppLocalizations.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace orv;

// Checks the kit's helpers against exact values, mostly in pairs of slots: one ending in _data
// fills a table, and Qt Test runs its partner once per row. KitEnvironment, KitText, Measure and
// Dialogs are reached through shared instances, so what one slot sets there can be seen by the
// next, and a slot that changes the language loads English again. runSync turns the outcome of a
// coroutine into a plain value to compare. The declaration here lets a list of text runs travel in
// a QVariant, which a test column needs.
Q_DECLARE_METATYPE(QList<orv::TextRun>)

namespace {

template <class T>
T runSync(QCoro::Task<T> task)
{
    std::optional<T> out;
    [&]() -> QCoro::Task<> { out = co_await std::move(task); }();
    // The tasks here finish without suspending, or on the next turn of the event loop.
    for (int i = 0; i < 100 && !out; ++i)
        QCoreApplication::processEvents();
    // T has to be default-constructible: T{} is what comes back if no value has arrived after 100
    // turns of the event loop.
    return out.value_or(T{});
}

} // namespace

class TstKitHelpers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void popupPosition_data()
    {
        // The rows fit one rule: x is the anchor's x less the pop-up's width, y is the anchor's y,
        // and both are then held inside the area.
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QSizeF>("popup");
        QTest::addColumn<QPointF>("expected");
        // The target's top-left corner moved by (+48, +12) is the anchor.
        QTest::newRow("large screen") << QPointF(148, 212) << QSizeF(2000, 2000) << QSizeF(100, 100) << QPointF(48, 212);
        // 60 - 200 = -140, so the left edge holds the pop-up at 0.
        QTest::newRow("left edge") << QPointF(60, 100) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(0, 100);
        // 1000 - 200 = 800 would touch the right edge; the expected 784 leaves 16 free.
        QTest::newRow("right edge") << QPointF(1000, 100) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(784, 100);
        // The same 16 is kept at the bottom: 800 - 100 - 16 = 684. Across, nothing is in the way:
        // 500 - 200 = 300.
        QTest::newRow("bottom edge") << QPointF(500, 780) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(300, 684);
        // The upper limit is negative here, 300 - 400 - 16 = -116. The lower limit of 0 must win,
        // so the pop-up starts at the area's edge and runs over on the far side.
        QTest::newRow("wider than area") << QPointF(500, 100) << QSizeF(300, 800) << QSizeF(400, 100) << QPointF(0, 100);
        QTest::newRow("taller than area") << QPointF(500, 100) << QSizeF(1000, 100) << QSizeF(200, 400) << QPointF(300, 0);
        QTest::newRow("nan anchor") << QPointF(qQNaN(), qQNaN()) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(0, 0);
    }
    void popupPosition()
    {
        QFETCH(QPointF, anchor);
        QFETCH(QSizeF, area);
        QFETCH(QSizeF, popup);
        QFETCH(QPointF, expected);
        const QPointF at = orv::popupPosition(anchor, area, popup);
        // This row is checked by the pop-up's right edge, 48 + 100 = 148, and leaves before the
        // general comparison.
        if (QByteArray(QTest::currentDataTag()) == "large screen") {
            // Pop-up's top-right corner at (148, 212).
            QCOMPARE(at.x() + popup.width(), 148.0);
            QCOMPARE(at.y(), 212.0);
            return;
        }
        // Tested before the comparison, so that a NaN carried over from the anchor fails under its
        // own condition.
        QVERIFY(std::isfinite(at.x()) && std::isfinite(at.y()));
        QCOMPARE(at, expected);
    }

    void viewModeBoundaries_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("mode");
        // Each limit belongs to the narrower mode: 600 is still Mobile and 840 still Laptop. The
        // 600.5 row shows that the width is not cut to a whole number first, which would make it
        // Mobile.
        QTest::newRow("600") << 600.0 << int(KitEnvironment::Mobile);
        QTest::newRow("600.5") << 600.5 << int(KitEnvironment::Laptop);
        QTest::newRow("840") << 840.0 << int(KitEnvironment::Laptop);
        QTest::newRow("841") << 841.0 << int(KitEnvironment::Desktop);
    }
    void viewModeBoundaries()
    {
        QFETCH(double, width);
        QFETCH(int, mode);
        // The width stays set on the shared instance after the slot ends.
        KitEnvironment::instance()->setViewWidth(width);
        QCOMPARE(KitEnvironment::instance()->viewModeIndex(), mode);
    }

    void iconTable()
    {
        const Icons* icons = Icons::instance();
        // An exact count, so adding or removing an icon means changing this number too.
        QCOMPARE(icons->entries().size(), 129);
        QCOMPARE(icons->name(0xe092), u"arrow_back"_s);
        // The code that names an icon is not the font's own character: 0xe047 is looked up and
        // 0xe145 is drawn. A code outside the table gives an empty string.
        QCOMPARE(icons->glyph(0xe047), QString(QChar(0xe145)));
        QVERIFY(icons->glyph(0x1234).isEmpty());
        // Lines that do not form an entry are skipped without spoiling the parse: a single word,
        // three fields, and five fields ending in something that is not a hexadecimal number.
        QCOMPARE(Icons::parseTable(u"header\nnot\ta\trow\n0XE042\tx\tfilled\taccount_box\tzz\n"_s).size(), 0);
    }

    // Every code point the kit's QML names is in the table, so none draws the placeholder.
    void iconsUsedByTheKit()
    {
        // Only a literal straight after the colon is found. A code picked by a condition, as in
        // icon: on ? 0xe145 : 0xe047, is not collected and so not checked.
        static const QRegularExpression code(u"(?:iconCode|code|infoIcon|icon):\\s*(0x[0-9a-fA-F]+)"_s);
        QSet<int> used;
        // Without the subdirectories flag the iterator stays in this one folder.
        QDirIterator it(u":/qt/qml/Orvane/Widgets"_s, {u"*.qml"_s});
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            auto matches = code.globalMatch(QString::fromUtf8(f.readAll()));
            while (matches.hasNext())
                used.insert(matches.next().captured(1).toInt(nullptr, 16));
        }
        // Guards the loop below: a wrong folder or a pattern that matches nothing would leave the
        // set empty, and the loop would pass without checking a single icon.
        QVERIFY(used.size() > 5);
        for (int c : used)
            QVERIFY2(Icons::instance()->contains(c), qPrintable(u"icon %1 missing from the table"_s.arg(c, 0, 16)));
        // The search and delete glyphs draw the font's own.
        QCOMPARE(Icons::instance()->glyph(0xe567), QString(QChar(0xe8b6)));
        QCOMPARE(Icons::instance()->glyph(0xe1bb), QString(QChar(0xe92e)));
    }

    void controlNamesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("back");
        QTest::newRow("en") << u"en"_s << u"Back"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"返回"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"返回"_s;
        QTest::newRow("ru") << u"ru"_s << u"Назад"_s;
        QTest::newRow("fa") << u"fa"_s << u"بازگشت"_s;
    }
    void controlNamesFollowTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, back);
        // The spy must exist before the load, and its count is read before English is loaded
        // again, since that load may signal too. The "en" row also expects one signal, although
        // English is already the language, so loading the same language again still notifies.
        QSignalSpy changed(KitText::instance(), &KitText::localeChanged);
        AppLocalizations::load(*LocaleId::fromTag(locale));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(KitText::instance()->back(), back);
        for (const QString& name : {KitText::instance()->close(), KitText::instance()->dismiss()})
            QVERIFY(!name.isEmpty());
        // Puts the shared language back to what initTestCase chose, for the slots that follow.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        // A language the kit does not know gives the English name.
        QCOMPARE(controlName(u"Close"_s, u"de_DE"_s), u"Close"_s);
    }

    void emojiRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<TextRun>>("runs");
        using R = QList<TextRun>;
        // Empty text gives no runs at all, not one empty run.
        QTest::newRow("empty") << QString() << R{};
        QTest::newRow("no emoji") << u"plain text 中文"_s << R{{u"plain text 中文"_s, false}};
        // Neighbouring emoji are not merged: two rockets or party poppers in a row are two runs,
        // while plain text between emoji stays in one piece.
        QTest::newRow("only emoji") << u"🚀🎉"_s << R{{u"🚀"_s, true}, {u"🎉"_s, true}};
        QTest::newRow("mixed") << u"Go 🚀 now"_s << R{{u"Go "_s, false}, {u"🚀"_s, true}, {u" now"_s, false}};
        // A flag is two regional indicator characters that have to stay together in one run.
        QTest::newRow("flag") << u"🇯🇵 Tokyo"_s << R{{u"🇯🇵"_s, true}, {u" Tokyo"_s, false}};
        // The digit belongs to the emoji only because a variation selector and the enclosing
        // keycap follow it; the last row shows digits alone staying text.
        QTest::newRow("keycap") << u"1️⃣x"_s << R{{u"1️⃣"_s, true}, {u"x"_s, false}};
        QTest::newRow("skin tone") << u"👍🏽"_s << R{{u"👍🏽"_s, true}};
        // Three people linked by zero-width joiners count as one emoji; cutting at a joiner would
        // draw three separate figures.
        QTest::newRow("joined family") << u"a👨‍👩‍👧b"_s
                                       << R{{u"a"_s, false}, {u"👨‍👩‍👧"_s, true}, {u"b"_s, false}};
        QTest::newRow("selector makes emoji") << u"❤️"_s << R{{u"❤️"_s, true}};
        // Characters shown as text by default stay text without the selector.
        QTest::newRow("text default") << u"© 2024 ™"_s << R{{u"© 2024 ™"_s, false}};
        QTest::newRow("digits alone") << u"HK 01"_s << R{{u"HK 01"_s, false}};
    }
    void emojiRuns()
    {
        QFETCH(QString, text);
        QFETCH(QList<TextRun>, runs);
        const QList<TextRun> got = orv::emojiRuns(text);
        // The sizes are compared first, because the loop indexes both lists with the same i.
        QCOMPARE(got.size(), runs.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QCOMPARE(got[i].text, runs[i].text);
            QCOMPARE(got[i].emoji, runs[i].emoji);
        }
        // The runs put together give the text back.
        QString joined;
        for (const TextRun& r : got)
            joined += r.text;
        QCOMPARE(joined, text);
    }

    void emojiRichTextEscapes()
    {
        // The input carries markup of its own, which has to come out escaped and not as tags. The
        // font family goes around the emoji alone, and pre-wrap keeps blanks and line breaks that
        // rich text would otherwise fold.
        const QString html = orv::emojiRichText(u"<b>&x 🚀</b>"_s, u"Noto Color Emoji"_s);
        QVERIFY(!html.contains(u"<b>"_s));
        QVERIFY(html.contains(u"&lt;b&gt;&amp;x "_s));
        QVERIFY(html.contains(u"<span style=\"font-family:'Noto Color Emoji'\">🚀</span>"_s));
        QVERIFY(html.contains(u"white-space:pre-wrap"_s));
    }

    void subscriptionLine_data()
    {
        QTest::addColumn<qint64>("upload");
        QTest::addColumn<qint64>("download");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("expire");
        QTest::addColumn<QString>("amounts");
        // 1000 + 1000 = 2000 bytes, and 2000 / 1024 = 1.953, shown as 1.95 KB. The LL suffix is
        // needed in the total, as 2 << 30 does not fit a 32-bit int.
        QTest::newRow("no expiry") << qint64(1000) << qint64(1000) << qint64(2LL << 30) << qint64(0)
                                   << u"1.95 KB / 2 GB"_s;
        // Usage beyond the total is shown as it is, not cut down to 2 GB.
        QTest::newRow("over the total") << qint64(3LL << 30) << qint64(0) << qint64(2LL << 30) << qint64(1700000000)
                                        << u"3 GB / 2 GB"_s;
    }
    void subscriptionLine()
    {
        QFETCH(qint64, upload);
        QFETCH(qint64, download);
        QFETCH(qint64, total);
        QFETCH(qint64, expire);
        QFETCH(QString, amounts);
        const QString line = orv::subscriptionLine({upload, download, total, expire});
        // An expiry of 0 means none. For the other row the day is worked out in local time, as
        // this moment falls late in the evening in UTC and is already the next day further east.
        const QString expiry = expire == 0 ? appLocalizations().infiniteTime()
            : QDateTime::fromSecsSinceEpoch(expire).toLocalTime().toString(u"yyyy-MM-dd"_s);
        QCOMPARE(line, amounts + u" · "_s + expiry);
        // A total of 0 gives a progress of 0, with no division by it.
        QCOMPARE(KitText::instance()->subscriptionProgress(double(upload), double(download), 0), 0.0);
        QVERIFY(KitText::instance()->subscriptionProgress(double(upload), double(download), double(total)) > 0);
    }

    void clampingBallistic_data()
    {
        QTest::addColumn<double>("pixels");
        QTest::addColumn<double>("velocity");
        // -1 means that no movement is expected; the two columns after it are then fillers,
        // because the slot returns before reading them.
        QTest::addColumn<int>("kind"); // -1 none
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("startVelocity");
        // Range 0 … 1000.
        QTest::newRow("shrunk content at rest") << 1040.0 << 0.0 << int(Ballistic::Spring) << 1000.0 << 0.0;
        // A spring starts at the edge that was passed, 1000 and not 1040, and forward speed is
        // dropped: the smaller of 0 and 500 is 0. By the same rule the -300 of the next row is
        // kept.
        QTest::newRow("beyond the end, released forward") << 1040.0 << 500.0 << int(Ballistic::Spring) << 1000.0 << 0.0;
        QTest::newRow("below the start, released back") << -30.0 << -300.0 << int(Ballistic::Spring) << 0.0 << -300.0;
        // Inside the range, yet too slow to set off a fling.
        QTest::newRow("slow release") << 500.0 << 10.0 << -1 << 0.0 << 0.0;
        // Already at the limit and pushed further against it, so there is nowhere to go; the next
        // row is the same at the other end.
        QTest::newRow("towards the reached end") << 1000.0 << 800.0 << -1 << 0.0 << 0.0;
        QTest::newRow("towards the reached start") << 0.0 << -800.0 << -1 << 0.0 << 0.0;
        QTest::newRow("fling") << 500.0 << 800.0 << int(Ballistic::Fling) << 500.0 << 800.0;
        QTest::newRow("not a number") << qQNaN() << 800.0 << -1 << 0.0 << 0.0;
    }
    void clampingBallistic()
    {
        QFETCH(double, pixels);
        QFETCH(double, velocity);
        QFETCH(int, kind);
        QFETCH(double, start);
        QFETCH(double, startVelocity);
        const auto b = nextClampingBallistic(pixels, 0, 1000, velocity);
        // Relies on the kinds being numbered from 0 upwards, which leaves -1 free for "none".
        QCOMPARE(b.has_value(), kind >= 0);
        if (!b)
            return;
        QCOMPARE(int(b->kind), kind);
        QCOMPARE(b->start, start);
        QCOMPARE(b->velocity, startVelocity);
        // A spring ends where it starts, so the position is held at the edge and does not swing
        // past it.
        if (b->kind == Ballistic::Spring)
            QCOMPARE(b->end, start);
    }

    void measure()
    {
        Measure* m = Measure::instance();
        const QSizeF natural = m->computeTextSize(u"a fairly long line of text"_s, Theme::bodyMedium(), 1);
        // Half the natural width cannot hold the text, so it has to be shortened; the equal height
        // below shows that it did not wrap onto a second line.
        const QSizeF limited = m->computeTextSize(u"a fairly long line of text"_s, Theme::bodyMedium(), 1, natural.width() / 2);
        QVERIFY(limited.width() <= natural.width() / 2);
        QCOMPARE(limited.height(), natural.height());
        const int before = m->layoutCount();
        const double h = m->bodyMediumHeight();
        QCOMPARE(m->bodyMediumHeight(), h);
        // Two calls may cost one layout: the first measures and the second has to reuse the
        // result. This slot must therefore be the first in the program to ask for this height.
        QCOMPARE(m->layoutCount(), before + 1);
    }

    void dialogsWithoutHost()
    {
        Dialogs* d = Dialogs::instance();
        QVERIFY(!d->hasHost());
        // With no host to show it, the message comes back already dismissed, so a caller that
        // awaits the result is not left waiting for ever.
        PendingResult* pending = d->showMessage(u"t"_s, u"m"_s);
        QVERIFY(pending->done());
        QVERIFY(pending->dismissed());
        QSignalSpy notices(d, &Dialogs::notifierRequested);
        d->showNotifier(u"x"_s);
        QCOMPARE(notices.size(), 0);
    }

    void pendingResultTellsDismissalApart()
    {
        PendingResult chosen, dismissed;
        chosen.resolve(QVariant());
        dismissed.dismiss();
        // The first outcome stands: dismissing a result that is already resolved changes nothing.
        chosen.dismiss();
        QVERIFY(chosen.done() && !chosen.dismissed());
        QVERIFY(dismissed.done() && dismissed.dismissed());
        // An empty answer is still an answer. The optional holds an invalid QVariant here, whereas
        // a dismissal gives an optional that holds nothing.
        QCOMPARE(runSync(awaitResult(&chosen)), std::optional<QVariant>(QVariant()));
        QCOMPARE(runSync(awaitResult(&dismissed)), std::optional<QVariant>());
    }
};

QTEST_MAIN(TstKitHelpers)
#include "tst_KitHelpers.moc"
