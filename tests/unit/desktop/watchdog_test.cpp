// The site watchdog's ticks, the retry decision and what recovery shows for a health
// check's outcome, on the fake host. Ticks are driven by hand; the timer itself is the
// runtime's. Health checks against live servers are in the integration tests.

#include "src/desktop/watchdog.h"

#include "src/app/host_parts.h"
#include "src/commands/session.h"
#include "src/core/state.h"
#include "src/desktop/page_scripts.h"
#include "tests/unit/session_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

using host::CredentialError;
using host::CredentialFault;
using host::fake::MemoryCredentialStore;
using testing::token_with_claims;

const std::string TOKEN_A = token_with_claims(R"({"id":"usrdemo00000001"})");
const std::string TOKEN_B = token_with_claims(R"({"id":"usrother0000001"})");

std::string seed_of(const std::string& token) { return session_seed_script(token, "https://ws.example").value(); }

class Watchdog : public ::testing::Test, public testing::SessionHost {
protected:
    // The scripts one tick evaluated in the site view.
    std::vector<std::string> tick() {
        const auto before = site_scripts().size();
        watchdog.tick();
        const auto after = site_scripts();
        return {after.begin() + static_cast<std::ptrdiff_t>(before), after.end()};
    }

    SiteWatchdog watchdog{main_window_host(host, shell), *store, shell};
    const std::string keepalive{KEEPALIVE_SCRIPT};
};

// ---- keeping the page alive and offering the stored token ---------------------------------

TEST_F(Watchdog, without_a_site_view_neither_scripts_nor_the_store) {
    store_token(TOKEN_A);
    store->clear_calls();
    watchdog.tick();
    EXPECT_TRUE(store->calls().empty());
    EXPECT_FALSE(host.has_view(SITE_VIEW));
    EXPECT_EQ(watchdog.last_seeded_token(), "");
}

TEST_F(Watchdog, waits_for_a_workspace_page_before_offering) {
    open_site_view();
    app_state(shell).site_loaded.replace(false);
    store_token(TOKEN_A);
    // The view shows no workspace page yet (its load failed): kept alive, offered nothing.
    EXPECT_EQ(tick(), std::vector<std::string>{keepalive});
    EXPECT_EQ(tick(), std::vector<std::string>{keepalive});
    EXPECT_EQ(watchdog.last_seeded_token(), "");
    // The page has come: the token is offered on the next tick.
    app_state(shell).site_loaded.replace(true);
    EXPECT_EQ(tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_A)}));
}

TEST_F(Watchdog, offers_each_distinct_stored_token_once) {
    open_site_view();
    struct Step {
        const char* what;
        std::optional<std::string> stored;
        std::vector<std::string> scripts;
    };
    const std::vector<Step> steps = {
        {"nothing stored", std::nullopt, {keepalive}},
        {"a token appears", TOKEN_A, {keepalive, seed_of(TOKEN_A)}},
        {"the same token", TOKEN_A, {keepalive}},
        {"still the same token", TOKEN_A, {keepalive}},
        {"another token", TOKEN_B, {keepalive, seed_of(TOKEN_B)}},
        {"the first token again", TOKEN_A, {keepalive, seed_of(TOKEN_A)}},
        {"cleared", std::nullopt, {keepalive}},
        {"the last offered token back after a clear", TOKEN_A, {keepalive}},
    };
    for (const auto& step : steps) {
        if (step.stored) {
            store_token(*step.stored);
        } else {
            (void)store->remove(TOKEN_SERVICE, TOKEN_ACCOUNT);
        }
        EXPECT_EQ(tick(), step.scripts) << step.what;
    }
}

TEST_F(Watchdog, offers_only_the_configured_workspaces_token) {
    open_site_view();
    store_token_for(TOKEN_A, "https://old.example");
    EXPECT_EQ(tick(), std::vector<std::string>{keepalive});
    EXPECT_EQ(watchdog.last_seeded_token(), "");
    store_token_for(TOKEN_A, "https://ws.example");
    EXPECT_EQ(tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_A)}));
}

TEST_F(Watchdog, never_offers_an_empty_or_malformed_token_and_keeps_looking_at_it) {
    open_site_view();
    const std::vector<std::string> unfit = {
        "",
        "not-a-token",
        "eyJa.b.c'); location='https://evil.example'; ('",
        "eyJa.b",
        "eyJ" + std::string(4089, 'a') + ".b.c",
    };
    for (const auto& token : unfit) {
        store_token(token);
        EXPECT_EQ(tick(), std::vector<std::string>{keepalive}) << token;
        EXPECT_EQ(watchdog.last_seeded_token(), "") << token;
    }
    // A good token after the bad ones is offered at once.
    store_token(TOKEN_A);
    EXPECT_EQ(tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_A)}));
}

TEST_F(Watchdog, a_read_error_skips_the_offer_and_the_next_tick_tries_again) {
    open_site_view();
    store_token(TOKEN_A);
    store->fail(MemoryCredentialStore::Operation::Get, CredentialError{CredentialFault::Unavailable, "no bus"});
    EXPECT_EQ(tick(), std::vector<std::string>{keepalive});
    store->fail(MemoryCredentialStore::Operation::Get, std::nullopt);
    EXPECT_EQ(tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_A)}));
}

// The page signs out while the credential store refuses to clear: the old token stays stored
// and must not come back into the page.
TEST_F(Watchdog, a_sign_out_the_store_could_not_clear_is_not_undone_by_seeding) {
    const host::CallingView site{"site", "main", "https://ws.example"};
    set_workspace_url("https://ws.example");
    open_site_view();
    for (const auto& [what, sign_out_once] :
         std::vector<std::pair<std::string, std::function<Result<nlohmann::json>()>>>{
             {"the page's empty token",
              [&] { return set_auth_token(*host.services().credentials, host, shell, site, " "); }},
             {"sign_out", [&] { return sign_out(*host.services().credentials, main_window_host(host, shell), shell); }},
         }) {
        SiteWatchdog fresh(main_window_host(host, shell), *host.services().credentials,
                           shell);  // TOKEN_A was never offered
        const auto seeds_of_one_tick = [&] {
            const auto before = site_scripts().size();
            fresh.tick();
            const auto after = site_scripts();
            return std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
        };
        store_token(TOKEN_A);
        store->fail(MemoryCredentialStore::Operation::Remove, CredentialError{CredentialFault::Failed, "denied"});
        const auto cleared = sign_out_once();
        ASSERT_FALSE(cleared) << what;
        EXPECT_EQ(cleared.error(), "could not clear token: denied") << what;
        EXPECT_EQ(stored(), TOKEN_A) << what;
        EXPECT_EQ(seeds_of_one_tick(), std::vector<std::string>{keepalive}) << what;
        EXPECT_EQ(fresh.last_seeded_token(), "") << what;

        // Signing in again stores a new token, and that one is offered.
        store->fail(MemoryCredentialStore::Operation::Remove, std::nullopt);
        ASSERT_TRUE(set_auth_token(*host.services().credentials, host, shell, site, TOKEN_B)) << what;
        EXPECT_EQ(seeds_of_one_tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_B)})) << what;
    }
}

TEST_F(Watchdog, failing_evaluations_do_not_stop_the_ticks) {
    open_site_view();
    store_token(TOKEN_A);
    host.fail("evaluate_script", "page gone");
    watchdog.tick();
    watchdog.tick();
    host.clear_failures();
    store_token(TOKEN_B);
    EXPECT_EQ(tick(), (std::vector<std::string>{keepalive, seed_of(TOKEN_B)}));
}

TEST_F(Watchdog, the_timer_ticks_at_once) {
    open_site_view();
    store_token(TOKEN_A);
    site_watchdog(main_window_host(host, shell), *host.services().credentials, shell);
    // The first tick is due at the start; wait for it without any claim about how long it took.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (site_scripts().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        // The tick runs on a worker and reaches the view through the main loop.
        host.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(site_scripts(), (std::vector<std::string>{keepalive, seed_of(TOKEN_A)}));
}

// ---- when the workspace is retried --------------------------------------------------------

TEST_F(Watchdog, retries_only_a_shown_workspace_error_with_the_site_behind) {
    struct Case {
        const char* what;
        bool site_in_front;
        ShellView shell_view;
        std::optional<std::string> workspace;
        std::optional<std::string> retried;
    };
    const std::string url = "https://ws.example";
    const std::vector<Case> cases = {
        {"error shown, site behind", false, ShellView::workspace("Could not reach it."), url, url},
        {"site in front, whatever the shell holds", true, ShellView::workspace("Could not reach it."), url,
         std::nullopt},
        {"no error", false, ShellView::workspace(), url, std::nullopt},
        {"settings shown", false, ShellView::settings(), url, std::nullopt},
        {"no workspace", false, ShellView::workspace("Could not reach it."), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        app_state(shell).site_in_front.replace(c.site_in_front);
        app_state(shell).shell_view.replace(c.shell_view);
        set_workspace_url(c.workspace);
        EXPECT_EQ(workspace_to_retry(shell), c.retried) << c.what;
    }
}

// ---- what recovery shows ------------------------------------------------------------------

class Recovery : public Watchdog {
protected:
    Recovery() { set_workspace_url("https://ws.example"); }

    std::vector<nlohmann::json> routes() const {
        std::vector<nlohmann::json> out;
        for (const auto& payload : events("shell://route")) {
            out.push_back(nlohmann::json::parse(payload));
        }
        return out;
    }
    int focus_requests() const {
        const auto window = host.window(MAIN_WINDOW);
        return window ? window->focus_requests : 0;
    }
};

TEST_F(Recovery, a_failed_check_shows_its_reason_on_the_connect_page) {
    const std::string reason = "Could not reach https://ws.example. Check the address and your network.";
    apply_workspace_health(main_window_host(host, shell), shell, make_error(reason));

    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::workspace(reason));
    ASSERT_EQ(routes().size(), 1u);
    EXPECT_EQ(routes()[0], (nlohmann::json{{"route", "workspace"}, {"reason", reason}}));
    EXPECT_FALSE(app_state(shell).site_in_front.get());
    EXPECT_EQ(focus_requests(), 0) << "recovery never focuses the window";
}

TEST_F(Recovery, a_failed_check_after_a_page_loaded_changes_nothing) {
    open_site_view();
    app_state(shell).site_in_front.replace(true);
    app_state(shell).site_loaded.replace(true);
    app_state(shell).site_confirmed.replace(true);  // the workspace answered while it loaded
    const auto journal = host.journal().size();

    apply_workspace_health(main_window_host(host, shell), shell,
                           make_error("Could not reach https://ws.example. Check the address and your network."));

    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::workspace());
    EXPECT_TRUE(app_state(shell).site_in_front.get());
    EXPECT_TRUE(routes().empty());
    EXPECT_EQ(host.journal().size(), journal);
}

TEST_F(Recovery, a_successful_check_drops_the_reason_and_brings_the_site_forward) {
    app_state(shell).shell_view.replace(ShellView::workspace("Could not reach it."));

    apply_workspace_health(main_window_host(host, shell), shell, Result<void>());

    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::workspace());
    ASSERT_EQ(routes().size(), 1u);
    EXPECT_EQ(routes()[0], (nlohmann::json{{"route", "workspace"}, {"reason", nullptr}}));
    EXPECT_TRUE(app_state(shell).site_in_front.get());
    const auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site);
    EXPECT_TRUE(site->visible);
    EXPECT_EQ(focus_requests(), 0) << "recovery never focuses the window";
}

TEST_F(Recovery, a_successful_check_reloads_a_site_view_that_has_not_loaded) {
    open_site_view();
    app_state(shell).site_loaded.replace(false);
    app_state(shell).shell_view.replace(ShellView::workspace("Could not reach it."));

    apply_workspace_health(main_window_host(host, shell), shell, Result<void>());

    const auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->navigations, std::vector<std::string>{"https://ws.example"});
}

// A redirect that leaves the workspace page for a blank page: with the site in front and no
// error shown, only the watchdog brings the workspace back.
TEST_F(Recovery, a_tick_brings_back_a_site_view_left_off_the_workspace) {
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/");
    watchdog.tick();
    EXPECT_TRUE(host.view(SITE_VIEW)->navigations.empty());

    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "about:blank");
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "about:blank");
    EXPECT_FALSE(app_state(shell).site_loaded.get());
    watchdog.tick();
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example"});
}

// A load of a workspace address that fails, or hangs (a redirect the engine would not follow
// stops the page and never ends), leaves a page that only a reload brings back, though its
// address is still the workspace's. One that ends in a download leaves the page as it was.
TEST_F(Recovery, a_tick_brings_back_a_site_view_whose_last_load_failed_or_hung) {
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/");
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "https://ws.example/redirect?to=file:///etc/passwd");
    // A load still on its way counts as nothing yet.
    watchdog.tick();
    EXPECT_TRUE(host.view(SITE_VIEW)->navigations.empty());

    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Failed, "https://ws.example/redirect?to=file:///etc/passwd");
    EXPECT_FALSE(app_state(shell).site_loaded.get());
    watchdog.tick();
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example"});

    // The reload that follows loads the workspace again: nothing more to do.
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "https://ws.example");
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/");
    watchdog.tick();
    EXPECT_EQ(host.view(SITE_VIEW)->navigations.size(), 1u);
    EXPECT_TRUE(app_state(shell).site_loaded.get());
}

// The program starts while the server is down and the browser's cache still holds the page's
// HTML: the view finishes a load of it, though its scripts never ran. That page is no page of
// the workspace, whichever comes first: the failed check or the cached page.
TEST_F(Recovery, a_page_loaded_before_the_workspace_ever_answered_is_loaded_anew_when_it_comes_back) {
    const std::string reason = "Could not reach https://ws.example. Check the address and your network.";
    for (const bool check_first : {true, false}) {
        SCOPED_TRACE(check_first ? "the check fails first" : "the cached page comes first");
        testing::SessionHost fresh;
        fresh.set_workspace_url("https://ws.example");
        auto& app = fresh.host;
        ASSERT_TRUE(show_site_view(main_window_host(app, fresh.shell), fresh.shell));
        const auto cached = [&] {
            app.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "https://ws.example/");
            app.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/");
        };
        if (check_first) {
            apply_workspace_health(main_window_host(app, fresh.shell), fresh.shell, make_error(reason));
            cached();
        } else {
            cached();
            apply_workspace_health(main_window_host(app, fresh.shell), fresh.shell, make_error(reason));
        }
        EXPECT_EQ(app_state(fresh.shell).shell_view.get(), ShellView::workspace(reason));
        EXPECT_FALSE(app_state(fresh.shell).site_in_front.get()) << "the dead page stays in front";
        // Still down on the next tick: still shown.
        cached();
        apply_workspace_health(main_window_host(app, fresh.shell), fresh.shell, make_error(reason));
        EXPECT_EQ(app_state(fresh.shell).shell_view.get(), ShellView::workspace(reason));

        // The server is back: the page comes anew from it and to the front.
        apply_workspace_health(main_window_host(app, fresh.shell), fresh.shell, Result<void>());
        EXPECT_EQ(app_state(fresh.shell).shell_view.get(), ShellView::workspace());
        EXPECT_EQ(app.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example"});
        EXPECT_TRUE(app_state(fresh.shell).site_in_front.get());

        // From now on the page is the workspace's: a failed check leaves it alone.
        app.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/");
        apply_workspace_health(main_window_host(app, fresh.shell), fresh.shell, make_error(reason));
        EXPECT_EQ(app_state(fresh.shell).shell_view.get(), ShellView::workspace());
        EXPECT_TRUE(app_state(fresh.shell).site_in_front.get());
    }
}

TEST_F(Recovery, a_successful_check_with_no_error_shown_does_nothing) {
    const auto journal = host.journal().size();
    apply_workspace_health(main_window_host(host, shell), shell, Result<void>());
    EXPECT_TRUE(routes().empty());
    EXPECT_FALSE(host.has_view(SITE_VIEW));
    EXPECT_EQ(host.journal().size(), journal);
}

TEST_F(Recovery, a_site_view_that_cannot_be_shown_is_reported) {
    app_state(shell).shell_view.replace(ShellView::workspace("Could not reach it."));
    host.fail("create_window", "no display");

    ::testing::internal::CaptureStderr();
    apply_workspace_health(main_window_host(host, shell), shell, Result<void>());
    const std::string printed = ::testing::internal::GetCapturedStderr();

    // One line, with the window operation's own error after the prefix.
    EXPECT_EQ(printed.rfind("[kestrova] could not show the workspace: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("no display"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
}

}  // namespace
}  // namespace kestrova
