/*
 * Turns one raw line from the client into a RequestLine, checking its shape step by step and
 * dropping it at the first check that fails.
 */
#include "link/RequestLine.h"

#include "link/Log.h"

namespace tarnvik {

namespace {

std::string trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r\n\f\v");
    return std::string(line.substr(first, last - first + 1));
}

} // namespace

// The view is copied by trimmed, so the result does not depend on the caller's buffer.
std::optional<RequestLine> readRequestLine(std::string_view raw)
{
    using Json = nlohmann::ordered_json;
    const std::string line = trimmed(raw);
    if (line.empty())
        return std::nullopt;
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::exception&) {
        // Logs the length only, not the content.
        Log::warning("dropped a line that is not valid JSON (" + std::to_string(line.size()) + " bytes)");
        return std::nullopt;
    }
    if (!request.is_object()) {
        Log::warning("dropped a request that is not a JSON object");
        return std::nullopt;
    }
    // Checked before the id, so that the warning about a missing id can name the method.
    auto method = request.find("method");
    if (method == request.end() || !method->is_string()) {
        Log::warning("dropped a request without a method");
        return std::nullopt;
    }
    auto id = request.find("id");
    // An id of "7" passes, but the number 7 is refused.
    if (id == request.end() || !id->is_string()) {
        Log::warning("dropped a " + method->get<std::string>() + " request without an id");
        return std::nullopt;
    }
    auto data = request.find("data");
    // A missing data field and an explicit null give the same result.
    return RequestLine{.method = method->get<std::string>(),
                       .id = *id,
                       .data = data == request.end() ? Json(nullptr) : *data};
}

} // namespace tarnvik
