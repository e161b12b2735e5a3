#pragma once

// The desktop services of the run, which the host hands out as managed state (the real ones
// on the desktop, in-memory ones in tests), and the store every configuration save goes
// through. Any thread. Each is registered before any window, task or command that uses it
// exists; a lookup before that is a programming error and aborts.

#include "host/dialogs.h"
#include "host/global_shortcut.h"
#include "host/host.h"
#include "host/launch_at_login.h"
#include "src/core/config.h"

namespace kestrova {

host::GlobalShortcuts& global_shortcuts(host::Host& app);
host::LaunchAtLogin& launch_at_login(host::Host& app);
host::Dialogs& dialogs(host::Host& app);
// Registered by the setup step when it loads the configuration.
ConfigStore& config_store(host::Host& app);

}  // namespace kestrova
