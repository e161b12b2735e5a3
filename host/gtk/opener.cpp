/*
 * Opens URLs and reveals files through GIO, running each request on the main loop through
 * MainLoop::call and returning its result. Opening a URL hands it to GIO's default handler.
 * Revealing an item turns its path into a file URI and asks the session's file manager over D-Bus
 * to show it selected. If that call fails, the folder holding the item is opened with the default
 * handler instead.
 */
#include "host/gtk/opener.h"

#include <gio/gio.h>

#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

namespace {

Result<void> launch_default(const std::string& uri) {
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
        return make_error(error ? error.message() : "no default handler");
    }
    return {};
}

// How long the file manager may take to answer before the folder is opened instead.
constexpr int FILE_MANAGER_TIMEOUT_MS = 5000;

// Asks the session's file manager to show the item selected.
Result<void> show_in_file_manager(const std::string& uri) {
    GErrorPtr error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return make_error(error ? error.message() : "no session bus");
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // Blocks for up to FILE_MANAGER_TIMEOUT_MS; a null reply covers both no owner of the name and
    // no answer in time.
    const GUniquePtr<GVariant> reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, FILE_MANAGER_TIMEOUT_MS, nullptr, error.out()));
    if (!reply) {
        return make_error(error ? error.message() : "no file manager");
    }
    return {};
}

}  // namespace

Result<void> GioOpener::reveal_item(std::string_view path) {
    const std::string item(path);
    return m_loop.call([&item]() -> Result<void> {
        // g_filename_to_uri accepts only absolute paths, so a relative one fails here.
        GCharPtr uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
        if (!uri) {
            return make_error("not an absolute path: " + item);
        }
        if (show_in_file_manager(uri.get())) {
            return {};
        }
        // No file manager on the bus: open the folder that holds the item.
        GCharPtr folder(g_path_get_dirname(item.c_str()));
        GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
        if (!folder_uri) {
            return make_error("not an absolute path: " + item);
        }
        return launch_default(folder_uri.get());
    });
}

Result<void> GioOpener::open_url(std::string_view url) {
    std::string uri(url);
    return m_loop.call([&uri]() -> Result<void> { return launch_default(uri); });
}

}  // namespace kestrova::host::gtk
