// The real program against the test workspace and the desktop's Secret Service: a workspace
// that is down when the shell starts is shown once it comes up, the page's session is kept in
// the keyring, and after a restart with a fresh web profile the page gets it back from there.
// Everything is watched from outside: the requests the workspace logged and the keyring item.
// The watchdog ticks every 20 seconds, so each phase waits up to a few ticks.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/secret_store.h"
#include "src/core/token_store.h"
#include "support/http/client.h"
#include "tests/e2e/e2e_support.h"

namespace kestrova {
namespace {

using e2e::Child;
using e2e::eventually;
using e2e::is_refresh_with;
using nlohmann::json;
namespace fs = std::filesystem;

class ProgramE2e : public ::testing::Test {
protected:
    ProgramE2e() {
        m_root = fs::temp_directory_path() / ("kestrova-e2e-program-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "config" / "com.kestrova.desktop");
        workspace = std::make_unique<e2e::TestWorkspace>(m_root / "workspace", e2e::free_port());
    }
    ~ProgramE2e() override {
        shell.reset();
        workspace.reset();
        (void)clear_session_token(keyring);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    void configure(const std::string& url) {
        std::ofstream(m_root / "config" / "com.kestrova.desktop" / "config.json")
            << json{{"workspace_url", url}}.dump();
    }

    // Starts the shell with its own settings and a web profile of its own for this start.
    void start_shell(const std::string& profile) {
        const fs::path data = m_root / profile;
        fs::create_directories(data / "data");
        fs::create_directories(data / "cache");
        shell = std::make_unique<Child>(std::vector<std::string>{KESTROVA_PROGRAM},
                                        std::vector<std::string>{"XDG_CONFIG_HOME=" + (m_root / "config").string(),
                                                                 "XDG_DATA_HOME=" + (data / "data").string(),
                                                                 "XDG_CACHE_HOME=" + (data / "cache").string()});
        ASSERT_TRUE(shell->started());
    }

    std::optional<std::string> stored() {
        auto token = read_session_token(keyring, workspace->url());
        return token ? *token : std::nullopt;
    }

    host::gtk::SecretStore keyring;
    std::unique_ptr<e2e::TestWorkspace> workspace;
    std::unique_ptr<Child> shell;

protected:
    fs::path m_root;
};

TEST_F(ProgramE2e, the_shell_waits_for_its_workspace_and_keeps_the_session_across_a_restart) {
    configure(workspace->url());
    ASSERT_TRUE(clear_session_token(keyring));

    // Down at start: nothing to load; the shell waits on its connect page.
    start_shell("first");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(workspace->start());
    const std::string token = workspace->sign_in();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(write_session_token(keyring, token, ""));

    // A later tick finds the workspace healthy, brings the page and offers it the stored token.
    ASSERT_TRUE(eventually(
        [&] {
            return workspace->count([](const json& e) { return e.value("path", "") == "/api/health"; }) > 0 &&
                   workspace->count([](const json& e) { return e.value("path", "") == "/app.js"; }) > 0;
        },
        std::chrono::seconds(70)))
        << "the workspace page was never loaded: " << json(workspace->requests()).dump();
    ASSERT_TRUE(
        eventually([&] { return workspace->count([&](const json& e) { return is_refresh_with(e, token); }) > 0; },
                   std::chrono::seconds(70)))
        << "the stored token never reached the page";

    // The page hands its refreshed session back; the keyring follows it.
    ASSERT_TRUE(eventually([&] { return stored() && *stored() != token; }, std::chrono::seconds(60)))
        << "the keyring still holds the first token";
    EXPECT_EQ(workspace->count([&](const json& e) { return is_refresh_with(e, token); }), 1)
        << "the first token was offered more than once";

    // Restart with a fresh web profile: the page has no session of its own and gets the kept one.
    shell->stop();
    const auto kept = stored();
    ASSERT_TRUE(kept);
    start_shell("second");
    ASSERT_TRUE(
        eventually([&] { return workspace->count([&](const json& e) { return is_refresh_with(e, *kept); }) > 0; },
                   std::chrono::seconds(70)))
        << "the kept token never reached the page after the restart";
}

// Started while the server is down, with the page's files still in the web cache of an
// earlier run: the view may finish a load of the cached page, whose scripts never run. Once
// the server is back the page must come from it.
TEST_F(ProgramE2e, after_a_start_while_the_server_is_down_the_page_comes_from_the_server_once_it_is_back) {
    configure(workspace->url());
    // The page's document; its own files may come from the cache even then.
    const auto page_loads = [&] {
        return workspace ? workspace->count([](const json& e) { return e.value("path", "") == "/"; }) : 0;
    };
    ASSERT_TRUE(workspace->start());
    start_shell("cached");
    ASSERT_TRUE(eventually([&] { return page_loads() > 0; }, std::chrono::seconds(60)))
        << "the page never loaded while the server was up";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shell->stop();

    // The same address, answered by nobody, then by a fresh server.
    const std::string url = workspace->url();
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    workspace.reset();
    start_shell("cached");
    std::this_thread::sleep_for(std::chrono::seconds(6));
    workspace = std::make_unique<e2e::TestWorkspace>(m_root / "workspace-again", port);
    ASSERT_TRUE(workspace->start());
    ASSERT_EQ(workspace->url(), url);
    EXPECT_TRUE(eventually([&] { return page_loads() > 0; }, std::chrono::seconds(70)))
        << "the page never came from the server: " << json(workspace->requests()).dump();
}

}  // namespace
}  // namespace kestrova
