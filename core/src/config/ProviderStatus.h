#pragma once

#include "config/ProfileParser.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace tarnvik {

// What was read of one provider of the applied profile, of either kind: the layer that owns the
// kind keeps what its entries became beside it.
struct ProviderStatus {
    ProviderRecord def;
    std::filesystem::path file; // empty for inline providers
    std::size_t count = 0;
    bool loaded = false;
    std::string updatedAt; // ISO-8601
};

} // namespace tarnvik
