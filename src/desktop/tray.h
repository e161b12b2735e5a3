#pragma once

// The tray icon and its menu.

#include <string>

#include "host/host.h"

namespace kestrova {

// Rebuilds the tray's menu so that its capture item shows `shortcut`. Does nothing while the
// program has no tray icon. Main thread.
void refresh_tray_menu(host::Host& app, const std::string& shortcut);

}  // namespace kestrova
