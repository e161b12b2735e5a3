#pragma once

// Finding and starting the companion program "Kestrova Helper": where it keeps its data (the
// helper home), where its program is installed, and starting it without waiting for it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/known_folders.h"
#include "host/process_launcher.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view HELPER_HOME_VARIABLE = "KESTROVA_HELPER_HOME";
// The helper home's name inside the roaming application-data folder.
inline constexpr std::string_view HELPER_HOME_NAME = "kestrova-helper";
// The program installed for every user, then for the current user only (under HOME).
inline constexpr std::string_view HELPER_SYSTEM_PROGRAM = "/opt/kestrova-helper/kestrova-helper";
inline constexpr std::string_view HELPER_USER_PROGRAM = ".local/bin/kestrova-helper";

// KESTROVA_HELPER_HOME when set, else "kestrova-helper" in the roaming application-data
// folder, else nothing.
std::optional<std::filesystem::path> helper_home(const std::optional<std::filesystem::path>& roaming,
                                                 const host::EnvironmentLookup& env = host::process_environment);

// The places the program may be installed, in the order they are tried; the per-user one is
// left out when HOME is not an absolute path.
std::vector<std::filesystem::path> helper_program_locations(
    const host::EnvironmentLookup& env = host::process_environment);

// The first path whose metadata can be read (a file, a folder, anything), or nothing.
std::optional<std::filesystem::path> first_existing_path(const std::vector<std::filesystem::path>& paths);

// The first existing program location. A path that exists but cannot be run is found all the
// same; starting it then fails.
std::optional<std::filesystem::path> find_helper_exe(const host::EnvironmentLookup& env = host::process_environment);

enum class HelperLaunch { Started, NotInstalled };

// Starts the program found by find_helper_exe with no arguments and does not wait for it.
// Fails with "could not open Kestrova Helper: {reason}".
Result<HelperLaunch> launch_helper(host::ProcessLauncher& launcher,
                                   const host::EnvironmentLookup& env = host::process_environment);

}  // namespace kestrova
