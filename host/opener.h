#pragma once

// The desktop's default handlers: opening a URL with whatever program the desktop has for
// its scheme.

#include <string_view>

#include "support/result.h"

namespace kestrova::host {

class Opener {
public:
    virtual ~Opener() = default;

    // Any thread. Opens `url` with the desktop's default handler for its scheme (no
    // particular program); the error is the desktop's reason.
    virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace kestrova::host
