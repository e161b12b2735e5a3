#pragma once

// Known folders of the current user on this platform. Roaming application data is
// $XDG_CONFIG_HOME (else ~/.config), local application data is $XDG_DATA_HOME (else
// ~/.local/share); the application's own folders add its identifier to each. Values of
// the variables that are empty or not absolute are ignored, as the base-directory rules
// of the desktop say. Nothing is cached: every call reads the environment again.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestrova/build_info.h"
#include "support/result.h"

namespace kestrova::host {

// Reads one environment variable; tests pass their own.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv).
std::optional<std::string> process_environment(std::string_view name);

// Fail with "unknown path" when neither the variable nor HOME gives an absolute folder.
Result<std::filesystem::path> roaming_app_data_dir(const EnvironmentLookup& env = process_environment);
Result<std::filesystem::path> local_app_data_dir(const EnvironmentLookup& env = process_environment);

// The per-user cache folder: $XDG_CACHE_HOME, else ~/.cache. Same failure as above.
Result<std::filesystem::path> cache_dir(const EnvironmentLookup& env = process_environment);

// The application's configuration folder (roaming) and cache folder (local).
Result<std::filesystem::path> app_config_dir(const EnvironmentLookup& env = process_environment);
Result<std::filesystem::path> app_local_data_dir(const EnvironmentLookup& env = process_environment);
// The application's folder for files it may lose: the cache folder joined with its identifier.
Result<std::filesystem::path> app_cache_dir(const EnvironmentLookup& env = process_environment);

}  // namespace kestrova::host
