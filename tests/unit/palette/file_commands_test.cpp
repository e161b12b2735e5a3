// Dropped paths described for the page and small images read for a thumbnail, on real files
// in a temporary folder.

#include "src/palette/file_commands.h"

#include "src/palette/attach_files.h"
#include "tests/unit/path_swapper.h"
#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it closes at the end of the statement and the file is complete
// before the next line runs.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each test gets a fresh TempFolder, and at gives paths inside it as text, because the functions
// under test take strings.
class FileCommands : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (folder.path() / name).string(); }

    testing::TempFolder folder;
};

TEST_F(FileCommands, inspect_describes_what_it_can_and_leaves_out_the_rest) {
    fs::create_directory(folder.path() / "pictures.png");
    write(folder.path() / "photo.PNG", "12345");
    write(folder.path() / "notes.txt", "");
    fs::create_symlink(folder.path() / "photo.PNG", folder.path() / "link.jpg");
    fs::create_symlink(folder.path() / "gone", folder.path() / "dangling.png");
    // Of ten inputs, six are described: the missing file, the dangling link, the path ending in
    // "/.." and the empty string give nothing. The repeated photo.PNG appears twice, and the
    // trailing slash stays in path.
    const std::vector<std::string> paths = {
        at("pictures.png"), at("missing.png"),          at("photo.PNG"), at("notes.txt"),          at("link.jpg"),
        at("dangling.png"), at("pictures.png") + "/..", at("photo.PNG"), at("pictures.png") + "/", "",
    };
    const auto infos = palette_inspect_paths(paths);
    ASSERT_TRUE(infos);
    // A symlink keeps its own name and path but reports its target's size. image follows the
    // name's extension, so the folder named .png is not an image while upper-case .PNG is.
    const nlohmann::json expected = {
        {{"image", false}, {"kind", "dir"}, {"name", "pictures.png"}, {"path", at("pictures.png")}, {"size", 4096}},
        {{"image", true}, {"kind", "file"}, {"name", "photo.PNG"}, {"path", at("photo.PNG")}, {"size", 5}},
        {{"image", false}, {"kind", "file"}, {"name", "notes.txt"}, {"path", at("notes.txt")}, {"size", 0}},
        {{"image", true}, {"kind", "file"}, {"name", "link.jpg"}, {"path", at("link.jpg")}, {"size", 5}},
        {{"image", true}, {"kind", "file"}, {"name", "photo.PNG"}, {"path", at("photo.PNG")}, {"size", 5}},
        {{"image", false},
         {"kind", "dir"},
         {"name", "pictures.png"},
         {"path", at("pictures.png") + "/"},
         {"size", 4096}},
    };
    ASSERT_EQ(infos->size(), expected.size()) << infos->dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        nlohmann::json got = infos->at(i);
        if (expected[i]["kind"] == "dir") {
            // The reported size of a folder varies, so it is replaced before the comparison.
            got["size"] = 4096;  // a folder's size is the file system's
        }
        EXPECT_EQ(got, expected[i]) << i;
    }
    // The serialized members come out in sorted key order, with image first.
    EXPECT_EQ(infos->at(0).dump().substr(0, 30), R"({"image":false,"kind":"dir","n)");
}

TEST_F(FileCommands, image_previews) {
    write(folder.path() / "shot.JPG", "\xFF\xD8\xFF");
    write(folder.path() / "exact.png", std::string(PREVIEW_MAX_BYTES, 'p'));
    write(folder.path() / "over.png", std::string(PREVIEW_MAX_BYTES + 1, 'p'));
    fs::create_directory(folder.path() / "folder.png");

    // The three bytes FF D8 FF encode to the four Base64 characters /9j/. The MIME type comes from
    // the upper-case extension.
    EXPECT_EQ(read_image_preview(at("shot.JPG"))->dump(), R"({"data":"/9j/","mime":"image/jpeg"})");
    const auto exact = read_image_preview(at("exact.png"));
    ASSERT_TRUE(exact && exact->is_object());
    // Base64 gives four characters per three bytes, so this length holds as written when
    // PREVIEW_MAX_BYTES is a multiple of three.
    EXPECT_EQ(exact->at("data").get_ref<const std::string&>().size(), PREVIEW_MAX_BYTES / 3 * 4);
    EXPECT_EQ(exact->at("mime"), "image/png");
    // A file one byte over the limit, a folder and a name that is not an image give a null
    // preview, not an error. Only failing to open an image's name gives an error, carrying the
    // system's text.
    EXPECT_TRUE(read_image_preview(at("over.png"))->is_null());
    EXPECT_TRUE(read_image_preview(at("folder.png"))->is_null());
    // Not an image's name: the file system is not asked at all.
    EXPECT_TRUE(read_image_preview(at("missing.txt"))->is_null());
    EXPECT_TRUE(read_image_preview(folder.path().string() + "/..")->is_null());
    EXPECT_EQ(read_image_preview(at("missing.png")).error(), "No such file or directory (os error 2)");
}

// What is read is what was checked: a file that turns into a larger one between the check
// and the read is never read past the limit, and a device or FIFO is never read at all.
TEST_F(FileCommands, an_image_swapped_for_a_larger_file_is_never_read_whole) {
    write(folder.path() / "small.bin", "\x89PNG");
    write(folder.path() / "huge.bin", "");
    fs::resize_file(folder.path() / "huge.bin", 8 * PREVIEW_MAX_BYTES);
    const std::string path = at("swapped.png");
    testing::PathSwapper swapper(path, folder.path() / "small.bin", folder.path() / "huge.bin");
    std::size_t small = 0;
    // On a busy machine the swapping thread may be starved for a while: keep reading until
    // the small file has been seen at least once.
    for (int attempt = 0; attempt < 3000 || (small == 0 && attempt < 1000000); ++attempt) {
        const auto preview = read_image_preview(path);
        ASSERT_TRUE(preview) << preview.error();
        if (!preview->is_null()) {
            // The four bytes of small.bin encode to iVBORw==, so any other data means the large
            // file was read.
            ASSERT_EQ(preview->at("data"), "iVBORw==") << "attempt " << attempt << " read past the limit";
            ++small;
        }
    }
    EXPECT_GT(small, 0u);
}

TEST_F(FileCommands, a_device_or_fifo_named_as_an_image_is_not_read) {
    fs::create_symlink("/dev/zero", folder.path() / "zero.png");
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    // /dev/zero never ends and the FIFO has no writer; both must give null, not data or a hang.
    EXPECT_TRUE(read_image_preview(at("zero.png"))->is_null());
    EXPECT_TRUE(read_image_preview(at("pipe.png"))->is_null());
}

TEST_F(FileCommands, an_unreadable_image_gives_the_systems_text) {
    write(folder.path() / "secret.png", "x");
    // The permission change and the read both run inside run_unprivileged. The lambda returns
    // either the preview text or the error text, so one comparison covers both outcomes.
    const std::string answer = testing::run_unprivileged(folder.path(), [&] {
        fs::permissions(folder.path() / "secret.png", fs::perms::none);
        const auto preview = read_image_preview(at("secret.png"));
        return preview ? preview->dump() : preview.error();
    });
    EXPECT_EQ(answer, "Permission denied (os error 13)");
}

TEST(UploadName, last_component_as_text_or_file) {
    EXPECT_EQ(upload_name("/tmp/report.pdf"), "report.pdf");
    // The byte E9 is not valid UTF-8 and becomes the replacement character EF BF BD. A path with
    // no last component gives "file".
    EXPECT_EQ(upload_name("/tmp/caf\xE9.txt"), "caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(upload_name("/tmp/a/.."), "file");
    EXPECT_EQ(upload_name("/"), "file");
}

TEST(CardFileIds, only_strings_in_order) {
    // Non-string entries are skipped and duplicates are kept in order. An object gives no ids,
    // even with index-like keys.
    EXPECT_EQ(card_file_ids(nlohmann::json::parse(R"(["a",5,"b",null,{"id":"c"},"a"])")),
              (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(card_file_ids(nlohmann::json::parse(R"({"0":"a"})")).empty());
}

}  // namespace
}  // namespace kestrova
