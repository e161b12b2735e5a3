#pragma once

// The shape of a workspace record id, checked wherever an id comes from outside.

#include <cstddef>
#include <string_view>

namespace kestrova {

inline constexpr std::size_t RECORD_ID_MAX_LEN = 40;

// 1 to 40 bytes, each an ASCII letter or digit, "_" or "-": safe to put into a request path,
// a filter or a workspace route.
bool is_record_id(std::string_view text);

}  // namespace kestrova
