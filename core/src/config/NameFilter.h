#pragma once

#include <regex>
#include <stdexcept>
#include <string>

namespace tarnvik {

// A group's filter or exclude-filter as subscriptions write them: a regular expression,
// often led by the inline flag "(?i)" for a case-insensitive match.
class NameFilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws NameFilterError naming the construct the pattern uses that cannot be applied.
std::regex compileNameFilter(const std::string& pattern);

} // namespace tarnvik
