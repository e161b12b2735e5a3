// The session commands, the health check and workspace recovery against the test workspace:
// the request lines and Authorization forms it logged, the signed-in user's real record,
// and the texts for every way the workspace can fail. Windows are the in-memory host's.

#include "src/commands/session.h"
#include "src/desktop/watchdog.h"

#include "src/app/host_parts.h"
#include "src/core/state.h"
#include "tests/integration/loopback_server.h"
#include "tests/integration/test_workspace.h"
#include "tests/unit/session_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kestrova {
namespace {

using testing::TestWorkspace;

// The origin of a workspace that has come and gone: a closed loopback port.
std::string closed_origin() {
    // Only a free loopback port is wanted here; the destructor sends SIGTERM and waits for the
    // server, so the returned origin names a port whose server has already exited.
    TestWorkspace gone;
    return gone.origin();
}

// One workspace server serves the whole suite, and each test starts from an empty request log, no
// faults and the workspace URL pointed back at that server.
class WorkspaceSessions : public ::testing::Test, public testing::SessionHost {
protected:
    static void SetUpTestSuite() {
        // Started once, since each TestWorkspace spawns a process and may wait up to 60 s for its
        // listening line.
        s_workspace = std::make_unique<TestWorkspace>();
        // A single sign-in token is reused; tests that need a session store it themselves with
        // store_token.
        s_token = s_workspace->sign_in();
        s_closed = closed_origin();
    }
    // Resetting here stops the server process at the end of the suite rather than leaving it to
    // static destruction.
    static void TearDownTestSuite() { s_workspace.reset(); }

    void SetUp() override {
        // Clearing both the log and the faults makes each test's request count start at zero, and
        // no fault from an earlier test applies to the next one.
        s_workspace->clear();
        // Tests that point the workspace at s_closed, a loopback server or nothing rely on this to
        // be pointed back.
        set_workspace_url(s_workspace->origin());
    }

    // Replaces the state's HTTP client with one of a shorter time-out.
    void use_timeout(std::chrono::milliseconds timeout) {
        auto client = http::Client::create(http::ClientOptions{timeout});
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test keeps
        // running with the old client.
        ASSERT_TRUE(client) << client.error();
        // Later commands in this test send through this client; an 800 ms time-out against a 5000
        // ms delayed reply makes the request fail instead of wait.
        app_state(shell).http_client = *client;
    }

    // Runs the host's main loop here until `done` holds, as the desktop's loop would.
    bool pump_until(const std::function<bool()>& done) {
        // A 30 s cap turns a state that never arrives into a false return, so the caller's
        // ASSERT_TRUE fails instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            host.run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more run after `done` holds applies anything posted in the same round before the
        // test reads the state.
        host.run_posted();
        return true;
    }

    // Shared by every test of the suite and set only in SetUpTestSuite.
    static inline std::unique_ptr<TestWorkspace> s_workspace;
    static inline std::string s_token;
    static inline std::string s_closed;
};

// ---- session_info -------------------------------------------------------------------------

TEST_F(WorkspaceSessions, signed_in_info_carries_the_users_record) {
    store_token(s_token);
    const auto info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->at("signed_in"), true);
    const auto& user = info->at("user");
    EXPECT_EQ(user.at("id"), "demouser0000001");
    EXPECT_EQ(user.at("email"), TestWorkspace::DEMO_EMAIL);
    EXPECT_EQ(user.at("name"), "Demo User");
    EXPECT_EQ(user.at("username"), "demo");
    // The record is fetched with a fields list, so any other field on the server's record must not
    // appear.
    EXPECT_FALSE(user.contains("verified")) << "only the asked fields: " << user.dump();

    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u) << logged.dump();
    EXPECT_EQ(logged[0]["method"], "GET");
    EXPECT_EQ(logged[0]["path"], "/api/collections/users/records/demouser0000001");
    // The field list id,name,username,email, with its commas percent-encoded.
    EXPECT_EQ(logged[0]["query"], "fields=id%2Cname%2Cusername%2Cemail");
    EXPECT_EQ(logged[0]["authorization"], s_token) << "the bare token, no scheme word";
    EXPECT_EQ(logged[0]["body_size"], 0);
}

TEST_F(WorkspaceSessions, info_stays_signed_in_with_a_null_user_when_the_record_cannot_be_had) {
    struct Case {
        const char* what;
        std::string kind;
        int status;
    };
    const std::vector<Case> cases = {
        {"404", "status", 404},
        {"401", "status", 401},
        {"503", "status", 503},
        {"unknown status", "status", 599},
        {"body not JSON", "not_json", 0},
        {"empty body", "empty", 0},
        {"connection dropped mid-body", "close", 0},
    };
    store_token(s_token);
    for (const auto& c : cases) {
        s_workspace->clear();
        // The trailing `*` matches any record id, so the fault hits the one user lookup whatever
        // id the token names.
        s_workspace->add_fault("GET", "/api/collections/users/records/*", c.kind, c.status);
        const auto info = session_info(*host.services().credentials, shell);
        ASSERT_TRUE(info) << c.what << ": " << info.error();
        EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})") << c.what;
        // Exactly one logged request per case: a failed lookup is not retried.
        EXPECT_EQ(s_workspace->requests().size(), 1u) << c.what;
    }
}

// A record nested past the reading limit would overflow the stack once written back to the
// page; it counts as a body that is not JSON.
TEST_F(WorkspaceSessions, info_has_a_null_user_when_the_record_is_nested_too_deep) {
    // 100000 opening brackets followed by as many closing ones.
    const std::string deep =
        R"({"id":"demouser0000001","name":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // A LoopbackServer replies with this raw body, which the workspace server could not be made to
    // send; SetUp points the next test back at the workspace.
    testing::LoopbackServer server([&](const std::string&) { return testing::reply(200, "OK", deep); });
    set_workspace_url(server.origin());
    store_token(s_token);
    const auto info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WorkspaceSessions, info_with_a_token_the_workspace_refuses_has_a_null_user) {
    // Right shape, a real user id, a signature the server does not accept.
    const std::string forged = testing::token_with_claims(R"({"id":"demouser0000001","type":"auth"})");
    store_token(forged);
    const auto info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})");
    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["authorization"], forged);
    // The server logged the status it answered with, which must be a refusal.
    EXPECT_GE(logged[0]["status"].get<int>(), 400);
}

TEST_F(WorkspaceSessions, info_makes_no_request_for_an_unusable_token_or_without_a_workspace) {
    // Cases in order: an '=' inside the middle segment, a numeric id, a 41-character id, and a
    // good token with no workspace configured.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"eyJhbGciOiJIUzI1NiJ9.eyJpZCI6ImRlbW91c2VyMDAwMDAwMSJ9=.sig", s_workspace->origin()},
        {testing::token_with_claims(R"({"id":12})"), s_workspace->origin()},
        {testing::token_with_claims(R"({"id":")" + std::string(41, 'a') + R"("})"), s_workspace->origin()},
        {s_token, std::nullopt},
    };
    for (const auto& [token, workspace] : cases) {
        store_token(token);
        set_workspace_url(workspace);
        const auto info = session_info(*host.services().credentials, shell);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})") << token;
    }
    // Checked once after the loop: none of the four cases may reach the server.
    EXPECT_TRUE(s_workspace->requests().empty()) << s_workspace->requests().dump();
}

TEST_F(WorkspaceSessions, info_has_a_null_user_when_the_workspace_is_gone_or_too_slow) {
    store_token(s_token);
    // Nothing answers on this port, so the request fails as it connects.
    set_workspace_url(s_closed);
    auto info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})");

    set_workspace_url(s_workspace->origin());
    use_timeout(std::chrono::milliseconds(800));
    // The 5000 ms delay outlasts the 800 ms client time-out set just above.
    s_workspace->add_fault("GET", "/api/collections/users/records/*", "slow", 0, 5000);
    info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})");
}

// ---- the health check ---------------------------------------------------------------------

TEST_F(WorkspaceSessions, health_check_sends_a_bare_get) {
    ASSERT_TRUE(check_workspace_health(shell, s_workspace->origin()));
    const auto logged = s_workspace->requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["method"], "GET");
    EXPECT_EQ(logged[0]["path"], "/api/health");
    EXPECT_EQ(logged[0]["query"], "");
    // An empty logged authorization means the header was not sent at all.
    EXPECT_EQ(logged[0]["authorization"], "") << "no session goes to the health address";
    EXPECT_EQ(logged[0]["body_size"], 0);
}

TEST_F(WorkspaceSessions, health_check_texts) {
    const std::string origin = s_workspace->origin();
    // Each failing case appends the status code and its reason phrase to this prefix.
    const std::string not_workspace = origin + " does not look like a Kestrova workspace (health check returned ";
    struct Case {
        const char* what;
        std::string kind;
        int status;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"404", "status", 404, not_workspace + "404 Not Found)."},
        {"503", "status", 503, not_workspace + "503 Service Unavailable)."},
        {"unknown status", "status", 599, not_workspace + "599 <unknown status code>)."},
        {"a redirect is not followed", "status", 302, not_workspace + "302 Found)."},
        {"204 is healthy", "empty", 204, std::nullopt},
        {"the body is not read", "not_json", 200, std::nullopt},
    };
    for (const auto& c : cases) {
        s_workspace->clear();
        s_workspace->add_fault("GET", "/api/health", c.kind, c.status);
        const auto health = check_workspace_health(shell, origin);
        if (c.error) {
            ASSERT_FALSE(health) << c.what;
            EXPECT_EQ(health.error(), *c.error) << c.what;
        } else {
            EXPECT_TRUE(health) << c.what << ": " << health.error();
        }
    }
}

TEST_F(WorkspaceSessions, health_check_cannot_reach_a_closed_port_or_a_slow_server) {
    auto health = check_workspace_health(shell, s_closed);
    ASSERT_FALSE(health);
    // A refused connection and a time-out below produce the same text.
    EXPECT_EQ(health.error(), "Could not reach " + s_closed + ". Check the address and your network.");

    use_timeout(std::chrono::milliseconds(800));
    s_workspace->add_fault("GET", "/api/health", "slow", 0, 5000);
    health = check_workspace_health(shell, s_workspace->origin());
    ASSERT_FALSE(health);
    EXPECT_EQ(health.error(), "Could not reach " + s_workspace->origin() + ". Check the address and your network.");
}

// ---- recovery ---------------------------------------------------------------------------

TEST_F(WorkspaceSessions, a_workspace_that_comes_back_is_brought_to_the_front_by_the_next_tick) {
    const std::string origin = s_workspace->origin();
    // The fault is in place before the window opens, so the first health check fails with 503.
    s_workspace->add_fault("GET", "/api/health", "status", 503);
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    const std::string reason =
        origin + " does not look like a Kestrova workspace (health check returned 503 Service Unavailable).";
    // The reason appears only after posted work has run, hence the pumping.
    ASSERT_TRUE(pump_until([&] { return shell_view_reason(shell).has_value(); }));
    EXPECT_EQ(shell_view_reason(shell), reason);
    EXPECT_FALSE(app_state(shell).site_in_front.get());

    // The server answers again: the next tick's recovery brings the workspace forward.
    SiteWatchdog watchdog(main_window_host(host, shell), *host.services().credentials, shell);
    // Removing the 503 fault lets the health check during recovery pass.
    s_workspace->clear();
    watchdog.tick();
    // Recovery runs on a worker, and the view is shown through the main loop.
    ASSERT_TRUE(pump_until([&] {
        const auto site = host.view(SITE_VIEW);
        // Both must hold: the state says the site is in front and the host has the site view
        // shown.
        return app_state(shell).site_in_front.get() && site && site->visible;
    }));
    EXPECT_EQ(shell_view_reason(shell), std::nullopt);
    const auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site);
    EXPECT_TRUE(site->visible);

    // With the site in front the watchdog retries nothing.
    EXPECT_EQ(workspace_to_retry(shell), std::nullopt);
}

TEST_F(WorkspaceSessions, an_unreachable_workspace_shows_why_on_the_connect_page) {
    // Set before the window opens, so the first health check already meets the closed port.
    set_workspace_url(s_closed);
    ASSERT_TRUE(open_main_window(main_window_host(host, shell), shell));
    ASSERT_TRUE(pump_until([&] { return shell_view_reason(shell).has_value(); }));
    EXPECT_EQ(shell_view_reason(shell), "Could not reach " + s_closed + ". Check the address and your network.");
}

}  // namespace
}  // namespace kestrova
