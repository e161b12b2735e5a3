#include "src/app/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/acl.h"
#include "host/dialogs.h"
#include "host/global_shortcut.h"
#include "host/launch_at_login.h"
#include "host/notifier.h"
#include "host/single_instance.h"
#include "host/url_schemes.h"
#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/core/app_theme.h"
#include "src/core/assets.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/core/task_runtime.h"
#include "src/core/throttle.h"
#include "src/desktop/links.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/shortcut.h"
#include "src/desktop/site_policy.h"
#include "src/desktop/tray.h"
#include "src/desktop/watchdog.h"
#include "src/desktop/windows.h"
#include "support/diagnostics.h"
#include "support/text/utf8.h"

namespace kestrova {

Result<AppContext> build_app_context() {
    if (auto acl = host::Acl::compiled(); !acl) {
        return make_error("permission sets: " + acl.error());
    }
    if (!resolve_local_asset("/index.html")) {
        return make_error("embedded pages: no index.html");
    }
    return AppContext{std::string(PRODUCT_NAME),
                      std::string(APP_VERSION),
                      std::string(APP_IDENTIFIER),
                      {std::string(URL_SCHEME)},
                      &resolve_local_asset};
}

namespace {

struct ContextJob {
    std::function<Result<AppContext>()> build;
    std::optional<Result<AppContext>> result;
};

void* run_context_job(void* raw) {
    auto& job = *static_cast<ContextJob*>(raw);
    job.result.emplace(job.build());
    return nullptr;
}

}  // namespace

Result<Result<AppContext>> build_app_context_on_thread(std::function<Result<AppContext>()> build) {
    const Error no_thread{"unable to create thread with 8MiB stack"};
    ContextJob job{std::move(build), std::nullopt};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return no_thread;
    }
    pthread_t thread;
    const bool created = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK) == 0 &&
                         pthread_create(&thread, &attributes, &run_context_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        return no_thread;
    }
    pthread_setname_np(thread, "context-create");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

StartKind start_kind(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && arguments[1] == host::LOGIN_START_ARGUMENT ? StartKind::AtLogin : StartKind::ByUser;
}

// ---- single instance ---------------------------------------------------------------------

void SecondStartRelay::deliver(host::SecondStart start) {
    // The login entry of a user who is running the program already: it asks for nothing the
    // running copy does not do.
    if (start_kind(start.arguments) == StartKind::AtLogin) {
        return;
    }
    if (m_app == nullptr) {
        m_waiting.push_back(std::move(start));
        return;
    }
    forward(std::move(start));
}

void SecondStartRelay::attach(host::Host& app, Shell& shell) {
    m_app = &app;
    m_shell = &shell;
    for (auto& start : std::exchange(m_waiting, {})) {
        forward(std::move(start));
    }
}

void SecondStartRelay::forward(host::SecondStart start) {
    host::Host* handle = m_app;
    Shell* shell = m_shell;
    // Queued behind the setup step, which a later start may overtake.
    handle->post([handle, shell, later = std::move(start)] {
        on_second_instance(*handle->services().url_schemes, main_window_host(*handle, *shell), *shell, later.arguments,
                           later.working_folder);
    });
}

Result<StartFate> claim_single_instance(host::SingleInstance& service, const StartCommandLine& start,
                                        std::shared_ptr<SecondStartRelay> relay) {
    const host::InstanceClaim claim =
        service.claim(start.arguments, start.working_folder,
                      [relay = std::move(relay)](host::SecondStart later) { relay->deliver(std::move(later)); });
    switch (claim.role) {
    case host::InstanceClaim::Role::Forwarded: return StartFate::HandedOver;
    case host::InstanceClaim::Role::Unanswered:
        return make_error(KESTROVA_PRODUCT_NAME_TEXT " is running already but did not answer: " + claim.detail);
    case host::InstanceClaim::Role::Alone: print_diagnostic("running as a lone copy: %s", claim.detail.c_str()); break;
    case host::InstanceClaim::Role::First: break;
    }
    return StartFate::Continues;
}

// ---- services ----------------------------------------------------------------------------

namespace {

// Later starts reach this copy through on_second_instance; when a copy runs already, this
// start goes to it instead. The program claims before its host exists and only connects the
// relay here; a host built without that claim (tests) claims now.
ServiceRegistration single_instance_service(StartCommandLine start, std::shared_ptr<ClaimedInstance> claimed) {
    return {"single-instance",
            [start = std::move(start), claimed = std::move(claimed)](
                host::Host& app, Shell& shell, const host::Services& services) -> Result<StartFate> {
                if (claimed) {
                    claimed->relay->attach(app, shell);
                    return StartFate::Continues;
                }
                auto relay = std::make_shared<SecondStartRelay>();
                auto fate = claim_single_instance(*services.single_instance, start, relay);
                if (fate && *fate == StartFate::Continues) {
                    relay->attach(app, shell);
                }
                return fate;
            }};
}

// The scheme, and the link this start was given, if any.
ServiceRegistration url_scheme_service(StartCommandLine start) {
    return {"url-scheme",
            [start = std::move(start)](host::Host&, Shell&, const host::Services& services) -> Result<StartFate> {
                std::vector<std::string> arguments;
                for (const auto& argument : start.arguments) {
                    arguments.push_back(text::to_valid_utf8(argument));
                }
                services.url_schemes->configure({std::string(URL_SCHEME)}, arguments);
                return StartFate::Continues;
            }};
}

// The handler goes in now; the setup step registers the saved shortcut.
ServiceRegistration global_shortcut_service() {
    return {"global-shortcut", [](host::Host& app, Shell& shell, const host::Services& services) -> Result<StartFate> {
                Shell* owner = &shell;
                services.shortcuts->set_handler([palette = palette_host(app, shell), owner](
                                                    const host::Shortcut& shortcut, host::ShortcutState state) {
                    on_capture_shortcut(palette, *owner, shortcut, state);
                });
                return StartFate::Continues;
            }};
}

}  // namespace

std::vector<ServiceRegistration> app_services(StartCommandLine start, std::shared_ptr<ClaimedInstance> claimed) {
    return {
        single_instance_service(start, std::move(claimed)),
        url_scheme_service(start),
        global_shortcut_service(),
    };
}

// ---- setup step --------------------------------------------------------------------------

void manage_site_grant(Shell& shell) {
    shell.site_permissions.set(std::make_shared<std::vector<std::string>>(site_grant(bridge_commands()).permissions));
}

SetupSteps default_setup_steps() {
    SetupSteps steps;
    steps.load_config = [](host::Host& app, Shell& shell) {
        // Saves later in the run go through the same store.
        auto store = std::make_shared<ConfigStore>(app);
        shell.config_store.set(store);
        remove_stale_config_temporaries(*store);
        return load_shell_config(*store);
    };
    steps.build_http_client = [] { return http::Client::create(http::ClientOptions{http::HTTP_REQUEST_TIMEOUT}); };
    steps.create_tray = [](host::Host& app, Shell& shell, const std::string& shortcut) {
        return create_tray(*app.services().tray, palette_host(app, shell), shell, shortcut);
    };
    steps.register_capture_shortcut = [](host::Host& app, const std::string& shortcut) {
        register_capture_shortcut(*app.services().shortcuts, shortcut);
    };
    steps.site_watchdog = [](host::Host& app, Shell& shell) {
        site_watchdog(main_window_host(app, shell), *app.services().credentials, shell);
    };
    steps.ensure_palette_window = [](host::Host& app, Shell& shell) {
        return ensure_palette_window(app, app, app, shell);
    };
    steps.register_url_scheme = [](host::Host& app) { return register_url_scheme(*app.services().url_schemes); };
    steps.listen_for_links = [](host::Host& app, Shell& shell) {
        listen_for_links(*app.services().url_schemes, link_host(app, shell), shell);
    };
    steps.start_links = [](host::Host& app) { return start_links(*app.services().url_schemes); };
    steps.dispatch_deep_link = [](host::Host& app, Shell& shell, const std::string& url) {
        dispatch_deep_link(link_host(app, shell), shell, url);
    };
    steps.open_main_window = [](host::Host& app, Shell& shell) {
        return open_main_window(main_window_host(app, shell), shell);
    };
    return steps;
}

namespace {

std::shared_ptr<AppState> manage_app_state(Shell& shell, std::shared_ptr<http::Client> client,
                                           const ShellConfig& config) {
    auto state = std::make_shared<AppState>(std::move(client), config);
    shell.state.set(state);
    manage_site_grant(shell);
    return state;
}

// What a page may ask for in floods goes through throttles; what they hold is carried out
// before the program ends.
void manage_throttles(host::Host& app, Shell& shell, const std::shared_ptr<AppState>& state) {
    auto saves = std::make_shared<ConfigSaveThrottle>(
        [&shell, state] { (void)save_shell_config(config_store(shell), state->config.get()); }, SAVE_THROTTLE_INTERVAL);
    // Neither waits for the main loop, which is gone when the last save is written.
    auto themes = std::make_shared<ThemeThrottle>(
        [&app, state] {
            app.post(
                [&app, state] { app.services().theme->set_app_theme(app_theme_for(state->active_theme_mode.get())); });
        },
        THEME_THROTTLE_INTERVAL);
    shell.saves.set(saves);
    shell.themes.set(themes);
    // Their work reaches the host, which goes before the Shell: what they hold is carried out
    // and their threads end while all of the host still stands.
    app.on_teardown([&shell, saves, themes] {
        themes->flush();
        saves->flush();
        shell.themes.set(nullptr);
        shell.saves.set(nullptr);
    });
}

void apply_saved_theme(host::ThemeService& theme, AppState& state) {
    // Read under the lock, applied after it is released.
    const ThemeMode mode = state.active_theme_mode.get();
    theme.set_app_theme(app_theme_for(mode));
}

void start_site_watchdog(host::Host& app, Shell& shell, const SetupSteps& steps) {
    task_runtime(shell).spawn([&app, &shell, watchdog = steps.site_watchdog] { watchdog(app, shell); });
}

// The steps that make nothing a user sees before the main window: a start that opens it does
// them once it is on its way. Copies, so that work posted to the main loop never refers back to
// the caller's steps.
struct UnseenSteps {
    decltype(SetupSteps::create_tray) create_tray;
    decltype(SetupSteps::ensure_palette_window) ensure_palette_window;
    decltype(SetupSteps::register_url_scheme) register_url_scheme;
};

UnseenSteps unseen_steps(const SetupSteps& steps) {
    return {steps.create_tray, steps.ensure_palette_window, steps.register_url_scheme};
}

// A shortcut or link that comes first makes the palette itself, and a failed registration is
// reported all the same.
void ready_palette_and_scheme(host::Host& app, Shell& shell, const UnseenSteps& steps) {
    (void)steps.ensure_palette_window(app, shell);
    if (auto registered = steps.register_url_scheme(app); !registered) {
        print_diagnostic("could not register kestrova:// handler: %s", registered.error().c_str());
    }
}

void handle_links(host::Host& app, Shell& shell, const SetupSteps& steps) {
    steps.listen_for_links(app, shell);
    if (auto links = steps.start_links(app); links && *links) {
        for (const auto& url : **links) {
            steps.dispatch_deep_link(app, shell, url);
        }
    }
}

// The main window first; the tray, the palette and the scheme registration wait for its first
// page, which they would otherwise hold up (a page that never settles holds them up for a while
// only), then follow on the main loop, where a tray that cannot be made still ends the program.
void open_main_window_first(host::Host& app, Shell& shell, const SetupSteps& steps, const std::string& shortcut) {
    shell.first_load.close();
    if (auto opened = steps.open_main_window(app, shell); !opened) {
        shell.first_load.open();
    }
    (void)task_runtime(shell).after(steps.first_load_wait, [&shell] { shell.first_load.open(); });
    shell.first_load.after([&app, &shell, behind = unseen_steps(steps), shortcut] {
        app.post([&app, &shell, behind, shortcut] {
            if (auto made = behind.create_tray(app, shell, shortcut); !made) {
                host::report_setup_failure(made.error());
                app.quit(1);
                return;
            }
            ready_palette_and_scheme(app, shell, behind);
        });
    });
}

}  // namespace

Result<void> setup_app(host::Host& app, Shell& shell, const SetupSteps& steps, StartKind kind) {
    const ShellConfig config = steps.load_config(app, shell);
    auto client = steps.build_http_client();
    if (!client) {
        return make_error("could not build the HTTP client: " + client.error());
    }
    const auto state = manage_app_state(shell, std::move(*client), config);
    manage_throttles(app, shell, state);
    // The tray is nothing a user sees before the main window either: a start that opens the
    // window makes it once the window is on its way.
    if (kind == StartKind::AtLogin) {
        if (auto made = steps.create_tray(app, shell, config.shortcut); !made) {
            return made;
        }
    }
    steps.register_capture_shortcut(app, config.shortcut);
    apply_saved_theme(*app.services().theme, *state);
    start_site_watchdog(app, shell, steps);
    if (kind == StartKind::AtLogin) {
        ready_palette_and_scheme(app, shell, unseen_steps(steps));
    }
    handle_links(app, shell, steps);
    // A start at login waits in the tray until the user asks for the window.
    if (kind == StartKind::ByUser) {
        open_main_window_first(app, shell, steps, config.shortcut);
    }
    return {};
}

// ---- entry -------------------------------------------------------------------------------

namespace {

Result<std::unique_ptr<host::Host>> build_host(const HostFactory& make_host, const AppContext& context) {
    host::HostConfig config;
    config.application_id = context.identifier;
    config.product_name = context.product_name;
    config.version = context.version;
    config.assets = context.assets;
    return make_host(std::move(config));
}

[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    // Background tasks are detached and never joined: the process ends with the loop, as a
    // worker may be in the middle of a request.
    std::_Exit(status);
}

}  // namespace

int app_main(int argc, char** argv, const HostFactory& make_host, const SingleInstanceFactory& make_single_instance) {
    // Links and the working folder reach the program through the single-instance and
    // URL-scheme services, not as options.
    StartCommandLine start;
    start.arguments.assign(argv, argv + argc);
    std::error_code no_folder;
    start.working_folder = std::filesystem::current_path(no_folder).string();
    const StartKind kind = start_kind(start.arguments);

    const SetupSteps steps = default_setup_steps();

    auto context = build_app_context_on_thread(&build_app_context);
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        end_process(1);
    }
    if (!*context) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     context->error().c_str());
        end_process(101);
    }

    // A later start hands over here, before any display, toolkit or web engine is touched.
    // Kept for the run by the single-instance registration.
    auto claimed = std::make_shared<ClaimedInstance>(
        ClaimedInstance{make_single_instance((*context)->identifier), std::make_shared<SecondStartRelay>()});
    auto fate = claim_single_instance(*claimed->service, start, claimed->relay);
    if (!fate) {
        print_diagnostic("%s", fate.error().c_str());
        end_process(1);
    }
    if (*fate == StartFate::HandedOver) {
        end_process(0);
    }

    // The program's feature state, handed to everything that uses it. Made before the host, so
    // it would outlive it; neither is ever destroyed (see end_process), so the runtime's
    // workers and the host's handlers may hold it for the whole run.
    Shell shell;
    auto built = build_host(make_host, **context);
    if (!built) {
        std::fprintf(stderr, "error while building " KESTROVA_PRODUCT_NAME_TEXT ": %s\n", built.error().c_str());
        end_process(1);
    }
    host::Host& app = **built;
    // The desktop services the backend built; each goes to what uses it.
    const host::Services& desktop = app.services();
    // The builder: services in their order, then the setup step. The command handler is
    // set with them once the host it calls back into exists.
    const std::vector<ServiceRegistration> services = app_services(start, std::move(claimed));
    for (const auto& service : services) {
        auto installed = service.install(app, shell, desktop);
        if (!installed) {
            std::fprintf(stderr, "error while building " KESTROVA_PRODUCT_NAME_TEXT ": %s\n",
                         installed.error().c_str());
            end_process(1);
        }
        if (*installed == StartFate::HandedOver) {
            end_process(0);
        }
    }
    app.set_invoke_handler(
        [commands = dispatcher_host(app, shell), &shell](host::InvokeRequest request, host::Responder responder) {
            return invoke_handler(commands, shell, std::move(request), std::move(responder));
        });
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>());

    const int status =
        app.run([&steps, &shell, kind](host::Host& ready) { return setup_app(ready, shell, steps, kind); });
    // The host is never taken down (see end_process): a save still waiting is written here.
    if (auto saves = shell.saves.get()) {
        saves->flush();
    }
    end_process(status);
}

}  // namespace kestrova
