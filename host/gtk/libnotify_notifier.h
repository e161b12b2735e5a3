#pragma once

// Notifications through the desktop's notification server (libnotify, over D-Bus).

#include <mutex>
#include <string>

#include "host/notifier.h"

namespace kestrova::host::gtk {

class LibnotifyNotifier final : public Notifier {
public:
    // `app_name` is the sender the server shows.
    explicit LibnotifyNotifier(std::string app_name);

    Result<void> notify(std::string_view title, std::string_view body) override;

private:
    // libnotify keeps process-wide state, so calls are taken one at a time.
    std::mutex m_mutex;
    std::string m_app_name;
};

}  // namespace kestrova::host::gtk
