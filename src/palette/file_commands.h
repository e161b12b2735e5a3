#pragma once

// The palette's local file commands: describing dropped paths and reading a small image for
// its thumbnail. Both run on the main thread and touch nothing but the files named.

#include "support/file_descriptor.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The largest image palette_read_image hands to the page.
inline constexpr std::uint64_t PREVIEW_MAX_BYTES = 12 * 1024 * 1024;

// What the system says of a path, links followed.
struct PathMetadata {
    bool is_dir = false;
    bool is_regular = false;
    std::uint64_t size = 0;
};

// Fails with the system's text, "No such file or directory (os error 2)".
Result<PathMetadata> path_metadata(std::string_view path);

// The path opened for reading without waiting, and described by the descriptor that is then
// read: whatever is put in its place after this, what was checked is what gets read. Fails
// with the system's text; something that is no regular file and cannot even be opened (a
// socket, a folder without read access) comes back as not regular instead.
Result<OpenedForReading> open_path_for_reading(std::string_view path);

// {image, kind, name, path, size}.
nlohmann::json path_info(std::string_view path, std::string_view name, const PathMetadata& metadata, bool image);

// Nothing for a path that cannot be read or names no last component.
std::optional<nlohmann::json> inspect_path(std::string_view path);
Result<nlohmann::json> palette_inspect_paths(const std::vector<std::string>& paths);

// {data (base64), mime}, or null when the name is not an image's, the path is not a regular
// file or the file is larger than PREVIEW_MAX_BYTES; the system's text when it cannot be read.
Result<nlohmann::json> read_image_preview(std::string_view path);

}  // namespace kestrova
