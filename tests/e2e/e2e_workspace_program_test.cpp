// The workspace commands in the real program against test workspaces, watched from outside:
// config.json, the keyring item, the requests each workspace logged and the reports pages
// sent it. Connecting goes through the real connect page; changing the workspace goes through
// the real confirmation dialog, answered with a click of the pointer on its buttons.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

using e2e::Child;
using e2e::eventually;
using e2e::TestWorkspace;
using e2e::window_of;
using e2e::xdotool;
using nlohmann::json;
namespace fs = std::filesystem;

// Clicks the dialog's button: the two buttons share the dialog's bottom row, the refusing one
// on the left half and the confirming one on the right.
enum class Button { Cancel, Change };
bool click(const std::string& dialog, Button button) {
    const auto place = e2e::geometry(dialog);
    if (!place || place->width <= 0 || place->height <= 0) {
        return false;
    }
    const int width = place->width;
    const int height = place->height;
    const int x = button == Button::Cancel ? width / 4 : width * 3 / 4;
    const int y = height - 12;
    return xdotool({"mousemove", "--window", dialog, std::to_string(x), std::to_string(y), "click", "1"}).has_value();
}

// The settings a scenario page reported as a command's answer.
std::optional<ShellConfig> answered_config(const json& report) {
    auto config = read_shell_config_json(report.value("result", json()).dump());
    return config ? std::optional<ShellConfig>(*config) : std::nullopt;
}

class WorkspaceProgramE2e : public ::testing::Test {
protected:
    WorkspaceProgramE2e() {
        first = std::make_unique<TestWorkspace>(home.root() / "first", 0);
        second = std::make_unique<TestWorkspace>(home.root() / "second", 0);
        (void)clear_session_token(keyring);
    }
    ~WorkspaceProgramE2e() override {
        shell.reset();
        first.reset();
        second.reset();
        (void)clear_session_token(keyring);
    }

    void configure(const std::string& url) {
        ShellConfig config;
        config.workspace_url = url;
        config.last_board = "brdlaunch000001";
        config.last_list = "lstlaunchtodo01";
        home.write_config(config);
    }

    std::optional<ShellConfig> saved() const { return home.saved(); }

    void start(const std::string& program, std::vector<std::string> env = {}) {
        for (auto& variable : home.environment()) {
            env.push_back(std::move(variable));
        }
        shell = std::make_unique<Child>(std::vector<std::string>{program}, env);
        ASSERT_TRUE(shell->started());
    }

    // Writes the shell page of the scenario program. The palette view loads the same page and
    // leaves the scenario to the shell view, which it shows through the settings, as a user
    // would: behind the workspace the shell page loads only when first shown.
    std::string scenario_page(const std::string& script) {
        const fs::path page = home.root() / "shell.html";
        std::ofstream(page) << "<!doctype html><meta charset=utf-8><title>Kestrova</title><script>\n"
                               "const ipc = window.__KESTROVA_IPC__;\n"
                               "if (ipc.label === 'shell') {\n"
                            << script << "} else { ipc.invoke('open_settings'); }\n</script>";
        return "KESTROVA_SCENARIO_SHELL_PAGE=" + page.string();
    }

    std::optional<std::string> stored() {
        // Any workspace's: a stored session is one too many after a move.
        auto item = e2e::stored_item(keyring);
        return item ? std::optional<std::string>(item->secret) : std::nullopt;
    }

    static bool page_loaded(const TestWorkspace& workspace) {
        return workspace.count([](const json& e) { return e.value("path", "") == "/app.js"; }) > 0;
    }

    // Made first and removed last: the workspaces keep their records in it.
    e2e::ProgramHome home{"workspace"};
    host::gtk::SecretStore keyring;
    std::unique_ptr<TestWorkspace> first;
    std::unique_ptr<TestWorkspace> second;
    std::unique_ptr<Child> shell;
};

TEST_F(WorkspaceProgramE2e, change_workspace_is_cancelled_then_confirmed_in_the_real_dialog) {
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(second->start());
    configure(first->url());
    const ShellConfig before = *saved();

    // Asks twice, reporting each answer to the second workspace.
    const std::string reports = second->url() + "/__control/reports";
    start(KESTROVA_SCENARIO_PROGRAM,
          {scenario_page("async function report(value) {\n"
                         "  await fetch('" +
                         reports +
                         "', {method: 'POST', mode: 'no-cors',\n"
                         "    headers: {'Content-Type': 'text/plain'}, body: JSON.stringify(value)});\n"
                         "}\n"
                         "async function ask(step) {\n"
                         "  try { await report({step, result: await ipc.invoke('change_workspace', {url: '" +
                         second->url() +
                         "/board/x'})}); }\n"
                         "  catch (error) { await report({step, error: String(error)}); }\n"
                         "}\n"
                         "ask(1).then(() => ask(2));\n")});
    ASSERT_TRUE(eventually([&] { return page_loaded(*first); }, std::chrono::seconds(60)));

    // The first dialog is refused.
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = window_of(shell->pid(), "Change workspace")).empty(); },
                           std::chrono::seconds(30)))
        << "no dialog";
    ASSERT_TRUE(click(dialog, Button::Cancel));
    ASSERT_TRUE(eventually([&] { return second->reports().size() == 1; }, std::chrono::seconds(30)))
        << "the first call never answered";
    const json cancelled = second->reports()[0];
    EXPECT_EQ(cancelled.value("step", 0), 1);
    EXPECT_EQ(answered_config(cancelled), before);
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(second->count([](const json& e) { return e.value("path", "") == "/api/health"; }), 0)
        << "a refused change checks nothing";

    // The second one is confirmed.
    std::string next;
    ASSERT_TRUE(eventually(
        [&] {
            next = window_of(shell->pid(), "Change workspace");
            return !next.empty();
        },
        std::chrono::seconds(30)))
        << "no second dialog";
    ASSERT_TRUE(click(next, Button::Change));
    ASSERT_TRUE(eventually([&] { return second->reports().size() == 2; }, std::chrono::seconds(30)))
        << "the second call never answered";
    const json confirmed = second->reports()[1];
    EXPECT_EQ(confirmed.value("step", 0), 2);
    ShellConfig after = before;
    after.workspace_url = second->url();
    after.last_board.reset();
    after.last_list.reset();
    EXPECT_EQ(answered_config(confirmed), after);
    EXPECT_EQ(saved(), after);
    EXPECT_TRUE(eventually([&] { return page_loaded(*second); }, std::chrono::seconds(60)))
        << "the new workspace's page never loaded";
    EXPECT_TRUE(window_of(shell->pid(), "Change workspace").empty()) << "the dialog stayed";
}

TEST_F(WorkspaceProgramE2e, connecting_to_another_workspace_drops_the_stored_session_before_the_new_page_sees_it) {
    // The configured workspace is gone; a session of the computer is still stored, one that
    // the second workspace would accept if it were ever offered there.
    const std::string gone = [] {
        TestWorkspace closed(fs::temp_directory_path() / ("kestrova-e2e-gone-" + std::to_string(::getpid())),
                             e2e::free_port());
        return closed.url();
    }();
    ASSERT_TRUE(second->start());
    const std::string held = second->sign_in();
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(write_session_token(keyring, held, ""));
    configure(gone);

    start(KESTROVA_PROGRAM);
    // The connect page shows why the workspace is not there, with the address field focused;
    // the new address replaces the old one and Enter connects. Typing again is harmless, so a
    // page that was not ready yet simply gets the keys once more.
    std::string main_window;
    ASSERT_TRUE(eventually([&] { return !(main_window = window_of(shell->pid(), "Kestrova")).empty(); },
                           std::chrono::seconds(30)));
    const auto connected = [&] { return saved() && saved()->workspace_url == second->url(); };
    for (int attempt = 0; attempt < 4 && !connected(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(xdotool({"key", "--window", main_window, "--clearmodifiers", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "--window", main_window, "--delay", "20", second->url()}));
        ASSERT_TRUE(xdotool({"key", "--window", main_window, "--clearmodifiers", "Return"}));
        (void)eventually(connected, std::chrono::seconds(8));
    }
    ASSERT_TRUE(connected()) << "never connected";
    EXPECT_EQ(saved()->last_board, std::nullopt);
    EXPECT_EQ(saved()->last_list, std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return page_loaded(*second); }, std::chrono::seconds(60)));
    // A watchdog tick later the page has been offered whatever was stored: nothing.
    std::this_thread::sleep_for(std::chrono::seconds(25));
    EXPECT_EQ(second->count([&](const json& e) { return e.value("authorization", "") == held; }), 0)
        << "the old session reached the new workspace";
    EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace kestrova
