// The helper commands on the real host: the desktop's process launcher starts the installed
// companion program (a shell script here), and the program is reaped once it ends.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/gtk/gtk_host.h"
#include "src/commands/helper_commands.h"
#include "src/desktop/helper.h"
#include "tests/unit/eventually.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using testing::eventually;

// Skips on a machine with a system-wide helper, which would make the first "installed": false
// expectation fail.
TEST(HelperOnTheDesktop, the_installed_helper_is_reported_started_and_reaped) {
    std::error_code error;
    if (fs::exists(fs::status(HELPER_SYSTEM_PROGRAM, error))) {
        GTEST_SKIP() << "a helper is installed system-wide on this machine";
    }
    testing::TempFolder root;
    const fs::path home = root.path() / "home";
    const fs::path helper_home = root.path() / "helper";
    const fs::path program = home / ".local/bin/kestrova-helper";
    const fs::path report = root.path() / "pid";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("KESTROVA_HELPER_HOME", helper_home.c_str(), 1);

    // The host's services supply the launcher and opener that helper_open needs further down.
    auto host = host::gtk::create_host(host::HostConfig{});
    ASSERT_TRUE(host) << host.error();

    auto state = helper_state();
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, nlohmann::json::parse(R"({"installed":false,"running":false,"workspaces":[]})"));

    fs::create_directories(program.parent_path());
    // The script writes its own process id to a temporary file and then renames it, so the test
    // never reads a half-written report.
    std::ofstream(program) << "#!/bin/sh\necho $$ > '" << report.string() << ".tmp'\nmv '" << report.string()
                           << ".tmp' '" << report.string() << "'\n";
    // owner_all makes the script executable; without that bit it could not be started.
    fs::permissions(program, fs::perms::owner_all);
    state = helper_state();
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["installed"], true);

    auto opened = helper_open(*(*host)->services().launcher, *(*host)->services().opener);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, nlohmann::json::parse(R"({"opened":true})"));

    // The report appearing shows that the launcher really ran the installed program.
    ASSERT_TRUE(eventually([&] { return fs::exists(report); }));
    pid_t pid = 0;
    std::ifstream(report) >> pid;
    ASSERT_GT(pid, 0);
    // A /proc entry stays while an ended child is still a zombie, so its disappearance shows that
    // the process was reaped and not merely finished.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
        << "process " << pid << " was never reaped";
}

}  // namespace
}  // namespace kestrova
