#pragma once

// The shell's persisted settings record, its JSON forms, and the file config.json.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/events.h"
#include "support/json/json.h"
#include "support/result.h"

namespace kestrova {

inline constexpr std::string_view DEFAULT_SHORTCUT = "alt+space";

enum class ThemeMode { Light, Dark, System };

// A starred or recent palette item; the palette page fills it and the shell stores it as is.
struct StarredItem {
    std::string kind;
    std::string id;
    std::string title;
    std::string board;
    std::string icon;
    std::string parent;
    std::string crumb;

    bool operator==(const StarredItem&) const = default;
};

// How often and when (milliseconds since 1970-01-01 UTC) a palette item was opened.
struct UsageEntry {
    std::uint32_t count = 0;
    std::uint64_t last_used = 0;

    bool operator==(const UsageEntry&) const = default;
};

// Outer position of the palette window, physical pixels.
struct PalettePosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const PalettePosition&) const = default;
};

// Inner size of the palette window, physical pixels.
struct PaletteSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PaletteSize&) const = default;
};

// Member order is the order of the file and of the compact form.
struct ShellConfig {
    std::optional<std::string> workspace_url;
    std::string shortcut{DEFAULT_SHORTCUT};
    bool launch_at_login = false;
    bool close_keeps_running = true;
    std::optional<std::string> last_board;
    std::optional<std::string> last_list;
    std::vector<std::string> favorite_boards;
    std::vector<StarredItem> starred_items;
    std::vector<StarredItem> recent_items;
    // Keys are "kind:id"; std::less on std::string orders them by their bytes.
    std::map<std::string, UsageEntry> usage_counts;
    std::optional<PalettePosition> palette_position;
    std::optional<PaletteSize> palette_size;
    ThemeMode theme_mode = ThemeMode::System;

    bool operator==(const ShellConfig&) const = default;
};

// ---- JSON forms -------------------------------------------------------------------------

// Reads config.json's text (object or array form). Any breach of the reading rules fails
// the whole read; no partial record is produced.
Result<ShellConfig> read_shell_config_json(std::string_view text);

// The same rules on an in-memory value. Object members are read in the value's own order
// (ascending key bytes for json::Value), so the first bad member in that order is reported,
// as "invalid type: …", "invalid value: …" or "invalid length …".
Result<ShellConfig> shell_config_from_value(const json::Value& value);
Result<ShellConfig> shell_config_from_value(const json::OrderedValue& value);

// An object with the 13 keys, absent values as null.
json::Value shell_config_to_value(const ShellConfig& config);
// The same in the declared member order, as commands hand it to pages.
json::OrderedValue shell_config_to_ordered_value(const ShellConfig& config);

// The compact single-line form sent to pages. Fails only for text that is not UTF-8.
Result<std::string> write_shell_config_json(const ShellConfig& config);

// The indented form stored in config.json, without a final line break.
Result<std::string> write_shell_config_file(const ShellConfig& config);

// "light", "dark" or "system".
std::string_view theme_mode_name(ThemeMode mode);

// ---- The file -------------------------------------------------------------------------

// Keys a patch never changes: each has a command of its own.
inline constexpr std::array<std::string_view, 4> PATCH_IGNORED_KEYS = {"shortcut", "theme_mode", "workspace_url",
                                                                       "launch_at_login"};

// Where the application's configuration folder is; fails with the lookup's error text.
using ConfigDirLookup = std::function<Result<std::filesystem::path>()>;

// What the file operations need from the running application: the folder lookup and the
// event sink that hears about saves. Saves through one ConfigStore never overlap.
class ConfigStore {
public:
    // The platform's application configuration folder.
    explicit ConfigStore(host::EventSink& events);
    ConfigStore(ConfigDirLookup config_dir, host::EventSink& events);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    Result<std::filesystem::path> config_dir() const { return m_config_dir(); }
    host::EventSink& events() const { return m_events; }
    std::mutex& save_mutex() const { return m_save_mutex; }

private:
    ConfigDirLookup m_config_dir;
    host::EventSink& m_events;
    mutable std::mutex m_save_mutex;
};

// The folder joined with "config.json", worked out anew on every call.
// Fails with "config dir unavailable: {cause}".
Result<std::filesystem::path> shell_config_path(const ConfigStore& store);

// Never fails: any problem (no folder, no file, unreadable, not UTF-8, a breach of the
// reading rules) gives the default record and leaves the file as it is.
ShellConfig load_shell_config(const ConfigStore& store);

// Writes the record in the file form and then emits "desktop://config" to the view
// "shell" with the compact form. The file is replaced whole (a temporary file in the same
// folder, flushed, then renamed over it), so a crash or a racing save leaves either the old
// or the new complete text. Any thread; takes no application lock.
// Errors: "config dir unavailable: …", "could not create config dir: …",
// "could not serialize config: …", "could not write config: …" (no event after an error).
Result<void> save_shell_config(const ConfigStore& store, const ShellConfig& config);

// Removes the temporary files that saves killed part way left beside config.json; called at
// start. Waits for a save of this process that is under way and never touches its file.
void remove_stale_config_temporaries(const ConfigStore& store);

// A new record from the current one and a partial object sent by a page; the current
// record is never modified. Errors: "patch must be an object",
// "invalid settings: {reader message}".
Result<ShellConfig> patch_shell_config(const ShellConfig& current, const json::Value& patch);

// An independent deep copy.
ShellConfig clone_shell_config(const ShellConfig& config);

}  // namespace kestrova
