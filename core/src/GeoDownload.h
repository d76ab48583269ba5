#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace tarnvik {

// Downloads an http(s) URL into target: the body is written to a temporary file beside
// it and renamed over it only when complete, so a failed download leaves the old file.
// Returns "" on success, else the reason.
boost::asio::awaitable<std::string> downloadFile(std::string url, std::filesystem::path target, std::string userAgent);

} // namespace tarnvik
