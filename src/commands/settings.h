#pragma once

// The settings commands: what the local pages read and change in the settings, the
// workspace page's theme and history reports, the capture shortcut, launch at login and the
// desktop's facts. All run on the main thread inside the dispatcher; the dispatcher has
// checked the calling view before a body runs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/events.h"
#include "host/global_shortcut.h"
#include "host/ipc.h"
#include "host/known_folders.h"
#include "host/launch_at_login.h"
#include "host/theme.h"
#include "host/tray.h"
#include "src/core/config.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "support/result.h"

namespace kestrova {

// Copies the settings under their lock and saves the copy (config.json, then
// "desktop://config" to the shell page). Returns the saved copy or the save's text; memory is
// never rolled back. Any thread.
Result<ShellConfig> persist_shell_config(Shell& shell, AppState& state);

// {"theme_mode", "view", "workspace_url"}: the theme in force, the shell page's route and the
// configured workspace.
Result<nlohmann::ordered_json> shell_state(const host::CallingView& caller, AppState& state);
Result<nlohmann::ordered_json> get_shell_config(const host::CallingView& caller, AppState& state);
// Applies a page's partial settings (never the keys that have commands of their own) and saves.
Result<nlohmann::ordered_json> update_shell_config(Shell& shell, const host::CallingView& caller, AppState& state,
                                                   const nlohmann::json& patch);
// "light" and "dark" exactly; any other text is "system". A change is saved and applied to
// every window (through the run's throttles when it has them); both local pages hear
// "desktop://theme" every time.
Result<void> report_theme(host::ThemeService& theme, host::EventSink& events, Shell& shell,
                          const host::CallingView& caller, AppState& state, std::string_view mode, bool dark);
Result<void> report_history(const host::CallingView& caller, std::string_view language);
// Registers the trimmed, lower-cased shortcut in place of the current one and saves it; a
// combination the desktop refuses leaves the previous one registered. The tray's menu shows the
// new one.
Result<nlohmann::ordered_json> apply_shortcut(host::GlobalShortcuts& shortcuts, host::TrayService& tray, Shell& shell,
                                              const host::CallingView& caller, AppState& state,
                                              std::string_view shortcut);
// Lets the capture shortcut go (true) while the Settings page records, or takes the saved one
// back (false).
Result<void> pause_shortcut(host::GlobalShortcuts& shortcuts, const host::CallingView& caller, AppState& state,
                            bool paused);
// Whether the desktop starts the program at login; the settings follow what it says.
Result<nlohmann::json> autostart_state(host::LaunchAtLogin& launch_at_login, Shell& shell,
                                       const host::CallingView& caller, AppState& state);
Result<nlohmann::ordered_json> set_launch_at_login(host::LaunchAtLogin& launch_at_login, Shell& shell,
                                                   const host::CallingView& caller, AppState& state, bool enabled);
// {"machine", "platform", "version"}.
Result<nlohmann::json> desktop_info(const host::CallingView& caller);

// The system's host name as gethostname gives it; nothing when it fails.
std::optional<std::string> system_host_name();

// The computer's name: COMPUTERNAME, else HOSTNAME (each only when it is valid UTF-8), else
// the system's host name with bad bytes replaced. Each candidate is trimmed of white space
// and then loses every trailing ".local"; one that is then empty does not count. "" when
// none is left.
std::string machine_name(const host::EnvironmentLookup& env,
                         const std::function<std::optional<std::string>()>& host_name = system_host_name);

}  // namespace kestrova
