#include "src/core/state.h"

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

}  // namespace kestrova
