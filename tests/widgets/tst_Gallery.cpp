// The kit gallery renders at the three layout widths, with the icon, CJK and emoji fonts present.
#include "widgets/PageRenderer.h"

#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

// Renders the gallery page to picture files through PageRenderer, then judges the files
// themselves: their count, their logical width and whether enough colours turn up. The font slot
// looks for three families by name among those the application can use. English is loaded first,
// before anything is rendered.
class TstGallery : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { orv::AppLocalizations::load(*orv::LocaleId::fromTag(u"en"_s)); }

    void fonts_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("icons") << u"Material Icons"_s;
        QTest::newRow("emoji") << u"Noto Color Emoji"_s;
        QTest::newRow("cjk") << u"Noto Sans CJK SC"_s;
    }
    void fonts()
    {
        QFETCH(QString, family);
        QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
    }

    void rendersAtThreeWidths()
    {
        QTemporaryDir dir;
        // Set the variable to keep the pictures; otherwise they go with the temporary folder when
        // the slot ends.
        const QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR", dir.path());
        const auto result = orv::PageRenderer::render(u"gallery"_s, out, {400, 800, 1200}, 900);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.files.size(), 3);
        const int widths[] = {400, 800, 1200};
        for (int i = 0; i < 3; ++i) {
            const QImage image(result.files[i]);
            QCOMPARE(image.width() / int(image.devicePixelRatio()), widths[i]);
            // Not blank: the page draws more than one colour.
            QSet<QRgb> colours;
            // Coarse steps keep the sampling cheap: a picture 400 pixels wide gives 31 columns, x
            // = 0 to 390.
            for (int y = 0; y < image.height(); y += 17)
                for (int x = 0; x < image.width(); x += 13)
                    colours.insert(image.pixel(x, y));
            QVERIFY(colours.size() > 10);
        }
    }
};

QTEST_MAIN(TstGallery)
#include "tst_Gallery.moc"
