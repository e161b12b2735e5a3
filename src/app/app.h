#pragma once

// The program's entry and its one-time setup. app_main configures the host with its
// services, the command handler and the setup step, builds the application context on a
// thread of its own, builds the application and runs the event loop. setup_app runs once on
// the main thread when the loop is ready, before any window exists.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/single_instance.h"
#include "src/core/app_theme.h"
#include "src/core/config.h"
#include "src/core/identity.h"
#include "src/core/shell.h"
#include "src/core/task_runtime.h"
#include "support/http/client.h"
#include "support/result.h"
#include "support/runtime/runtime.h"

namespace kestrova {

// Stack size of the thread that builds the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// What the application is made of besides code: identity, permission sets, embedded pages.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<std::string> url_schemes;
    host::AssetResolver assets;
};

// Checks the generated permission sets and page table and assembles the context.
Result<AppContext> build_app_context();

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Fails with
// "unable to create thread with 8MiB stack" when the thread cannot be made.
Result<Result<AppContext>> build_app_context_on_thread(std::function<Result<AppContext>()> build);

// This start's command line as the system gave it (program path first), and the folder it
// was started in.
struct StartCommandLine {
    std::vector<std::string> arguments;
    std::string working_folder;
};

// A start from the launch-at-login entry (the program path and LOGIN_START_ARGUMENT, nothing
// else) keeps the main window closed; every other start opens it.
enum class StartKind { ByUser, AtLogin };
StartKind start_kind(const std::vector<std::string>& arguments);

// Installing the single-instance service may find a copy of the program running already: this
// start is then handed over to it, and the process ends with status 0.
enum class StartFate { Continues, HandedOver };

// Later starts heard before the host exists wait here until it does; from then on each goes
// to on_second_instance through the main loop. Main thread only.
class SecondStartRelay {
public:
    void deliver(host::SecondStart start);
    void attach(host::Host& app, Shell& shell);

private:
    void forward(host::SecondStart start);

    host::Host* m_app = nullptr;
    Shell* m_shell = nullptr;
    std::vector<host::SecondStart> m_waiting;
};

// Settles this start's place among running copies: HandedOver when a running copy took its
// command line, Continues when this is the first copy (or one that must run alone, which it
// says on standard error). Fails, with the reason, when a copy runs but did not answer: this
// start then ends rather than run as a second copy beside it. Later starts go to `relay`.
Result<StartFate> claim_single_instance(host::SingleInstance& service, const StartCommandLine& start,
                                        std::shared_ptr<SecondStartRelay> relay);

// The single-instance service the program claimed before its host was built, kept by the
// single-instance registration for the run; it then only connects the relay to the host.
struct ClaimedInstance {
    std::shared_ptr<host::SingleInstance> service;
    std::shared_ptr<SecondStartRelay> relay;
};

// A desktop service the host is configured with before the application is built. The
// services the host hands out as they are (dialogs, opener, notifications, launch at login)
// need no registration.
struct ServiceRegistration {
    std::string_view name;
    std::function<Result<StartFate>(host::Host&, Shell&, const host::Services&)> install;
};

// The services that need configuring, in the order they are registered: single instance,
// URL scheme, global shortcut. Without `claimed` (tests) the single-instance registration
// claims itself.
std::vector<ServiceRegistration> app_services(StartCommandLine start = {},
                                              std::shared_ptr<ClaimedInstance> claimed = nullptr);

// The operations the setup step calls, in its order. Each is replaceable so that the order
// and the failure paths can be watched on the in-memory host.
struct SetupSteps {
    // Never fails: problems give the default settings.
    std::function<ShellConfig(host::Host&, Shell&)> load_config;
    std::function<Result<std::shared_ptr<http::Client>>()> build_http_client;
    std::function<Result<void>(host::Host&, Shell&, const std::string& shortcut)> create_tray;
    // Reports its own failures.
    std::function<void(host::Host&, const std::string& shortcut)> register_capture_shortcut;
    // Runs detached on the task runtime and never ends.
    std::function<void(host::Host&, Shell&)> site_watchdog;
    std::function<Result<void>(host::Host&, Shell&)> ensure_palette_window;
    std::function<Result<void>(host::Host&)> register_url_scheme;
    std::function<void(host::Host&, Shell&)> listen_for_links;
    // The links this start was given, in the URL-scheme service's normalised form.
    std::function<Result<std::optional<std::vector<std::string>>>(host::Host&)> start_links;
    std::function<void(host::Host&, Shell&, const std::string& url)> dispatch_deep_link;
    std::function<Result<void>(host::Host&, Shell&)> open_main_window;
    // How long what a start puts off waits at most for the main window's first page.
    std::chrono::milliseconds first_load_wait = FIRST_LOAD_WAIT;
};

SetupSteps default_setup_steps();

// Hands the site view what its page may call: the command table's rows for it.
void manage_site_grant(Shell& shell);

// Main thread, once. Fails only when the HTTP client or the tray cannot be made; the host
// then stops start-up with "Failed to setup app: {}". A start at login ends with the tray,
// the shortcut, the palette and the links ready and the main window not yet open; a start by
// the user opens the main window first and posts the tray, the palette window and the scheme
// registration to the main loop once its first page has loaded or failed (a tray that cannot
// be made then prints the same line and ends the loop with status 1).
Result<void> setup_app(host::Host& app, Shell& shell, const SetupSteps& steps, StartKind kind = StartKind::ByUser);

// Makes the windowing host (the real one in the program); fails when it cannot start.
using HostFactory = std::function<Result<std::unique_ptr<host::Host>>(host::HostConfig)>;
// Makes the single-instance service for an application id. It must need no display: a later
// start hands over before anything of the windowing host is made.
using SingleInstanceFactory = std::function<std::shared_ptr<host::SingleInstance>(const std::string& application_id)>;

// The program's entry. Ends the process with the loop's exit status; never returns.
[[noreturn]] int app_main(int argc, char** argv, const HostFactory& make_host,
                          const SingleInstanceFactory& make_single_instance);

}  // namespace kestrova
