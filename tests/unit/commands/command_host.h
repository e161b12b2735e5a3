#pragma once

// A fake host set up the way the program sets itself up before pages call commands: the
// main window with the shell page, the hidden palette window, AppState, a configuration store in a
// temporary folder (whose saves can be made to fail), the in-memory desktop services, a task
// runtime, and the dispatcher as the command handler. Calls go through the host's permission
// check, then the dispatcher, as a page's would.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/fake/fake_dialogs.h"
#include "host/fake/fake_global_shortcuts.h"
#include "host/fake/fake_host.h"
#include "host/fake/fake_notifier.h"
#include "host/fake/fake_tray.h"
#include "host/fake/memory_credential_store.h"
#include "host/fake/memory_launch_at_login.h"
#include "src/app/app.h"
#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "support/runtime/runtime.h"
#include "tests/unit/temp_folder.h"

namespace kestrova::testing {

class CommandHost {
public:
    // `workers`: the task runtime's workers (the blocking pool has two).
    explicit CommandHost(const ShellConfig& loaded = {}, std::size_t workers = 2)
        : runtime(std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{workers, 2})) {
        auto client = http::Client::create(http::ClientOptions{std::chrono::seconds(5)});
        shell.state.set(std::make_shared<AppState>(client ? *client : nullptr, loaded));
        manage_site_grant(shell);
        shell.config_store.set(std::make_shared<ConfigStore>(
            [this]() -> Result<std::filesystem::path> {
                if (m_save_error) {
                    return make_error(*m_save_error);
                }
                return folder.path();
            },
            host));
        // The runtime's workers use the host, so the runtime stops first (declared last).
        shell.runtime.set(std::shared_ptr<runtime::Runtime>(runtime.get(), [](runtime::Runtime*) {}));
        for (const auto& service : app_services()) {
            (void)service.install(host, shell, host.services());
        }
        host.set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
            return invoke_handler(dispatcher_host(host, shell), shell, std::move(request), std::move(responder));
        });
        (void)ensure_main_window(main_window_host(host, shell), shell);
        (void)ensure_palette_window(host, host, host, shell);
        // Commands come from loaded pages; the shell page's first load may still wait to be shown.
        if (auto page = host.view(SHELL_VIEW); page && page->url.empty()) {
            (void)host.reload_view(SHELL_VIEW);
        }
    }

    // The rejection text, or "resolved: " and the result's JSON.
    std::string answer(std::string_view view, std::string_view command,
                       nlohmann::json args = nlohmann::json::object()) {
        return text_of(host.invoke(view, command, std::move(args)));
    }
    // Runs what tasks post to the main loop, as the loop would, until the call settles.
    std::string text_of(const std::shared_ptr<host::fake::FakeCall>& call) {
        pump_until([&call] { return call->outcome().has_value(); });
        const auto outcome = call->outcome();
        if (!outcome) {
            return "<no answer>";
        }
        return outcome->has_value() ? "resolved: " + outcome->value() : outcome->error();
    }
    // Runs posted tasks until `done` holds or 30 seconds pass; returns whether it holds.
    template <typename Done>
    bool pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            host.run_posted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Saves fail with "config dir unavailable: {error}" until cleared with nullopt.
    void fail_saves(std::optional<std::string> error) { m_save_error = std::move(error); }

    ShellConfig config() { return app_state(shell).config.get(); }
    void set_config(const ShellConfig& config) { app_state(shell).config.replace(config); }

    // config.json as written, or nothing while no save succeeded.
    std::optional<ShellConfig> saved() const {
        std::ifstream in(folder.path() / "config.json");
        if (!in) {
            return std::nullopt;
        }
        std::stringstream text;
        text << in.rdbuf();
        auto config = read_shell_config_json(text.str());
        return config ? std::optional<ShellConfig>(*config) : std::nullopt;
    }

    // The payloads of one event, in order, with the view each went to.
    std::vector<std::string> events(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& event : host.emitted()) {
            if (event.event == name) {
                out.push_back(event.target.value_or("*") + " " + event.payload);
            }
        }
        return out;
    }

    std::optional<std::string> stored_token() const { return keyring().secret(TOKEN_SERVICE, TOKEN_ACCOUNT); }
    // Stored without a workspace, as an earlier version stored it: it counts as the configured one's.
    void store_token(std::string_view token) { (void)keyring().set(TOKEN_SERVICE, TOKEN_ACCOUNT, token, ""); }
    void store_token_for(std::string_view token, std::string_view workspace_url) {
        (void)keyring().set(TOKEN_SERVICE, TOKEN_ACCOUNT, token, workspace_url);
    }

    host::fake::FakeGlobalShortcuts& shortcuts() const {
        return service<host::fake::FakeGlobalShortcuts>(host.services().shortcuts);
    }
    host::fake::MemoryLaunchAtLogin& autostart() const {
        return service<host::fake::MemoryLaunchAtLogin>(host.services().launch_at_login);
    }
    host::fake::FakeDialogs& dialogs() const { return service<host::fake::FakeDialogs>(host.services().dialogs); }
    host::fake::FakeNotifier& notifier() const { return service<host::fake::FakeNotifier>(host.services().notifier); }
    host::fake::FakeTray& tray() const { return service<host::fake::FakeTray>(host.services().tray); }
    host::fake::MemoryCredentialStore& keyring() const {
        return service<host::fake::MemoryCredentialStore>(host.services().credentials);
    }

    // Declared before the host, so it outlives it.
    Shell shell;
    host::fake::FakeHost host;
    TempFolder folder;
    std::unique_ptr<runtime::Runtime> runtime;

private:
    template <typename Fake, typename Interface>
    static Fake& service(const std::shared_ptr<Interface>& found) {
        return dynamic_cast<Fake&>(*found);
    }

    std::optional<std::string> m_save_error;
};

}  // namespace kestrova::testing
