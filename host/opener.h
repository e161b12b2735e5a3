#pragma once

// The desktop's default handlers: opening a URL with whatever program the desktop has for
// its scheme, and showing a file in the file manager.

#include <string_view>

#include "support/result.h"

namespace kestrova::host {

class Opener {
public:
    virtual ~Opener() = default;

    // Any thread. Opens `url` with the desktop's default handler for its scheme (no
    // particular program); the error is the desktop's reason.
    virtual Result<void> open_url(std::string_view url) = 0;
    // Any thread. Shows the file or folder at the absolute `path` selected in the desktop's
    // file manager, or at least opens the folder holding it; the error is the desktop's reason.
    virtual Result<void> reveal_item(std::string_view path) = 0;
};

}  // namespace kestrova::host
