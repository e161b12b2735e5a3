// The desktop's handler of kestrova links, on the real file system: the entry and the user's
// mimeapps.list as written, what the desktop's own lookup (xdg-mime) makes of them, the rest
// of the user's choices kept, and the refusals.

#include "host/gtk/xdg_scheme_handler.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

extern char** environ;

namespace kestrova::host::gtk {
namespace {

namespace fs = std::filesystem;
using kestrova::testing::TempFolder;

// The entry's file name and the id that mimeapps.list names as the default handler.
constexpr std::string_view ENTRY_ID = "com.kestrova.desktop.desktop";

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder whose "data/applications" and "config" stand for the
// user's data and config homes.
class SchemeHandler : public ::testing::Test {
protected:
    fs::path applications() const { return m_temp.path() / "data" / "applications"; }
    fs::path config() const { return m_temp.path() / "config"; }

    // The handler is built anew on each call, with both folder lookups fixed to the temporary
    // folders, and configured for the "kestrova" scheme only, so calling twice imitates two
    // starts.
    Result<void> register_for(std::string program = "/opt/My Apps/kestrova") const {
        XdgSchemeHandler handler([folder = applications()]() -> Result<fs::path> { return folder; },
                                 [folder = config()]() -> Result<fs::path> { return folder; }, std::move(program),
                                 std::string(ENTRY_ID));
        handler.configure({"kestrova"}, {});
        return handler.register_schemes();
    }

    // What the desktop's lookup answers for the scheme, with these folders as the user's own.
    std::string desktop_default() const {
        // Both user homes point into the temporary folder and both system lists at a path that
        // does not exist, so only what registration wrote can answer.
        const std::string data_home = "XDG_DATA_HOME=" + (m_temp.path() / "data").string();
        const std::string config_home = "XDG_CONFIG_HOME=" + config().string();
        // XDG_CURRENT_DESKTOP is left empty so the answer does not depend on the desktop the tests
        // happen to run under.
        std::vector<std::string> env = {data_home,
                                        config_home,
                                        "XDG_DATA_DIRS=/nonexistent",
                                        "XDG_CONFIG_DIRS=/nonexistent",
                                        "XDG_CURRENT_DESKTOP=",
                                        "PATH=/usr/bin:/bin"};
        // The child's environment array is null-terminated and points into env's strings, which
        // must outlive the spawn.
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return "<pipe>";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, and the child closes the read
        // end it inherited.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"xdg-mime", "query", "default", "x-scheme-handler/kestrova", nullptr};
        pid_t pid = 0;
        // A failed spawn, for example with no xdg-mime installed, comes back as "<no xdg-mime>"
        // rather than an empty answer.
        const bool spawned =
            posix_spawnp(&pid, "xdg-mime", &actions, nullptr, const_cast<char* const*>(argv), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        if (spawned) ::waitpid(pid, &status, 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return spawned ? text : "<no xdg-mime>";
    }

    TempFolder m_temp;
};

// The entry hands the link to the program through "%u" and is kept out of menus by NoDisplay; the
// last check asks xdg-mime whether it agrees on the default.
TEST_F(SchemeHandler, registering_makes_the_program_the_default_handler_of_kestrova_links) {
    ASSERT_TRUE(register_for());
    EXPECT_EQ(read_file(applications() / ENTRY_ID),
              "[Desktop Entry]\nType=Application\nName=Kestrova\nExec=\"/opt/My Apps/kestrova\" %u\n"
              "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/kestrova;\n");
    EXPECT_EQ(read_file(config() / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/kestrova=com.kestrova.desktop.desktop;\n");
    EXPECT_EQ(desktop_default(), ENTRY_ID);
}

// Quoted only where needed: xdg-open's generic opener reads the first word as it stands.
TEST_F(SchemeHandler, the_program_path_is_quoted_only_when_it_must_be) {
    // Unlike the autostart entry, quotes appear only for a space, a quote or "$"; "%" is doubled
    // even unquoted, and inside quotes the backslash escapes are doubled once more by the key-file
    // writing, as in the autostart cases.
    const struct {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/usr/lib/kestrova/kestrova", "/usr/lib/kestrova/kestrova %u"},
        {"/opt/100%/kestrova", "/opt/100%%/kestrova %u"},
        {"/opt/My Apps/kestrova", "\"/opt/My Apps/kestrova\" %u"},
        {"/opt/a\"b/k", R"("/opt/a\\"b/k" %u)"},
        {"/opt/$HOME/k", R"("/opt/\\$HOME/k" %u)"},
    };
    for (const auto& c : cases) {
        const std::string entry = scheme_handler_entry(c.program, "Kestrova", {"kestrova"});
        // The match includes the newlines on both sides, so it must be the whole Exec line and not
        // a piece of it.
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
    }
}

// The user's list holds a comment, another default, a stale kestrova handler and another group;
// two registrations in a row must replace only the kestrova line and write the newest path into
// the entry.
TEST_F(SchemeHandler, every_start_rewrites_the_entry_and_keeps_the_users_other_choices) {
    fs::create_directories(config());
    std::ofstream(config() / "mimeapps.list") << "# chosen by hand\n"
                                                 "[Default Applications]\n"
                                                 "text/html=firefox.desktop;\n"
                                                 "x-scheme-handler/kestrova=old-kestrova.desktop;\n"
                                                 "\n"
                                                 "[Added Associations]\n"
                                                 "image/png=gimp.desktop;\n";
    ASSERT_TRUE(register_for("/old/place/kestrova"));
    ASSERT_TRUE(register_for("/new/place/kestrova"));

    // This path needs no quoting, so Exec names it bare.
    EXPECT_NE(read_file(applications() / ENTRY_ID).find("Exec=/new/place/kestrova %u\n"), std::string::npos);
    // The key-file writer sets the leading comment apart with a blank line, once.
    EXPECT_EQ(read_file(config() / "mimeapps.list"),
              "# chosen by hand\n"
              "\n"
              "[Default Applications]\n"
              "text/html=firefox.desktop;\n"
              "x-scheme-handler/kestrova=com.kestrova.desktop.desktop;\n"
              "\n"
              "[Added Associations]\n"
              "image/png=gimp.desktop;\n");
    EXPECT_EQ(desktop_default(), ENTRY_ID);
}

TEST_F(SchemeHandler, a_mimeapps_list_that_cannot_be_read_is_left_alone) {
    fs::create_directories(config());
    const std::string garbage = "this is not a key file\n[unclosed\n";
    std::ofstream(config() / "mimeapps.list") << garbage;
    auto registered = register_for();
    ASSERT_FALSE(registered);
    // rfind(prefix, 0) returning 0 is a starts-with check on the error text.
    EXPECT_EQ(registered.error().rfind("mimeapps.list is not readable: ", 0), 0u) << registered.error();
    EXPECT_EQ(read_file(config() / "mimeapps.list"), garbage);
}

TEST_F(SchemeHandler, the_operating_systems_refusals_come_back_as_its_text) {
    fs::create_directories(applications());
    ::chmod(applications().c_str(), 0555);
    const std::string outcome = kestrova::testing::run_unprivileged(m_temp.path(), [&] {
        auto registered = register_for();
        return registered ? std::string("registered") : registered.error();
    });
    EXPECT_NE(outcome.find("Permission denied"), std::string::npos) << outcome;
    EXPECT_FALSE(fs::exists(config() / "mimeapps.list"));

    // An empty program path is refused with a fixed message.
    auto refused = register_for("");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program's own path is unknown");
}

}  // namespace
}  // namespace kestrova::host::gtk
