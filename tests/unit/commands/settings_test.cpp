// The settings commands through the fake host's bridge: what each answers, what it changes in
// memory, in config.json, in the desktop services and in the events the pages hear, and what
// it leaves alone when a step fails.

#include "src/commands/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "kestrova/build_info.h"
#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

using host::fake::MemoryLaunchAtLogin;
using nlohmann::json;
using testing::CommandHost;

// The configured workspace origin. The site view shown by the Settings fixture loads it.
constexpr std::string_view WORKSPACE = "https://ws.example";
// The exact answer a command gives when fail_saves("disk gone") makes saving the config fail.
const std::string DIR_ERROR = "config dir unavailable: disk gone";

// The expected answer of the commands that return the whole config. It uses the same writer, so
// key order and formatting match exactly; the writer's result is dereferenced as if it always
// succeeds.
std::string resolved_config(const ShellConfig& config) { return "resolved: " + *write_shell_config_json(config); }

// A default config with only the workspace set, used as the baseline that "nothing changed" checks
// compare against.
ShellConfig with_workspace() {
    ShellConfig config;
    config.workspace_url = std::string(WORKSPACE);
    return config;
}

// A command host whose site view shows the configured workspace, with its permission set.
class Settings : public ::testing::Test, public CommandHost {
protected:
    // The site view is shown at the configured workspace, so "site" calls come from the workspace
    // origin with its permissions.
    Settings() : CommandHost(with_workspace()) { EXPECT_TRUE(show_site_view(main_window_host(host, shell), shell)); }
};

// ---- who may call what ----------------------------------------------------------------

TEST_F(Settings, the_workspace_page_reaches_only_the_three_bridge_commands) {
    for (const char* command :
         {"shell_state", "get_shell_config", "update_shell_config", "apply_shortcut", "autostart_state",
          "set_launch_at_login", "validate_workspace", "complete_onboarding", "change_workspace"}) {
        EXPECT_EQ(
            answer(
                "site", command,
                json{
                    {"patch", json::object()}, {"shortcut", "f1"}, {"enabled", true}, {"url", "https://evil.example"}}),
            "Command " + std::string(command) + " not allowed by ACL");
    }
    // report_history, by contrast, is open to the workspace page and resolves null.
    EXPECT_EQ(answer("site", "report_history", json{{"language", "en"}}), "resolved: null");
    EXPECT_TRUE(shortcuts().journal().empty());
    EXPECT_TRUE(autostart().calls().empty());
    EXPECT_TRUE(dialogs().asked().empty());
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(Settings, a_page_of_another_origin_in_the_site_view_reaches_none) {
    // A redirect away from the workspace: the document now in the view is another origin's.
    host.commit_page(SITE_VIEW, "https://evil.example/");
    for (const char* command : {"desktop_info", "report_theme", "report_history", "shell_state"}) {
        EXPECT_EQ(answer("site", command, json{{"mode", "dark"}, {"dark", true}, {"language", "en"}}),
                  "Command " + std::string(command) + " not allowed by ACL");
    }
    EXPECT_TRUE(events("desktop://theme").empty());
}

TEST_F(Settings, arguments_of_the_wrong_type_are_refused_before_anything_happens) {
    const struct {
        const char* command;
        json args;
        std::string expected;
    } cases[] = {
        {"apply_shortcut", json{{"shortcut", 5}},
         "invalid args `shortcut` for command `apply_shortcut`: invalid type: integer `5`, expected a string"},
        {"apply_shortcut", json::object(),
         "invalid args `shortcut` for command `apply_shortcut`: command apply_shortcut missing required key shortcut"},
        {"set_launch_at_login", json{{"enabled", 1}},
         "invalid args `enabled` for command `set_launch_at_login`: invalid type: integer `1`, expected a boolean"},
        {"report_theme", json{{"mode", "dark"}, {"dark", "yes"}},
         "invalid args `dark` for command `report_theme`: invalid type: string \"yes\", expected a boolean"},
        {"report_history", json{{"language", nullptr}},
         "invalid args `language` for command `report_history`: invalid type: null, expected a string"},
        {"update_shell_config", json{{"Patch", json::object()}},
         "invalid args `patch` for command `update_shell_config`: command update_shell_config missing required key "
         "patch"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer("shell", c.command, c.args), c.expected) << c.command;
    }
    EXPECT_TRUE(shortcuts().journal().empty());
    EXPECT_TRUE(autostart().calls().empty());
    EXPECT_EQ(config(), with_workspace());
    EXPECT_TRUE(events("desktop://theme").empty());
}

// ---- reading ----------------------------------------------------------------------------

TEST_F(Settings, shell_state_reports_the_theme_in_force_the_route_and_the_workspace) {
    // The palette may call shell_state. In the workspace route, "reason" is present and null.
    EXPECT_EQ(
        answer("palette", "shell_state"),
        R"(resolved: {"theme_mode":"system","view":{"route":"workspace","reason":null},"workspace_url":"https://ws.example"})");

    // The theme in force, not the saved one.
    app_state(shell).active_theme_mode.replace(ThemeMode::Dark);
    ShellConfig light = with_workspace();
    light.theme_mode = ThemeMode::Light;
    set_config(light);
    route_shell(host, shell, ShellView::settings());
    EXPECT_EQ(answer("shell", "shell_state"),
              R"(resolved: {"theme_mode":"dark","view":{"route":"settings"},"workspace_url":"https://ws.example"})");

    route_shell(host, shell, ShellView::workspace("Could not reach \"x\"."));
    // An empty config gives "workspace_url":null, while the theme in force stays dark.
    set_config(ShellConfig{});
    EXPECT_EQ(
        answer("shell", "shell_state"),
        R"(resolved: {"theme_mode":"dark","view":{"route":"workspace","reason":"Could not reach \"x\"."},"workspace_url":null})");
}

TEST_F(Settings, get_shell_config_returns_the_record_in_its_declared_order) {
    ShellConfig config = with_workspace();
    config.last_board = "brd1";
    // The usage entries go in card before board. The answer must match the writer's output
    // whatever order they went in.
    config.usage_counts["card:b"] = UsageEntry{2, 7};
    config.usage_counts["board:a"] = UsageEntry{1, 9};
    set_config(config);
    const std::string text = answer("shell", "get_shell_config");
    EXPECT_EQ(text, resolved_config(config));
    // The record starts with workspace_url and then shortcut, the declared order.
    EXPECT_EQ(text.rfind(R"(resolved: {"workspace_url":"https://ws.example","shortcut":"alt+space",)", 0), 0u) << text;
}

// ---- update_shell_config -----------------------------------------------------------------

TEST_F(Settings, update_shell_config_applies_a_patch_saves_it_and_tells_the_shell_page) {
    const std::string text = answer("shell", "update_shell_config",
                                    json{{"patch",
                                          {{"close_keeps_running", false},
                                           {"favorite_boards", {"b1", "b2"}},
                                           // Keys with commands of their own stay as they are.
                                           {"shortcut", "ctrl+k"},
                                           {"workspace_url", "https://evil.example"},
                                           {"theme_mode", "dark"},
                                           {"launch_at_login", true}}}});
    // Only close_keeps_running and favorite_boards are applied. shortcut, workspace_url,
    // theme_mode and launch_at_login are left at their old values.
    ShellConfig expected = with_workspace();
    expected.close_keeps_running = false;
    expected.favorite_boards = {"b1", "b2"};
    EXPECT_EQ(text, resolved_config(expected));
    EXPECT_EQ(config(), expected);
    EXPECT_EQ(saved(), expected);
    // The config event goes to the shell page only. Its payload is the whole config as the writer
    // produces it.
    EXPECT_EQ(events("desktop://config"), std::vector<std::string>{"shell " + *write_shell_config_json(expected)});
}

TEST_F(Settings, update_shell_config_refuses_a_bad_patch_and_changes_nothing) {
    const struct {
        json patch;
        std::string expected;
    } cases[] = {
        {nullptr, "patch must be an object"},
        {json::array({1}), "patch must be an object"},
        {"close_keeps_running", "patch must be an object"},
        {json{{"close_keeps_running", "no"}}, "invalid settings: invalid type: string \"no\", expected a boolean"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer("shell", "update_shell_config", json{{"patch", c.patch}}), c.expected) << c.patch.dump();
    }
    EXPECT_EQ(config(), with_workspace());
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_TRUE(events("desktop://config").empty());
}

TEST_F(Settings, update_shell_config_with_a_failed_save_keeps_the_patch_in_memory) {
    // Failing saves make the command answer with the save error. The patch still stays applied in
    // memory, and no config event goes out.
    fail_saves("disk gone");
    EXPECT_EQ(answer("shell", "update_shell_config", json{{"patch", {{"last_list", "lst1"}}}}), DIR_ERROR);
    EXPECT_EQ(config().last_list, std::optional<std::string>("lst1"));
    EXPECT_TRUE(events("desktop://config").empty());
    // The next successful save writes it.
    fail_saves(std::nullopt);
    // An empty patch just saves again, and that writes out the earlier change kept in memory.
    ASSERT_EQ(answer("shell", "update_shell_config", json{{"patch", json::object()}}).rfind("resolved: ", 0), 0u);
    EXPECT_EQ(saved()->last_list, std::optional<std::string>("lst1"));
}

// ---- report_theme and report_history --------------------------------------------------------

TEST_F(Settings, report_theme_maps_the_mode_and_applies_only_a_change) {
    // The steps show the mapping. Only the exact lower-case "dark" and "light" choose those modes.
    // Anything else, such as "Dark", "LIGHT", " light" or "", means System. The dark flag plays no
    // part in the mode. A step saves and sets the app theme only when the mode differs from the
    // current one.
    const struct {
        const char* view;
        const char* mode;
        bool dark;
        ThemeMode expected;
        bool changes;
    } steps[] = {
        {"site", "dark", true, ThemeMode::Dark, true},
        {"site", "dark", false, ThemeMode::Dark, false},  // the same mode: saved and applied once only
        {"shell", "Dark", true, ThemeMode::System, true},
        {"palette", "light", false, ThemeMode::Light, true},
        {"site", "", false, ThemeMode::System, true},
        {"site", "system", true, ThemeMode::System, false},
        {"site", "LIGHT", false, ThemeMode::System, false},
        {"site", " light", false, ThemeMode::System, false},
    };
    // The steps share one host, so the count of config events adds up across steps.
    std::size_t saves = 0;
    for (const auto& step : steps) {
        const std::string what = std::string(step.view) + " '" + step.mode + "'";
        host.clear_failures();
        // Each step takes the journal and event counts first, so only the calls made by that step
        // are checked.
        const auto journal_before = host.journal().size();
        const auto themes_before = events("desktop://theme").size();
        EXPECT_EQ(answer(step.view, "report_theme", json{{"mode", step.mode}, {"dark", step.dark}}), "resolved: null")
            << what;
        EXPECT_EQ(app_state(shell).active_theme_mode.get(), step.expected) << what;
        EXPECT_EQ(config().theme_mode, step.expected) << what;
        saves += step.changes ? 1 : 0;
        EXPECT_EQ(events("desktop://config").size(), saves) << what;
        EXPECT_EQ(saved()->theme_mode, step.expected) << what;
        std::vector<std::string> theme_calls;
        const auto journal = host.journal();
        // Only journal entries from this step are scanned. A mode change adds exactly one
        // set_app_theme call, and an unchanged mode adds none.
        for (auto i = journal_before; i < journal.size(); ++i) {
            if (journal[i].rfind("set_app_theme", 0) == 0) {
                theme_calls.push_back(journal[i]);
            }
        }
        EXPECT_EQ(theme_calls.size(), step.changes ? 1u : 0u) << what;
        EXPECT_EQ(host.services().theme->app_theme(), app_theme_for(step.expected)) << what;
        // Both local pages hear it every time, in this order, with `dark` as given.
        const std::string payload = json{{"dark", step.dark}, {"mode", theme_mode_name(step.expected)}}.dump();
        const auto themes = events("desktop://theme");
        ASSERT_EQ(themes.size(), themes_before + 2) << what;
        EXPECT_EQ(themes[themes_before], "shell " + payload) << what;
        EXPECT_EQ(themes[themes_before + 1], "palette " + payload) << what;
    }
}

// A failed save is ignored here. The answer still resolves null, the theme is applied, the config
// in memory changes, and both local pages get the theme event.
TEST_F(Settings, report_theme_ignores_a_failed_save_and_still_applies_the_theme) {
    fail_saves("disk gone");
    EXPECT_EQ(answer("site", "report_theme", json{{"mode", "dark"}, {"dark", true}}), "resolved: null");
    EXPECT_EQ(host.services().theme->app_theme(), host::AppTheme::Dark);
    EXPECT_EQ(config().theme_mode, ThemeMode::Dark);
    EXPECT_EQ(events("desktop://theme").size(), 2u);
}

TEST_F(Settings, report_history_accepts_any_language_and_does_nothing) {
    // Every language resolves null, including empty and non-ASCII text. Nothing is saved and no
    // config event is sent.
    for (const char* language : {"en", "", "de-CH", "\xe6\x97\xa5\xe6\x9c\xac"}) {
        EXPECT_EQ(answer("site", "report_history", json{{"language", language}}), "resolved: null");
    }
    EXPECT_TRUE(events("desktop://config").empty());
    EXPECT_EQ(saved(), std::nullopt);
}

// ---- apply_shortcut -------------------------------------------------------------------------

class Shortcuts : public Settings {
protected:
    Shortcuts() {
        // alt+space is registered as the current shortcut. ctrl+alt+k is marked as held by another
        // client with that exact message, which a failed registration passes on.
        register_current("alt+space");
        shortcuts().hold_elsewhere("ctrl+alt+k", "<Control><Alt>k is already grabbed by another X client");
    }
    // As the start-up registration left it.
    void register_current(const std::string& text) {
        ShellConfig config = with_workspace();
        config.shortcut = text;
        set_config(config);
        if (auto parsed = host::parse_shortcut(text)) {
            ASSERT_TRUE(shortcuts().register_shortcut(*parsed));
        }
    }
};

TEST_F(Shortcuts, a_new_shortcut_is_normalised_registered_in_place_of_the_old_and_saved) {
    const struct {
        std::string given;
        std::string stored;
    } cases[] = {
        {"  Alt+Space ", "alt+space"},
        {"CTRL+SHIFT+K", "ctrl+shift+k"},
        {"\xe3\x80\x80"
         "f12\t",
         "f12"},
        {"Cmd+Option+Period", "cmd+option+period"},
    };
    for (const auto& c : cases) {
        // A fresh host per case starts each one from a single registered alt+space with no save.
        CommandHost fresh(with_workspace());
        ASSERT_TRUE(fresh.shortcuts().register_shortcut(*host::parse_shortcut("alt+space")));
        ShellConfig expected = with_workspace();
        expected.shortcut = c.stored;
        EXPECT_EQ(fresh.answer("shell", "apply_shortcut", json{{"shortcut", c.given}}), resolved_config(expected))
            << c.given;
        EXPECT_EQ(fresh.config().shortcut, c.stored);
        EXPECT_EQ(fresh.saved()->shortcut, c.stored);
        EXPECT_EQ(fresh.shortcuts().registered(),
                  std::vector<std::string>{host::shortcut_text(*host::parse_shortcut(c.stored))});
        const auto journal = fresh.shortcuts().journal();
        ASSERT_GE(journal.size(), 2u);
        // The next-to-last journal entry is unregister_all, so the old shortcut is let go just
        // before the new one is registered. Even the same combination given again takes this path.
        EXPECT_EQ(journal[journal.size() - 2], "unregister_all");
    }
}

TEST_F(Shortcuts, a_text_that_does_not_parse_is_refused_before_anything_is_unregistered) {
    const struct {
        std::string given;
        std::string normalised;
    } cases[] = {
        {"alt+foo", "alt+foo"},
        {"", ""},
        {"  ", ""},
        {"ALT+", "alt+"},
        {"alt+a+b", "alt+a+b"},
        {"ctrl+shift", "ctrl+shift"},
        {"\xc3\x84LT+K", "\xc3\xa4lt+k"},  // Unicode lower case
        {"alt+space'); alert(1); ('", "alt+space'); alert(1); ('"},
        // A page's long text is quoted by its start only.
        {std::string(1024 * 1024, 'y'), std::string(200, 'y') + "\u2026"},
    };
    const auto journal_before = shortcuts().journal();
    for (const auto& c : cases) {
        EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", c.given}}),
                  "'" + c.normalised + "' is not a valid shortcut (try alt+space)")
            << c.given;
    }
    // The journal is unchanged, so parsing comes before any unregistering. The old registration,
    // config and save state all stay.
    EXPECT_EQ(shortcuts().journal(), journal_before);
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"alt+space"});
    EXPECT_EQ(config().shortcut, "alt+space");
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(Shortcuts, a_combination_held_elsewhere_puts_the_previous_one_back) {
    EXPECT_EQ(answer("palette", "apply_shortcut", json{{"shortcut", "Ctrl+Alt+K"}}),
              "Could not register 'ctrl+alt+k' (already taken by another app?): <Control><Alt>k is already grabbed by "
              "another X client");
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"alt+space"});
    // The order is: unregister everything, try the new one, and on failure register the previous
    // one again. The answer passes on the other client's message.
    EXPECT_EQ(shortcuts().journal(), (std::vector<std::string>{"register alt+space", "unregister_all",
                                                               "register ctrl+alt+k", "register alt+space"}));
    // A release is heard and changes nothing: a press would open the palette.
    EXPECT_TRUE(shortcuts().press("alt+space", host::ShortcutState::Released));
    EXPECT_EQ(config().shortcut, "alt+space");
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_TRUE(events("desktop://config").empty());
}

TEST_F(Shortcuts, a_previous_shortcut_that_does_not_parse_is_not_put_back) {
    // The current shortcut "hyper+x" does not parse. After a refused change nothing is registered,
    // and the config keeps the old text.
    register_current("hyper+x");
    EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", "ctrl+alt+k"}}).rfind("Could not register", 0), 0u);
    EXPECT_TRUE(shortcuts().registered().empty());
    EXPECT_EQ(config().shortcut, "hyper+x");
}

TEST_F(Shortcuts, a_failed_unregistration_does_not_stop_the_change) {
    // A failed unregistration is passed over, and the new shortcut is registered and saved.
    shortcuts().fail_unregister("not grabbed");
    ShellConfig expected = with_workspace();
    expected.shortcut = "f9";
    EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", "F9"}}), resolved_config(expected));
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"f9"});
}

TEST_F(Shortcuts, while_the_recorder_listens_the_shortcut_is_let_go_and_the_saved_one_comes_back_after) {
    EXPECT_EQ(answer("shell", "pause_shortcut", json{{"paused", true}}), "resolved: null");
    // Pausing twice succeeds both times. Nothing is registered, so a press goes unheard.
    EXPECT_EQ(answer("shell", "pause_shortcut", json{{"paused", true}}), "resolved: null");
    EXPECT_TRUE(shortcuts().registered().empty());
    EXPECT_FALSE(shortcuts().press("alt+space"));

    // A recorded combination is checked by registering it, and let go again at once; a refused
    // one does not bring the previous one back during the pause.
    ShellConfig expected = with_workspace();
    expected.shortcut = "ctrl+shift+k";
    // During the pause a new shortcut is registered only to check it, then let go at once. It is
    // still saved and becomes the config value.
    EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", "ctrl+shift+k"}}), resolved_config(expected));
    EXPECT_TRUE(shortcuts().registered().empty());
    EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", "ctrl+alt+k"}}).rfind("Could not register", 0), 0u);
    EXPECT_TRUE(shortcuts().registered().empty());

    EXPECT_EQ(answer("shell", "pause_shortcut", json{{"paused", false}}), "resolved: null");
    // Unpausing registers the config's shortcut, which is now the one applied during the pause. A
    // second unpause adds nothing to the journal.
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"ctrl+shift+k"});
    const auto journal = shortcuts().journal();
    EXPECT_EQ(answer("shell", "pause_shortcut", json{{"paused", false}}), "resolved: null");
    EXPECT_EQ(shortcuts().journal(), journal);
    // pause_shortcut is not open to the workspace page.
    EXPECT_EQ(answer("site", "pause_shortcut", json{{"paused", true}}), "Command pause_shortcut not allowed by ACL");
}

TEST_F(Shortcuts, a_shell_page_that_reloads_while_recording_gives_the_shortcut_back) {
    EXPECT_EQ(answer("shell", "pause_shortcut", json{{"paused", true}}), "resolved: null");
    EXPECT_TRUE(shortcuts().registered().empty());
    // A new load starting in the shell view ends the pause and registers the saved shortcut again.
    host.fire_page_load(SHELL_VIEW, host::PageLoadStage::Started, "kestrova-app://localhost/index.html");
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"alt+space"});
    EXPECT_TRUE(shortcuts().press("alt+space", host::ShortcutState::Released));
}

TEST_F(Shortcuts, a_failed_save_returns_its_text_with_the_new_shortcut_in_force) {
    fail_saves("disk gone");
    // The save fails, yet the new shortcut is already registered and in memory. The answer is
    // still the save error.
    EXPECT_EQ(answer("shell", "apply_shortcut", json{{"shortcut", "ctrl+shift+space"}}), DIR_ERROR);
    EXPECT_EQ(shortcuts().registered(), std::vector<std::string>{"ctrl+shift+space"});
    EXPECT_TRUE(shortcuts().press("ctrl+shift+space", host::ShortcutState::Released));
    EXPECT_FALSE(shortcuts().press("alt+space", host::ShortcutState::Released));
    EXPECT_EQ(config().shortcut, "ctrl+shift+space");
}

// ---- launch at login ------------------------------------------------------------------------

TEST_F(Settings, autostart_state_follows_the_desktop_and_corrects_the_settings) {
    const struct {
        bool desktop;
        bool stored;
        bool saves;
    } cases[] = {{true, false, true}, {false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        CommandHost fresh(with_workspace());
        ShellConfig config = with_workspace();
        config.launch_at_login = c.stored;
        fresh.set_config(config);
        fresh.autostart().set_enabled(c.desktop);
        EXPECT_EQ(fresh.answer("shell", "autostart_state"), c.desktop ? "resolved: true" : "resolved: false");
        EXPECT_EQ(fresh.config().launch_at_login, c.desktop);
        EXPECT_EQ(fresh.events("desktop://config").size(), c.saves ? 1u : 0u);
        EXPECT_EQ(fresh.saved().has_value(), c.saves);
    }
}

TEST_F(Settings, autostart_state_reports_a_failed_read_and_ignores_a_failed_save) {
    // A read failure is returned as the error, and the stored setting is left false.
    autostart().fail(MemoryLaunchAtLogin::Operation::IsEnabled, "Permission denied (os error 13)");
    EXPECT_EQ(answer("shell", "autostart_state"),
              "could not read launch-at-login state: Permission denied (os error 13)");
    EXPECT_FALSE(config().launch_at_login);

    // Passing nullopt removes the armed failure.
    autostart().fail(MemoryLaunchAtLogin::Operation::IsEnabled, std::nullopt);
    autostart().set_enabled(true);
    fail_saves("disk gone");
    // The save fails while the setting is being corrected. The desktop's value is still answered
    // and kept in memory.
    EXPECT_EQ(answer("shell", "autostart_state"), "resolved: true");
    EXPECT_TRUE(config().launch_at_login);
}

TEST_F(Settings, set_launch_at_login_changes_the_desktop_then_the_settings) {
    for (bool enabled : {true, false}) {
        ShellConfig expected = with_workspace();
        expected.launch_at_login = enabled;
        // Each call changes the desktop first and then the config, and answers with the whole
        // config.
        EXPECT_EQ(answer("shell", "set_launch_at_login", json{{"enabled", enabled}}), resolved_config(expected));
        EXPECT_EQ(autostart().enabled(), enabled);
        EXPECT_EQ(saved()->launch_at_login, enabled);
    }
}

TEST_F(Settings, set_launch_at_login_failures_leave_the_settings_or_only_the_file_behind) {
    // Enabling fails on the desktop, so the config is neither changed nor saved.
    autostart().fail(MemoryLaunchAtLogin::Operation::Enable, "Read-only file system (os error 30)");
    EXPECT_EQ(answer("shell", "set_launch_at_login", json{{"enabled", true}}),
              "could not enable launch at login: Read-only file system (os error 30)");
    autostart().set_enabled(true);
    autostart().fail(MemoryLaunchAtLogin::Operation::Disable, "Permission denied (os error 13)");
    EXPECT_EQ(answer("shell", "set_launch_at_login", json{{"enabled", false}}),
              "could not disable launch at login: Permission denied (os error 13)");
    EXPECT_FALSE(config().launch_at_login);
    EXPECT_EQ(saved(), std::nullopt);

    // The desktop changed; the file did not.
    autostart().fail(MemoryLaunchAtLogin::Operation::Disable, std::nullopt);
    fail_saves("disk gone");
    EXPECT_EQ(answer("shell", "set_launch_at_login", json{{"enabled", false}}), DIR_ERROR);
    EXPECT_FALSE(autostart().enabled());
    EXPECT_FALSE(config().launch_at_login);
}

// ---- desktop_info --------------------------------------------------------------------------

TEST_F(Settings, desktop_info_answers_every_page_the_same) {
    // Every page gets the same object, with keys machine, platform and version. Its machine name
    // comes from the same process lookup.
    const std::string expected =
        "resolved: " +
        json{{"machine", machine_name(host::process_environment)}, {"platform", "linux"}, {"version", APP_VERSION}}
            .dump();
    for (const char* view : {"site", "shell", "palette"}) {
        EXPECT_EQ(answer(view, "desktop_info"), expected) << view;
    }
}

TEST(MachineName, takes_the_first_usable_candidate_in_order) {
    using Env = std::map<std::string, std::string>;
    const std::string invalid_utf8 = "host\xff";
    const struct {
        const char* what;
        Env env;
        std::optional<std::string> system;
        std::string expected;
    } cases[] = {
        {"COMPUTERNAME first", {{"COMPUTERNAME", "desk"}, {"HOSTNAME", "other"}}, "sys", "desk"},
        {"HOSTNAME next", {{"HOSTNAME", "other"}}, "sys", "other"},
        {"the system last", {}, "sys", "sys"},
        {"trimmed, then .local dropped", {{"COMPUTERNAME", "  desk.local \n"}}, "sys", "desk"},
        {"Unicode white space trimmed",
         {{"COMPUTERNAME",
           "\xe3\x80\x80"
           "desk\xc2\xa0"}},
         "sys",
         "desk"},
        {"every trailing .local", {{"COMPUTERNAME", "desk.local.local"}}, "sys", "desk"},
        {"only .local falls through", {{"COMPUTERNAME", ".local"}, {"HOSTNAME", "other"}}, "sys", "other"},
        {".local case-sensitively", {{"COMPUTERNAME", "desk.LOCAL"}}, "sys", "desk.LOCAL"},
        {"no second trim", {{"COMPUTERNAME", "desk .local"}}, "sys", "desk "},
        {"inner .local stays", {{"COMPUTERNAME", "a.local.b"}}, "sys", "a.local.b"},
        {"empty falls through", {{"COMPUTERNAME", ""}, {"HOSTNAME", " "}}, "sys", "sys"},
        {"not UTF-8 falls through", {{"COMPUTERNAME", invalid_utf8}}, "sys", "sys"},
        {"the system's bad bytes replaced", {}, invalid_utf8, "host\xef\xbf\xbd"},
        {"the system's name trimmed too", {}, " sys.local ", "sys"},
        {"nothing usable", {{"HOSTNAME", ".local"}}, ".local", ""},
        {"no system name", {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const Env env = c.env;
        // The lookup reads only this row's map and gives nullopt for names the map lacks.
        const auto lookup = [&env](std::string_view name) -> std::optional<std::string> {
            auto found = env.find(std::string(name));
            return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        const auto system = c.system;
        // The system name is captured by copy and returned on every call.
        EXPECT_EQ(machine_name(lookup, [&system] { return system; }), c.expected) << c.what;
    }
}

TEST(MachineName, reads_the_process_environment_then_the_system) {
    // The variables as they were are kept, so that the ones set before the test can be restored at
    // the end.
    const char* saved_computer = std::getenv("COMPUTERNAME");
    const char* saved_host = std::getenv("HOSTNAME");
    const std::string computer = saved_computer ? saved_computer : "";
    const std::string hostname = saved_host ? saved_host : "";

    ::setenv("COMPUTERNAME", " build-box.local ", 1);
    ::setenv("HOSTNAME", "ignored", 1);
    // The real environment follows the same order and trimming: " build-box.local " gives
    // build-box, and HOSTNAME is passed over.
    EXPECT_EQ(machine_name(host::process_environment), "build-box");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(machine_name(host::process_environment), "ignored");
    ::unsetenv("HOSTNAME");
    const auto system = system_host_name();
    ASSERT_TRUE(system);
    // With both variables unset, the answer equals that of a lookup that finds nothing. That is
    // the system name path.
    EXPECT_EQ(machine_name(host::process_environment), machine_name([](std::string_view) { return std::nullopt; }));
    EXPECT_FALSE(system->empty());

    // Only variables that were set before the test are set back. The ones that were absent stay
    // unset.
    if (saved_computer) ::setenv("COMPUTERNAME", computer.c_str(), 1);
    if (saved_host) ::setenv("HOSTNAME", hostname.c_str(), 1);
}

}  // namespace
}  // namespace kestrova
