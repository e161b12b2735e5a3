#pragma once

// Desktop notifications: a title and a body, shown by the desktop's notification server.

#include <string_view>

#include "support/result.h"

namespace kestrova::host {

class Notifier {
public:
    virtual ~Notifier() = default;

    // Any thread; waits for the notification server's answer. The error is the server's or
    // the bus's reason.
    virtual Result<void> notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace kestrova::host
