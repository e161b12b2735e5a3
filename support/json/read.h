#pragma once

// Typed reading of JSON values with the reader messages pages see:
//   invalid type: {found}, expected {expected}
//   invalid value: {found}, expected {expected}
//   invalid length {n}, expected {expected}
// where {found} describes the offending value: null, boolean `true`, integer `-5`,
// floating point `2.0`, string "text", sequence, map.
//
// Every reader works on both nlohmann::json and nlohmann::ordered_json.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json.h"
#include "support/result.h"

namespace kestrova::json {

// What readers say they expected, by place.
namespace expected {
inline constexpr std::string_view String = "a string";
inline constexpr std::string_view Boolean = "a boolean";
inline constexpr std::string_view Sequence = "a sequence";
inline constexpr std::string_view Map = "a map";
inline constexpr std::string_view FewerElements = "fewer elements in array";
inline constexpr std::string_view TupleOfTwo = "a tuple of size 2";
inline constexpr std::string_view I32 = "i32";
inline constexpr std::string_view U32 = "u32";
inline constexpr std::string_view I64 = "i64";
inline constexpr std::string_view U64 = "u64";
}  // namespace expected

// A number in the shortest decimal form that reads back as the same double, never with an
// exponent and always with a fraction: 1.5, 2.0, 10000000000000000.0, 0.00000015.
std::string format_float(double value);

// `string "..."` with quotation marks and reverse solidi escaped by a backslash and
// control characters as \n, \r, \t, \0 or \u{hex}.
std::string describe_string(std::string_view text);
std::string describe_integer(std::int64_t value);
std::string describe_integer(std::uint64_t value);
std::string describe_float(double value);

// nlohmann::json or nlohmann::ordered_json.
template <class J>
concept JsonValue = nlohmann::detail::is_basic_json<J>::value;

// The {found} part of a reader message for any value.
template <JsonValue J>
std::string describe(const J& value) {
    switch (value.type()) {
    case nlohmann::detail::value_t::null:
    case nlohmann::detail::value_t::discarded: return "null";
    case nlohmann::detail::value_t::boolean: return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::detail::value_t::number_unsigned: return describe_integer(value.template get<std::uint64_t>());
    case nlohmann::detail::value_t::number_integer: return describe_integer(value.template get<std::int64_t>());
    case nlohmann::detail::value_t::number_float: return describe_float(value.template get<double>());
    case nlohmann::detail::value_t::string: return describe_string(value.template get_ref<const std::string&>());
    case nlohmann::detail::value_t::array: return "sequence";
    case nlohmann::detail::value_t::object: return "map";
    case nlohmann::detail::value_t::binary: return "byte array";
    }
    return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "duplicate field `name`"
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view variant, const std::vector<std::string_view>& variants);

template <JsonValue J>
std::string invalid_type(const J& found, std::string_view expected) {
    return invalid_type(describe(found), expected);
}

// A string that held an escaped lone surrogate (parse_document) is refused wherever a reader
// keeps it.
std::string lone_surrogate_refusal();

// A string, never null.
template <class J>
Result<std::string> read_string(const J& value) {
    if (!value.is_string()) return make_error(invalid_type(value, expected::String));
    const auto& text = value.template get_ref<const std::string&>();
    if (holds_lone_surrogate(text)) return make_error(lone_surrogate_refusal());
    return text;
}

// A string, or null for none.
template <class J>
Result<std::optional<std::string>> read_optional_string(const J& value) {
    if (value.is_null()) return std::optional<std::string>{};
    auto text = read_string(value);
    if (!text) return text.failure();
    return std::optional<std::string>{std::move(*text)};
}

template <class J>
Result<bool> read_bool(const J& value) {
    if (!value.is_boolean()) return make_error(invalid_type(value, expected::Boolean));
    return value.template get<bool>();
}

// An array whose every element is a string.
template <class J>
Result<std::vector<std::string>> read_string_list(const J& value) {
    if (!value.is_array()) return make_error(invalid_type(value, expected::Sequence));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto text = read_string(element);
        if (!text) return text.failure();
        out.push_back(std::move(*text));
    }
    return out;
}

// A JSON integer (no fraction, no exponent) within Int's range; `name` is what the
// messages say was expected ("i32", "u32", "u64").
template <class Int, class J>
Result<Int> read_integer(const J& value, std::string_view name) {
    static_assert(std::numeric_limits<Int>::is_integer);
    if (value.is_number_unsigned()) {
        const auto n = value.template get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return make_error(invalid_value(describe_integer(n), name));
        return static_cast<Int>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.template get<std::int64_t>();
        const bool below = n < 0 && (!std::numeric_limits<Int>::is_signed ||
                                     n < static_cast<std::int64_t>(std::numeric_limits<Int>::min()));
        const bool above =
            n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
        if (below || above) return make_error(invalid_value(describe_integer(n), name));
        return static_cast<Int>(n);
    }
    return make_error(invalid_type(value, name));
}

template <class J>
Result<std::int32_t> read_i32(const J& value) {
    return read_integer<std::int32_t>(value, expected::I32);
}
template <class J>
Result<std::uint32_t> read_u32(const J& value) {
    return read_integer<std::uint32_t>(value, expected::U32);
}
template <class J>
Result<std::int64_t> read_i64(const J& value) {
    return read_integer<std::int64_t>(value, expected::I64);
}
template <class J>
Result<std::uint64_t> read_u64(const J& value) {
    return read_integer<std::uint64_t>(value, expected::U64);
}

}  // namespace kestrova::json
