#include "model/Json.h"

#include "model/JsonReadError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace orv {

namespace {

// The offset of the first bracket that opens a level past the bound, or npos. Brackets inside
// strings do not count; in a valid document every other one is structural, so this is exact
// for anything the parser would accept.
std::size_t firstTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

} // namespace

Json tryParseJson(std::string_view text, JsonRefusal* why)
{
    if (const std::size_t deep = firstTooDeep(text); deep != std::string_view::npos) {
        if (why)
            *why = { true,
                "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels (at byte " + std::to_string(deep + 1)
                    + ")" };
        return Json(Json::value_t::discarded);
    }
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() && why) {
        // Read again only to learn where it failed; the parser's own message quotes the text it
        // stopped at, so only the position is kept.
        try {
            [[maybe_unused]] const Json again = Json::parse(text);
        } catch (const Json::parse_error& e) {
            *why = { false, "not JSON (at byte " + std::to_string(e.byte) + ")" };
        } catch (const Json::exception&) {
            // A number past the range of a double is refused as out of range, with no position.
            *why = { false, "not JSON (a number too large)" };
        }
    }
    return value;
}

Json parseJson(std::string_view text)
{
    JsonRefusal why;
    Json value = tryParseJson(text, &why);
    if (value.is_discarded())
        throw JsonReadError(why.text);
    return value;
}

bool jsonDeepEqual(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Json& x, const Json& y) { return jsonDeepEqual(x, y); });
    }
    if (a.is_number() && b.is_number())
        return a.get<double>() == b.get<double>();
    return a == b;
}

std::size_t jsonDeepHash(const Json& value)
{
    constexpr std::size_t mix = 0x9e3779b97f4a7c15ULL;
    if (value.is_object()) {
        // Members are combined by a commutative sum so that key order does not matter.
        std::size_t sum = 0x51ed27;
        for (auto it = value.begin(); it != value.end(); ++it)
            sum += std::hash<std::string>{}(it.key()) * 31 + jsonDeepHash(it.value());
        return sum;
    }
    if (value.is_array()) {
        std::size_t h = 0xa11a7;
        for (const auto& element : value)
            h ^= jsonDeepHash(element) + mix + (h << 6) + (h >> 2);
        return h;
    }
    if (value.is_number())
        return std::hash<double>{}(value.get<double>());
    return std::hash<std::string>{}(value.dump());
}

JsonValue::JsonValue(const Json& value) : m_value(std::make_shared<const Json>(value)) {}

const Json& JsonValue::get() const
{
    static const Json null;
    return m_value ? *m_value : null;
}

bool JsonValue::isNull() const
{
    return get().is_null();
}

} // namespace orv
