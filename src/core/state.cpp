#include "src/core/state.h"

#include "src/core/shell.h"
#include "support/diagnostics.h"

namespace kestrova {

namespace state_detail {

namespace {
// Per thread, not shared: whether this thread is inside a field's lock section.
thread_local bool t_in_field_lock = false;
}  // namespace

void enter_field_lock() {
    if (t_in_field_lock) {
        print_diagnostic("two application state locks held at once");
        std::abort();
    }
    t_in_field_lock = true;
}

void leave_field_lock() { t_in_field_lock = false; }

}  // namespace state_detail

AppState::AppState(std::shared_ptr<http::Client> client, const ShellConfig& loaded)
    : http_client(std::move(client)),
      config(clone_shell_config(loaded)),
      granted_origins({}),
      shell_view(ShellView::workspace()),
      site_in_front(false),
      active_theme_mode(loaded.theme_mode),
      site_loaded(false),
      site_load_failed(false),
      site_confirmed(false),
      sign_out_requested(false),
      capture_shortcut_paused(false) {}

void manage_app_state(host::Host& app, std::shared_ptr<AppState> state) { make_shell(app).state.set(std::move(state)); }

AppState& app_state(host::Host& app) {
    auto shell = find_shell(app);
    auto state = shell ? shell->state.get() : nullptr;
    if (!state) {
        print_diagnostic("application state used before the setup step built it");
        std::abort();
    }
    // The host keeps the Shell, and the Shell the state, for the rest of the process.
    return *state;
}

std::shared_ptr<AppState> find_app_state(host::Host& app) {
    auto shell = find_shell(app);
    return shell ? shell->state.get() : nullptr;
}

void manage_config_store(host::Host& app, std::shared_ptr<ConfigStore> store) {
    make_shell(app).config_store.set(std::move(store));
}

ConfigStore& config_store(host::Host& app) {
    auto shell = find_shell(app);
    auto store = shell ? shell->config_store.get() : nullptr;
    if (!store) {
        print_diagnostic("settings store used before the setup step built it");
        std::abort();
    }
    return *store;
}

}  // namespace kestrova
