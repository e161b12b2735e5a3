#include "host/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : m_app_name(std::move(app_name)) {}

Result<void> LibnotifyNotifier::notify(std::string_view title, std::string_view body) {
    std::lock_guard lock(m_mutex);
    // Set up on first use, so that a program that never notifies never reaches for the server.
    if (!notify_is_initted() && !notify_init(m_app_name.c_str())) {
        return make_error("could not reach the notification server");
    }
    const std::string title_text(title);
    const std::string body_text(body);
    auto notification =
        GObjectPtr<NotifyNotification>::adopt(notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr));
    GErrorPtr error;
    if (!notify_notification_show(notification.get(), error.out())) {
        return make_error(error ? error.message() : "the notification server refused the notification");
    }
    return {};
}

}  // namespace kestrova::host::gtk
