#pragma once

#include <string>
#include <string_view>

namespace tarnvik {

// A host name or domain pattern as it goes on the wire: every label outside ASCII written as its
// A-label ("bücher.test" is "xn--bcher-kva.test", by IDNA 2008 with the TR46 mappings). Labels in
// ASCII, "*" labels and a leading "+." or "." are kept as they are; a name all in ASCII costs a
// scan. When a label cannot be converted, why says so and the name is given back unchanged.
std::string toALabels(std::string_view name, std::string& why);

// A hosts key (a name or a pattern) as toALabels writes it; one that cannot be converted is named
// in a warning and never matches.
std::string hostsKeyAsALabels(std::string_view key);

// Whether text holds a byte outside ASCII.
bool hasNonAscii(std::string_view text);

} // namespace tarnvik
