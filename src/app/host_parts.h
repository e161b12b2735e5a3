#pragma once

// The whole host handed out in parts, here only: each part of the program gets the roles and
// services it uses. The site view's links go back to link handling through the whole host, so
// a part can be made anew wherever the host is at hand.

#include "host/host.h"
#include "src/commands/dispatcher.h"
#include "src/core/shell.h"
#include "src/desktop/links.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"

namespace kestrova {

MainWindowHost main_window_host(host::Host& app, Shell& shell);
PaletteHost palette_host(host::Host& app, Shell& shell);
LinkHost link_host(host::Host& app, Shell& shell);
DispatcherHost dispatcher_host(host::Host& app, Shell& shell);

}  // namespace kestrova
