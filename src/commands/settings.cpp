/*
 * Implements the settings commands on the config held in AppState, with persist_shell_config as
 * the common save path: it copies the config and writes that copy. Every command changes memory
 * first and saves afterwards, so a failed save leaves memory changed. update_shell_config saves
 * the value it patched directly, and report_theme hands its save and restyle to the Shell's
 * throttles when they exist. apply_shortcut and set_launch_at_login first change the desktop side
 * and touch the config only when that succeeded. machine_name picks a computer name from the
 * environment or gethostname.
 */
#include "src/commands/settings.h"

#include <unistd.h>

#include <climits>
#include <utility>

#include "host/global_shortcut.h"
#include "host/launch_at_login.h"
#include "src/core/app_theme.h"
#include "src/core/identity.h"
#include "src/core/shell.h"
#include "src/core/throttle.h"
#include "src/desktop/page_scripts.h"
#include "src/desktop/shortcut.h"
#include "src/desktop/tray.h"
#include "src/desktop/windows.h"
#include "support/text/case.h"
#include "support/text/utf8.h"

namespace kestrova {

namespace {

constexpr std::string_view LOCAL_SUFFIX = ".local";

// The saved config as ordered JSON, or the save's failure passed on.
Result<nlohmann::ordered_json> config_result(const Result<ShellConfig>& config) {
    if (!config) {
        return config.failure();
    }
    return shell_config_to_ordered_value(*config);
}

ShellConfig config_copy(AppState& state) { return state.config.get(); }

// The match is exact and case-sensitive, so "Dark" counts as System.
ThemeMode reported_theme_mode(std::string_view mode) {
    if (mode == "light") {
        return ThemeMode::Light;
    }
    if (mode == "dark") {
        return ThemeMode::Dark;
    }
    return ThemeMode::System;
}

// A name candidate after trimming and dropping every trailing ".local"; nothing when empty.
std::optional<std::string> usable_name(std::string_view candidate) {
    std::string_view name = text::trim_white_space(candidate);
    // The loop drops every trailing ".local", so "pc.local.local" gives "pc". Trimming happens
    // only before the loop: "pc .local" gives "pc " with its space kept, and " .local " trims to
    // ".local", which leaves nothing.
    while (name.size() >= LOCAL_SUFFIX.size() && name.substr(name.size() - LOCAL_SUFFIX.size()) == LOCAL_SUFFIX) {
        name.remove_suffix(LOCAL_SUFFIX.size());
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

}  // namespace

// The copy is returned only after the save succeeded, so a caller receives exactly what was
// written.
Result<ShellConfig> persist_shell_config(Shell& shell, AppState& state) {
    ShellConfig copy = config_copy(state);
    if (auto saved = save_shell_config(config_store(shell), copy); !saved) {
        return saved.failure();
    }
    return copy;
}

// Each value is read separately, so the three do not come from a single snapshot.
Result<nlohmann::ordered_json> shell_state(const host::CallingView&, AppState& state) {
    const ShellView view = state.shell_view.get();
    const std::optional<std::string> workspace_url = state.workspace_url();
    const ThemeMode mode = state.active_theme_mode.get();
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    result["theme_mode"] = theme_mode_name(mode);
    result["view"] = shell_view_json(view);
    result["workspace_url"] = workspace_url ? nlohmann::ordered_json(*workspace_url) : nlohmann::ordered_json(nullptr);
    return result;
}

Result<nlohmann::ordered_json> get_shell_config(const host::CallingView&, AppState& state) {
    return shell_config_to_ordered_value(config_copy(state));
}

Result<nlohmann::ordered_json> update_shell_config(Shell& shell, const host::CallingView&, AppState& state,
                                                   const nlohmann::json& patch) {
    // A failed patch returns before the assignment, so memory changes only when the whole patch
    // applies.
    auto patched = state.config.update([&patch](ShellConfig& config) -> Result<ShellConfig> {
        auto next = patch_shell_config(config, patch);
        if (!next) {
            return next.failure();
        }
        config = *next;
        return std::move(*next);
    });
    if (!patched) {
        return patched.failure();
    }
    // The patched value is saved as it stands. A failed save leaves memory already patched.
    if (auto saved = save_shell_config(config_store(shell), *patched); !saved) {
        return saved.failure();
    }
    return shell_config_to_ordered_value(*patched);
}

Result<void> report_theme(host::ThemeService& theme, host::EventSink& events, Shell& shell, const host::CallingView&,
                          AppState& state, std::string_view mode, bool dark) {
    const ThemeMode next = reported_theme_mode(mode);
    // replace gives back the old mode, so repeats of the same mode skip the save and the restyle.
    const ThemeMode previous = state.active_theme_mode.replace(next);
    if (previous != next) {
        // Memory is updated first, so a throttled save that runs later still writes the new mode.
        state.config.update([next](ShellConfig& config) { config.theme_mode = next; });
        // A page may report a change a thousand times a second: saving and restyling every
        // window each time would hold up everything else, so both are throttled.
        if (auto saves = shell.saves.get()) {
            // Without a throttle the save runs at once, and its failure is ignored.
            saves->request();
        } else {
            (void)persist_shell_config(shell, state);
        }
        if (auto themes = shell.themes.get()) {
            themes->request();
        } else {
            theme.set_app_theme(app_theme_for(next));
        }
    }
    // Both pages hear the page's dark flag on every report, changed or not.
    const std::string payload = nlohmann::json{{"dark", dark}, {"mode", theme_mode_name(next)}}.dump();
    events.emit_to(SHELL_VIEW, THEME_EVENT, payload);
    events.emit_to(PALETTE_VIEW, THEME_EVENT, payload);
    return {};
}

// The report is accepted and ignored.
Result<void> report_history(const host::CallingView&, std::string_view) { return {}; }

Result<nlohmann::ordered_json> apply_shortcut(host::GlobalShortcuts& shortcuts, host::TrayService& tray, Shell& shell,
                                              const host::CallingView&, AppState& state, std::string_view shortcut) {
    // " Alt+Space " becomes "alt+space" before parsing and before it is stored.
    const std::string wanted = text::to_lower(text::trim_white_space(shortcut));
    auto parsed = host::parse_shortcut(wanted);
    if (!parsed) {
        return make_error("'" + text::excerpt(wanted) + "' is not a valid shortcut (try alt+space)");
    }
    // The previous shortcut is read before anything is unregistered, so it can be registered
    // again.
    const std::string previous = state.config.read([](const ShellConfig& config) { return config.shortcut; });
    const bool paused = state.capture_shortcut_paused.get();

    (void)shortcuts.unregister_all();
    if (auto registered = shortcuts.register_shortcut(*parsed); !registered) {
        // Best effort: the program may be left without a capture shortcut until the next
        // successful change or start.
        if (auto restored = host::parse_shortcut(previous); restored && !paused) {
            (void)shortcuts.register_shortcut(*restored);
        }
        // The config still holds the previous shortcut at this point.
        return make_error("Could not register '" + wanted + "' (already taken by another app?): " + registered.error());
    }
    // Registering is how the desktop accepts the combination; while the recorder listens it
    // is let go again until the pause ends.
    if (paused) {
        (void)shortcuts.unregister_all();
    }

    // The config changes only after the desktop accepted the combination.
    state.config.update([&wanted](ShellConfig& config) { config.shortcut = wanted; });
    auto saved = persist_shell_config(shell, state);
    // The new shortcut is in force whether or not the save worked, and the menu must say so.
    refresh_tray_menu(tray, wanted);
    return config_result(saved);
}

Result<void> pause_shortcut(host::GlobalShortcuts& shortcuts, const host::CallingView&, AppState& state, bool paused) {
    if (paused) {
        pause_capture_shortcut(shortcuts, state);
    } else {
        resume_capture_shortcut(shortcuts, state);
    }
    return {};
}

Result<nlohmann::json> autostart_state(host::LaunchAtLogin& launch_at_login, Shell& shell, const host::CallingView&,
                                       AppState& state) {
    // The desktop's answer is taken as the truth; a failed read changes nothing.
    auto enabled = launch_at_login.is_enabled();
    if (!enabled) {
        return make_error("could not read launch-at-login state: " + enabled.error());
    }
    // update returns whether the stored flag disagreed; only then is a save attempted, and its
    // failure is ignored.
    const bool corrected = state.config.update([&enabled](ShellConfig& config) {
        if (config.launch_at_login == *enabled) {
            return false;
        }
        config.launch_at_login = *enabled;
        return true;
    });
    if (corrected) {
        (void)persist_shell_config(shell, state);
    }
    return nlohmann::json(*enabled);
}

Result<nlohmann::ordered_json> set_launch_at_login(host::LaunchAtLogin& launch_at_login, Shell& shell,
                                                   const host::CallingView&, AppState& state, bool enabled) {
    // The config changes only after the desktop call succeeded.
    if (enabled) {
        if (auto done = launch_at_login.enable(); !done) {
            return make_error("could not enable launch at login: " + done.error());
        }
    } else if (auto done = launch_at_login.disable(); !done) {
        return make_error("could not disable launch at login: " + done.error());
    }
    state.config.update([enabled](ShellConfig& config) { config.launch_at_login = enabled; });
    return config_result(persist_shell_config(shell, state));
}

Result<nlohmann::json> desktop_info(const host::CallingView&) {
    return nlohmann::json{
        {"machine", machine_name(host::process_environment)}, {"platform", BRIDGE_PLATFORM}, {"version", APP_VERSION}};
}

std::optional<std::string> system_host_name() {
    // The buffer is zero-filled and gethostname gets one byte less than its size, so a truncated
    // name still ends in NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return std::nullopt;
    }
    return std::string(name);
}

std::string machine_name(const host::EnvironmentLookup& env,
                         const std::function<std::optional<std::string>()>& host_name) {
    // COMPUTERNAME is tried first. A value that to_valid_utf8 would change is skipped outright,
    // not repaired.
    for (std::string_view variable : {"COMPUTERNAME", "HOSTNAME"}) {
        const auto value = env(variable);
        if (!value || text::to_valid_utf8(*value) != *value) {
            continue;
        }
        if (auto name = usable_name(*value)) {
            return std::move(*name);
        }
    }
    // The host name, unlike the variables, is repaired and then used; host_name can be replaced,
    // for example in tests.
    if (const auto system = host_name()) {
        if (auto name = usable_name(text::to_valid_utf8(*system))) {
            return std::move(*name);
        }
    }
    // Also reached when every candidate is left empty by usable_name.
    return "";
}

}  // namespace kestrova
