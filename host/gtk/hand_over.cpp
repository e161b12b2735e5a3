#include "host/gtk/hand_over.h"

#include <gio/gio.h>

#include <memory>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/owned.h"

namespace kestrova::host::gtk {

namespace {

// Whether anyone owns `name` now; a bus that cannot be asked counts as yes, so that a doubt
// never makes a second copy.
bool name_has_owner(GDBusConnection* connection, const std::string& name) {
    GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) {
        return true;
    }
    gboolean owned = TRUE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

GVariant* byte_array(std::string_view bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), sizeof(char));
}

}  // namespace

std::string object_path_for(std::string_view application_id) {
    std::string path = "/";
    for (char c : application_id) {
        path.push_back(c == '.' ? '/' : c);
    }
    return path;
}

HandOver hand_over(GDBusConnection* connection, const std::string& application_id,
                   const std::vector<std::string>& arguments, const std::string& working_folder,
                   std::chrono::milliseconds timeout) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const auto& argument : arguments) {
        g_variant_builder_add_value(&builder, byte_array(argument));
    }
    const std::string path = object_path_for(application_id);
    GErrorPtr error;
    GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
        connection, application_id.c_str(), path.c_str(), SINGLE_INSTANCE_INTERFACE, SINGLE_INSTANCE_METHOD,
        g_variant_new("(@aay@ay)", g_variant_builder_end(&builder), byte_array(working_folder)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, error.out()));
    if (reply) {
        return {HandOver::Outcome::Taken, {}};
    }
    // A copy that ends while the call is on its way answers with one of the first two; one that
    // ends while handling it, with "no reply" and a name nobody owns any more.
    const bool owner_gone = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                            !name_has_owner(connection, application_id);
    if (owner_gone) {
        return {HandOver::Outcome::NoCopy, error.message()};
    }
    // A copy that holds the name but does not answer is stuck, not gone: a second full copy
    // beside it would fight it for the shortcut and the tray.
    return {HandOver::Outcome::Unanswered, error.message()};
}

HandOver hand_over_on_session_bus(const std::string& application_id, const std::vector<std::string>& arguments,
                                  const std::string& working_folder, std::chrono::milliseconds timeout) {
    GErrorPtr error;
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection) {
        return {HandOver::Outcome::NoBus, error.message()};
    }
    return hand_over(connection.get(), application_id, arguments, working_folder, timeout);
}

}  // namespace kestrova::host::gtk
