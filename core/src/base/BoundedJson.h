#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvik {

// How deep JSON from outside the process may nest. The reader does not recurse, but copying,
// comparing and writing a value do: a value nested 100,000 levels deep ends the process wherever
// it is next copied. Nothing the client sends comes near this.
constexpr std::size_t maxJsonDepth = 256;

template <class Json = nlohmann::ordered_json> struct BoundedJson {
    Json value;
    // Containers below maxJsonDepth were left out; each reads as null where it stood.
    bool tooDeep = false;
};

// Reads one JSON text as nlohmann's parse does (and throws its json::exception for text that is
// not JSON: a parse_error, or out_of_range for a number past a double), keeping nothing nested
// deeper than maxJsonDepth.
// Made for nlohmann::json and nlohmann::ordered_json.
template <class Json = nlohmann::ordered_json> BoundedJson<Json> parseBoundedJson(std::string_view text);

// "nested deeper than … levels", for the error texts of values that were.
std::string tooDeepText();

} // namespace tarnvik
