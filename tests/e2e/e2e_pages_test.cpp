// The local pages in the real program, against the test workspace and the desktop's keyring:
// typed with real key presses (xdotool), read and clicked through the page's own DOM. The
// program evaluates what the test writes to its standard input; a script reports what it finds
// to the test workspace, where the test reads it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/secret_store.h"
#include "src/core/token_store.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_reach.h"
#include "tests/e2e/web_processes.h"

namespace kestrova {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using e2e::eventually;

// How long a page may take to show what a step expects.
constexpr std::chrono::seconds PAGE_WAIT{20};

// Runs a program to its end; true when it exits with 0.
bool run(const std::vector<std::string>& args) { return e2e::run_for_output(args).has_value(); }

class PagesE2e : public ::testing::Test {
protected:
    PagesE2e() {
        m_root = fs::temp_directory_path() / ("kestrova-e2e-pages-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(config_dir());
        fs::create_directories(m_root / "data");
        workspace = std::make_unique<e2e::TestWorkspace>(m_root / "workspace", e2e::free_port());
        (void)clear_session_token(keyring);
    }
    ~PagesE2e() override {
        probe.reset();
        workspace.reset();
        (void)clear_session_token(keyring);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path config_dir() const { return m_root / "config" / "com.kestrova.desktop"; }
    fs::path autostart_entry() const { return m_root / "config" / "autostart" / "Kestrova.desktop"; }

    void configure(const json& config) { std::ofstream(config_dir() / "config.json") << config.dump(); }

    json saved_config() const {
        std::ifstream in(config_dir() / "config.json");
        json config = json::parse(in, nullptr, false);
        return config.is_object() ? config : json::object();
    }

    void start(const std::vector<std::string>& more_env = {}) {
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (m_root / "config").string(),
                                     "XDG_DATA_HOME=" + (m_root / "data").string(),
                                     "XDG_CACHE_HOME=" + (m_root / "cache").string()};
        env.insert(env.end(), more_env.begin(), more_env.end());
        probe = std::make_unique<e2e::ProbeProgram>(std::vector<std::string>{KESTROVA_PAGE_PROBE}, env);
        ASSERT_TRUE(probe->started());
    }

    json query(const std::string& view, const std::string& expression) {
        return probe->query(*workspace, view, expression);
    }

    json wait_for(const std::string& view, const std::string& expression, const json& expected,
                  std::chrono::seconds limit = PAGE_WAIT) {
        return probe->wait_for(*workspace, view, expression, expected, limit);
    }

    static std::string text_of(const std::string& selector) {
        return "(document.querySelector(" + json(selector).dump() + ") || {}).textContent";
    }

    // Clicks the first button of the page whose text is `label`.
    void click_button(const std::string& view, const std::string& label) {
        probe->evaluate(view, "Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === " +
                                  json(label).dump() + ").click()");
    }

    // Real key presses into the main window.
    void focus_main_window() {
        const pid_t pid = probe->pid();
        ASSERT_TRUE(e2e::focus_when_shown([pid] { return e2e::window_of(pid, e2e::MAIN_TITLE); }, PAGE_WAIT))
            << "the main window never took the focus";
    }
    void type(const std::string& text) { ASSERT_TRUE(run({"xdotool", "type", "--delay", "15", text})); }
    void key(const std::string& keys) { ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", keys})); }

    // Whether this build answers the command (called with `args`, for its effect or to see it
    // refuse them).
    bool available(const std::string& command, const json& args = json::object()) {
        return query("shell", "window.__KESTROVA_IPC__.invoke(" + json(command).dump() + ", " + args.dump() +
                                  ").then(() => true, (e) => !String(e).includes('is not available in this build'))") ==
               json(true);
    }

    // Asked for from the palette page: with a workspace the shell page loads only when first
    // shown, and this is what shows it.
    void open_settings() {
        ASSERT_EQ(wait_for("palette", "document.readyState", "complete"), "complete");
        ASSERT_EQ(query("palette", "window.__KESTROVA_IPC__.invoke('open_settings').then(() => true)"), json(true));
        ASSERT_EQ(wait_for("shell", text_of("main h1"), "Workspace"), "Workspace");
    }

    host::gtk::SecretStore keyring;
    std::unique_ptr<e2e::TestWorkspace> workspace;
    std::unique_ptr<e2e::ProbeProgram> probe;

protected:
    fs::path m_root;
};

TEST_F(PagesE2e, a_first_start_connects_the_typed_workspace_and_shows_a_health_failure_under_the_field) {
    ASSERT_TRUE(workspace->start());
    start();
    ASSERT_EQ(wait_for("shell", text_of("h1"), "Connect your workspace"), "Connect your workspace");
    ASSERT_EQ(wait_for("shell", "document.activeElement.id", "workspace-url"), "workspace-url");
    if (!available("complete_onboarding", {{"url", ""}})) {
        GTEST_SKIP() << "this build has no complete_onboarding yet";
    }

    // Nothing answers there: the health check's text shows under the field, nothing is saved.
    focus_main_window();
    type("http://127.0.0.1:" + std::to_string(e2e::free_port()));
    key("Return");
    json error;
    ASSERT_TRUE(eventually(
        [&] {
            error = query("shell", text_of("#workspace-url-error"));
            return error.is_string() && !error.get<std::string>().empty();
        },
        PAGE_WAIT))
        << error.dump();
    EXPECT_TRUE(saved_config().value("workspace_url", json()).is_null()) << saved_config().dump();

    key("ctrl+a");
    type(workspace->url());
    key("Return");
    ASSERT_TRUE(
        eventually([&] { return saved_config().value("workspace_url", json()) == workspace->url(); }, PAGE_WAIT))
        << saved_config().dump();
    const auto page_loaded = [&] {
        return workspace->count([](const json& e) { return e.value("path", "") == "/app.js"; }) > 0;
    };
    EXPECT_TRUE(eventually(page_loaded, PAGE_WAIT)) << "the workspace page never loaded";
}

// A link dragged from another program and dropped on the main window while it shows the
// connect page: the program's own page stays, and the address is never loaded in its window.
TEST_F(PagesE2e, a_link_dropped_on_the_connect_page_never_takes_its_place) {
    ASSERT_TRUE(workspace->start());
    start();
    ASSERT_EQ(wait_for("shell", text_of("h1"), "Connect your workspace"), "Connect your workspace");
    std::string main;
    ASSERT_TRUE(eventually([&] { return !(main = e2e::window_of(probe->pid(), e2e::MAIN_TITLE)).empty(); }, PAGE_WAIT));
    const auto place = e2e::geometry(main);
    ASSERT_TRUE(place);

    const std::string foreign = workspace->url() + "/dropped-link";
    const fs::path status = m_root / "drag-status";
    auto peer = e2e::start_announcing({KESTROVA_DESKTOP_PEER, "drag", foreign, "8", "8", status.string()}, "ready");
    ASSERT_TRUE(peer) << "the drag source did not start";
    const auto drag_status = [&] {
        std::ifstream in(status);
        std::string text;
        std::getline(in, text);
        return text;
    };
    ASSERT_TRUE(e2e::xdotool({"mousemove", "40", "40", "mousedown", "1", "mousemove", "60", "60"}));
    ASSERT_TRUE(eventually([&] { return drag_status() == "none"; }, std::chrono::seconds(10))) << "no drag began";
    // Over the page below its form, away from the text field that would take the text.
    const int x = place->x + place->width / 2;
    const int y = place->y + place->height - 60;
    int step = 0;
    ASSERT_TRUE(eventually(
        [&] {
            ++step;
            (void)e2e::xdotool({"mousemove", std::to_string(x + step % 2), std::to_string(y)});
            return drag_status() == "accepted";
        },
        std::chrono::seconds(10)))
        << "the window never took the drag";
    ASSERT_TRUE(e2e::xdotool({"mouseup", "1"}));
    ASSERT_TRUE(eventually([&] { return drag_status() == "ended"; }, std::chrono::seconds(10)))
        << "the drag never ended";
    peer.reset();

    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(workspace->count([](const json& e) { return e.value("path", "") == "/dropped-link"; }), 0)
        << "the dropped address was loaded";
    EXPECT_EQ(query("shell", "location.origin + ' ' + " + text_of("h1")),
              "kestrova-app://localhost Connect your workspace");
}

// The workspace page signs in without a reload; the capture shortcut pressed right after must
// find the session, not the notice asking to sign in.
TEST_F(PagesE2e, right_after_signing_in_on_the_workspace_page_the_shortcut_opens_the_palette) {
    ASSERT_TRUE(workspace->start());
    configure({{"workspace_url", workspace->url()}});
    start();
    ASSERT_EQ(wait_for("site", "location.pathname === '/auth/login' && !!document.querySelector('form.login')", true),
              true);
    probe->evaluate("site",
                    "(() => { const f = document.querySelector('form.login'); "
                    "f.email.value = 'demo@kestrova.test'; f.password.value = 'kestrova-demo'; "
                    "f.requestSubmit(); })()");
    ASSERT_EQ(wait_for("site", "location.pathname === '/' && document.body.textContent.includes('Roadmap')", true),
              true);
    const auto stored = [&] {
        auto token = read_session_token(keyring, workspace->url());
        return token && token->has_value();
    };
    // Well before the page's periodic copy, half a minute away.
    EXPECT_TRUE(eventually(stored, std::chrono::seconds(3))) << "the session did not reach the keyring";
    key("alt+space");
    EXPECT_TRUE(
        eventually([&] { return !e2e::window_of(probe->pid(), e2e::PALETTE_TITLE).empty(); }, std::chrono::seconds(5)))
        << "the shortcut did not open the palette";
}

// Where the desktop shows no tray there is no "Settings…" menu item: the workspace page's own
// entry leads there, clicked as a user clicks it.
TEST_F(PagesE2e, the_workspace_pages_desktop_settings_entry_brings_the_settings_page_to_the_front) {
    ASSERT_TRUE(workspace->start());
    configure({{"workspace_url", workspace->url()}});
    start();
    const std::string entry = "document.getElementById('desktop-settings')";
    ASSERT_EQ(wait_for("site", "!!" + entry + " && !" + entry + ".hidden", true), true) << "no entry on the page";
    const json middle = query("site", "(() => { const r = " + entry +
                                          ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; "
                                          "})()");
    ASSERT_TRUE(middle.is_array() && middle.size() == 2) << middle.dump();
    const std::string main = e2e::window_of(probe->pid(), e2e::MAIN_TITLE);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", main, std::to_string(middle[0].get<int>()),
                              std::to_string(middle[1].get<int>()), "click", "1"}));

    EXPECT_EQ(wait_for("shell", text_of("main h1"), "Workspace"), "Workspace");
    EXPECT_EQ(query("shell", "window.__KESTROVA_IPC__.invoke('shell_state').then((state) => state.view)"),
              json({{"route", "settings"}}));
    EXPECT_EQ(wait_for("site", "document.visibilityState", "hidden"), "hidden") << "the workspace page stays in front";
}

TEST_F(PagesE2e, settings_show_the_signed_in_user_sign_out_and_then_change_the_workspace) {
    ASSERT_TRUE(workspace->start());
    configure({{"workspace_url", workspace->url()}});
    const std::string token = workspace->sign_in();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(write_session_token(keyring, token, ""));
    start();
    open_settings();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(wait_for("shell", text_of(".sub"), "demo@kestrova.test"), "demo@kestrova.test");
    EXPECT_EQ(query("shell", text_of(".name.url")), workspace->url());

    click_button("shell", "Sign out");
    ASSERT_TRUE(eventually(
        [&] {
            auto stored = read_session_token(keyring, workspace->url());
            return stored && !stored->has_value() && !e2e::stored_item(keyring);
        },
        PAGE_WAIT))
        << "the keyring still holds the session";
    ASSERT_EQ(wait_for("shell", text_of(".name"), "Not signed in"), "Not signed in");

    // Another address of the same workspace, confirmed in the dialog.
    const std::string other = "http://localhost:" + workspace->url().substr(workspace->url().rfind(':') + 1);
    probe->evaluate("shell", "(() => { const f = document.getElementById('workspace-url'); f.value = " +
                                 json(other).dump() + "; f.dispatchEvent(new Event('input', {bubbles: true})); })()");
    click_button("shell", "Change");
    ASSERT_TRUE(e2e::focus_when_shown([] { return e2e::visible_window_named("Change workspace"); }, PAGE_WAIT))
        << "the confirmation dialog never took the focus";
    key("Tab");
    key("Return");
    EXPECT_TRUE(eventually([&] { return saved_config().value("workspace_url", json()) == other; }, PAGE_WAIT))
        << saved_config().dump();
}

TEST_F(PagesE2e, the_recorder_stores_the_keys_pressed_and_the_launch_switch_writes_the_autostart_entry) {
    ASSERT_TRUE(workspace->start());
    configure({{"workspace_url", workspace->url()}});
    start();
    open_settings();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }

    click_button("shell", "Quick capture");
    ASSERT_EQ(wait_for("shell", text_of("main h1"), "Quick capture"), "Quick capture");
    probe->evaluate("shell", "document.querySelector('button[aria-pressed]').click()");
    ASSERT_EQ(wait_for("shell", "document.querySelector('button[aria-pressed]').getAttribute('aria-pressed')", "true"),
              "true");
    focus_main_window();
    key("k");
    EXPECT_EQ(wait_for("shell", text_of("[role=alert]"),
                       "Add a modifier (cmd, ctrl, alt or shift) so the shortcut works from any app."),
              "Add a modifier (cmd, ctrl, alt or shift) so the shortcut works from any app.");
    key("ctrl+shift+k");
    EXPECT_TRUE(eventually([&] { return saved_config().value("shortcut", "") == "ctrl+shift+k"; }, PAGE_WAIT))
        << saved_config().dump();
    const std::string caps =
        "Array.from(document.querySelectorAll('.recorder kbd')).map((k) => k.textContent).join(' ')";
    EXPECT_EQ(wait_for("shell", caps, "Ctrl Shift K"), "Ctrl Shift K");

    // The shortcut in force is let go while the recorder listens (another program could take
    // it), so pressing it reaches the recorder; it is held again once the recording ends.
    const std::string pressed = "document.querySelector('button[aria-pressed]').getAttribute('aria-pressed')";
    const auto grab = [](std::vector<std::string> keys) {
        keys.insert(keys.begin(), KESTROVA_KEY_GRABBER);
        return e2e::start_announcing(keys, "grabbed") != nullptr;
    };
    probe->evaluate("shell", "document.querySelector('button[aria-pressed]').click()");
    ASSERT_EQ(wait_for("shell", pressed, "true"), "true");
    EXPECT_TRUE(grab({"k", "control", "shift"})) << "ctrl+shift+k stayed held while recording";
    focus_main_window();
    key("ctrl+shift+k");
    EXPECT_EQ(wait_for("shell", pressed, "false"), "false");
    EXPECT_TRUE(eventually(
        [&] {
            return !grab({"k", "control", "shift"});
        },
        PAGE_WAIT))
        << "nothing holds ctrl+shift+k after recording";

    // Super is a key of its own in the page; held with Alt and Space it is recorded.
    probe->evaluate("shell", "document.querySelector('button[aria-pressed]').click()");
    ASSERT_EQ(wait_for("shell", pressed, "true"), "true");
    focus_main_window();
    key("super+alt+space");
    EXPECT_TRUE(eventually([&] { return saved_config().value("shortcut", "") == "cmd+alt+space"; }, PAGE_WAIT))
        << saved_config().dump();
    EXPECT_EQ(wait_for("shell", caps, "Super Alt Space"), "Super Alt Space");
    EXPECT_FALSE(grab({"space", "alt", "super"})) << "nothing holds super+alt+space";

    click_button("shell", "Behavior");
    ASSERT_EQ(wait_for("shell", text_of("main h1"), "Behavior"), "Behavior");
    probe->evaluate("shell", "document.getElementById('launch-at-login').click()");
    EXPECT_TRUE(eventually([&] { return fs::exists(autostart_entry()); }, PAGE_WAIT)) << "no autostart entry";
    EXPECT_EQ(wait_for("shell", "document.getElementById('launch-at-login').getAttribute('aria-checked')", "true"),
              "true");
    probe->evaluate("shell", "document.getElementById('launch-at-login').click()");
    EXPECT_TRUE(eventually([&] { return !fs::exists(autostart_entry()); }, PAGE_WAIT)) << "the autostart entry stayed";
}

// At twice the text size the main window at its smallest leaves its pages 450 by 300 of their
// own pixels; whatever does not fit there is still reached by scrolling.
TEST_F(PagesE2e, at_double_text_size_the_smallest_main_window_scrolls_to_every_part_of_each_page) {
    ASSERT_TRUE(workspace->start());
    const int width = static_cast<int>(MAIN_WINDOW_MIN_SIZE.width);
    const int height = static_cast<int>(MAIN_WINDOW_MIN_SIZE.height);
    const std::string page_size = std::to_string(width / 2) + "x" + std::to_string(height / 2);
    const auto start_small = [&] {
        start({"GDK_DPI_SCALE=2"});
        std::string main;
        ASSERT_TRUE(
            eventually([&] { return !(main = e2e::window_of(probe->pid(), e2e::MAIN_TITLE)).empty(); }, PAGE_WAIT));
        ASSERT_TRUE(e2e::xdotool({"windowsize", main, std::to_string(width), std::to_string(height)}));
    };
    const auto expect_reachable = [&](const std::string& page) {
        ASSERT_EQ(wait_for("shell", "innerWidth + 'x' + innerHeight", page_size), page_size) << page;
        // Sections fade and slide in: what is cut once they rest stays cut.
        json cut;
        (void)eventually([&] { return (cut = query("shell", e2e::UNREACHABLE_ELEMENTS)) == json::array(); },
                         std::chrono::seconds(3));
        EXPECT_EQ(cut, json::array()) << page;
    };

    // A first start asks for the address.
    ASSERT_NO_FATAL_FAILURE(start_small());
    ASSERT_EQ(wait_for("shell", text_of("h1"), "Connect your workspace"), "Connect your workspace");
    expect_reachable("Connect");
    probe.reset();

    // A workspace that does not answer: the same page with the reason.
    configure({{"workspace_url", "http://127.0.0.1:" + std::to_string(e2e::free_port())}});
    ASSERT_NO_FATAL_FAILURE(start_small());
    ASSERT_EQ(wait_for("shell", text_of("h1") + " + ' ' + !!document.querySelector('.reason')",
                       "Kestrova is not answering true"),
              "Kestrova is not answering true");
    expect_reachable("Connect with a reason");
    probe.reset();

    // Signed in, each section of Settings.
    configure({{"workspace_url", workspace->url()}});
    ASSERT_TRUE(write_session_token(keyring, workspace->sign_in(), ""));
    ASSERT_NO_FATAL_FAILURE(start_small());
    open_settings();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(wait_for("shell", text_of(".sub"), "demo@kestrova.test"), "demo@kestrova.test");
    expect_reachable("Workspace settings");
    for (const std::string section : {"Quick capture", "Behavior"}) {
        click_button("shell", section);
        ASSERT_EQ(wait_for("shell", text_of("main h1"), section), section);
        expect_reachable(section + " settings");
    }
    // Signed out, the address can be changed in a field of its own.
    click_button("shell", "Workspace");
    ASSERT_EQ(wait_for("shell", text_of("main h1"), "Workspace"), "Workspace");
    click_button("shell", "Sign out");
    ASSERT_EQ(wait_for("shell", "!!document.getElementById('workspace-url')", true), true);
    expect_reachable("Workspace settings signed out");
}

// With a workspace the shell page waits behind the site: the program runs the site's web
// process and one for the local pages, which the shell page joins when it is first shown; the
// settings shown later still load and answer.
TEST_F(PagesE2e, with_a_workspace_only_the_site_and_one_local_web_process_run_and_settings_still_load_later) {
    ASSERT_TRUE(workspace->start());
    configure({{"workspace_url", workspace->url()}});
    start();
    ASSERT_TRUE(
        eventually([&] { return workspace->count([](const json& e) { return e.value("path", "") == "/app.js"; }) > 0; },
                   PAGE_WAIT))
        << "the workspace page never loaded";
    ASSERT_EQ(wait_for("palette", "document.readyState", "complete"), "complete");
    std::size_t processes = 0;
    EXPECT_TRUE(eventually([&] { return (processes = e2e::web_processes_of(probe->pid()).size()) == 2; }, PAGE_WAIT))
        << processes << " web processes";

    open_settings();
    EXPECT_EQ(query("shell", "window.__KESTROVA_IPC__.invoke('shell_state').then((state) => state.view)"),
              json({{"route", "settings"}}));
    EXPECT_EQ(e2e::web_processes_of(probe->pid()).size(), 2u);
}

}  // namespace
}  // namespace kestrova
