// The workspace commands through the fake host's bridge, against workspaces on loopback that
// answer their health check as a test tells them: each command's steps, the confirmation
// dialog (answered, cancelled, closed, gone), and what each failing step leaves behind.

#include "src/commands/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "src/app/host_parts.h"
#include "src/commands/session.h"
#include "src/core/config.h"
#include "tests/integration/loopback_server.h"
#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

using host::DialogButton;
using host::fake::MemoryCredentialStore;
using nlohmann::json;
using testing::CommandHost;

const std::string TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6InVzcmRlbW8wMDAwMDAxIn0.c2ln";

// A workspace whose health check answers with `status`.
class Workspace {
public:
    Workspace()
        : m_server([this](const std::string& request) {
              const int status = m_status.load();
              if (request.rfind("GET /api/health ", 0) != 0) {
                  return testing::reply(404, "Not Found", "{}");
              }
              return testing::reply(status, status == 200 ? "OK" : "Service Unavailable", R"({"code":200})");
          }) {}

    std::string origin() const { return m_server.origin(); }
    void answer_with(int status) { m_status = status; }
    std::size_t health_checks() const { return m_server.requests().size(); }

private:
    std::atomic<int> m_status{200};
    testing::LoopbackServer m_server;
};

// The origin of a workspace that has come and gone: a closed loopback port.
std::string closed_origin() {
    Workspace gone;
    return gone.origin();
}

std::string unreachable_text(const std::string& origin) {
    return "Could not reach " + origin + ". Check the address and your network.";
}

std::string unhealthy_text(const std::string& origin) {
    return origin + " does not look like a Kestrova workspace (health check returned 503 Service Unavailable).";
}

ShellConfig configured(const std::optional<std::string>& origin) {
    ShellConfig config;
    config.workspace_url = origin;
    config.last_board = "brdlaunch000001";
    config.last_list = "lstlaunchtodo01";
    config.favorite_boards = {"brdlaunch000001"};
    return config;
}

// The configuration after a switch to `origin`: only the three keys change.
ShellConfig switched(const ShellConfig& before, const std::string& origin) {
    ShellConfig after = before;
    after.workspace_url = origin;
    after.last_board.reset();
    after.last_list.reset();
    return after;
}

std::string resolved_config(const ShellConfig& config) { return "resolved: " + *write_shell_config_json(config); }

// Workspace A is configured and its page shown; B is the one asked for.
class WorkspaceCommands : public ::testing::Test {
protected:
    void start(const std::optional<std::string>& current, std::size_t workers = 2) {
        m_before = configured(current);
        m_host = std::make_unique<CommandHost>(m_before, workers);
        if (current) {
            ASSERT_TRUE(show_site_view(main_window_host(m_host->host, m_host->shell), m_host->shell));
            app_state(m_host->shell).site_loaded.replace(true);
        }
        m_host->host.clear_failures();
    }

    CommandHost& app() { return *m_host; }
    std::shared_ptr<host::fake::FakeCall> call(std::string_view command, const std::string& url,
                                               std::string_view view = "shell") {
        return app().host.invoke(view, command, json{{"url", url}});
    }
    std::string answer(std::string_view command, const std::string& url, std::string_view view = "shell") {
        return app().text_of(call(command, url, view));
    }
    // Waits for the dialog, answers it and returns the call's outcome.
    std::string answer_dialog(const std::shared_ptr<host::fake::FakeCall>& pending,
                              std::optional<DialogButton> button) {
        EXPECT_TRUE(app().pump_until([&] { return app().dialogs().open_count() > 0; })) << "no dialog";
        app().dialogs().answer(button);
        return app().text_of(pending);
    }

    std::vector<std::string> journal_of(std::string_view view) const {
        std::vector<std::string> out;
        for (const auto& entry : m_host->host.journal()) {
            if (entry == "close_view " + std::string(view) || entry == "create_view " + std::string(view)) {
                out.push_back(entry);
            }
        }
        return out;
    }
    std::string site_url() const {
        auto site = m_host->host.view(SITE_VIEW);
        return site ? site->options.url.value : "<no site view>";
    }
    // The names of the shell page's events, in order.
    std::vector<std::string> shell_events() const {
        std::vector<std::string> out;
        for (const auto& event : m_host->host.emitted()) {
            if (event.target == std::optional<std::string>("shell")) {
                out.push_back(event.event + " " + event.payload);
            }
        }
        return out;
    }

    Workspace a;
    Workspace b;
    ShellConfig m_before;
    std::unique_ptr<CommandHost> m_host;
};

// ---- validate_workspace -----------------------------------------------------------------

TEST_F(WorkspaceCommands, validate_workspace_gives_the_origin_of_a_healthy_workspace_and_changes_nothing) {
    start(a.origin());
    EXPECT_EQ(answer("validate_workspace", b.origin() + "/board/x?y=1"), "resolved: \"" + b.origin() + "\"");
    // The configured one is checked all the same.
    EXPECT_EQ(answer("validate_workspace", " " + a.origin() + "/ "), "resolved: \"" + a.origin() + "\"");
    EXPECT_EQ(a.health_checks(), 1u);
    EXPECT_EQ(app().config(), m_before);
    EXPECT_EQ(app().saved(), std::nullopt);
    EXPECT_TRUE(shell_events().empty());
}

TEST_F(WorkspaceCommands, validate_workspace_returns_the_normaliser_and_health_texts) {
    start(std::nullopt);
    b.answer_with(503);
    const std::string closed = closed_origin();
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"", "workspace URL is empty"},
        {" \t", "workspace URL is empty"},
        {"ftp://tasks.example", "workspace URL must use http or https"},
        {"https://me:pw@tasks.example", "workspace URL must not contain credentials"},
        {"http://[::1", "workspace URL is not valid"},
        {b.origin(), unhealthy_text(b.origin())},
        {closed, unreachable_text(closed)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer("validate_workspace", c.url), c.expected) << c.url;
    }
    EXPECT_EQ(app().saved(), std::nullopt);
}

// ---- complete_onboarding ----------------------------------------------------------------

TEST_F(WorkspaceCommands, complete_onboarding_to_a_new_workspace_signs_out_of_the_old_one_without_asking) {
    start(a.origin());
    app().store_token(TOKEN);
    EXPECT_EQ(answer("complete_onboarding", b.origin() + "/"), "resolved: null");

    const ShellConfig expected = switched(m_before, b.origin());
    EXPECT_EQ(app().config(), expected);
    EXPECT_EQ(app().saved(), expected);
    EXPECT_EQ(app().stored_token(), std::nullopt);
    EXPECT_TRUE(app().dialogs().asked().empty());
    EXPECT_EQ(shell_events(), (std::vector<std::string>{
                                  R"(desktop://session {"signed_in":false})",
                                  "desktop://config " + *write_shell_config_json(expected),
                                  R"(shell://route {"route":"workspace","reason":null})",
                              }));
    // The old page is gone and a new one shows the new workspace.
    EXPECT_EQ(journal_of(SITE_VIEW),
              (std::vector<std::string>{"create_view site", "close_view site", "create_view site"}));
    EXPECT_EQ(site_url(), b.origin());
    EXPECT_TRUE(app().host.view(SITE_VIEW)->visible);
    EXPECT_TRUE(app().host.window(MAIN_WINDOW)->focused);
}

TEST_F(WorkspaceCommands, complete_onboarding_to_the_configured_workspace_keeps_the_session_and_the_page) {
    start(a.origin());
    app().store_token(TOKEN);
    EXPECT_EQ(answer("complete_onboarding", a.origin() + "/some/path"), "resolved: null");
    EXPECT_EQ(app().stored_token(), TOKEN);
    EXPECT_EQ(app().config(), m_before);
    EXPECT_EQ(app().saved(), m_before) << "saved all the same";
    EXPECT_EQ(journal_of(SITE_VIEW), std::vector<std::string>{"create_view site"});
    EXPECT_EQ(app().events("desktop://session"), std::vector<std::string>{});
    EXPECT_TRUE(app().host.view(SITE_VIEW)->visible);
}

TEST_F(WorkspaceCommands, complete_onboarding_reloads_a_configured_page_that_never_loaded) {
    start(a.origin());
    app_state(app().shell).site_loaded.replace(false);
    EXPECT_EQ(answer("complete_onboarding", a.origin()), "resolved: null");
    EXPECT_EQ(app().host.view(SITE_VIEW)->navigations, std::vector<std::string>{a.origin()});
}

TEST_F(WorkspaceCommands, the_old_workspace_page_cannot_hand_its_token_over_after_the_move) {
    start(a.origin());
    app().store_token(TOKEN);
    ASSERT_EQ(answer("complete_onboarding", b.origin()), "resolved: null");
    // A call the old page made before it was closed, arriving late.
    const auto late = set_auth_token(*app().host.services().credentials, app().host, app().shell,
                                     host::CallingView{"site", "main", a.origin()}, TOKEN);
    ASSERT_TRUE(late) << late.error();
    EXPECT_EQ(app().stored_token(), std::nullopt);
    // The new workspace's own page still can.
    app().host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, b.origin() + "/");
    EXPECT_EQ(app().answer("site", "set_auth_token", json{{"token", TOKEN}}), "resolved: null");
    EXPECT_EQ(app().stored_token(), TOKEN);
}

TEST_F(WorkspaceCommands, complete_onboarding_failures_leave_what_their_step_says) {
    const std::string closed = closed_origin();
    // Unreachable or unhealthy: nothing changed.
    for (const auto& [url, expected] :
         {std::pair{closed, unreachable_text(closed)}, std::pair{b.origin(), unhealthy_text(b.origin())}}) {
        start(a.origin());
        b.answer_with(503);
        app().store_token(TOKEN);
        EXPECT_EQ(answer("complete_onboarding", url), expected);
        EXPECT_EQ(app().config(), m_before);
        EXPECT_EQ(app().saved(), std::nullopt);
        EXPECT_EQ(app().stored_token(), TOKEN);
        EXPECT_EQ(journal_of(SITE_VIEW), std::vector<std::string>{"create_view site"});
        b.answer_with(200);
    }

    // The token cannot be cleared: nothing switched, and the old page is already closed so
    // that it cannot hand the token over again.
    start(a.origin());
    app().store_token(TOKEN);
    app().keyring().fail(MemoryCredentialStore::Operation::Remove,
                         host::CredentialError{host::CredentialFault::Failed, "locked"});
    EXPECT_EQ(answer("complete_onboarding", b.origin()), "could not clear token: locked");
    EXPECT_EQ(app().config(), m_before);
    EXPECT_EQ(app().saved(), std::nullopt);
    EXPECT_EQ(app().stored_token(), TOKEN);
    EXPECT_TRUE(app().events("desktop://session").empty());
    EXPECT_FALSE(app().host.has_view(SITE_VIEW));

    // The save fails: signed out and the old page closed, nothing routed or shown.
    start(a.origin());
    app().store_token(TOKEN);
    app().fail_saves("disk gone");
    EXPECT_EQ(answer("complete_onboarding", b.origin()), "config dir unavailable: disk gone");
    EXPECT_EQ(app().config(), switched(m_before, b.origin()));
    EXPECT_EQ(app().stored_token(), std::nullopt);
    EXPECT_EQ(app().events("desktop://session"), std::vector<std::string>{R"(shell {"signed_in":false})"});
    EXPECT_TRUE(app().events("shell://route").empty());
    EXPECT_FALSE(app().host.has_view(SITE_VIEW));

    // The new site view cannot be made: saved and routed, the window not focused.
    start(a.origin());
    app().host.fail("create_view", "no web process");
    EXPECT_EQ(answer("complete_onboarding", b.origin()), "could not create the site view: no web process");
    EXPECT_EQ(app().saved(), switched(m_before, b.origin()));
    EXPECT_EQ(app().events("shell://route").size(), 1u);
    EXPECT_FALSE(app().host.window(MAIN_WINDOW)->focused);
}

// The old workspace's token, kept by a store that could not clear it, is cleared by the next
// try and never becomes the new workspace's.
TEST_F(WorkspaceCommands, a_token_the_store_could_not_clear_is_cleared_by_the_next_try) {
    start(a.origin());
    app().store_token_for(TOKEN, a.origin());
    app().keyring().fail(MemoryCredentialStore::Operation::Remove,
                         host::CredentialError{host::CredentialFault::Failed, "locked"});
    EXPECT_EQ(answer("complete_onboarding", b.origin()), "could not clear token: locked");
    EXPECT_EQ(app().config().workspace_url, a.origin()) << "memory names the workspace the token belongs to";

    app().keyring().fail(MemoryCredentialStore::Operation::Remove, std::nullopt);
    EXPECT_EQ(answer("complete_onboarding", b.origin()), "resolved: null");
    EXPECT_EQ(app().stored_token(), std::nullopt);
    EXPECT_EQ(app().saved(), switched(m_before, b.origin()));
    EXPECT_EQ(app().events("desktop://session"), std::vector<std::string>{R"(shell {"signed_in":false})"});
}

// Whatever is stored is bound to the workspace whose page stored it, and is nothing to another.
TEST_F(WorkspaceCommands, a_stored_session_belongs_to_the_workspace_whose_page_stored_it) {
    start(a.origin());
    app().host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, a.origin() + "/");
    ASSERT_EQ(app().answer("site", "set_auth_token", json{{"token", TOKEN}}), "resolved: null");
    EXPECT_EQ(app().keyring().origin(TOKEN_SERVICE, TOKEN_ACCOUNT), a.origin());
    // Left behind for A (another copy wrote it, say), it does not stop a move to B nor count as
    // B's session.
    app().set_config(configured(b.origin()));
    EXPECT_EQ(app().answer("shell", "session_info"), R"(resolved: {"signed_in":false})");
    auto pending = call("change_workspace", a.origin());
    EXPECT_NE(answer_dialog(pending, DialogButton::Cancel), sign_out_first_message());
}

// A window opened while the token is being cleared (the tray's "Open Kestrova", a capture
// without a session, a page's open_main) must not keep the old workspace on screen.
TEST_F(WorkspaceCommands, a_window_opened_during_the_switch_shows_the_new_workspace) {
    for (const std::string command : {"complete_onboarding", "change_workspace"}) {
        start(a.origin());
        app().keyring().before_each([this](MemoryCredentialStore::Operation operation) {
            if (operation == MemoryCredentialStore::Operation::Remove) {
                (void)open_main_window(main_window_host(app().host, app().shell), app().shell);
            }
        });
        auto pending = call(command, b.origin());
        const std::string outcome =
            command == "change_workspace" ? answer_dialog(pending, DialogButton::Confirm) : app().text_of(pending);
        app().keyring().before_each(nullptr);
        EXPECT_TRUE(outcome.starts_with("resolved: ")) << command << ": " << outcome;
        EXPECT_EQ(app().config().workspace_url, b.origin()) << command;
        EXPECT_EQ(site_url(), b.origin()) << command;
        EXPECT_TRUE(app().host.view(SITE_VIEW)->visible) << command;
        EXPECT_FALSE(app_state(app().shell).site_loaded.get()) << command;
    }
}

// ---- change_workspace -------------------------------------------------------------------

TEST_F(WorkspaceCommands, change_workspace_asks_then_moves_and_signs_out) {
    start(a.origin());
    auto pending = call("change_workspace", b.origin() + "/ignored/path");
    const ShellConfig expected = switched(m_before, b.origin());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), resolved_config(expected));

    const auto asked = app().dialogs().asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Change workspace");
    EXPECT_EQ(asked[0].message, "Switch this app to " + b.origin() + "?\n\nYou will be signed out of " + a.origin() +
                                    " and its stored session is cleared.");
    EXPECT_EQ(asked[0].confirm, "Change");
    EXPECT_EQ(asked[0].cancel, "Cancel");

    EXPECT_EQ(app().config(), expected);
    EXPECT_EQ(app().saved(), expected);
    EXPECT_EQ(shell_events(), (std::vector<std::string>{
                                  "desktop://config " + *write_shell_config_json(expected),
                                  R"(desktop://session {"signed_in":false})",
                                  R"(shell://route {"route":"workspace","reason":null})",
                              }));
    EXPECT_EQ(journal_of(SITE_VIEW),
              (std::vector<std::string>{"create_view site", "close_view site", "create_view site"}));
    EXPECT_EQ(site_url(), b.origin());
    EXPECT_TRUE(app().host.window(MAIN_WINDOW)->focused);
    EXPECT_EQ(b.health_checks(), 1u);
}

TEST_F(WorkspaceCommands, change_workspace_without_a_workspace_asks_to_connect) {
    start(std::nullopt);
    auto pending = call("change_workspace", b.origin());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), resolved_config(switched(m_before, b.origin())));
    EXPECT_EQ(app().dialogs().asked().at(0).message, "Connect this app to " + b.origin() + "?");
}

TEST_F(WorkspaceCommands, change_workspace_not_confirmed_answers_the_unchanged_settings) {
    for (const auto& button : {std::optional<DialogButton>(DialogButton::Cancel), std::optional<DialogButton>()}) {
        start(a.origin());
        auto pending = call("change_workspace", b.origin());
        EXPECT_EQ(answer_dialog(pending, button), resolved_config(m_before));
        EXPECT_EQ(b.health_checks(), 0u);
        EXPECT_EQ(app().saved(), std::nullopt);
        EXPECT_TRUE(shell_events().empty());
        EXPECT_EQ(journal_of(SITE_VIEW), std::vector<std::string>{"create_view site"});
    }
    // A dialog that goes away without any answer.
    start(a.origin());
    auto pending = call("change_workspace", b.origin());
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() > 0; }));
    app().dialogs().drop();
    EXPECT_EQ(app().text_of(pending), resolved_config(m_before));
}

TEST_F(WorkspaceCommands, change_workspace_refuses_early_without_a_dialog) {
    const std::string closed = closed_origin();
    start(a.origin());
    // The configured workspace: the settings as they are, nothing checked.
    EXPECT_EQ(answer("change_workspace", a.origin() + "/"), resolved_config(m_before));
    EXPECT_EQ(a.health_checks(), 0u);
    // Signed in: refused, even for an address nobody answers at.
    app().store_token(TOKEN);
    EXPECT_EQ(answer("change_workspace", closed), "Sign out first, then connect this computer to another Kestrova.");
    EXPECT_EQ(sign_out_first_message(), "Sign out first, then connect this computer to another Kestrova.");
    // The store cannot be read.
    app().keyring().fail(MemoryCredentialStore::Operation::Get,
                         host::CredentialError{host::CredentialFault::Failed, "locked"});
    EXPECT_EQ(answer("change_workspace", b.origin()), "could not read token: locked");
    EXPECT_EQ(answer("change_workspace", "ftp://x"), "workspace URL must use http or https");
    EXPECT_TRUE(app().dialogs().asked().empty());
    EXPECT_EQ(app().config(), m_before);
    EXPECT_EQ(app().stored_token(), TOKEN);
}

TEST_F(WorkspaceCommands, change_workspace_checks_health_only_once_the_user_confirmed) {
    // Down while the dialog is open, up when the user confirms: the move goes ahead.
    start(a.origin());
    b.answer_with(503);
    auto pending = call("change_workspace", b.origin());
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() > 0; }));
    EXPECT_EQ(b.health_checks(), 0u);
    b.answer_with(200);
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), resolved_config(switched(m_before, b.origin())));

    // Up while the dialog is open, down when the user confirms: nothing changes.
    start(a.origin());
    pending = call("change_workspace", b.origin());
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() > 0; }));
    b.answer_with(503);
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), unhealthy_text(b.origin()));
    EXPECT_EQ(app().config(), m_before);
    EXPECT_EQ(app().saved(), std::nullopt);
    EXPECT_EQ(journal_of(SITE_VIEW), std::vector<std::string>{"create_view site"});
}

TEST_F(WorkspaceCommands, change_workspace_failures_after_the_dialog_leave_what_their_step_says) {
    // The token cannot be cleared: the settings are unchanged; the old page is already gone.
    start(a.origin());
    app().keyring().fail(MemoryCredentialStore::Operation::Remove,
                         host::CredentialError{host::CredentialFault::Unavailable, "no bus"});
    auto pending = call("change_workspace", b.origin());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), "keychain unavailable: no bus");
    EXPECT_EQ(app().config(), m_before);
    EXPECT_FALSE(app().host.has_view(SITE_VIEW));
    EXPECT_TRUE(shell_events().empty());

    // The save fails: the new origin in memory only; no event, no route.
    start(a.origin());
    app().fail_saves("disk gone");
    pending = call("change_workspace", b.origin());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), "config dir unavailable: disk gone");
    EXPECT_EQ(app().config(), switched(m_before, b.origin()));
    EXPECT_TRUE(shell_events().empty());

    // The new site view cannot be made: saved, signed out and routed.
    start(a.origin());
    app().host.fail("create_view", "no web process");
    pending = call("change_workspace", b.origin());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), "could not create the site view: no web process");
    EXPECT_EQ(app().saved(), switched(m_before, b.origin()));
    EXPECT_EQ(app().events("desktop://session").size(), 1u);
    EXPECT_EQ(app().events("shell://route").size(), 1u);
}

TEST_F(WorkspaceCommands, an_open_question_holds_no_worker) {
    // One worker, as on a one-processor machine.
    start(a.origin(), 1);
    auto pending = call("change_workspace", b.origin());
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() > 0; }));
    // While the user thinks, the other tasks go on: an address check, a palette search.
    EXPECT_EQ(answer("validate_workspace", b.origin()), "resolved: \"" + b.origin() + "\"");
    EXPECT_NE(app().answer("palette", "palette_search", json{{"query", "launch"}}), "<no answer>");
    EXPECT_FALSE(pending->outcome().has_value());
    EXPECT_EQ(answer_dialog(pending, DialogButton::Confirm), resolved_config(switched(m_before, b.origin())));

    // A second question open at the same time holds none either.
    start(a.origin(), 1);
    auto first = call("change_workspace", b.origin());
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() == 1; }));
    auto second = call("change_workspace", b.origin() + "/");
    ASSERT_TRUE(app().pump_until([&] { return app().dialogs().open_count() == 2; }));
    EXPECT_EQ(answer("validate_workspace", a.origin()), "resolved: \"" + a.origin() + "\"");
    EXPECT_EQ(answer_dialog(first, DialogButton::Cancel), resolved_config(m_before));
    EXPECT_EQ(answer_dialog(second, DialogButton::Cancel), resolved_config(m_before));
}

TEST_F(WorkspaceCommands, the_workspace_page_cannot_call_any_of_the_three) {
    start(a.origin());
    for (const char* command : {"validate_workspace", "complete_onboarding", "change_workspace"}) {
        EXPECT_EQ(answer(command, b.origin(), "site"), "Command " + std::string(command) + " not allowed by ACL");
    }
    EXPECT_EQ(b.health_checks(), 0u);
    EXPECT_TRUE(app().dialogs().asked().empty());
}

}  // namespace
}  // namespace kestrova
