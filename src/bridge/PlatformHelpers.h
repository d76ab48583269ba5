#pragma once

// Read-only helpers over platform facts: the User-Agent of core and subscription downloads,
// the machine's network interfaces, and the display labels of physical keys for the hotkey
// settings.

#include "model/Other.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace orv {

namespace PackageInfoExtension {
// "Plenvar/v<version> clash-verge Platform/macos".
QString ua(const QString& packageVersion);
} // namespace PackageInfoExtension

namespace NetworkInterfaces {
// The interfaces as the platform lists them by default: those that are up, without loopback
// interfaces and without link-local addresses, both address families, in the platform's order.
QList<NetworkInterfaceInfo> list();
} // namespace NetworkInterfaces

namespace KeyboardKeyExt {
// A physical key as its USB HID usage: the usage page in the upper 16 bits, the usage in the
// lower (letter A is 0x00070004); the Fn key is 0x00000012.
using PhysicalKey = std::uint32_t;
inline constexpr PhysicalKey kFn = 0x00000012;
constexpr PhysicalKey keyboardUsage(std::uint16_t usage)
{
    return (PhysicalKey(0x07) << 16) | usage;
}

// The key's label, or "Unknown" for a key outside the table.
QString label(PhysicalKey key);
// How many keys have a label.
int knownKeyCount();
} // namespace KeyboardKeyExt

} // namespace orv
