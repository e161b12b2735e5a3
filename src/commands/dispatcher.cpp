/*
 * Holds the command table and carries each page call through it. invoke_handler finds a row by
 * name and runs it inline (Sync) or as a spawned task (Async). run_command wraps the row so a
 * thrown exception becomes an error answer. answer settles the responder at once when the result
 * is ready; otherwise it starts the wait and, once resumed, spawns the rest as a new task and
 * calls itself on that result. The table is built once on first use, and every later lookup scans
 * it.
 */
#include "src/commands/dispatcher.h"

#include <cstdlib>
#include <exception>

#include "src/commands/helper_commands.h"
#include "src/commands/result_links.h"
#include "src/commands/session.h"
#include "src/commands/settings.h"
#include "src/commands/window_commands.h"
#include "src/commands/workspace.h"
#include "src/palette/attach_files.h"
#include "src/palette/boards.h"
#include "src/palette/create_card.h"
#include "src/palette/file_commands.h"
#include "src/palette/inbox_capture.h"
#include "src/palette/records.h"
#include "src/palette/search.h"
#include "src/palette/stash.h"
#include "support/diagnostics.h"
#include "support/json/read.h"

namespace kestrova {

// For example, missing_key("palette_lists", "boardId") gives "command palette_lists missing
// required key boardId".
std::string missing_key(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string bytes_payload(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return text;
}

namespace {

// These adapters give the JSON readers the plain function-pointer shape Arg stores. read_any_value
// accepts any value and never fails.
Result<std::string> read_string_value(const nlohmann::json& value) { return json::read_string(value); }
Result<bool> read_bool_value(const nlohmann::json& value) { return json::read_bool(value); }
Result<std::vector<std::string>> read_string_list_value(const nlohmann::json& value) {
    return json::read_string_list(value);
}
Result<nlohmann::json> read_any_value(const nlohmann::json& value) { return value; }

// These pair a key with a reader that builds a structured record rather than a plain JSON type.
Arg<CardDraft> card_draft_arg(std::string_view key) { return {key, &read_card_draft}; }
Arg<InboxDraft> inbox_draft_arg(std::string_view key) { return {key, &read_inbox_draft}; }
Arg<SearchResultRef> search_result_ref_arg(std::string_view key) { return {key, &read_search_result_ref}; }

using enum CommandKind;
using enum CommandGuard;

// Rows are pushed in the order that command_table and bridge_commands expose. The 35 reserved
// slots match the 35 rows below. Names must stay unique, because find_command returns the first
// match and a duplicate row would never be reached.
std::vector<CommandSpec> build_command_table() {
    std::vector<CommandSpec> table;
    table.reserve(35);
    // Session.
    table.push_back(command<in::Credentials, in::Shell>("session_info", Async, Local, session_info));
    // Bridge rows are the ones the workspace page may call. bridge_commands yields eight here,
    // starting with this one.
    table.push_back(command<in::Credentials, in::Pages, in::Shell, in::View>("set_auth_token", Async, Bridge,
                                                                             set_auth_token, string_arg("token")));
    table.push_back(command<in::Credentials, in::MainWindow, in::Shell>("sign_out", Sync, Local, sign_out));
    // Workspace choice.
    table.push_back(
        command<in::Shell, in::View>("validate_workspace", Async, Local, validate_workspace, string_arg("url")));
    table.push_back(command<in::Credentials, in::MainWindow, in::Shell, in::View, in::State>(
        "complete_onboarding", Async, Local, complete_onboarding, string_arg("url")));
    table.push_back(command<in::Credentials, in::Dialogs, in::MainWindow, in::Shell, in::View, in::State>(
        "change_workspace", Async, Local, change_workspace, string_arg("url")));
    // Settings.
    table.push_back(command<in::View, in::State>("shell_state", Sync, Local, shell_state));
    table.push_back(command<in::View>("desktop_info", Sync, Bridge, desktop_info));
    // Arguments are read in the listed order: if "mode" is absent, "dark" is never looked at and
    // the rejection names "mode".
    table.push_back(command<in::Theme, in::Pages, in::Shell, in::View, in::State>(
        "report_theme", Sync, Bridge, report_theme, string_arg("mode"), bool_arg("dark")));
    table.push_back(command<in::View>("report_history", Sync, Bridge, report_history, string_arg("language")));
    table.push_back(command<in::Shortcuts, in::Tray, in::Shell, in::View, in::State>(
        "apply_shortcut", Sync, Local, apply_shortcut, string_arg("shortcut")));
    table.push_back(
        command<in::Shortcuts, in::View, in::State>("pause_shortcut", Sync, Local, pause_shortcut, bool_arg("paused")));
    table.push_back(
        command<in::LaunchAtLogin, in::Shell, in::View, in::State>("autostart_state", Sync, Local, autostart_state));
    table.push_back(command<in::LaunchAtLogin, in::Shell, in::View, in::State>(
        "set_launch_at_login", Sync, Local, set_launch_at_login, bool_arg("enabled")));
    table.push_back(command<in::View, in::State>("get_shell_config", Sync, Local, get_shell_config));
    table.push_back(command<in::Shell, in::View, in::State>("update_shell_config", Sync, Local, update_shell_config,
                                                            value_arg("patch")));
    // Windows and the helper.
    table.push_back(command<in::MainWindow, in::Shell, in::View>("open_main", Sync, Bridge, open_main));
    table.push_back(command<in::MainWindow, in::Shell, in::View>("open_settings", Sync, Bridge, open_settings));
    table.push_back(command<in::Palette, in::Shell, in::View>("open_capture", Sync, Bridge, open_capture));
    table.push_back(command<in::View>("open_folder_access_settings", Sync, Bridge, open_folder_access_settings));
    table.push_back(command<in::Windows, in::Shell, in::View>("hide_palette", Sync, Local, hide_palette));
    table.push_back(command<in::Opener>("open_signup", Sync, Local, open_signup));
    table.push_back(command<>("helper_state", Sync, Local, helper_state));
    table.push_back(command<in::Launcher, in::Opener>("helper_open", Sync, Local, helper_open));
    // Palette.
    table.push_back(command<in::Credentials, in::Shell>("palette_boards", Async, Local, palette_boards));
    table.push_back(
        command<in::Credentials, in::Shell>("palette_lists", Async, Local, palette_lists, string_arg("boardId")));
    table.push_back(
        command<in::Credentials, in::Shell>("palette_search", Async, Local, palette_search, string_arg("query")));
    table.push_back(command<in::Credentials, in::Shell>("palette_create_card", Async, Local, palette_create_card,
                                                        card_draft_arg("draft")));
    table.push_back(command<in::Credentials, in::Shell>("palette_capture_inbox", Async, Local, palette_capture_inbox,
                                                        inbox_draft_arg("draft")));
    table.push_back(command<in::Credentials, in::Shell>("palette_attach_files", Async, Local, palette_attach_files,
                                                        string_arg("cardId"), string_list_arg("paths")));
    table.push_back(command<>("palette_read_image", Sync, Local, read_image_preview, string_arg("path")));
    // All three strings must be present, read as name, then mime, then data; the first one missing
    // or not a string rejects the call.
    table.push_back(command<>("palette_stash_file", Sync, Local, palette_stash_file, string_arg("name"),
                              string_arg("mime"), string_arg("data")));
    table.push_back(command<>("palette_inspect_paths", Sync, Local, palette_inspect_paths, string_list_arg("paths")));
    table.push_back(command<in::MainWindow, in::Shell>("open_search_result", Sync, Local, open_search_result,
                                                       search_result_ref_arg("result")));
    table.push_back(
        command<in::Shell>("palette_result_url", Sync, Local, palette_result_url, search_result_ref_arg("result")));
    return table;
}

// Resolves with the written JSON text, or rejects with the error text.
void settle(const host::Responder& responder, host::InvokeOutcome outcome) {
    if (outcome) {
        responder.resolve(std::move(*outcome));
    } else {
        responder.reject(outcome.error());
    }
}

}  // namespace

// Arg keeps only a string_view of the key. The keys must therefore outlive the static table; the
// string literals used here do.
Arg<std::string> string_arg(std::string_view key) { return {key, &read_string_value}; }
Arg<bool> bool_arg(std::string_view key) { return {key, &read_bool_value}; }
Arg<std::vector<std::string>> string_list_arg(std::string_view key) { return {key, &read_string_list_value}; }
Arg<nlohmann::json> value_arg(std::string_view key) { return {key, &read_any_value}; }

namespace dispatch_detail {

// Any guard other than Bridge falls to the local check.
Result<void> check_guard(CommandGuard guard, const host::CallingView& caller) {
    return guard == CommandGuard::Bridge ? check_bridge_caller(caller) : check_local_caller(caller);
}

namespace {

// A command's value as the page receives it, in whichever key order the command chose.
template <typename Value>
host::InvokeOutcome written_outcome(const Result<Value>& result) {
    // A failed body result passes through unchanged. A value that cannot be written also becomes
    // the call's error, not a thrown exception.
    if (!result) {
        return result.failure();
    }
    auto text = json::write(*result);
    if (!text) {
        return text.failure();
    }
    return std::move(*text);
}

}  // namespace

// ordered_json keeps members in insertion order, so the page sees keys as the body added them.
host::InvokeOutcome outcome(Result<nlohmann::json> result) { return written_outcome(result); }

host::InvokeOutcome outcome(Result<nlohmann::ordered_json> result) { return written_outcome(result); }

// Already-written text is passed through as-is, without parsing or writing it again.
host::InvokeOutcome outcome(Result<json::Text> result) {
    if (!result) {
        return result.failure();
    }
    return std::move(result->text);
}

// Success with no value answers the JSON literal null, so the page's promise resolves with null.
host::InvokeOutcome outcome(Result<void> result) {
    if (!result) {
        return result.failure();
    }
    return std::string("null");
}

}  // namespace dispatch_detail

namespace {

// Rethrows only to read the message. For example, a std::runtime_error("disk full") in
// palette_search becomes "palette_search failed: disk full"; a non-standard exception gives just
// "palette_search failed".
host::InvokeOutcome failure_of(std::string_view name, std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& thrown) {
        return make_error(std::string(name) + " failed: " + thrown.what());
    } catch (...) {
        return make_error(std::string(name) + " failed");
    }
}

// Whatever the step throws turns into a ready failure, so callers always get a Later back and
// never an exception.
template <typename Step>
Later<host::InvokeOutcome> guarded(std::string_view name, Step step) {
    try {
        return step();
    } catch (...) {
        return failure_of(name, std::current_exception());
    }
}

// Answers the page now, or once the rest of a waiting body has run as a task of its own.
void answer(const DispatcherHost& host, Shell& shell, const CommandSpec& spec, Later<host::InvokeOutcome> later,
            host::Responder responder) {
    // A ready result is answered here and now, on whichever thread called answer.
    if (later.ready()) {
        settle(responder, std::move(later.value()));
        return;
    }
    // The wait is moved out, so this Later is not used again.
    auto wait = later.take_wait();
    // Only addresses are captured. The row lives in the static table, but the shell must outlive
    // the wait.
    const CommandSpec* row = &spec;
    Shell* owner = &shell;
    try {
        // The resume callback spawns the rest as a task, and the task calls answer again. A rest
        // that returns another waiting Later goes round once more, until a value is ready.
        wait([row, host, owner, responder](Later<host::InvokeOutcome>::Rest rest) {
            // A dialog that goes away as the program ends resumes a body nobody waits for.
            auto runtime = owner->runtime.get();
            if (!runtime) {
                return;
            }
            // guarded wraps the rest too, so an exception thrown after the user answers still
            // rejects the call.
            runtime->spawn([row, host, owner, responder, rest = std::move(rest)] {
                answer(host, *owner, *row, guarded(row->name, [&]() -> Later<host::InvokeOutcome> { return rest(); }),
                       responder);
            });
        });
    } catch (...) {
        // If starting the wait throws, the call is rejected with "{name} failed: ..." instead of
        // being left open.
        settle(responder, failure_of(spec.name, std::current_exception()));
    }
}

}  // namespace

Later<host::InvokeOutcome> run_command(const CommandSpec& spec, const DispatcherHost& host, Shell& shell,
                                       const host::InvokeRequest& request) {
    // spec.run reads the arguments, checks the guard and runs the body; guarded catches anything
    // that escapes from it.
    return guarded(spec.name, [&] { return spec.run(host, shell, request); });
}

const std::vector<CommandSpec>& command_table() {
    // A function-local static is built once, on the first call, even with concurrent callers. The
    // pointers that find_command returns stay valid for the rest of the program.
    static const std::vector<CommandSpec> table = build_command_table();
    return table;
}

const CommandSpec* find_command(std::string_view name) {
    // Linear scan over the table; the first exact match wins.
    for (const auto& spec : command_table()) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

std::vector<std::string_view> bridge_commands() {
    std::vector<std::string_view> names;
    for (const auto& spec : command_table()) {
        if (spec.guard == CommandGuard::Bridge) {
            names.push_back(spec.name);
        }
    }
    return names;
}

// Returns false only for an unknown name, leaving the reply to the host; every known name is
// answered here, now or later.
bool invoke_handler(const DispatcherHost& host, Shell& shell, host::InvokeRequest request, host::Responder responder) {
    const CommandSpec* spec = find_command(request.command);
    if (!spec) {
        return false;
    }
    if (spec->kind == CommandKind::Sync) {
        // A Sync row is run and answered before this returns, unless its body waits on the user.
        answer(host, shell, *spec, run_command(*spec, host, shell, request), std::move(responder));
        return true;
    }
    // Async rows need the task runtime; reaching here without one is a start-up ordering error, so
    // the program aborts.
    auto runtime = shell.runtime.get();
    if (!runtime) {
        print_diagnostic("task runtime used before the application was built");
        std::abort();
    }
    // The task keeps its own copy of what the bodies are handed from.
    runtime->spawn([spec, host, &shell, request = std::move(request), responder = std::move(responder)] {
        answer(host, shell, *spec, run_command(*spec, host, shell, request), responder);
    });
    // Returns true at once; the answer comes from the spawned task.
    return true;
}

}  // namespace kestrova
