#pragma once

// The one handler of page commands: a table from the command names to their bodies. For
// each call it reads the arguments by key in the table's order (the first that cannot be
// read rejects the call and the body never runs), checks the calling view against the
// command's guard, runs the body, and answers the page with the body's JSON result or its
// error text. Sync bodies run on the main thread inside the call; async bodies run as
// detached tasks on the task runtime. A body that waits on the user answers Later: the rest of
// it runs as a task of its own once the user has answered.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/acl.h"
#include "host/credential_store.h"
#include "host/dialogs.h"
#include "host/global_shortcut.h"
#include "host/host.h"
#include "host/ipc.h"
#include "host/launch_at_login.h"
#include "host/opener.h"
#include "host/process_launcher.h"
#include "host/services.h"
#include "host/theme.h"
#include "host/tray.h"
#include "src/commands/later.h"
#include "src/commands/permissions.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "support/json/json.h"
#include "support/result.h"

namespace kestrova {

enum class CommandKind { Sync, Async };
enum class CommandGuard { Local, Bridge };

// What the table's rows hand their bodies from: the main window's part of the host and the
// desktop services, each looked up at the call. The start-up wiring makes it.
struct DispatcherHost {
    MainWindowHost main_window;
    const host::Services& services;
};

// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);

// One page argument: its wire key and how its value is read. A reader fails with the JSON
// reader's message ("invalid type: integer `5`, expected a string").
template <typename T>
struct Arg {
    std::string_view key;
    Result<T> (*read)(const nlohmann::json& value);
};

Arg<std::string> string_arg(std::string_view key);
Arg<bool> bool_arg(std::string_view key);
Arg<std::vector<std::string>> string_list_arg(std::string_view key);
// Any JSON value; its shape is the body's business.
Arg<nlohmann::json> value_arg(std::string_view key);

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    CommandGuard guard;
    std::vector<std::string_view> keys;  // the page's argument keys, in reading order
    // Reads the arguments, checks the guard and runs the body. Never throws.
    std::function<Later<host::InvokeOutcome>(const DispatcherHost& host, Shell& shell,
                                             const host::InvokeRequest& request)>
        run;
};

// Every command, in a fixed order.
const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive match.
const CommandSpec* find_command(std::string_view name);
// The rows the workspace page may call (the Bridge guard), in table order.
std::vector<std::string_view> bridge_commands();

// The host's command handler. Main thread. False when no command has the request's name
// (the host then answers "Command {} not found"); otherwise the call is answered, now for a
// sync command or later from the task runtime for an async one.
bool invoke_handler(const DispatcherHost& host, Shell& shell, host::InvokeRequest request, host::Responder responder);

// Runs one row for one call. A library exception that escapes a body still answers the
// call ("{command} failed: {what}"), so a page's promise never hangs.
Later<host::InvokeOutcome> run_command(const CommandSpec& spec, const DispatcherHost& host, Shell& shell,
                                       const host::InvokeRequest& request);

// ---- building table rows ---------------------------------------------------------------

// What one call has to hand a body besides the page's arguments.
struct CallInputs {
    const DispatcherHost& host;
    Shell& shell;
    const host::CallingView& view;
    AppState* state;  // set when the row hands AppState
};

// What a row hands its body, one name per leading parameter of the body, in its order. Bodies
// without the view leave the view check to the row's guard.
namespace in {

struct Shell {
    static kestrova::Shell& from(const CallInputs& call) { return call.shell; }
};
struct View {
    static const host::CallingView& from(const CallInputs& call) { return call.view; }
};
// Looked up before the arguments are read: without it the call is refused.
struct State {
    static AppState& from(const CallInputs& call) { return *call.state; }
};
struct MainWindow {
    static const MainWindowHost& from(const CallInputs& call) { return call.host.main_window; }
};
struct Windows {
    static host::Windows& from(const CallInputs& call) { return call.host.main_window.windows; }
};
struct Pages {
    static host::PageBridge& from(const CallInputs& call) { return call.host.main_window.pages; }
};
struct Palette {
    static PaletteHost from(const CallInputs& call) { return palette_host(call.host.main_window, call.host.services); }
};
// One of the desktop services, by its member in the host's record.
template <auto Member>
struct Service {
    static auto& from(const CallInputs& call) { return *(call.host.services.*Member); }
};
using Credentials = Service<&host::Services::credentials>;
using Dialogs = Service<&host::Services::dialogs>;
using Theme = Service<&host::Services::theme>;
using Shortcuts = Service<&host::Services::shortcuts>;
using Tray = Service<&host::Services::tray>;
using LaunchAtLogin = Service<&host::Services::launch_at_login>;
using Opener = Service<&host::Services::opener>;
using Launcher = Service<&host::Services::launcher>;

}  // namespace in

namespace dispatch_detail {

Result<void> check_guard(CommandGuard guard, const host::CallingView& caller);

host::InvokeOutcome outcome(Result<nlohmann::json> result);
host::InvokeOutcome outcome(Result<nlohmann::ordered_json> result);
host::InvokeOutcome outcome(Result<void> result);
host::InvokeOutcome outcome(Result<json::Text> result);

// An answer that comes later comes as the page receives it.
template <typename R>
Later<host::InvokeOutcome> outcome(Later<R> later) {
    if (later.ready()) {
        return outcome(std::move(later.value()));
    }
    using Out = Later<host::InvokeOutcome>;
    return Out::waiting([wait = later.take_wait()](Out::Resume resume) {
        wait([resume = std::move(resume)](typename Later<R>::Rest rest) {
            resume([rest = std::move(rest)] { return outcome(rest()); });
        });
    });
}

// Reads one argument into `out`; on failure leaves the rejection text in `error`.
template <typename T>
bool read_arg(std::string_view command, const host::InvokeRequest& request, const Arg<T>& arg, std::optional<T>& out,
              std::string& error) {
    if (request.bytes_payload) {
        error = host::invalid_args_refusal(arg.key, command, bytes_payload(command, arg.key));
        return false;
    }
    // Arguments that are not an object carry no keys at all.
    const auto found = request.args.is_object() ? request.args.find(arg.key) : request.args.end();
    if (!request.args.is_object() || found == request.args.end()) {
        error = host::invalid_args_refusal(arg.key, command, missing_key(command, arg.key));
        return false;
    }
    auto value = arg.read(*found);
    if (!value) {
        error = host::invalid_args_refusal(arg.key, command, value.error());
        return false;
    }
    out.emplace(std::move(*value));
    return true;
}

}  // namespace dispatch_detail

// One row of the table. `body` takes what `Inputs` name, in that order, then one value per
// argument, and returns Result<nlohmann::json>, Result<nlohmann::ordered_json> (records that
// keep their member order), Result<json::Text> (a large result already written) or
// Result<void> (null), or one of them Later.
template <typename... Inputs, typename Body, typename... T>
CommandSpec command(std::string_view name, CommandKind kind, CommandGuard guard, Body body, Arg<T>... args) {
    auto run = [name, guard, body, arg_list = std::make_tuple(args...)](
                   const DispatcherHost& host, Shell& shell,
                   const host::InvokeRequest& request) -> Later<host::InvokeOutcome> {
        constexpr bool with_state = (std::is_same_v<Inputs, in::State> || ...);
        std::shared_ptr<AppState> state;
        if constexpr (with_state) {
            state = shell.state.get();
            if (!state) {
                return host::InvokeOutcome(make_error(host::invalid_args_refusal("state", name, "state not managed")));
            }
        }
        std::tuple<std::optional<T>...> values;
        std::string error;
        const bool all_read = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (dispatch_detail::read_arg(name, request, std::get<I>(arg_list), std::get<I>(values), error) && ...);
        }
        (std::index_sequence_for<T...>{});
        if (!all_read) {
            return host::InvokeOutcome(make_error(error));
        }
        if (auto allowed = dispatch_detail::check_guard(guard, request.view); !allowed) {
            return host::InvokeOutcome(allowed.failure());
        }
        const CallInputs call{host, shell, request.view, state.get()};
        return [&]<std::size_t... I>(std::index_sequence<I...>)->Later<host::InvokeOutcome> {
            return dispatch_detail::outcome(body(Inputs::from(call)..., std::move(*std::get<I>(values))...));
        }
        (std::index_sequence_for<T...>{});
    };
    return CommandSpec{name, kind, guard, {args.key...}, std::move(run)};
}

}  // namespace kestrova
