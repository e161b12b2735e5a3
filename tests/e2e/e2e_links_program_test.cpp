// kestrova links and later starts of the real program, and the workspace page's downloads,
// watched from outside: the exit of each later start, the main window as the display shows it,
// the message dialogs the program reports on request, the desktop's own link opener (xdg-open),
// the files in the download folder and the reports the workspace page sent on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/secret_store.h"
#include "src/core/config.h"
#include "src/core/token_store.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::eventually;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string NOWHERE_TEXT = "Invalid Kestrova link: URL must target kestrova://open or kestrova://capture";
const std::string OPEN_NOTICE =
    "Coding tools open through Kestrova Helper now. Open the task in Kestrova and pick the coding tool there.";

struct Ended {
    int status = -1;
    std::chrono::milliseconds took{0};
};

// Runs a program (by its full path) to its end with the given variables added.
Ended run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    const auto started = std::chrono::steady_clock::now();
    e2e::Child child(args, extra_env);
    Ended ended;
    ended.status = child.wait_for_exit(60s).value_or(-1);
    ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return ended;
}

class LinksProgramE2e : public ::testing::Test {
protected:
    LinksProgramE2e() {
        std::filesystem::create_directories(downloads());
        std::ofstream(home.root() / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
        workspace = std::make_unique<e2e::TestWorkspace>(home.root() / "workspace", 0);
        (void)clear_session_token(keyring);
    }
    ~LinksProgramE2e() override {
        program.reset();
        workspace.reset();
        (void)clear_session_token(keyring);
        std::error_code ignored;
        fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    fs::path downloads() const { return home.root() / "downloads"; }
    fs::path handler_entry() const { return home.root() / "data" / "applications" / "com.kestrova.desktop.desktop"; }
    std::vector<std::string> env() const { return home.environment(); }

    void configure_workspace() {
        ShellConfig config;
        config.workspace_url = workspace->url();
        home.write_config(config);
    }

    // Starts the first copy; `wrapper` goes before the program (a command and its arguments).
    void start(std::vector<std::string> wrapper = {}) {
        wrapper.push_back(KESTROVA_PAGE_PROBE);
        program = std::make_unique<e2e::ProbeProgram>(wrapper, env());
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(eventually([&] { return main_window_visible(); }, 60s)) << "no main window";
        // Ready for later starts once its link handling is in place: the entry is written then.
        ASSERT_TRUE(eventually([&] { return fs::exists(handler_entry()); }, 30s));
    }

    Ended later_start(std::vector<std::string> args) {
        args.insert(args.begin(), KESTROVA_PROGRAM);
        return run_to_end(args, env());
    }

    bool main_window_visible() const { return !e2e::window_of(program->pid(), e2e::MAIN_TITLE).empty(); }

    // Waits until the message dialogs are `expected` (titles and texts, in any order).
    bool dialogs_become(const std::multiset<std::string>& expected, json& last) {
        return eventually(
            [&] {
                last = program->dialogs();
                std::multiset<std::string> texts;
                for (const auto& dialog : last) {
                    texts.insert(dialog.value("title", "") + ": " + dialog.value("text", ""));
                }
                return texts == expected;
            },
            20s);
    }

    bool page_loaded() const {
        return workspace->count([](const json& e) { return e.value("path", "") == "/app.js"; }) > 0;
    }

    // Has the workspace page listen for download reports, then click a link to a download of
    // `name` holding `body`; the reports reach the workspace tagged "download".
    void download(const std::string& name, const std::string& body) {
        program->evaluate(
            "site",
            "(async () => { if (!window.__kvDownloads) { window.__kvDownloads = true; "
            "await window.__KESTROVA_IPC__.listen('desktop://download', (e) => fetch('/__control/reports', "
            "{method: 'POST', body: JSON.stringify({download: e.payload})})); } "
            "const a = document.createElement('a'); a.href = '/__control/download?name=' + "
            "encodeURIComponent(" +
                json(name).dump() + ") + '&body=' + encodeURIComponent(" + json(body).dump() +
                "); a.download = ''; document.body.appendChild(a); a.click(); a.remove(); })()");
    }

    std::vector<json> download_reports() const {
        std::vector<json> out;
        for (const auto& report : workspace->reports()) {
            if (report.contains("download")) {
                out.push_back(report["download"]);
            }
        }
        return out;
    }

    static std::string read_file(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::set<std::string> downloaded_names() const {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(downloads(), ignored)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    e2e::ProgramHome home{"links"};
    host::gtk::SecretStore keyring;
    std::unique_ptr<e2e::TestWorkspace> workspace;
    std::unique_ptr<e2e::ProbeProgram> program;
};

// ---- later starts --------------------------------------------------------------------------

TEST_F(LinksProgramE2e, a_later_start_hands_its_link_to_the_running_copy_and_ends_at_once) {
    ASSERT_NO_FATAL_FAILURE(start());
    const Ended later = later_start({"kestrova://nowhere"});
    EXPECT_EQ(later.status, 0);
    EXPECT_LT(later.took, 5000ms);
    json last;
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT}, last)) << last.dump();

    // Each link its own dialog; a link followed by another argument is no link at all.
    EXPECT_EQ(later_start({"kestrova://open?tool=zed&repo=https://github.com/acme/app"}).status, 0);
    EXPECT_EQ(later_start({"kestrova://nowhere", "extra"}).status, 0);
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT, "Kestrova: " + OPEN_NOTICE}, last)) << last.dump();
}

TEST_F(LinksProgramE2e, a_later_start_hands_over_without_a_display) {
    ASSERT_NO_FATAL_FAILURE(start());
    // No display to open at all: the hand-over needs only the session bus.
    std::vector<std::string> headless = env();
    headless.insert(headless.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"});
    const Ended later = run_to_end({KESTROVA_PROGRAM, "kestrova://nowhere"}, headless);
    EXPECT_EQ(later.status, 0);
    json last;
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT}, last)) << last.dump();
}

TEST_F(LinksProgramE2e, a_later_start_never_runs_beside_a_stuck_copy) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The running copy holds its name but answers nothing.
    ASSERT_EQ(::kill(program->pid(), SIGSTOP), 0);
    const fs::path errors = home.root() / "later-start.err";
    std::vector<std::string> with_errors = env();
    with_errors.push_back("KESTROVA_TEST_ERRORS=" + errors.string());
    const Ended later = run_to_end(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$KESTROVA_TEST_ERRORS\"", KESTROVA_PROGRAM, "kestrova://nowhere"},
        with_errors);
    ::kill(program->pid(), SIGCONT);
    EXPECT_EQ(later.status, 1);
    EXPECT_EQ(read_file(errors), "[kestrova] Kestrova is running already but did not answer: Timeout was reached\n");
    // The copy that was stuck is the only one, and it still works.
    EXPECT_EQ(later_start({}).status, 0);
}

TEST_F(LinksProgramE2e, a_capture_link_of_a_later_start_prefills_the_palette_when_signed_in) {
    ASSERT_TRUE(workspace->start());
    configure_workspace();
    ASSERT_TRUE(write_session_token(keyring, workspace->sign_in(), ""));
    ASSERT_NO_FATAL_FAILURE(start());
    const Ended later = later_start({"kestrova://capture?title=From%20a%20link"});
    EXPECT_EQ(later.status, 0);
    EXPECT_LT(later.took, 5000ms);
    ASSERT_TRUE(eventually([&] { return !e2e::window_of(program->pid(), e2e::PALETTE_TITLE).empty(); }, 20s));
    // The palette page holds the link's title.
    json title;
    EXPECT_TRUE(eventually(
        [&] {
            title = program->query(*workspace, "palette",
                                   "document.querySelector('input[aria-label=\"Task title\"]')?.value ?? null");
            return title == "From a link";
        },
        20s))
        << title.dump();
}

TEST_F(LinksProgramE2e, a_later_start_without_a_link_brings_the_main_window_back) {
    ASSERT_TRUE(workspace->start());
    ASSERT_NO_FATAL_FAILURE(start());
    // The shell page hides its window (sent again until the page has loaded and answers).
    const std::string hide = "window.__KESTROVA_IPC__.windowOps.hide().then(() => fetch('" + workspace->url() +
                             "/__control/reports', {method: 'POST', mode: 'no-cors', body: '{\"hidden\": true}'}))";
    ASSERT_TRUE(eventually(
        [&] {
            program->evaluate("shell", hide);
            return eventually([&] { return !workspace->reports().empty(); }, 2s);
        },
        30s));
    ASSERT_TRUE(eventually([&] { return !main_window_visible(); }, 10s));
    const Ended later = later_start({});
    EXPECT_EQ(later.status, 0);
    EXPECT_TRUE(eventually([&] { return main_window_visible(); }, 10s));
}

// As the launch-at-login entry starts it: tray, shortcut and links, and no main window until a
// start by the user asks for it.
TEST_F(LinksProgramE2e, a_start_at_login_opens_no_window_until_a_later_start_asks_for_it) {
    program = std::make_unique<e2e::ProbeProgram>(std::vector<std::string>{KESTROVA_PAGE_PROBE, "--autostart"}, env());
    ASSERT_TRUE(program->started());
    // The palette comes before the link handler's entry and the main window's turn after it.
    ASSERT_TRUE(eventually([&] { return fs::exists(handler_entry()); }, 60s));
    ASSERT_TRUE(eventually([&] { return !e2e::any_window_of(program->pid(), e2e::PALETTE_TITLE).empty(); }, 30s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(e2e::any_window_of(program->pid(), e2e::MAIN_TITLE), "") << "a main window was made";
    // The login entry run again changes nothing.
    EXPECT_EQ(later_start({"--autostart"}).status, 0);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(e2e::any_window_of(program->pid(), e2e::MAIN_TITLE), "") << "a main window was made";

    EXPECT_EQ(later_start({}).status, 0);
    EXPECT_TRUE(eventually([&] { return main_window_visible(); }, 20s));
    EXPECT_EQ(later_start({"kestrova://nowhere"}).status, 0);
    json last;
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT}, last)) << last.dump();
}

TEST_F(LinksProgramE2e, the_desktops_link_opener_reaches_the_running_copy_through_the_registered_entry) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The desktop's generic opener, as on a desktop without an environment of its own.
    std::vector<std::string> desktop = env();
    desktop.insert(desktop.end(), {"XDG_CURRENT_DESKTOP=", "DE=", "BROWSER="});
    const Ended opened = run_to_end({"/usr/bin/xdg-open", "kestrova://nowhere"}, desktop);
    EXPECT_EQ(opened.status, 0);
    json last;
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT}, last)) << last.dump();
}

TEST_F(LinksProgramE2e, a_link_met_in_the_workspace_page_is_handled_and_the_page_stays) {
    ASSERT_TRUE(workspace->start());
    configure_workspace();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return page_loaded(); }, 60s));
    // The link is followed on a click of the user: the page alone may not make the shell act.
    program->evaluate("site",
                      "(function () { var d = document.createElement('div'); d.id = 'kv-cover'; "
                      "d.onclick = function () { location.href = 'kestrova://nowhere'; }; d.style.cssText = "
                      "'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647'; "
                      "document.body.appendChild(d); })();");
    ASSERT_EQ(program->wait_for(*workspace, "site", "!!document.getElementById('kv-cover')", true, 30s), true);
    ASSERT_TRUE(e2e::xdotool(
        {"mousemove", "--window", e2e::window_of(program->pid(), e2e::MAIN_TITLE), "400", "300", "click", "1"}));
    json last;
    EXPECT_TRUE(dialogs_become({"Kestrova: " + NOWHERE_TEXT}, last)) << last.dump();
    program->evaluate("site",
                      "fetch('/__control/reports', {method: 'POST', body: JSON.stringify({at: location.href})})");
    ASSERT_TRUE(eventually(
        [&] {
            const auto reports = workspace->reports();
            return !reports.empty() && reports.back().contains("at");
        },
        20s));
    EXPECT_EQ(workspace->reports().back().value("at", "").rfind(workspace->url(), 0), 0u);
}

// ---- downloads -----------------------------------------------------------------------------

TEST_F(LinksProgramE2e, downloads_from_the_workspace_page_land_under_safe_names_and_are_reported) {
    ASSERT_TRUE(workspace->start());
    configure_workspace();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return page_loaded(); }, 60s));

    struct Case {
        std::string name;
        std::string body;
        std::string landed;
    };
    const Case cases[] = {
        {"report.txt", "first report", "report.txt"},
        // The same name again never replaces the first.
        {"report.txt", "second report", "report (1).txt"},
        // The web view itself keeps only the last part of such names (the shell's own rules for
        // what it is handed are tested with the naming itself).
        {"../../x", "climbing out", "x"},
        {"a/b", "a path", "b"},
    };
    std::size_t expected_reports = 0;
    for (const auto& c : cases) {
        download(c.name, c.body);
        ++expected_reports;
        ASSERT_TRUE(eventually([&] { return download_reports().size() >= expected_reports; }, 30s)) << c.name;
        const json report = download_reports().back();
        const std::string path = (downloads() / c.landed).string();
        EXPECT_EQ(report["status"], "saved") << c.name;
        EXPECT_EQ(report["path"], path) << c.name;
        EXPECT_EQ(report["name"], c.landed) << c.name;
        EXPECT_EQ(report.value("url", "").rfind(workspace->url() + "/__control/download?name=", 0), 0u)
            << report.dump();
        EXPECT_EQ(read_file(path), c.body) << c.name;
    }
    EXPECT_EQ(downloaded_names(), (std::set<std::string>{"report.txt", "report (1).txt", "x", "b"}));
    // Nothing landed beside the download folder.
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(downloads().parent_path())) {
        beside.insert(entry.path().filename().string());
    }
    EXPECT_EQ(beside, (std::set<std::string>{"cache", "config", "data", "downloads", "workspace"}));
}

TEST_F(LinksProgramE2e, a_missing_download_folder_is_made_for_the_first_download) {
    ASSERT_TRUE(workspace->start());
    configure_workspace();
    fs::remove_all(downloads());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return page_loaded(); }, 60s));

    download("report.txt", "first report");
    ASSERT_TRUE(eventually([&] { return !download_reports().empty(); }, 30s));
    const json report = download_reports().front();
    EXPECT_EQ(report["status"], "saved") << report.dump();
    EXPECT_EQ(report["path"], (downloads() / "report.txt").string());
    EXPECT_EQ(read_file(downloads() / "report.txt"), "first report");
}

TEST_F(LinksProgramE2e, a_download_into_a_folder_that_may_not_be_listed_is_denied_and_writes_nothing) {
    ASSERT_TRUE(workspace->start());
    configure_workspace();
    fs::permissions(downloads(), fs::perms::none);
    // Root may list any folder: the program runs without that power, as a user would.
    std::vector<std::string> wrapper;
    if (::geteuid() == 0) {
        wrapper = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                   "--bounding-set=-dac_override,-dac_read_search", "--"};
    }
    ASSERT_NO_FATAL_FAILURE(start(wrapper));
    ASSERT_TRUE(eventually([&] { return page_loaded(); }, 60s));

    download("report.txt", "secret");
    ASSERT_TRUE(eventually([&] { return !download_reports().empty(); }, 30s));
    const json report = download_reports().front();
    EXPECT_EQ(report["status"], "denied");
    EXPECT_EQ(report["path"], (downloads() / "report.txt").string());
    EXPECT_EQ(report["name"], "report.txt");
    // Nothing more comes of it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(download_reports().size(), 1u);
    fs::permissions(downloads(), fs::perms::owner_all);
    EXPECT_TRUE(downloaded_names().empty());
}

}  // namespace
}  // namespace kestrova
