#pragma once

// The record kit. A record is a plain aggregate with default member initialisers and a
// defaulted operator==; ORV_RECORD lists its fields once, and from that list every record gets
// its JSON reader and writer, its text form and its hash:
//
//   struct Tun { bool enable = false; QString device = u"Tarnvik"_s; …
//                bool operator==(const Tun&) const = default; };
//   ORV_RECORD(Tun, enable, device, …)
//   ORV_RECORD_SPEC(Tun, KeyCase::hyphen)          // optional: key spelling and field rules
//
// and, in the record's .cpp, ORV_RECORD_IMPL(Tun) (after including model/RecordCodec.h).
// Copy-with is "copy, change, replace": auto next = tun; next.enable = true;

#include "model/Json.h"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>

#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

namespace orv {

template <class T>
concept Record = boost::describe::has_describe_members<T>::value;

enum class KeyCase {
    field,  // keys are the field names (settings records, lists read from the core)
    hyphen, // camel-case names turned into hyphenated keys (records sent to the core)
};

// What one field does differently from the record's default treatment.
struct FieldRule {
    std::string_view field;
    std::string_view key{};  // the JSON key, when not derived from the name
    bool required = false;   // a missing or null key fails the read
    bool safe = false;       // a nested record read by its safe reader: a defect gives its default
    bool skip = false;       // runtime state only: not in the JSON form
    bool lenient = false;    // an unrecognised enumeration text keeps the field's default
};

struct RecordShape {
    KeyCase keys = KeyCase::field;
    std::span<const FieldRule> rules{};
};

// Reads a record from a JSON object; throws JsonReadError when the document does not fit.
template <class T>
T fromJson(const Json& json);
// The JSON object of a record: every key in declaration order, nulls included.
template <class T>
Json toJson(const T& record);
// "Name(field: value, …)" in declaration order.
template <class T>
QString toText(const T& record);
// Combines the record type with every field, consistently with equality.
template <class T>
std::size_t recordHash(const T& record);

// Reads a record and gives the record's default on any failure (also for null).
template <class T>
T safeFromJson(const Json& json) noexcept
{
    try {
        return fromJson<T>(json);
    } catch (...) {
        return T{};
    }
}

} // namespace orv

#define ORV_RECORD(Type, ...)                                                                      \
    BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__))                                                 \
    [[maybe_unused]] constexpr std::string_view orvRecordName(const Type*) { return #Type; }       \
    extern template Type fromJson<Type>(const Json&);                                              \
    extern template Json toJson<Type>(const Type&);                                                \
    extern template QString toText<Type>(const Type&);                                             \
    extern template std::size_t recordHash<Type>(const Type&);

// A record without a JSON form (runtime and view state): text form, hash and equality only.
// Its fields may be of types the JSON codec does not know, given an orvText/orvHash hook.
#define ORV_VALUE(Type, ...)                                                                       \
    BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__))                                                 \
    [[maybe_unused]] constexpr std::string_view orvRecordName(const Type*) { return #Type; }       \
    extern template QString toText<Type>(const Type&);                                             \
    extern template std::size_t recordHash<Type>(const Type&);

#define ORV_RECORD_SPEC(Type, keyCase, ...)                                                        \
    inline constexpr ::orv::FieldRule orvRules_##Type[] = {{} __VA_OPT__(, ) __VA_ARGS__};         \
    constexpr ::orv::RecordShape orvRecordShape(const Type*) { return {keyCase, orvRules_##Type}; }

#define ORV_RECORD_IMPL(Type)                                                                      \
    template Type fromJson<Type>(const Json&);                                                     \
    template Json toJson<Type>(const Type&);                                                       \
    template QString toText<Type>(const Type&);                                                    \
    template std::size_t recordHash<Type>(const Type&);

#define ORV_VALUE_IMPL(Type)                                                                       \
    template QString toText<Type>(const Type&);                                                    \
    template std::size_t recordHash<Type>(const Type&);
