// Pasted data written to the stash folder, the day-old sweep, and which uploaded files count
// as the stash's own to delete.

#include "src/palette/stash.h"
#include "host/bridge_host.h"

#include "support/text/base64.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Creates the file or replaces its contents, writing the bytes in binary mode.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sets the last-write time of a file (or of a link itself) to `age` ago.
void set_age(const fs::path& path, std::chrono::seconds age) {
    // Splits the time into whole seconds and the leftover nanoseconds, as timespec needs. For
    // example, a time 0.25 s past a whole second gives tv_nsec 250000000. A negative age gives a
    // time in the future.
    const auto when = std::chrono::system_clock::now() - age;
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {
        {static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))},
        {static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds) / std::chrono::nanoseconds(1))}};
    // Access and modification times are set to the same value. AT_SYMLINK_NOFOLLOW ages the link
    // itself rather than its target, which the sweep test needs for d-old-link.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names are sorted so that tests can index them by position, whatever order the directory
// iterator yields.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh temporary home. variables is the only environment the code under test
// sees, and it starts with XDG_CACHE_HOME inside that home.
class Stash : public ::testing::Test {
protected:
    // The returned lookup captures this, so reassigning variables later in a test changes what
    // every later call sees.
    host::EnvironmentLookup env() const {
        return [this](std::string_view name) -> std::optional<std::string> {
            const auto found = variables.find(std::string(name));
            return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    }
    fs::path stash() const { return home.path() / "cache" / "com.kestrova.desktop" / "pasted"; }

    Result<nlohmann::json> paste(std::string_view name, std::string_view mime, std::string_view data) {
        return stash_pasted_file(name, mime, data, env());
    }

    testing::TempFolder home;
    std::map<std::string, std::string> variables{{"XDG_CACHE_HOME", (home.path() / "cache").string()}};
};

// A relative XDG_CACHE_HOME is passed over in favour of HOME/.cache. With neither variable set the
// folder cannot be found, and paste fails with the same text.
TEST_F(Stash, the_folder_is_the_users_cache_folder) {
    EXPECT_EQ(stash_dir(env()).value(), stash());
    variables = {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "relative/cache"}};
    EXPECT_EQ(stash_dir(env()).value(), fs::path("/home/u/.cache/com.kestrova.desktop/pasted"));
    variables = {};
    EXPECT_EQ(stash_dir(env()).error(), "no cache dir: unknown path");
    EXPECT_EQ(paste("a.txt", "", "aGk=").error(), "no cache dir: unknown path");
}

// The name is the last path part, split on either kind of slash. An empty name or ".." falls back
// to a default that depends on the MIME type, which is trimmed and compared without regard to
// case. The image flag is set by an image MIME type or by a .png extension in any case, so
// report.pdf is not an image.
TEST_F(Stash, pasted_data_is_written_under_a_time_stamp) {
    struct Case {
        const char* name;
        const char* mime;
        std::string chosen;
        bool image;
    };
    const std::vector<Case> cases = {
        {"", "image/png", "pasted-image.png", true},
        {"", "", "pasted-file", false},
        {"", " IMAGE/PNG ", "pasted-image.png", true},
        {"C:\\Users\\me\\Desktop\\shot.PNG", "", "shot.PNG", true},
        {"/tmp/a/notes.txt", "image/png", "notes.txt", true},
        {"..", "text/plain", "pasted-file", false},
        {"dir/", "", "dir", false},
        {"report.pdf", "application/pdf", "report.pdf", false},
    };
    for (const auto& c : cases) {
        // The clock is read in milliseconds before the paste, so the file's numeric prefix can
        // only be checked as at least this value.
        const auto before =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // Whitespace before and after the base64 text is stripped, and the data decodes to the
        // five bytes that are read back below.
        const auto info = paste(c.name, c.mime, " \r\naGVsbG8=\n\t");
        ASSERT_TRUE(info) << c.name << ": " << info.error();
        const std::string path = info->at("path");
        const std::string file = fs::path(path).filename().string();
        const auto dash = file.find('-');
        ASSERT_NE(dash, std::string::npos) << file;
        EXPECT_GE(std::stoll(file.substr(0, dash)), before) << file;
        EXPECT_EQ(file.substr(dash + 1), c.chosen);
        EXPECT_EQ(fs::path(path).parent_path(), stash());
        // Comparing the dumped JSON checks every key and value at once, including size, which is
        // the decoded byte count rather than the base64 length.
        EXPECT_EQ(
            info->dump(),
            nlohmann::json({{"image", c.image}, {"kind", "file"}, {"name", c.chosen}, {"path", path}, {"size", 5}})
                .dump());
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello") << c.name;
    }
}

// The decoder's own messages appear after "pasted data invalid:". Data that is empty or only
// whitespace is refused as empty instead. The folder is still absent at the end, so these checks
// run before it is created.
TEST_F(Stash, data_and_size_refusals_leave_no_file) {
    struct Case {
        std::string data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"aGVsbG8", "pasted data invalid: Invalid padding"},
        {"aGVs bG8=", "pasted data invalid: Invalid symbol 32, offset 4."},
        {"aGVsbG9=", "pasted data invalid: Invalid last symbol 57, offset 6."},
        {"A", "pasted data invalid: Invalid input length: 1"},
        {"", "pasted file is empty"},
        {" \n ", "pasted file is empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paste("a.png", "image/png", c.data).error(), c.error) << c.data;
    }
    EXPECT_FALSE(fs::exists(stash()));
}

// The limit is inclusive: exactly UPLOAD_MAX_BYTES decoded bytes are accepted and written in full,
// and one byte more is refused.
TEST_F(Stash, fifty_mebibytes_is_the_largest_paste) {
    const std::string exact = text::encode_base64(std::string(UPLOAD_MAX_BYTES, 'z'));
    const auto info = paste("big.bin", "", exact);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->at("size"), UPLOAD_MAX_BYTES);
    EXPECT_EQ(fs::file_size(info->at("path").get<std::string>()), UPLOAD_MAX_BYTES);
    EXPECT_EQ(paste("big.bin", "", text::encode_base64(std::string(UPLOAD_MAX_BYTES + 1, 'z'))).error(),
              "pasted file is larger than 50 MB");
}

// A regular file where the cache folder would go makes folder creation fail with "stash dir:".
// Once it is removed, a name too long for the file system and a name with a NUL byte both fail at
// the write. names_in then finds the folder created but no file left in it.
TEST_F(Stash, write_failures_say_why) {
    write(home.path() / "cache", "a file where the folder would go");
    EXPECT_EQ(paste("a.txt", "", "aGk=").error(), "stash dir: Not a directory (os error 20)");
    fs::remove(home.path() / "cache");
    EXPECT_EQ(paste(std::string(300, 'n'), "", "aGk=").error(), "stash write: File name too long (os error 36)");
    EXPECT_EQ(paste(std::string("a\0b.txt", 7), "", "aGk=").error(), "stash write: Invalid argument (os error 22)");
    EXPECT_TRUE(names_in(stash()).empty());
}

// a-old goes just past STASH_MAX_AGE. b-young, 5 seconds under the limit, stays, and so does
// c-future. The old folder stays because it is not a file, and the old link is removed as a link.
// The new paste sorts first because its name starts with digits, which sort before lowercase
// letters.
TEST_F(Stash, a_paste_sweeps_files_older_than_a_day) {
    fs::create_directories(stash());
    write(stash() / "a-old.txt", "o");
    set_age(stash() / "a-old.txt", STASH_MAX_AGE + std::chrono::seconds(1));
    write(stash() / "b-young.txt", "y");
    set_age(stash() / "b-young.txt", STASH_MAX_AGE - std::chrono::seconds(5));
    write(stash() / "c-future.txt", "f");
    set_age(stash() / "c-future.txt", -std::chrono::seconds(60));
    fs::create_directory(stash() / "e-old-folder");
    set_age(stash() / "e-old-folder", STASH_MAX_AGE * 2);
    fs::create_symlink(home.path() / "elsewhere.txt", stash() / "d-old-link");
    write(home.path() / "elsewhere.txt", "e");
    set_age(stash() / "d-old-link", STASH_MAX_AGE * 2);

    ASSERT_TRUE(paste("new.txt", "", "aGk="));
    const auto names = names_in(stash());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(names[0].ends_with("-new.txt"));
    EXPECT_EQ(names[1], "b-young.txt");
    EXPECT_EQ(names[2], "c-future.txt");
    EXPECT_EQ(names[3], "e-old-folder");
    EXPECT_TRUE(fs::exists(home.path() / "elsewhere.txt")) << "a link goes, never what it points to";
}

// remove_if_stash_file deletes only a regular file that sits directly in the stash folder. A path
// climbing out, a file in a subfolder, the subfolder itself, a link and a missing file all stay.
// "sub/.././1-a.txt" leads to a direct child, and that file goes.
TEST_F(Stash, only_a_regular_file_directly_in_the_folder_is_removed) {
    fs::create_directories(stash() / "sub");
    fs::create_directories(home.path() / "Documents");
    const std::vector<std::pair<fs::path, std::string>> files = {
        {stash() / "1-a.txt", "stash file"},
        {stash() / "sub" / "2-b.txt", "deeper"},
        {home.path() / "Documents" / "report.pdf", "the user's"},
    };
    for (const auto& [path, text] : files) {
        write(path, text);
    }
    fs::create_symlink(home.path() / "Documents" / "report.pdf", stash() / "3-link.pdf");

    struct Case {
        fs::path given;
        fs::path gone;  // empty: nothing may go
    };
    const std::vector<Case> cases = {
        {stash() / ".." / ".." / ".." / "Documents" / "report.pdf", {}},
        {stash() / "sub" / "2-b.txt", {}},
        {stash() / "sub", {}},
        {stash() / "3-link.pdf", {}},
        {stash() / "missing.txt", {}},
        {stash() / "sub" / ".." / "." / "1-a.txt", stash() / "1-a.txt"},
    };
    for (const auto& c : cases) {
        remove_if_stash_file(c.given, stash());
        for (const auto& [path, text] : files) {
            // After each row all three files are checked, so a wrong deletion shows up at the row
            // that caused it.
            EXPECT_EQ(fs::exists(path), path != c.gone) << c.given << " took " << path;
        }
    }
    // The link is not followed and is not removed either.
    EXPECT_TRUE(fs::is_symlink(stash() / "3-link.pdf"));
}

}  // namespace
// The largest file the palette page may stash reaches the host as base64 inside one message:
// the local pages' message limit must let it through, with room for the call around it.
TEST(StashLimits, the_largest_file_fits_in_one_message_of_a_local_page) {
    // Base64 turns each started group of 3 bytes into 4 characters. For example, 5 bytes give
    // (5+2)/3*4 = 8 characters. The message limit must hold this with 64 KiB to spare, yet sit at
    // most 8 MiB above it.
    const std::uint64_t base64_bytes = (UPLOAD_MAX_BYTES + 2) / 3 * 4;
    EXPECT_GE(host::LOCAL_PAGE_MESSAGE_MAX_BYTES, base64_bytes + 64 * 1024);
    // Yet not far above it: the limit is what keeps a page from posting much more.
    EXPECT_LE(host::LOCAL_PAGE_MESSAGE_MAX_BYTES, base64_bytes + 8 * 1024 * 1024);
}

}  // namespace kestrova
