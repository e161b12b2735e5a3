/*
 * Describes local paths and reads small images for the page. path_metadata stats a path, following
 * links. open_path_for_reading opens the path and, when that fails, stats it to tell an unopenable
 * non-regular thing from a real error. inspect_path joins the metadata and the last path component
 * into one JSON record, and palette_inspect_paths collects these for a list of paths.
 * read_image_preview checks the name, opens the file and reads at most PREVIEW_MAX_BYTES, then
 * returns the bytes as base64 with a MIME type.
 */
#include "src/palette/file_commands.h"

#include "src/palette/file_types.h"
#include "support/file_descriptor.h"
#include "support/os_error.h"
#include "support/text/base64.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestrova {

Result<PathMetadata> path_metadata(std::string_view path) {
    const std::string text(path);
    struct stat info {};
    // A path with a NUL cannot be named to the system.
    if (text.find('\0') != std::string::npos) {
        // c_str() would end the name at the NUL and stat a shorter, different path, so the error
        // is returned before any system call.
        return make_error(os_error_text(EINVAL));
    }
    if (::stat(text.c_str(), &info) != 0) {
        return make_error(os_error_text(errno));
    }
    return PathMetadata{S_ISDIR(info.st_mode), S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

Result<OpenedForReading> open_path_for_reading(std::string_view path) {
    const std::string text(path);
    if (text.find('\0') != std::string::npos) {
        return make_error(os_error_text(EINVAL));
    }
    OpenedForReading file = open_for_reading(text.c_str());
    // When the open fails but stat succeeds on something that is not a regular file, an empty
    // result comes back instead of an error; read_image_preview then sees it as not regular and
    // answers null.
    if (file.error != 0) {
        const auto metadata = path_metadata(path);
        if (metadata && !metadata->is_regular) {
            return OpenedForReading{};
        }
        return make_error(os_error_text(file.error));
    }
    return file;
}

nlohmann::json path_info(std::string_view path, std::string_view name, const PathMetadata& metadata, bool image) {
    return nlohmann::json{{"image", image},
                          {"kind", metadata.is_dir ? "dir" : "file"},
                          {"name", std::string(name)},
                          {"path", std::string(path)},
                          {"size", metadata.size}};
}

std::optional<nlohmann::json> inspect_path(std::string_view path) {
    const auto metadata = path_metadata(path);
    if (!metadata) {
        return std::nullopt;
    }
    const auto name = last_component(path);
    if (!name) {
        return std::nullopt;
    }
    // A directory named like "shots.png" is never flagged as an image.
    return path_info(path, *name, *metadata, !metadata->is_dir && is_image_extension(*name));
}

Result<nlohmann::json> palette_inspect_paths(const std::vector<std::string>& paths) {
    nlohmann::json infos = nlohmann::json::array();
    for (const auto& path : paths) {
        // A path that cannot be described is dropped, so the array may be shorter than the input
        // and its entries carry no index.
        if (auto info = inspect_path(path)) {
            infos.push_back(std::move(*info));
        }
    }
    return infos;
}

Result<nlohmann::json> read_image_preview(std::string_view path) {
    const std::string_view name = last_component(path).value_or("");
    if (!is_image_extension(name)) {
        return nlohmann::json(nullptr);
    }
    // Read no further than the limit, however the file grows meanwhile, so the main thread
    // reads at most one preview's worth; a FIFO or device is never read.
    auto file = open_path_for_reading(path);
    if (!file) {
        return file.failure();
    }
    if (!file->regular || file->size > PREVIEW_MAX_BYTES) {
        return nlohmann::json(nullptr);
    }
    std::string bytes;
    const CappedRead read = read_capped(file->descriptor.get(), bytes, PREVIEW_MAX_BYTES);
    if (read.error != 0) {
        return make_error(os_error_text(read.error));
    }
    if (read.too_long) {
        return nlohmann::json(nullptr);
    }
    return nlohmann::json{{"data", text::encode_base64(bytes)}, {"mime", std::string(mime_for_name(name))}};
}

}  // namespace kestrova
