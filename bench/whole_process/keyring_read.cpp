// One read of the stored session as the shell makes it (its Secret Service store behind the
// call time limit, read for the workspace), timed on a connection opened for that read and
// again on the connection the store then keeps. The process has read once before either, so
// neither pays for the bus connection or the library's first use, which the shell has long
// paid when its palette is asked for.
//   whole_process_keyring WORKSPACE-URL
// Prints one line: keyring_fresh_ms=<ms> keyring_kept_ms=<ms>. Exit status 1 when a read
// fails or finds nothing stored.

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/bounded_credential_store.h"
#include "host/gtk/secret_store.h"
#include "src/core/token_store.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<kestrova::host::CredentialStore> shell_store() {
    return std::make_shared<kestrova::host::BoundedCredentialStore>(
        std::make_shared<kestrova::host::gtk::SecretStore>());
}

// The milliseconds one read took, or a negative number when it found no session.
double timed_read(kestrova::host::CredentialStore& store, const std::string& workspace) {
    const auto started = Clock::now();
    const auto token = kestrova::read_session_token(store, workspace);
    const auto ended = Clock::now();
    if (!token || !token->has_value()) {
        std::fprintf(stderr, "whole_process_keyring: %s\n", token ? "nothing stored" : token.error().c_str());
        return -1;
    }
    return std::chrono::duration<double, std::milli>(ended - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: whole_process_keyring WORKSPACE-URL\n", stderr);
        return 2;
    }
    const std::string workspace = argv[1];
    // The shell holds its session bus connection from the start.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "whole_process_keyring: no session bus: %s\n", error ? error->message : "");
        g_clear_error(&error);
        return 1;
    }
    if (timed_read(*shell_store(), workspace) < 0) {
        return 1;
    }
    const auto store = shell_store();
    const double fresh = timed_read(*store, workspace);
    const double kept = timed_read(*store, workspace);
    g_object_unref(bus);
    if (fresh < 0 || kept < 0) {
        return 1;
    }
    std::printf("keyring_fresh_ms=%.2f keyring_kept_ms=%.2f\n", fresh, kept);
    return 0;
}
