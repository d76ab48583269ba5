/*
 * Converts described structs to and from JSON, to text and to a hash by walking their public
 * Boost.Describe members at compile time. Reading goes from fromJson to readRecord and then to
 * readValue per field, which recurses through optionals, lists, sets, maps and nested records;
 * writing, text and hash follow the same shape. In each direction an if constexpr chain picks the
 * form by type and tries the orv hook first. Reading and writing share one cached table of keys
 * and rules per record type, while text and hash use the members alone. Mismatches while reading
 * throw JsonReadError.
 */
#pragma once

// The generic JSON reader and writer, text form and hash behind every record (see Record.h).
// Included by the .cpp files that instantiate records with ORV_RECORD_IMPL, not by users.

#include "model/EnumTable.h"
#include "model/JsonReadError.h"
#include "model/OrderedMap.h"
#include "model/OrderedSet.h"
#include "model/Record.h"

#include <nlohmann/json.hpp>

#include <boost/mp11/algorithm.hpp>

#include <QDateTime>
#include <QList>
#include <QString>

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace orv {

// Optional hooks a record may declare beside itself for a field with a JSON form of its own:
//   bool orvReadField(const T*, std::string_view field, const Json& value, T& out);
//   bool orvWriteField(const T*, std::string_view field, const T& in, Json& value);
// They return true when they handled the field.
//   void orvAfterRead(const T*, const Json& object, T& out);
// runs after the fields were read (for keys that belong to no field, such as a legacy key).
// A field type without a JSON form of the kit may give its text form and hash with
//   QString orvText(const F*, const F& value);   std::size_t orvHash(const F*, const F& value);
// and its JSON form with
//   void orvReadValue(const F*, const Json& value, F& out);   Json orvWriteValue(const F*, const F& value);
// (also used for records whose text form differs from "Name(field: value, …)").

namespace detail {

// Type tests for the if constexpr chains below. The primary template says false; the
// specialisation says true and exposes Inner, the type to recurse into.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {
    using Inner = T;
};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<OrderedSet<T>> : std::true_type {
    using Inner = T;
};
// Matches maps keyed by QString, since a JSON object has text keys; a map with another key type
// and no hook ends at the static_assert in readValue.
template <class T>
struct IsTextMap : std::false_type {};
template <class V>
struct IsTextMap<OrderedMap<QString, V>> : std::true_type {
    using Inner = V;
};

// Wording for the expected side of a wrongType message, in the same terms as jsonKind. bool must
// be tested ahead of is_arithmetic_v, which is true for it as well.
template <class T>
constexpr std::string_view kindOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return "a flag";
    else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::chrono::microseconds>)
        return "a number";
    else if constexpr (std::is_same_v<T, QString> || DescribedEnum<T> || std::is_same_v<T, QDateTime>)
        return "a text";
    else if constexpr (IsList<T>::value || IsSet<T>::value)
        return "a list";
    else
        return "an object";
}

// Wording for what was found. nlohmann::json keeps signed, unsigned and floating numbers as three
// types, which share the default here.
inline std::string jsonKind(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a flag";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "a number";
    }
}

// Throws, for example, "pureBlack": expected a flag, got a text. As it does not return, callers
// can go on to get the value knowing that its type matched.
[[noreturn]] inline void wrongType(std::string_view where, std::string_view expected, const Json& v)
{
    throw JsonReadError("\"" + std::string(where) + "\": expected " + std::string(expected) + ", got "
                        + jsonKind(v));
}

// The length is passed on, so a NUL inside the JSON string does not cut the text short.
inline QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
// toStdString gives UTF-8, the encoding nlohmann::json expects when it dumps a string.
inline std::string toStd(const QString& s)
{
    return s.toStdString();
}

std::string camelToHyphen(std::string_view name);

// Per record type, once: the JSON key and the rule of each field, in declaration order.
struct FieldInfo {
    std::string key;
    FieldRule rule;
};

// Builds the table on first use and keeps it for the life of the program, so references into it
// stay valid. Entry i belongs to described member i; readRecord and writeRecord rely on this and
// walk the same member list with a counter.
template <Record T>
const std::vector<FieldInfo>& fieldInfo()
{
    static const std::vector<FieldInfo> info = [] {
        // The null pointer serves as a tag: its type picks the overload, and argument-dependent
        // lookup finds one declared beside the record. Without such a function the default
        // RecordShape applies.
        RecordShape def;
        if constexpr (requires { orvRecordShape(static_cast<const T*>(nullptr)); })
            def = orvRecordShape(static_cast<const T*>(nullptr));
        std::vector<FieldInfo> out;
        boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
            [&](auto d) {
                FieldInfo fi;
                fi.rule.field = d.name;
                // There is no break, so the last rule naming the field wins, and it replaces the
                // whole rule instead of merging with an earlier one.
                for (const auto& r : def.rules)
                    if (r.field == d.name)
                        fi.rule = r;
                if (!fi.rule.key.empty())
                    fi.key = std::string(fi.rule.key);
                else if (def.keys == KeyCase::hyphen)
                    fi.key = camelToHyphen(d.name);
                else
                    fi.key = d.name;
                out.push_back(std::move(fi));
            });
        return out;
    }();
    return info;
}

// Declared ahead because these templates call each other in a cycle. The default for lenient may
// stand here but not again at the definition. where is the key of the enclosing field, so the
// elements of a list report the list's key.
template <class T>
void readValue(const Json& v, T& out, std::string_view where, bool lenient = false);
template <class T>
Json writeValue(const T& value);
template <class T>
QString textOf(const T& value);
template <class T>
std::size_t hashOf(const T& value);

// Callers must have checked is_number. 2.9 becomes 2, -2.9 becomes -2 and, for a 32-bit unsigned
// I, 5000000000 becomes 4294967295.
template <class I>
I truncateNumber(const Json& v)
{
    // Any JSON number is accepted; its integer part is kept.
    if (v.is_number_integer()) {
        // Integers avoid the detour through double, which is exact only up to 2^53. The parser
        // stores non-negative integers as unsigned, so parsed text reaches the signed line below
        // with negative values.
        if (v.is_number_unsigned())
            return static_cast<I>(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::uint64_t(std::numeric_limits<I>::max())));
        return static_cast<I>(v.get<std::int64_t>());
    }
    const double d = std::trunc(v.get<double>());
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined. For std::int64_t, double(max) rounds up to 2^63, itself out of range,
    // hence >= and not >.
    if (d >= double(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    if (d <= double(std::numeric_limits<I>::lowest()))
        return std::numeric_limits<I>::lowest();
    return static_cast<I>(d);
}

// Starts from a default-made T and overwrites the fields the object supplies; keys that match no
// field are left to orvAfterRead. An exception from one field abandons the whole record.
template <Record T>
T readRecord(const Json& json, std::string_view where)
{
    // where is empty at the top level, so the record's own name stands in the message; a nested
    // record is named by its field's key.
    if (!json.is_object())
        wrongType(where.empty() ? orvRecordName(static_cast<const T*>(nullptr)) : where, "an object", json);
    T out{};
    const auto& info = fieldInfo<T>();
    std::size_t i = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        // The counter must advance for skipped fields too, or later members would be paired with
        // the wrong entry.
        const FieldInfo& fi = info[i++];
        if (fi.rule.skip)
            return;
        using F = std::remove_cvref_t<decltype(out.*d.pointer)>;
        // A missing key is treated as null, so both take the same path from here on.
        const auto it = json.find(fi.key);
        static const Json kNull;
        const Json& value = it == json.end() ? kNull : *it;
        // The hook sees nulls too. Returning true also bypasses the required check below; false
        // hands the field back to the normal path.
        if constexpr (requires { orvReadField(static_cast<const T*>(nullptr), d.name, value, out); }) {
            if (orvReadField(static_cast<const T*>(nullptr), d.name, value, out))
                return;
        }
        // Null stops here even for an optional field: one whose default is 5 stays 5 and is not
        // emptied.
        if (value.is_null()) {
            if (fi.rule.required) {
                if constexpr (DescribedEnum<F>)
                    throw JsonReadError(enumMissingMessage<F>());
                else
                    throw JsonReadError("A value must be provided for \"" + fi.key + "\"");
            }
            return; // the field keeps its default
        }
        // The safe rule does not excuse a wrong kind: a list in place of the object still throws.
        // An object goes to safeFromJson in place of readValue.
        if constexpr (Record<F>) {
            if (fi.rule.safe) {
                if (!value.is_object())
                    wrongType(fi.key, "an object", value);
                out.*d.pointer = safeFromJson<F>(value);
                return;
            }
        }
        readValue(value, out.*d.pointer, fi.key, fi.rule.lenient);
    });
    if constexpr (requires { orvAfterRead(static_cast<const T*>(nullptr), json, out); })
        orvAfterRead(static_cast<const T*>(nullptr), json, out);
    return out;
}

// Branch order matters: the hook comes first so that it can replace a built-in form, and bool
// comes before the integral types, which include it. Nothing is converted between kinds, so 1 for
// a flag throws.
template <class T>
void readValue(const Json& v, T& out, std::string_view where, bool lenient)
{
    if constexpr (requires { orvReadValue(static_cast<const T*>(nullptr), v, out); }) {
        orvReadValue(static_cast<const T*>(nullptr), v, out);
    } else if constexpr (IsOptional<T>::value) {
        // readRecord stops at null before calling this, so the branch serves elements of lists,
        // sets and maps, where null becomes an empty optional.
        if (v.is_null()) {
            out.reset();
            return;
        }
        typename IsOptional<T>::Inner inner{};
        // Starting from the present value lets a lenient enum inside the optional keep its default
        // when the text is unknown.
        if (out)
            inner = *out;
        readValue(v, inner, where, lenient);
        out = std::move(inner);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean())
            wrongType(where, kindOf<T>(), v);
        out = v.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.is_number())
            wrongType(where, kindOf<T>(), v);
        out = truncateNumber<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number())
            wrongType(where, kindOf<T>(), v);
        out = v.get<T>();
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        if (!v.is_number())
            wrongType(where, kindOf<T>(), v);
        // The number counts microseconds and loses its fraction: 1500.7 gives 1500.
        out = std::chrono::microseconds(truncateNumber<std::int64_t>(v));
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!v.is_string())
            wrongType(where, kindOf<T>(), v);
        out = toQString(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        if (!v.is_string())
            wrongType(where, kindOf<T>(), v);
        auto date = QDateTime::fromString(toQString(v.get_ref<const std::string&>()), Qt::ISODateWithMs);
        // fromString reports failure through an invalid date and not by throwing, so it is checked
        // before it could replace the field.
        if (!date.isValid())
            throw JsonReadError("\"" + std::string(where) + "\": not an ISO-8601 date: " + v.get<std::string>());
        out = date;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        out = JsonValue(v);
    } else if constexpr (DescribedEnum<T>) {
        // A value that is not a string cannot match; it is dumped for the message alone. Under the
        // lenient rule out stays as it was.
        const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        if (auto value = v.is_string() ? enumTryFromWire<T>(text) : std::nullopt)
            out = *value;
        else if (!lenient)
            throw JsonReadError(enumUnknownMessage<T>(text));
    } else if constexpr (IsList<T>::value) {
        if (!v.is_array())
            wrongType(where, kindOf<T>(), v);
        // Filled aside and moved over at the end, so a failing element leaves out unchanged; sets
        // and maps do the same.
        T list;
        list.reserve(qsizetype(v.size()));
        for (const auto& element : v) {
            // With lenient, an unknown enum element stays value-initialised and is still appended,
            // so the list keeps its length.
            typename IsList<T>::Inner item{};
            if constexpr (Record<typename IsList<T>::Inner>)
                item = readRecord<typename IsList<T>::Inner>(element, where);
            else
                readValue(element, item, where, lenient);
            list.append(std::move(item));
        }
        out = std::move(list);
    } else if constexpr (IsSet<T>::value) {
        if (!v.is_array())
            wrongType(where, kindOf<T>(), v);
        T set; // duplicates collapse into the first
        for (const auto& element : v) {
            typename IsSet<T>::Inner item{};
            readValue(element, item, where, lenient);
            set.insert(item);
        }
        out = std::move(set);
    } else if constexpr (IsTextMap<T>::value) {
        if (!v.is_object())
            wrongType(where, kindOf<T>(), v);
        T map;
        for (auto it = v.begin(); it != v.end(); ++it) {
            typename IsTextMap<T>::Inner item{};
            // Errors name the field that holds the map, not the key of the entry.
            readValue(it.value(), item, where, lenient);
            map.insert(toQString(it.key()), item);
        }
        out = std::move(map);
    } else if constexpr (Record<T>) {
        out = readRecord<T>(v, where);
    } else {
        // The condition depends on T, so it fires only when this branch is instantiated, for a
        // type that none of the tests above accepted.
        static_assert(sizeof(T) == 0, "no JSON form for this field type");
    }
}

// Counterpart of readRecord, using the same keys and skip rules. Fields that still hold their
// default are written as well.
template <Record T>
Json writeRecord(const T& record)
{
    Json out = Json::object();
    const auto& info = fieldInfo<T>();
    std::size_t i = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        const FieldInfo& fi = info[i++];
        if (fi.rule.skip)
            return;
        // operator[] first adds the key with null. A hook that returns true without assigning
        // leaves that null in the output; after false the slot is overwritten.
        Json& slot = out[fi.key];
        if constexpr (requires { orvWriteField(static_cast<const T*>(nullptr), d.name, record, slot); }) {
            if (orvWriteField(static_cast<const T*>(nullptr), d.name, record, slot))
                return;
        }
        slot = writeValue(record.*d.pointer);
    });
    return out;
}

template <class T>
Json writeValue(const T& value)
{
    if constexpr (requires { orvWriteValue(static_cast<const T*>(nullptr), value); }) {
        return orvWriteValue(static_cast<const T*>(nullptr), value);
    } else if constexpr (IsOptional<T>::value) {
        // An empty optional becomes null, which readRecord turns into the field's default.
        return value ? writeValue(*value) : Json();
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
        return Json(value);
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return Json(static_cast<std::int64_t>(value.count()));
    } else if constexpr (std::is_same_v<T, QString>) {
        return Json(toStd(value));
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        // An invalid date has no ISO text to write, and the reader would reject an empty one, so
        // it becomes null.
        return value.isValid() ? Json(toStd(value.toString(Qt::ISODateWithMs))) : Json();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return value.get();
    } else if constexpr (DescribedEnum<T>) {
        return Json(std::string(enumWire(value)));
    } else if constexpr (IsList<T>::value || IsSet<T>::value) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(writeValue(element));
        return out;
    } else if constexpr (IsTextMap<T>::value) {
        Json out = Json::object();
        for (const auto& [k, v] : value)
            out[toStd(k)] = writeValue(v);
        return out;
    } else if constexpr (Record<T>) {
        return writeRecord(value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this field type");
    }
}

QString doubleText(double value);
QString durationText(std::chrono::microseconds value);
QString jsonText(const Json& value);

// Gives Name(a: 1, b: 2). The rules are not consulted, so a field skipped in JSON still shows
// here; a member left out of the description, such as DAV's password, does not.
template <Record T>
QString recordText(const T& record)
{
    const auto name = orvRecordName(static_cast<const T*>(nullptr));
    QString out = QString::fromLatin1(name.data(), qsizetype(name.size())) + QLatin1Char('(');
    bool first = true;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        out += QLatin1String(d.name) + QLatin1String(": ") + textOf(record.*d.pointer);
    });
    return out + QLatin1Char(')');
}

// A one-way form: strings are neither quoted nor escaped, so a list of a and b and a list holding
// the single text "a, b" both give [a, b].
template <class T>
QString textOf(const T& value)
{
    if constexpr (requires { orvText(static_cast<const T*>(nullptr), value); }) {
        return orvText(static_cast<const T*>(nullptr), value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? textOf(*value) : QStringLiteral("null");
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return doubleText(double(value));
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return durationText(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.isValid() ? value.toString(Qt::ISODateWithMs) : QStringLiteral("null");
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return jsonText(value.get());
    } else if constexpr (DescribedEnum<T>) {
        return enumText(value);
    } else if constexpr (IsList<T>::value) {
        QString out = QStringLiteral("[");
        for (qsizetype i = 0; i < value.size(); ++i)
            out += (i ? QStringLiteral(", ") : QString()) + textOf(value[i]);
        return out + QLatin1Char(']');
    } else if constexpr (IsSet<T>::value) {
        QString out = QStringLiteral("{");
        bool first = true;
        for (const auto& element : value) {
            out += (first ? QString() : QStringLiteral(", ")) + textOf(element);
            first = false;
        }
        return out + QLatin1Char('}');
    } else if constexpr (IsTextMap<T>::value) {
        QString out = QStringLiteral("{");
        bool first = true;
        for (const auto& [k, v] : value) {
            out += (first ? QString() : QStringLiteral(", ")) + k + QStringLiteral(": ") + textOf(v);
            first = false;
        }
        return out + QLatin1Char('}');
    } else if constexpr (Record<T>) {
        return recordText(value);
    } else {
        static_assert(sizeof(T) == 0, "no text form for this field type");
    }
}

// Order counts: swapping seed and h changes the result. Unsigned overflow wraps, which is well
// defined. With a 64-bit size_t, hashCombine(1, 0) is 0x9e3779b97f4a7c54.
inline std::size_t hashCombine(std::size_t seed, std::size_t h)
{
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Values that compare equal must hash alike. That is why sets and maps add up their elements while
// lists and records chain them in order.
template <class T>
std::size_t hashOf(const T& value)
{
    if constexpr (requires { orvHash(static_cast<const T*>(nullptr), value); }) {
        return orvHash(static_cast<const T*>(nullptr), value);
    } else if constexpr (IsOptional<T>::value) {
        // Combining with 1 keeps an optional holding 0 apart from an empty one, even where
        // std::hash maps 0 to 0.
        return value ? hashCombine(1, hashOf(*value)) : 0;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::hash<T>{}(value);
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return std::hash<std::int64_t>{}(value.count());
    } else if constexpr (std::is_same_v<T, QString>) {
        return qHash(value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return qHash(value);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return jsonDeepHash(value.get());
    } else if constexpr (DescribedEnum<T>) {
        return std::hash<std::size_t>{}(enumIndex(value));
    } else if constexpr (IsList<T>::value) {
        std::size_t h = 0x1157;
        for (const auto& element : value)
            h = hashCombine(h, hashOf(element));
        return h;
    } else if constexpr (IsSet<T>::value) {
        std::size_t sum = 0x5e7; // order-insensitive, like the set's equality
        for (const auto& element : value)
            sum += hashOf(element);
        return sum;
    } else if constexpr (IsTextMap<T>::value) {
        std::size_t sum = 0x3a9; // order-insensitive, like the map's equality
        // Key and value are combined before they are added; summed separately, {a: 1, b: 2} and
        // {a: 2, b: 1} would get the same hash.
        for (const auto& [k, v] : value)
            sum += hashCombine(qHash(k), hashOf(v));
        return sum;
    } else if constexpr (Record<T>) {
        // The name as seed keeps record types with the same field values apart. Members outside
        // the description add nothing, so two DAV records differing in password alone share a hash
        // and == has to tell them apart.
        std::size_t h = std::hash<std::string_view>{}(orvRecordName(static_cast<const T*>(nullptr)));
        boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
            [&](auto d) { h = hashCombine(h, hashOf(value.*d.pointer)); });
        return h;
    } else {
        static_assert(sizeof(T) == 0, "no hash for this field type");
    }
}

} // namespace detail

// Goes straight to readRecord, so an orvReadValue hook for T can call this without recursing into
// itself.
template <class T>
T fromJson(const Json& json)
{
    return detail::readRecord<T>(json, {});
}

// Likewise passes by an orvWriteValue hook for the record itself; hooks of its field types still
// apply.
template <class T>
Json toJson(const T& record)
{
    return detail::writeRecord(record);
}

// Goes through textOf, so an orvText for the record takes effect; such a hook must not call toText
// on the same record, or the calls would not end.
template <class T>
QString toText(const T& record)
{
    return detail::textOf(record);
}

// The same holds for orvHash and recordHash.
template <class T>
std::size_t recordHash(const T& record)
{
    return detail::hashOf(record);
}

} // namespace orv
