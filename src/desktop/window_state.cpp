/*
 * Thin accessors over a Shell's AppState fields. Each one makes a single get, replace, read or
 * update call on one field.
 */
#include "src/desktop/window_state.h"

#include "src/core/shell.h"
#include "src/core/state.h"

namespace kestrova::window_state {

bool close_keeps_running(Shell& shell) {
    // The read callback returns only the flag, so the rest of the config is not copied out.
    return app_state(shell).config.read([](const ShellConfig& config) { return config.close_keeps_running; });
}

ShellView shell_view(Shell& shell) { return app_state(shell).shell_view.get(); }

void set_shell_view(Shell& shell, ShellView view) { app_state(shell).shell_view.replace(std::move(view)); }

bool site_in_front(Shell& shell) { return app_state(shell).site_in_front.get(); }

void set_site_in_front(Shell& shell, bool in_front) { app_state(shell).site_in_front.replace(in_front); }

ThemeMode active_theme_mode(Shell& shell) { return app_state(shell).active_theme_mode.get(); }

bool site_loaded(Shell& shell) { return app_state(shell).site_loaded.get(); }

void set_site_loaded(Shell& shell, bool loaded) { app_state(shell).site_loaded.replace(loaded); }

bool site_load_failed(Shell& shell) { return app_state(shell).site_load_failed.get(); }

void set_site_load_failed(Shell& shell, bool failed) { app_state(shell).site_load_failed.replace(failed); }

// replace hands back the previous value; apply_workspace_health uses it to choose between a
// conditional reload and a forced one.
bool set_site_confirmed(Shell& shell, bool confirmed) { return app_state(shell).site_confirmed.replace(confirmed); }

bool site_confirmed(Shell& shell) { return app_state(shell).site_confirmed.get(); }

bool add_granted_origin(Shell& shell, const std::string& workspace_url) {
    // set::insert's second member is true only for a URL not yet present, so a duplicate returns
    // false and leaves the set as it was.
    return app_state(shell).granted_origins.update(
        [&workspace_url](std::set<std::string>& granted) { return granted.insert(workspace_url).second; });
}

}  // namespace kestrova::window_state
