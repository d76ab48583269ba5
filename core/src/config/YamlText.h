#pragma once

#include <yaml-cpp/node/node.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

// JSON writers that keep to ASCII write a character outside the Basic Multilingual Plane as two
// escaped UTF-16 halves ("\ud83c\udded"), which the YAML reader takes one by one and refuses.
// The text with every such pair in a double-quoted scalar written as the one escape YAML reads
// ("\U0001F1ED"); nullopt when it holds none. A half without its other half throws
// YAML::ParserException at its place.
std::optional<std::string> joinEscapedSurrogates(std::string_view text);

// The YAML reader over text, escaped surrogate pairs read as the characters they encode; throws
// YAML::Exception with the place of what it cannot read.
YAML::Node loadYaml(std::string_view text);

} // namespace tarnvik
