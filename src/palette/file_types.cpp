/*
 * Classifies file names by their last path component. last_component walks the components, and
 * lowercase_extension takes the text after the last dot of that component. The image and MIME
 * checks compare that extension against two fixed tables. is_image_mime looks only at the prefix
 * of a MIME string, never at a name.
 */
#include "src/palette/file_types.h"

#include "support/text/case.h"
#include "support/text/utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrova {
namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> MIME_BY_EXTENSION = {{
    {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
    {"webp", "image/webp"},     {"bmp", "image/bmp"},         {"tif", "image/tiff"},      {"tiff", "image/tiff"},
    {"svg", "image/svg+xml"},   {"heic", "image/heic"},       {"heif", "image/heif"},     {"avif", "image/avif"},
    {"pdf", "application/pdf"}, {"txt", "text/plain"},        {"log", "text/plain"},      {"md", "text/markdown"},
    {"csv", "text/csv"},        {"json", "application/json"}, {"zip", "application/zip"}, {"mp4", "video/mp4"},
    {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"},
}};

// Every extension here also has an image/ entry in MIME_BY_EXTENSION, so an image name never maps
// to application/octet-stream.
constexpr std::array<std::string_view, 12> IMAGE_EXTENSIONS = {"png", "jpg",  "jpeg", "gif",  "webp", "bmp",
                                                               "tif", "tiff", "svg",  "heic", "heif", "avif"};

bool is_separator(char c, Separators separators) {
    return c == '/' || (separators == Separators::SlashAndBackslash && c == '\\');
}

}  // namespace

std::optional<std::string_view> last_component(std::string_view path, Separators separators) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    // The loop runs while start <= size, so the text after the last separator is still visited
    // even when it is empty: "a/b/" yields "a", "b" and "", which leaves "b", and "" yields one
    // empty component and so nothing.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end], separators)) {
            ++end;
        }
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            last = component;
        }
        start = end + 1;
    }
    // Only a final ".." is refused; "../a" still gives "a".
    if (!last || *last == "..") {
        return std::nullopt;
    }
    return last;
}

std::optional<std::string> lowercase_extension(std::string_view name) {
    const auto component = last_component(name);
    if (!component) {
        return std::nullopt;
    }
    const auto dot = component->rfind('.');
    // dot == 0 is a leading dot, as in ".png". "a." passes and gives an empty extension, and
    // "Photo.Tar.GZ" gives "gz".
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return text::to_lower(component->substr(dot + 1));
}

bool is_image_extension(std::string_view name) {
    const auto extension = lowercase_extension(name);
    return extension &&
           std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), *extension) != IMAGE_EXTENSIONS.end();
}

bool is_image_mime(std::string_view mime) {
    const std::string_view trimmed = text::trim_white_space(mime);
    constexpr std::string_view PREFIX = "image/";
    if (trimmed.size() < PREFIX.size()) {
        return false;
    }
    // Only the six prefix bytes are lower-cased and compared, and the rest is not examined, so "
    // IMAGE/x " and "image/" both pass.
    for (std::size_t i = 0; i < PREFIX.size(); ++i) {
        char c = trimmed[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != PREFIX[i]) {
            return false;
        }
    }
    return true;
}

std::string_view mime_for_name(std::string_view name) {
    const auto extension = lowercase_extension(name);
    if (!extension) {
        return OCTET_STREAM;
    }
    for (const auto& [known, mime] : MIME_BY_EXTENSION) {
        if (known == *extension) {
            return mime;
        }
    }
    return OCTET_STREAM;
}

}  // namespace kestrova
