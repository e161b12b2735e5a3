#pragma once

// The launch-at-login service: whether the desktop starts this program when the user logs
// in. The entry starts the program by its absolute path with LOGIN_START_ARGUMENT as its one
// argument. Every call looks at the desktop's own record afresh, so a change made outside the
// program is seen.

#include <string_view>

#include "support/result.h"

namespace kestrova::host {

// What the entry passes, so that a start at login can tell itself from a start by the user.
inline constexpr std::string_view LOGIN_START_ARGUMENT = "--autostart";

class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    // Any thread; each blocks for a file operation. Errors carry the operating system's text.
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    // Succeeds when nothing was enabled.
    virtual Result<void> disable() = 0;
};

}  // namespace kestrova::host
