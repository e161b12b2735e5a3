/*
 * Reads the companion's per-workspace status files and summarises them for the settings page.
 * collect_helper_status lists the workspace folders under the helper home, reads each folder's
 * status file up to a size limit, parses it with read_helper_status_file and asks
 * helper_is_running whether its report is fresh; helper_status_value turns the result into JSON.
 * Time is passed in as seconds so a caller can fix `now`; the two-argument overload reads the
 * system clock through helper_clock_now.
 */
#include "src/desktop/helper_status.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "support/file_descriptor.h"
#include "support/json/json.h"
#include "support/json/read.h"
#include "support/json/record.h"
#include "support/text/utf8.h"

namespace kestrova {
namespace {

// The order is binding: read_record passes the index of a field in this list, which the switch
// below maps to a member, and it is also the order of the array form.
constexpr std::array<std::string_view, 4> HELPER_STATUS_FIELDS = {"state", "name", "workspace", "updated"};

constexpr std::array<std::string_view, 3> RUNNING_STATES = {"online", "offline", "starting"};

}  // namespace

Result<HelperStatusFile> read_helper_status_file(std::string_view text) {
    auto document = json::parse_document(text);
    if (!document) return document.failure();
    HelperStatusFile file;
    auto read = json::read_record(*document, HELPER_STATUS_FIELDS, "HelperStatusFile",
                                  [&](std::size_t i, const json::OrderedValue& value) -> Result<void> {
                                      switch (i) {
                                      case 0: return json::assign(file.state, json::read_string(value));
                                      case 1: return json::assign(file.name, json::read_string(value));
                                      case 2: return json::assign(file.workspace, json::read_string(value));
                                      // The default case is index 3, `updated`, read as an
                                      // unsigned 64-bit number.
                                      default: return json::assign(file.updated, json::read_u64(value));
                                      }
                                  });
    if (!read) return read.failure();
    return file;
}

bool helper_is_running(const HelperStatusFile& file, std::uint64_t now) {
    if (std::find(RUNNING_STATES.begin(), RUNNING_STATES.end(), file.state) == RUNNING_STATES.end()) return false;
    // The age saturates at 0 for a report from the future. Example: updated 1000 and now 1040 give
    // age 40, under 46, so running; at now 1046 the age is 46 and it is not.
    const std::uint64_t age = file.updated > now ? 0 : now - file.updated;
    return age < HELPER_HEARTBEAT_LIMIT;
}

std::uint64_t helper_clock_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A negative count, from a clock set before 1970, is clamped to 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

nlohmann::json helper_status_value(const HelperStatus& status) {
    nlohmann::json workspaces = nlohmann::json::array();
    for (const auto& entry : status.workspaces) {
        workspaces.push_back({{"id", entry.id},
                              {"name", entry.name},
                              {"running", entry.running},
                              {"state", entry.state},
                              {"workspace", entry.workspace}});
    }
    return {{"installed", status.installed}, {"running", status.running}, {"workspaces", std::move(workspaces)}};
}

std::vector<std::filesystem::path> list_subdirectories(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The loop stops at the first iteration error, keeping the folders found so far; is_directory
    // follows links, so a link to a folder is kept.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code unreadable;
        if (it->is_directory(unreadable) && !unreadable) folders.push_back(it->path());
    }
    return folders;
}

HelperStatus collect_helper_status(const std::filesystem::path& home, bool program_found, std::uint64_t now) {
    HelperStatus status;
    std::vector<std::string> names;
    for (const auto& folder : list_subdirectories(home / HELPER_WORKSPACES_FOLDER)) {
        // The raw bytes of the name are kept; they are made valid UTF-8 only for the entry's id.
        names.push_back(folder.filename().native());
    }
    // Byte order of UTF-8 names is the code-point order.
    std::sort(names.begin(), names.end());
    // The list is cut after sorting, so every call keeps the same first names whatever order the
    // listing gave.
    if (names.size() > HELPER_WORKSPACE_LIMIT) names.resize(HELPER_WORKSPACE_LIMIT);

    for (const auto& name : names) {
        const auto path = home / HELPER_WORKSPACES_FOLDER / name / HELPER_STATUS_FILE;
        const auto text = read_regular_file(path.c_str(), HELPER_STATUS_FILE_LIMIT);
        // A missing, unreadable or over-limit file is skipped, so that workspace gets no entry.
        if (!text) continue;
        // The companion may be rewriting the file: a bad one only drops its entry this time.
        auto file = read_helper_status_file(*text);
        if (!file) continue;
        HelperWorkspace entry;
        entry.id = text::to_valid_utf8(name);
        entry.name = std::move(file->name);
        entry.running = helper_is_running(*file, now);
        entry.state = std::move(file->state);
        entry.workspace = std::move(file->workspace);
        // The whole helper counts as running when any one entry is.
        status.running = status.running || entry.running;
        status.workspaces.push_back(std::move(entry));
    }

    std::error_code error;
    // An error while checking the home counts as no folder; a home that is not a folder also
    // yields no workspace entries.
    status.installed = program_found || std::filesystem::is_directory(home, error);
    return status;
}

HelperStatus collect_helper_status(const std::filesystem::path& home, bool program_found) {
    return collect_helper_status(home, program_found, helper_clock_now());
}

}  // namespace kestrova
