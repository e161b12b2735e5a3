// The window commands through the fake host's bridge: who may call them, and which window or
// page each one brings up.

#include "src/commands/window_commands.h"

#include <gtest/gtest.h>

#include "src/app/host_parts.h"
#include "src/desktop/palette_window.h"
#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

using nlohmann::json;
using testing::CommandHost;

constexpr std::string_view WORKSPACE = "https://ws.example";

ShellConfig with_workspace() {
    ShellConfig config;
    config.workspace_url = std::string(WORKSPACE);
    return config;
}

// The workspace page is loaded in the site view, which is in front.
class WindowCommands : public ::testing::Test, public CommandHost {
protected:
    WindowCommands() : CommandHost(with_workspace()) {
        EXPECT_TRUE(show_site_view(main_window_host(host, shell), shell));
        app_state(shell).site_loaded.replace(true);
    }

    bool visible(std::string_view window) const { return host.window(window)->visible; }
};

TEST_F(WindowCommands, folder_access_settings_never_open_from_any_view) {
    for (const char* view : {"site", "shell", "palette"}) {
        EXPECT_EQ(answer(view, "open_folder_access_settings"), "folder access settings exist on macOS only") << view;
    }
}

// The workspace page may run the three open commands, each answering "resolved: null", but
// hide_palette is refused by the ACL. The palette is shown first and still visible after the
// refusal, so the refused command had no effect.
TEST_F(WindowCommands, the_workspace_page_may_open_windows_but_not_hide_the_palette) {
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    EXPECT_EQ(answer("site", "hide_palette"), "Command hide_palette not allowed by ACL");
    EXPECT_TRUE(visible(PALETTE_WINDOW));
    for (const char* command : {"open_main", "open_settings", "open_capture"}) {
        EXPECT_EQ(answer("site", command), "resolved: null") << command;
    }
}

// No token is stored, so open_capture does not bring up the palette. It shows the hidden main
// window instead and posts exactly one notice, while still answering null rather than an error.
TEST_F(WindowCommands, open_capture_without_a_session_answers_null_and_shows_the_main_window_and_notice) {
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    EXPECT_EQ(answer("site", "open_capture"), "resolved: null");
    EXPECT_FALSE(visible(PALETTE_WINDOW));
    EXPECT_TRUE(visible(MAIN_WINDOW));
    EXPECT_EQ(notifier().posted().size(), 1u);
}

TEST_F(WindowCommands, open_capture_with_a_session_shows_the_palette_and_its_failure_is_the_answer) {
    store_token("header.claims.signature");
    EXPECT_EQ(answer("shell", "open_capture"), "resolved: null");
    EXPECT_TRUE(visible(PALETTE_WINDOW));
    EXPECT_EQ(events("palette://focus"), std::vector<std::string>{"* "});

    // Closing the palette makes the next open_capture create it anew, so the injected
    // create_window failure reaches the answer with the "could not create palette window: "
    // prefix.
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    host.fail("create_window", "no display");
    EXPECT_EQ(answer("shell", "open_capture"), "could not create palette window: no display");
}

// Preconditions: the site view is in front and the main window is hidden, so each expectation
// below is a change made by open_settings.
TEST_F(WindowCommands, open_settings_brings_the_settings_page_in_front_of_the_site) {
    ASSERT_TRUE(host.view(SITE_VIEW)->visible);
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    EXPECT_EQ(answer("site", "open_settings"), "resolved: null");
    EXPECT_TRUE(host.view(SHELL_VIEW)->visible);
    EXPECT_FALSE(host.view(SITE_VIEW)->visible);
    EXPECT_TRUE(visible(MAIN_WINDOW));
    EXPECT_TRUE(host.window(MAIN_WINDOW)->focused);
    // Only the last route event is checked, because earlier routes may have been sent while the
    // fixture set up the site view.
    EXPECT_EQ(events("shell://route").back(), R"(shell {"route":"settings"})");
}

TEST_F(WindowCommands, open_settings_and_open_main_pass_window_failures_on) {
    // With the main window closed, both commands have to create it, so the same injected failure
    // comes back from each with the main-window prefix.
    ASSERT_TRUE(host.close_window(MAIN_WINDOW));
    host.fail("create_window", "no display");
    EXPECT_EQ(answer("palette", "open_settings"), "could not create main window: no display");
    EXPECT_EQ(answer("palette", "open_main"), "could not create main window: no display");
}

TEST_F(WindowCommands, open_main_shows_the_site_again_after_the_settings_page) {
    // The settings page is put in front first, so open_main has to swap the site view back as well
    // as show the hidden window.
    ASSERT_TRUE(show_shell_view(main_window_host(host, shell), shell, ShellView::settings()));
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    EXPECT_EQ(answer("palette", "open_main"), "resolved: null");
    EXPECT_TRUE(visible(MAIN_WINDOW));
    EXPECT_TRUE(host.view(SITE_VIEW)->visible);
    EXPECT_FALSE(host.view(SHELL_VIEW)->visible);
}

TEST_F(WindowCommands, hide_palette_hides_it_and_keeps_where_it_was) {
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    // The position is set while the palette is shown, so the save made on hiding has a known value
    // to record.
    ASSERT_TRUE(host.set_outer_position(PALETTE_WINDOW, {40, 50}));
    EXPECT_EQ(answer("palette", "hide_palette"), "resolved: null");
    EXPECT_FALSE(visible(PALETTE_WINDOW));
    // saved() holds the record the hide stored; its palette_position must be the window's last
    // outer position.
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->palette_position, (PalettePosition{40, 50}));
    // Hidden already: still null, nothing more saved.
    EXPECT_EQ(answer("shell", "hide_palette"), "resolved: null");
    // Exactly one config event across both hide calls shows that the second hide saved nothing.
    EXPECT_EQ(events("desktop://config").size(), 1u);
}

}  // namespace
}  // namespace kestrova
