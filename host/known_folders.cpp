/*
 * Works out the user's XDG base folders from an environment lookup. Each one takes the variable's
 * value when it is an absolute path and otherwise falls back to HOME plus a fixed relative folder.
 * The application folders add APP_IDENTIFIER to these base folders.
 */
#include "host/known_folders.h"

#include <cstdlib>

namespace kestrova::host {
namespace {

std::optional<std::filesystem::path> absolute_folder(const std::optional<std::string>& value) {
    // Unset, empty and relative values all give nullopt, so the caller falls back to the next
    // source.
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// With XDG_CONFIG_HOME="cfg" (relative) and HOME="/home/u", roaming_app_data_dir gives
// /home/u/.config. When HOME is also unusable, it fails.
Result<std::filesystem::path> base_folder(const EnvironmentLookup& env, std::string_view variable,
                                          std::string_view under_home) {
    if (auto folder = absolute_folder(env(variable))) return *folder;
    if (auto home = absolute_folder(env("HOME"))) return *home / std::filesystem::path(under_home);
    return make_error("unknown path");
}

}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
    // Returns a copy, so the value does not depend on later changes to the environment.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

Result<std::filesystem::path> roaming_app_data_dir(const EnvironmentLookup& env) {
    return base_folder(env, "XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> local_app_data_dir(const EnvironmentLookup& env) {
    return base_folder(env, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> cache_dir(const EnvironmentLookup& env) {
    return base_folder(env, "XDG_CACHE_HOME", ".cache");
}

Result<std::filesystem::path> app_config_dir(const EnvironmentLookup& env) {
    // A failure of the base folder is passed on unchanged; otherwise, with base /home/u/.config,
    // the result is /home/u/.config/APP_IDENTIFIER.
    auto base = roaming_app_data_dir(env);
    if (!base) return base;
    return *base / std::filesystem::path(APP_IDENTIFIER);
}

Result<std::filesystem::path> app_local_data_dir(const EnvironmentLookup& env) {
    auto base = local_app_data_dir(env);
    if (!base) return base;
    return *base / std::filesystem::path(APP_IDENTIFIER);
}

Result<std::filesystem::path> app_cache_dir(const EnvironmentLookup& env) {
    auto base = cache_dir(env);
    if (!base) return base;
    return *base / std::filesystem::path(APP_IDENTIFIER);
}

}  // namespace kestrova::host
