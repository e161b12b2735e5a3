/*
 * These tests exercise the command dispatcher through a fake host that loads the real capability
 * files. The fixture creates two windows and four views, grants the site view every bridge
 * permission, and routes every invoke to the dispatcher's handler. Parameterised cases show the
 * order of the fences: the host's ACL first, then argument parsing in the table's order, then the
 * command's own view guard. Further tests check whether an answer arrives on the calling thread or
 * from the task runtime, and then drive single command specs directly to see how bodies receive
 * services and arguments and how their results become JSON.
 */
#include "src/commands/dispatcher.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/fake/fake_host.h"
#include "src/app/host_parts.h"
#include "src/core/state.h"
#include "src/core/task_runtime.h"

namespace kestrova {
namespace {

using host::fake::FakeHost;
using nlohmann::json;

// Used both as the site view's page origin and as the origin to which the remote permission grants
// are limited.
constexpr std::string_view WORKSPACE = "https://tasks.example.com";

// An unreadable path is not reported here; it yields an empty string, which is then handed to the
// ACL parser.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only commands whose table row is guarded as Bridge are collected; for example, "report_history"
// becomes "allow-report-history". The list is granted to the site view at WORKSPACE in the
// fixture.
std::vector<std::string> bridge_permissions() {
    std::vector<std::string> out;
    for (const auto& spec : command_table()) {
        if (spec.guard != CommandGuard::Bridge) {
            continue;
        }
        std::string permission = "allow-" + std::string(spec.name);
        // Command names use underscores but permission identifiers use hyphens, so
        // "set_auth_token" becomes "allow-set-auth-token".
        std::replace(permission.begin(), permission.end(), '_', '-');
        out.push_back(permission);
    }
    return out;
}

// The real permission sets plus, when asked, one that lets every command through from views
// the guards refuse, so that the program's own fence can be seen behind the host's.
host::Acl make_acl(bool open_to_every_view) {
    // KESTROVA_SOURCE_DIR is concatenated as a string literal, so the files are read from the
    // source tree.
    const std::string manifest = read_text(KESTROVA_SOURCE_DIR "/capabilities/app-manifest.json");
    const std::string local = read_text(KESTROVA_SOURCE_DIR "/capabilities/local-views.json");
    std::vector<host::CapabilityFile> files{{"app-manifest.json", manifest}, {"local-views.json", local}};
    auto acl = host::Acl::from_files(files);
    // EXPECT rather than ASSERT, since gtest's ASSERT can only return from a void function.
    EXPECT_TRUE(acl) << acl.error();
    if (open_to_every_view) {
        std::vector<std::string> everything;
        // Every command the parsed ACL knows is allowed, so in the open host no call stops at the
        // ACL and the program's own guard is the fence left to observe.
        for (const auto& name : acl->commands()) {
            std::string permission = "allow-" + name;
            std::replace(permission.begin(), permission.end(), '_', '-');
            everything.push_back(permission);
        }
        EXPECT_TRUE(acl->add(host::PermissionSet{"open", {"Shell", "site"}, true, "", everything}));
        EXPECT_TRUE(acl->add(host::PermissionSet{"open-remote", {"site"}, false, std::string(WORKSPACE), everything}));
    }
    return std::move(acl).value();
}

class Dispatcher : public testing::Test {
protected:
    // "Shell" and "shell" are separate labels that share a page. The site view loads WORKSPACE as
    // an external URL. AppState gets no HTTP client and a default config, so workspace commands
    // fail with their own errors.
    explicit Dispatcher(bool open_acl = false) : m_app(make_acl(open_acl)) {
        host::WindowOptions window;
        EXPECT_TRUE(m_app.create_window("main", window));
        EXPECT_TRUE(m_app.create_window("palette", window));
        add_view("shell", "main", host::ViewUrl::local("index.html"));
        // The cases show that both the host ACL and the command guard treat this label as a
        // different, refused view, not as "shell".
        add_view("Shell", "main", host::ViewUrl::local("index.html"));
        add_view("palette", "palette", host::ViewUrl::local("index.html"));
        add_view("site", "main", host::ViewUrl::external(std::string(WORKSPACE) + "/"));
        EXPECT_TRUE(m_app.grant_permissions("site", WORKSPACE, bridge_permissions()));
        m_shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        manage_task_runtime(m_app, m_shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 2}));
        // The handler builds a fresh dispatcher host for each call. It captures `this`, so m_shell
        // must outlive m_app, which the declaration order below ensures.
        m_app.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
            return invoke_handler(dispatcher_host(m_app, m_shell), m_shell, std::move(request), std::move(responder));
        });
    }

    // ASSERT inside a helper returns only from the helper, so the test continues with the view
    // missing.
    void add_view(const std::string& label, const std::string& window, host::ViewUrl url) {
        host::ViewOptions options;
        options.window = window;
        options.url = std::move(url);
        ASSERT_TRUE(m_app.create_view(label, options)) << label;
    }

    // The call's rejection text, or "resolved: <json>".
    std::string answer(const std::shared_ptr<host::fake::FakeCall>& call) {
        // wait blocks until the call settles; an empty result means the responder was dropped
        // without an answer.
        auto outcome = call->wait();
        if (!outcome) {
            return "<no answer>";
        }
        return outcome->has_value() ? "resolved: " + outcome->value() : outcome->error();
    }

    // Declared before the host, so it outlives it.
    Shell m_shell;
    FakeHost m_app;
};

// ---- the three fences, through the host, in their order ----------------------------------

struct RefusalCase {
    // Also used as the generated test's name suffix, so each name must be a valid identifier and
    // unique within its suite.
    const char* name;
    const char* view;
    const char* command;
    json args;
    std::string expected;
};

class Refusals : public Dispatcher, public testing::WithParamInterface<RefusalCase> {
protected:
    Refusals() : Dispatcher(false) {}
};

TEST_P(Refusals, answer_with_the_first_fence_that_refuses) {
    const auto& c = GetParam();
    // Going through m_app.invoke makes the host's ACL apply before the dispatcher sees the call.
    EXPECT_EQ(answer(m_app.invoke(c.view, c.command, c.args)), c.expected);
}

// Cases are grouped by the first fence that refuses them. The array case
// ("arguments_not_an_object") is reported as a missing first key rather than as a wrong type.
// "patch_takes_any_value" passes argument parsing with null and is refused by the body itself. The
// extra-key case reaches the body, which fails with its workspace error.
INSTANTIATE_TEST_SUITE_P(
    Fences, Refusals,
    testing::Values(
        // The host's permission check comes first.
        RefusalCase{"site_calls_a_local_command", "site", "session_info", json::object(),
                    "Command session_info not allowed by ACL"},
        RefusalCase{"site_calls_get_shell_config", "site", "get_shell_config", json::object(),
                    "Command get_shell_config not allowed by ACL"},
        RefusalCase{"case_changed_name", "shell", "Session_info", json::object(),
                    "Command Session_info not allowed by ACL"},
        RefusalCase{"misspelt_name", "palette", "palette_serach", json{{"query", "x"}},
                    "Command palette_serach not allowed by ACL"},
        RefusalCase{"unknown_view_label", "Shell", "desktop_info", json::object(),
                    "Command desktop_info not allowed by ACL"},
        // Then the arguments, in the table's order.
        RefusalCase{"missing_token", "site", "set_auth_token", json::object(),
                    "invalid args `token` for command `set_auth_token`: "
                    "command set_auth_token missing required key token"},
        RefusalCase{"first_bad_argument_wins", "site", "report_theme", json{{"mode", 5}},
                    "invalid args `mode` for command `report_theme`: invalid type: integer `5`, expected a string"},
        RefusalCase{"second_argument_missing", "shell", "report_theme", json{{"mode", "dark"}},
                    "invalid args `dark` for command `report_theme`: "
                    "command report_theme missing required key dark"},
        RefusalCase{"snake_case_key_is_not_the_camel_case_one", "palette", "palette_lists", json{{"board_id", "b1"}},
                    "invalid args `boardId` for command `palette_lists`: "
                    "command palette_lists missing required key boardId"},
        RefusalCase{"null_for_a_string", "palette", "palette_search", json{{"query", nullptr}},
                    "invalid args `query` for command `palette_search`: invalid type: null, expected a string"},
        RefusalCase{"string_for_a_boolean", "shell", "set_launch_at_login", json{{"enabled", "true"}},
                    "invalid args `enabled` for command `set_launch_at_login`: "
                    "invalid type: string \"true\", expected a boolean"},
        RefusalCase{"paths_not_all_strings", "palette", "palette_inspect_paths", json{{"paths", {"/a", 3}}},
                    "invalid args `paths` for command `palette_inspect_paths`: "
                    "invalid type: integer `3`, expected a string"},
        RefusalCase{"paths_not_a_list", "palette", "palette_attach_files", json{{"cardId", "c1"}, {"paths", "/a"}},
                    "invalid args `paths` for command `palette_attach_files`: "
                    "invalid type: string \"/a\", expected a sequence"},
        RefusalCase{"draft_of_the_wrong_shape", "palette", "palette_create_card", json{{"draft", 1.5}},
                    "invalid args `draft` for command `palette_create_card`: "
                    "invalid type: floating point `1.5`, expected struct CardDraft"},
        RefusalCase{"arguments_not_an_object", "site", "report_history", json::array({"en"}),
                    "invalid args `language` for command `report_history`: "
                    "command report_history missing required key language"},
        // Every accepted call reaches its body.
        RefusalCase{"site_bridge_command", "site", "report_history", json{{"language", "en"}}, "resolved: null"},
        RefusalCase{"patch_takes_any_value", "shell", "update_shell_config", json{{"patch", nullptr}},
                    "patch must be an object"},
        RefusalCase{"draft_missing_a_field", "palette", "palette_create_card", json{{"draft", json::object()}},
                    "invalid args `draft` for command `palette_create_card`: missing field `title`"},
        RefusalCase{"extra_keys_are_ignored", "palette", "palette_search", json{{"query", "x"}, {"more", 1}},
                    "No workspace configured"}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands with page arguments refuse a bytes payload and name their first key. shell_state takes
// none, so it answers with the default state, showing the JSON a fresh AppState reports.
TEST_F(Dispatcher, a_bytes_payload_is_refused_for_the_first_argument) {
    EXPECT_EQ(answer(m_app.invoke_bytes("palette", "palette_stash_file")),
              "invalid args `name` for command `palette_stash_file`: command palette_stash_file expected a value "
              "for key name but the IPC call used a bytes payload");
    // A command without page arguments never looks at the payload.
    EXPECT_EQ(answer(m_app.invoke_bytes("shell", "shell_state")),
              R"(resolved: {"theme_mode":"system","view":{"route":"workspace","reason":null},"workspace_url":null})");
}

TEST_F(Dispatcher, an_unknown_name_is_left_to_the_host) {
    // Held by shared_ptr so the copy of the lambda inside the responder and this test see the same
    // flag.
    auto responder_used = std::make_shared<bool>(false);
    host::Responder responder([responder_used](host::InvokeOutcome) { *responder_used = true; });
    // "SIGN_OUT" differs from "sign_out" only in case and matches no row, so the handler returns
    // false and leaves the call for the host to answer.
    EXPECT_FALSE(invoke_handler(dispatcher_host(m_app, m_shell), m_shell,
                                host::InvokeRequest{"SIGN_OUT", json::object(), false, {"shell", "main"}}, responder));
    EXPECT_FALSE(*responder_used);
    EXPECT_FALSE(responder.settled());
}

// With a host that lets every view through, the body's guard is the fence that remains.
class OpenHost : public Dispatcher, public testing::WithParamInterface<RefusalCase> {
protected:
    // true opens the ACL to every command from "Shell" and "site".
    OpenHost() : Dispatcher(true) {}
};

// Even with the ACL open, an unreadable argument is reported before the view guard, as
// "argument_before_guard" shows, while bridge commands still run for the site view.
TEST_P(OpenHost, guard_runs_after_the_arguments) {
    const auto& c = GetParam();
    EXPECT_EQ(answer(m_app.invoke(c.view, c.command, c.args)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, OpenHost,
    testing::Values(
        RefusalCase{"site_local_command", "site", "get_shell_config", json::object(), "not allowed from this view"},
        RefusalCase{"site_async_local_command", "site", "session_info", json::object(), "not allowed from this view"},
        RefusalCase{"capitalised_shell", "Shell", "desktop_info", json::object(), "not allowed from this view"},
        RefusalCase{"capitalised_shell_local", "Shell", "palette_search", json{{"query", "q"}},
                    "not allowed from this view"},
        // An unreadable argument from a refused view is refused for the argument.
        RefusalCase{"argument_before_guard", "site", "palette_lists", json::object(),
                    "invalid args `boardId` for command `palette_lists`: "
                    "command palette_lists missing required key boardId"},
        RefusalCase{"site_bridge_command", "site", "open_capture", json::object(), "resolved: null"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- delivery ------------------------------------------------------------------------------

TEST_F(Dispatcher, sync_commands_are_answered_on_the_main_thread_before_the_call_returns) {
    // The test thread acts as the main thread, so a sync command's outcome is already set when
    // invoke returns, and it was settled on this thread.
    auto call = m_app.invoke("shell", "sign_out");
    ASSERT_TRUE(call->outcome()) << "answered inside the call";
    EXPECT_EQ(call->settled_on(), std::this_thread::get_id());
}

TEST_F(Dispatcher, async_commands_are_answered_from_the_task_runtime) {
    for (const auto& [command, args] : {std::pair{"session_info", json::object()},
                                        // an argument error of an async command is found by its task
                                        std::pair{"validate_workspace", json::object()}}) {
        // validate_workspace is called without its arguments; its refusal still comes from a
        // runtime task, not from the calling thread.
        auto call = m_app.invoke("shell", command, args);
        ASSERT_TRUE(call->wait()) << command;
        EXPECT_NE(call->settled_on(), std::this_thread::get_id()) << command;
    }
}

// ---- table rows with bodies of their own ---------------------------------------------------

struct Recorded {
    std::vector<std::string> seen;
};

// Calls the spec's own run, skipping the host's ACL and invoke handler, as the named view in
// window "main". The outer result is unwrapped with value(); the InvokeOutcome inside holds the
// body's answer or its rejection.
host::InvokeOutcome run(const CommandSpec& spec, host::Host& app, Shell& shell, json args, std::string view = "shell") {
    return spec
        .run(dispatcher_host(app, shell), shell,
             host::InvokeRequest{std::string(spec.name), std::move(args), false, {std::move(view), "main"}})
        .value();
}

TEST_F(Dispatcher, body_gets_what_its_row_names_then_the_arguments_in_order) {
    auto recorded = std::make_shared<Recorded>();
    // The in:: tags are passed first, in the order the template lists them, followed by the parsed
    // arguments in the order of the argument specs, whatever order the JSON keys have.
    auto spec = command<in::Credentials, in::Pages, in::Shell, in::View, in::State>(
        "probe", CommandKind::Sync, CommandGuard::Local,
        [&, recorded](host::CredentialStore& credentials, host::PageBridge& pages, Shell& shell,
                      const host::CallingView& view, AppState& state, std::string a, bool b,
                      std::vector<std::string> c) -> Result<nlohmann::json> {
            EXPECT_EQ(&credentials, m_app.services().credentials.get());
            EXPECT_EQ(&pages, static_cast<host::PageBridge*>(&m_app));
            EXPECT_EQ(&shell, &m_shell);
            EXPECT_EQ(&state, &app_state(shell));
            recorded->seen = {view.label, a, b ? "true" : "false", std::to_string(c.size())};
            return json{{"b", 1}, {"a", 2}};
        },
        string_arg("first"), bool_arg("second"), string_list_arg("third"));
    // keys follow the argument specs' order and are what the error texts name.
    EXPECT_EQ(spec.keys, (std::vector<std::string_view>{"first", "second", "third"}));
    auto outcome = run(spec, m_app, m_shell, json{{"third", {"x", "y"}}, {"second", true}, {"first", "one"}});
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // nlohmann::json stores object keys sorted, so {"b",1},{"a",2} is written as {"a":2,"b":1}.
    EXPECT_EQ(outcome.value(), R"({"a":2,"b":1})") << "assembled objects list keys alphabetically";
    EXPECT_EQ(recorded->seen, (std::vector<std::string>{"shell", "one", "true", "2"}));
}

// Three result shapes are covered: Result<void> is answered as "null", ordered_json keeps its
// insertion order, and an error's text reaches the page unchanged.
TEST_F(Dispatcher, body_results_are_written_as_json) {
    auto nothing = command<in::View>("nothing", CommandKind::Sync, CommandGuard::Local,
                                     [](const host::CallingView&) -> Result<void> { return {}; });
    EXPECT_EQ(run(nothing, m_app, m_shell, json::object()).value_or("<failed>"), "null");

    auto ordered = command<in::View>("ordered", CommandKind::Sync, CommandGuard::Local,
                                     [](const host::CallingView&) -> Result<nlohmann::ordered_json> {
                                         nlohmann::ordered_json record;
                                         record["workspace_url"] = nullptr;
                                         record["shortcut"] = "alt+space";
                                         return record;
                                     });
    EXPECT_EQ(run(ordered, m_app, m_shell, json::object()).value_or("<failed>"),
              R"({"workspace_url":null,"shortcut":"alt+space"})");

    auto failing = command<in::View>(
        "failing", CommandKind::Sync, CommandGuard::Local,
        [](const host::CallingView&) -> Result<nlohmann::json> { return make_error("search failed (502)"); });
    auto outcome = run(failing, m_app, m_shell, json::object());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "search failed (502)");
}

TEST_F(Dispatcher, a_refused_view_never_reaches_the_body) {
    auto ran = std::make_shared<bool>(false);
    auto spec = command<in::View>("guarded", CommandKind::Sync, CommandGuard::Local,
                                  [ran](const host::CallingView&) -> Result<void> {
                                      *ran = true;
                                      return {};
                                  });
    // The "site" view fails the Local guard, so spec.run refuses before the body is called and
    // `ran` stays false.
    auto outcome = run(spec, m_app, m_shell, json::object(), "site");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "not allowed from this view");
    EXPECT_FALSE(*ran);
}

TEST_F(Dispatcher, a_throwing_body_still_answers_the_page) {
    auto throwing =
        command<in::Credentials, in::View>("sign_out", CommandKind::Sync, CommandGuard::Local,
                                           [](host::CredentialStore&, const host::CallingView&) -> Result<void> {
                                               throw std::runtime_error("keyring gone");
                                           });
    // run_command turns an exception thrown by the body into a rejection of the form "<command>
    // failed: <what()>", so the page still gets an answer.
    auto outcome = run_command(throwing, dispatcher_host(m_app, m_shell), m_shell,
                               host::InvokeRequest{"sign_out", json::object(), false, {"shell", "main"}})
                       .value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "sign_out failed: keyring gone");
}

}  // namespace
}  // namespace kestrova
