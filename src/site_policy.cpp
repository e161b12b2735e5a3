/*
 * Decides what the embedded workspace site may load. Each URL is reduced to a scheme, host and
 * port origin, then classified against the workspace's origin as allowed in place, a deep link,
 * something to open outside, or denied. apply_url_policy carries out a verdict, handing outside
 * URLs to a registered UrlOpener or else to gio on a detached thread. The page-load hook marks the
 * site as loaded only for workspace pages, and grant_workspace_permissions records an origin
 * before it grants the site its fixed permission list, so each origin is tried at most once per
 * run.
 */
#include "src/site_policy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "src/window_state.h"

// Passed to posix_spawnp so gio inherits this process's environment.
extern char** environ;

namespace kestrova {

std::optional<Origin> origin_of(const url::Url& url) {
    // Only the special network schemes have tuple origins that the site view can meet;
    // everything else (blob: aside, which the view never hands us as a navigation) is opaque.
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" && url.scheme != "wss" &&
        url.scheme != "ftp") {
        return std::nullopt;
    }
    if (!url.host) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> port = url.port ? url.port : url::default_port(url.scheme);
    return Origin{url.scheme, *url.host, port.value_or(0)};
}

bool same_origin(const url::Url& a, const url::Url& b) {
    auto first = origin_of(a);
    auto second = origin_of(b);
    // An opaque origin never equals anything, itself included.
    return first && second && *first == *second;
}

// Each scheme goes its own way: kestrova is a deep link; http and https stay only on the workspace
// origin; mailto and tel go outside; about stays; anything else, ftp and file included, is denied.
NavigationVerdict classify_navigation(const url::Url& url, const Origin& workspace) {
    const std::string& scheme = url.scheme;
    if (scheme == "kestrova") {
        return NavigationVerdict::deep_link;
    }
    if (scheme == "http" || scheme == "https") {
        auto origin = origin_of(url);
        return origin && *origin == workspace ? NavigationVerdict::allow : NavigationVerdict::open_externally;
    }
    if (scheme == "mailto" || scheme == "tel") {
        return NavigationVerdict::open_externally;
    }
    if (scheme == "about") {
        return NavigationVerdict::allow;
    }
    return NavigationVerdict::deny;
}

// A new window never opens inside the app: a workspace http(s) page goes outside, and about: is
// denied.
NavigationVerdict classify_new_window(const url::Url& url, const Origin& workspace) {
    NavigationVerdict verdict = classify_navigation(url, workspace);
    if (verdict != NavigationVerdict::allow) {
        return verdict;
    }
    return url.scheme == "http" || url.scheme == "https" ? NavigationVerdict::open_externally
                                                          : NavigationVerdict::deny;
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

// Built once, on first use; these are the names grant_workspace_permissions asks for.
const std::vector<std::string>& workspace_permissions() {
    static const std::vector<std::string> permissions = {
        "host:event:default",
        "allow-desktop-info",
        "allow-set-auth-token",
        "allow-open-capture",
        "allow-open-settings",
        "allow-open-main",
        "allow-open-folder-access-settings",
        "allow-report-theme",
        "allow-report-history",
        "host:opener:allow-reveal-item-in-dir",
    };
    return permissions;
}

namespace {

void report_open_failure(const std::string& error) {
    std::fprintf(stderr, "[kestrova] could not open external URL: %s\n", error.c_str());
}

// The last line gio wrote, without its program-name prefix: the reason it gave.
std::string gio_reason(const std::string& output) {
    std::string text = output;
    // Trailing newlines, carriage returns and spaces go first so that the last real line is found:
    // "gio: a\ngio: b\n" gives "b".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (auto at = text.rfind('\n'); at != std::string::npos) {
        text.erase(0, at + 1);
    }
    if (text.rfind("gio: ", 0) == 0) {
        text.erase(0, 5);
    }
    return text;
}

// GIO's default handler for the URI, through its command-line front end. The URL goes in as
// one argument, never through a shell; it always starts with a scheme, never with "-". What
// gio says on failure becomes our one diagnostic line instead of reaching standard error.
void open_with_gio(const std::string& url) {
    // Detached, so the caller never waits for gio; the lambda holds its own copy of the URL.
    std::thread([url] {
        int err[2];
        // O_CLOEXEC keeps both pipe ends out of the child; only the write end, placed as its
        // stderr by the file action, reaches gio.
        if (::pipe2(err, O_CLOEXEC) != 0) {
            report_open_failure(std::string("could not start gio: ") + std::strerror(errno));
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const char* argv[] = {"gio", "open", url.c_str(), nullptr};
        pid_t pid = 0;
        int spawned = posix_spawnp(&pid, "gio", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        if (spawned != 0) {
            ::close(err[0]);
            report_open_failure(std::string("could not start gio: ") + std::strerror(spawned));
            return;
        }
        std::string output;
        char buffer[512];
        ssize_t n = 0;
        // Reading goes on to end of file, retrying after EINTR; past about 4096 bytes the output
        // is read and dropped, so gio never blocks on a full pipe.
        while ((n = ::read(err[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && output.size() < 4096) {
                output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(err[0]);
        int status = 0;
        // Reaps the child, retrying after EINTR.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return;
        }
        std::string reason = gio_reason(output);
        if (reason.empty()) {
            // A child ended by a signal has no exit code, and is reported with status -1.
            reason = "gio open failed with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        report_open_failure(reason);
    }).detach();
}

}  // namespace

bool apply_url_policy(host::Host& app, const std::string& url, NavigationVerdict verdict) {
    switch (verdict) {
        case NavigationVerdict::deep_link:
            // Link handling (dispatch_deep_link) takes these once it exists; until then a
            // kestrova link met in the page is cancelled and goes nowhere.
            return false;
        case NavigationVerdict::open_externally:
            // A registered opener takes precedence over gio, and its failure is reported on the
            // same diagnostic line.
            if (auto opener = app.state<UrlOpener>(); opener && opener->open) {
                if (auto opened = opener->open(url); !opened) {
                    report_open_failure(opened.error());
                }
            } else {
                open_with_gio(url);
            }
            // Every verdict except allow returns false, cancelling the view's own navigation.
            return false;
        case NavigationVerdict::deny:
            return false;
        case NavigationVerdict::allow:
            return true;
    }
    // Reached only by a value outside the enumerators, which is then treated as denied.
    return false;
}

bool on_site_navigation(const SiteHandlerState& state, const std::string& url) {
    auto parsed = url::parse(url);
    if (!parsed) {
        return false;
    }
    // The parsed URL's serialized form, not the raw string, is what gets opened.
    return apply_url_policy(*state.app, parsed->href(), classify_navigation(*parsed, state.workspace));
}

void on_site_new_window(const SiteHandlerState& state, const std::string& url) {
    auto parsed = url::parse(url);
    if (!parsed) {
        return;
    }
    (void)apply_url_policy(*state.app, parsed->href(), classify_new_window(*parsed, state.workspace));
}

void on_site_page_load(const SiteHandlerState& state, host::PageLoadStage stage, const std::string& url) {
    // Only a finished load counts; earlier stages would mark the site before its page was there.
    if (stage != host::PageLoadStage::Finished) {
        return;
    }
    auto parsed = url::parse(url);
    if (!parsed) {
        return;
    }
    auto origin = origin_of(*parsed);
    if (origin && *origin == state.workspace) {
        // A page from any other origin leaves the flag as it is.
        window_state::set_site_loaded(*state.app, true);
    }
}

void grant_workspace_permissions(host::Host& app, const std::string& workspace_url) {
    // Recorded before the attempt, so a grant that fails is not tried again in this run.
    if (!window_state::add_granted_origin(app, workspace_url)) {
        return;
    }
    // The permissions are granted to the workspace URL under the "site" label.
    auto granted = app.grant_permissions("site", workspace_url, workspace_permissions());
    if (granted) {
        std::fprintf(stderr, "[kestrova] workspace capability granted for %s\n", workspace_url.c_str());
    } else {
        std::fprintf(stderr, "[kestrova] failed to add workspace capability for %s: %s\n", workspace_url.c_str(),
                     granted.error().c_str());
    }
}

}  // namespace kestrova
