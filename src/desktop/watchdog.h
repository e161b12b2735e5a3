#pragma once

// Keeping the workspace page alive and its session in place: a repeating watchdog, the
// health check that decides whether an address is a reachable workspace, and the recovery
// task that switches the main window between the connect page's error and the workspace.

#include "host/credential_store.h"
#include "src/core/shell.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "support/result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova {

inline constexpr std::chrono::seconds WATCHDOG_PERIOD{20};

// The watchdog's memory between ticks. One per run; only its timer calls tick().
class SiteWatchdog {
public:
    SiteWatchdog(MainWindowHost host, host::CredentialStore& credentials, Shell& shell)
        : m_host(std::move(host)), m_credentials(credentials), m_shell(shell) {}

    // One period's work: retry a failed workspace, bring back a site view left on a page off
    // the workspace, keep the site page alive, and offer a loaded workspace page the stored
    // token when that differs from the last one offered.
    // Never fails.
    void tick();

    const std::string& last_seeded_token() const { return m_last_seeded_token; }

private:
    MainWindowHost m_host;
    host::CredentialStore& m_credentials;
    Shell& m_shell;
    std::string m_last_seeded_token;
};

// Starts the watchdog on the task runtime: a tick at once, then one every WATCHDOG_PERIOD.
// Runs until the process ends.
void site_watchdog(const MainWindowHost& host, host::CredentialStore& credentials, Shell& shell);

// Starts a recovery task when the shell shows a workspace error and the site is not in front.
void retry_workspace_if_failed(const MainWindowHost& host, Shell& shell);
// The workspace URL to retry now, if any: the decision of retry_workspace_if_failed.
std::optional<std::string> workspace_to_retry(Shell& shell);

// GET {workspace_url}/api/health: success for any 2xx status. Blocks for the request.
Result<void> check_workspace_health(const http::Client& http, std::string_view workspace_url);
Result<void> check_workspace_health(Shell& shell, std::string_view workspace_url);

// One health check, then at most one view change. Blocks; start_workspace_recovery runs it
// as a detached task.
void recover_workspace(const MainWindowHost& host, Shell& shell, const std::string& workspace_url);
// What recovery shows for a health check's outcome: the workspace once it answers (when the
// shell shows an error), or the check's error on the connect page while no page has loaded.
void apply_workspace_health(const MainWindowHost& host, Shell& shell, const Result<void>& health);
void start_workspace_recovery(const MainWindowHost& host, Shell& shell, std::string workspace_url);

}  // namespace kestrova
