// The X11 hot-key backend on the test's X display: grabs that succeed, grabs another program
// holds, keys X11 cannot take, and a key combination sent through the XTEST extension.

#include "app/HotKeyBackendX11.h"

#include "bridge/PlatformHelpers.h"
#include "support/CiSkip.h"
#include "support/FakeKeyboard.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orv;
using namespace Qt::StringLiterals;
using orvtest::FakeKeyboard;

namespace {

constexpr std::uint32_t kK = 0x7000E;

bool registerNow(HotKeyBackend& backend, const HotKeyRegistration& r)
{
    // The X11 backend completes at once.
    std::optional<bool> result;
    auto driver = [](HotKeyBackend& b, const HotKeyRegistration& reg, std::optional<bool>& out) -> QCoro::Task<> {
        const HotKeyRegistration copy = reg;
        out = co_await b.registerHotKey(copy);
    }(backend, r, result);
    return result.value_or(false);
}

void unregisterNow(HotKeyBackend& backend)
{
    auto task = backend.unregisterAll();
    Q_UNUSED(task);
}

const unsigned long kControlL = 0xffe3, kShiftL = 0xffe1, kAltL = 0xffe9, kLetterK = 0x6b;

} // namespace

class TestHotKeyBackendX11 : public QObject {
    Q_OBJECT

    // An X server resets when its last client leaves, and refuses connections meanwhile; as
    // the application's own window would, this keeps one client there for the whole run.
    std::unique_ptr<HotKeyBackendX11> m_keepServer;

private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            m_keepServer = std::make_unique<HotKeyBackendX11>();
    }

    void keyTableHasEveryLabelledKey()
    {
        QList<std::uint32_t> labelled;
        for (std::uint32_t usage = 0; usage <= 0xFF; ++usage)
            if (KeyboardKeyExt::label(0x70000 + usage) != u"Unknown"_s)
                labelled.append(0x70000 + usage);
        labelled.append(KeyboardKeyExt::kFn);
        QList<std::uint32_t> mapped;
        for (const auto& entry : HotKeyKeys::table()) {
            mapped.append(entry.key);
            QCOMPARE(entry.keysym == 0, entry.key == KeyboardKeyExt::kFn);
        }
        // Keys without a label (the keypad, F13 and above) are grabbed too.
        for (std::uint32_t key : std::as_const(labelled))
            QVERIFY2(mapped.contains(key), qPrintable(QString::number(key, 16)));
        QVERIFY(mapped.size() > KeyboardKeyExt::knownKeyCount());
        QVERIFY(mapped.contains(0x70059) && mapped.contains(0x70068));
        QCOMPARE(QSet<std::uint32_t>(mapped.begin(), mapped.end()).size(), mapped.size());
    }

    void withoutADisplayEveryRegistrationFails()
    {
        HotKeyBackendX11 backend(u":987"_s);
        QVERIFY(!backend.isConnected());
        QVERIFY(!registerNow(backend, {u"a"_s, kK, {KeyboardModifier::control}}));
        unregisterNow(backend);
    }

    void keysX11CannotTakeAreRefused_data()
    {
        QTest::addColumn<std::uint32_t>("key");
        QTest::addColumn<QList<KeyboardModifier>>("modifiers");
        QTest::newRow("Fn as modifier") << kK << QList<KeyboardModifier>{KeyboardModifier::fn};
        QTest::newRow("Fn as key") << std::uint32_t(0x12) << QList<KeyboardModifier>{KeyboardModifier::control};
        QTest::newRow("key outside the table") << std::uint32_t(0x700A5) << QList<KeyboardModifier>{KeyboardModifier::control};
    }
    void keysX11CannotTakeAreRefused()
    {
        QFETCH(std::uint32_t, key);
        QFETCH(QList<KeyboardModifier>, modifiers);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            ORV_SKIP_OUTSIDE_CI("no X display");
        HotKeyBackendX11 backend;
        QVERIFY(backend.isConnected());
        QVERIFY(!registerNow(backend, {u"x"_s, key, modifiers}));
    }

    void aCombinationHeldElsewhereIsRefusedUntilReleased()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            ORV_SKIP_OUTSIDE_CI("no X display");
        HotKeyBackendX11 first;
        HotKeyBackendX11 second;
        const HotKeyRegistration r{u"one"_s, kK, {KeyboardModifier::control, KeyboardModifier::alt}};
        QVERIFY(registerNow(first, r));
        QVERIFY(!registerNow(second, r));
        // Another combination of the same key is free.
        QVERIFY(registerNow(second, {u"two"_s, kK, {KeyboardModifier::shift, KeyboardModifier::alt}}));
        unregisterNow(first);
        QVERIFY(registerNow(second, r));
    }

    void aSentCombinationIsReportedOnce()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            ORV_SKIP_OUTSIDE_CI("no X display");
        FakeKeyboard keyboard;
        if (!keyboard.isReady())
            ORV_SKIP_OUTSIDE_CI("XTEST is not available on this display");
        HotKeyBackendX11 backend;
        QSignalSpy down(&backend, &HotKeyBackend::keyDown);
        QVERIFY(registerNow(backend, {u"id-1"_s, kK, {KeyboardModifier::control, KeyboardModifier::shift}}));

        keyboard.chord({kControlL, kShiftL, kLetterK});
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(down.first().first().toString(), u"id-1"_s);

        // Events arrive in order: once the marker combination is reported, the chords sent
        // before it have been seen too.
        const HotKeyRegistration marker{u"marker"_s, kK, {KeyboardModifier::alt}};
        QVERIFY(registerNow(backend, marker));
        keyboard.chord({kControlL, kLetterK}); // a modifier missing
        keyboard.chord({kLetterK});
        keyboard.chord({kAltL, kLetterK});
        QTRY_COMPARE(down.count(), 2);
        QCOMPARE(down.last().first().toString(), u"marker"_s);

        unregisterNow(backend);
        QVERIFY(registerNow(backend, marker));
        keyboard.chord({kControlL, kShiftL, kLetterK});
        keyboard.chord({kAltL, kLetterK});
        QTRY_COMPARE(down.count(), 3);
        QCOMPARE(down.last().first().toString(), u"marker"_s);
    }
};

QTEST_GUILESS_MAIN(TestHotKeyBackendX11)
#include "tst_HotKeyBackendX11.moc"
