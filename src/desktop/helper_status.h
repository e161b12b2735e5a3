#pragma once

// What the companion program "Kestrova Helper" reports: the status file it keeps in the
// folder of each workspace it serves, how the shell reads those files, and the reply it
// builds from them. Nothing here keeps state between calls.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace kestrova {

// A report older than this many seconds no longer counts as running.
inline constexpr std::uint64_t HELPER_HEARTBEAT_LIMIT = 46;
// The settings page asks every few seconds and the files are read on the main thread, so
// a larger status file counts as unreadable and only this many workspace folders are read.
inline constexpr std::size_t HELPER_STATUS_FILE_LIMIT = 64 * 1024;
inline constexpr std::size_t HELPER_WORKSPACE_LIMIT = 256;

inline constexpr std::string_view HELPER_WORKSPACES_FOLDER = "workspaces";
inline constexpr std::string_view HELPER_STATUS_FILE = "status.json";

// One "status.json", as an object or as an array of the four values in this order.
struct HelperStatusFile {
    std::string state;
    std::string name;
    std::string workspace;
    std::uint64_t updated = 0;  // seconds since 1970-01-01 UTC
};

// Reads a status file's text. Missing keys and missing trailing elements take their
// defaults and other keys are ignored; anything else that is not exactly this record (a
// field named twice, a fifth element, a null or a number for a text, a negative, fractional
// or exponent `updated`, text after the value, a byte-order mark) is an error.
Result<HelperStatusFile> read_helper_status_file(std::string_view text);

// Running: the state is "online", "offline" or "starting" and the report is younger than
// HELPER_HEARTBEAT_LIMIT at `now` (a report from the future has age 0).
bool helper_is_running(const HelperStatusFile& file, std::uint64_t now);

// Seconds since 1970-01-01 UTC; 0 while the clock reads earlier than that.
std::uint64_t helper_clock_now();

struct HelperWorkspace {
    std::string id;  // the folder's name, with bytes that are not UTF-8 as U+FFFD
    std::string name;
    bool running = false;
    std::string state;
    std::string workspace;
};

struct HelperStatus {
    bool installed = false;
    bool running = false;
    std::vector<HelperWorkspace> workspaces;
};

// {"installed", "running", "workspaces": [{"id", "name", "running", "state", "workspace"}]}
nlohmann::json helper_status_value(const HelperStatus& status);

// The entries of `folder` that are folders, links to folders included, in no particular
// order. A folder that cannot be listed gives none; entries that cannot be read are skipped.
std::vector<std::filesystem::path> list_subdirectories(const std::filesystem::path& folder);

// Reads the helper home's "workspaces" folder: the first HELPER_WORKSPACE_LIMIT sub-folders in
// code-point order of their names, each with a readable status file giving one entry. Never
// fails. `program_found` or an existing helper home makes it installed.
HelperStatus collect_helper_status(const std::filesystem::path& home, bool program_found, std::uint64_t now);
HelperStatus collect_helper_status(const std::filesystem::path& home, bool program_found);

}  // namespace kestrova
