#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace tarnvik {

// Looks at a complete download in its temporary file: "" to keep it, else the reason.
using DownloadCheck = std::function<std::string(const std::filesystem::path& file)>;

// Downloads an http(s) URL into target: the body is written to a temporary file beside
// it and renamed over it only when complete and accepted by check, so a failed or
// refused download leaves the old file. Returns "" on success, else the reason.
boost::asio::awaitable<std::string> downloadFile(std::string url, std::filesystem::path target, std::string userAgent,
                                                 const DownloadCheck& check = {});

} // namespace tarnvik
