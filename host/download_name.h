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

// The longest name one folder entry may have on the usual Linux file systems.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// The web view writes a download under its final name with this added until it is complete,
// so the name itself must leave room for it.
inline constexpr std::string_view ENGINE_PARTIAL_SUFFIX = ".wkdownload";
// The longest download name, its number included.
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = MAX_FILE_NAME_BYTES - ENGINE_PARTIAL_SUFFIX.size();
// Given to a download whose suggested name has nothing usable left.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";
// How many numbered names are tried before giving up.
inline constexpr unsigned MAX_NAME_NUMBER = 9999;
// The longest safe name: room is kept for the largest number, " (9999)".
inline constexpr std::size_t MAX_SAFE_NAME_BYTES = MAX_DOWNLOAD_NAME_BYTES - 7;

// Valid UTF-8 of at most MAX_SAFE_NAME_BYTES bytes, never empty and never starting with a dot
// (so never "." or ".."): path separators and control characters become "_", white space and
// leading dots are trimmed (a leading dot would hide the file), and a long name is shortened
// before its extension, keeping at least one character of what comes before it.
std::string safe_download_name(std::string_view suggested);

// `name` with " (n)" before its extension (n > 0), shortened to MAX_DOWNLOAD_NAME_BYTES the same
// way; `name` itself for 0. A safe name keeps its first character.
std::string numbered_name(std::string_view name, unsigned n);

// Creates the first free numbered variant of `name` in `folder` as an empty file, so that two
// downloads never pick the same one. Fails with the system's text when the folder refuses it.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace kestrova::host
