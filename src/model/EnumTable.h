#pragma once

// One table per enumeration: values in declaration order, names, wire texts and the exact
// error texts of reading. Declare an enumeration with ORV_ENUM; give it wire texts other than
// its names with ORV_ENUM_WIRE.

#include "model/JsonReadError.h"

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#define ORV_ENUM(E, ...)                                                                           \
    enum class E { __VA_ARGS__ };                                                                  \
    BOOST_DESCRIBE_ENUM(E, __VA_ARGS__)                                                            \
    [[maybe_unused]] constexpr std::string_view orvEnumTypeName(E) { return #E; }

#define ORV_ENUM_TEXTS_(fn, E, ...)                                                                \
    constexpr auto fn(E)                                                                           \
    {                                                                                              \
        return std::array<std::string_view, boost::mp11::mp_size<                                 \
                                                boost::describe::describe_enumerators<E>>::value>{ \
            __VA_ARGS__};                                                                          \
    }
// Wire texts in declaration order, for the enumerations whose JSON form is not the name.
#define ORV_ENUM_WIRE(E, ...) ORV_ENUM_TEXTS_(orvEnumWire, E, __VA_ARGS__)
// Names in declaration order, for values whose name is a C++ keyword.
#define ORV_ENUM_NAMES(E, ...) ORV_ENUM_TEXTS_(orvEnumNames, E, __VA_ARGS__)

namespace orv {

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

namespace detail {

template <DescribedEnum E>
struct EnumTable {
    static constexpr std::size_t size = boost::mp11::mp_size<boost::describe::describe_enumerators<E>>::value;
    std::array<E, size> values{};
    std::array<std::string_view, size> names{};
    std::array<std::string_view, size> wire{};

    constexpr EnumTable()
    {
        std::size_t i = 0;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
            values[i] = d.value;
            names[i] = d.name;
            ++i;
        });
        if constexpr (requires { orvEnumNames(E{}); })
            names = orvEnumNames(E{});
        if constexpr (requires { orvEnumWire(E{}); })
            wire = orvEnumWire(E{});
        else
            wire = names;
    }
};

template <DescribedEnum E>
inline constexpr EnumTable<E> enumTable{};

std::string joinWire(std::span<const std::string_view> wire);

} // namespace detail

// All values in declaration order.
template <DescribedEnum E>
constexpr std::span<const E> enumValues()
{
    return detail::enumTable<E>.values;
}

template <DescribedEnum E>
constexpr std::size_t enumIndex(E value)
{
    return static_cast<std::size_t>(value);
}

template <DescribedEnum E>
constexpr std::string_view enumName(E value)
{
    return detail::enumTable<E>.names[enumIndex(value)];
}

template <DescribedEnum E>
constexpr std::string_view enumWire(E value)
{
    return detail::enumTable<E>.wire[enumIndex(value)];
}

// The text form of a value: the enumeration's name, a point and the value's name (Mode.rule).
template <DescribedEnum E>
QString enumText(E value)
{
    const auto type = orvEnumTypeName(value);
    const auto name = enumName(value);
    return QString::fromLatin1(type.data(), qsizetype(type.size())) + QLatin1Char('.')
        + QString::fromLatin1(name.data(), qsizetype(name.size()));
}

template <DescribedEnum E>
std::optional<E> enumFromName(std::string_view name)
{
    const auto& t = detail::enumTable<E>;
    for (std::size_t i = 0; i < t.size; ++i)
        if (t.names[i] == name)
            return t.values[i];
    return std::nullopt;
}

template <DescribedEnum E>
std::optional<E> enumTryFromWire(std::string_view text)
{
    const auto& t = detail::enumTable<E>;
    for (std::size_t i = 0; i < t.size; ++i)
        if (t.wire[i] == text)
            return t.values[i];
    return std::nullopt;
}

// "A value must be provided. Supported values: rule, global, direct"
template <DescribedEnum E>
std::string enumMissingMessage()
{
    return "A value must be provided. Supported values: " + detail::joinWire(detail::enumTable<E>.wire);
}

// "`Rule` is not one of the supported values: rule, global, direct"
template <DescribedEnum E>
std::string enumUnknownMessage(std::string_view text)
{
    return "`" + std::string(text) + "` is not one of the supported values: "
        + detail::joinWire(detail::enumTable<E>.wire);
}

// Reads a wire text; an unknown one throws JsonReadError with the exact message.
template <DescribedEnum E>
E enumFromWire(std::string_view text)
{
    if (auto value = enumTryFromWire<E>(text))
        return *value;
    throw JsonReadError(enumUnknownMessage<E>(text));
}

} // namespace orv
