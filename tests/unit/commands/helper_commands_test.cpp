// The sign-up and helper commands against the fake host and a fake process launcher: which
// page each one opens, what the settings page is told about the helper, and each failure
// text. The helper home and program live in a temporary folder named through the process
// environment, as the real program reads it.

#include "src/commands/helper_commands.h"

#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "host/fake/fake_host.h"
#include "host/fake/fake_process_launcher.h"
#include "src/app/host_parts.h"
#include "src/commands/dispatcher.h"
#include "src/desktop/helper.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Callers for the tests; SITE is the workspace view, which every helper command must refuse.
const host::CallingView SHELL{"shell", "main"};
const host::CallingView PALETTE{"palette", "palette"};
const host::CallingView SITE{"site", "main"};

// Sets the variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    // Each variable's current value, or nullopt when it is unset, is saved before the new value is
    // applied; a nullopt value unsets the variable.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    // Puts back every saved value, unsetting again any variable that was unset before.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) apply(name, value);
    }
    // Copying is deleted so the saved values are restored exactly once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

class HelperCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code error;
        // The tests control only the per-user program under the temporary home, so a program at
        // HELPER_SYSTEM_PROGRAM would skew every "not installed" case.
        if (fs::exists(fs::status(HELPER_SYSTEM_PROGRAM, error))) {
            GTEST_SKIP() << "a helper is installed system-wide on this machine";
        }
        // Programs the commands start are recorded by the fake launcher instead of being run.
        host.replace_services().launcher = launcher;
    }

    fs::path home() const { return m_root.path() / "home"; }
    fs::path user_program() const { return home() / ".local/bin/kestrova-helper"; }
    // A one-line shell script at the per-user path is enough for the commands to count the helper
    // as installed.
    void install() const {
        fs::create_directories(user_program().parent_path());
        std::ofstream(user_program()) << "#!/bin/sh\n";
    }

    // The dispatcher's answer: the reply as JSON text, or the error text.
    std::string answer(std::string_view command, const host::CallingView& view = SHELL) {
        host::InvokeRequest request;
        request.command = std::string(command);
        request.args = nlohmann::json::object();
        request.view = view;
        // The dispatcher's outer result is unwrapped with value(), so only the command's own
        // failure becomes "error: ..." text; a command that replies with nothing gives "null".
        const auto outcome = run_command(*find_command(command), dispatcher_host(host, shell), shell, request).value();
        return outcome.has_value() ? outcome.value() : "error: " + outcome.error();
    }

    testing::TempFolder m_root;
    // Declared after m_root so home() already has a path; every test starts with HOME and
    // XDG_CONFIG_HOME inside the temporary folder and KESTROVA_HELPER_HOME unset.
    ScopedEnvironment m_environment{{{"HOME", home().string()},
                                     {"XDG_CONFIG_HOME", (m_root.path() / "config").string()},
                                     {"KESTROVA_HELPER_HOME", std::nullopt}}};
    // Declared before the host, so it outlives it.
    Shell shell;
    host::fake::FakeHost host;
    // The same launcher object is given to the host's services in SetUp, so the test can read what
    // was started.
    std::shared_ptr<host::fake::FakeProcessLauncher> launcher = std::make_shared<host::fake::FakeProcessLauncher>();
};

TEST(MakerPages, are_https_pages_of_the_makers_site) {
    EXPECT_TRUE(maker_site().starts_with("https://"));
    EXPECT_EQ(signup_page_url(), std::string(maker_site()) + "/?signup=1&utm_source=desktop");
    EXPECT_EQ(download_page_url(), std::string(maker_site()) + "/download");
}

TEST_F(HelperCommands, each_command_refuses_the_workspace_page_and_does_nothing) {
    install();
    // Even with a helper installed, each command refuses the site view before touching the host or
    // the launcher.
    for (auto command : {"open_signup", "helper_state", "helper_open"}) {
        EXPECT_EQ(answer(command, SITE), "error: not allowed from this view") << command;
    }
    EXPECT_TRUE(host.opened().empty());
    EXPECT_TRUE(launcher->started().empty());
}

TEST_F(HelperCommands, open_signup_opens_the_sign_up_page) {
    EXPECT_EQ(answer("open_signup", PALETTE), "null");
    EXPECT_EQ(host.opened(), std::vector<std::string>{signup_page_url()});

    // From here open_url fails with "no browser", which the command passes on behind its own
    // prefix.
    host.fail("open_url", "no browser");
    EXPECT_EQ(answer("open_signup"), "error: could not open the signup page: no browser");
}

TEST_F(HelperCommands, helper_state_reads_the_roaming_helper_home) {
    // With no KESTROVA_HELPER_HOME, the helper home is kestrova-helper under XDG_CONFIG_HOME, with
    // one folder per workspace.
    const fs::path workspace = m_root.path() / "config/kestrova-helper/workspaces/ws1";
    fs::create_directories(workspace);
    std::ofstream(workspace / "status.json") << R"({"state":"offline","name":"Repo","workspace":"Team","updated":1})";
    // The folder name becomes "id", the file's "updated" field does not appear, and "installed" is
    // true because of the status folder, since no program was installed.
    EXPECT_EQ(answer("helper_state"),
              R"({"installed":true,"running":false,"workspaces":[)"
              R"({"id":"ws1","name":"Repo","running":false,"state":"offline","workspace":"Team"}]})");
}

TEST_F(HelperCommands, helper_state_prefers_the_variable_and_counts_the_program) {
    // With the variable naming an empty folder, the workspace under the config home is ignored;
    // "installed" then follows only the program's presence.
    ScopedEnvironment chosen{{{"KESTROVA_HELPER_HOME", (m_root.path() / "elsewhere").string()}}};
    fs::create_directories(m_root.path() / "config/kestrova-helper/workspaces/ws1");
    EXPECT_EQ(answer("helper_state"), R"({"installed":false,"running":false,"workspaces":[]})");
    install();
    EXPECT_EQ(answer("helper_state"), R"({"installed":true,"running":false,"workspaces":[]})");
}

TEST_F(HelperCommands, helper_state_fails_when_no_helper_home_can_be_named) {
    // With neither variable set no helper home can be named, and the command fails instead of
    // replying empty.
    ScopedEnvironment nowhere{{{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}}};
    EXPECT_EQ(answer("helper_state"), "error: config dir unavailable");
}

TEST_F(HelperCommands, helper_open_starts_an_installed_helper_and_opens_no_page) {
    install();
    // An installed helper is started at its per-user path and no page is opened.
    EXPECT_EQ(answer("helper_open"), R"({"opened":true})");
    EXPECT_EQ(launcher->started(), std::vector<fs::path>{user_program()});
    EXPECT_TRUE(host.opened().empty());
}

TEST_F(HelperCommands, helper_open_without_a_helper_opens_the_download_page) {
    // Without a helper the download page is opened, from the palette as well as the shell.
    EXPECT_EQ(answer("helper_open", PALETTE), R"({"download":true})");
    EXPECT_EQ(host.opened(), std::vector<std::string>{download_page_url()});
    EXPECT_TRUE(launcher->started().empty());
}

TEST_F(HelperCommands, helper_open_passes_each_failure_on) {
    // With no helper the only failure possible is opening the download page; after install() the
    // launch failure is reported and no page is opened.
    host.fail("open_url", "no browser");
    EXPECT_EQ(answer("helper_open"), "error: could not open the download page: no browser");

    install();
    launcher->fail("Permission denied");
    EXPECT_EQ(answer("helper_open"), "error: could not open Kestrova Helper: Permission denied");
    EXPECT_TRUE(host.opened().empty());
}

}  // namespace
}  // namespace kestrova
