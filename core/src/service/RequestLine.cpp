/*
 * Turns one raw line into a request by trimming it, parsing it and then checking object, method
 * and id in that order; a line with text in it that fails a step is logged and gives no request.
 */
#include "service/RequestLine.h"

#include "base/BoundedJson.h"
#include "base/Log.h"

namespace tarnvik {

namespace {

std::string trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    // A character that is not blank exists by now, so this search finds one. For two spaces, {}
    // and a line end, first is 2 and last is 3, which keeps two characters.
    const auto last = line.find_last_not_of(" \t\r\n\f\v");
    return std::string(line.substr(first, last - first + 1));
}

} // namespace

std::optional<RequestLine> readRequestLine(std::string_view raw)
{
    using Json = nlohmann::ordered_json;
    const std::string line = trimmed(raw);
    if (line.empty())
        return std::nullopt;
    BoundedJson<Json> parsed;
    try {
        parsed = parseBoundedJson(line);
    } catch (const Json::exception&) {
        Log::warning("dropped a line that is not valid JSON (" + std::to_string(line.size()) + " bytes)");
        return std::nullopt;
    }
    Json& request = parsed.value;
    if (!request.is_object()) {
        Log::warning("dropped a request that is not a JSON object");
        return std::nullopt;
    }
    auto method = request.find("method");
    if (method == request.end() || !method->is_string()) {
        Log::warning("dropped a request without a method");
        return std::nullopt;
    }
    auto id = request.find("id");
    if (id == request.end() || !id->is_string()) {
        Log::warning("dropped a " + method->get<std::string>() + " request without an id");
        return std::nullopt;
    }
    auto data = request.find("data");
    RequestLine out{.method = method->get<std::string>(),
                    .id = std::move(*id),
                    .data = data == request.end() ? Json(nullptr) : std::move(*data),
                    .refusal = {}};
    // Tested only once the id is at hand, since the refusal is answered under it. The data is
    // replaced with null, so the nested value goes no further.
    if (parsed.tooDeep) {
        out.refusal = "the request is " + tooDeepText();
        out.data = nullptr;
        Log::warning("refused a " + out.method + " request: " + out.refusal);
    }
    return out;
}

} // namespace tarnvik
