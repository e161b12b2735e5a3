#pragma once

// Names for downloaded files. The name a server suggests is reduced to one safe file-name
// component, and a download never takes the place of a file that is there already: it gets
// the first free name of "name", "name (1).ext", "name (2).ext", ...

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrova::host {

inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// Given to a download whose suggested name has nothing usable left.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";
// How many numbered names are tried before giving up.
inline constexpr unsigned MAX_NAME_NUMBER = 9999;

// Valid UTF-8 of at most MAX_FILE_NAME_BYTES bytes, never empty, "." or "..": path separators
// and control characters become "_", white space and leading dots are trimmed (a leading dot
// would hide the file), and a long name is shortened before its extension.
std::string safe_download_name(std::string_view suggested);

// `name` with " (n)" before its extension (n > 0), shortened to fit; `name` itself for 0.
std::string numbered_name(std::string_view name, unsigned n);

// Creates the first free numbered variant of `name` in `folder` as an empty file, so that two
// downloads never pick the same one. Fails with the system's text when the folder refuses it.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace kestrova::host
