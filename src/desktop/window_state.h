#pragma once

// The few AppState operations the window and site-view code uses, each one lock section
// long: a copy or an assignment, never two fields at once.

#include <optional>
#include <string>

#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/shell_view.h"

namespace kestrova::window_state {

bool close_keeps_running(Shell& shell);
ShellView shell_view(Shell& shell);
void set_shell_view(Shell& shell, ShellView view);
bool site_in_front(Shell& shell);
void set_site_in_front(Shell& shell, bool in_front);
ThemeMode active_theme_mode(Shell& shell);
bool site_loaded(Shell& shell);
void set_site_loaded(Shell& shell, bool loaded);
bool site_load_failed(Shell& shell);
void set_site_load_failed(Shell& shell, bool failed);
// Returns the old value.
bool set_site_confirmed(Shell& shell, bool confirmed);
bool site_confirmed(Shell& shell);
// Records the URL; false when it was recorded before.
bool add_granted_origin(Shell& shell, const std::string& workspace_url);

}  // namespace kestrova::window_state
