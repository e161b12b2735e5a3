#include "src/desktop/site_policy.h"

#include <algorithm>

#include "host/shell_names.h"
#include "src/core/shell.h"
#include "src/desktop/window_state.h"
#include "support/diagnostics.h"
#include "support/text/utf8.h"

namespace kestrova {

NavigationVerdict classify_navigation(const url::Url& url, const host::Origin& workspace) {
    const std::string& scheme = url.scheme;
    if (scheme == "kestrova") {
        return NavigationVerdict::DeepLink;
    }
    if (scheme == "http" || scheme == "https") {
        auto origin = host::origin_of(url);
        return origin && *origin == workspace ? NavigationVerdict::Allow : NavigationVerdict::OpenExternally;
    }
    if (scheme == "mailto" || scheme == "tel") {
        return NavigationVerdict::OpenExternally;
    }
    if (scheme == "about") {
        return NavigationVerdict::Allow;
    }
    return NavigationVerdict::Deny;
}

NavigationVerdict classify_new_window(const url::Url& url, const host::Origin& workspace) {
    NavigationVerdict verdict = classify_navigation(url, workspace);
    if (verdict != NavigationVerdict::Allow) {
        return verdict;
    }
    return url.scheme == "http" || url.scheme == "https" ? NavigationVerdict::OpenExternally : NavigationVerdict::Deny;
}

std::string workspace_capability_identifier(std::string_view workspace_url) {
    std::string id = "workspace-bridge-";
    for (unsigned char c : workspace_url) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            id += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            // One dash per character: the continuation bytes of a multi-byte character add none.
            id += '-';
        }
    }
    return id;
}

SiteGrant site_grant(const std::vector<std::string_view>& bridge_commands) {
    SiteGrant grant;
    grant.permissions.emplace_back("host:event:default");
    for (std::string_view command : bridge_commands) {
        std::string permission = "allow-" + std::string(command);
        std::replace(permission.begin(), permission.end(), '_', '-');
        grant.permissions.push_back(std::move(permission));
    }
    grant.permissions.emplace_back("host:opener:allow-reveal-item-in-dir");
    return grant;
}

namespace {

// What the workspace page may call, in the order they are granted.
std::vector<std::string> workspace_permissions(Shell& shell) {
    if (auto permissions = shell.site_permissions.get()) {
        return *permissions;
    }
    return site_grant({}).permissions;
}

void report_open_failure(const std::string& error) {
    print_diagnostic("could not open external URL: %s", error.c_str());
}

}  // namespace

bool apply_url_policy(const SiteExits& exits, const std::string& url, NavigationVerdict verdict) {
    switch (verdict) {
    case NavigationVerdict::DeepLink: exits.deep_link(url); return false;
    case NavigationVerdict::OpenExternally:
        if (auto opened = exits.opener.open_url(url); !opened) {
            report_open_failure(opened.error());
        }
        return false;
    case NavigationVerdict::Deny: return false;
    case NavigationVerdict::Allow: return true;
    }
    return false;
}

namespace {

bool acts_outside(NavigationVerdict verdict) {
    return verdict == NavigationVerdict::DeepLink || verdict == NavigationVerdict::OpenExternally;
}

void report_refusal(RefusalLog& log, const url::Url& url) {
    const auto now = std::chrono::steady_clock::now();
    if (log.last && now - *log.last < REFUSAL_REPORT_INTERVAL) {
        ++log.unreported;
        return;
    }
    // The scheme says enough; a page's address may be long or carry what it should not.
    const std::string scheme = text::excerpt(url.scheme);
    if (log.unreported > 0) {
        print_diagnostic(
            "the workspace page asked to open a %s: URL without the user; cancelled (and %zu "
            "more since the last report)",
            scheme.c_str(), log.unreported);
    } else {
        print_diagnostic("the workspace page asked to open a %s: URL without the user; cancelled", scheme.c_str());
    }
    log.last = now;
    log.unreported = 0;
}

// The verdict to carry out: one that acts outside the view needs the user's own input.
NavigationVerdict gated(const SiteHandlerState& state, const host::NavigationRequest& request, const url::Url& url,
                        NavigationVerdict verdict) {
    if (!acts_outside(verdict) || (request.take_user_gesture && request.take_user_gesture())) {
        return verdict;
    }
    report_refusal(*state.refusals, url);
    return NavigationVerdict::Deny;
}

}  // namespace

bool on_site_navigation(const SiteHandlerState& state, const host::NavigationRequest& request) {
    auto parsed = url::parse(request.url);
    if (!parsed) {
        return false;
    }
    const NavigationVerdict verdict = classify_navigation(*parsed, state.workspace);
    return apply_url_policy(state.exits, parsed->href(), gated(state, request, *parsed, verdict));
}

void on_site_new_window(const SiteHandlerState& state, const host::NavigationRequest& request) {
    auto parsed = url::parse(request.url);
    if (!parsed) {
        return;
    }
    const NavigationVerdict verdict = classify_new_window(*parsed, state.workspace);
    (void)apply_url_policy(state.exits, parsed->href(), gated(state, request, *parsed, verdict));
}

void on_site_page_load(const SiteHandlerState& state, host::PageLoadStage stage, const std::string& url) {
    if (stage == host::PageLoadStage::Started) {
        window_state::set_site_load_failed(*state.shell, false);
        return;
    }
    // A load that failed or hangs may have stopped the page it left, wherever it points:
    // only a reload brings the workspace back.
    if (stage == host::PageLoadStage::Failed) {
        window_state::set_site_loaded(*state.shell, false);
        window_state::set_site_load_failed(*state.shell, true);
        state.shell->first_load.open();
        return;
    }
    // The view counts as loaded only while the page it shows is the workspace's: one that
    // ended on another origin (a blank page, a local file) must be brought back.
    auto parsed = url::parse(url);
    auto origin = parsed ? host::origin_of(*parsed) : std::nullopt;
    window_state::set_site_loaded(*state.shell, origin && *origin == state.workspace);
    state.shell->first_load.open();
}

void grant_workspace_permissions(host::PageBridge& pages, Shell& shell, const std::string& workspace_url) {
    // Recorded before the attempt, so a grant that fails is not tried again in this run.
    if (!window_state::add_granted_origin(shell, workspace_url)) {
        return;
    }
    auto granted = pages.grant_permissions(SITE_VIEW, workspace_url, workspace_permissions(shell),
                                           workspace_capability_identifier(workspace_url));
    if (granted) {
        print_diagnostic("workspace capability granted for %s", workspace_url.c_str());
    } else {
        print_diagnostic("failed to add workspace capability for %s: %s", workspace_url.c_str(),
                         granted.error().c_str());
    }
}

}  // namespace kestrova
