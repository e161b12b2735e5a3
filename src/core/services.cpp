/*
 * Looks up desktop services and the configuration store in the host's managed state, and aborts
 * with a message on stderr naming the one that is absent.
 */
#include "src/core/services.h"

#include <cstdio>
#include <cstdlib>

namespace kestrova {

namespace {

template <typename T>
T& required(host::Host& app, const char* what) {
    auto value = app.state<T>();
    // An empty result means nothing of type T has been registered with the host yet.
    if (!value) {
        // `what` only names the service in the message.
        std::fprintf(stderr, "[kestrova] %s used before the application was built\n", what);
        std::abort();
    }
    // The host keeps it for the rest of the process.
    return *value;
}

}  // namespace

host::GlobalShortcuts& global_shortcuts(host::Host& app) { return required<host::GlobalShortcuts>(app, "global-shortcut service"); }

host::LaunchAtLogin& launch_at_login(host::Host& app) { return required<host::LaunchAtLogin>(app, "launch-at-login service"); }

host::Dialogs& dialogs(host::Host& app) { return required<host::Dialogs>(app, "dialog service"); }

ConfigStore& config_store(host::Host& app) { return required<ConfigStore>(app, "configuration store"); }

}  // namespace kestrova
