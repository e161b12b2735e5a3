// A desktop notification server for tests: it owns org.freedesktop.Notifications on the
// session bus, answers as a server would, and appends every notification it is sent to a
// file as one JSON line {"app_name", "body", "summary"}. It prints "ready" once it owns the
// name and runs until it is ended.
//   recording_notifier FILE

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Interface description for the one object served here; GDBus checks each call's argument types
// against it before on_call runs. Notify's inputs follow the notification spec's order, so child 0
// is the app name, child 3 the summary and child 4 the body, and its single output is the id.
constexpr const char* INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// State that main and the callbacks share through their user-data pointer. It lives on main's
// stack, which stays alive because the main loop never returns.
struct Recorder {
    std::string file;
    guint32 next_id = 1;
    GDBusNodeInfo* node = nullptr;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto* recorder = static_cast<Recorder*>(data);
    const std::string name = method;
    if (name == "Notify") {
        const gchar* app_name = nullptr;
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        g_variant_get_child(parameters, 0, "&s", &app_name);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        // The stream is opened in append mode and closed at the end of this statement, so the line
        // is on disk before the reply goes out and a test that waits for the reply can read it.
        // The object's keys come out sorted: app_name, body, summary.
        std::ofstream(recorder->file, std::ios::app)
            << nlohmann::json{{"app_name", app_name}, {"body", body}, {"summary", summary}}.dump() << '\n';
        // Ids count up from 1 in the order calls arrive; the replaces id in child 1 is not read.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", recorder->next_id++));
    } else if (name == "CloseNotification") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
        // GetServerInformation is the only method left in the interface, so it is answered here
        // with four fixed strings.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "recording-notifier", "kestrova", "1", "1.2"));
    }
}

const GDBusInterfaceVTable VTABLE = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* recorder = static_cast<Recorder*>(data);
    // Registered as soon as the connection is up, before the name is owned, so no call sent after
    // "ready" can miss the object.
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", recorder->node->interfaces[0],
                                      &VTABLE, recorder, nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
    // Flushed at once, because a pipe to the test would otherwise keep the line in the buffer.
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
    std::fputs("recording_notifier: could not own org.freedesktop.Notifications\n", stderr);
    // With DO_NOT_QUEUE, an existing owner of the name makes this callback run instead of waiting
    // in line, so the test fails at once.
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: recording_notifier FILE\n", stderr);
        return 2;
    }
    Recorder recorder{argv[1]};
    recorder.node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
                   on_name, on_name_lost, &recorder, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
