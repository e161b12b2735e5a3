// Launch at login through the desktop's autostart folder, on the real file system: the entry
// written and read back, the Exec quoting a desktop reads back to the same program, an entry
// removed or hidden outside the program, and the operating system's refusals.

#include "host/gtk/xdg_autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

namespace kestrova::host::gtk {
namespace {

namespace fs = std::filesystem;
using kestrova::testing::TempFolder;

// Reads the whole file into one string; a file that cannot be opened gives back an empty string,
// so comparisons against expected text simply fail.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder lookup always answers the given folder, so each test works in its own temporary
// folder and never in the user's real autostart folder.
XdgAutostart autostart_in(const fs::path& folder, std::string program = "/opt/kestrova/kestrova") {
    return XdgAutostart([folder]() -> Result<fs::path> { return folder; }, std::move(program));
}

// What a desktop makes of an Exec value: string escapes first, then the quoting, then "%%".
std::string read_back(std::string_view value) {
    // First pass undoes the key-file string escapes: "\n", "\t", "\r" and "\s" become newline,
    // tab, carriage return and space, and any other escaped character stands for itself, so a
    // doubled backslash becomes one.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped.push_back(next == 'n'   ? '\n'
                                : next == 't' ? '\t'
                                : next == 'r' ? '\r'
                                : next == 's' ? ' '
                                              : next);
        } else {
            unescaped.push_back(value[i]);
        }
    }
    // The value must be exactly one argument wrapped in double quotes; otherwise a marker in angle
    // brackets comes back, which no program path in the cases equals, so the comparison fails and
    // shows why.
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') {
        return "<not one quoted argument>";
    }
    std::string argument;
    // Second pass walks between the quotes: a backslash takes the next character literally, so
    // "\$" reads back as "$".
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '\\') {
            argument.push_back(unescaped[++i]);
        } else if (c == '"' || c == '`' || c == '$') {
            return "<unescaped reserved character>";
        } else if (c == '%') {
            // A single percent sign starts a field code such as "%u"; only "%%" reads back as one
            // percent sign, so "/opt/100%%/k" gives "/opt/100%/k". The look-ahead is at worst the
            // closing quote, still inside the string.
            if (unescaped[i + 1] != '%') return "<field code>";
            argument.push_back('%');
            ++i;
        } else {
            argument.push_back(c);
        }
    }
    return argument;
}

// Each case pins the exact Exec text and also checks that read_back turns it into the original
// path. Traced: `/opt/a"b/k` is written as `"/opt/a\\"b/k"`; the first pass turns the doubled
// backslash into one, giving `"/opt/a\"b/k"`, and the second pass turns `\"` into `"`.
TEST(XdgAutostart, exec_names_the_program_so_that_a_desktop_reads_it_back_unchanged) {
    const struct {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/usr/bin/kestrova", R"("/usr/bin/kestrova")"},
        {"/home/me/My Apps/kestrova", R"("/home/me/My Apps/kestrova")"},
        {"/opt/a\"b/k", R"("/opt/a\\"b/k")"},
        {"/opt/$HOME/`id`/k", R"("/opt/\\$HOME/\\`id\\`/k")"},
        {"/opt/back\\slash/k", R"("/opt/back\\\\slash/k")"},
        {"/opt/100%/k", R"("/opt/100%%/k")"},
        {"/opt/%u/k", R"("/opt/%%u/k")"},
        {"/opt/line\nbreak/k", R"("/opt/line\nbreak/k")"},
        {"/opt/tab\there/k", R"("/opt/tab\there/k")"},
        {"/opt/semi;colon&amp|pipe/k", R"("/opt/semi;colon&amp|pipe/k")"},
        {"/opt/\xc3\xa9t\xc3\xa9/k", "\"/opt/\xc3\xa9t\xc3\xa9/k\""},
    };
    for (const auto& c : cases) {
        const std::string exec = desktop_exec_value(c.program);
        EXPECT_EQ(exec, c.exec) << c.program;
        EXPECT_EQ(read_back(exec), c.program) << c.program;
    }
}

// The entry sits at config/autostart below the temporary folder, a path that does not exist yet,
// so enabling has to create the folders.
TEST(XdgAutostart, enabling_writes_an_entry_that_reads_back_as_enabled) {
    TempFolder temp;
    const fs::path folder = temp.path() / "config" / "autostart";
    auto service = autostart_in(folder, "/opt/My Apps/kestrova");
    // value_or(true) makes an error answer fail as surely as a wrong one: with no folder the
    // answer must be a plain false.
    EXPECT_EQ(service.is_enabled().value_or(true), false) << "no folder yet";

    ASSERT_TRUE(service.enable());
    // The path has a space, so it is quoted, and the "--autostart" argument is what start_kind
    // reads as a start at login.
    EXPECT_EQ(read_file(folder / "Kestrova.desktop"),
              "[Desktop Entry]\nType=Application\nName=Kestrova\nExec=\"/opt/My Apps/kestrova\" --autostart\n"
              "Terminal=false\n");
    EXPECT_EQ(service.is_enabled().value_or(false), true);
    ASSERT_TRUE(service.enable()) << "enabling twice is fine";

    ASSERT_TRUE(service.disable());
    // Disabling deletes the file instead of writing Hidden=true into it.
    EXPECT_FALSE(fs::exists(folder / "Kestrova.desktop"));
    EXPECT_EQ(service.is_enabled().value_or(true), false);
    EXPECT_TRUE(service.disable()) << "disabling what is not there is fine";
}

// Only a Hidden=true key in the [Desktop Entry] group turns the entry off; spaces around "=" and a
// CRLF line end still count, while a commented line, a prefixed key or a key in another group do
// not, and an empty file still reads as enabled.
TEST(XdgAutostart, an_entry_hidden_or_removed_outside_the_program_reads_as_disabled) {
    TempFolder temp;
    auto service = autostart_in(temp.path());
    const struct {
        std::string text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\n#Hidden=true\n", true},
        {"[Desktop Entry]\nX-Hidden=true\n", true},
        {"[Desktop Entry]\n[Desktop Action quit]\nHidden=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        std::ofstream(temp.path() / "Kestrova.desktop") << c.text;
        // value_or(!c.enabled) makes an error answer fail the comparison whichever result the case
        // expects.
        EXPECT_EQ(service.is_enabled().value_or(!c.enabled), c.enabled) << c.text;
    }
    fs::remove(temp.path() / "Kestrova.desktop");
    EXPECT_EQ(service.is_enabled().value_or(true), false);
}

TEST(XdgAutostart, the_operating_systems_refusals_come_back_as_its_text) {
    // A read-only autostart folder: no entry can be added, and an existing one cannot go.
    TempFolder temp;
    // Two read-only folders: "empty" shows that no entry can be added, "holding" that its existing
    // entry cannot be removed.
    const fs::path empty = temp.path() / "empty";
    const fs::path holding = temp.path() / "holding";
    fs::create_directories(empty);
    fs::create_directories(holding);
    std::ofstream(holding / "Kestrova.desktop") << "[Desktop Entry]\n";
    ::chmod(empty.c_str(), 0555);
    ::chmod(holding.c_str(), 0555);
    const std::string outcome = kestrova::testing::run_unprivileged(temp.path(), [&] {
        // Each outcome becomes one word or the error text, so all four results are compared in one
        // string; a refused write leaves the earlier state, "off" and "on".
        auto say = [](const Result<void>& done) { return done ? std::string("done") : done.error(); };
        auto state = [](const Result<bool>& enabled) {
            return enabled ? std::string(*enabled ? "on" : "off") : enabled.error();
        };
        auto fresh = autostart_in(empty);
        auto kept = autostart_in(holding);
        return say(fresh.enable()) + "|" + state(fresh.is_enabled()) + "|" + say(kept.disable()) + "|" +
               state(kept.is_enabled());
    });
    EXPECT_EQ(outcome, "Permission denied (os error 13)|off|Permission denied (os error 13)|on");

    // A file where the folder should be.
    auto blocked = autostart_in(holding / "Kestrova.desktop" / "autostart");
    auto enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    // Only the position of "(os error " is pinned: the message must end in that text, a
    // two-character code and ")", whatever the code is.
    EXPECT_EQ(enabled.error().find("(os error "), enabled.error().size() - std::string("(os error 20)").size())
        << enabled.error();
    EXPECT_EQ(blocked.is_enabled().value_or(true), false);
}

TEST(XdgAutostart, the_running_program_is_named_by_its_absolute_path) {
    const std::string program = running_program_path();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(fs::path(program).is_absolute());
    // On Linux /proc/self/exe names the running executable, so the answer must be the same file,
    // not merely an absolute path.
    EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
}

}  // namespace
}  // namespace kestrova::host::gtk
