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
    // Why the request is refused though it names its method and id (it then gets this as its
    // answer); empty for a request to serve.
    std::string refusal;
};

// Reads one line of the link. A blank line gives none quietly; a line that is not a JSON
// object with a text method and a text id gives none and a warning in the log. Data nested
// deeper than the JSON bound is left out and the request carries a refusal.
std::optional<RequestLine> readRequestLine(std::string_view line);

} // namespace tarnvik
