// The generated colour schemes: known published tones, the committed tones of the default seed,
// pure black and the system-scheme choice.
#include "support/BuildPath.h"
#include "widgets/Hct.h"
#include "widgets/MaterialScheme.h"
#include "widgets/Theme.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {

// Writes the argb value as eight upper-case hex digits, padded with zeros on the left, so
// Color{0xFF03A9F4} becomes "FF03A9F4". The rows of the fixture table use it as well as the
// failure messages, so a change of format here also makes the committed file differ.
QString hex(Color c)
{
    return u"%1"_s.arg(qulonglong(c.argb), 8, 16, QChar(u'0')).toUpper();
}

// The gamut search lands within two steps per channel of the published tones.
bool near(Color a, Color b)
{
    // Alpha takes no part. 625B71 against 645971 passes with differences of 2, 2 and 0; a
    // difference of 3 in one channel fails.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Initialised at namespace scope, before QTEST_MAIN creates the application object, so the path
// has to be found without one.
const QString kFixture = orv::buildPath(ORV_WIDGETS_DATA "/scheme-ff03a9f4.tsv");

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data: they fill the table over
// which the slot of the same name is then run, row by row.
class TstMaterialScheme : public QObject {
    Q_OBJECT

private slots:
    // The Material 3 scheme of seed 6750A4 shares its secondary, tertiary, error and
    // neutral-variant palettes with the tonal-spot variant, so its published tones check the
    // whole colour pipeline.
    void baselineTones_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<quint32>("expected");
        // Names the row after mode and role, such as "dark outline", so a failure shows which tone
        // is off. The role travels as text, which keeps the rows independent of the order in which
        // the scheme lists its roles.
        const auto row = [](bool dark, const char* role, quint32 argb) {
            QTest::addRow("%s %s", dark ? "dark" : "light", role) << dark << QString::fromLatin1(role) << argb;
        };
        row(false, "secondary", 0xFF625B71);
        row(false, "secondaryContainer", 0xFFE8DEF8);
        row(false, "onSecondaryContainer", 0xFF1D192B);
        row(false, "tertiary", 0xFF7D5260);
        row(false, "tertiaryContainer", 0xFFFFD8E4);
        row(false, "onTertiaryContainer", 0xFF31111D);
        row(false, "error", 0xFFBA1A1A);
        row(false, "errorContainer", 0xFFFFDAD6);
        row(false, "onErrorContainer", 0xFF410002);
        row(false, "outline", 0xFF79747E);
        row(false, "surfaceVariant", 0xFFE7E0EC);
        row(false, "onSurfaceVariant", 0xFF49454F);
        row(false, "onPrimary", 0xFFFFFFFF);
        row(true, "secondary", 0xFFCCC2DC);
        row(true, "tertiary", 0xFFEFB8C8);
        row(true, "error", 0xFFFFB4AB);
        row(true, "outline", 0xFF938F99);
    }
    void baselineTones()
    {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(quint32, expected);
        const MaterialScheme s = MaterialScheme::fromSeed(Color{0xFF6750A4}, dark);
        const auto names = MaterialScheme::roleNames();
        const auto values = s.roles();
        // An unknown role name makes the search stop at the end, so the index becomes the number
        // of names. The check that follows then ends the test before values is read with it.
        const auto at = std::find(names.begin(), names.end(), QStringView(role)) - names.begin();
        QVERIFY(at < MaterialScheme::kRoleCount);
        QVERIFY2(near(values[size_t(at)], Color{expected}), qPrintable(hex(values[size_t(at)]) + u" vs "_s + hex(Color{expected})));
    }

    // The baseline primary palette (the seed's hue at chroma 48).
    void primaryPalette_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<quint32>("expected");
        // The seed is itself the expected tone 40, so this row also shows that reading the hue and
        // searching for the tone agree with each other.
        QTest::newRow("40") << 40 << 0xFF6750A4u;
        QTest::newRow("90") << 90 << 0xFFEADDFFu;
        QTest::newRow("10") << 10 << 0xFF21005Du;
        QTest::newRow("80") << 80 << 0xFFD0BCFFu;
        QTest::newRow("20") << 20 << 0xFF381E72u;
        QTest::newRow("30") << 30 << 0xFF4F378Bu;
        QTest::newRow("0 black") << 0 << 0xFF000000u;
        QTest::newRow("100 white") << 100 << 0xFFFFFFFFu;
    }
    void primaryPalette()
    {
        QFETCH(int, tone);
        QFETCH(quint32, expected);
        const hct::TonalPalette p(hct::fromArgb(Color{0xFF6750A4}).hue, 48.0);
        QVERIFY2(near(p.tone(tone), Color{expected}), qPrintable(hex(p.tone(tone)) + u" vs "_s + hex(Color{expected})));
    }

    void tonesRoundTrip_data()
    {
        QTest::addColumn<quint32>("argb");
        QTest::newRow("seed") << 0xFF03A9F4u;
        QTest::newRow("red") << 0xFFFF0000u;
        // Grey has almost no chroma, so its hue means little; the conversion still has to return
        // the same grey.
        QTest::newRow("grey") << 0xFF777777u;
        QTest::newRow("yellow") << 0xFFFFEB3Bu;
    }
    // A colour's own hue, chroma and tone give the colour back.
    void tonesRoundTrip()
    {
        QFETCH(quint32, argb);
        const hct::Hct h = hct::fromArgb(Color{argb});
        const Color back = hct::toArgb(h);
        // One step per channel is allowed here, less than in near().
        QVERIFY2(std::abs(back.red() - Color{argb}.red()) <= 1 && std::abs(back.green() - Color{argb}.green()) <= 1
                     && std::abs(back.blue() - Color{argb}.blue()) <= 1,
                 qPrintable(hex(back)));
    }

    // Every role of both schemes of the default seed against the committed tones.
    void defaultSeedFixture()
    {
        const MaterialScheme light = MaterialScheme::fromSeed(kDefaultSeedColor, false);
        const MaterialScheme dark = MaterialScheme::fromSeed(kDefaultSeedColor, true);
        const auto names = MaterialScheme::roleNames();
        // One line per role: name, light tone and dark tone, separated by tabs.
        QString table;
        for (int i = 0; i < MaterialScheme::kRoleCount; ++i)
            table += names[size_t(i)] + u'\t' + hex(light.roles()[size_t(i)]) + u'\t' + hex(dark.roles()[size_t(i)]) + u'\n';
        // With this variable set, the file is rewritten from the current tones first, so the
        // comparison below then only checks the file just made. A run without it tests against the
        // committed tones.
        if (qEnvironmentVariableIsSet("ORV_WRITE_FIXTURE")) {
            // This object lives only inside the block: its destructor flushes and closes the file
            // before the same path is opened for reading.
            QFile out(kFixture);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(table.toUtf8());
        }
        QFile f(kFixture);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(kFixture));
        const QStringList expected = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList actual = table.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(actual.size(), MaterialScheme::kRoleCount);
        // value(i) gives an empty string past the end, so a file with too few lines fails the
        // comparison instead of being read out of range.
        for (int i = 0; i < actual.size(); ++i)
            QCOMPARE(actual[i], expected.value(i));
    }

    void pureBlack()
    {
        const MaterialScheme dark = MaterialScheme::fromSeed(kDefaultSeedColor, true);
        QCOMPARE(toPureBlack(dark, false), dark);
        const MaterialScheme black = toPureBlack(dark, true);
        QCOMPARE(black.surface, Color{0xFF000000});
        // The roles are treated differently: surface turns fully black, the container is only
        // darkened from its dark tone, and the primary accent stays as it was.
        QCOMPARE(black.surfaceContainer, ColorExtension::darken(dark.surfaceContainer));
        QCOMPARE(black.primary, dark.primary);
    }

    void systemSchemes()
    {
        ColorSchemes none;
        QCOMPARE(getColorSchemeForBrightness(none, true), MaterialScheme::fromSeed(kDefaultSeedColor, true));
        QCOMPARE(getColorSchemeForBrightness(none, false), MaterialScheme::fromSeed(kDefaultSeedColor, false));
        ColorSchemes system;
        ColorScheme accent;
        // Only primary is filled in because it serves as the seed: a whole scheme generated from
        // it is expected. The light side stays empty and has to fall back to the default seed.
        accent.primary = Color{0xFFE91E63};
        system.darkColorScheme = accent;
        QCOMPARE(getColorSchemeForBrightness(system, true), MaterialScheme::fromSeed(Color{0xFFE91E63}, true));
        QCOMPARE(getColorSchemeForBrightness(system, false), MaterialScheme::fromSeed(kDefaultSeedColor, false));
    }

    // The theme moves to a new scheme and lands exactly on it.
    void themeChange()
    {
        Theme theme(nullptr);
        theme.setAnimated(false);
        theme.setDark(true);
        QCOMPARE(theme.shown(), MaterialScheme::fromSeed(kDefaultSeedColor, true));
        theme.setPureBlack(true);
        QCOMPARE(theme.surface(), QColor(Qt::black));
        theme.setAnimated(true);
        theme.setDark(false);
        // Pure black is still switched on, yet the light target has to equal the plain generated
        // scheme.
        QCOMPARE(theme.target(), MaterialScheme::fromSeed(kDefaultSeedColor, false));
        theme.finishAnimation();
        QCOMPARE(theme.shown(), theme.target());
    }

    void textStyles()
    {
        // The expected 12 implies a body style of 14 pixels.
        QCOMPARE(Theme::adjustSize(Theme::bodyMedium(), -2).pixelSize(), 12);
        QCOMPARE(Theme::toBold(Theme::bodyMedium()).weight(), QFont::Bold);
        // The source colours are opaque, so the alphas are shares of 255: 0.8 gives 204, 0.6 gives
        // 153, and 0.15 gives 38.25, kept as 38.
        QCOMPARE(Theme::toLight(QColor(0xFF112233)).alpha(), 204);
        QCOMPARE(Theme::toLighter(QColor(0xFF112233)).alpha(), 153);
        QCOMPARE(Theme::toSoft(QColor(0xFF112233)).alpha(), 38);
    }
};

QTEST_MAIN(TstMaterialScheme)
#include "tst_MaterialScheme.moc"
