#pragma once

// How an operating-system error reads wherever a text ends with one.

#include <string>
#include <system_error>

namespace kestrova {

// The system's message for an error code, then " (os error N)".
inline std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kestrova
