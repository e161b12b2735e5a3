#pragma once

// Case mapping by the Unicode rules.

#include <string>
#include <string_view>

namespace kestrova::text {

// Full lower case with the root locale's rules ("İ" gives "i̇", "ẞ" gives "ß"); ill-formed
// bytes become U+FFFD.
std::string to_lower(std::string_view text);

}  // namespace kestrova::text
