#pragma once

#include <string>

namespace tarnvik {

// Why a header of the profile cannot go into a request head (an empty text when it can):
// names are HTTP tokens, values hold no line breaks or other control characters.
std::string badHeader(const std::string& name, const std::string& value);
// Why a path cannot go into a request line, or an empty text.
std::string badPath(const std::string& path);

// A line a peer sent, as it may appear in a log line: printable and short.
std::string shownLine(const std::string& line);

} // namespace tarnvik
