#pragma once

// Reading a record (a struct with named fields in a fixed order) from its two JSON forms:
// an object with the field names as keys, or an array listing the values in field order.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/json/read.h"
#include "support/result.h"

namespace kestrova::json {

template <std::size_t N>
std::optional<std::size_t> field_index(const std::array<std::string_view, N>& fields, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i] == key) return i;
    return std::nullopt;
}

// Object form: known keys in any order, unknown ones skipped, a field named twice refused
// (parse_document keeps both members so that this can be seen). Array form: fields in
// declaration order, missing trailing ones left at their defaults, extra elements refused.
// `read_field(i, value)` reads field i into the record and returns Result<void>.
template <class J, std::size_t N, class ReadField>
Result<void> read_record(const J& value, const std::array<std::string_view, N>& fields, std::string_view struct_name,
                         ReadField&& read_field) {
    if (value.is_object()) {
        std::array<bool, N> seen{};
        for (auto it = value.begin(); it != value.end(); ++it) {
            const auto index = field_index(fields, it.key());
            if (!index) continue;
            if (seen[*index]) return make_error(duplicate_field(fields[*index]));
            seen[*index] = true;
            if (auto read = read_field(*index, it.value()); !read) return read;
        }
        return {};
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < N && i < value.size(); ++i)
            if (auto read = read_field(i, value[i]); !read) return read;
        if (value.size() > N) return make_error(invalid_length(value.size(), expected::FewerElements));
        return {};
    }
    return make_error(invalid_type(describe(value), "struct " + std::string(struct_name)));
}

// Assigns a read value to a record's field or passes its error on.
template <class T, class U>
Result<void> assign(T& target, Result<U> read) {
    if (!read) return read.failure();
    target = std::move(*read);
    return {};
}

}  // namespace kestrova::json
