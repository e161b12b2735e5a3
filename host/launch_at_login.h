#pragma once

// The launch-at-login service: whether the desktop starts this program when the user logs
// in. The entry starts the program by its absolute path with no arguments. Every call looks
// at the desktop's own record afresh, so a change made outside the program is seen.

#include "support/result.h"

namespace kestrova::host {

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
