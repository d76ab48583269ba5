#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

// One request as the client sends it: {"method": text, "id": text, "data": anything}.
struct RequestLine {
    std::string method;
    nlohmann::ordered_json id;
    nlohmann::ordered_json data; // null when the request carries none
};

// Reads one line of the link. A blank line gives none quietly; a line that is not a JSON
// object with a text method and a text id gives none and a warning in the log.
std::optional<RequestLine> readRequestLine(std::string_view line);

} // namespace tarnvik
