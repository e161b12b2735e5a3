/*
 * Tests start-up: setup_app run with SetupSteps whose recording lambdas stand in for the host's
 * work, the host's lifetime against worker tasks, and the start-up pieces around it, namely the
 * context thread, start_kind and the single-instance, URL-scheme and shortcut services. The
 * SetupTest fixture puts a task runtime on a FakeHost and fills the steps with lambdas that append
 * to one mutex-guarded log and capture state at the moment they run, so tests compare the log's
 * order. Work that setup_app posts instead of doing at once runs only when a test calls
 * run_posted, which is how the steps put off behind the main window show up later in the log. The
 * DefaultSetup and later AppServices tests use the real default steps, pointed through
 * XDG_CONFIG_HOME at folders in the temporary directory.
 */
#include "src/app/app.h"
#include "src/core/shell.h"

#include <pthread.h>
#include <stdlib.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "host/credential_store.h"
#include "host/fake/fake_host.h"
#include "kestrova/build_info.h"
#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/core/state.h"
#include "src/desktop/site_policy.h"
#include "src/desktop/windows.h"

namespace kestrova {
namespace {

using host::AppTheme;
using host::fake::FakeHost;

// Steps that write what they were asked into one log, in the order they ran.
class SetupTest : public testing::Test {
protected:
    // The runtime is attached before any step runs; the host starts on the Light theme so the
    // tests can see setup switch it to the saved Dark.
    SetupTest() {
        manage_task_runtime(m_app, m_shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 2}));
        m_app.services().theme->set_app_theme(AppTheme::Light);
        m_config.shortcut = "ctrl+shift+k";
        m_config.theme_mode = ThemeMode::Dark;

        // The watchdog step sends its thread's id through this one-shot channel; the receiver is
        // kept in the fixture so a test can wait on it.
        auto [watchdog_tx, watchdog_rx] = runtime::one_shot<std::thread::id>();
        m_watchdog = std::make_shared<runtime::OneShotReceiver<std::thread::id>>(std::move(watchdog_rx));

        // Returns m_config as it is when the step runs, so tests change m_config before calling
        // setup_app.
        m_steps.load_config = [this](host::Host&, Shell&) {
            record("load_config");
            return m_config;
        };
        // Records whether AppState already exists; a null client counts as success, and
        // m_http_error turns the step into a failure.
        m_steps.build_http_client = [this]() -> Result<std::shared_ptr<http::Client>> {
            record("build_http_client");
            m_state_before_client = m_shell.state.get() != nullptr;
            if (m_http_error) {
                return make_error(*m_http_error);
            }
            return std::shared_ptr<http::Client>();
        };
        // Records the shortcut it was given and whether AppState exists by now; m_tray_error makes
        // it fail.
        m_steps.create_tray = [this](host::Host&, Shell& shell, const std::string& shortcut) -> Result<void> {
            record("create_tray " + shortcut);
            m_state_at_tray = shell.state.get() != nullptr;
            if (m_tray_error) {
                return make_error(*m_tray_error);
            }
            return {};
        };
        m_steps.register_capture_shortcut = [this](host::Host& app, const std::string& shortcut) {
            record("register_capture_shortcut " + shortcut);
            m_theme_at_shortcut = app.services().theme->app_theme();
        };
        // Captures only the sender and records nothing in the log, so the expected logs leave the
        // watchdog out.
        m_steps.site_watchdog = [tx = std::move(watchdog_tx)](host::Host&, Shell&) {
            tx.send(std::this_thread::get_id());
        };
        m_steps.ensure_palette_window = [this](host::Host& app, Shell&) -> Result<void> {
            record("ensure_palette_window");
            m_theme_at_palette = app.services().theme->app_theme();
            return make_error("palette failed");  // dropped without a word
        };
        m_steps.register_url_scheme = [this](host::Host&) -> Result<void> {
            record("register_url_scheme");
            if (m_scheme_error) {
                return make_error(*m_scheme_error);
            }
            return {};
        };
        m_steps.listen_for_links = [this](host::Host&, Shell&) { record("listen_for_links"); };
        // The default value is a success holding no links, so nothing is dispatched unless a test
        // sets links.
        m_steps.start_links = [this](host::Host&) -> Result<std::optional<std::vector<std::string>>> {
            record("start_links");
            return m_start_links;
        };
        m_steps.dispatch_deep_link = [this](host::Host&, Shell&, const std::string& url) {
            record("dispatch_deep_link " + url);
        };
        m_steps.open_main_window = [this](host::Host&, Shell&) -> Result<void> {
            record("open_main_window");
            return make_error("main window failed");  // dropped without a word
        };
    }

    // Steps may run on other threads, so every write to the log takes the mutex.
    void record(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }

    // Hands back a copy, so a caller can compare it while steps go on recording.
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // Declared before the host, so it outlives it.
    Shell m_shell;
    FakeHost m_app;
    ShellConfig m_config;
    SetupSteps m_steps;
    std::optional<std::string> m_http_error;
    std::optional<std::string> m_tray_error;
    std::optional<std::string> m_scheme_error;
    // Starts as a success with an empty optional, meaning the start carried no links.
    Result<std::optional<std::vector<std::string>>> m_start_links{std::optional<std::vector<std::string>>{}};
    std::shared_ptr<runtime::OneShotReceiver<std::thread::id>> m_watchdog;
    // Starts true and is set only by the client step, so a step that never ran fails the check.
    bool m_state_before_client = true;
    bool m_state_at_tray = false;
    // System is neither of the themes the tests expect, so an unset capture fails.
    AppTheme m_theme_at_shortcut = AppTheme::System;
    AppTheme m_theme_at_palette = AppTheme::System;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

// A start by the user: setup_log is taken right after setup_app returns, and run_posted then runs
// the work put off behind the main window.
TEST_F(SetupTest, runs_every_step_in_order) {
    m_start_links = std::optional<std::vector<std::string>>{{"kestrova://capture?title=a", "kestrova://open"}};
    // Stderr is captured to show the palette and main-window errors the steps return are dropped
    // without any output.
    testing::internal::CaptureStderr();
    auto result = setup_app(m_app, m_shell, m_steps);
    const std::vector<std::string> setup_log = log();
    m_app.run_posted();
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();

    EXPECT_EQ(setup_log, (std::vector<std::string>{
                             "load_config",
                             "build_http_client",
                             "register_capture_shortcut ctrl+shift+k",
                             "listen_for_links",
                             "start_links",
                             "dispatch_deep_link kestrova://capture?title=a",
                             "dispatch_deep_link kestrova://open",
                             "open_main_window",
                         }));
    // What no user sees before the main window comes behind it, through the main loop.
    const std::vector<std::string> full_log = log();
    // The entries after the setup snapshot are exactly the three steps put off, in order, run only
    // once the posted work ran.
    EXPECT_EQ(
        std::vector<std::string>(full_log.begin() + static_cast<std::ptrdiff_t>(setup_log.size()), full_log.end()),
        (std::vector<std::string>{"create_tray ctrl+shift+k", "ensure_palette_window", "register_url_scheme"}));
    // AppState exists from step 5 on: after the client, before the tray.
    EXPECT_FALSE(m_state_before_client);
    EXPECT_TRUE(m_state_at_tray);
    // The saved theme is applied after the shortcut and before the palette window exists.
    EXPECT_EQ(m_theme_at_shortcut, AppTheme::Light);
    // Light at the shortcut is the host's starting theme; Dark at the palette is the saved mode,
    // so the theme step falls between the two.
    EXPECT_EQ(m_theme_at_palette, AppTheme::Dark);
    // The watchdog runs detached, off the main thread.
    auto watchdog_thread = m_watchdog->wait();
    ASSERT_TRUE(watchdog_thread);
    EXPECT_NE(*watchdog_thread, std::this_thread::get_id());
    // Ignored failures leave no trace.
    EXPECT_EQ(stderr_text, "");
}

// At login the tray, palette and scheme steps run in line, in order, and open_main_window never
// appears.
TEST_F(SetupTest, a_start_at_login_readies_everything_but_the_main_window) {
    m_start_links = std::optional<std::vector<std::string>>{{"kestrova://capture?title=a"}};
    ASSERT_TRUE(setup_app(m_app, m_shell, m_steps, StartKind::AtLogin));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "load_config",
                         "build_http_client",
                         "create_tray ctrl+shift+k",
                         "register_capture_shortcut ctrl+shift+k",
                         "ensure_palette_window",
                         "register_url_scheme",
                         "listen_for_links",
                         "start_links",
                         "dispatch_deep_link kestrova://capture?title=a",
                     }));
}

// Here the main window opens successfully and the put-off steps wait for the first page or for
// first_load_wait, whichever comes first.
TEST_F(SetupTest, a_start_by_the_user_readies_the_rest_once_the_windows_first_page_has_come) {
    const std::vector<std::string> put_off = {"create_tray ctrl+shift+k", "ensure_palette_window",
                                              "register_url_scheme"};
    // Whether they were made, in their order, after the first `from` entries of the log.
    const auto put_off_done = [&](std::size_t from = 0) {
        // std::search looks for the three entries side by side and in order, starting after the
        // first `from` log entries.
        const auto all = log();
        return std::search(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), put_off.begin(),
                           put_off.end()) != all.end();
    };
    m_steps.open_main_window = [this](host::Host&, Shell&) -> Result<void> {
        record("open_main_window");
        return {};
    };

    // The page loads or fails: what was put off follows at once.
    m_steps.first_load_wait = std::chrono::hours(1);
    ASSERT_TRUE(setup_app(m_app, m_shell, m_steps));
    m_app.run_posted();
    EXPECT_FALSE(put_off_done()) << "made while the first page was loading";
    // Opening first_load stands for the page finishing, loaded or failed; the next run_posted then
    // runs the three steps.
    m_shell.first_load.open();
    m_app.run_posted();
    EXPECT_TRUE(put_off_done());

    // A page that never settles holds it up for the wait only.
    Shell shell;
    // A separate shell and host with a 50 ms wait and a page that never settles.
    FakeHost app;
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    m_steps.first_load_wait = std::chrono::milliseconds(50);
    // The log is shared with the first half, so only entries past this count are searched.
    const std::size_t earlier = log().size();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(setup_app(app, shell, m_steps));
    // Polls the posted work every 2 ms for up to 10 seconds until the put-off steps appear; the
    // elapsed time must be at least the 50 ms wait.
    while (!put_off_done(earlier) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        app.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(put_off_done(earlier));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    // The local shell's runtime is cleared through run_posted_while before the local shell and
    // host leave scope.
    app.run_posted_while([&shell] { shell.runtime.set(nullptr); });
}

// AppState is built from the loaded config: the same settings, the saved theme mode as the active
// one, the workspace view, and nothing loaded or in front yet.
TEST_F(SetupTest, app_state_starts_from_the_loaded_settings) {
    m_config.workspace_url = "https://tasks.example.com";
    ASSERT_TRUE(setup_app(m_app, m_shell, m_steps));
    auto& state = app_state(m_shell);
    EXPECT_EQ(state.config.get(), m_config);
    EXPECT_EQ(state.active_theme_mode.get(), ThemeMode::Dark);
    EXPECT_EQ(state.shell_view.get(), ShellView::workspace());
    EXPECT_FALSE(state.site_loaded.get());
    EXPECT_FALSE(state.site_in_front.get());
}

// The workspace page is granted what the command table lets it call, nothing written apart.
TEST_F(SetupTest, the_site_grant_comes_from_the_command_tables_bridge_rows) {
    m_config.workspace_url = "https://tasks.example.com";
    ASSERT_TRUE(setup_app(m_app, m_shell, m_steps));
    ASSERT_TRUE(show_site_view(main_window_host(m_app, m_shell), m_shell));
    const auto grants = m_app.grants();
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].permissions, site_grant(bridge_commands()).permissions);
}

TEST_F(SetupTest, saved_theme_mode_sets_the_application_theme) {
    // Each case starts the host on a theme other than the expected one, Dark for System and System
    // otherwise, so an untouched theme fails.
    const std::pair<ThemeMode, AppTheme> cases[] = {
        {ThemeMode::Light, AppTheme::Light}, {ThemeMode::Dark, AppTheme::Dark}, {ThemeMode::System, AppTheme::System}};
    for (auto [mode, theme] : cases) {
        Shell shell;
        FakeHost app;
        manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
        app.services().theme->set_app_theme(mode == ThemeMode::System ? AppTheme::Dark : AppTheme::System);
        m_config.theme_mode = mode;
        ASSERT_TRUE(setup_app(app, shell, m_steps));
        EXPECT_EQ(app.services().theme->app_theme(), theme) << theme_mode_name(mode);
        EXPECT_TRUE(app.window_labels().empty()) << "the theme is set before any window exists";
    }
}

// The throttles' work reaches the host, so they end with it, though the Shell stays.
TEST_F(SetupTest, the_throttles_end_before_the_host_goes_away) {
    Shell shell;
    {
        FakeHost app;
        manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
        ASSERT_TRUE(setup_app(app, shell, m_steps));
        ASSERT_NE(shell.saves.get(), nullptr);
        ASSERT_NE(shell.themes.get(), nullptr);
    }
    EXPECT_EQ(shell.saves.get(), nullptr);
    EXPECT_EQ(shell.themes.get(), nullptr);
}

// At login the tray runs in line; its error comes back unchanged, AppState already exists, and the
// theme step after it never ran, leaving Light.
TEST_F(SetupTest, a_tray_failure_ends_the_setup_after_app_state) {
    m_tray_error = "tray icon unavailable";
    auto result = setup_app(m_app, m_shell, m_steps, StartKind::AtLogin);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "tray icon unavailable");
    EXPECT_EQ(log(), (std::vector<std::string>{"load_config", "build_http_client", "create_tray ctrl+shift+k"}));
    EXPECT_NE(m_shell.state.get(), nullptr);
    EXPECT_EQ(m_app.services().theme->app_theme(), AppTheme::Light) << "the theme step never ran";
}

TEST_F(SetupTest, the_host_stops_start_up_when_the_tray_fails) {
    // At login the setup step fails; a start by the user makes the tray behind the main
    // window, and its failure ends the loop the same way, before the palette or the scheme.
    for (const StartKind kind : {StartKind::AtLogin, StartKind::ByUser}) {
        // Each kind gets a fresh shell and host; the log is shared, so only entries past `earlier`
        // are counted.
        SCOPED_TRACE(kind == StartKind::AtLogin ? "at login" : "by the user");
        Shell shell;
        FakeHost app;
        manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
        m_tray_error = "tray icon unavailable";
        const std::size_t earlier = log().size();
        testing::internal::CaptureStderr();
        // run hands the ready host to setup_app; a failing tray must print one line, end the loop
        // with status 1 and leave no window.
        const int status =
            app.run([this, &shell, kind](host::Host& ready) { return setup_app(ready, shell, m_steps, kind); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to setup app: tray icon unavailable\n");
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(app.window_labels().empty());
        const auto all = log();
        const std::vector<std::string> steps(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
        // The tray was attempted exactly once, and neither the palette nor the scheme step
        // followed it.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "create_tray ctrl+shift+k"), 1);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "ensure_palette_window"), 0);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "register_url_scheme"), 0);
    }
}

// The client error comes back with a prefix, and AppState is never made.
TEST_F(SetupTest, an_http_client_failure_stops_before_app_state) {
    m_http_error = "no TLS backend";
    auto result = setup_app(m_app, m_shell, m_steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "could not build the HTTP client: no TLS backend");
    EXPECT_EQ(log(), (std::vector<std::string>{"load_config", "build_http_client"}));
    EXPECT_EQ(m_shell.state.get(), nullptr);
}

// The scheme error is printed with a prefix, yet setup still succeeds; the step is the last in the
// log since it is the last of the put-off steps.
TEST_F(SetupTest, a_scheme_registration_failure_is_reported_and_start_up_goes_on) {
    m_scheme_error = "access denied";
    testing::internal::CaptureStderr();
    auto result = setup_app(m_app, m_shell, m_steps);
    m_app.run_posted();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] could not register kestrova:// handler: access denied\n");
    ASSERT_TRUE(result);
    EXPECT_EQ(log().back(), "register_url_scheme");
}

// A start_links error dispatches nothing, and the main window still opens last.
TEST_F(SetupTest, unreadable_start_links_are_ignored) {
    m_start_links = make_error("no arguments");
    ASSERT_TRUE(setup_app(m_app, m_shell, m_steps));
    auto entries = log();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.starts_with("dispatch_deep_link"); }),
              0);
    EXPECT_EQ(entries.back(), "open_main_window");
}

// The default steps against a home with no settings file: defaults, and not a word.
TEST(DefaultSetup, missing_settings_give_the_defaults_quietly) {
    // The home is named by the process id and holds no settings file; setenv stays in effect for
    // the rest of the process, so each later test that reads settings sets its own.
    const auto home = std::filesystem::temp_directory_path() / ("kestrova-setup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    Shell shell;
    FakeHost app;
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    testing::internal::CaptureStderr();
    auto result = setup_app(app, shell, default_setup_steps());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(result) << result.error();
    auto& state = app_state(shell);
    // With no file the config equals a default ShellConfig, whose shortcut is "alt+space", and the
    // default steps build a real HTTP client.
    EXPECT_EQ(state.config.get(), ShellConfig{});
    EXPECT_EQ(state.config.get().shortcut, "alt+space");
    EXPECT_NE(state.http_client, nullptr);
    EXPECT_NE(shell.config_store.get(), nullptr) << "later saves go through the store the setup made";
    std::filesystem::remove_all(home);
}

// A save killed part way in an earlier run left its temporary file beside config.json: the
// next start takes it away, and the settings themselves are read as usual.
TEST(DefaultSetup, a_start_removes_what_a_killed_save_left) {
    // Same per-process home as the test above; both remove it at the end.
    const auto home = std::filesystem::temp_directory_path() / ("kestrova-setup-" + std::to_string(::getpid()));
    const auto folder = home / "com.kestrova.desktop";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const auto write = [&](const char* name, std::string_view text) { std::ofstream(folder / name) << text; };
    write("config.json", R"({"shortcut":"ctrl+k"})");
    // A leftover of a killed save: it starts with a dot, repeats the settings name and ends in
    // ".tmp"; notes.txt shows unrelated files stay.
    write(".config.json.9f3c2a7d41e0b6c8.tmp", R"({"shortcut":"ctr)");
    write("notes.txt", "mine");
    Shell shell;
    FakeHost app;
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    auto result = setup_app(app, shell, default_setup_steps());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(app_state(shell).config.get().shortcut, "ctrl+k");
    EXPECT_FALSE(std::filesystem::exists(folder / ".config.json.9f3c2a7d41e0b6c8.tmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    std::filesystem::remove_all(home);
}

// ---- the host going away -------------------------------------------------------------------

// Waits (briefly) until `flag` is set by another thread.
bool wait_for(const std::atomic<bool>& flag) {
    // Polls every millisecond, at most 2000 times, so a flag never set gives false after roughly
    // two seconds.
    for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// The host lives in an optional so it can be destroyed while the task still runs.
TEST(HostLifetime, a_running_task_ends_before_any_part_of_its_host_goes_away) {
    Shell shell;
    std::optional<FakeHost> app(std::in_place);
    manage_task_runtime(*app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // The task sleeps 100 ms after signalling, so the reset below happens while it runs; finished
    // being true straight after reset shows destruction waited for it.
    task_runtime(shell).spawn([&, whole = &*app] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A host already destroyed would answer with a pure virtual call here.
        (void)whole->services().credentials;
        (void)whole->is_main_thread();
        // has_view waits for a main loop that is shutting down, so HostGone is the expected way
        // out.
        try {
            (void)whole->has_view("site");  // waits for the main loop, which is going away
        } catch (const host::HostGone&) {
        }
        finished = true;
    });
    ASSERT_TRUE(wait_for(started));
    app.reset();
    EXPECT_TRUE(finished);
}

// Nothing runs the fake host's loop, so the worker's call can only end by the host being
// destroyed, which throws HostGone into it.
TEST(HostLifetime, a_worker_waiting_for_the_main_loop_is_let_go_when_the_host_goes_away) {
    Shell shell;
    std::optional<FakeHost> app(std::in_place);
    manage_task_runtime(*app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    std::atomic<bool> started{false};
    std::string outcome;
    task_runtime(shell).spawn([&, whole = &*app] {
        started = true;
        try {
            // Nothing runs the fake host's loop here, so only the host going away ends the wait.
            outcome = std::to_string(whole->call([] { return 1; }));
        } catch (const host::HostGone&) {
            outcome = "let go";
        }
    });
    ASSERT_TRUE(wait_for(started));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app.reset();
    // outcome is read after reset, which waits for the task as the test above shows.
    EXPECT_EQ(outcome, "let go");
}

// A call from a worker runs on the main thread, so 7 comes back, and an exception thrown there is
// rethrown in the worker.
TEST(HostLifetime, calls_from_workers_still_reach_the_main_loop_and_bring_back_what_it_threw) {
    Shell shell;
    FakeHost app;
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    auto [tx, rx] = runtime::one_shot<std::string>();
    task_runtime(shell).spawn([&app, tx = std::move(tx)] {
        const int value = app.call([&app] { return app.is_main_thread() ? 7 : 0; });
        std::string thrown;
        try {
            app.call([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        tx.send(std::to_string(value) + " " + thrown);
    });
    std::optional<std::string> seen;
    // Runs posted work and checks the channel every millisecond, up to 2000 times, until the
    // worker's answer arrives.
    for (int i = 0; i < 2000 && !seen; ++i) {
        app.run_posted();
        seen = rx.try_take();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(seen, "7 refused");
}

// ---- start-up pieces -----------------------------------------------------------------------

TEST(AppContext, is_built_on_its_own_thread_with_an_8_mib_stack) {
    std::thread::id built_on;
    std::size_t stack = 0;
    // The builder runs on another thread; its stack size is read through the GNU
    // pthread_getattr_np and must reach CONTEXT_THREAD_STACK.
    auto result = build_app_context_on_thread([&]() -> Result<AppContext> {
        built_on = std::this_thread::get_id();
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        }
        return build_app_context();
    });
    // The outer result is the thread's own, the inner one the builder's; both must succeed.
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(*result) << result->error();
    EXPECT_NE(built_on, std::this_thread::get_id());
    EXPECT_GE(stack, CONTEXT_THREAD_STACK);
    const AppContext& context = **result;
    EXPECT_EQ(context.product_name, "Kestrova");
    EXPECT_EQ(context.version, APP_VERSION);
    EXPECT_EQ(context.identifier, "com.kestrova.desktop");
    EXPECT_EQ(context.url_schemes, std::vector<std::string>{"kestrova"});
    ASSERT_TRUE(context.assets);
    // The context's assets lookup must serve "/index.html".
    EXPECT_TRUE(context.assets("/index.html"));
}

// A builder failure is not a thread failure: the outer result succeeds and holds the builder's
// error unchanged.
TEST(AppContext, a_failure_on_the_context_thread_comes_back_to_the_caller) {
    auto result = build_app_context_on_thread([]() -> Result<AppContext> { return make_error("broken table"); });
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "broken table");
}

// Only exactly two arguments whose second is exactly "--autostart" count, the shape of the Exec
// line the autostart entry writes; any program path is accepted, and "--autostart" alone is only
// the program name.
TEST(StartKind, only_the_login_entrys_own_command_line_is_a_start_at_login) {
    const struct {
        std::vector<std::string> arguments;
        StartKind kind;
    } cases[] = {
        {{"/usr/bin/kestrova", "--autostart"}, StartKind::AtLogin},
        {{"/opt/My Apps/kestrova", "--autostart"}, StartKind::AtLogin},
        // Every other start opens the window as before.
        {{"/usr/bin/kestrova"}, StartKind::ByUser},
        {{}, StartKind::ByUser},
        {{"/usr/bin/kestrova", "kestrova://capture"}, StartKind::ByUser},
        {{"/usr/bin/kestrova", "--autostart", "kestrova://capture"}, StartKind::ByUser},
        {{"/usr/bin/kestrova", "kestrova://capture", "--autostart"}, StartKind::ByUser},
        {{"/usr/bin/kestrova", "--AUTOSTART"}, StartKind::ByUser},
        {{"/usr/bin/kestrova", "--autostart="}, StartKind::ByUser},
        {{"/usr/bin/kestrova", " --autostart"}, StartKind::ByUser},
        {{"--autostart"}, StartKind::ByUser},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += "[" + argument + "]";
        EXPECT_EQ(start_kind(c.arguments), c.kind) << shown;
    }
}

// The order is fixed; later tests use front() as the single-instance service.
TEST(AppServices, are_registered_in_their_fixed_order) {
    std::vector<std::string_view> names;
    for (const auto& service : app_services()) {
        names.push_back(service.name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "url-scheme", "global-shortcut"}));
}

// A Forwarded claim hands this start to the running copy: the arguments it forwarded are its own,
// and it hears no later starts.
TEST(AppServices, a_start_that_finds_a_running_copy_is_handed_over_to_it) {
    Shell shell;
    FakeHost app;
    app.single_instance().answer_claims_with({host::InstanceClaim::Role::Forwarded, {}});
    const std::vector<std::string> arguments = {"/usr/bin/kestrova", "kestrova://capture"};
    auto services = app_services({arguments, "/home/user"});
    auto installed = services.front().install(app, shell, app.services());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, StartFate::HandedOver);
    EXPECT_EQ(app.single_instance().claimed(), std::optional<std::vector<std::string>>(arguments));
    EXPECT_FALSE(app.single_instance().second_start({arguments, "/"})) << "a handed-over start hears nothing";
}

// With no session bus the claim answers Alone: start-up continues and the reason is printed once.
TEST(AppServices, without_a_session_bus_the_program_runs_alone_and_says_so) {
    Shell shell;
    FakeHost app;
    app.single_instance().answer_claims_with({host::InstanceClaim::Role::Alone, "no session bus: refused"});
    testing::internal::CaptureStderr();
    auto installed = app_services({{"/usr/bin/kestrova"}, "/"}).front().install(app, shell, app.services());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kestrova] running as a lone copy: no session bus: refused\n");
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, StartFate::Continues);
}

// A running copy that does not answer is an error, so this start ends instead of running as a
// second copy.
TEST(AppServices, a_start_whose_running_copy_does_not_answer_ends_instead_of_running_beside_it) {
    Shell shell;
    FakeHost app;
    app.single_instance().answer_claims_with({host::InstanceClaim::Role::Unanswered, "Timeout was reached"});
    auto installed = app_services({{"/usr/bin/kestrova"}, "/"}).front().install(app, shell, app.services());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Kestrova is running already but did not answer: Timeout was reached");
}

// The program claims before its host exists; later starts heard meanwhile wait for it.
TEST(AppServices, later_starts_heard_before_the_host_exists_reach_it_once_it_does) {
    Shell shell;
    FakeHost app;
    // AppState is set by hand, standing for the state setup would make.
    shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
    auto relay = std::make_shared<SecondStartRelay>();
    // The claim is made before any host service exists; the relay holds later starts, so the one
    // heard here opens no window yet.
    auto fate = claim_single_instance(app.single_instance(), {{"/usr/bin/kestrova"}, "/"}, relay);
    ASSERT_TRUE(fate);
    EXPECT_EQ(*fate, StartFate::Continues);
    ASSERT_TRUE(app.single_instance().second_start({{"/usr/bin/kestrova"}, "/home/user"}));
    app.run_posted();
    EXPECT_TRUE(app.window_labels().empty());

    // The host then takes the claim over instead of claiming again.
    auto claimed = std::make_shared<ClaimedInstance>(ClaimedInstance{nullptr, relay});
    // The already claimed instance is handed to the services, which take it over; the held start
    // is then delivered and opens the main window.
    auto installed = app_services({{"/usr/bin/kestrova"}, "/"}, claimed).front().install(app, shell, app.services());
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, StartFate::Continues);
    app.run_posted();
    EXPECT_EQ(app.window_labels(), std::vector<std::string>{"main"});
}

// The first copy: its own link waits for the setup step, later starts reach on_second_instance.
TEST(AppServices, the_first_copy_knows_its_start_link_and_hears_later_starts) {
    Shell shell;
    FakeHost app;
    shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
    // Bytes that are not UTF-8 are read as U+FFFD.
    for (const auto& service : app_services({{"/usr/bin/kestrova", "kestrova://capture?title=\xff"}, "/"})) {
        auto installed = service.install(app, shell, app.services());
        ASSERT_TRUE(installed) << service.name;
        EXPECT_EQ(*installed, StartFate::Continues) << service.name;
    }
    // The default steps' start_links reads back the link the installed services kept from this
    // start's arguments.
    auto links = default_setup_steps().start_links(app);
    ASSERT_TRUE(links);
    EXPECT_EQ(*links, std::optional<std::vector<std::string>>({"kestrova://capture?title=%EF%BF%BD"}));

    // A later start with no link shows the main window, as the journal records.
    EXPECT_TRUE(app.single_instance().second_start({{"/usr/bin/kestrova"}, "/home/user"}));
    app.run_posted();
    auto journal = app.journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "show_window main"), journal.end());
}

// The real steps on the in-memory host: a copy started at login has its palette, tray and
// link handling but no main window; a start by the user, later, shows it as before.
TEST(AppServices, a_copy_started_at_login_opens_its_window_only_for_a_later_start_by_the_user) {
    const auto home = std::filesystem::temp_directory_path() / ("kestrova-login-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    Shell shell;
    FakeHost app;
    const std::vector<std::string> at_login = {"/usr/bin/kestrova", "--autostart"};
    // Services are installed from login arguments before the task runtime is attached, and setup
    // then runs as a start at login.
    for (const auto& service : app_services({at_login, "/"})) {
        ASSERT_TRUE(service.install(app, shell, app.services())) << service.name;
    }
    manage_task_runtime(app, shell, std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{.workers = 1}));
    const auto shown = [&app] {
        auto journal = app.journal();
        return std::count(journal.begin(), journal.end(), "show_window main");
    };

    auto result = setup_app(app, shell, default_setup_steps(), start_kind(at_login));
    ASSERT_TRUE(result) << result.error();
    auto links = default_setup_steps().start_links(app);
    ASSERT_TRUE(links);
    // Passes when there are no links or an empty list: "--autostart" is not a link.
    EXPECT_FALSE(*links && !(*links)->empty()) << "the login argument is no link";
    app.run_posted();
    // Only the palette window exists and the main window was never shown.
    EXPECT_EQ(app.window_labels(), std::vector<std::string>{"palette"});
    EXPECT_EQ(shown(), 0);

    // The login entry again while this copy runs: still no window.
    ASSERT_TRUE(app.single_instance().second_start({at_login, "/"}));
    app.run_posted();
    EXPECT_EQ(shown(), 0);

    // A plain later start by the user shows the main window exactly once.
    ASSERT_TRUE(app.single_instance().second_start({{"/usr/bin/kestrova"}, "/home/user"}));
    app.run_posted();
    EXPECT_EQ(shown(), 1);
    std::filesystem::remove_all(home);
}

// A later start heard before setup ran must wait: no window yet, then the main window once setup
// has made AppState and the loop has run.
TEST(AppServices, a_later_start_during_start_up_waits_for_the_setup_step) {
    Shell shell;
    FakeHost app;
    for (const auto& service : app_services({{"/usr/bin/kestrova"}, "/"})) {
        ASSERT_TRUE(service.install(app, shell, app.services())) << service.name;
    }
    ASSERT_TRUE(app.single_instance().second_start({{"/usr/bin/kestrova"}, "/"}));
    EXPECT_TRUE(app.window_labels().empty());
    const int status = app.run([&shell](host::Host& ready) -> Result<void> {
        shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        // Quitting through a posted task lets the held start run first, and quit(0) makes run
        // return status 0.
        ready.post([&ready] { ready.quit(0); });
        return {};
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(app.window_labels(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace kestrova
