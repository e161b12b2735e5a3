#pragma once

// The program's entry and its one-time setup. app_main configures the host with its
// services, the command handler and the setup step, builds the application context on a
// thread of its own, builds the application and runs the event loop. setup_app runs once on
// the main thread when the loop is ready, before any window exists.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "src/core/config.h"
#include "support/http/client.h"
#include "support/result.h"
#include "support/runtime/runtime.h"

namespace kestrova {

// Application identity.
inline constexpr std::string_view PRODUCT_NAME = "Kestrova";
inline constexpr std::string_view APP_VERSION = "0.1.8";
inline constexpr std::string_view APP_IDENTIFIER = "com.kestrova.desktop";
inline constexpr std::string_view URL_SCHEME = "kestrova";

// Stack size of the thread that builds the application context.
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// The task runtime of the run, kept by the host as managed state and shut down when the
// host starts to go away. Any thread.
void manage_task_runtime(host::Host& app, std::shared_ptr<runtime::Runtime> runtime);
runtime::Runtime& task_runtime(host::Host& app);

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

// A desktop service the host is configured with before the application is built.
struct ServiceRegistration {
    std::string_view name;
    std::function<Result<StartFate>(host::Host&)> install;
};

// The seven services in the order they are registered: single instance, URL scheme,
// dialogs, opener, notifications, launch at login, global shortcut.
std::vector<ServiceRegistration> app_services(StartCommandLine start = {});

// The operations the setup step calls, in its order. Each is replaceable so that the order
// and the failure paths can be watched on the in-memory host.
struct SetupSteps {
    // Never fails: problems give the default settings.
    std::function<ShellConfig(host::Host&)> load_config;
    std::function<Result<std::shared_ptr<http::Client>>()> build_http_client;
    std::function<Result<void>(host::Host&, const std::string& shortcut)> create_tray;
    // Reports its own failures.
    std::function<void(host::Host&, const std::string& shortcut)> register_capture_shortcut;
    // Runs detached on the task runtime and never ends.
    std::function<void(host::Host&)> site_watchdog;
    std::function<Result<void>(host::Host&)> ensure_palette_window;
    std::function<Result<void>(host::Host&)> register_url_scheme;
    std::function<void(host::Host&)> listen_for_links;
    // The links this start was given, in the URL-scheme service's normalised form.
    std::function<Result<std::optional<std::vector<std::string>>>(host::Host&)> start_links;
    std::function<void(host::Host&, const std::string& url)> dispatch_deep_link;
    std::function<Result<void>(host::Host&)> open_main_window;
};

SetupSteps default_setup_steps();

// Main thread, once. Fails only when the HTTP client or the tray cannot be made; the host
// then stops start-up with "Failed to setup app: {}". A start at login ends with the tray,
// the shortcut, the palette and the links ready and the main window not yet open; a start by
// the user opens the main window first and posts the palette window and the scheme
// registration to the main loop behind it.
Result<void> setup_app(host::Host& app, const SetupSteps& steps, StartKind kind = StartKind::ByUser);

// The host's application-wide theme for a theme mode; System follows the desktop.
host::AppTheme app_theme_for(ThemeMode mode);

// Makes the windowing host (the real one in the program); fails when it cannot start.
using HostFactory = std::function<Result<std::unique_ptr<host::Host>>(host::HostConfig)>;

// The program's entry. Ends the process with the loop's exit status; never returns.
[[noreturn]] int app_main(int argc, char** argv, const HostFactory& make_host);

}  // namespace kestrova
