/*
 * Exercises the desktop window layer against a fake host: which of the main window's two views
 * (the local shell page or the workspace site) is in front, how each view's navigation requests
 * are loaded, refused or handed to the system browser, how page-load events drive the loaded flag
 * and the start gate, and how recovery, the workspace permission grant and closing the window
 * behave. Each test gets a fresh Shell with default app state and a FakeHost. The window functions
 * take main_window_host(host, shell), and the tests then inspect what the fake recorded: its call
 * journal, emitted events, views, grants and opened URLs. Failures are injected with host.fail
 * before the call they should hit and are cleared with clear_failures. Stderr is captured where
 * the code reports refusals and failed grants, so the capture must start before the call that
 * writes.
 */
#include "src/desktop/windows.h"
#include "src/core/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/fake/fake_host.h"
#include "src/app/app.h"
#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/core/state.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/site_policy.h"
#include "src/desktop/window_state.h"
#include "support/runtime/runtime.h"

namespace kestrova {
namespace {

using host::PageLoadStage;
using host::WindowEventKind;
using host::fake::FakeHost;

constexpr std::string_view WORKSPACE = "https://ws.example";

// Every Shell in these tests gets this call before the helpers below, which reach the config and
// theme through app_state(shell).
void install_app_state(Shell& shell) { shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{})); }

// Only the stored config changes. A site view that already exists keeps the origin it was made
// with, as handlers_keep_the_origin_the_view_was_made_with checks.
void set_workspace_url(Shell& shell, std::string url) {
    app_state(shell).config.update([&url](ShellConfig& config) { config.workspace_url = url; });
}

// With false, a close request lets the window go and its views with it. The fixture otherwise
// leaves the default, under which closing only hides the window.
void set_close_keeps_running(Shell& shell, bool keep) {
    app_state(shell).config.update([keep](ShellConfig& config) { config.close_keeps_running = keep; });
}

// The shell view's initialization script is built from this mode when its page is made or first
// loaded; Dark gives theme_script("dark").
void set_active_theme(Shell& shell, ThemeMode mode) { app_state(shell).active_theme_mode.replace(mode); }

// Every test starts from the default config, with no workspace URL, and with manage_site_grant
// already set up on the shell. The grant tests depend on that setup.
class Windows : public ::testing::Test {
protected:
    Windows() {
        install_app_state(shell);
        manage_site_grant(shell);
    }

    void with_workspace(std::string_view url = WORKSPACE) { set_workspace_url(shell, std::string(url)); }

    // Keeps the fake's emission order, so index 0 is the earliest event with that name and back()
    // is the latest.
    std::vector<host::fake::EmittedEvent> emitted(std::string_view event) const {
        std::vector<host::fake::EmittedEvent> out;
        for (auto& e : host.emitted()) {
            if (e.event == event) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Counts exact journal entries such as "create_window main", so a test can prove a window or
    // view was made only once.
    std::size_t journal_count(std::string_view entry) const {
        std::size_t n = 0;
        for (auto& line : host.journal()) {
            n += line == entry ? 1 : 0;
        }
        return n;
    }

    // Returns false when the view does not exist, so a missing view and a hidden one read the
    // same.
    bool visible(std::string_view view) const { return host.view(view) && host.view(view)->visible; }

    // Declared before the host, so it outlives it.
    Shell shell;
    // Being declared last, the host is destroyed first. The runtime fixture's destructor stops its
    // workers before that happens.
    FakeHost host;
};

// ---- which view is in front ------------------------------------------------------------------

// The connect and settings page never gives way to another address: a link dropped on the
// window, or any other navigation, is refused; a link the user clicks opens in the browser.
TEST_F(Windows, the_shell_view_never_leaves_the_local_pages) {
    // With no workspace configured, only the shell view exists. Each case below goes through that
    // view's navigation handler.
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    struct Case {
        const char* what;
        std::string url;
        bool link_click;
        bool loads;
        bool opened;
    };
    // link_click marks a link the user clicked. loads says whether the view may go there, and
    // opened says whether the URL is handed to the system browser. Only clicked http and https
    // links open outside. A clicked file link, and anything that was not clicked, is simply
    // refused.
    const std::vector<Case> cases = {
        // valid input
        {"another local page", "kestrova-app://localhost/index.html#settings", false, true, false},
        {"the local origin itself", "kestrova-app://localhost", false, true, false},
        {"an empty document", "about:blank", false, true, false},
        // invalid input
        {"a dropped link", "https://elsewhere.example/", false, false, false},
        {"a clicked link", "https://docs.example/help", true, false, true},
        {"a clicked plain http link", "http://docs.example/", true, false, true},
        {"a clicked file link", "file:///etc/passwd", true, false, false},
        {"a script's data page", "data:text/html,<h1>Kestrova</h1>", false, false, false},
        {"another host of the local scheme", "kestrova-app://localhost.evil.example/", false, false, false},
        {"a blob of another origin", "blob:https://elsewhere.example/1", false, false, false},
    };
    for (const auto& c : cases) {
        // Counting starts at the journal size before this request, so earlier cases' "open_url"
        // entries are not counted again.
        const auto opened_before = host.journal().size();
        EXPECT_EQ(host.request_navigation(SHELL_VIEW, c.url, c.link_click), c.loads) << c.what;
        std::size_t opened = 0;
        const auto journal = host.journal();
        // The URL must appear in its "open_url " form exactly; opening it twice would fail the
        // check against 1.
        for (auto at = opened_before; at < journal.size(); ++at) {
            opened += journal[at] == "open_url " + c.url ? 1 : 0;
        }
        EXPECT_EQ(opened, c.opened ? 1u : 0u) << c.what;
    }
}

TEST_F(Windows, opening_without_a_workspace_shows_the_connect_page_and_never_the_site) {
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));

    auto window = host.window(MAIN_WINDOW);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->options.title, "Kestrova");
    EXPECT_EQ(window->options.inner_size.width, 1360);
    EXPECT_EQ(window->options.inner_size.height, 860);
    ASSERT_TRUE(window->options.min_size);
    EXPECT_EQ(window->options.min_size->width, 900);
    EXPECT_EQ(window->options.min_size->height, 600);
    EXPECT_TRUE(window->visible);
    // The window is not centred, and no other placement is checked here.
    EXPECT_FALSE(window->options.centre);

    auto page = host.view(SHELL_VIEW);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->options.url.kind, host::ViewUrl::Kind::Local);
    EXPECT_EQ(page->options.url.value, "index.html");
    // With no theme set, the mode in force is passed as "system".
    EXPECT_EQ(page->options.initialization_scripts, std::vector<std::string>{theme_script("system")});
    EXPECT_TRUE(page->visible);
    EXPECT_FALSE(host.has_view(SITE_VIEW));

    auto routes = emitted("shell://route");
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].target, std::optional<std::string>("shell"));
    // The route goes only to the shell view. The reason is null because no error is being shown.
    EXPECT_EQ(routes[0].payload, R"({"route":"workspace","reason":null})");
    EXPECT_FALSE(window_state::site_in_front(shell));
    // Unminimise, show, focus, in that order.
    auto journal = host.journal();
    // Measures distance from the end of the journal to the entry's last occurrence, so a larger
    // value means earlier. For a journal ending [unminimize, show, focus] the values are 2, 1 and
    // 0, which both checks below accept.
    auto at = [&](std::string_view entry) {
        return std::find(journal.rbegin(), journal.rend(), std::string(entry)) - journal.rbegin();
    };
    EXPECT_GT(at("unminimize_window main"), at("show_window main"));
    EXPECT_GT(at("show_window main"), at("focus_window main"));
}

TEST_F(Windows, the_shell_view_takes_the_theme_in_force) {
    set_active_theme(shell, ThemeMode::Dark);
    ASSERT_TRUE(ensure_main_window(main_window_host(host, shell), shell));
    // ensure_main_window also builds the shell view with the mode in force, not the default
    // "system".
    EXPECT_EQ(host.view(SHELL_VIEW)->options.initialization_scripts, std::vector<std::string>{theme_script("dark")});
}

// With a workspace, the site view is made over the shell view, shown and focused once. No route
// event is sent, because the shell page stays hidden.
TEST_F(Windows, opening_with_a_workspace_shows_the_site_with_its_bridge) {
    with_workspace();
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));

    auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->options.url.kind, host::ViewUrl::Kind::External);
    EXPECT_EQ(site->options.url.value, WORKSPACE);
    EXPECT_EQ(site->options.user_agent, std::optional<std::string>(std::string(SITE_USER_AGENT)));
    // The only initialization script on the site view is the bridge script, built here for
    // "linux".
    EXPECT_EQ(site->options.initialization_scripts, std::vector<std::string>{bridge_script("linux")});
    // A light window gives an opaque white background; the dark case in
    // the_site_background_follows_the_window_theme gives 10, 10, 10.
    EXPECT_EQ(site->background, std::optional<host::Rgba>(host::Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(visible(SITE_VIEW));
    EXPECT_FALSE(visible(SHELL_VIEW));
    EXPECT_EQ(site->focus_requests, 1);
    EXPECT_TRUE(window_state::site_in_front(shell));
    // The site lies above the shell.
    EXPECT_EQ(host.view_labels(), (std::vector<std::string>{"shell", "site"}));
    EXPECT_TRUE(emitted("shell://route").empty());
}

// Behind the site the shell page waits unloaded; shown later, it starts with the theme in
// force then, not the one of when its view was made.
TEST_F(Windows, the_shell_page_behind_the_site_loads_when_first_shown_with_the_theme_then) {
    // The shell view exists behind the site but has not loaded any page yet.
    with_workspace();
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    ASSERT_TRUE(host.has_view(SHELL_VIEW));
    // An empty url is how the fake reports a view that has not loaded anything.
    EXPECT_EQ(host.view(SHELL_VIEW)->url, "");
    EXPECT_FALSE(visible(SHELL_VIEW));

    set_active_theme(shell, ThemeMode::Dark);
    // The theme changes after the view was made. Showing the view loads the page now, so the
    // script carries "dark" and not "system".
    ASSERT_TRUE(show_shell_view(main_window_host(host, shell), shell, ShellView::settings()));
    auto page = host.view(SHELL_VIEW);
    EXPECT_EQ(page->url, std::string(host::LOCAL_ORIGIN) + "/index.html");
    EXPECT_EQ(page->options.initialization_scripts, std::vector<std::string>{theme_script("dark")});
    EXPECT_TRUE(page->visible);
}

// With nothing to cover it, the shell page loads at once, as the window shows it.
TEST_F(Windows, the_shell_page_loads_at_once_without_a_site_to_show) {
    // Each iteration uses its own shell and host so no view carries over. An empty string skips
    // setting the URL, and an unparseable URL must behave like none at all.
    for (const char* stored : {"", "not a url"}) {
        Shell fresh_shell;
        FakeHost fresh;
        install_app_state(fresh_shell);
        if (*stored) {
            set_workspace_url(fresh_shell, stored);
        }
        ASSERT_TRUE(ensure_main_window(main_window_host(fresh, fresh_shell), fresh_shell));
        auto page = fresh.view(SHELL_VIEW);
        EXPECT_EQ(page->url, std::string(host::LOCAL_ORIGIN) + "/index.html") << stored;
        EXPECT_TRUE(page->visible) << stored;
    }
}

TEST_F(Windows, the_site_background_follows_the_window_theme) {
    // The window theme comes from the fake host's theme service, not from the app's
    // active_theme_mode.
    host.services().theme->set_app_theme(host::AppTheme::Dark);
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_EQ(host.view(SITE_VIEW)->background, std::optional<host::Rgba>(host::Rgba{10, 10, 10, 255}));
}

TEST_F(Windows, a_shown_workspace_error_is_sent_again_and_the_site_stays_away) {
    with_workspace();
    // Routing before the window exists stores the reason and sends the first route event. Opening
    // the window then sends the same route again as the second event.
    route_shell(host, shell, ShellView::workspace("workspace unreachable (502 Bad Gateway)"));
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));

    EXPECT_FALSE(host.has_view(SITE_VIEW));
    auto routes = emitted("shell://route");
    // Because an error is being shown, the site view is never made even though a workspace is
    // configured.
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[1].payload, R"j({"route":"workspace","reason":"workspace unreachable (502 Bad Gateway)"})j");
    EXPECT_EQ(shell_view_reason(shell), std::optional<std::string>("workspace unreachable (502 Bad Gateway)"));
    EXPECT_TRUE(host.window(MAIN_WINDOW)->focused);
}

TEST_F(Windows, shell_view_never_creates_the_site_and_site_view_creates_both) {
    with_workspace();
    ASSERT_TRUE(show_shell_view(main_window_host(host, shell), shell, ShellView::settings()));
    EXPECT_FALSE(host.has_view(SITE_VIEW));
    // A settings route carries no reason key at all. Routing there also clears any stored reason.
    EXPECT_EQ(emitted("shell://route").back().payload, R"({"route":"settings"})");
    EXPECT_EQ(shell_view_reason(shell), std::nullopt);

    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_TRUE(visible(SITE_VIEW));
    EXPECT_FALSE(visible(SHELL_VIEW));

    // Switching back to the shell hides the site view but keeps it, so showing the site later
    // reuses it.
    ASSERT_TRUE(show_shell_view(main_window_host(host, shell), shell, ShellView::workspace()));
    EXPECT_FALSE(visible(SITE_VIEW));
    EXPECT_TRUE(visible(SHELL_VIEW));
    EXPECT_FALSE(window_state::site_in_front(shell));
    EXPECT_TRUE(host.has_view(SITE_VIEW));
}

TEST_F(Windows, route_is_stored_before_it_is_sent) {
    // The second route has no reason. It replaces the stored one rather than keeping "first".
    route_shell(host, shell, ShellView::workspace("first"));
    route_shell(host, shell, ShellView::workspace());
    EXPECT_EQ(window_state::shell_view(shell), ShellView::workspace());
    EXPECT_EQ(shell_view_reason(shell), std::nullopt);
}

// ---- recovery -----------------------------------------------------------------------------------

// Recovery runs on the task runtime; without a session or an HTTP client its health check
// fails, and with no workspace page loaded that failure is what the connect page then shows.
class WindowsWithRuntime : public Windows {
protected:
    // The base fixture has no runtime. Recovery needs one to run its health check off the main
    // loop.
    WindowsWithRuntime() { shell.runtime.set(std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2, 1})); }
    ~WindowsWithRuntime() override {
        // Joins the workers while the host they use is still whole, and its loop still runs
        // for those waiting on it.
        host.run_posted_while([this] { shell.runtime.set(std::shared_ptr<runtime::Runtime>()); });
    }

    // Runs the main loop's share of the work until `n` routes with a reason were sent.
    std::vector<std::string> routes_with_reason(std::size_t n) {
        // The 20-second limit bounds the loop, so a test that never sees n routes fails on its
        // size assertion instead of hanging. With n of 0 it returns after one pass.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> out;
        while (std::chrono::steady_clock::now() < limit) {
            // Runs work the runtime's workers posted to the main loop. Route events from recovery
            // are only emitted here.
            host.run_posted();
            // The list is rebuilt from every emitted route on each pass, so it holds all
            // reason-bearing routes so far in order, including any sent before the call.
            out.clear();
            for (auto& e : emitted("shell://route")) {
                // Only a string reason counts. A null reason, as on the plain connect page, and a
                // missing key, as on settings, are both skipped.
                if (nlohmann::json::parse(e.payload).value("reason", nlohmann::json()).is_string()) {
                    out.push_back(e.payload);
                }
            }
            if (out.size() >= n) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    static constexpr std::string_view UNREACHABLE =
        R"({"route":"workspace","reason":"Could not reach https://ws.example. Check the address and your network."})";
};

// The site view is shown first. No workspace page ever loads, so recovery's failed check replaces
// it with the connect page and this reason.
TEST_F(WindowsWithRuntime, a_site_that_has_not_loaded_starts_recovery) {
    with_workspace();
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    EXPECT_TRUE(visible(SITE_VIEW));
    // Exactly one reason-bearing route means recovery reported once and the initial open sent
    // none.
    auto routes = routes_with_reason(1);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], UNREACHABLE);
}

TEST_F(WindowsWithRuntime, at_start_the_check_waits_for_the_first_page_to_load_or_fail) {
    with_workspace();
    // Closing the first-load gate holds back work deferred at start. Recovery's check must wait
    // until the first page settles.
    shell.first_load.close();
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    // A check started now would have failed and shown its reason well within this.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        host.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Any reason-bearing route here would mean the check ran before the page loaded or failed.
    EXPECT_TRUE(routes_with_reason(0).empty()) << "checked while the page was still loading";

    // A Failed load opens the gate, so the held-back check now runs and fails.
    host.fire_page_load(SITE_VIEW, PageLoadStage::Failed, "https://ws.example/");
    auto routes = routes_with_reason(1);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0], UNREACHABLE);
}

// Three routes are expected: route_shell's, the resend when the window opens, and recovery's own
// failure.
TEST_F(WindowsWithRuntime, a_shown_error_is_kept_and_recovery_tries_again) {
    with_workspace();
    route_shell(host, shell, ShellView::workspace("earlier error"));
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    auto routes = routes_with_reason(3);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[1], R"({"route":"workspace","reason":"earlier error"})");
    EXPECT_EQ(routes[2], UNREACHABLE);
    // The connect page stays in front throughout, so no site view is ever made.
    EXPECT_FALSE(host.has_view(SITE_VIEW));
}

// ---- page loads --------------------------------------------------------------------------------

// What a start puts off waits until the main window's first page has loaded or failed, in
// whichever of its views it comes.
TEST_F(Windows, the_first_page_settling_in_either_view_opens_the_start_gate) {
    // Only Finished or Failed, in either view, runs the callback waiting on the gate; Started does
    // not.
    struct Case {
        std::string_view view;
        PageLoadStage stage;
        bool opens;
    };
    const Case cases[] = {
        {SITE_VIEW, PageLoadStage::Started, false},  {SITE_VIEW, PageLoadStage::Finished, true},
        {SITE_VIEW, PageLoadStage::Failed, true},    {SHELL_VIEW, PageLoadStage::Started, false},
        {SHELL_VIEW, PageLoadStage::Finished, true}, {SHELL_VIEW, PageLoadStage::Failed, true},
    };
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + std::to_string(static_cast<int>(c.stage)));
        // Each case closes the gate before registering its callback and reopens it at the end, so
        // no case's outcome leaks into the next.
        shell.first_load.close();
        bool ran = false;
        shell.first_load.after([&ran] { ran = true; });
        // The URL is on the workspace origin for every case, so only the view and the stage decide
        // the outcome.
        host.fire_page_load(c.view, c.stage, "https://ws.example/");
        EXPECT_EQ(ran, c.opens);
        shell.first_load.open();
    }
}

// The view counts as loaded while the last page it finished loading is the workspace's.
TEST_F(Windows, site_loaded_follows_the_origin_of_the_last_finished_load) {
    // Each case fires one load event on the site view in sequence, so each expected value depends
    // on the cases before it.
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    struct Case {
        PageLoadStage stage;
        std::string_view url;
        bool loaded;
    };
    // A finished load counts only on the workspace origin. Scheme, host and port must all match,
    // though an explicit 443 matches the default https port. A Started event leaves the flag as it
    // was, and any Finished load elsewhere clears it.
    const Case cases[] = {
        {PageLoadStage::Started, "https://ws.example/", false},
        {PageLoadStage::Finished, "about:blank", false},
        {PageLoadStage::Finished, "https://elsewhere.example/", false},
        {PageLoadStage::Finished, "http://ws.example/", false},
        {PageLoadStage::Finished, "https://ws.example:8443/", false},
        {PageLoadStage::Finished, "https://ws.example/board/b1", true},
        {PageLoadStage::Started, "https://ws.example/board/b2", true},  // the loaded page stays until another comes
        {PageLoadStage::Finished, "https://ws.example:443/board/b2", true},
        // a workspace page that ended off the workspace: a redirect to a blank or local page
        {PageLoadStage::Finished, "about:blank", false},
        {PageLoadStage::Finished, "https://ws.example/", true},
        {PageLoadStage::Finished, "file:///etc/passwd", false},
        {PageLoadStage::Finished, "https://ws.example/", true},
        {PageLoadStage::Finished, "not a URL", false},
    };
    for (const auto& c : cases) {
        host.fire_page_load(SITE_VIEW, c.stage, c.url);
        EXPECT_EQ(window_state::site_loaded(shell), c.loaded) << c.url;
    }
}

// Closing clears the loaded flag even when no site view exists, as in this first call.
TEST_F(Windows, a_new_site_view_starts_unloaded_and_closing_clears_it_even_without_a_view) {
    with_workspace();
    // The flag is set by hand with no view present, so only close_site_view can clear it.
    window_state::set_site_loaded(shell, true);
    close_site_view(host, shell);
    EXPECT_FALSE(window_state::site_loaded(shell));

    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://ws.example/");
    ASSERT_TRUE(window_state::site_loaded(shell));
    close_site_view(host, shell);
    EXPECT_FALSE(host.has_view(SITE_VIEW));
    EXPECT_FALSE(window_state::site_loaded(shell));
}

// The view's navigation and load handlers keep the origin the view was made with. Changing the
// config does not move them; only a new view takes the new address.
TEST_F(Windows, handlers_keep_the_origin_the_view_was_made_with) {
    with_workspace("https://old.example");
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    // After this change, a finished load of new.example is off the view's origin, so it does not
    // count as loaded.
    with_workspace("https://new.example");
    host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://new.example/");
    EXPECT_FALSE(window_state::site_loaded(shell));
    // old.example, the origin the view was made with, still loads in place.
    EXPECT_TRUE(host.request_navigation(SITE_VIEW, "https://old.example/board/b1"));

    close_site_view(host, shell);
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_EQ(host.view(SITE_VIEW)->options.url.value, "https://new.example");
    EXPECT_TRUE(host.request_navigation(SITE_VIEW, "https://new.example/"));
    EXPECT_FALSE(host.request_navigation(SITE_VIEW, "https://old.example/"));
}

TEST_F(Windows, a_site_view_left_off_the_workspace_is_loaded_again_but_never_one_still_loading_it) {
    // With no site view this call must do nothing.
    reload_site_if_off_workspace(host, shell);  // no view: nothing
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    // The first load is under way: the view already reports the workspace address.
    reload_site_if_off_workspace(host, shell);
    // The first load is still under way, so no reload is requested.
    EXPECT_TRUE(host.view(SITE_VIEW)->navigations.empty());

    host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://ws.example/");
    reload_site_if_off_workspace(host, shell);
    EXPECT_TRUE(host.view(SITE_VIEW)->navigations.empty());

    // For each off-workspace page, one reload goes to the workspace address. A second call sees
    // that load under way and asks for nothing more.
    for (std::string_view elsewhere : {"about:blank", "file:///tmp/x.html"}) {
        host.fire_page_load(SITE_VIEW, PageLoadStage::Started, elsewhere);
        host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, elsewhere);
        reload_site_if_off_workspace(host, shell);
        EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example"}) << elsewhere;
        // Once the workspace address is loading again, nothing more is asked.
        reload_site_if_off_workspace(host, shell);
        EXPECT_EQ(host.view(SITE_VIEW)->navigations.size(), 1u) << elsewhere;
        host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://ws.example/");
        // Closing and showing again gives the next iteration a fresh view with an empty navigation
        // list, then marks it loaded.
        close_site_view(host, shell);
        ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
        host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://ws.example/");
    }
}

// Unlike reload_site_if_off_workspace, this call reloads even while the first load is still under
// way, as long as no workspace page has finished loading.
TEST_F(Windows, reload_only_when_no_workspace_page_has_loaded) {
    reload_site_if_not_loaded(host, shell);  // no view: nothing
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    // Nothing has finished loading yet, so one navigation to the workspace address is requested.
    reload_site_if_not_loaded(host, shell);
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example"});

    host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, "https://ws.example/");
    reload_site_if_not_loaded(host, shell);
    EXPECT_EQ(host.view(SITE_VIEW)->navigations.size(), 1u);
}

// ---- where URLs go -----------------------------------------------------------------------------

TEST_F(Windows, site_navigations_load_in_place_or_go_elsewhere) {
    // Every case follows a fresh user gesture. Same-origin pages and about:blank load in place.
    // Other web and mailto addresses go to the browser, with spaces percent-encoded. file and
    // javascript addresses go nowhere.
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    struct Case {
        std::string_view url;
        bool loads;
        std::optional<std::string_view> opened;
    };
    const Case cases[] = {
        {"https://ws.example/board/b1", true, std::nullopt},
        {"about:blank", true, std::nullopt},
        {"https://elsewhere.example/a b", false, "https://elsewhere.example/a%20b"},
        {"mailto:someone@example.com", false, "mailto:someone@example.com"},
        {"file:///etc/passwd", false, std::nullopt},
        {"javascript:alert(1)", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing the whole list checks that the expected URL, and nothing else, was opened in
        // this case.
        auto before = host.opened();
        host.report_user_gesture(SITE_VIEW);
        EXPECT_EQ(host.request_navigation(SITE_VIEW, c.url), c.loads) << c.url;
        if (c.opened) {
            before.emplace_back(*c.opened);
        }
        EXPECT_EQ(host.opened(), before) << c.url;
    }
}

// No window is ever created for a new-window request. With a gesture, a same-origin page is sent
// to the browser, about:blank is not, and the site view stays where it was.
TEST_F(Windows, a_new_window_never_opens_but_a_same_origin_page_goes_to_the_browser) {
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.report_user_gesture(SITE_VIEW);
    EXPECT_TRUE(host.request_new_window(SITE_VIEW, "https://ws.example/board/b1"));
    host.report_user_gesture(SITE_VIEW);
    EXPECT_TRUE(host.request_new_window(SITE_VIEW, "about:blank"));
    EXPECT_EQ(host.opened(), std::vector<std::string>{"https://ws.example/board/b1"});
    EXPECT_EQ(host.window_labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(host.view(SITE_VIEW)->url, "https://ws.example");
}

// When the browser cannot be opened, the error is written to stderr and the navigation is still
// refused.
TEST_F(Windows, a_failed_open_is_reported_and_the_navigation_stays_cancelled) {
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.fail("open_url", "no handler for https");
    host.report_user_gesture(SITE_VIEW);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host.request_navigation(SITE_VIEW, "https://elsewhere.example/"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kestrova] could not open external URL: no handler for https\n");
}

// A page acting on its own (a script's navigation, a frame's load, a redirect) never reaches the
// desktop; the user's input lets one thing through, and one only, whatever the page asks next.
TEST_F(Windows, only_the_users_own_input_lets_the_site_act_outside_it_and_once_each) {
    // No gesture is reported before the burst below, so every off-site or non-web request is
    // refused.
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(host.request_navigation(SITE_VIEW, "https://elsewhere.example/" + std::to_string(i)));
    }
    for (const char* url : {"mailto:a@example.com", "tel:123", "kestrova://capture?title=x"}) {
        EXPECT_FALSE(host.request_navigation(SITE_VIEW, url)) << url;
        // Either the new-window request is refused or nothing was opened; both are acceptable
        // here.
        EXPECT_FALSE(host.request_new_window(SITE_VIEW, url) && !host.opened().empty()) << url;
    }
    EXPECT_TRUE(host.opened().empty());
    // Loads in place need no input and spend none.
    EXPECT_TRUE(host.request_navigation(SITE_VIEW, "https://ws.example/board/b1"));
    // One line for the whole burst.
    const std::string said = testing::internal::GetCapturedStderr();
    // Fifty refused navigations and the later refusals produce a single stderr line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // rfind with position 0 checks only that the captured text starts with this line.
    EXPECT_EQ(said.rfind("[kestrova] the workspace page asked to open a https: URL without the user; cancelled", 0), 0u)
        << said;

    // One gesture allows one outside open. The same-origin load just after it does not use that
    // allowance up.
    host.report_user_gesture(SITE_VIEW);
    EXPECT_TRUE(host.request_navigation(SITE_VIEW, "https://ws.example/auth/login"));
    // This is the gesture's one outside open, which goes to the browser while the site view stays
    // put.
    EXPECT_FALSE(host.request_navigation(SITE_VIEW, "https://provider.example/sign-in"));
    // The allowance was already used, so this request is refused.
    EXPECT_FALSE(host.request_navigation(SITE_VIEW, "https://elsewhere.example/again"));
    host.report_user_gesture(SITE_VIEW);
    // A fresh gesture lets the first popup open and refuses the second.
    host.request_new_window(SITE_VIEW, "https://elsewhere.example/popup");
    host.request_new_window(SITE_VIEW, "https://elsewhere.example/popup-again");
    EXPECT_EQ(host.opened(),
              (std::vector<std::string>{"https://provider.example/sign-in", "https://elsewhere.example/popup"}));
}

// The user's input speaks for them for a few seconds, as a browser's pop-up allowance does; a
// click from minutes ago lets nothing through.
TEST_F(Windows, the_users_input_lets_the_site_act_for_five_seconds_and_no_longer) {
    // The gesture is reported and then the fake clock moves by the case's age. 5000 ms still
    // allows an open, 5001 ms does not. The age is in each URL so the cases never match each
    // other's opened entries.
    with_workspace();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    struct Case {
        std::chrono::milliseconds age;
        bool opens;
    };
    const Case cases[] = {
        {std::chrono::milliseconds(0), true},
        {std::chrono::milliseconds(5000), true},
        {std::chrono::milliseconds(5001), false},
        {std::chrono::minutes(5), false},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        const std::string url = "https://elsewhere.example/" + std::to_string(c.age.count());
        host.report_user_gesture(SITE_VIEW);
        host.advance_clock(c.age);
        host.request_navigation(SITE_VIEW, url);
        const auto opened = host.opened();
        EXPECT_EQ(std::find(opened.begin(), opened.end(), url) != opened.end(), c.opens) << c.age.count() << " ms";
    }
    (void)testing::internal::GetCapturedStderr();
}

// ---- the workspace permission set ---------------------------------------------------------------

TEST_F(Windows, the_workspace_is_granted_once_per_run) {
    // Showing the site twice under one origin grants once and logs once. The identifier is the
    // origin with ':', '/' and '.' each written as '-'.
    with_workspace();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    close_site_view(host, shell);
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] workspace capability granted for https://ws.example\n");

    auto grants = host.grants();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].identifier, "workspace-bridge-https---ws-example");
    EXPECT_EQ(grants[0].view, "site");
    EXPECT_EQ(grants[0].origin, "https://ws.example");
    EXPECT_EQ(grants[0].permissions, site_grant(bridge_commands()).permissions);
    // The page may now call the bridge commands, and only those.
    auto info = host.invoke(SITE_VIEW, "report_history", {{"language", "en"}})->wait();
    ASSERT_TRUE(info);
    EXPECT_NE(info->has_value() ? info->value() : info->error(), "Command report_history not allowed by ACL");
    // sign_out is outside the bridge commands and must be refused by the ACL.
    auto refused = host.invoke(SITE_VIEW, "sign_out")->wait();
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->has_value());
    EXPECT_EQ(refused->error(), "Command sign_out not allowed by ACL");
}

// A failed grant is logged once. Clearing the failure does not bring a retry on the next show, and
// the site still appears.
TEST_F(Windows, a_failed_grant_is_reported_not_retried_and_the_site_still_shows) {
    with_workspace();
    host.fail("grant_permissions", "refused by test");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    close_site_view(host, shell);
    host.clear_failures();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] failed to add workspace capability for https://ws.example: refused by test\n");
    EXPECT_TRUE(host.grants().empty());
    EXPECT_TRUE(visible(SITE_VIEW));
}

TEST_F(Windows, each_workspace_url_is_granted_on_its_own) {
    with_workspace("https://one.example");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    close_site_view(host, shell);
    with_workspace("http://127.0.0.1:8090");
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    close_site_view(host, shell);
    with_workspace("https://one.example");
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    (void)testing::internal::GetCapturedStderr();
    auto grants = host.grants();
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].origin, "https://one.example");
    EXPECT_EQ(grants[1].origin, "http://127.0.0.1:8090");
    EXPECT_EQ(grants[1].identifier, "workspace-bridge-http---127-0-0-1-8090");
}

// ---- navigating the workspace ------------------------------------------------------------------

TEST_F(Windows, navigate_routes_in_page_only_within_the_same_page_of_the_workspace) {
    // An in-page route needs the current page on the workspace origin and no forced full load. It
    // is also not used when the change would leave an open note. Otherwise the view loads the
    // workspace address plus the path in full.
    struct Case {
        std::string_view current;
        std::string_view path;
        ForceFull force;
        bool in_page;
    };
    const Case cases[] = {
        {"https://ws.example/board/b1", "/board/b2", ForceFull::No, true},
        {"https://ws.example/board/b1", "/board/b2?cards=c1", ForceFull::No, true},
        {"https://ws.example/board/b1?note=n1", "/board/b1", ForceFull::No, false},
        {"https://ws.example/board/b1?note=n1", "/board/b1?cards=c1", ForceFull::No, false},
        {"https://ws.example/board/b1?note=n1", "/board/b1?note=n2", ForceFull::No, true},
        {"https://ws.example/board/b1?note=n1", "/board/b2", ForceFull::No, true},
        {"https://elsewhere.example/", "/board/b1", ForceFull::No, false},
        {"about:blank", "/board/b1", ForceFull::No, false},
        {"https://ws.example/board/b1", "/board/b2", ForceFull::Yes, false},
    };
    with_workspace();
    for (const auto& c : cases) {
        // Closing and showing again gives each case a fresh view with an empty navigation list.
        close_site_view(host, shell);
        ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
        // Where the page is now, as the engine reports it (a redirect may have taken it anywhere).
        host.fire_page_load(SITE_VIEW, PageLoadStage::Started, c.current);
        host.fire_page_load(SITE_VIEW, PageLoadStage::Finished, c.current);
        auto before = emitted("desktop-navigate").size();
        ASSERT_TRUE(navigate_workspace(main_window_host(host, shell), shell, c.path, c.force))
            << c.current << " " << c.path;
        auto sent = emitted("desktop-navigate");
        auto navigations = host.view(SITE_VIEW)->navigations;
        if (c.in_page) {
            ASSERT_EQ(sent.size(), before + 1) << c.current << " " << c.path;
            EXPECT_EQ(sent.back().target, std::optional<std::string>("site"));
            // The in-page payload is the path as a JSON string, so "/board/b2" is sent with its
            // quotes.
            EXPECT_EQ(sent.back().payload, nlohmann::json(std::string(c.path)).dump());
            EXPECT_TRUE(navigations.empty());
        } else {
            EXPECT_EQ(sent.size(), before) << c.current << " " << c.path;
            EXPECT_EQ(navigations, std::vector<std::string>{"https://ws.example" + std::string(c.path)})
                << c.current << " " << c.path;
        }
        EXPECT_TRUE(visible(SITE_VIEW));
        EXPECT_TRUE(host.window(MAIN_WINDOW)->focused);
    }
}

// A page that has not loaded has no router to hear an in-page route: the path would be lost.
TEST_F(Windows, navigate_loads_in_full_while_no_workspace_page_has_loaded) {
    // With no site view yet, navigating makes one and loads the path in full.
    with_workspace();
    ASSERT_TRUE(
        navigate_workspace(main_window_host(host, shell), shell, "/board/b1", ForceFull::No));  // creates the view
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example/board/b1"});

    close_site_view(host, shell);
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    // A Started load with no finished one leaves the view unloaded, so the path is loaded in full
    // rather than sent in-page.
    host.fire_page_load(SITE_VIEW, PageLoadStage::Started, "https://ws.example/");  // still loading
    ASSERT_TRUE(navigate_workspace(main_window_host(host, shell), shell, "/board/b2", ForceFull::No));
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example/board/b2"});
    EXPECT_TRUE(emitted("desktop-navigate").empty());
    EXPECT_TRUE(visible(SITE_VIEW));
}

// Three failures are checked in turn: no workspace configured, the engine refusing a forced
// navigation, and a port past 65535 that cannot form a target URL.
TEST_F(Windows, navigate_errors) {
    EXPECT_EQ(navigate_workspace(main_window_host(host, shell), shell, "/board/b1", ForceFull::No).error(),
              "no workspace configured");
    with_workspace("https://ws.example");
    host.fail("navigate_view", "engine said no");
    EXPECT_EQ(navigate_workspace(main_window_host(host, shell), shell, "/board/b1", ForceFull::Yes).error(),
              "navigation failed: engine said no");
    host.clear_failures();
    with_workspace("https://ws.example:99999");
    // Dropping the view made with the earlier address makes the next call build its target from
    // the bad one.
    close_site_view(host, shell);
    EXPECT_EQ(navigate_workspace(main_window_host(host, shell), shell, "/x", ForceFull::No)
                  .error()
                  .rfind("bad navigation target: ", 0),
              0u);
}

// The note counts as left when the path stays the same, the current query has a "note" parameter,
// and the target has none. A "note" with no value still counts. "notes" is a different name, and
// an empty query has no note.
TEST_F(Windows, leaves_open_note) {
    struct Case {
        std::string_view current, target;
        bool leaves;
    };
    const Case cases[] = {
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1", true},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1?cards=c1", true},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1?", true},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1?note=n2", false},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1?note", false},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b2", false},
        {"https://ws.example/board/b1", "https://ws.example/board/b1", false},
        {"https://ws.example/board/b1?notes=1", "https://ws.example/board/b1", false},
        // Names are compared after form decoding.
        {"https://ws.example/board/b1?n%6Fte=n1", "https://ws.example/board/b1", true},
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1?%6Eote=x", false},
        {"https://ws.example/board/b1?a=1&note", "https://ws.example/board/b1?a=1", true},
        {"https://ws.example/board/b1?no+te=1", "https://ws.example/board/b1", false},
        {"https://ws.example/board/b1?note=1", "https://ws.example/board/b1?no+te=1", true},
        // Paths must be byte-identical.
        {"https://ws.example/board/b1?note=n1", "https://ws.example/board/b1/", false},
        {"https://ws.example/board/B1?note=n1", "https://ws.example/board/b1", false},
    };
    // Both URLs must parse before the check means anything.
    for (const auto& c : cases) {
        auto current = url::parse(c.current);
        auto target = url::parse(c.target);
        ASSERT_TRUE(current && target) << c.current << " " << c.target;
        EXPECT_EQ(leaves_open_note(*current, *target), c.leaves) << c.current << " -> " << c.target;
    }
}

// ---- errors ------------------------------------------------------------------------------------

TEST_F(Windows, error_texts_name_the_step_that_failed) {
    // Each case fails one step on a fresh shell and host, so the error text names that step alone.
    struct Case {
        std::string_view operation;
        std::string_view expected;
    };
    const Case cases[] = {
        {"create_window", "could not create main window: boom"},
        {"inner_size", "could not read the window size: boom"},
        {"create_view", "could not create the shell view: boom"},
    };
    for (const auto& c : cases) {
        Shell fresh_shell;
        FakeHost fresh;
        install_app_state(fresh_shell);
        fresh.fail(std::string(c.operation), "boom");
        auto shown = open_main_window(main_window_host(fresh, fresh_shell), fresh_shell);
        ASSERT_FALSE(shown) << c.operation;
        EXPECT_EQ(shown.error(), c.expected);
    }
}

TEST_F(Windows, site_view_error_texts) {
    EXPECT_EQ(show_site_view(main_window_host(host, shell), shell).error(), "no workspace configured");
    // Even when the site cannot be shown, the main window has been made.
    EXPECT_TRUE(host.has_window(MAIN_WINDOW));

    with_workspace("not a url");
    EXPECT_EQ(show_site_view(main_window_host(host, shell), shell).error(), "bad workspace URL: invalid URL");

    with_workspace();
    host.fail("create_view", "boom");
    testing::internal::CaptureStderr();
    EXPECT_EQ(show_site_view(main_window_host(host, shell), shell).error(), "could not create the site view: boom");
    (void)testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window_state::site_loaded(shell));
    // The grant is made before the view is created, so it stands even though creating the view
    // failed.
    EXPECT_EQ(host.grants().size(), 1u);
}

// ---- the window ------------------------------------------------------------------------------------

TEST_F(Windows, closing_hides_the_window_while_the_shell_keeps_running) {
    // The close is prevented and the window is hidden. Opening again reuses the same window and
    // site view, each created once.
    with_workspace();
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    auto event = host.fire_window_event(MAIN_WINDOW, WindowEventKind::CloseRequested);
    EXPECT_TRUE(event.prevent_close);
    EXPECT_FALSE(host.window(MAIN_WINDOW)->visible);

    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    EXPECT_TRUE(host.window(MAIN_WINDOW)->visible);
    EXPECT_EQ(journal_count("create_window main"), 1u);
    EXPECT_EQ(journal_count("create_view site"), 1u);
}

// With close_keeps_running off, the close goes through and the window and its shell view are gone.
// Opening again creates the window anew.
TEST_F(Windows, closing_destroys_the_window_otherwise_and_it_is_made_again_on_demand) {
    set_close_keeps_running(shell, false);
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    auto event = host.fire_window_event(MAIN_WINDOW, WindowEventKind::CloseRequested);
    EXPECT_FALSE(event.prevent_close);
    EXPECT_FALSE(host.has_window(MAIN_WINDOW));
    EXPECT_FALSE(host.has_view(SHELL_VIEW));

    // An event for a window that no longer exists must be harmless before the window is reopened.
    host.fire_window_event(MAIN_WINDOW, WindowEventKind::FocusLost);
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    EXPECT_EQ(journal_count("create_window main"), 2u);
}

// Each change goes only to the shell view, in call order, as a signed_in flag.
TEST_F(Windows, session_changes_go_to_the_shell_page) {
    emit_session_changed(host, true);
    emit_session_changed(host, false);
    auto sent = emitted("desktop://session");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, std::optional<std::string>("shell"));
    EXPECT_EQ(sent[0].payload, R"({"signed_in":true})");
    EXPECT_EQ(sent[1].payload, R"({"signed_in":false})");
}

}  // namespace
}  // namespace kestrova
