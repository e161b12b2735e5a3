// Names of files: their last component, extension, image kind and upload MIME type.

#include "src/palette/file_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(FileTypes, last_component_of_paths_and_page_names) {
    struct Case {
        const char* path;
        Separators separators;
        const char* expected;  // nullptr for none
    };
    // With Slash only, backslashes are ordinary characters, so the Windows path is a single
    // component. Trailing separators and "." are skipped. A final ".." gives none rather than the
    // folder above it, while a ".." followed by a later name does not, and "..." is an ordinary
    // name.
    const std::vector<Case> cases = {
        {"/home/u/photo.png", Separators::Slash, "photo.png"},
        {"photo.png", Separators::Slash, "photo.png"},
        {"/usr/bin/", Separators::Slash, "bin"},
        {"a/b/.", Separators::Slash, "b"},
        {"a/./b//", Separators::Slash, "b"},
        {"/", Separators::Slash, nullptr},
        {"", Separators::Slash, nullptr},
        {".", Separators::Slash, nullptr},
        {"a/..", Separators::Slash, nullptr},
        {"..", Separators::Slash, nullptr},
        {"a/../b", Separators::Slash, "b"},
        {"...", Separators::Slash, "..."},
        {"C:\\Users\\me\\shot.PNG", Separators::Slash, "C:\\Users\\me\\shot.PNG"},
        {"C:\\Users\\me\\shot.PNG", Separators::SlashAndBackslash, "shot.PNG"},
        {"dir\\", Separators::SlashAndBackslash, "dir"},
        {"a\\..", Separators::SlashAndBackslash, nullptr},
    };
    for (const auto& c : cases) {
        const auto last = last_component(c.path, c.separators);
        EXPECT_EQ(last ? std::string(*last) : "<none>", c.expected ? c.expected : "<none>") << c.path;
    }
}

TEST(FileTypes, extensions_images_and_mime_types) {
    struct Case {
        const char* name;
        const char* extension;  // nullptr for none
        bool image;
        const char* mime;
    };
    // The extension is what follows the last dot, lower-cased, after any trailing slash is
    // dropped. A single leading dot does not start one, so ".png" has none while "..png" has
    // "png", and a trailing dot gives an empty extension.
    const std::vector<Case> cases = {
        {"photo.png", "png", true, "image/png"},
        {"PHOTO.JPG", "jpg", true, "image/jpeg"},
        {"a.jpeg", "jpeg", true, "image/jpeg"},
        {"archive.tar.PNG", "png", true, "image/png"},
        {".png", nullptr, false, "application/octet-stream"},
        {"..png", "png", true, "image/png"},
        {"name.", "", false, "application/octet-stream"},
        {"README", nullptr, false, "application/octet-stream"},
        {"dir.png/", "png", true, "image/png"},
        {"x.Tiff", "tiff", true, "image/tiff"},
        {"x.svg", "svg", true, "image/svg+xml"},
        {"x.heic", "heic", true, "image/heic"},
        {"x.heif", "heif", true, "image/heif"},
        {"x.avif", "avif", true, "image/avif"},
        {"x.webp", "webp", true, "image/webp"},
        {"x.bmp", "bmp", true, "image/bmp"},
        {"x.gif", "gif", true, "image/gif"},
        {"x.pdf", "pdf", false, "application/pdf"},
        {"x.txt", "txt", false, "text/plain"},
        {"x.LOG", "log", false, "text/plain"},
        {"x.md", "md", false, "text/markdown"},
        {"x.csv", "csv", false, "text/csv"},
        {"x.json", "json", false, "application/json"},
        {"x.zip", "zip", false, "application/zip"},
        {"x.mp4", "mp4", false, "video/mp4"},
        {"x.mov", "mov", false, "video/quicktime"},
        {"x.mp3", "mp3", false, "audio/mpeg"},
        {"x.dat", "dat", false, "application/octet-stream"},
        // Unicode lower-casing
        {"x.\xC3\x84PNG", "\xC3\xA4png", false, "application/octet-stream"},
        {"x.P\xE2\x84\xAAG", "pkg", false, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Lower-casing also covers multi-byte letters, one of them to ASCII k, so the resulting
        // "pkg" and the other result match no known type.
        const auto extension = lowercase_extension(c.name);
        EXPECT_EQ(extension ? *extension : "<none>", c.extension ? c.extension : "<none>") << c.name;
        // In every case here, an image extension maps to an image/ MIME type and any other
        // extension does not.
        EXPECT_EQ(is_image_extension(c.name), c.image) << c.name;
        EXPECT_EQ(mime_for_name(c.name), c.mime) << c.name;
    }
}

TEST(FileTypes, image_mime_types) {
    // Case and surrounding whitespace are ignored, and any type starting with image/ counts, even
    // with nothing after the slash.
    for (const char* mime : {"image/png", " IMAGE/PNG \n", "image/", "Image/x-anything", "\xE2\x80\x83image/gif"}) {
        EXPECT_TRUE(is_image_mime(mime)) << mime;
    }
    // The slash must follow "image" directly at the start: a space before it, a prefix, a
    // misspelling or a missing slash all fail.
    for (const char* mime : {"", "image", "text/plain", "application/image/png", "imag/png", " image /png"}) {
        EXPECT_FALSE(is_image_mime(mime)) << mime;
    }
}

}  // namespace
}  // namespace kestrova
