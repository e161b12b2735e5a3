// The program's token store against a Secret Service that takes calls and never answers, as
// one stuck on an unlock prompt does. A binary of its own: it runs its own session bus, which
// must be in place before any GLib bus call of the process.

#include "host/gtk/gtk_host.h"
#include "src/core/token_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Drops every call addressed to this connection: the caller waits for a reply that never comes.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

class HungSecretService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(s_bus);
        GError* error = nullptr;
        s_service = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(s_bus),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(s_service, nullptr) << error->message;
        g_dbus_connection_add_filter(s_service, &swallow_calls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            s_service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &error);
        ASSERT_NE(reply, nullptr) << error->message;
        g_variant_unref(reply);
    }

    // The bus and the stuck service stay until the process ends: calls given up on may still
    // be waiting on them.
    static inline GTestDBus* s_bus = nullptr;
    static inline GDBusConnection* s_service = nullptr;
};

// How long `op` took, and what it said.
template <typename Op>
std::pair<std::chrono::steady_clock::duration, std::string> timed(Op op) {
    const auto started = std::chrono::steady_clock::now();
    std::string said = op();
    return {std::chrono::steady_clock::now() - started, said};
}

TEST_F(HungSecretService, every_token_operation_gives_up_quickly_with_the_unavailable_text) {
    auto store = host::gtk::make_credential_store();
    const std::function<std::string()> operations[] = {
        [&] {
            auto read = read_session_token(*store, "");
            return read ? std::string("read something") : read.error();
        },
        [&] {
            auto written = write_session_token(*store, "eyJ.a.b", "");
            return written ? std::string("written") : written.error();
        },
        [&] {
            auto cleared = clear_session_token(*store);
            return cleared ? std::string("cleared") : cleared.error();
        },
        [&] {
            auto stored = store_session_token(*store, "eyJ.a.b", "");
            return stored ? std::string("stored") : stored.error();
        },
    };
    for (const auto& op : operations) {
        // The system's own call time-out is 25 s, and an operation makes several calls.
        const auto [took, said] = timed(op);
        EXPECT_TRUE(said.starts_with("keychain unavailable: ")) << said;
        EXPECT_LT(took, 10s) << said;
    }
}

}  // namespace
}  // namespace kestrova
