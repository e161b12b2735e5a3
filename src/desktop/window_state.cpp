#include "src/desktop/window_state.h"

#include "src/core/state.h"

namespace kestrova::window_state {

bool close_keeps_running(host::Host& app) {
    return app_state(app).config.read([](const ShellConfig& config) { return config.close_keeps_running; });
}

ShellView shell_view(host::Host& app) { return app_state(app).shell_view.get(); }

void set_shell_view(host::Host& app, ShellView view) { app_state(app).shell_view.replace(std::move(view)); }

bool site_in_front(host::Host& app) { return app_state(app).site_in_front.get(); }

void set_site_in_front(host::Host& app, bool in_front) { app_state(app).site_in_front.replace(in_front); }

ThemeMode active_theme_mode(host::Host& app) { return app_state(app).active_theme_mode.get(); }

bool site_loaded(host::Host& app) { return app_state(app).site_loaded.get(); }

void set_site_loaded(host::Host& app, bool loaded) { app_state(app).site_loaded.replace(loaded); }

bool site_load_failed(host::Host& app) { return app_state(app).site_load_failed.get(); }

void set_site_load_failed(host::Host& app, bool failed) { app_state(app).site_load_failed.replace(failed); }

bool set_site_confirmed(host::Host& app, bool confirmed) { return app_state(app).site_confirmed.replace(confirmed); }

bool site_confirmed(host::Host& app) { return app_state(app).site_confirmed.get(); }

bool add_granted_origin(host::Host& app, const std::string& workspace_url) {
    return app_state(app).granted_origins.update(
        [&workspace_url](std::set<std::string>& granted) { return granted.insert(workspace_url).second; });
}

}  // namespace kestrova::window_state
