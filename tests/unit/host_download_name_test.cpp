/*
 * Tests how a suggested download name becomes one safe file-name component, gets numbered when
 * taken, and is reserved on disk. safe_download_name cleans and shortens the name to
 * MAX_SAFE_NAME_BYTES. numbered_name inserts " (n)" before the last extension while staying within
 * MAX_DOWNLOAD_NAME_BYTES. reserve_download_path creates an empty file at the first free name and
 * returns either its path or the system's error text. Each test works in its own TempFolder, so no
 * state carries between them.
 */
#include "host/download_name.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

namespace kestrova::host {
namespace {

namespace fs = std::filesystem;
using kestrova::testing::TempFolder;

TEST(DownloadName, a_suggested_name_becomes_one_safe_component) {
    struct Case {
        std::string suggested;
        std::string name;
    };
    // Each case pairs raw input with the exact expected output; names that clean down to nothing,
    // ".", or ".." all fall back to "download".
    const Case cases[] = {
        // valid
        {"report.pdf", "report.pdf"},
        {"Quarterly report (final).xlsx", "Quarterly report (final).xlsx"},
        {"r\u00e9sum\u00e9 \u6587\u4ef6.txt", "r\u00e9sum\u00e9 \u6587\u4ef6.txt"},
        // path separators and parent folders
        {"../../x", "_.._x"},
        {"a/b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"..\\..\\win.ini", "_.._win.ini"},
        {"..", "download"},
        {".", "download"},
        // hidden files and white space
        {".bashrc", "bashrc"},
        {"  . notes.txt  ", "notes.txt"},
        // control characters, bad bytes, nothing left
        {"line\nbreak\t.txt", "line_break_.txt"},
        {"bell\x07\x7f", "bell__"},
        {"\xff\xfe.txt", "\uFFFD\uFFFD.txt"},
        {"", "download"},
        {"   ", "download"},
    };
    for (const auto& c : cases) {
        // Streaming the input labels a failure with the case that caused it, since the loop itself
        // has no case names.
        EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
    }
}

TEST(DownloadName, a_long_name_is_shortened_before_its_extension_on_a_character) {
    const std::string long_ascii = safe_download_name(std::string(300, 'a') + ".pdf");
    // Here the 300-byte stem is cut and ".pdf" is kept whole, so the result is exactly
    // MAX_SAFE_NAME_BYTES long.
    EXPECT_EQ(long_ascii, std::string(MAX_SAFE_NAME_BYTES - 4, 'a') + ".pdf");

    // Three-byte characters: 233 bytes of stem room hold 77 of them.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\u6587";
    const std::string long_wide = safe_download_name(wide + ".pdf");
    // A 78th character would need 234 bytes against 233 of room, so the cut stops at 231 bytes
    // rather than splitting a character.
    EXPECT_EQ(long_wide.size(), 77 * 3 + 4);
    EXPECT_EQ(long_wide.substr(long_wide.size() - 4), ".pdf");

    // An "extension" that leaves no room is part of the name.
    const std::string odd = safe_download_name("x." + std::string(300, 'e'));
    EXPECT_EQ(odd.size(), MAX_SAFE_NAME_BYTES);
    EXPECT_EQ(odd.substr(0, 2), "x.");
}

// Each name is as long as it may be and no longer: the web view adds its own suffix while it
// writes, and the folder takes MAX_FILE_NAME_BYTES at most.
TEST(DownloadName, every_name_leaves_room_for_the_number_and_the_engines_suffix) {
    EXPECT_EQ(MAX_DOWNLOAD_NAME_BYTES + ENGINE_PARTIAL_SUFFIX.size(), MAX_FILE_NAME_BYTES);
    // These lengths straddle MAX_SAFE_NAME_BYTES, so both names that fit and names that must be
    // cut are checked against the largest number.
    for (std::size_t length = 230; length <= 300; ++length) {
        const std::string name = safe_download_name(std::string(length - 4, 'n') + ".txt");
        EXPECT_LE(name.size(), MAX_SAFE_NAME_BYTES) << length;
        EXPECT_EQ(name.substr(name.size() - 4), ".txt") << length;
        // The largest number still fits without cutting the name further.
        const std::string numbered = numbered_name(name, MAX_NAME_NUMBER);
        EXPECT_LE(numbered.size(), MAX_DOWNLOAD_NAME_BYTES) << length;
        EXPECT_EQ(numbered, name.substr(0, name.size() - 4) + " (9999).txt") << length;
    }
}

// Cutting a long name never leaves it starting with a dot.
TEST(DownloadName, a_shortened_name_keeps_its_first_character) {
    // Two two-byte characters, a dot, and 253 x's make 258 bytes; the cut keeps 232 x's, giving
    // exactly MAX_SAFE_NAME_BYTES.
    const std::string two_wide_then_dot = "\u00e9\u00e9." + std::string(253, 'x');
    const std::string name = safe_download_name(two_wide_then_dot);
    EXPECT_EQ(name, "\u00e9\u00e9." + std::string(MAX_SAFE_NAME_BYTES - 5, 'x'));
    // Each input puts a dot after one or two leading characters, with a length close to the limit.
    for (const std::string& suggested :
         {two_wide_then_dot, "\u6587." + std::string(240, 'x'), "a." + std::string(236, 'x'),
          "a." + std::string(235, 'x'), "ab." + std::string(300, 'x')}) {
        const std::string safe = safe_download_name(suggested);
        ASSERT_FALSE(safe.empty());
        EXPECT_NE(safe[0], '.') << suggested;
        for (unsigned n : {1u, 10u, MAX_NAME_NUMBER}) {
            const std::string numbered = numbered_name(safe, n);
            EXPECT_NE(numbered[0], '.') << suggested << " " << n;
            EXPECT_LE(numbered.size(), MAX_DOWNLOAD_NAME_BYTES);
        }
    }
}

TEST(DownloadName, numbers_go_before_the_extension_and_keep_the_limit) {
    EXPECT_EQ(numbered_name("report.pdf", 0), "report.pdf");
    EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
    // Only the last extension is kept apart, so ".tar" stays in the stem.
    EXPECT_EQ(numbered_name("archive.tar.gz", 12), "archive.tar (12).gz");
    EXPECT_EQ(numbered_name("README", 2), "README (2)");
    const std::string longest = numbered_name(std::string(MAX_DOWNLOAD_NAME_BYTES, 'a') + ".pdf", 3);
    // " (3).pdf" is 8 bytes, so the stem gives up 8 of its bytes and the result is exactly
    // MAX_DOWNLOAD_NAME_BYTES.
    EXPECT_EQ(longest, std::string(MAX_DOWNLOAD_NAME_BYTES - 8, 'a') + " (3).pdf");
}

TEST(DownloadName, a_reserved_name_is_never_one_that_is_taken) {
    TempFolder folder;
    std::ofstream(folder.path() / "report.pdf") << "older file";
    auto first = reserve_download_path(folder.path(), "report.pdf");
    // This succeeds with "(2)" only because the first call left a real file behind.
    auto second = reserve_download_path(folder.path(), "report.pdf");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, folder.path() / "report (1).pdf");
    EXPECT_EQ(*second, folder.path() / "report (2).pdf");
    EXPECT_TRUE(fs::exists(*first));
    // The reservation is an empty file that the download later fills.
    EXPECT_EQ(fs::file_size(*first), 0u);
    // The older file is as it was.
    EXPECT_EQ(fs::file_size(folder.path() / "report.pdf"), 10u);

    // A link in the way counts as taken, wherever it points.
    fs::create_symlink("/nonexistent/target", folder.path() / "linked.txt");
    auto beside_link = reserve_download_path(folder.path(), "linked.txt");
    ASSERT_TRUE(beside_link);
    EXPECT_EQ(*beside_link, folder.path() / "linked (1).txt");
}

TEST(DownloadName, a_folder_that_refuses_new_files_gives_the_systems_text) {
    TempFolder folder;
    auto missing = reserve_download_path(folder.path() / "gone", "a.txt");
    ASSERT_FALSE(missing);
    // Error text is the system message followed by the errno value.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    // Without privileges the owner really is refused writes under mode 0500. Returning "reserved"
    // on success lets one comparison catch both a wrong outcome and wrong text.
    const std::string refused = kestrova::testing::run_unprivileged(folder.path(), [&] {
        ::chmod(locked.c_str(), 0500);
        auto reserved = reserve_download_path(locked, "a.txt");
        return reserved ? std::string("reserved") : reserved.error();
    });
    EXPECT_EQ(refused, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrova::host
