#pragma once

// What the "site" view (the remote workspace page) may do on the desktop: which URLs load in
// place, which go to the default browser or to link handling, that it never opens windows,
// when its page counts as loaded, and the permission set that lets the page call the shell.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/opener.h"
#include "host/origin.h"
#include "src/core/shell.h"
#include "support/result.h"
#include "support/url/url.h"

namespace kestrova {

enum class NavigationVerdict {
    Allow,           // let the view load it
    DeepLink,        // cancel; hand the URL to link handling
    OpenExternally,  // cancel; open it with the system's default handler
    Deny,            // cancel; nothing else
};

NavigationVerdict classify_navigation(const url::Url& url, const host::Origin& workspace);
// A page may never open a window of its own: what would load in place opens in the default
// browser instead (http and https) or is refused (everything else).
NavigationVerdict classify_new_window(const url::Url& url, const host::Origin& workspace);

// Name of the permission set granted to the site view for a workspace URL: every character
// that is not an ASCII letter or digit becomes one "-".
std::string workspace_capability_identifier(std::string_view workspace_url);

// What the site view is granted. The start-up wiring makes it from the command table's rows
// for the workspace page and keeps its permissions in the run's Shell; without it the page may call no command.
struct SiteGrant {
    std::vector<std::string> permissions;
};

// The host's event permission, one "allow-<command>" per name ("_" written "-"), then the
// opener's reveal permission.
SiteGrant site_grant(const std::vector<std::string_view>& bridge_commands);

// Where what the workspace page opens outside its view goes: the system's default handler, or
// link handling (dispatch_deep_link, which needs more of the host than the site view does).
struct SiteExits {
    host::Opener& opener;
    std::function<void(std::string link)> deep_link;
};

// Carries out a verdict; true when the view may load the URL.
bool apply_url_policy(const SiteExits& exits, const std::string& url, NavigationVerdict verdict);

// How often at most the site view's refusals to act without the user are written to standard
// error: a page may ask thousands of times a second.
inline constexpr std::chrono::seconds REFUSAL_REPORT_INTERVAL{10};

// When the site view's refusals were last reported and how many went unreported since.
struct RefusalLog {
    std::optional<std::chrono::steady_clock::time_point> last;
    std::size_t unreported = 0;
};

// What the site view's handlers own: where links out go, the Shell and the workspace origin as
// it was when the view was made. A later change of workspace never reaches them.
struct SiteHandlerState {
    SiteExits exits;
    Shell* shell = nullptr;
    host::Origin workspace;
    std::shared_ptr<RefusalLog> refusals = std::make_shared<RefusalLog>();
};

// True: load it. What would act outside the view (the default browser, another scheme's
// handler, link handling) acts only for the user's own input, once per input; otherwise it is
// cancelled quietly.
bool on_site_navigation(const SiteHandlerState& state, const host::NavigationRequest& request);
// The host refuses every new window; this only decides where the URL goes instead, under the
// same rule.
void on_site_new_window(const SiteHandlerState& state, const host::NavigationRequest& request);
// A finished load sets whether the view counts as loaded: a page of the workspace origin, or
// anything else. A failed or hanging one never counts, whatever it shows.
void on_site_page_load(const SiteHandlerState& state, host::PageLoadStage stage, const std::string& url);

// Lets the site view's pages of `workspace_url` call the shell, once per workspace URL per
// run; a failed grant is not retried. Reports the outcome on standard error.
void grant_workspace_permissions(host::PageBridge& pages, Shell& shell, const std::string& workspace_url);

}  // namespace kestrova
