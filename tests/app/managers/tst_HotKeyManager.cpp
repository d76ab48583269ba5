// The hot-key manager against a recording backend: what is registered for which bindings, that a
// change re-registers everything, and which controller operation a key runs.

#include "app/HotKeyBackend.h"
#include "app/HotKeyManager.h"

#include "ManagerTestSupport.h"

#include "model/Future.h"

#include <QTest>
#include <QUuid>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

// Checks HotKeyManager through a backend that keeps registrations in a list instead of grabbing
// keys. A test puts bindings into the state and builds the manager, whose constructor already
// makes the first pass: remove everything, then register each usable binding. Later changes of the
// list trigger further passes. press() plays a key back as keyDown with the registered identifier,
// and the hook recorder shows which operation followed. The fake completes without suspending
// unless holdRemoval is set, so results can be checked directly after a state change.
class FakeBackend final : public HotKeyBackend {
public:
    // What is registered at this moment, in registration order; every removal empties it.
    QList<HotKeyRegistration> registered;
    // Counts the passes, as the manager removes everything once per pass.
    int removals = 0;
    QList<std::uint32_t> refused;  // keys whose registration fails
    std::optional<Completer<bool>> holdRemoval; // a removal that completes when told

    // Counting and clearing come before the wait, so even a held removal empties the list at once.
    QCoro::Task<> unregisterAll() override
    {
        ++removals;
        registered.clear();
        if (holdRemoval) {
            // Held in a local because a test may reset holdRemoval while this coroutine is still
            // suspended.
            const Future<bool> wait = holdRemoval->future();
            co_await wait;
        }
    }
    QCoro::Task<bool> registerHotKey(const HotKeyRegistration& registration) override
    {
        // A coroutine frame keeps only the reference for such a parameter, so the value is copied
        // first.
        const HotKeyRegistration copy = registration;
        if (refused.contains(copy.key))
            co_return false;
        registered.append(copy);
        co_return true;
    }

    // Matches on the key alone and ignores modifiers. A key that is not registered emits nothing,
    // so the manager never hears of it.
    void press(std::uint32_t key)
    {
        for (const auto& r : std::as_const(registered))
            if (r.key == key)
                emit keyDown(r.identifier);
    }
};

constexpr std::uint32_t kA = 0x70004;
constexpr std::uint32_t kB = 0x70005;
constexpr std::uint32_t kF5 = 0x7003E;

// An empty key stands for an action that has no key assigned.
HotKeyAction binding(HotAction action, std::optional<qint64> key, OrderedSet<KeyboardModifier> modifiers)
{
    return HotKeyAction{action, key, std::move(modifiers)};
}

} // namespace

class TestHotKeyManager : public QObject {
    Q_OBJECT
private slots:
    // Four bindings go in and two come out, in their original order and without gaps: kA first,
    // then kF5.
    void registersBindingsWithKeyAndModifiers()
    {
        test::StateFixture f;
        f.p.hotKeyActions.setState({
            binding(HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift}),
            binding(HotAction::view, kB, {}),               // no modifiers: skipped
            binding(HotAction::mode, std::nullopt, {KeyboardModifier::alt}), // no key: skipped
            binding(HotAction::tun, kF5, {KeyboardModifier::meta}),
        });
        test::HookRecorder recorder;
        FakeBackend backend;
        HotKeyManager manager(f.p, recorder.hooks(), backend);

        // The first pass removes too, although nothing was registered before it.
        QCOMPARE(backend.removals, 1);
        QCOMPARE(backend.registered.size(), 2);
        const HotKeyRegistration& first = backend.registered.at(0);
        QCOMPARE(first.key, kA);
        QCOMPARE(first.modifiers, (QList<KeyboardModifier>{KeyboardModifier::control, KeyboardModifier::shift}));
        // Identifiers are random UUIDs, a different one for each registration.
        QCOMPARE(QUuid::fromString(first.identifier).version(), QUuid::Random);
        QVERIFY(first.identifier != backend.registered.at(1).identifier);
        QCOMPARE(backend.registered.at(1).key, kF5);
    }

    // Pairs each action with the name the hook recorder notes for its operation.
    void keysRunTheirActions_data()
    {
        QTest::addColumn<HotAction>("action");
        QTest::addColumn<QString>("operation");
        QTest::newRow("start") << HotAction::start << u"updateStart"_s;
        QTest::newRow("view") << HotAction::view << u"updateVisible"_s;
        QTest::newRow("mode") << HotAction::mode << u"updateMode"_s;
        QTest::newRow("proxy") << HotAction::proxy << u"updateSystemProxy"_s;
        QTest::newRow("tun") << HotAction::tun << u"updateTun"_s;
    }
    void keysRunTheirActions()
    {
        QFETCH(HotAction, action);
        QFETCH(QString, operation);
        test::StateFixture f;
        f.p.hotKeyActions.setState({binding(action, kA, {KeyboardModifier::alt})});
        test::HookRecorder recorder;
        FakeBackend backend;
        HotKeyManager manager(f.p, recorder.hooks(), backend);
        backend.press(kA);
        QCOMPARE(recorder.calls, QStringList{operation});
        // An identifier the manager did not hand out must be ignored, so the count stays at 1.
        emit backend.keyDown(u"not-ours"_s);
        QCOMPARE(recorder.calls.size(), 1);
    }

    // Changing one of two bindings renews both registrations, and the identifiers of the earlier
    // pass lose their effect.
    void twoBindingsBothWorkAndReplacingAKeyDropsTheOld()
    {
        test::StateFixture f;
        f.p.hotKeyActions.setState({binding(HotAction::start, kA, {KeyboardModifier::control}),
                                    binding(HotAction::view, kB, {KeyboardModifier::control})});
        test::HookRecorder recorder;
        FakeBackend backend;
        HotKeyManager manager(f.p, recorder.hooks(), backend);
        backend.press(kA);
        backend.press(kB);
        QCOMPARE(recorder.calls, (QStringList{u"updateStart"_s, u"updateVisible"_s}));

        const QString oldId = backend.registered.at(0).identifier;
        f.p.hotKeyActions.setState({binding(HotAction::start, kF5, {KeyboardModifier::control}),
                                    binding(HotAction::view, kB, {KeyboardModifier::control})});
        // One pass from the constructor and one from the change make 2.
        QCOMPARE(backend.removals, 2);
        QCOMPARE(backend.registered.size(), 2);
        QCOMPARE(backend.registered.at(0).key, kF5);
        recorder.calls.clear();
        backend.press(kA); // no longer registered
        // Emitted directly because press(kA) finds no registration any more; this tests the
        // manager's own lookup of an outdated identifier.
        emit backend.keyDown(oldId);
        QVERIFY(recorder.calls.isEmpty());
        backend.press(kF5);
        QCOMPARE(recorder.calls, QStringList{u"updateStart"_s});
    }

    void anEqualListRegistersNothingAgain()
    {
        test::StateFixture f;
        f.p.hotKeyActions.setState({binding(HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift})});
        test::HookRecorder recorder;
        FakeBackend backend;
        HotKeyManager manager(f.p, recorder.hooks(), backend);
        // A new list with the same bindings (modifier order aside) is no change.
        f.p.hotKeyActions.setState({binding(HotAction::start, kA, {KeyboardModifier::shift, KeyboardModifier::control})});
        // The one removal is the constructor's; a needless second pass would make it 2.
        QCOMPARE(backend.removals, 1);
    }

    // The refused key comes first in the list, so this shows that a failure does not end the pass
    // before kB is reached.
    void aRefusedKeyLeavesTheOthers()
    {
        test::StateFixture f;
        f.p.hotKeyActions.setState({binding(HotAction::start, kA, {KeyboardModifier::control}),
                                    binding(HotAction::tun, kB, {KeyboardModifier::control})});
        test::HookRecorder recorder;
        FakeBackend backend;
        // Set before the manager is built, since its constructor already registers.
        backend.refused = {kA};
        HotKeyManager manager(f.p, recorder.hooks(), backend);
        QCOMPARE(backend.registered.size(), 1);
        backend.press(kB);
        QCOMPARE(recorder.calls, QStringList{u"updateTun"_s});
    }

    // Overlaps three updates: the constructor's and the kA one are stuck in their removal while
    // the kB one runs through. When the stuck ones resume they must see that they were overtaken.
    void aStaleUpdateRegistersNothing()
    {
        test::StateFixture f;
        test::HookRecorder recorder;
        FakeBackend backend;
        backend.holdRemoval.emplace();
        // A copy kept outside the backend, so the waiting removals can still be released after
        // holdRemoval is reset.
        const Completer<bool> firstRemoval = *backend.holdRemoval;
        HotKeyManager manager(f.p, recorder.hooks(), backend);  // waits in its removal
        // The hold is still set, so this update waits as well.
        f.p.hotKeyActions.setState({binding(HotAction::start, kA, {KeyboardModifier::control})});
        backend.holdRemoval.reset(); // the second update's removal is done at once
        f.p.hotKeyActions.setState({binding(HotAction::view, kB, {KeyboardModifier::control})});
        QCOMPARE(backend.registered.size(), 1);
        firstRemoval.complete(true); // the first two updates end their removal now
        // Had a resumed update registered its bindings, they would have been appended after kB and
        // the size would exceed 1.
        QCOMPARE(backend.registered.size(), 1);
        QCOMPARE(backend.registered.at(0).key, kB);
    }
};

QTEST_GUILESS_MAIN(TestHotKeyManager)
#include "tst_HotKeyManager.moc"
