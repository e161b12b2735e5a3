// The companion helper on a temporary helper home: reading status files, the running rule,
// the reply built from a "workspaces" folder, where the helper home and the program are
// looked for, and starting a real program (a shell script) that must be reaped once it ends.

#include "src/desktop/helper.h"
#include "src/desktop/helper_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "host/posix_process_launcher.h"
#include "tests/unit/eventually.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::TempFolder;

// A fixed clock value passed to every rule and reply in place of the machine's clock, so ages are
// exact. For example, an update stamped NOW - 45 has an age of 45.
constexpr std::uint64_t NOW = 1'700'000'000;

// Creates any missing parent folders first, so status() can write into a workspace folder that
// does not exist yet. Opening the stream replaces any earlier content of the file.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a lookup from a fixed map, so no test ever sees the real process environment. A name that
// is not in the map reads as unset, which is how these tests model a missing HOME.
host::EnvironmentLookup environment(std::map<std::string, std::string> variables) {
    // The map is moved into the capture, so the returned lookup owns its copy and stays valid
    // after the caller's map is gone.
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// ---- status files -----------------------------------------------------------------------

TEST(HelperStatusFileReading, reads_both_forms_and_refuses_anything_else) {
    // A file of nullopt means the reader must refuse that text.
    struct Case {
        std::string_view text;
        std::optional<HelperStatusFile> file;
    };
    // The array form fills fields by position (state, name, workspace, updated), so ["online"]
    // leaves the rest at their defaults. Unknown object keys such as pid and extra are skipped.
    // 18446744073709551615 is the largest std::uint64_t and is accepted, while the next number up
    // is refused.
    const std::vector<Case> cases = {
        // valid
        {R"({"state":"online","name":"Repo","workspace":"ws1","updated":1700000000})",
         HelperStatusFile{"online", "Repo", "ws1", 1'700'000'000}},
        {R"(["starting","Repo","ws1",42])", HelperStatusFile{"starting", "Repo", "ws1", 42}},
        {"{}", HelperStatusFile{}},
        {"[]", HelperStatusFile{}},
        {R"(["online"])", HelperStatusFile{"online", "", "", 0}},
        {R"({"updated":18446744073709551615})", HelperStatusFile{"", "", "", 18'446'744'073'709'551'615u}},
        {R"({"pid":7,"extra":{"a":[1,2.5]},"state":"offline"})", HelperStatusFile{"offline", "", "", 0}},
        {" \n\t{\"name\":\"caf\xc3\xa9\"}\r\n ", HelperStatusFile{"", "caf\xc3\xa9", "", 0}},
        // a field twice, or a fifth element
        {R"({"state":"online","state":"offline"})", std::nullopt},
        {R"(["online","Repo","ws1",1,"more"])", std::nullopt},
        // wrong types
        {R"({"state":null})", std::nullopt},
        {R"({"name":5})", std::nullopt},
        {R"({"updated":"1700000000"})", std::nullopt},
        {R"({"updated":-1})", std::nullopt},
        {R"({"updated":1700000000.0})", std::nullopt},
        {R"({"updated":17e8})", std::nullopt},
        {R"({"updated":18446744073709551616})", std::nullopt},
        {R"({"updated":null})", std::nullopt},
        // other top-level values
        {R"("online")", std::nullopt},
        {"42", std::nullopt},
        {"null", std::nullopt},
        // not one JSON value, or not plain UTF-8
        {"", std::nullopt},
        {R"({"state":"online"} x)", std::nullopt},
        {R"({"state":"online"}{})", std::nullopt},
        {R"({"state":"online",})", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {"{\"name\":\"\xff\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = read_helper_status_file(c.text);
        // ASSERT stops the case before file is dereferenced when it is empty. Streaming c.text
        // names the failing input, since the loop gives no other clue.
        ASSERT_EQ(file.has_value(), c.file.has_value()) << c.text;
        if (!c.file) continue;
        EXPECT_EQ(file->state, c.file->state) << c.text;
        EXPECT_EQ(file->name, c.file->name) << c.text;
        EXPECT_EQ(file->workspace, c.file->workspace) << c.text;
        EXPECT_EQ(file->updated, c.file->updated) << c.text;
    }
}

// The first two cases pin the limit. A report 45 seconds old still counts as running, and one 46
// seconds old does not.
TEST(HelperRunningRule, counts_three_exact_states_reported_within_the_limit) {
    struct Case {
        std::string state;
        std::uint64_t updated;
        std::uint64_t now;
        bool running;
    };
    const std::vector<Case> cases = {
        {"online", NOW - 45, NOW, true},
        {"online", NOW - 46, NOW, false},
        {"offline", NOW - 10, NOW, true},
        {"starting", NOW, NOW, true},
        // a report from the future has age 0
        {"online", NOW + 1000, NOW, true},
        // a clock before 1970 reads as 0, so every report is from the future
        {"online", 5, 0, true},
        // only the exact words count
        {"Online", NOW, NOW, false},
        {"online ", NOW, NOW, false},
        {"stopped", NOW, NOW, false},
        {"", NOW, NOW, false},
        {"online", 0, NOW, false},
    };
    // Each case sets only state and updated, and leaves name and workspace empty.
    for (const auto& c : cases) {
        EXPECT_EQ(helper_is_running(HelperStatusFile{c.state, "", "", c.updated}, c.now), c.running)
            << c.state << " " << c.updated << " at " << c.now;
    }
}

// ---- the reply from a helper home -------------------------------------------------------

class HelperHome : public ::testing::Test {
protected:
    // Nothing creates this folder, so each test decides for itself whether the helper home exists.
    fs::path home() const { return m_root.path() / "kestrova-helper"; }
    fs::path workspace(std::string_view id) const { return home() / "workspaces" / std::string(id); }
    // Writes the workspace's status.json, and write_file creates the workspace folders on the way.
    void status(std::string_view id, std::string_view text) const { write_file(workspace(id) / "status.json", text); }
    // Runs the whole path, collecting from disk and then turning the result into JSON, always at
    // NOW. With program_found false by default, "installed" depends on the home alone.
    nlohmann::json reply(bool program_found = false) const {
        return helper_status_value(collect_helper_status(home(), program_found, NOW));
    }
    // Keeps only the ids, in reply order, for tests that check which entries survive and in what
    // order.
    std::vector<std::string> ids() const {
        const auto value = reply();
        std::vector<std::string> out;
        for (const auto& entry : value["workspaces"]) out.push_back(entry["id"]);
        return out;
    }

    TempFolder m_root;
};

// reply(true) shows that a found program alone marks the helper installed, even with no home.
TEST_F(HelperHome, without_home_or_program_nothing_is_installed) {
    EXPECT_EQ(reply(), nlohmann::json::parse(R"({"installed":false,"running":false,"workspaces":[]})"));
    EXPECT_EQ(reply(true)["installed"], true);
}

TEST_F(HelperHome, an_existing_home_without_workspaces_is_installed) {
    fs::create_directories(home());
    EXPECT_EQ(reply(), nlohmann::json::parse(R"({"installed":true,"running":false,"workspaces":[]})"));
}

// A regular file at the home's path does not count as an installed home.
TEST_F(HelperHome, a_home_that_is_a_file_is_not_installed) {
    write_file(home(), "not a folder");
    EXPECT_EQ(reply()["installed"], false);
}

// The order is byte order: "B2" < "a" < "b" < "été", because upper-case letters sort before
// lower-case ones and é's first UTF-8 byte is above ASCII. b is 45 seconds old and runs, B2 is 46
// seconds old and does not, and a is 10 seconds old and runs. été has an empty state and does not
// run. Because one entry runs, the top-level running is true.
TEST_F(HelperHome, entries_come_in_code_point_order_with_their_running_state) {
    status("b", R"({"state":"online","name":"B","workspace":"wb","updated":1699999955})");
    status("B2", R"({"state":"online","updated":1699999954})");
    status("a", R"(["offline","A","wa",1699999990])");
    status("\xc3\xa9t\xc3\xa9", "{}");
    EXPECT_EQ(reply(), nlohmann::json::parse(R"({"installed":true,"running":true,"workspaces":[
        {"id":"B2","name":"","running":false,"state":"online","workspace":""},
        {"id":"a","name":"A","running":true,"state":"offline","workspace":"wa"},
        {"id":"b","name":"B","running":true,"state":"online","workspace":"wb"},
        {"id":"été","name":"","running":false,"state":"","workspace":""}]})"));
}

// "Online" fails the exact-word test and the other entry is 46 seconds old, so neither runs. Both
// entries are still listed.
TEST_F(HelperHome, running_needs_one_running_entry) {
    status("a", R"({"state":"Online","updated":1700000000})");
    status("b", R"({"state":"online","updated":1699999954})");
    const auto value = reply();
    EXPECT_EQ(value["running"], false);
    EXPECT_EQ(value["workspaces"].size(), 2u);
}

// Each bad case is dropped on its own: a duplicate key, a fraction, trailing text, a byte order
// mark, no file, a status.json that is a folder, and a plain file where a workspace folder should
// be.
TEST_F(HelperHome, bad_or_missing_status_files_drop_only_their_entry) {
    status("dup", R"({"state":"online","state":"online"})");
    status("fraction", R"({"updated":1.5})");
    status("trailing", R"({"state":"online"} trailing)");
    status("bom", "\xEF\xBB\xBF{}");
    fs::create_directories(workspace("no-file"));
    fs::create_directories(workspace("folder-named-status") / "status.json");
    status("good", R"({"state":"starting","updated":1700000000})");
    write_file(home() / "workspaces" / "plain-file", "{}");
    // A FIFO with no writer would block a plain open for ever.
    fs::create_directories(workspace("fifo"));
    // The test passes only if reading this named pipe returns instead of waiting for a writer;
    // otherwise ids() hangs.
    ASSERT_EQ(::mkfifo((workspace("fifo") / "status.json").c_str(), 0600), 0);
    EXPECT_EQ(ids(), std::vector<std::string>{"good"});
}

// A link to a folder is listed under the link's own name, which is why "linked" sorts before
// "real". A dangling link and a link to a file are dropped.
TEST_F(HelperHome, links_to_folders_count_and_other_links_do_not) {
    status("real", "{}");
    fs::create_directory_symlink(workspace("real"), workspace("linked"));
    fs::create_symlink(m_root.path() / "nowhere", workspace("dangling"));
    fs::create_symlink(workspace("real") / "status.json", workspace("to-file"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"linked", "real"}));
}

TEST_F(HelperHome, folder_names_that_are_not_utf8_get_replacement_characters) {
    status("ws\xff", "{}");
    // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(ids(), std::vector<std::string>{"ws\xef\xbf\xbd"});
}

TEST_F(HelperHome, a_status_file_over_the_limit_is_unreadable) {
    const std::string object = R"({"state":"online"})";
    // Trailing whitespace is accepted after the value (see the reader cases), so the padded file
    // parses. The only difference between the two files is one byte over HELPER_STATUS_FILE_LIMIT.
    status("at-limit", object + std::string(HELPER_STATUS_FILE_LIMIT - object.size(), ' '));
    status("over-limit", object + std::string(HELPER_STATUS_FILE_LIMIT - object.size() + 1, ' '));
    EXPECT_EQ(ids(), std::vector<std::string>{"at-limit"});
}

TEST_F(HelperHome, only_the_first_folders_in_name_order_are_read) {
    const std::size_t count = HELPER_WORKSPACE_LIMIT + 20;
    for (std::size_t i = 0; i < count; ++i) {
        std::ostringstream id;
        // The names are created in descending order and zero-padded to four digits, so name order
        // matches numeric order but is the reverse of creation order. This shows that the kept
        // folders are chosen by name.
        id << "ws" << std::setw(4) << std::setfill('0') << (count - 1 - i);
        status(id.str(), "{}");
    }
    const auto kept = ids();
    ASSERT_EQ(kept.size(), HELPER_WORKSPACE_LIMIT);
    EXPECT_EQ(kept.front(), "ws0000");
    EXPECT_EQ(kept.back(), "ws0255");
}

TEST_F(HelperHome, an_unlistable_workspaces_folder_gives_no_entries) {
    // The home exists, so the helper is installed, but a file named workspaces cannot be listed
    // and gives an empty list.
    write_file(home() / "workspaces", "a file, not a folder");
    EXPECT_EQ(reply(), nlohmann::json::parse(R"({"installed":true,"running":false,"workspaces":[]})"));
}

// ---- where the helper home and the program are -------------------------------------------

TEST(HelperHomeLookup, the_variable_wins_over_the_roaming_folder) {
    TempFolder root;
    const fs::path roaming = root.path() / "config";
    const fs::path chosen = root.path() / "chosen";
    fs::create_directories(roaming / "kestrova-helper");
    fs::create_directories(chosen);

    // The variable wins even when the roaming home exists, and it is used even with no roaming
    // folder. With neither one there is no home at all.
    EXPECT_EQ(helper_home(roaming, environment({{"KESTROVA_HELPER_HOME", chosen.string()}})), chosen);
    EXPECT_EQ(helper_home(std::nullopt, environment({{"KESTROVA_HELPER_HOME", chosen.string()}})), chosen);
    EXPECT_EQ(helper_home(roaming, environment({})), roaming / "kestrova-helper");
    EXPECT_EQ(helper_home(std::nullopt, environment({})), std::nullopt);
}

TEST(HelperProgramLookup, system_install_first_then_the_users_own) {
    // The system path always comes first. The user's path is added only when HOME is set and
    // absolute, so a relative HOME is ignored.
    EXPECT_EQ(helper_program_locations(environment({{"HOME", "/home/u"}})),
              (std::vector<fs::path>{"/opt/kestrova-helper/kestrova-helper", "/home/u/.local/bin/kestrova-helper"}));
    EXPECT_EQ(helper_program_locations(environment({})), std::vector<fs::path>{"/opt/kestrova-helper/kestrova-helper"});
    EXPECT_EQ(helper_program_locations(environment({{"HOME", "relative"}})),
              std::vector<fs::path>{"/opt/kestrova-helper/kestrova-helper"});
}

TEST(HelperProgramLookup, the_first_path_that_exists_as_anything_wins) {
    TempFolder root;
    const fs::path first = root.path() / "first";
    const fs::path second = root.path() / "second";
    const fs::path missing = root.path() / "missing";
    write_file(second, "");
    // second is a plain file, and it wins while first is missing. Once first exists as a folder,
    // it wins by list order.
    EXPECT_EQ(first_existing_path({missing, first, second}), second);
    fs::create_directories(first);
    EXPECT_EQ(first_existing_path({missing, first, second}), first);
    EXPECT_EQ(first_existing_path({missing}), std::nullopt);
    EXPECT_EQ(first_existing_path({}), std::nullopt);
}

// ---- starting the program ---------------------------------------------------------------

class HelperProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code error;
        // Without the skip, the lookup would prefer the system program and launch it instead of
        // the test script. The error_code overload keeps a failed status from throwing, and
        // exists() of that status is false.
        if (fs::exists(fs::status(HELPER_SYSTEM_PROGRAM, error))) {
            GTEST_SKIP() << "a helper is installed system-wide on this machine";
        }
    }

    // This matches the user location the lookup builds from HOME.
    fs::path program() const { return m_home.path() / ".local/bin/kestrova-helper"; }
    host::EnvironmentLookup env() const { return environment({{"HOME", m_home.path().string()}}); }

    void install(std::string_view script, fs::perms mode) const {
        write_file(program(), script);
        // Replaces all permission bits with mode, so the script is runnable only when mode allows
        // it.
        fs::permissions(program(), mode);
    }

    TempFolder m_home;
    // A real POSIX launcher, so these tests start real processes.
    host::PosixProcessLauncher m_launcher;
};

// Whether the process exists at all: a zombie still has its /proc entry.
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The script writes its pid, its working folder and whether descriptor 57 reached it into a
// temporary file. It then renames that file, so the report appears whole or not at all.
TEST_F(HelperProgram, a_started_program_runs_in_the_shells_folder_and_is_reaped_when_it_ends) {
    const fs::path report = m_home.path() / "report";
    // A descriptor the shell holds open without close-on-exec must not reach the helper.
    // (A high number, away from the ones the shell running the script opens for itself.)
    const int opened = ::open("/dev/null", O_RDONLY);
    // dup2 gives the new descriptor no close-on-exec flag, so it is inherited unless the launcher
    // closes it.
    const int held = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(held, 57);
    install(
        "#!/bin/sh\n"
        "if [ -e /proc/$$/fd/" +
            std::to_string(held) +
            " ]; then fd=inherited; else fd=closed; fi\n"
            "printf '%s\\n%s\\n%s\\n' \"$$\" \"$(pwd)\" \"$fd\" > '" +
            report.string() +
            ".tmp'\n"
            "mv '" +
            report.string() + ".tmp' '" + report.string() + "'\n",
        fs::perms::owner_all);

    // The descriptor is held only across the launch and closed right after it.
    auto launched = launch_helper(m_launcher, env());
    ::close(held);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(*launched, HelperLaunch::Started);

    // Polls until the renamed report appears.
    ASSERT_TRUE(eventually([&] { return fs::exists(report); }));
    std::istringstream lines(read_file(report));
    pid_t pid = 0;
    std::string folder;
    std::string fd;
    lines >> pid >> folder >> fd;
    // The helper must start in the test process's current folder.
    EXPECT_EQ(fs::path(folder), fs::current_path());
    EXPECT_EQ(fd, "closed");
    ASSERT_GT(pid, 0);
    // This passes only if the launcher waits on the child. A child that has finished but was never
    // reaped stays a zombie.
    EXPECT_TRUE(eventually([&] { return !process_exists(pid); })) << "process " << pid << " was never reaped";
}

TEST_F(HelperProgram, a_program_whose_mode_forbids_running_is_found_but_fails_to_start) {
    // Read and write bits only, with no execute. The lookup only checks that the path exists, so
    // it still finds the script, but starting it fails with errno 13.
    install("#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(find_helper_exe(env()), program());
    auto launched = launch_helper(m_launcher, env());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "could not open Kestrova Helper: Permission denied (os error 13)");
}

TEST_F(HelperProgram, without_a_program_nothing_starts) {
    EXPECT_EQ(find_helper_exe(env()), std::nullopt);
    // A missing program is a successful result of NotInstalled, not an error.
    auto launched = launch_helper(m_launcher, env());
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(*launched, HelperLaunch::NotInstalled);
}

}  // namespace
}  // namespace kestrova
