// Enumeration tables: order, names, wire texts, reading errors and the group-kind helpers.
#include "model/Enums.h"

#include <QTest>

using namespace orv;

// Each enum's table is pinned as one joined string, and the lookups are then run over every value.
// A value added to an enum or put in another place therefore shows up as a changed row in
// tables_data.
class TestEnums : public QObject {
    Q_OBJECT

    template <class E>
    static void checkRoundTrips()
    {
        // A failed QCOMPARE returns from this helper only, so the slot that called it still goes
        // on to the next enum.
        for (const E value : enumValues<E>()) {
            // Both lookups return an optional. Comparing against a wrapped value turns a miss into
            // a reported mismatch, where dereferencing an empty result would be undefined.
            QCOMPARE(enumTryFromWire<E>(enumWire(value)), std::optional<E>(value));
            QCOMPARE(enumFromName<E>(enumName(value)), std::optional<E>(value));
        }
    }

private slots:
    void tables_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // Joining the texts into one string checks their number, order and spelling together, so a
        // swapped pair fails just as a misspelt text does.
        auto wires = [](auto values) {
            QStringList out;
            // A string_view need not end in a null character, so the length has to be passed along
            // with the pointer.
            for (auto v : values)
                out << QString::fromLatin1(enumWire(v).data(), qsizetype(enumWire(v).size()));
            return out.join(QLatin1Char('|'));
        };
        QTest::newRow("Mode") << wires(enumValues<Mode>()) << "rule|global|direct";
        QTest::newRow("DnsMode") << wires(enumValues<DnsMode>()) << "normal|fake-ip|redir-host|hosts";
        // The first value's text is empty, which is why the joined string starts with the
        // separator.
        QTest::newRow("ExternalControllerStatus") << wires(enumValues<ExternalControllerStatus>()) << "|127.0.0.1:9090";
        QTest::newRow("GroupType") << wires(enumValues<GroupType>()) << "Selector|URLTest|Fallback|LoadBalance|Relay";
        QTest::newRow("LogLevel") << wires(enumValues<LogLevel>()) << "debug|info|warning|error|silent";
        QTest::newRow("ChipType names") << wires(enumValues<ChipType>()) << "action|delete";
        QTest::newRow("text form") << enumText(TrafficUnit::KB) << "TrafficUnit.KB";
        // enumText uses the name in the code and not the wire text: this value is written fake-ip
        // on the wire but reads DnsMode.fakeIp here.
        QTest::newRow("text form of wire-renamed value") << enumText(DnsMode::fakeIp) << "DnsMode.fakeIp";
        QTest::newRow("group names") << GroupTypeExtension::valueList().join(QLatin1Char('|'))
                                     << "Selector|URLTest|Fallback|LoadBalance|Relay";
    }
    void tables()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Every value, in each table whose texts go over the wire or into files, reads back from
    // its own text, so no two values share one.
    void everyValueReadsBackFromItsText()
    {
        checkRoundTrips<Mode>();
        checkRoundTrips<DnsMode>();
        checkRoundTrips<ExternalControllerStatus>();
        checkRoundTrips<GroupType>();
        checkRoundTrips<LogLevel>();
        checkRoundTrips<ChipType>();
        checkRoundTrips<ActionMethod>();
        checkRoundTrips<DebounceTag>();
        checkRoundTrips<PageLabel>();
        checkRoundTrips<CommonCardType>();
        checkRoundTrips<TrafficUnit>();
    }

    // The core's method names, as the core reads them.
    void methodsGoByTheCoresNames()
    {
        QCOMPARE(enumWire(ActionMethod::asyncTestDelay), std::string_view("asyncTestDelay"));
        QCOMPARE(enumWire(ActionMethod::getCurrentProfileName), std::string_view("getCurrentProfileName"));
        // The reading direction is checked too, since a name that is only written correctly could
        // still fail to be recognised in a reply.
        QCOMPARE(enumTryFromWire<ActionMethod>("updateConfig"), std::optional(ActionMethod::updateConfig));
    }

    void readsWireTexts()
    {
        QCOMPARE(enumFromWire<DnsMode>("fake-ip"), DnsMode::fakeIp);
        // An empty text is a valid wire text for this enum and reads as close; it is not treated
        // as a missing value.
        QCOMPARE(enumFromWire<ExternalControllerStatus>(""), ExternalControllerStatus::close);
        QCOMPARE(enumFromWire<ExternalControllerStatus>("127.0.0.1:9090"), ExternalControllerStatus::open);
        try {
            // The text given is the value's name in the code, which must not be accepted in place
            // of fake-ip.
            enumFromWire<DnsMode>("fakeIp");
            // Reached only when nothing was thrown; without it a lenient reader would pass this
            // test unnoticed.
            QFAIL("fakeIp is no wire text");
        } catch (const JsonReadError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("`fakeIp` is not one of the supported values: normal, fake-ip, redir-host, hosts"));
        }
        // Unlike the message above, the texts are listed here without quoting a rejected one,
        // because no value was given.
        QCOMPARE(QString::fromStdString(enumMissingMessage<Mode>()),
                 QStringLiteral("A value must be provided. Supported values: rule, global, direct"));
    }

    void groupKinds()
    {
        // Profiles spell the kinds differently from the wire texts in the table above: url-test
        // here stands for the value whose wire text is URLTest.
        QCOMPARE(GroupTypeExtension::parseProfileType("url-test"), GroupType::URLTest);
        QCOMPARE(GroupTypeExtension::parseProfileType("select"), GroupType::Selector);
        QCOMPARE(GroupTypeExtension::parseProfileType("load-balance"), GroupType::LoadBalance);
        // Matching is exact. Selector is a valid wire text but no profile spelling, and a
        // difference in case alone is enough to be refused.
        for (auto bad : {"Selector", "URL-TEST", "Select", ""})
            QVERIFY_THROWS_EXCEPTION(NotImplementedError, GroupTypeExtension::parseProfileType(bad));
        // Going from value to profile text and back also covers the kinds not spelled out above,
        // Fallback and Relay.
        for (auto t : enumValues<GroupType>())
            QCOMPARE(GroupTypeExtension::parseProfileType(GroupTypeExtension::profileTypeName(t)), t);
        QVERIFY(GroupTypeExtension::isComputedSelected(GroupType::URLTest));
        QVERIFY(GroupTypeExtension::isComputedSelected(GroupType::Fallback));
        // Together with the two checks above this names all five kinds, so a new kind needs a
        // decision here as well.
        for (auto t : {GroupType::Selector, GroupType::LoadBalance, GroupType::Relay})
            QVERIFY(!GroupTypeExtension::isComputedSelected(t));
    }

    void payloads()
    {
        // The lists are compared by position, so the order of the two shift codes counts, not only
        // their presence.
        QCOMPARE(modifierPhysicalKeys(KeyboardModifier::shift), (QList<quint32>{0x700E1, 0x700E5}));
        QCOMPARE(modifierPhysicalKeys(KeyboardModifier::fn), (QList<quint32>{0x12}));
        QCOMPARE(modifierPhysicalKeys(KeyboardModifier::capsLock), (QList<quint32>{0x70039}));
        for (auto w : enumValues<DashboardWidget>())
            QVERIFY(dashboardWidgetAvailable(w)); // every tile is offered on this platform
        // Passing a platform replaces the default of the running one. The same tile passes the
        // loop above and is refused for Android.
        QVERIFY(!dashboardWidgetAvailable(DashboardWidget::tunButton, SupportPlatform::Android));
        QVERIFY(dashboardWidgetAvailable(DashboardWidget::campusNetwork, SupportPlatform::Android));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. As the Q_OBJECT class is
// defined in this .cpp, its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestEnums)
#include "tst_enums.moc"
