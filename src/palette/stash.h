#pragma once

// The stash folder: pasted data has no path, so it is written here and then uploaded like a
// dropped file. A stash file goes once it is uploaded, or with the first paste after it
// turned a day old.

#include "host/known_folders.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrova {

// The largest file the palette stashes or uploads.
inline constexpr std::uint64_t UPLOAD_MAX_BYTES = 50 * 1024 * 1024;
// Stash files last written longer ago than this are swept.
inline constexpr std::chrono::seconds STASH_MAX_AGE{86400};

// The per-user cache folder joined with the application's identifier and "pasted"; not
// created here. Fails with "no cache dir: {reason}".
Result<std::filesystem::path> stash_dir(const host::EnvironmentLookup& env = host::process_environment);

// Deletes the files in `folder` last written more than STASH_MAX_AGE ago (the clock read for
// each); entries that cannot be read or deleted, and folders, stay.
void sweep_stash(const std::filesystem::path& folder);

// Deletes the file `path` names when it is, once "." and ".." are resolved and links
// followed, a regular file directly inside `folder`: only such a file is the stash's, so a
// path that merely starts with the folder's never costs the user a file. Failures are ignored.
void remove_if_stash_file(const std::filesystem::path& path, const std::filesystem::path& folder);

// Decodes `data` (base64, white space around it allowed), sweeps the folder and writes the
// bytes as "{ms}-{name}"; gives the written file's PathInfo, whose name has no time prefix.
Result<nlohmann::json> stash_pasted_file(std::string_view name, std::string_view mime, std::string_view data,
                                         const host::EnvironmentLookup& env);
// The same in this user's stash folder. Main thread.
Result<nlohmann::json> palette_stash_file(std::string_view name, std::string_view mime, std::string_view data);

}  // namespace kestrova
