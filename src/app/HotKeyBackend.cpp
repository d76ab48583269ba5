#include "app/HotKeyBackend.h"

#include <QHash>

namespace orv::HotKeyKeys {

namespace {
constexpr std::uint32_t usage(std::uint32_t u)
{
    return 0x70000 + u;
}
} // namespace

const QList<Entry>& table()
{
    static const QList<Entry> entries = [] {
        QList<Entry> t;
        for (std::uint32_t i = 0; i < 26; ++i)
            t.append({usage(0x04 + i), 0x61 + i}); // a..z
        for (std::uint32_t i = 0; i < 9; ++i)
            t.append({usage(0x1E + i), 0x31 + i}); // 1..9
        t.append({usage(0x27), 0x30});             // 0
        t.append({usage(0x28), 0xff0d});           // Return
        t.append({usage(0x29), 0xff1b});           // Escape
        t.append({usage(0x2A), 0xff08});           // BackSpace
        t.append({usage(0x2B), 0xff09});           // Tab
        t.append({usage(0x2C), 0x20});             // space
        t.append({usage(0x2D), 0x2d});             // minus
        t.append({usage(0x2E), 0x3d});             // equal
        t.append({usage(0x2F), 0x5b});             // bracketleft
        t.append({usage(0x30), 0x5d});             // bracketright
        t.append({usage(0x31), 0x5c});             // backslash
        t.append({usage(0x33), 0x3b});             // semicolon
        t.append({usage(0x34), 0x27});             // apostrophe
        t.append({usage(0x35), 0x60});             // grave
        t.append({usage(0x36), 0x2c});             // comma
        t.append({usage(0x37), 0x2e});             // period
        t.append({usage(0x38), 0x2f});             // slash
        t.append({usage(0x39), 0xffe5});           // Caps_Lock
        for (std::uint32_t i = 0; i < 12; ++i)
            t.append({usage(0x3A + i), 0xffbe + i}); // F1..F12
        t.append({usage(0x4A), 0xff50});             // Home
        t.append({usage(0x4B), 0xff55});             // Prior
        t.append({usage(0x4C), 0xffff});             // Delete
        t.append({usage(0x4D), 0xff57});             // End
        t.append({usage(0x4E), 0xff56});             // Next
        t.append({usage(0x4F), 0xff53});             // Right
        t.append({usage(0x50), 0xff51});             // Left
        t.append({usage(0x51), 0xff54});             // Down
        t.append({usage(0x52), 0xff52});             // Up
        // The keys without a label: they show as "Unknown" and are still keys of their own.
        t.append({usage(0x46), 0xff61});             // Print
        t.append({usage(0x47), 0xff14});             // Scroll_Lock
        t.append({usage(0x48), 0xff13});             // Pause
        t.append({usage(0x49), 0xff63});             // Insert
        t.append({usage(0x53), 0xff7f});             // Num_Lock
        t.append({usage(0x54), 0xffaf});             // KP_Divide
        t.append({usage(0x55), 0xffaa});             // KP_Multiply
        t.append({usage(0x56), 0xffad});             // KP_Subtract
        t.append({usage(0x57), 0xffab});             // KP_Add
        t.append({usage(0x58), 0xff8d});             // KP_Enter
        for (std::uint32_t i = 0; i < 9; ++i)
            t.append({usage(0x59 + i), 0xffb1 + i}); // KP_1..KP_9
        t.append({usage(0x62), 0xffb0});             // KP_0
        t.append({usage(0x63), 0xffae});             // KP_Decimal
        t.append({usage(0x64), 0x3c});               // less (the key beside the left Shift)
        t.append({usage(0x65), 0xff67});             // Menu
        t.append({usage(0x67), 0xffbd});             // KP_Equal
        for (std::uint32_t i = 0; i < 12; ++i)
            t.append({usage(0x68 + i), 0xffca + i}); // F13..F24
        t.append({usage(0x85), 0xffac});             // KP_Separator
        t.append({usage(0xE0), 0xffe3});             // Control_L
        t.append({usage(0xE1), 0xffe1});             // Shift_L
        t.append({usage(0xE2), 0xffe9});             // Alt_L
        t.append({usage(0xE3), 0xffeb});             // Super_L
        t.append({usage(0xE4), 0xffe4});             // Control_R
        t.append({usage(0xE5), 0xffe2});             // Shift_R
        t.append({usage(0xE6), 0xffea});             // Alt_R
        t.append({usage(0xE7), 0xffec});             // Super_R
        t.append({0x12, 0});                         // Fn: handled by the keyboard itself
        return t;
    }();
    return entries;
}

std::uint32_t keysymOf(std::uint32_t key)
{
    static const QHash<std::uint32_t, std::uint32_t> byKey = [] {
        QHash<std::uint32_t, std::uint32_t> h;
        for (const Entry& e : table())
            h.insert(e.key, e.keysym);
        return h;
    }();
    return byKey.value(key, 0);
}

} // namespace orv::HotKeyKeys
