/*
 * Routes the global capture shortcut to the palette and manages its registration. Registering
 * parses the saved text and prints failures instead of returning them. Pausing and resuming share
 * AppState's capture_shortcut_paused flag, and the flag's previous value decides whether anything
 * happens, so repeated calls in either direction act once.
 */
#include "src/desktop/shortcut.h"

#include "src/core/state.h"
#include "support/diagnostics.h"

namespace kestrova {

void on_capture_shortcut(const PaletteHost& palette, Shell& shell, const host::Shortcut&, host::ShortcutState state) {
    // Only one shortcut is ever registered, so which one it was does not matter.
    if (state == host::ShortcutState::Pressed) {
        toggle_palette(palette, shell);
    }
}

void register_capture_shortcut(host::GlobalShortcuts& shortcuts, const std::string& shortcut) {
    auto parsed = host::parse_shortcut(shortcut);
    if (!parsed) {
        print_diagnostic("invalid capture shortcut '%s': %s", shortcut.c_str(), parsed.error().c_str());
        return;
    }
    if (auto registered = shortcuts.register_shortcut(*parsed); !registered) {
        print_diagnostic("could not register capture shortcut '%s': %s", shortcut.c_str(), registered.error().c_str());
    }
}

void pause_capture_shortcut(host::GlobalShortcuts& shortcuts, AppState& state) {
    if (state.capture_shortcut_paused.replace(true)) {
        return;
    }
    (void)shortcuts.unregister_all();
}

void resume_capture_shortcut(host::GlobalShortcuts& shortcuts, AppState& state) {
    if (!state.capture_shortcut_paused.replace(false)) {
        return;
    }
    // Read when the pause ends, so a shortcut saved while paused is the one registered.
    const std::string saved = state.config.read([](const ShellConfig& config) { return config.shortcut; });
    (void)shortcuts.unregister_all();
    register_capture_shortcut(shortcuts, saved);
}

}  // namespace kestrova
