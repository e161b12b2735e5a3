// The main window's site view with the real host, a real WebKitGTK view and the test
// workspace's page: where URLs go, when the site counts as loaded, and what the injected
// scripts do in the page. The test plays the command layer (it records every page call); URLs
// handed to the desktop reach a recording default handler through GIO.

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"
#include "kestrova/build_info.h"
#include "src/app/app.h"
#include "src/app/host_parts.h"
#include "src/core/state.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/site_policy.h"
#include "src/desktop/windows.h"
#include "support/http/client.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::act;
using e2e::settle;
using e2e::Step;
using e2e::wait_for;
using nlohmann::json;

// The test workspace server on a loopback port of its choosing, with its control surface.
class Workspace : public e2e::TestWorkspace {
public:
    Workspace()
        : TestWorkspace(std::filesystem::temp_directory_path() / ("kestrova-e2e-window-" + std::to_string(::getpid())),
                        0) {
        (void)start();
    }

    // Requests for a page document (not the API, the SDK or a file of the page), in order.
    std::vector<json> document_loads() const {
        std::vector<json> out;
        for (const auto& entry : requests()) {
            std::string path = entry.value("path", "");
            auto last = path.substr(path.rfind('/') + 1);
            if (entry.value("method", "") == "GET" && path.rfind("/api/", 0) != 0 && path.rfind("/vendor/", 0) != 0 &&
                last.find('.') == std::string::npos) {
                out.push_back(entry);
            }
        }
        return out;
    }

    std::size_t loads_of(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& entry : document_loads()) {
            n += entry.value("path", "") == path ? 1 : 0;
        }
        return n;
    }
};

// The desktop's default handler for web, mail and phone URLs in this process: a script that
// appends each URL it is given to a file, made the default in a private set of desktop folders.
// Set before anything in the process asks GLib for those folders.
class DesktopRecorder {
public:
    DesktopRecorder() {
        namespace fs = std::filesystem;
        m_home = fs::temp_directory_path() / ("kestrova-e2e-opener-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home / "data/applications");
        fs::create_directories(m_home / "config");
        fs::path record = m_home / "record.sh";
        m_opened = m_home / "opened";
        write(record, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_opened.string() + "'\n");
        fs::permissions(record, fs::perms::owner_all);
        write(m_home / "data/applications/kv-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + record.string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                  "x-scheme-handler/tel;\nNoDisplay=true\n");
        std::string defaults = "[Default Applications]\n";
        for (const char* scheme : {"http", "https", "mailto", "tel"}) {
            defaults += std::string("x-scheme-handler/") + scheme + "=kv-recorder.desktop\n";
        }
        write(m_home / "config/mimeapps.list", defaults);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    }
    ~DesktopRecorder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // Every URL the handler was given so far, in order.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        if (std::FILE* f = std::fopen(m_opened.c_str(), "r")) {
            std::string line;
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
                if (c == '\n') {
                    lines.push_back(std::move(line));
                    line.clear();
                } else {
                    line += static_cast<char>(c);
                }
            }
            std::fclose(f);
        }
        return lines;
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }

    std::filesystem::path m_home;
    std::filesystem::path m_opened;
};

const DesktopRecorder desktop_recorder;

class SiteRun {
public:
    explicit SiteRun(const Workspace& workspace)
        : m_workspace(workspace), m_opened_before(desktop_recorder.opened().size()) {}

    std::vector<host::InvokeRequest> calls;
    std::string last_probe;  // what the page answered last, for failure messages
    // Declared before the host, so it outlives it.
    Shell shell;
    std::unique_ptr<host::Host> host;

    // URLs handed to the desktop's default handler during this run, in order.
    std::vector<std::string> opened() const {
        auto all = desktop_recorder.opened();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(m_opened_before, all.size())), all.end()};
    }

    std::vector<json> calls_of(const std::string& command) const {
        std::vector<json> out;
        for (const auto& call : calls) {
            if (call.command == command) {
                out.push_back(call.args);
            }
        }
        return out;
    }

    // Runs the page script `expression` in the site view and posts its value to the workspace's
    // report list; true once the value arrived (the probe is sent again while the page loads).
    bool probe(const std::string& expression, json& value) {
        for (const auto& report : m_workspace.reports()) {
            if (m_pending.count(report.value("probe", ""))) {
                value = report.value("value", json());
                last_probe = value.dump();
                m_pending.clear();
                return true;
            }
        }
        std::string nonce = std::to_string(++m_probes);
        m_pending.insert(nonce);
        std::string script = "fetch('/__control/reports', {method: 'POST', body: JSON.stringify({probe: '" + nonce +
                             "', value: (function () { try { return " + expression +
                             "; } catch (e) { return 'threw: ' + e; } })()})});";
        (void)host->evaluate_script(SITE_VIEW, script);
        return false;
    }

    void run(std::vector<Step> steps, host::AppTheme theme = host::AppTheme::Light) {
        auto created = e2e::create_test_host();
        ASSERT_TRUE(created) << created.error();
        host = std::move(created).value();
        host->services().theme->set_app_theme(theme);
        host->set_invoke_handler([this](host::InvokeRequest request, host::Responder responder) {
            calls.push_back(request);
            responder.resolve("null");
            return true;
        });
        ShellConfig shell_config;
        shell_config.workspace_url = m_workspace.url();
        shell.state.set(std::make_shared<AppState>(nullptr, shell_config));
        manage_site_grant(shell);
        m_steps.start(std::move(steps));
        int status = e2e::run_main_window(*host, shell, std::chrono::seconds(90), [this] {
            if (!m_steps.advance()) {
                host->quit(0);
            }
        });
        ASSERT_EQ(status, 0) << "stuck at step \"" << m_steps.current() << "\"; last page answer: " << last_probe
                             << "; page calls so far: " << calls.size() << ", opened: " << json(opened()).dump();
    }

    ~SiteRun() { host.reset(); }

private:
    const Workspace& m_workspace;
    e2e::StepRunner m_steps;
    int m_probes = 0;
    std::set<std::string> m_pending;
    std::size_t m_opened_before = 0;
};

class WindowE2e : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(workspace.url().empty()) << "the test workspace did not start"; }

    // Waits (polling) for the site page to answer a probe with `expected`.
    Step until_page(std::string name, std::string expression, json expected) {
        auto value = std::make_shared<json>();
        return Step{std::move(name), nullptr, [this, expression, expected, value] {
                        return run.probe(expression, *value) && *value == expected;
                    }};
    }

    void evaluate(const std::string& script) { (void)run.host->evaluate_script(SITE_VIEW, script); }

    // Runs xdotool on the main window ("%1" in `action`), found by this process's id.
    static void xdotool_on_main_window(std::vector<std::string> action) {
        const std::string window = e2e::window_of(::getpid(), e2e::MAIN_TITLE);
        if (window.empty()) {
            return;
        }
        std::replace(action.begin(), action.end(), std::string("%1"), window);
        (void)e2e::xdotool(std::move(action));
    }

    // A real click of the user (a popup needs one) in the middle of the main window.
    static void click_main_window() {
        xdotool_on_main_window({"mousemove", "--window", "%1", "400", "300", "click", "1"});
    }

    // Key presses sent to the main window itself, so no other window on a shared display can
    // take them.
    static void press_in_main_window(const std::string& keys) {
        xdotool_on_main_window({"key", "--window", "%1", "--clearmodifiers", keys});
    }

    // Covers the page with one link that opens in a new window.
    void cover_with_popup_link(const std::string& href) {
        evaluate(
            "(function () { var old = document.getElementById('kv-pop'); if (old) old.remove(); "
            "var a = document.createElement('a'); a.id = 'kv-pop'; a.target = '_blank'; a.href = '" +
            href +
            "'; a.textContent = 'pop'; a.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;"
            "z-index:2147483647;display:block;background:#fff'; document.body.appendChild(a); })();");
    }

    // Covers the page with a surface whose click opens `href` from script.
    void cover_with_window_open(const std::string& href) {
        evaluate(
            "(function () { var old = document.getElementById('kv-pop'); if (old) old.remove(); "
            "var d = document.createElement('div'); d.id = 'kv-pop'; d.dataset.href = '" +
            href +
            "'; d.onclick = function () { window.open(d.dataset.href); }; d.style.cssText = "
            "'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;background:#fff'; "
            "document.body.appendChild(d); })();");
    }

    // Covers the page with a surface whose click runs `script`: what the page does for a click
    // of the user.
    void cover_with_click_script(const std::string& script) {
        evaluate(
            "(function () { var old = document.getElementById('kv-pop'); if (old) old.remove(); "
            "var d = document.createElement('div'); d.id = 'kv-pop'; d.onclick = function () { " +
            script +
            " }; d.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;"
            "z-index:2147483647;background:#fff'; document.body.appendChild(d); })();");
    }

    // Puts a real session into the page, as the shell's seeding does, and waits for the page
    // to show itself signed in.
    std::vector<Step> signed_in(const std::string& token) {
        auto seed = session_seed_script(token, workspace.url());
        return {
            wait_for("site loaded", [this] { return site_loaded(); }),
            act("seed", [this, seed] { evaluate(seed.value_or("")); }),
            until_page("signed in", "document.getElementById('signout').hidden", json(false)),
        };
    }

    bool site_loaded() { return app_state(run.shell).site_loaded.get(); }

    Workspace workspace;
    SiteRun run{workspace};
};

TEST_F(WindowE2e, the_site_shows_the_workspace_and_sends_everything_else_away) {
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        until_page("workspace page", "location.origin", json(workspace.url())),
        act("a click that leaves for another origin",
            [this] { cover_with_click_script("location.href = 'http://elsewhere.invalid/away';"); }),
        until_page("surface in place", "!!document.getElementById('kv-pop')", json(true)),
        act("click it", [] { click_main_window(); }),
        wait_for("opened", [this] { return !run.opened().empty(); }),
        act("a link to another site in a new window",
            [this] { cover_with_popup_link("http://elsewhere.invalid/popup"); }),
        until_page("link in place", "!!document.getElementById('kv-pop')", json(true)),
        act("click it", [] { click_main_window(); }),
        wait_for("opened", [this] { return run.opened().size() == 2; }),
        act("a workspace page in a new window", [this] { cover_with_popup_link("/tasks"); }),
        until_page("link in place", "document.getElementById('kv-pop').getAttribute('href')", json("/tasks")),
        act("click it", [] { click_main_window(); }),
        wait_for("both opened", [this] { return run.opened().size() == 3; }),
        // kestrova links go to link handling, which the links' own tests follow.
        act("a file", [this] { evaluate("location.href = 'file:///etc/hostname';"); }),
        settle(std::chrono::milliseconds(1500)),
        until_page("still on the workspace", "location.origin", json(workspace.url())),
    });
    EXPECT_EQ(run.opened(), (std::vector<std::string>{"http://elsewhere.invalid/away", "http://elsewhere.invalid/popup",
                                                      workspace.url() + "/tasks"}));
    EXPECT_TRUE(run.host->has_view(SITE_VIEW));
    EXPECT_TRUE(app_state(run.shell).site_in_front.get());
}

// A script's window.open gets the new-window rules: no window of ours, http(s) to the
// desktop's default handler, anything else refused.
TEST_F(WindowE2e, window_open_from_the_page_follows_the_new_window_rules) {
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        act("window.open to another site", [this] { cover_with_window_open("http://elsewhere.invalid/opened"); }),
        until_page("surface in place", "!!document.getElementById('kv-pop')", json(true)),
        act("click it", [] { click_main_window(); }),
        wait_for("opened", [this] { return run.opened().size() == 1; }),
        act("window.open of a blank page", [this] { cover_with_window_open("about:blank"); }),
        until_page("surface in place", "document.getElementById('kv-pop').dataset.href", json("about:blank")),
        act("click it", [] { click_main_window(); }),
        // The click lands later; the next surface must not take it.
        settle(std::chrono::milliseconds(800)),
        act("window.open of a workspace page", [this] { cover_with_window_open("/tasks"); }),
        until_page("surface in place", "document.getElementById('kv-pop').dataset.href", json("/tasks")),
        act("click it", [] { click_main_window(); }),
        wait_for("opened", [this] { return run.opened().size() == 2; }),
        settle(std::chrono::milliseconds(500)),
        until_page("still on the workspace", "location.origin", json(workspace.url())),
    });
    EXPECT_EQ(run.opened(), (std::vector<std::string>{"http://elsewhere.invalid/opened", workspace.url() + "/tasks"}));
    EXPECT_TRUE(run.host->has_view(SITE_VIEW));
}

// The local files are served to the local views only: the workspace page cannot read them,
// not even as an opaque response.
TEST_F(WindowE2e, the_workspace_page_is_not_served_the_local_files) {
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        act("fetch a local file",
            [this] {
                evaluate(
                    "window.__kvLocal = 'pending'; fetch('kestrova-app://localhost/index.html', {mode: 'no-cors'})"
                    ".then(function () { window.__kvLocal = 'served'; }, function () { window.__kvLocal = 'refused'; "
                    "});");
            }),
        until_page("refused", "window.__kvLocal", json("refused")),
    });
}

// The desktop's default handler for the scheme gets the URL's full text, query included.
TEST_F(WindowE2e, other_origins_go_to_the_desktop_default_handler) {
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        act("a click that leaves for another origin",
            [this] { cover_with_click_script("location.href = 'http://elsewhere.invalid/away?x=1';"); }),
        until_page("surface in place", "!!document.getElementById('kv-pop')", json(true)),
        act("click it", [] { click_main_window(); }),
        wait_for("handed to the default handler", [this] { return !run.opened().empty(); }),
        until_page("still on the workspace", "location.origin", json(workspace.url())),
    });
    EXPECT_EQ(run.opened(), std::vector<std::string>{"http://elsewhere.invalid/away?x=1"});
}

// A URL no desktop handler takes: GIO's reason becomes the one diagnostic line.
TEST(WindowOpener, an_unhandled_scheme_is_reported_in_one_line) {
    auto created = host::gtk::create_host(host::HostConfig{});
    ASSERT_TRUE(created) << created.error();
    auto app = std::move(created).value();
    const SiteExits exits{*app->services().opener, {}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_url_policy(exits, "kv-unhandled:thing", NavigationVerdict::OpenExternally));
    std::string output = testing::internal::GetCapturedStderr();
    const std::string prefix = "[kestrova] could not open external URL: ";
    EXPECT_EQ(output.rfind(prefix, 0), 0u) << output;
    EXPECT_GT(output.size(), prefix.size() + 1) << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
}

TEST_F(WindowE2e, the_bridge_is_fixed_and_mirrors_session_and_theme) {
    const std::string token = workspace.sign_in();
    ASSERT_FALSE(token.empty());
    run.run(
        {
            wait_for("site loaded", [this] { return site_loaded(); }),
            until_page("bridge",
                       "(function (b, d) { return [typeof b, Object.isFrozen(b), d.writable, d.configurable, "
                       "b.platform, b.version, b.downloads, Object.keys(b).join()]; })(window.__KESTROVA_DESKTOP__, "
                       "Object.getOwnPropertyDescriptor(window, '__KESTROVA_DESKTOP__'))",
                       json::array({"object", true, false, false, "linux", APP_VERSION, true,
                                    "version,platform,invoke,info,setAuthToken,openCapture,downloads"})),
            until_page("not replaceable",
                       "(function () { window.__KESTROVA_DESKTOP__ = null; delete window.__KESTROVA_DESKTOP__; "
                       "return typeof window.__KESTROVA_DESKTOP__; })()",
                       json("object")),
            act("the page holds a session",
                [this, token] {
                    evaluate("localStorage.setItem('pocketbase_auth', JSON.stringify({token: '" + token +
                             "', record: null})); window.dispatchEvent(new Event('focus'));");
                }),
            wait_for("mirrored", [this] { return !run.calls_of("set_auth_token").empty(); }),
            act("the page drops its session",
                [this] {
                    evaluate("localStorage.removeItem('pocketbase_auth'); window.dispatchEvent(new Event('focus'));");
                }),
            act("dark",
                [this] {
                    evaluate(
                        "localStorage.setItem('mode-watcher-mode', 'dark'); "
                        "document.documentElement.classList.add('dark');");
                }),
            wait_for("dark reported",
                     [this] {
                         auto themes = run.calls_of("report_theme");
                         return !themes.empty() && themes.back() == json{{"dark", true}, {"mode", "dark"}};
                     }),
            act("system on a dark desktop",
                [this] { evaluate("localStorage.setItem('mode-watcher-mode', 'system');"); }),
            wait_for("system reported",
                     [this] {
                         auto themes = run.calls_of("report_theme");
                         return !themes.empty() && themes.back() == json{{"dark", true}, {"mode", "system"}};
                     }),
            settle(std::chrono::milliseconds(500)),
        },
        host::AppTheme::Dark);
    for (const auto& call : run.calls_of("set_auth_token")) {
        EXPECT_EQ(call, (json{{"token", token}}));
    }
    for (const auto& call : run.calls) {
        EXPECT_EQ(call.view.label, "site");
    }
}

TEST_F(WindowE2e, in_page_navigation_and_the_back_key) {
    const std::string token = workspace.sign_in();
    ASSERT_FALSE(token.empty());
    std::vector<Step> steps = signed_in(token);
    for (auto& step : std::vector<Step>{
             act("navigate in page",
                 [this] {
                     ASSERT_TRUE(navigate_workspace(main_window_host(*run.host, run.shell), run.shell,
                                                    "/board/brdlaunch000001?cards=crdwelcome00001", ForceFull::No));
                 }),
             until_page("routed", "location.pathname + location.search",
                        json("/board/brdlaunch000001?cards=crdwelcome00001")),
             act("focus a text field",
                 [this] {
                     evaluate(
                         "(function () { var f = document.createElement('input'); f.id = 'kv-field'; "
                         "document.body.appendChild(f); f.focus(); })();");
                 }),
             until_page("field focused", "document.activeElement.id", json("kv-field")),
             act("Alt+Left in the text field", [] { press_in_main_window("alt+Left"); }),
             settle(std::chrono::milliseconds(700)),
             until_page("stayed", "location.pathname", json("/board/brdlaunch000001")),
             act("leave the field",
                 [this] { evaluate("document.getElementById('kv-field').remove(); document.body.focus();"); }),
             until_page("field gone", "document.activeElement === document.body", json(true)),
             act("Alt+Left elsewhere", [] { press_in_main_window("alt+Left"); }),
             until_page("went back", "location.pathname !== '/board/brdlaunch000001'", json(true)),
         }) {
        steps.push_back(std::move(step));
    }
    run.run(std::move(steps));
    // The route changed inside the page: the workspace never served the board as a document.
    EXPECT_TRUE(workspace.loads_of("/board/brdlaunch000001") == 0);
}

TEST_F(WindowE2e, keepalive_revives_a_bare_error_page_only) {
    std::size_t loads_before = 0;
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        until_page("workspace page", "typeof window.__KESTROVA_DESKTOP__", json("object")),
        act("the next load fails",
            [this] {
                workspace.call(
                    "POST", "/__control/faults",
                    json{{"method", "GET"}, {"path", "/"}, {"nth", 1}, {"kind", "not_json"}, {"status", 502}});
                // A query of its own keeps the engine from answering from its cache.
                evaluate("location.href = '/?fresh=' + Date.now();");
            }),
        until_page("error page", "document.body.innerText.trim()", json("502 Bad Gateway")),
        act("keepalive",
            [this, &loads_before] {
                loads_before = workspace.document_loads().size();
                evaluate(std::string(KEEPALIVE_SCRIPT));
            }),
        wait_for("reloaded", [this, &loads_before] { return workspace.document_loads().size() == loads_before + 1; }),
        until_page("workspace again", "typeof window.__KESTROVA_DESKTOP__ + ':' + !!document.querySelector('body *')",
                   json("object:true")),
        act("a page with its own hook shows an error text",
            [this, &loads_before] {
                evaluate(
                    "window.__kv_keepalive = function () { window.__kv_hook_ran = true; }; "
                    "document.body.textContent = '502 Bad Gateway';");
                loads_before = workspace.document_loads().size();
                evaluate(std::string(KEEPALIVE_SCRIPT));
            }),
        until_page("hook ran", "window.__kv_hook_ran === true", json(true)),
        settle(std::chrono::milliseconds(1000)),
        wait_for("not reloaded", [this, &loads_before] { return workspace.document_loads().size() == loads_before; }),
    });
}

TEST_F(WindowE2e, seeding_writes_the_session_and_reloads_once_only_when_the_page_has_none) {
    const std::string token = workspace.sign_in();
    ASSERT_FALSE(token.empty());
    auto seed = session_seed_script(token, workspace.url());
    ASSERT_TRUE(seed);
    std::size_t loads_before = 0;
    run.run({
        wait_for("site loaded", [this] { return site_loaded(); }),
        until_page("no session", "localStorage.getItem('pocketbase_auth')", json(nullptr)),
        act("seed",
            [this, &loads_before, &seed] {
                loads_before = workspace.document_loads().size();
                evaluate(*seed);
            }),
        wait_for("reloaded", [this, &loads_before] { return workspace.document_loads().size() == loads_before + 1; }),
        // The page may refresh the seeded session at once, so any token of its own will do.
        until_page("session held", "!!(JSON.parse(localStorage.getItem('pocketbase_auth') || 'null') || {}).token",
                   json(true)),
        act("seed again",
            [this, &loads_before, &seed] {
                loads_before = workspace.document_loads().size();
                evaluate(*seed);
            }),
        settle(std::chrono::milliseconds(1500)),
        wait_for("left alone", [this, &loads_before] { return workspace.document_loads().size() == loads_before; }),
    });
}

}  // namespace
}  // namespace kestrova
