#include "screens/settings/app/HotKeyRules.h"

#include "bridge/PlatformHelpers.h"

#include <QHash>

namespace orv::HotKeyRules {

namespace {
constexpr quint32 kPage = 0x70000;

QString firstKeyLabel(KeyboardModifier modifier)
{
    return KeyboardKeyExt::label(modifierPhysicalKeys(modifier).first());
}
} // namespace

QStringList modifierLabels(const HotKeyAction& binding)
{
    QStringList out;
    for (KeyboardModifier m : binding.modifiers.values())
        out.append(firstKeyLabel(m));
    return out;
}

QString subtitle(const HotKeyAction& binding, const QString& noHotKey)
{
    if (!binding.key)
        return noHotKey;
    QString key = KeyboardKeyExt::label(quint32(*binding.key));
    if (binding.modifiers.isEmpty())
        return key;
    return modifierLabels(binding).join(QLatin1Char(' ')) + QLatin1Char('+') + key;
}

HotKeyAction record(const HotKeyAction& working, const QSet<quint32>& held, quint32 key)
{
    OrderedSet<KeyboardModifier> modifiers;
    for (KeyboardModifier m : enumValues<KeyboardModifier>()) {
        const QList<quint32> own = modifierPhysicalKeys(m);
        if (own.contains(key))
            continue;
        for (quint32 k : own) {
            if (held.contains(k)) {
                modifiers.insert(m);
                break;
            }
        }
    }
    HotKeyAction next = working;
    next.key = qint64(key);
    next.modifiers = modifiers;
    return next;
}

Verdict check(const QList<HotKeyAction>& stored, const HotKeyAction& binding)
{
    if (!binding.key || binding.modifiers.isEmpty())
        return Verdict::incorrect;
    for (const HotKeyAction& held : stored) {
        if (held.action != binding.action && held.key == binding.key && held.modifiers == binding.modifiers)
            return Verdict::conflict;
    }
    return Verdict::store;
}

HotKeyAction bindingOf(const QList<HotKeyAction>& stored, HotAction action)
{
    for (const HotKeyAction& held : stored)
        if (held.action == action)
            return held;
    return HotKeyAction{.action = action};
}

std::optional<quint32> physicalKeyOfX11(quint32 keycode)
{
    // evdev code → HID usage, for the keys with a label and a few more.
    static const QHash<quint32, quint32> table = [] {
        QHash<quint32, quint32> t;
        const quint32 letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44}; // a..z
        for (quint32 i = 0; i < 26; ++i)
            t.insert(letters[i], 0x04 + i);
        for (quint32 i = 0; i < 10; ++i)
            t.insert(2 + i, 0x1E + i); // 1..9, 0
        const std::pair<quint32, quint32> rest[] = {
            {28, 0x28}, {1, 0x29}, {14, 0x2A}, {15, 0x2B}, {57, 0x2C}, {12, 0x2D}, {13, 0x2E}, {26, 0x2F},
            {27, 0x30}, {43, 0x31}, {39, 0x33}, {40, 0x34}, {41, 0x35}, {51, 0x36}, {52, 0x37}, {53, 0x38},
            {58, 0x39}, {87, 0x44}, {88, 0x45}, {99, 0x46}, {70, 0x47}, {119, 0x48}, {110, 0x49}, {102, 0x4A},
            {104, 0x4B}, {111, 0x4C}, {107, 0x4D}, {109, 0x4E}, {106, 0x4F}, {105, 0x50}, {108, 0x51}, {103, 0x52},
            {69, 0x53}, {127, 0x65}, {29, 0xE0}, {42, 0xE1}, {56, 0xE2}, {125, 0xE3}, {97, 0xE4}, {54, 0xE5},
            {100, 0xE6}, {126, 0xE7}};
        for (const auto& [evdev, usage] : rest)
            t.insert(evdev, usage);
        for (quint32 i = 0; i < 10; ++i)
            t.insert(59 + i, 0x3A + i); // F1..F10
        // The keypad, the key beside the left Shift, F13..F24.
        const std::pair<quint32, quint32> keypad[] = {
            {98, 0x54}, {55, 0x55}, {74, 0x56}, {78, 0x57}, {96, 0x58}, {79, 0x59}, {80, 0x5A}, {81, 0x5B},
            {75, 0x5C}, {76, 0x5D}, {77, 0x5E}, {71, 0x5F}, {72, 0x60}, {73, 0x61}, {82, 0x62}, {83, 0x63},
            {86, 0x64}, {117, 0x67}, {121, 0x85}};
        for (const auto& [evdev, usage] : keypad)
            t.insert(evdev, usage);
        for (quint32 i = 0; i < 12; ++i)
            t.insert(183 + i, 0x68 + i); // F13..F24
        return t;
    }();
    const quint32 usage = keycode < 8 ? 0 : table.value(keycode - 8, 0);
    if (usage == 0)
        return std::nullopt;
    return kPage + usage;
}

} // namespace orv::HotKeyRules
