// The desktop's colour scheme as the client reads it, on a session bus of its own
// (tests/support/own-session): the portal's appearance setting when a portal answers at start,
// GNOME's setting through gsettings where none does, and their changes; the texts each source
// gives, bad ones included.
#include "bridge/DesktopColorScheme.h"
#include "support/DesktopSession.h"
#include "support/TestTime.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using orv::DesktopColorScheme;
using Preference = orv::DesktopColorScheme::Preference;

Q_DECLARE_METATYPE(Preference)
Q_DECLARE_METATYPE(std::optional<Preference>)

namespace {
const auto kWait = orv::test::scaledLimit(20000);
}

class tst_DesktopColorScheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(orvtest::ownSession(), "not on a session bus of its own (tests/support/own-session)"); }

    void gnomeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Preference>>("wanted");
        QTest::newRow("dark") << u"'prefer-dark'\n"_s << std::optional(Preference::dark);
        QTest::newRow("light") << u" 'prefer-light'"_s << std::optional(Preference::light);
        QTest::newRow("default") << u"'default'"_s << std::optional(Preference::none);
        QTest::newRow("unquoted") << u"prefer-dark"_s << std::optional(Preference::dark);
        QTest::newRow("unknown") << u"'prefer-purple'"_s << std::optional<Preference>();
        QTest::newRow("empty") << QString() << std::optional<Preference>();
        QTest::newRow("one quote") << u"'"_s << std::optional<Preference>();
    }
    void gnomeTexts()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Preference>, wanted);
        QCOMPARE(DesktopColorScheme::fromGnome(text), wanted);
    }

    // Without a portal: GNOME's setting, at start and as it changes.
    void followsGnomeWhereNoPortalRuns()
    {
        QVERIFY(orvtest::setGnomeColorScheme(u"prefer-dark"_s));
        DesktopColorScheme scheme;
        QSignalSpy changed(&scheme, &DesktopColorScheme::changed);
        QVERIFY(QTest::qWaitFor([&] { return scheme.preference() == Preference::dark; }, kWait));
        QCOMPARE(scheme.source(), u"gsettings"_s);
        QVERIFY(orvtest::setGnomeColorScheme(u"prefer-light"_s));
        QVERIFY(QTest::qWaitFor([&] { return scheme.preference() == Preference::light; }, kWait));
        QVERIFY(orvtest::setGnomeColorScheme(u"default"_s));
        QVERIFY(QTest::qWaitFor([&] { return scheme.preference() == Preference::none; }, kWait));
        QCOMPARE(changed.size(), 3);
    }

    // A portal that starts after the client is read as it comes, and speaks for the desktop.
    void readsAPortalThatStartsLater()
    {
        QVERIFY(orvtest::setGnomeColorScheme(u"prefer-light"_s));
        DesktopColorScheme scheme;
        QVERIFY(QTest::qWaitFor([&] { return scheme.source() == u"gsettings"; }, kWait));
        QCOMPARE(scheme.preference(), Preference::light);
        orvtest::StandInPortal portal;
        QVERIFY(portal.start(1));
        QVERIFY(QTest::qWaitFor([&] { return scheme.preference() == Preference::dark; }, kWait));
        QCOMPARE(scheme.source(), u"portal"_s);
    }

    // A portal that runs at start speaks for the desktop, whatever GNOME's setting says.
    void readsThePortalAtStart_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<Preference>("wanted");
        QTest::newRow("dark") << 1 << Preference::dark;
        QTest::newRow("light") << 2 << Preference::light;
        QTest::newRow("none") << 0 << Preference::none;
    }
    void readsThePortalAtStart()
    {
        QFETCH(int, value);
        QFETCH(Preference, wanted);
        QVERIFY(orvtest::setGnomeColorScheme(wanted == Preference::dark ? u"prefer-light"_s : u"prefer-dark"_s));
        orvtest::StandInPortal portal;
        QVERIFY(portal.start(value));
        DesktopColorScheme scheme;
        QVERIFY(QTest::qWaitFor([&] { return !scheme.source().isEmpty(); }, kWait));
        QCOMPARE(scheme.source(), u"portal"_s);
        QCOMPARE(scheme.preference(), wanted);
        // And its change signal.
        const int next = value == 1 ? 2 : 1;
        QVERIFY(portal.setScheme(next));
        QVERIFY(QTest::qWaitFor([&] { return scheme.preference() == DesktopColorScheme::fromPortal(uint(next)); }, kWait));
    }
    void cleanupTestCase() { (void)orvtest::setGnomeColorScheme(u"default"_s); }
};

QTEST_GUILESS_MAIN(tst_DesktopColorScheme)
#include "tst_DesktopColorScheme.moc"
