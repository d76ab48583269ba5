// Pop-up placement, the icon table, text measurement and the dialog functions without a window.
#include "widgets/Dialogs.h"
#include "widgets/Icons.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Measure.h"
#include "widgets/Theme.h"

#include "l10n/AppLocalizations.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

struct RecordingPresenter final : DialogPresenter {
    QStringList notices, messages;
    PendingResult* showCommonDialog(QQmlComponent*, const QVariantMap&) override { return nullptr; }
    PendingResult* showMessage(const QString& title, const QString& message, const QString&) override
    {
        messages << title + u": "_s + message;
        return nullptr;
    }
    void showNotifier(const QString& text) override { notices << text; }
};

QCoro::Task<QVariant> succeed() { co_return QVariant(42); }
QCoro::Task<QVariant> fail() { throw std::runtime_error("broken"); co_return QVariant(); }

template <class T>
T runSync(QCoro::Task<T> task)
{
    std::optional<T> out;
    [&]() -> QCoro::Task<> { out = co_await std::move(task); }();
    // The tasks here finish without suspending, or on the next turn of the event loop.
    for (int i = 0; i < 100 && !out; ++i)
        QCoreApplication::processEvents();
    return out.value_or(T{});
}

} // namespace

class TstKitHelpers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppLocalizations::load(*LocaleId::fromTag(u"en"_s)); }

    void popupPosition_data()
    {
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QSizeF>("popup");
        QTest::addColumn<QPointF>("expected");
        // The target's top-left corner moved by (+48, +12) is the anchor.
        QTest::newRow("large screen") << QPointF(148, 212) << QSizeF(2000, 2000) << QSizeF(100, 100) << QPointF(48, 212);
        QTest::newRow("left edge") << QPointF(60, 100) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(0, 100);
        QTest::newRow("right edge") << QPointF(1000, 100) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(784, 100);
        QTest::newRow("bottom edge") << QPointF(500, 780) << QSizeF(1000, 800) << QSizeF(200, 100) << QPointF(300, 684);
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
        if (QByteArray(QTest::currentDataTag()) == "large screen") {
            // Pop-up's top-right corner at (148, 212).
            QCOMPARE(at.x() + popup.width(), 148.0);
            QCOMPARE(at.y(), 212.0);
            return;
        }
        QVERIFY(std::isfinite(at.x()) && std::isfinite(at.y()));
        QCOMPARE(at, expected);
    }

    void viewModeBoundaries_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("mode");
        QTest::newRow("600") << 600.0 << int(KitEnvironment::Mobile);
        QTest::newRow("600.5") << 600.5 << int(KitEnvironment::Laptop);
        QTest::newRow("840") << 840.0 << int(KitEnvironment::Laptop);
        QTest::newRow("841") << 841.0 << int(KitEnvironment::Desktop);
    }
    void viewModeBoundaries()
    {
        QFETCH(double, width);
        QFETCH(int, mode);
        KitEnvironment::instance()->setViewWidth(width);
        QCOMPARE(KitEnvironment::instance()->viewModeIndex(), mode);
    }

    void iconTable()
    {
        const Icons* icons = Icons::instance();
        QCOMPARE(icons->entries().size(), 127);
        QCOMPARE(icons->name(0xe092), u"arrow_back"_s);
        QCOMPARE(icons->glyph(0xe047), QString(QChar(0xe145)));
        QVERIFY(icons->glyph(0x1234).isEmpty());
        QCOMPARE(Icons::parseTable(u"header\nnot\ta\trow\n0XE042\tx\tfilled\taccount_box\tzz\n"_s).size(), 0);
    }

    // Every code point the kit's QML names, checked against the table; the ones it lacks are
    // listed here and draw the placeholder.
    void iconsUsedByTheKit()
    {
        static const QRegularExpression code(u"(?:iconCode|code|infoIcon):\\s*(0x[0-9a-fA-F]+)"_s);
        QSet<int> used;
        QDirIterator it(u":/qt/qml/Orvane/Widgets"_s, {u"*.qml"_s});
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            auto matches = code.globalMatch(QString::fromUtf8(f.readAll()));
            while (matches.hasNext())
                used.insert(matches.next().captured(1).toInt(nullptr, 16));
        }
        QVERIFY(used.size() > 5);
        QList<int> missing;
        for (int c : used)
            if (!Icons::instance()->contains(c))
                missing << c;
        std::sort(missing.begin(), missing.end());
        // search (e567) and delete-outline (e1bb) are not in the table.
        const QList<int> expected{0xe1bb, 0xe567};
        for (int c : missing)
            QVERIFY2(expected.contains(c), qPrintable(u"icon %1 missing from the table"_s.arg(c, 0, 16)));
    }

    void measure()
    {
        Measure* m = Measure::instance();
        const QSizeF natural = m->computeTextSize(u"a fairly long line of text"_s, Theme::bodyMedium(), 1);
        const QSizeF limited = m->computeTextSize(u"a fairly long line of text"_s, Theme::bodyMedium(), 1, natural.width() / 2);
        QVERIFY(limited.width() <= natural.width() / 2);
        QCOMPARE(limited.height(), natural.height());
        const int before = m->layoutCount();
        const double h = m->bodyMediumHeight();
        QCOMPARE(m->bodyMediumHeight(), h);
        QCOMPARE(m->layoutCount(), before + 1);
    }

    void dialogsWithoutHost()
    {
        Dialogs* d = Dialogs::instance();
        QVERIFY(!d->hasHost());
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
        chosen.dismiss();
        QVERIFY(chosen.done() && !chosen.dismissed());
        QVERIFY(dismissed.done() && dismissed.dismissed());
        QCOMPARE(runSync(awaitResult(&chosen)), std::optional<QVariant>(QVariant()));
        QCOMPARE(runSync(awaitResult(&dismissed)), std::optional<QVariant>());
    }

    void safeRunPaths_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("silence");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("success") << false << true << QStringList() << QStringList();
        QTest::newRow("silent failure") << true << true << QStringList{u"broken"_s} << QStringList();
        QTest::newRow("loud failure") << true << false << QStringList() << QStringList{AppLocalizations::load(*LocaleId::fromTag(u"en"_s)).tip() + u": broken"_s};
    }
    void safeRunPaths()
    {
        QFETCH(bool, failing);
        QFETCH(bool, silence);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, messages);
        RecordingPresenter presenter;
        const auto result = runSync(safeRun(presenter, failing ? fail : succeed, std::nullopt, silence));
        QCOMPARE(result.has_value(), !failing);
        QCOMPARE(presenter.notices, notices);
        QCOMPARE(presenter.messages, messages);
    }
};

QTEST_MAIN(TstKitHelpers)
#include "tst_KitHelpers.moc"
