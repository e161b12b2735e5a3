// Workspace recovery and the watchdog's session offer with the real host, a real WebKitGTK
// site view, the desktop's Secret Service and the test workspace. The workspace starts down
// (nothing listens on its port) and is started during the run; watchdog ticks are driven by
// the test instead of the 20-second timer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"
#include "src/app/host_parts.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/watchdog.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "support/runtime/runtime.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::act;
using e2e::settle;
using e2e::Step;
using e2e::wait_for;
using nlohmann::json;

// The test workspace on a given port, started on request.
class Workspace : public e2e::TestWorkspace {
public:
    explicit Workspace(int port)
        : TestWorkspace(std::filesystem::temp_directory_path() / ("kestrova-e2e-session-" + std::to_string(::getpid())),
                        port) {}

    // How many times the page restored a session with this token.
    int refreshes_with(const std::string& token) const {
        return count([&](const json& entry) { return e2e::is_refresh_with(entry, token); });
    }
};

class SessionE2e : public ::testing::Test {
protected:
    SessionE2e() : workspace(e2e::free_port()) {}

    ~SessionE2e() override {
        // Workers use the host: they stop first.
        runtime.reset();
        host.reset();
    }

    void run(std::vector<Step> steps) {
        auto created = e2e::create_test_host();
        ASSERT_TRUE(created) << created.error();
        host = std::move(created).value();
        host->set_invoke_handler([](host::InvokeRequest, host::Responder responder) {
            responder.resolve("null");
            return true;
        });
        shell.runtime.set(std::shared_ptr<runtime::Runtime>(runtime.get(), [](runtime::Runtime*) {}));
        ShellConfig shell_config;
        shell_config.workspace_url = workspace.url();
        shell.state.set(std::make_shared<AppState>(http::Client::create().value(), shell_config));
        ASSERT_TRUE(clear_session_token(*host->services().credentials));
        watchdog = std::make_shared<SiteWatchdog>(main_window_host(*host, shell), *host->services().credentials, shell);

        m_steps.start(std::move(steps));
        const int status = e2e::run_main_window(*host, shell, std::chrono::seconds(120), [this] {
            m_site_url = host->view_url(SITE_VIEW).value_or("nothing");
            if (!m_steps.advance()) {
                host->quit(0);
            }
        });
        ASSERT_EQ(status, 0) << "stuck at step \"" << m_steps.current() << "\"; the page last answered "
                             << m_last_probe.dump() << "; the site view shows " << m_site_url;
    }

    // One watchdog tick on a worker, as the timer would run it.
    Step tick(std::string name) {
        auto target = std::make_shared<int>();
        return Step{std::move(name),
                    [this, target] {
                        *target = ++m_ticks_started;
                        runtime->spawn([this] {
                            watchdog->tick();
                            ++m_ticks_done;
                        });
                    },
                    [this, target] { return m_ticks_done >= *target; }};
    }

    // Runs `expression` in the site page and waits for its value to reach the workspace.
    Step until_page(std::string name, std::string expression, json expected) {
        auto nonce = std::make_shared<std::string>();
        return Step{std::move(name), nullptr, [this, expression, expected, nonce] {
                        for (const auto& report : workspace.reports()) {
                            if (!nonce->empty() && report.value("probe", "") == *nonce) {
                                m_last_probe = report.value("value", json());
                                if (m_last_probe == expected) {
                                    return true;
                                }
                                nonce->clear();
                            }
                        }
                        if (nonce->empty() || m_since_probe++ > 10) {
                            m_since_probe = 0;
                            *nonce = std::to_string(++m_probes);
                            const std::string script =
                                "fetch('/__control/reports', {method: 'POST', body: JSON.stringify({probe: '" + *nonce +
                                "', value: (function () { try { return " + expression +
                                "; } catch (e) { return 'threw: ' + e; } })()})});";
                            (void)host->evaluate_script(SITE_VIEW, script);
                        }
                        return false;
                    }};
    }

    void store(const std::string& token) { ASSERT_TRUE(write_session_token(*host->services().credentials, token, "")); }
    std::optional<std::string> reason() { return shell_view_reason(shell); }
    bool site_in_front() { return app_state(shell).site_in_front.get(); }
    bool site_loaded() { return app_state(shell).site_loaded.get(); }

    Workspace workspace;
    // Declared before the host, so it outlives it.
    Shell shell;
    std::unique_ptr<host::Host> host;
    std::unique_ptr<runtime::Runtime> runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{2, 2});
    std::shared_ptr<SiteWatchdog> watchdog;

private:
    e2e::StepRunner m_steps;
    int m_probes = 0;
    int m_since_probe = 0;
    json m_last_probe;
    std::string m_site_url;
    int m_ticks_started = 0;
    std::atomic<int> m_ticks_done{0};
};

TEST_F(SessionE2e, a_workspace_that_starts_late_comes_to_the_front_and_gets_the_stored_session_once) {
    const std::string unreachable = "Could not reach " + workspace.url() + ". Check the address and your network.";
    auto first = std::make_shared<std::string>();
    auto second = std::make_shared<std::string>();
    run({
        // Down at start: the connect page shows why.
        wait_for("the reason is shown", [&] { return reason() == unreachable; }),
        wait_for("the shell is in front", [&] { return !site_in_front(); }),
        tick("a tick while the workspace is still down"),
        wait_for("still the reason", [&] { return reason() == unreachable && !site_in_front(); }),

        // The server comes up: the next tick's recovery brings the site forward.
        act("start the workspace", [&] { ASSERT_TRUE(workspace.start()); }),
        tick("the next tick"),
        wait_for("the site is in front", [&] { return site_in_front() && !reason(); }),
        wait_for("the workspace page loaded", [&] { return site_loaded(); }),
        until_page("on the sign-in page without a session",
                   "location.pathname + ' ' + localStorage.getItem('pocketbase_auth')", json("/auth/login null")),

        // A token in the keyring is offered to the page that has none, which takes it.
        act("store a session",
            [&] {
                *first = workspace.sign_in();
                store(*first);
            }),
        tick("offer it"),
        wait_for("the page restored it", [&] { return workspace.refreshes_with(*first) == 1; }),

        // The page loses its session; the same token is not offered again.
        act("drop the page's session",
            [&] {
                (void)host->evaluate_script(
                    SITE_VIEW, "localStorage.removeItem('pocketbase_auth'); location.href = '/auth/login';");
            }),
        until_page("the page has no session", "String(localStorage.getItem('pocketbase_auth'))", json("null")),
        tick("a later tick"),
        tick("and another"),
        settle(std::chrono::milliseconds(1500)),
        until_page("still no session", "String(localStorage.getItem('pocketbase_auth'))", json("null")),
        wait_for("offered once", [&] { return workspace.refreshes_with(*first) == 1; }),

        // A new token is offered on the next tick.
        act("store another session",
            [&] {
                *second = workspace.sign_in();
                store(*second);
            }),
        tick("offer the new one"),
        wait_for("the page restored the new one", [&] { return workspace.refreshes_with(*second) == 1; }),
        settle(std::chrono::milliseconds(1000)),
        tick("one more tick"),
        settle(std::chrono::milliseconds(1000)),
        wait_for("each token offered once",
                 [&] { return workspace.refreshes_with(*first) == 1 && workspace.refreshes_with(*second) == 1; }),
    });
    EXPECT_NE(*first, *second);
    if (host) {
        (void)clear_session_token(*host->services().credentials);
    }
}

}  // namespace
}  // namespace kestrova
