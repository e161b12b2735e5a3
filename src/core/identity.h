#pragma once

// The application's identity, kept apart so that the program's front (src/app/front_main.cpp)
// reads it without the rest of the shell.

#include <string_view>

namespace kestrova {

// Application identity.
inline constexpr std::string_view PRODUCT_NAME = "Kestrova";
inline constexpr std::string_view APP_VERSION = "0.1.8";
inline constexpr std::string_view APP_IDENTIFIER = "com.kestrova.desktop";
inline constexpr std::string_view URL_SCHEME = "kestrova";
// The shell program's file, beside the front (src/app/front_main.cpp) that the desktop starts.
inline constexpr std::string_view SHELL_PROGRAM_NAME = "kestrova-shell";

}  // namespace kestrova
