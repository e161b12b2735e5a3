// The session commands against the fake host and an in-memory credential store: what the
// settings page is told, how a handed-over token is stored, replaced or cleared, and what
// signing out does to the store, the page and the windows. Nothing here reaches a server.

#include "src/commands/session.h"
#include "src/core/shell.h"

#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/desktop/page_scripts.h"
#include "tests/unit/session_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrova {
namespace {

using host::CredentialError;
using host::CredentialFault;
using host::fake::MemoryCredentialStore;
using testing::token_with_claims;

const host::CallingView SHELL{"shell", "main"};
constexpr std::string_view WORKSPACE = "https://ws.example";
// The workspace page of the configured workspace, the one page whose token is stored.
const host::CallingView SITE{"site", "main", std::string(WORKSPACE)};

const std::string DEMO_TOKEN = token_with_claims(R"({"id":"usrdemo00000001","type":"auth"})");
const std::string OTHER_TOKEN = token_with_claims(R"({"id":"usrother0000001","type":"auth"})");

// ---- the user id in a token ---------------------------------------------------------------

TEST(TokenUserId, takes_the_id_claim_only_when_it_is_a_record_id) {
    // The header is built apart from token_with_claims so that cases can join it to claims parts
    // that are padded, missing or not JSON, shapes that helper would not produce.
    const std::string header = testing::base64url(R"({"alg":"HS256"})");
    struct Case {
        const char* what;
        std::string token;
        std::optional<std::string> id;
    };
    // Taken together the cases give the rule. The claims part must be unpadded base64url holding a
    // JSON object. Its "id" must be a string of 1 to 40 characters drawn only from ASCII letters,
    // digits, underscore and dash. A header and claims part alone are enough, since the signature
    // is never needed. Anything else gives nullopt rather than an error.
    const std::vector<Case> cases = {
        {"a plain id", DEMO_TOKEN, "usrdemo00000001"},
        {"forty characters", token_with_claims(R"({"id":")" + std::string(40, 'a') + R"("})"), std::string(40, 'a')},
        {"underscore and dash", token_with_claims(R"({"id":"a_b-C9"})"), "a_b-C9"},
        {"two parts only", header + "." + testing::base64url(R"({"id":"abc"})"), "abc"},
        {"no dot", header, std::nullopt},
        {"empty claims", header + "..sig", std::nullopt},
        {"padded claims", header + "." + testing::base64url(R"({"id":"ab"})") + "=.sig", std::nullopt},
        {"claims not JSON", header + "." + testing::base64url("{id:abc}") + ".sig", std::nullopt},
        {"claims an array", token_with_claims(R"(["abc"])"), std::nullopt},
        {"claims a string", token_with_claims(R"("abc")"), std::nullopt},
        {"no id", token_with_claims(R"({"sub":"abc"})"), std::nullopt},
        {"numeric id", token_with_claims(R"({"id":12345})"), std::nullopt},
        {"null id", token_with_claims(R"({"id":null})"), std::nullopt},
        {"empty id", token_with_claims(R"({"id":""})"), std::nullopt},
        {"41 characters", token_with_claims(R"({"id":")" + std::string(41, 'a') + R"("})"), std::nullopt},
        {"id with a path", token_with_claims(R"({"id":"../admins"})"), std::nullopt},
        {"id with a query", token_with_claims(R"({"id":"abc?fields=*"})"), std::nullopt},
        {"id with non-ASCII", token_with_claims(R"({"id":"abc\u00e9"})"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The case name is streamed into the failure message, so a failing row names itself.
        EXPECT_EQ(token_user_id(c.token), c.id) << c.what;
    }
}

// ---- session_info -----------------------------------------------------------------------

class SessionCommands : public ::testing::Test, public testing::SessionHost {};

// With no token stored the answer has no "user" key at all. That tells it apart from the signed-in
// case, where "user" is present but null.
TEST_F(SessionCommands, info_with_nothing_stored_has_no_user_key) {
    const auto info = session_info(*host.services().credentials, shell);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"signed_in":false})");
}

// Each case has a stored token but no user id or workspace to ask with. The command still succeeds
// and reports signed_in true, with user set to null.
TEST_F(SessionCommands, info_gives_a_null_user_when_no_request_can_be_made) {
    struct Case {
        const char* what;
        std::string token;
        std::optional<std::string> workspace;
    };
    // Unreachable addresses: any request attempted would fail rather than pass silently.
    const std::vector<Case> cases = {
        {"claims not base64url", "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6ImFiYyJ9=.sig", "http://127.0.0.1:1"},
        {"numeric id", token_with_claims(R"({"id":7})"), "http://127.0.0.1:1"},
        {"no workspace", DEMO_TOKEN, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both the token and the workspace are set again on every pass, so each case starts from
        // its own state on the same host.
        store_token(c.token);
        set_workspace_url(c.workspace);
        const auto info = session_info(*host.services().credentials, shell);
        ASSERT_TRUE(info) << c.what << ": " << info.error();
        // The dumped text fixes the key order, signed_in before user, as well as the values.
        EXPECT_EQ(info->dump(), R"({"signed_in":true,"user":null})") << c.what;
    }
}

// A failed read is an error here, and the prefix follows the fault kind. Unavailable gives
// "keychain unavailable: " and Failed gives "could not read token: ". set_auth_token instead reads
// a failed read as nothing stored.
TEST_F(SessionCommands, info_fails_with_the_stores_read_error) {
    store_token(DEMO_TOKEN);
    store->fail(MemoryCredentialStore::Operation::Get, CredentialError{CredentialFault::Unavailable, "no bus"});
    auto info = session_info(*host.services().credentials, shell);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "keychain unavailable: no bus");

    // Arming Get again replaces the earlier failure, so the second call sees only the Failed
    // fault.
    store->fail(MemoryCredentialStore::Operation::Get, CredentialError{CredentialFault::Failed, "locked"});
    info = session_info(*host.services().credentials, shell);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "could not read token: locked");
}

// ---- the view guards ----------------------------------------------------------------------

TEST_F(SessionCommands, each_command_refuses_views_it_does_not_serve_and_touches_nothing) {
    store_token(DEMO_TOKEN);
    open_site_view();
    // Calls made while setting up are dropped here, so the empty check at the end counts only
    // calls caused by the refused commands.
    store->clear_calls();
    // Through the command table, whose guard is the only one.
    const auto refusal = [this](std::string_view command, const host::CallingView& view, nlohmann::json args) {
        host::InvokeRequest request;
        request.command = std::string(command);
        request.args = std::move(args);
        request.view = view;
        // The request goes through find_command and run_command, so the view check in the command
        // table decides. The lambda gives "allowed" on success or the refusal text otherwise.
        const auto outcome = run_command(*find_command(command), dispatcher_host(host, shell), shell, request).value();
        return outcome ? std::string("allowed") : outcome.error();
    };
    // The label is matched case-sensitively, and the window name does not stand in for it. "Shell"
    // with a capital is refused, and so is an empty label with window "shell". "site" is not
    // served by these two commands either.
    const host::CallingView strangers[] = {{"site", "main"}, {"Shell", "main"}, {"", "shell"}};
    for (const auto& view : strangers) {
        EXPECT_EQ(refusal("session_info", view, nlohmann::json::object()), "not allowed from this view");
        EXPECT_EQ(refusal("sign_out", view, nlohmann::json::object()), "not allowed from this view");
    }
    const host::CallingView not_bridge[] = {{"Site", "main"}, {"main", "main"}, {"", "site"}};
    for (const auto& view : not_bridge) {
        // The empty token would clear the store if it were accepted. The unchanged stored token
        // below therefore also shows that the refusal came first.
        EXPECT_EQ(refusal("set_auth_token", view, {{"token", ""}}), "not allowed from this view");
    }
    EXPECT_TRUE(store->calls().empty());
    EXPECT_EQ(stored(), DEMO_TOKEN);
    EXPECT_TRUE(site_scripts().empty());
    EXPECT_TRUE(host.emitted().empty());
}

// ---- set_auth_token ---------------------------------------------------------------------

TEST_F(SessionCommands, set_auth_token_stores_replaces_or_clears_and_reports_only_changes) {
    // These are the UTF-8 bytes of two non-ASCII space characters. The trimming they test covers
    // Unicode white space, not only ASCII.
    const std::string ideographic_space = "\xe3\x80\x80";
    const std::string no_break_space = "\xc2\xa0";
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::string given;
        std::optional<std::string> after;
        std::vector<std::string> events;
    };
    // Read together: the given text is trimmed, and an empty result means clear. An event is sent
    // only when the stored state really changes. A same token, even with spaces round it, or a
    // clear of an empty store sends nothing. The payload carries only signed_in.
    const std::vector<Case> cases = {
        {"first token", std::nullopt, DEMO_TOKEN, DEMO_TOKEN, {R"({"signed_in":true})"}},
        {"replaced token", DEMO_TOKEN, OTHER_TOKEN, OTHER_TOKEN, {R"({"signed_in":true})"}},
        {"same token", DEMO_TOKEN, DEMO_TOKEN, DEMO_TOKEN, {}},
        {"same token with spaces", DEMO_TOKEN, "  " + DEMO_TOKEN + "\n", DEMO_TOKEN, {}},
        {"Unicode white space trimmed",
         std::nullopt,
         ideographic_space + DEMO_TOKEN + no_break_space,
         DEMO_TOKEN,
         {R"({"signed_in":true})"}},
        {"empty on empty store", std::nullopt, "", std::nullopt, {}},
        {"white space on empty store", std::nullopt, " \t\r\n", std::nullopt, {}},
        {"white space clears", DEMO_TOKEN, " \t ", std::nullopt, {R"({"signed_in":false})"}},
        {"empty clears", DEMO_TOKEN, "", std::nullopt, {R"({"signed_in":false})"}},
    };
    for (const auto& c : cases) {
        // A fresh host per case keeps the store, the emitted events and the workspace from running
        // from one case into the next.
        testing::SessionHost fresh;
        // SITE's origin equals this URL, which the command needs before it writes anything.
        fresh.set_workspace_url(std::string(WORKSPACE));
        if (c.before) {
            fresh.store_token(*c.before);
        }
        const auto result = set_auth_token(*fresh.host.services().credentials, fresh.host, fresh.shell, SITE, c.given);
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        // On success the command answers with JSON null, whether or not anything changed.
        EXPECT_TRUE(result->is_null()) << c.what;
        EXPECT_EQ(fresh.stored(), c.after) << c.what;
        EXPECT_EQ(fresh.events("desktop://session"), c.events) << c.what;
        // Every session event must name a target, and that target must be "shell"; no event is
        // sent without one.
        for (const auto& event : fresh.host.emitted()) {
            ASSERT_TRUE(event.target) << c.what << ": the session event goes to the shell page only";
            EXPECT_EQ(*event.target, "shell") << c.what;
        }
    }
}

TEST_F(SessionCommands, set_auth_token_refuses_a_malformed_token_before_the_store) {
    store_token(DEMO_TOKEN);
    store->clear_calls();
    // The shapes refused here include a four-part token and a 4096-character text (3 + 4089 + 4)
    // of a form accepted at 1416 characters further down. Also refused are tokens with quote and
    // parenthesis characters, or a no-break space, inside.
    const std::vector<std::string> malformed = {
        "not a token",
        "abc.def.ghi",
        DEMO_TOKEN + ".extra",
        "eyJ" + std::string(4089, 'a') + ".b.c",
        "eyJa.b.c'); alert(1); ('",
        "eyJ\xc2\xa0.b.c",
    };
    for (const auto& token : malformed) {
        // The caller is the shell view, which would otherwise leave the store alone and succeed.
        // Getting the shape error here shows the shape check runs before the caller is looked at.
        const auto result = set_auth_token(*host.services().credentials, host, shell, SHELL, token);
        ASSERT_FALSE(result) << token;
        EXPECT_EQ(result.error(), "token does not look like a session token");
    }
    // The store saw no call at all, not even a read, so a refused token never reaches it.
    EXPECT_TRUE(store->calls().empty());
    EXPECT_EQ(stored(), DEMO_TOKEN);
    EXPECT_TRUE(host.emitted().empty());
}

TEST_F(SessionCommands, set_auth_token_returns_the_stores_errors_without_an_event) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::string given;
        MemoryCredentialStore::Operation failing;
        CredentialError error;
        std::string expected;
    };
    // The error prefix follows the operation and the fault. A refused write gives "could not store
    // token: ", an Unavailable fault gives "keychain unavailable: " on any operation, and a
    // refused removal gives "could not clear token: ".
    const std::vector<Case> cases = {
        {"write refused",
         std::nullopt,
         DEMO_TOKEN,
         MemoryCredentialStore::Operation::Set,
         {CredentialFault::Failed, "locked"},
         "could not store token: locked"},
        {"store gone while writing",
         std::nullopt,
         DEMO_TOKEN,
         MemoryCredentialStore::Operation::Set,
         {CredentialFault::Unavailable, "no bus"},
         "keychain unavailable: no bus"},
        {"clear refused",
         DEMO_TOKEN,
         "",
         MemoryCredentialStore::Operation::Remove,
         {CredentialFault::Failed, "denied"},
         "could not clear token: denied"},
    };
    for (const auto& c : cases) {
        testing::SessionHost fresh;
        fresh.set_workspace_url(std::string(WORKSPACE));
        if (c.before) {
            fresh.store_token(*c.before);
        }
        fresh.store->fail(c.failing, c.error);
        const auto result = set_auth_token(*fresh.host.services().credentials, fresh.host, fresh.shell, SITE, c.given);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
        // The stored value equals what was there before, so a failed write or removal leaves the
        // old state in place.
        EXPECT_EQ(fresh.stored(), c.before) << c.what;
        EXPECT_TRUE(fresh.host.emitted().empty()) << c.what;
    }
}

TEST_F(SessionCommands, set_auth_token_treats_a_failed_read_as_nothing_stored) {
    set_workspace_url(std::string(WORKSPACE));
    store_token(DEMO_TOKEN);
    store->fail(MemoryCredentialStore::Operation::Get, CredentialError{CredentialFault::Failed, "locked"});
    // The read fails, so the command sees an empty store. Handing over the very token already
    // stored then counts as a change, and signed_in true is emitted where a working read would
    // send nothing.
    const auto result = set_auth_token(*host.services().credentials, host, shell, SITE, DEMO_TOKEN);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":true})"});
}

TEST_F(SessionCommands, set_auth_token_hits_the_stores_size_limit_for_a_long_token) {
    // Shaped like a token, but more than the store takes.
    const std::string long_token = "eyJ" + std::string(1400, 'a') + "." + std::string(10, 'b') + ".c";
    set_workspace_url(std::string(WORKSPACE));
    const auto result = set_auth_token(*host.services().credentials, host, shell, SITE, long_token);
    ASSERT_FALSE(result);
    // Only the prefix is fixed. The rest of the message is the store's own detail.
    EXPECT_EQ(result.error().rfind("could not store token: ", 0), 0u) << result.error();
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(host.emitted().empty());
}

TEST_F(SessionCommands, only_the_page_of_the_configured_workspace_changes_the_stored_token) {
    struct Case {
        const char* what;
        host::CallingView caller;
        std::optional<std::string> configured;
        std::string given;
        bool changes;
    };
    // The caller's origin must equal the configured workspace exactly: scheme, host and port. The
    // label must be "site". With no workspace configured, no page qualifies. A refused caller
    // still gets success, only with nothing changed.
    const std::vector<Case> cases = {
        {"the workspace page stores", SITE, std::string(WORKSPACE), DEMO_TOKEN, true},
        {"the workspace page clears", SITE, std::string(WORKSPACE), "", true},
        // After a move to another workspace, the old page's session must not follow.
        {"a page of the previous workspace",
         {"site", "main", "https://old.example"},
         std::string(WORKSPACE),
         DEMO_TOKEN,
         false},
        {"a page of the previous workspace clearing",
         {"site", "main", "https://old.example"},
         std::string(WORKSPACE),
         "",
         false},
        {"another scheme", {"site", "main", "http://ws.example"}, std::string(WORKSPACE), DEMO_TOKEN, false},
        {"another port", {"site", "main", "https://ws.example:8443"}, std::string(WORKSPACE), DEMO_TOKEN, false},
        {"no workspace configured", SITE, std::nullopt, DEMO_TOKEN, false},
        {"a document without an origin", {"site", "main", ""}, std::string(WORKSPACE), DEMO_TOKEN, false},
        {"the shell page", {"shell", "main", ""}, std::string(WORKSPACE), DEMO_TOKEN, false},
        {"the palette page", {"palette", "palette", ""}, std::string(WORKSPACE), "", false},
    };
    for (const auto& c : cases) {
        testing::SessionHost fresh;
        fresh.set_workspace_url(c.configured);
        // Every case starts with OTHER_TOKEN stored, so a call that changes nothing leaves
        // OTHER_TOKEN. A call that stores DEMO_TOKEN is always a real change.
        fresh.store_token(OTHER_TOKEN);
        const auto result =
            set_auth_token(*fresh.host.services().credentials, fresh.host, fresh.shell, c.caller, c.given);
        // Even callers that are not allowed get a successful answer. The command ignores them
        // instead of failing.
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        // For an allowed caller an empty token clears the store, giving nullopt, and any other
        // token replaces it. For any other caller OTHER_TOKEN stays.
        const std::optional<std::string> expected =
            c.changes ? (c.given.empty() ? std::nullopt : std::optional<std::string>(c.given)) : OTHER_TOKEN;
        EXPECT_EQ(fresh.stored(), expected) << c.what;
        // Exactly one session event goes out when the store changed, and none otherwise.
        EXPECT_EQ(fresh.events("desktop://session").size(), c.changes ? 1u : 0u) << c.what;
    }
}

// A store whose calls throw, as a library might: the command reports the job's failure.
class ThrowingStore final : public host::CredentialStore {
public:
    // Each method throws instead of returning an error Result. The test below checks that such a
    // throw inside the store job is caught and turned into an error.
    Result<host::StoredSecret, CredentialError> get(std::string_view, std::string_view) override {
        throw std::runtime_error("bus exploded");
    }
    Result<void, CredentialError> set(std::string_view, std::string_view, std::string_view, std::string_view) override {
        throw std::runtime_error("bus exploded");
    }
    Result<void, CredentialError> remove(std::string_view, std::string_view) override {
        throw std::runtime_error("bus exploded");
    }
};

TEST(SetAuthTokenJob, a_job_that_does_not_complete_is_reported_and_sends_no_event) {
    Shell shell;
    host::fake::FakeHost host;
    ShellConfig config;
    config.workspace_url = std::string(WORKSPACE);
    // The state carries the workspace config, so SITE passes the origin check and the call goes on
    // to the store.
    shell.state.set(std::make_shared<AppState>(nullptr, config));
    host.replace_services().credentials = std::make_shared<ThrowingStore>();
    auto runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{1, 1});
    // The deleter does nothing, so ownership stays with the unique_ptr and the shell holds only a
    // non-owning shared_ptr.
    shell.runtime.set(std::shared_ptr<runtime::Runtime>(runtime.get(), [](runtime::Runtime*) {}));

    const auto result = set_auth_token(*host.services().credentials, host, shell, SITE, DEMO_TOKEN);
    ASSERT_FALSE(result);
    // The error nests three layers: "keychain task failed: ", then "task panicked: ", then the
    // exception's own message. No session event follows.
    EXPECT_EQ(result.error(), "keychain task failed: task panicked: bus exploded");
    EXPECT_TRUE(host.emitted().empty());
}

// ---- sign_out ---------------------------------------------------------------------------

TEST_F(SessionCommands, sign_out_clears_signs_the_page_out_and_shows_it) {
    set_workspace_url("https://ws.example");
    store_token(DEMO_TOKEN);
    open_site_view();

    // main_window_host wraps the fake host for the shell, and the window and view steps of
    // sign_out go through it.
    const auto result = sign_out(*host.services().credentials, main_window_host(host, shell), shell);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(stored(), std::nullopt);
    // The site view is already open, so SIGN_OUT_SCRIPT is evaluated in it exactly once.
    EXPECT_EQ(site_scripts(), std::vector<std::string>{std::string(SIGN_OUT_SCRIPT)});
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":false})"});
    // After signing out, site_in_front is set and the main window is shown and asked for focus.
    // Focus is checked only as at least one request.
    EXPECT_TRUE(app_state(shell).site_in_front.get());
    const auto window = host.window(MAIN_WINDOW);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_GT(window->focus_requests, 0);
}

TEST_F(SessionCommands, sign_out_without_a_site_view_creates_it_at_the_workspace_without_the_script) {
    set_workspace_url("https://ws.example");
    const auto result = sign_out(*host.services().credentials, main_window_host(host, shell), shell);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":false})"});
    // With no site view, sign_out creates one. Its URL starts with the workspace address, which is
    // why only the prefix is checked.
    const auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site) << "the site view is shown after signing out";
    EXPECT_EQ(site->url.rfind("https://ws.example", 0), 0u) << site->url;
    // A freshly created page is not sent the sign-out script.
    EXPECT_TRUE(site->scripts.empty());
}

// With no workspace configured, sign_out still clears the store and sends the event. It just
// creates no site view.
TEST_F(SessionCommands, sign_out_without_a_workspace_still_succeeds) {
    store_token(DEMO_TOKEN);
    const auto result = sign_out(*host.services().credentials, main_window_host(host, shell), shell);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":false})"});
    EXPECT_FALSE(host.has_view(SITE_VIEW));
}

TEST_F(SessionCommands, sign_out_ignores_a_failing_script) {
    set_workspace_url("https://ws.example");
    store_token(DEMO_TOKEN);
    open_site_view();
    // Script evaluation is made to fail. sign_out still succeeds and sends its event, so the
    // script's outcome is not part of the result.
    host.fail("evaluate_script", "page gone");
    const auto result = sign_out(*host.services().credentials, main_window_host(host, shell), shell);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":false})"});
}

TEST_F(SessionCommands, a_failed_clear_leaves_page_event_and_windows_alone) {
    set_workspace_url("https://ws.example");
    store_token(DEMO_TOKEN);
    open_site_view();
    store->fail(MemoryCredentialStore::Operation::Remove, CredentialError{CredentialFault::Failed, "denied"});
    // The journal size is taken after setup. An equal size afterwards shows that no host call
    // follows a failed clear.
    const auto journal_before = host.journal().size();

    const auto result = sign_out(*host.services().credentials, main_window_host(host, shell), shell);
    ASSERT_FALSE(result);
    // Clearing the store comes first in sign_out. When it fails, the error is returned before the
    // script, the event or any window step.
    EXPECT_EQ(result.error(), "could not clear token: denied");
    EXPECT_EQ(stored(), DEMO_TOKEN);
    EXPECT_TRUE(site_scripts().empty());
    EXPECT_TRUE(host.emitted().empty());
    EXPECT_EQ(host.journal().size(), journal_before);
}

// ---- through the page bridge -------------------------------------------------------------

class SessionBridge : public SessionCommands {
protected:
    SessionBridge() {
        // The bridge tests share one host whose configured workspace the site view shows. That
        // makes "site" calls come from the workspace origin.
        set_workspace_url("https://ws.example");
        EXPECT_TRUE(show_site_view(main_window_host(host, shell), shell));
        // The shell page loads only when first shown; here it calls as if it had been.
        EXPECT_TRUE(host.reload_view(SHELL_VIEW));
        // Each invoke goes through the real dispatcher's invoke_handler. The bridge's ACL is
        // therefore applied before any command runs.
        host.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
            return invoke_handler(dispatcher_host(host, shell), shell, std::move(request), std::move(responder));
        });
    }

    // Gives "resolved: " followed by the JSON answer, or the error text, or "<no answer>" when the
    // wait yields nothing. Tests can then compare one string.
    std::string answer(std::string_view view, std::string_view command,
                       nlohmann::json args = nlohmann::json::object()) {
        // wait blocks until the responder has been called for this invoke.
        const auto outcome = host.invoke(view, command, std::move(args))->wait();
        if (!outcome) {
            return "<no answer>";
        }
        return outcome->has_value() ? "resolved: " + outcome->value() : outcome->error();
    }
};

TEST_F(SessionBridge, the_workspace_page_hands_its_token_over_and_nothing_else) {
    EXPECT_EQ(answer("site", "set_auth_token", {{"token", DEMO_TOKEN}}), "resolved: null");
    EXPECT_EQ(stored(), DEMO_TOKEN);
    EXPECT_EQ(events("desktop://session"), std::vector<std::string>{R"({"signed_in":true})"});

    // This refusal comes from the bridge's ACL, whose message differs from the command table's
    // "not allowed from this view". The site page never reaches these two commands.
    EXPECT_EQ(answer("site", "session_info"), "Command session_info not allowed by ACL");
    EXPECT_EQ(answer("site", "sign_out"), "Command sign_out not allowed by ACL");
    EXPECT_EQ(stored(), DEMO_TOKEN);
}

TEST_F(SessionBridge, the_local_pages_reach_all_three_but_only_the_workspace_page_stores_a_token) {
    // Claims without a user id, so no request goes to the (made-up) workspace.
    const std::string anonymous = token_with_claims(R"({"sub":"someone"})");
    // The shell view passes the ACL for set_auth_token, but it is not the workspace page. The call
    // resolves null and stores nothing.
    EXPECT_EQ(answer("shell", "set_auth_token", {{"token", " " + anonymous + " "}}), "resolved: null");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(answer("site", "set_auth_token", {{"token", " " + anonymous + " "}}), "resolved: null");
    // The site call stores the token trimmed of the surrounding spaces.
    EXPECT_EQ(stored(), anonymous);
    EXPECT_EQ(answer("shell", "session_info"), R"(resolved: {"signed_in":true,"user":null})");
    EXPECT_EQ(answer("shell", "sign_out"), "resolved: null");
    EXPECT_EQ(answer("shell", "session_info"), R"(resolved: {"signed_in":false})");
    // The sign-out script ran once in the site view shown by the fixture.
    EXPECT_EQ(site_scripts(), std::vector<std::string>{std::string(SIGN_OUT_SCRIPT)});
}

}  // namespace
}  // namespace kestrova
