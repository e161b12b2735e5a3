#pragma once

// The global capture shortcut: the handler the global-shortcut service calls, and registering
// the saved shortcut at start-up.

#include <string>

#include "host/global_shortcut.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/desktop/palette_window.h"

namespace kestrova {

// The service's one handler, installed when the services are set up: a press toggles the
// palette, a release does nothing. Main thread.
void on_capture_shortcut(const PaletteHost& palette, Shell& shell, const host::Shortcut& shortcut,
                         host::ShortcutState state);

// Parses and registers `shortcut`. Never fails to its caller: a text that does not parse
// prints "[kestrova] invalid capture shortcut '{}': {}", a refused registration prints
// "[kestrova] could not register capture shortcut '{}': {}", and the program goes on without
// a capture shortcut. Main thread.
void register_capture_shortcut(host::GlobalShortcuts& shortcuts, const std::string& shortcut);

// Lets the capture shortcut go while the Settings page records a new one, so that pressing
// the current one reaches the page instead of opening the palette. Pausing twice is pausing
// once. Main thread.
void pause_capture_shortcut(host::GlobalShortcuts& shortcuts, AppState& state);
// Ends a pause: the saved shortcut is registered again (as at start-up). Without a pause,
// nothing happens. Main thread.
void resume_capture_shortcut(host::GlobalShortcuts& shortcuts, AppState& state);

}  // namespace kestrova
