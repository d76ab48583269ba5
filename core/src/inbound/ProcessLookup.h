#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tarnvik {

// The local process that owns the client end of a loopback connection, from /proc: its name
// and user id, or an empty name when none is found.
std::pair<std::string, std::int64_t> findProcess(std::uint16_t sourcePort);

} // namespace tarnvik
