#pragma once

// The few AppState operations the window and site-view code uses, each one lock section
// long: a copy or an assignment, never two fields at once.

#include <optional>
#include <string>

#include "host/host.h"
#include "src/core/config.h"
#include "src/core/shell_view.h"

namespace kestrova::window_state {

bool close_keeps_running(host::Host& app);
ShellView shell_view(host::Host& app);
void set_shell_view(host::Host& app, ShellView view);
bool site_in_front(host::Host& app);
void set_site_in_front(host::Host& app, bool in_front);
ThemeMode active_theme_mode(host::Host& app);
bool site_loaded(host::Host& app);
void set_site_loaded(host::Host& app, bool loaded);
bool site_load_failed(host::Host& app);
void set_site_load_failed(host::Host& app, bool failed);
// Returns the old value.
bool set_site_confirmed(host::Host& app, bool confirmed);
bool site_confirmed(host::Host& app);
// Records the URL; false when it was recorded before.
bool add_granted_origin(host::Host& app, const std::string& workspace_url);

}  // namespace kestrova::window_state
