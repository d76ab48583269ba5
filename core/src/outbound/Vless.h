#pragma once

#include "outbound/Outbound.h"

#include <memory>
#include <string>

namespace tarnvik {

// The destination as vless and vmess write it: port (2), address type (1: IPv4, 2: name,
// 3: IPv6), address.
std::string portAndAddress(const Target& target);

// A vless proxy without flow control, over TCP, TLS or WebSocket (the profile's uuid checked).
std::unique_ptr<Outbound> makeVlessOutbound(const ProxyRecord& def, NetSettingsPtr net);

} // namespace tarnvik
