// Workspace recovery and the watchdog's session offer with the real host, a real WebKitGTK
// site view, the desktop's Secret Service and the test workspace. The workspace starts down
// (nothing listens on its port) and is started during the run; watchdog ticks are driven by
// the test instead of the 20-second timer.

#include <gtest/gtest.h>

#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"
#include "src/credentials.h"
#include "src/state.h"
#include "src/token_store.h"
#include "src/watchdog.h"
#include "src/windows.h"
#include "support/http/client.h"
#include "support/runtime/runtime.h"

extern char** environ;

namespace kestrova {
namespace {

using nlohmann::json;

// A loopback port nothing listens on (free a moment ago).
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The test workspace on a given port, started on request.
class Workspace {
public:
    explicit Workspace(int port) : m_port(port), m_url("http://127.0.0.1:" + std::to_string(port)) {
        m_data = std::filesystem::temp_directory_path() / ("kestrova-e2e-session-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_data);
        std::filesystem::create_directories(m_data);
        m_http = http::Client::create().value();
    }
    ~Workspace() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_data, ignored);
    }

    const std::string& url() const { return m_url; }

    // Starts the server and waits until it listens; false when it did not come up.
    bool start() {
        int out[2];
        if (::pipe(out) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string port = std::to_string(m_port);
        const std::string data = m_data.string();
        const char* argv[] = {KESTROVA_WORKSPACE_BIN, "serve", "--port", port.c_str(), "--control", "--data",
                              data.c_str(), nullptr};
        const int spawned = posix_spawn(&m_pid, KESTROVA_WORKSPACE_BIN, &actions, nullptr,
                                        const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            m_pid = 0;
            return false;
        }
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        return line == "listening " + m_url;
    }

    json call(const std::string& method, const std::string& path, std::optional<json> body = std::nullopt) const {
        http::Request request;
        request.method = method;
        request.url = m_url + path;
        if (body) {
            request.body = http::JsonBody{*body};
        }
        auto response = m_http->send(request);
        if (!response) {
            return json();
        }
        auto parsed = response->json();
        return parsed ? *parsed : json();
    }

    std::string sign_in() const {
        return call("POST", "/api/collections/users/auth-with-password",
                    json{{"identity", "demo@kestrova.test"}, {"password", "kestrova-demo"}})
            .value("token", "");
    }

    // How many times the page restored a session with this token.
    int refreshes_with(const std::string& token) const {
        int count = 0;
        for (const auto& entry : call("GET", "/__control/log").value("requests", json::array())) {
            count += entry.value("path", "") == "/api/collections/users/auth-refresh" &&
                     entry.value("authorization", "") == token;
        }
        return count;
    }

    std::vector<json> reports() const { return call("GET", "/__control/reports").value("reports", json::array()); }

private:
    int m_port;
    std::string m_url;
    std::filesystem::path m_data;
    pid_t m_pid = 0;
    std::shared_ptr<http::Client> m_http;
};

// One step of the scenario: `act` runs once on the main loop, then `done` is polled there.
struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> done;
};

class SessionE2e : public ::testing::Test {
protected:
    SessionE2e() : workspace(free_port()) {}

    ~SessionE2e() override {
        // Workers use the host: they stop first.
        runtime.reset();
        host.reset();
    }

    void run(std::vector<Step> steps) {
        host::HostConfig config;
        config.assets = [](std::string_view) -> std::optional<host::LocalAsset> {
            return host::LocalAsset{"text/html", "<!doctype html><title>Kestrova</title><p id=app>shell</p>"};
        };
        auto created = host::gtk::create_host(std::move(config));
        ASSERT_TRUE(created) << created.error();
        host = std::move(created).value();
        host->set_invoke_handler([](host::InvokeRequest, host::Responder responder) {
            responder.resolve("null");
            return true;
        });
        host->manage(std::shared_ptr<runtime::Runtime>(runtime.get(), [](runtime::Runtime*) {}));
        ShellConfig shell_config;
        shell_config.workspace_url = workspace.url();
        manage_app_state(*host, std::make_shared<AppState>(http::Client::create().value(), shell_config));
        ASSERT_TRUE(clear_session_token(credentials(*host)));
        watchdog = std::make_shared<SiteWatchdog>(*host);

        m_steps = std::move(steps);
        guint limit = g_timeout_add_seconds(
            120,
            [](gpointer data) -> gboolean {
                static_cast<host::Host*>(data)->quit(2);
                return G_SOURCE_REMOVE;
            },
            host.get());
        guint stepper = g_timeout_add(
            100,
            [](gpointer data) -> gboolean {
                static_cast<SessionE2e*>(data)->step();
                return G_SOURCE_CONTINUE;
            },
            this);
        const int status = host->run([](host::Host& app) -> Result<void> { return open_main_window(app); });
        g_source_remove(stepper);
        if (status != 2) {
            g_source_remove(limit);
        }
        ASSERT_EQ(status, 0) << "stuck at step \"" << (m_next < m_steps.size() ? m_steps[m_next].name : "?")
                             << "\"; the page last answered " << m_last_probe.dump() << "; the site view shows "
                             << m_site_url;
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

    Step wait_for(std::string name, std::function<bool()> done) { return Step{std::move(name), nullptr, std::move(done)}; }
    Step act(std::string name, std::function<void()> action) { return Step{std::move(name), std::move(action), nullptr}; }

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

    // Lets the page run a while before checking that something did not happen.
    Step settle(std::chrono::milliseconds time) {
        auto until = std::make_shared<std::chrono::steady_clock::time_point>();
        return Step{"settle", [until, time] { *until = std::chrono::steady_clock::now() + time; },
                    [until] { return std::chrono::steady_clock::now() >= *until; }};
    }

    void store(const std::string& token) { ASSERT_TRUE(write_session_token(credentials(*host), token)); }
    std::optional<std::string> reason() { return shell_view_reason(*host); }
    bool site_in_front() { return app_state(*host).site_in_front.get(); }
    bool site_loaded() { return app_state(*host).site_loaded.get(); }

    Workspace workspace;
    std::unique_ptr<host::Host> host;
    std::unique_ptr<runtime::Runtime> runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{2, 2});
    std::shared_ptr<SiteWatchdog> watchdog;

private:
    void step() {
        m_site_url = host->view_url(SITE_VIEW).value_or("nothing");
        if (m_next >= m_steps.size()) {
            host->quit(0);
            return;
        }
        auto& current = m_steps[m_next];
        if (!m_acted) {
            m_acted = true;
            if (current.act) {
                current.act();
            }
        }
        if (!current.done || current.done()) {
            ++m_next;
            m_acted = false;
        }
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_acted = false;
    int m_probes = 0;
    int m_since_probe = 0;
    json m_last_probe;
    std::string m_site_url;
    int m_ticks_started = 0;
    std::atomic<int> m_ticks_done{0};
};

TEST_F(SessionE2e, AWorkspaceThatStartsLateComesToTheFrontAndGetsTheStoredSessionOnce) {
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
        act("store a session", [&] {
            *first = workspace.sign_in();
            store(*first);
        }),
        tick("offer it"),
        wait_for("the page restored it", [&] { return workspace.refreshes_with(*first) == 1; }),

        // The page loses its session; the same token is not offered again.
        act("drop the page's session", [&] {
            (void)host->evaluate_script(SITE_VIEW,
                                        "localStorage.removeItem('pocketbase_auth'); location.href = '/auth/login';");
        }),
        until_page("the page has no session", "String(localStorage.getItem('pocketbase_auth'))", json("null")),
        tick("a later tick"),
        tick("and another"),
        settle(std::chrono::milliseconds(1500)),
        until_page("still no session", "String(localStorage.getItem('pocketbase_auth'))", json("null")),
        wait_for("offered once", [&] { return workspace.refreshes_with(*first) == 1; }),

        // A new token is offered on the next tick.
        act("store another session", [&] {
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
        (void)clear_session_token(credentials(*host));
    }
}

}  // namespace
}  // namespace kestrova
