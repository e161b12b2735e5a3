#include "src/desktop/watchdog.h"

#include "kestrova/build_info.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/window_state.h"
#include "src/desktop/windows.h"
#include "support/diagnostics.h"
#include "support/runtime/runtime.h"

#include <memory>

namespace kestrova {

void SiteWatchdog::tick() {
    retry_workspace_if_failed(m_host, m_shell);
    if (!m_host.views.has_view(SITE_VIEW)) {
        return;
    }
    reload_site_if_off_workspace(m_host.views, m_shell);
    (void)m_host.views.evaluate_script(SITE_VIEW, KEEPALIVE_SCRIPT);

    // Only a workspace page can take the session. Offered to whatever the view shows before
    // one has loaded (the workspace was down), the token would count as offered and never
    // reach the page that comes later.
    if (!app_state(m_shell).site_loaded.get()) {
        return;
    }
    // After a sign-out the stored token may be one the store refused to clear.
    if (app_state(m_shell).sign_out_requested.get()) {
        return;
    }
    // Only the configured workspace's own token, and only into a page of that workspace.
    const auto workspace_url = app_state(m_shell).workspace_url();
    if (!workspace_url) {
        return;
    }
    auto stored = read_session_token(m_credentials, *workspace_url);
    if (!stored || !stored->has_value()) {
        return;
    }
    const std::string& token = **stored;
    // A malformed token is not remembered, so it is looked at again on the next tick.
    if (token.empty() || token == m_last_seeded_token || !looks_like_session_token(token)) {
        return;
    }
    const auto script = session_seed_script(token, *workspace_url);
    if (!script) {
        return;
    }
    m_last_seeded_token = token;
    (void)m_host.views.evaluate_script(SITE_VIEW, *script);
}

void site_watchdog(const MainWindowHost& host, host::CredentialStore& credentials, Shell& shell) {
    auto watchdog = std::make_shared<SiteWatchdog>(host, credentials, shell);
    // The runtime keeps the timer alive until it stops; the handle is not needed to cancel.
    (void)task_runtime(shell).repeat(WATCHDOG_PERIOD, [watchdog] { watchdog->tick(); });
}

std::optional<std::string> workspace_to_retry(Shell& shell) {
    if (app_state(shell).site_in_front.get()) {
        return std::nullopt;
    }
    if (!shell_view_reason(shell)) {
        return std::nullopt;
    }
    return app_state(shell).workspace_url();
}

void retry_workspace_if_failed(const MainWindowHost& host, Shell& shell) {
    if (auto workspace_url = workspace_to_retry(shell)) {
        start_workspace_recovery(host, shell, std::move(*workspace_url));
    }
}

Result<void> check_workspace_health(const http::Client& http, std::string_view workspace_url) {
    http::Request request;
    request.method = "GET";
    request.url = std::string(workspace_url) + "/api/health";
    const auto response = http.send(request);
    if (!response) {
        return make_error("Could not reach " + std::string(workspace_url) + ". Check the address and your network.");
    }
    if (!response->is_success()) {
        return make_error(std::string(workspace_url) +
                          " does not look like a " KESTROVA_PRODUCT_NAME_TEXT " workspace (health check returned " +
                          http::status_text(response->status()) + ").");
    }
    return {};
}

Result<void> check_workspace_health(Shell& shell, std::string_view workspace_url) {
    const auto http = app_state(shell).http_client;
    if (!http) {
        return make_error("Could not reach " + std::string(workspace_url) + ". Check the address and your network.");
    }
    return check_workspace_health(*http, workspace_url);
}

void recover_workspace(const MainWindowHost& host, Shell& shell, const std::string& workspace_url) {
    apply_workspace_health(host, shell, check_workspace_health(shell, workspace_url));
}

void apply_workspace_health(const MainWindowHost& host, Shell& shell, const Result<void>& health) {
    if (health) {
        const bool confirmed_before = window_state::set_site_confirmed(shell, true);
        if (!shell_view_reason(shell)) {
            return;
        }
        route_shell(host.pages, shell, ShellView::workspace());
        // A page that loaded before the workspace ever answered came from the cache, if at all
        // (the program started while the server was down): it is loaded anew from the server.
        if (confirmed_before) {
            reload_site_if_not_loaded(host.views, shell);
        } else {
            reload_site(host.views, shell);
        }
        if (auto shown = show_site_view(host, shell); !shown) {
            print_diagnostic("could not show the workspace: %s", shown.error().c_str());
        }
        return;
    }
    // Once a workspace page has loaded in this site view from a server that answered, a failed
    // check changes nothing. One that loaded while it never answered is no page of it.
    if (app_state(shell).site_loaded.get() && window_state::site_confirmed(shell)) {
        return;
    }
    (void)show_shell_view(host, shell, ShellView::workspace(health.error()));
}

void start_workspace_recovery(const MainWindowHost& host, Shell& shell, std::string workspace_url) {
    // Background work needs the task runtime; a host without one (the window tests) starts none.
    const auto runtime = shell.runtime.get();
    if (!runtime) {
        return;
    }
    runtime->spawn(
        [host, &shell, workspace_url = std::move(workspace_url)] { recover_workspace(host, shell, workspace_url); });
}

}  // namespace kestrova
