#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArrayView>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

// Every JSON form of the client keeps key order: it is part of the wire format and of stored files.
using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects read from a JSON text that comes from outside the
// process. Reading is iterative, but copying, comparing and writing a value recurse once a
// level, so a valid document nested a few hundred thousand levels deep would end the process;
// real documents stay within a dozen levels.
inline constexpr int kMaxJsonDepth = 256;

// The one reader of JSON texts from outside the process (replies, files, the core link): the
// nesting bound is checked before anything is built. Throws JsonReadError saying why: "not
// JSON (at byte N)" or "nested deeper than 256 levels (at byte N)".
Json parseJson(std::string_view text);
// Why a text was refused.
struct JsonRefusal {
    bool tooDeep = false;
    std::string text;
};
// The same without throwing: a discarded value (`is_discarded()`) when the text is refused,
// with the reason in `why` when it is given.
Json tryParseJson(std::string_view text, JsonRefusal* why = nullptr);
// Bytes of a reply or a file as the text those read.
inline std::string_view jsonBytes(QByteArrayView bytes)
{
    return { bytes.data(), std::size_t(bytes.size()) };
}

// Order-insensitive deep equality and a hash consistent with it, for untyped JSON values:
// two objects with the same members in another order are the same value.
bool jsonDeepEqual(const Json& a, const Json& b);
std::size_t jsonDeepHash(const Json& value);

// An untyped JSON value held by a record ("any" fields). Compares deeply, ignoring key order.
// Shared and immutable, so that headers of records need only the forward declaration.
class JsonValue {
public:
    JsonValue() = default;
    JsonValue(const Json& value); // NOLINT(google-explicit-constructor): a value stands for its JSON

    // The decoded value; null when none was given.
    const Json& get() const;
    bool isNull() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return jsonDeepEqual(a.get(), b.get()); }

private:
    std::shared_ptr<const Json> m_value; // immutable, so copies share it
};

} // namespace orv
