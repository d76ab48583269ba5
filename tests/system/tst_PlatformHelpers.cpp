// The core's User-Agent and the key labels of the hotkey settings.

#include "bridge/PlatformHelpers.h"

#include <QTest>

using namespace orv;
using namespace orv::KeyboardKeyExt;

// Compares two pure helpers with fixed expectations: the User-Agent made from a version, and the
// label shown for a key code. labels() runs once per row of labels_data(), whose codes are mostly
// built from USB HID keyboard usages by keyboardUsage(). The last test pins the size of the key
// table, so that keys outside the sampled rows cannot come or go unnoticed.
class TestPlatformHelpers : public QObject {
    Q_OBJECT

private slots:
    void ua() { QCOMPARE(PackageInfoExtension::ua(QStringLiteral("0.8.2")), QStringLiteral("Plenvar/v0.8.2 clash-verge Platform/macos")); }

    void labels_data()
    {
        QTest::addColumn<uint>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("A") << uint(keyboardUsage(0x04)) << "A";
        QTest::newRow("Z") << uint(keyboardUsage(0x1D)) << "Z";
        QTest::newRow("1") << uint(keyboardUsage(0x1E)) << "1";
        // In the HID table 0 follows 9, so the digits run from 0x1E for 1 to 0x27 for 0.
        QTest::newRow("0") << uint(keyboardUsage(0x27)) << "0";
        QTest::newRow("Return") << uint(keyboardUsage(0x28)) << "ENTER";
        QTest::newRow("Space") << uint(keyboardUsage(0x2C)) << "SPACE";
        QTest::newRow("backslash") << uint(keyboardUsage(0x31)) << "\\";
        QTest::newRow("quote") << uint(keyboardUsage(0x34)) << "\"";
        QTest::newRow("slash") << uint(keyboardUsage(0x38)) << "/";
        QTest::newRow("Caps Lock") << uint(keyboardUsage(0x39)) << "CAPSLOCK";
        QTest::newRow("F12") << uint(keyboardUsage(0x45)) << "F12";
        QTest::newRow("Delete forward") << uint(keyboardUsage(0x4C)) << "DELETE";
        QTest::newRow("up") << uint(keyboardUsage(0x52)) << QStringLiteral("↑");
        QTest::newRow("left Control") << uint(keyboardUsage(0xE0)) << "CTRL";
        // Labels do not tell left from right: the key on either side reads the same.
        QTest::newRow("right Option") << uint(keyboardUsage(0xE6)) << "ALT";
        QTest::newRow("right Command") << uint(keyboardUsage(0xE7)) << QStringLiteral("⌘");
        // kFn is passed as it is, since it is already a complete key code and no usage to convert.
        QTest::newRow("Fn") << uint(kFn) << "FN";
        // A key missing from the table gets the text "Unknown", not an empty label.
        QTest::newRow("Insert") << uint(keyboardUsage(0x49)) << "Unknown";
        QTest::newRow("non-US backslash") << uint(keyboardUsage(0x32)) << "Unknown";
        QTest::newRow("F13") << uint(keyboardUsage(0x68)) << "Unknown";
        QTest::newRow("keypad 1") << uint(keyboardUsage(0x59)) << "Unknown";
    }
    void labels()
    {
        QFETCH(uint, key);
        QFETCH(QString, text);
        QCOMPARE(label(key), text);
    }

    // Has to be changed together with the key table.
    void tableSize() { QCOMPARE(knownKeyCount(), 83); }
};

QTEST_GUILESS_MAIN(TestPlatformHelpers)
#include "tst_PlatformHelpers.moc"
