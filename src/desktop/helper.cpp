/*
 * Locates the companion program and its data folder, and starts the program. helper_home picks the
 * data folder from the environment variable first, then the roaming folder;
 * helper_program_locations lists the candidate program paths, first_existing_path picks the first
 * that exists, and launch_helper chains that search with starting the program. Every environment
 * read goes through the lookup passed in, so any lookup may be supplied.
 */
#include "src/desktop/helper.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "kestrova/build_info.h"

namespace kestrova {

std::optional<std::filesystem::path> helper_home(const std::optional<std::filesystem::path>& roaming,
                                                 const host::EnvironmentLookup& env) {
    // A set variable is used as it stands, relative or not.
    if (auto home = env(HELPER_HOME_VARIABLE)) return std::filesystem::path(*home);
    if (roaming) return *roaming / HELPER_HOME_NAME;
    return std::nullopt;
}

std::vector<std::filesystem::path> helper_program_locations(const host::EnvironmentLookup& env) {
    std::vector<std::filesystem::path> locations{std::filesystem::path(HELPER_SYSTEM_PROGRAM)};
    // A relative HOME is skipped, so the per-user path cannot resolve against the working folder.
    if (auto home = env("HOME"); home && std::filesystem::path(*home).is_absolute()) {
        locations.push_back(std::filesystem::path(*home) / HELPER_USER_PROGRAM);
    }
    return locations;
}

std::optional<std::filesystem::path> first_existing_path(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        // The error_code overload does not throw; a path whose status cannot be read is not
        // counted as existing.
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::status(path, error))) return path;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_helper_exe(const host::EnvironmentLookup& env) {
    return first_existing_path(helper_program_locations(env));
}

// NotInstalled is a success value; only a failure to start the program is an error, and its text
// carries the launcher's reason.
Result<HelperLaunch> launch_helper(host::ProcessLauncher& launcher, const host::EnvironmentLookup& env) {
    const auto program = find_helper_exe(env);
    if (!program) return HelperLaunch::NotInstalled;
    if (auto started = launcher.start_detached(*program); !started) {
        return make_error("could not open " KESTROVA_PRODUCT_NAME_TEXT " Helper: " + started.error());
    }
    return HelperLaunch::Started;
}

}  // namespace kestrova
