#include "src/palette/file_commands.h"

#include "src/palette/file_types.h"
#include "support/file_descriptor.h"
#include "support/os_error.h"
#include "support/text/base64.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestrova {
namespace {

// The whole file, or the system's text. Opened without waiting, so that a FIFO put in the
// file's place cannot hold the main thread.
Result<std::string> read_file_bytes(const std::string& path) {
    OpenedFile file = open_file(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (file.error != 0) {
        return make_error(os_error_text(file.error));
    }
    std::string bytes;
    if (int error = read_all(file.descriptor.get(), bytes)) {
        return make_error(os_error_text(error));
    }
    return bytes;
}

}  // namespace

Result<PathMetadata> path_metadata(std::string_view path) {
    const std::string text(path);
    struct stat info {};
    // A path with a NUL cannot be named to the system.
    if (text.find('\0') != std::string::npos) {
        return make_error(os_error_text(EINVAL));
    }
    if (::stat(text.c_str(), &info) != 0) {
        return make_error(os_error_text(errno));
    }
    return PathMetadata{S_ISDIR(info.st_mode), S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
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
    return path_info(path, *name, *metadata, !metadata->is_dir && is_image_extension(*name));
}

Result<nlohmann::json> palette_inspect_paths(const std::vector<std::string>& paths) {
    nlohmann::json infos = nlohmann::json::array();
    for (const auto& path : paths) {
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
    const auto metadata = path_metadata(path);
    if (!metadata) {
        return make_error(metadata.error());
    }
    if (!metadata->is_regular || metadata->size > PREVIEW_MAX_BYTES) {
        return nlohmann::json(nullptr);
    }
    auto bytes = read_file_bytes(std::string(path));
    if (!bytes) {
        return make_error(bytes.error());
    }
    return nlohmann::json{{"data", text::encode_base64(*bytes)}, {"mime", std::string(mime_for_name(name))}};
}

}  // namespace kestrova
