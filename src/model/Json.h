#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>

namespace orv {

// Every JSON form of the client keeps key order: it is part of the wire format and of stored files.
using Json = nlohmann::ordered_json;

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
