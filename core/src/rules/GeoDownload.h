#pragma once

#include "config/Bounds.h"
#include "net/Net.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tarnvik {

// Looks at a complete download in its temporary file: "" to keep it, else the reason.
using DownloadCheck = std::function<std::string(const std::filesystem::path& file)>;

// How large a download of one kind may be, and how long all of it (redirects included) may take.
struct DownloadLimits {
    std::uint64_t maxBytes;
    std::chrono::seconds deadline;
};
inline constexpr DownloadLimits geoDataLimits{maxGeoDataBytes, maxGeoDataDownloadTime};
inline constexpr DownloadLimits ruleProviderLimits{maxRuleProviderDownloadBytes, maxRuleProviderDownloadTime};

// Downloads an http(s) URL into target: the body is written to a temporary file beside it as
// it arrives and renamed over it only when complete and accepted by check, so a failed or
// refused download leaves the old file. Names are resolved as connections resolve them, through
// net (its hosts table, then the core's resolver or, with DNS off, the system's). Returns "" on
// success, else the reason.
boost::asio::awaitable<std::string> downloadFile(std::string url, std::filesystem::path target, std::string userAgent,
                                                 NetSettingsPtr net, const DownloadLimits& limits,
                                                 const DownloadCheck& check = {});

} // namespace tarnvik
