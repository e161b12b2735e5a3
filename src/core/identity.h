#pragma once

// The application's identity, kept apart so that the program's front (src/app/front_main.cpp)
// reads it without the rest of the shell.

#include <string_view>

#include "kestrova/build_info.h"

namespace kestrova {

// Application identity; the name, version, identifier and program names come from the build
// (kestrova/build_info.h), where the host reads them too.
inline constexpr std::string_view URL_SCHEME = "kestrova";

}  // namespace kestrova
