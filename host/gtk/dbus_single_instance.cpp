/*
 * Claims single-instance ownership on the D-Bus session bus for one application id, or hands this
 * start's command line to the copy that already owns it. `claim` connects to the session bus and
 * exports the CommandLine object before asking for the name. It then either keeps the Bus, answers
 * the method and passes each later start to the handler, or forwards its own arguments via
 * `hand_over`. Incoming arguments and folders are decoded from byte arrays to valid UTF-8.
 */
#include "host/gtk/dbus_single_instance.h"

#include <gio/gio.h>

#include <utility>
#include <vector>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/hand_over.h"
#include "host/gtk/owned.h"
#include "support/text/utf8.h"

namespace kestrova::host::gtk {

namespace {

// Under the names a later start calls (hand_over.h).
std::string interface_xml() {
    // Both arguments are byte arrays (`aay`, `ay`), so file names in any encoding cross the bus
    // unchanged and are converted only on arrival.
    return std::string("<node><interface name='") + SINGLE_INSTANCE_INTERFACE + "'><method name='" +
           SINGLE_INSTANCE_METHOD +
           "'><arg type='aay' name='arguments' direction='in'/>"
           "<arg type='ay' name='working_folder' direction='in'/></method></interface></node>";
}

// Replies of the bus's RequestName.
constexpr guint32 NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr guint32 NAME_PRIMARY_OWNER = 1;
constexpr guint32 NAME_ALREADY_OWNER = 4;

// The running copy may end between our finding its name taken and our call; we look again.
constexpr int CLAIM_ATTEMPTS = 3;

// The length comes from the variant rather than a NUL, so embedded NULs survive; an empty array
// yields an empty string.
std::string bytes_of(GVariant* value) {
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &length, sizeof(char)));
    return std::string(data ? data : "", length);
}

// Arguments may be in any encoding; the running copy reads them as UTF-8.
SecondStart decode_start(GVariant* parameters) {
    // The parameters are `(aay ay)`: child 0 is the argument list, child 1 the working folder.
    SecondStart start;
    GUniquePtr<GVariant> arguments(g_variant_get_child_value(parameters, 0));
    const gsize count = g_variant_n_children(arguments.get());
    for (gsize i = 0; i < count; ++i) {
        GUniquePtr<GVariant> argument(g_variant_get_child_value(arguments.get(), i));
        start.arguments.push_back(text::to_valid_utf8(bytes_of(argument.get())));
    }
    GUniquePtr<GVariant> folder(g_variant_get_child_value(parameters, 1));
    start.working_folder = text::to_valid_utf8(bytes_of(folder.get()));
    return start;
}

}  // namespace

// The destructor body runs before the members are destroyed, so `connection` is still held when
// the object is unregistered.
struct DBusSingleInstance::Bus {
    GObjectPtr<GDBusConnection> connection;
    GUniquePtr<GDBusNodeInfo> node;
    guint registration = 0;
    SecondStartHandler handler;

    ~Bus() {
        if (registration != 0) {
            g_dbus_connection_unregister_object(connection.get(), registration);
        }
    }

    // Runs on the main context, which the object was registered from.
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* bus = static_cast<Bus*>(data);
        if (g_strcmp0(method, SINGLE_INSTANCE_METHOD) != 0) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "unknown method");
            return;
        }
        // Decoded before the reply is sent, because `parameters` belongs to this call.
        SecondStart start = decode_start(parameters);
        // Answered first, so the later start ends at once whatever the handler does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (bus->handler) {
            bus->handler(std::move(start));
        }
    }
};

DBusSingleInstance::DBusSingleInstance(std::string application_id, ClaimOptions options)
    : m_application_id(std::move(application_id)), m_options(std::move(options)) {}

DBusSingleInstance::~DBusSingleInstance() = default;

InstanceClaim DBusSingleInstance::claim(const std::vector<std::string>& arguments, const std::string& working_folder,
                                        SecondStartHandler handler) {
    using Role = InstanceClaim::Role;
    // Kept local and moved into `m_bus` only once the name is taken; every other return destroys
    // it, which unregisters the object again.
    auto bus = std::make_unique<Bus>();
    bus->handler = std::move(handler);
    GErrorPtr error;
    bus->connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus->connection) {
        // Without a bus there is nobody to hand over to, so this copy runs alone and reports why.
        return {Role::Alone, std::string("no session bus: ") + error.message()};
    }
    const std::string path = object_path_for(m_application_id);
    bus->node.reset(g_dbus_node_info_new_for_xml(interface_xml().c_str(), nullptr));
    static const GDBusInterfaceVTable vtable = {&Bus::on_method_call, nullptr, nullptr, {}};
    // In place before the name is ours, so no start that finds the name misses the method.
    GErrorPtr register_error;
    // `bus.get()` stays valid after the move into `m_bus`, because only the `unique_ptr` moves,
    // not the Bus itself.
    bus->registration = g_dbus_connection_register_object(bus->connection.get(), path.c_str(), bus->node->interfaces[0],
                                                          &vtable, bus.get(), nullptr, register_error.out());
    if (bus->registration == 0) {
        return {Role::Alone, std::string("could not offer the command-line method: ") + register_error.message()};
    }

    std::string last_error = "no running copy answered";
    // Each round either takes the name, hands the command line over, or finds the owner gone
    // and tries again.
    for (int attempt = 0; attempt < CLAIM_ATTEMPTS; ++attempt) {
        GErrorPtr request_error;
        GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
            bus->connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", m_application_id.c_str(), NAME_FLAG_DO_NOT_QUEUE),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, request_error.out()));
        if (!reply) {
            return {Role::Alone, std::string("could not take the bus name: ") + request_error.message()};
        }
        guint32 answer = 0;
        g_variant_get(reply.get(), "(u)", &answer);
        // Both replies mean this connection now holds the name.
        if (answer == NAME_PRIMARY_OWNER || answer == NAME_ALREADY_OWNER) {
            m_bus = std::move(bus);
            return {Role::First, {}};
        }

        // The name was refused because another connection owns it, so the command line goes to
        // that owner.
        if (m_options.name_taken) {
            m_options.name_taken();
        }
        const HandOver handed =
            hand_over(bus->connection.get(), m_application_id, arguments, working_folder, m_options.forward_timeout);
        last_error = handed.detail;
        // With `CLAIM_ATTEMPTS` of 3, three `NoCopy` results in a row (the owner vanishing each
        // time) end the loop. Any outcome other than `Taken` or `NoCopy` breaks out at once; both
        // paths return `Unanswered` with the last detail.
        if (handed.outcome == HandOver::Outcome::Taken) {
            return {Role::Forwarded, {}};
        }
        if (handed.outcome != HandOver::Outcome::NoCopy) {
            break;
        }
    }
    return {Role::Unanswered, last_error};
}

}  // namespace kestrova::host::gtk
