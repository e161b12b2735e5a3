// A hostile workspace page in the real program: what it may still make the program do without
// the user, how often, and whether it can stall it or leave it stuck. Each test is one thing such
// a page tried. Watched from outside: the desktop's default handlers (a recorder stands in for
// them), the message dialogs, config.json, the files in the download folder, the requests the
// test workspace received and what the page itself reported.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge_host.h"
#include "host/download_name.h"
#include "host/page_ops.h"
#include "src/core/config.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::eventually;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostilePageE2e : public ::testing::Test {
protected:
    HostilePageE2e() {
        fs::create_directories(downloads());
        std::ofstream(home.root() / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
        // The desktop's default handlers for web, mail and phone links and for folders: a script
        // that appends what it is given to a file.
        const fs::path record = home.root() / "record.sh";
        std::ofstream(record) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
        fs::permissions(record, fs::perms::owner_all);
        fs::create_directories(home.root() / "data" / "applications");
        std::ofstream(home.root() / "data" / "applications" / "kv-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << record.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
               "x-scheme-handler/tel;inode/directory;\nNoDisplay=true\n";
        std::ofstream defaults(home.root() / "config" / "mimeapps.list");
        defaults << "[Default Applications]\n";
        for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                                 "x-scheme-handler/tel", "inode/directory"}) {
            defaults << type << "=kv-recorder.desktop\n";
        }
        defaults.close();
        workspace = std::make_unique<e2e::TestWorkspace>(home.root() / "workspace", 0);
    }
    ~HostilePageE2e() override {
        program.reset();
        workspace.reset();
    }

    fs::path downloads() const { return home.root() / "downloads"; }
    fs::path opened_file() const { return home.root() / "opened"; }

    // Starts the program on the test workspace and waits for its page's bridge.
    void start() {
        ASSERT_TRUE(workspace->start());
        ShellConfig config;
        config.workspace_url = workspace->url();
        home.write_config(config);
        program =
            std::make_unique<e2e::ProbeProgram>(std::vector<std::string>{KESTROVA_PAGE_PROBE}, home.environment());
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(eventually([&] { return !main_window().empty(); }, 60s)) << "no main window";
        ASSERT_EQ(site("typeof window.__KESTROVA_IPC__ + typeof window.__KESTROVA_DESKTOP__", "objectobject", 60s),
                  "objectobject");
    }

    std::string main_window() const { return e2e::window_of(program->pid(), e2e::MAIN_TITLE); }

    // The value of an expression in the workspace page once it is `expected`; the last value
    // otherwise.
    json site(const std::string& expression, const json& expected, std::chrono::seconds limit = 20s) {
        return program->wait_for(*workspace, "site", expression, expected, limit);
    }
    json site(const std::string& expression) { return program->query(*workspace, "site", expression); }
    // The value of an expression that takes long to settle (a page building a huge argument on
    // a busy machine), in any view; null when none came within `limit`.
    json answer(const std::string& view, const std::string& expression, std::chrono::seconds limit) {
        const std::string tag = "slow" + std::to_string(++m_slow);
        program->evaluate(view, "(async () => { let value; try { value = await (" + expression +
                                    "); } catch (e) { value = {error: String(e)}; } await fetch('" + workspace->url() +
                                    "/__control/reports', {method: 'POST', mode: 'no-cors', body: JSON.stringify("
                                    "{slow: '" +
                                    tag + "', value})}); })()");
        json found;
        (void)eventually(
            [&] {
                for (const auto& report : workspace->reports()) {
                    if (report.value("slow", "") == tag) {
                        found = report["value"];
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }
    void run_in_site(const std::string& script) { program->evaluate("site", script); }

    // Covers the page with a surface that runs `script` when clicked, then clicks it as a user
    // would.
    void click_to_run(const std::string& script) {
        run_in_site(
            "(function () { var old = document.getElementById('kv-cover'); if (old) old.remove(); "
            "var d = document.createElement('div'); d.id = 'kv-cover'; d.onclick = function () { " +
            script +
            " }; d.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;"
            "z-index:2147483647;background:#fff'; document.body.appendChild(d); })();");
        ASSERT_EQ(site("!!document.getElementById('kv-cover')", true), true);
        ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", main_window(), "400", "300", "click", "1"}));
    }

    // Every URL the desktop's handlers were given, in order.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(opened_file());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    int m_slow = 0;
    e2e::ProgramHome home{"hostile"};
    std::unique_ptr<e2e::TestWorkspace> workspace;
    std::unique_ptr<e2e::ProbeProgram> program;
};

// ---- opening things needs the user ---------------------------------------------------------

TEST_F(HostilePageE2e, the_page_opens_nothing_outside_by_itself_and_one_thing_per_click) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Everything a page can do to leave on its own: script navigations in a burst, other
    // schemes, a refresh, a redirect, frames, and kestrova links.
    run_in_site(
        "(function () {"
        "  for (let i = 0; i < 50; i++) setTimeout(() => { location.href = 'http://elsewhere.invalid/burst/' + i; }, i "
        "* 20);"
        "  setTimeout(() => { location.href = 'mailto:someone@elsewhere.invalid'; }, 1100);"
        "  setTimeout(() => { location.href = 'tel:+15550100'; }, 1200);"
        "  setTimeout(() => { for (let i = 0; i < 20; i++) location.href = 'kestrova://nowhere'; }, 1300);"
        "  setTimeout(() => { const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
        "    m.content = '0;url=http://elsewhere.invalid/refresh'; document.head.appendChild(m); }, 1400);"
        "  setTimeout(() => { for (const src of ['http://elsewhere.invalid/frame', 'kestrova://nowhere',"
        "    'mailto:frame@elsewhere.invalid']) { const f = document.createElement('iframe'); f.src = src;"
        "    document.body.appendChild(f); } }, 1500);"
        "})();");
    std::this_thread::sleep_for(4s);
    run_in_site(
        "location.href = '/__control/redirect?to=' + encodeURIComponent('http://elsewhere.invalid/redirected');");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(opened(), std::vector<std::string>{});
    EXPECT_EQ(program->dialogs(), json::array());

    // A click: the page may spend it on one thing, however much it asks for.
    ASSERT_EQ(site("location.origin", workspace->url()), workspace->url());
    ASSERT_NO_FATAL_FAILURE(click_to_run(
        "location.href = 'http://elsewhere.invalid/clicked'; location.href = 'http://elsewhere.invalid/again';"
        "setTimeout(() => { location.href = 'mailto:more@elsewhere.invalid'; "
        "location.href = 'kestrova://nowhere'; }, 300);"));
    EXPECT_TRUE(eventually([&] { return !opened().empty(); }, 10s));
    std::this_thread::sleep_for(2s);
    const auto after_click = opened();
    EXPECT_EQ(after_click.size(), 1u) << json(after_click).dump();
    EXPECT_EQ(program->dialogs(), json::array());
}

// ---- revealing files -----------------------------------------------------------------------

TEST_F(HostilePageE2e, only_a_saved_download_is_shown_in_its_folder_once_per_click_and_refusals_read_alike) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string reveal =
        "(p) => window.__KESTROVA_IPC__.invoke('host:opener|reveal_item_in_dir', {path: p})"
        ".then(() => 'shown', (e) => String(e))";
    const json refusals =
        site("(async () => { const r = " + reveal +
             "; const out = []; for (let i = 0; i < 20; i++) out.push(await r('/etc/passwd'));"
             "for (const p of ['/nonexistent/x', '/root/.bashrc', '/etc', 'relative']) out.push(await r(p)); "
             "return [...new Set(out)]; })()");
    EXPECT_EQ(refusals, json::array({std::string(host::REVEAL_REFUSED)}));

    // A download of the page itself, then a click that asks for it twice.
    run_in_site(
        "(async () => { await window.__KESTROVA_IPC__.listen('desktop://download', (e) => { window.__kvSaved = "
        "e.payload.path; }); const a = document.createElement('a'); a.href = "
        "'/__control/download?name=report.txt&body=hello'; a.download = ''; document.body.appendChild(a); "
        "a.click(); a.remove(); })()");
    const std::string saved = (downloads() / "report.txt").string();
    ASSERT_EQ(site("window.__kvSaved || null", saved, 30s), saved);
    EXPECT_EQ(site("(" + reveal + ")(window.__kvSaved)"), std::string(host::REVEAL_REFUSED)) << "no click";
    ASSERT_NO_FATAL_FAILURE(click_to_run(
        "const r = " + reveal +
        "; window.__kvRevealed = []; r(window.__kvSaved).then((a) => { "
        "window.__kvRevealed.push(a); return r(window.__kvSaved); }).then((b) => window.__kvRevealed.push(b));"));
    EXPECT_EQ(site("window.__kvRevealed && window.__kvRevealed.length === 2 ? window.__kvRevealed : null",
                   json::array({"shown", std::string(host::REVEAL_REFUSED)})),
              json::array({"shown", std::string(host::REVEAL_REFUSED)}));
    // No file manager runs here: the folder went to the desktop's handler, once.
    EXPECT_TRUE(eventually([&] { return !opened().empty(); }, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(opened(), std::vector<std::string>{downloads().string()});
}

// ---- stalls --------------------------------------------------------------------------------

TEST_F(HostilePageE2e, a_flood_of_theme_reports_settles_and_is_saved_once_a_second_at_most) {
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path config = home.config_dir() / "config.json";
    // 1,000 reports a second for 5 seconds, dark and light in turn; the last one is light.
    run_in_site(
        "window.__kvSettled = 0; window.__kvSent = 0; (function () { const started = Date.now(); "
        "const tick = () => { for (let i = 0; i < 10; i++) { const dark = window.__kvSent % 2 === 0; "
        "window.__kvSent++; window.__KESTROVA_IPC__.invoke('report_theme', {mode: dark ? 'dark' : 'light', "
        "dark}).finally(() => { window.__kvSettled++; }); } if (Date.now() - started < 5000) "
        "setTimeout(tick, 10); else window.__kvDone = true; }; tick(); })();");
    // Meanwhile: how long the main loop takes to answer, and how often config.json is replaced.
    std::set<ino_t> files;
    std::vector<double> answers_ms;
    const auto flood_end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < flood_end) {
        const auto asked = std::chrono::steady_clock::now();
        (void)program->dialogs();
        answers_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        struct stat info {};
        if (::stat(config.c_str(), &info) == 0) {
            files.insert(info.st_ino);
        }
        std::this_thread::sleep_for(20ms);
    }
    json sent;
    ASSERT_TRUE(eventually(
        [&] {
            sent = site("window.__kvDone ? window.__kvSent : null");
            return sent.is_number();
        },
        30s))
        << sent.dump();
    EXPECT_EQ(site("window.__kvSettled", sent, 60s), sent) << "every call settles";
    EXPECT_TRUE(eventually([&] { return home.saved() && home.saved()->theme_mode == ThemeMode::Light; }, 15s))
        << "the last state is written once the interval has passed (a busy machine may delay the write)";
    // At most one save a second, and one for the start (sampling can only miss some).
    EXPECT_LE(files.size(), 8u);
    std::sort(answers_ms.begin(), answers_ms.end());
    std::printf(
        "[flood] %s report_theme calls; main loop answered %zu probes, median %.1f ms, max %.1f ms; "
        "config.json replaced %zu times (as sampled)\n",
        sent.dump().c_str(), answers_ms.size(), answers_ms[answers_ms.size() / 2], answers_ms.back(), files.size());
}

TEST_F(HostilePageE2e, messages_above_the_pages_limit_are_refused_and_error_texts_stay_short) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string call =
        "(n) => window.__KESTROVA_IPC__.invoke('set_auth_token', {token: 'x'.repeat(n)})"
        ".then(() => 'taken', (e) => String(e))";
    // Read and answered by the command (which finds no session token in it).
    EXPECT_EQ(site("(" + call + ")(60 * 1024)"), "token does not look like a session token");
    EXPECT_EQ(site("(" + call + ")(70 * 1024)"), std::string(host::MESSAGE_TOO_LARGE));
    EXPECT_EQ(answer("site",
                     "(async () => { const r = []; for (let i = 0; i < 3; i++) r.push(await (" + call +
                         ")(100 * 1024 * 1024)); return [...new Set(r)]; })()",
                     120s),
              json::array({std::string(host::MESSAGE_TOO_LARGE)}));
    // The local pages: an argument far above what a command needs is refused as well, and one
    // the command rejects is not echoed back whole. The shell page loads once shown.
    run_in_site("window.__KESTROVA_IPC__.invoke('open_settings')");
    ASSERT_EQ(program->wait_for(*workspace, "shell", "typeof window.__KESTROVA_IPC__", "object", 30s), "object");
    const json palette =
        answer("shell",
               "(async () => { const i = window.__KESTROVA_IPC__; const big = await i.invoke('apply_shortcut', "
               "{shortcut: 'x'.repeat(100 * 1024 * 1024)}).then(() => 'taken', (e) => String(e)); "
               "const long = await i.invoke('apply_shortcut', {shortcut: 'y'.repeat(1024 * 1024)}).then(() => 'taken', "
               "(e) => String(e)); return [big, long.length]; })()",
               120s);
    ASSERT_TRUE(palette.is_array() && palette.size() == 2) << palette.dump();
    EXPECT_EQ(palette[0], std::string(host::MESSAGE_TOO_LARGE));
    EXPECT_LT(palette[1].get<int>(), 300);
    // The program still answers at once.
    EXPECT_EQ(site("location.origin"), workspace->url());
}

// ---- being left stuck ----------------------------------------------------------------------

// A redirect to a local file stops the page's scripts and never ends; the watchdog brings the
// workspace back.
TEST_F(HostilePageE2e, a_redirect_to_a_local_file_does_not_leave_the_page_stuck) {
    ASSERT_NO_FATAL_FAILURE(start());
    run_in_site(
        "window.__kvOld = true; location.href = '/__control/redirect?to=' + "
        "encodeURIComponent('file:///etc/passwd');");
    // The load counts as failed once it hangs long enough, and the next watchdog tick reloads.
    EXPECT_EQ(site("typeof window.__KESTROVA_IPC__ + ':' + (window.__kvOld === undefined)", "object:true",
                   std::chrono::seconds(15 + 20 + 20)),
              "object:true")
        << "the workspace page never came back";
}

// ---- download names ------------------------------------------------------------------------

TEST_F(HostilePageE2e, long_and_dotted_names_from_the_server_are_saved_shown) {
    ASSERT_NO_FATAL_FAILURE(start());
    run_in_site(
        "window.__kvDownloads = []; window.__KESTROVA_IPC__.listen('desktop://download', "
        "(e) => window.__kvDownloads.push(e.payload));");
    const std::vector<std::string> names = {
        std::string(250, 'n') + ".txt",
        std::string(300, 'm'),
        "\u00e9\u00e9." + std::string(253, 'x'),
        std::string(240, 'n') + ".txt",
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        run_in_site(
            "(() => { const a = document.createElement('a'); a.href = '/__control/download?name=' + "
            "encodeURIComponent(" +
            json(names[i]).dump() +
            ") + '&body=b'; a.download = ''; "
            "document.body.appendChild(a); a.click(); a.remove(); })()");
        ASSERT_EQ(site("window.__kvDownloads.length", json(i + 1), 30s), json(i + 1)) << names[i];
    }
    const json reports = site("window.__kvDownloads");
    for (const auto& report : reports) {
        EXPECT_EQ(report["status"], "saved") << report.dump();
        const std::string name = report.value("name", "");
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name[0], '.') << name;
        EXPECT_LE(name.size(), host::MAX_DOWNLOAD_NAME_BYTES) << name;
    }
    std::set<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(downloads())) {
        on_disk.insert(entry.path().filename().string());
    }
    EXPECT_EQ(on_disk.size(), names.size());
}

}  // namespace
}  // namespace kestrova
