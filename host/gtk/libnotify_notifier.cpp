/*
 * Sends desktop notifications through libnotify, which is loaded at run time rather than linked: a
 * table of four functions is resolved from libnotify.so.4 and shared by every call. Each notify
 * call takes the notifier's mutex and fetches that table. It initialises libnotify if that has not
 * happened yet, builds a notification from copies of the title and body, and shows it. Any failure
 * along the way becomes an error result.
 */
#include "host/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"
#include "support/loader/dynamic_library.h"

namespace kestrova::host::gtk {

namespace {

// Opened at the first notification: most runs never show one.
struct NotifyLibrary {
    decltype(&notify_is_initted) is_initted;
    decltype(&notify_init) init;
    decltype(&notify_notification_new) notification_new;
    decltype(&notify_notification_show) notification_show;
};

Result<const NotifyLibrary*> notify_library() {
    // A function-local static, so loading the library and finding its symbols is tried once, on
    // the first call, and that one outcome answers every later call.
    static const Result<NotifyLibrary> loaded = DynamicLibrary::load_table<NotifyLibrary>(
        "libnotify.so.4", "the notification library", [](DynamicLibrary& library, NotifyLibrary& entries) {
            library.find("notify_is_initted", entries.is_initted);
            library.find("notify_init", entries.init);
            library.find("notify_notification_new", entries.notification_new);
            library.find("notify_notification_show", entries.notification_show);
        });
    return kept_table(loaded);
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : m_app_name(std::move(app_name)) {}

Result<void> LibnotifyNotifier::notify(std::string_view title, std::string_view body) {
    std::lock_guard lock(m_mutex);
    auto library = notify_library();
    if (!library) {
        return library.failure();
    }
    const NotifyLibrary& notify = **library;
    // Set up on first use, so that a program that never notifies never reaches for the server.
    if (!notify.is_initted() && !notify.init(m_app_name.c_str())) {
        return make_error("could not reach the notification server");
    }
    // The views need not end in a NUL and libnotify takes C strings, so both are copied first.
    const std::string title_text(title);
    const std::string body_text(body);
    auto notification =
        GObjectPtr<NotifyNotification>::adopt(notify.notification_new(title_text.c_str(), body_text.c_str(), nullptr));
    GErrorPtr error;
    if (!notify.notification_show(notification.get(), error.out())) {
        return make_error(error ? error.message() : "the notification server refused the notification");
    }
    return {};
}

}  // namespace kestrova::host::gtk
