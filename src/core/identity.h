#pragma once

// The application's identity, kept apart so that the program's front (src/app/front_main.cpp)
// reads it without the rest of the shell.

#include <string_view>

#include "kestrova/build_info.h"

namespace kestrova {

// Application identity; the version and identifier come from the build (kestrova/build_info.h).
inline constexpr std::string_view PRODUCT_NAME = "Kestrova";
inline constexpr std::string_view URL_SCHEME = "kestrova";
// The shell program's file, beside the front (src/app/front_main.cpp) that the desktop starts.
inline constexpr std::string_view SHELL_PROGRAM_NAME = "kestrova-shell";

}  // namespace kestrova
