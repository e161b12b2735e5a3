// The tray icon, its menu and the capture shortcut on the fake host: the label the menu shows,
// what each item does, and how the menu follows a new shortcut.

#include "src/desktop/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake/fake_tray.h"
#include "src/app/host_parts.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/shortcut.h"
#include "support/image/png.h"
#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

using host::TrayMenuItem;
using host::fake::FakeTray;
using testing::CommandHost;

// ---- the shortcut's label ---------------------------------------------------------------------

TEST(ShortcutLabel, modifier_words_get_their_display_names_and_keys_a_capital) {
    // Parts are split only on '+' and trimmed, and modifier words are matched whatever their case:
    // option becomes Alt, control becomes Ctrl, and command, cmd, meta and super all become Cmd.
    // So " CTRL + shift + k " gives "Ctrl+Shift+K", and "1+-" keeps '-' as a key.
    const struct {
        const char* shortcut;
        const char* label;
    } cases[] = {
        {"alt+space", "Alt+Space"},
        {" CTRL + shift + k ", "Ctrl+Shift+K"},
        {"f12", "F12"},
        {"cmd+option+x", "Cmd+Alt+X"},
        {"Command+Control+1", "Cmd+Ctrl+1"},
        {"META+super+Delete", "Cmd+Cmd+Delete"},
        // No alias matches the combined word.
        {"commandorcontrol+k", "Commandorcontrol+K"},
        // Empty parts are dropped; nothing left gives no label.
        {"alt++k+", "Alt+K"},
        {"", ""},
        {"+++", ""},
        {" \t ", ""},
        {"\xe3\x80\x80"
         "alt"
         "\xc2\xa0+k",
         "Alt+K"},  // Unicode white space is trimmed too
        // Only ASCII letters change case.
        {"\xc3\xa9t\xc3\x89+ALT", "\xc3\xa9t\xc3\x89+Alt"},
        {"1+-", "1+-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortcut_label(c.shortcut), c.label) << '"' << c.shortcut << '"';
    }
}

// ---- the menu ---------------------------------------------------------------------------------

TEST(TrayMenu, six_entries_with_the_label_beside_quick_capture) {
    // The order fixes the indices: the capture item sits at index 1, which later tests read as
    // menu()[1], and its third argument is the accelerator label.
    EXPECT_EQ(build_tray_menu("alt+space"), (host::TrayMenu{
                                                TrayMenuItem::item("open", "Open Kestrova"),
                                                TrayMenuItem::item("capture", "Quick Capture", "Alt+Space"),
                                                TrayMenuItem::separator(),
                                                TrayMenuItem::item("settings", "Settings\u2026"),
                                                TrayMenuItem::separator(),
                                                TrayMenuItem::item("quit", "Quit Kestrova"),
                                            }));
    for (const auto& item : build_tray_menu("alt+space")) {
        EXPECT_TRUE(item.enabled);
    }
}

TEST(TrayMenu, a_shortcut_without_a_label_gives_no_accelerator) {
    // Each of these shortcuts leaves no label, so the capture item equals the two-argument form
    // with no accelerator.
    for (const char* shortcut : {"", "+", "  +  "}) {
        EXPECT_EQ(build_tray_menu(shortcut)[1], TrayMenuItem::item("capture", "Quick Capture")) << shortcut;
    }
    // One the shortcut service cannot parse still shows its label.
    EXPECT_EQ(build_tray_menu("commandorcontrol+k")[1].accelerator, "Commandorcontrol+K");
}

TEST(TrayIcon, the_built_in_icon_is_a_512_square_8_bit_rgba_png) {
    const auto bytes = tray_icon_png();
    // The size bound makes sure bytes 24 and 25 exist before they are read.
    ASSERT_GT(bytes.size(), 33u);
    // IHDR: bit depth 8, colour type 6 (RGBA).
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 6);
    auto icon = image::decode_png(bytes);
    // ASSERT stops the test before a failed decode is dereferenced, and the streamed error
    // explains it.
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 512u);
    EXPECT_EQ(icon->height, 512u);
    // Transparent corners, an opaque body.
    EXPECT_EQ(icon->pixels[3], 0);
    // Pixels are four bytes each, row by row: index 3 is the alpha of the top-left corner, and
    // (256*512+30)*4+3 = 524411 is the alpha at row 256, column 30.
    EXPECT_EQ(icon->pixels[(256 * 512 + 30) * 4 + 3], 255);
}

// ---- the tray on the host ---------------------------------------------------------------------

class Tray : public ::testing::Test, public CommandHost {
protected:
    // Takes the value straight away, so it assumes create_tray has already made the icon.
    host::TrayMenu menu() const { return tray().tray(TRAY_ID).value().menu; }

    // The capture tests need a configured workspace and a loaded site. Without them the shortcut
    // shows the connect page instead of the palette, as the last test shows.
    void sign_in() {
        ShellConfig config = this->config();
        config.workspace_url = "https://ws.example";
        set_config(config);
        store_token("header.claims.signature");
        ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
        app_state(shell).site_loaded.replace(true);
    }

    // Reads visibility from the fake host's record of the palette window.
    bool palette_visible() const { return host.window(PALETTE_WINDOW)->visible; }
};

TEST_F(Tray, creation_makes_the_one_icon_with_the_decoded_image_and_the_menu) {
    // The shortcut text is used only to build the menu label, and registering the shortcut itself
    // happens elsewhere.
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "ctrl+shift+k"));
    const auto icon = tray().tray(TRAY_ID);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->id, "kestrova-tray");
    // The icon stored is compared with the decoded built-in PNG, so the tray service receives
    // pixels rather than PNG bytes.
    EXPECT_EQ(icon->icon, image::decode_png(tray_icon_png()).value());
    EXPECT_EQ(icon->menu, build_tray_menu("ctrl+shift+k"));
}

TEST_F(Tray, a_failed_creation_returns_the_services_error_unchanged) {
    // Only Create fails; the service's message comes back as the error, and no icon is left
    // behind.
    tray().fail(FakeTray::Operation::Create, "no status notifier");
    EXPECT_EQ(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space").error(),
              "no status notifier");
    EXPECT_FALSE(tray().has_tray(TRAY_ID));
}

TEST_F(Tray, refreshing_before_the_tray_exists_does_nothing_and_says_nothing) {
    ::testing::internal::CaptureStderr();
    refresh_tray_menu(*host.services().tray, "f9");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // An empty journal shows that refresh made no call to the tray service at all.
    EXPECT_TRUE(tray().journal().empty());
}

TEST_F(Tray, refreshing_gives_the_menu_the_new_label_or_keeps_the_old_one_on_failure) {
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    refresh_tray_menu(*host.services().tray, "ctrl+f9");
    EXPECT_EQ(menu()[1].accelerator, "Ctrl+F9");

    // After a SetMenu failure the refresh prints one line with the service's message, and the menu
    // keeps its previous label.
    tray().fail(FakeTray::Operation::SetMenu, "menu refused");
    ::testing::internal::CaptureStderr();
    refresh_tray_menu(*host.services().tray, "f1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kestrova] could not refresh tray menu: menu refused\n");
    EXPECT_EQ(menu()[1].accelerator, "Ctrl+F9");
}

TEST_F(Tray, a_new_shortcut_from_the_settings_page_reaches_the_menu) {
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    // The command reply is a string; rfind at position 0 checks that it begins with "resolved:".
    // The menu then shows the label of the new shortcut.
    EXPECT_EQ(answer("shell", "apply_shortcut", nlohmann::json{{"shortcut", "Ctrl+Shift+Space"}}).rfind("resolved:", 0),
              0u);
    EXPECT_EQ(menu()[1].accelerator, "Ctrl+Shift+Space");
}

TEST_F(Tray, open_brings_the_main_window_back) {
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    // The window is hidden first, so the "open" choice must restore both visibility and focus.
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    EXPECT_TRUE(tray().choose(TRAY_ID, "open"));
    EXPECT_TRUE(host.window(MAIN_WINDOW)->visible);
    EXPECT_TRUE(host.window(MAIN_WINDOW)->focused);
}

TEST_F(Tray, quick_capture_toggles_the_palette) {
    sign_in();
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    // Choosing the same item twice checks that it toggles rather than only shows.
    tray().choose(TRAY_ID, "capture");
    EXPECT_TRUE(palette_visible());
    tray().choose(TRAY_ID, "capture");
    EXPECT_FALSE(palette_visible());
}

TEST_F(Tray, settings_brings_a_hidden_or_minimised_main_window_back_on_the_settings_page) {
    sign_in();
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    tray().choose(TRAY_ID, "settings");
    const auto main = host.window(MAIN_WINDOW).value();
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(main.minimized);
    // The shell view is in front and the site view hidden, and both the stored shell view and the
    // route event name settings.
    EXPECT_TRUE(host.view(SHELL_VIEW)->visible);
    EXPECT_FALSE(host.view(SITE_VIEW)->visible);
    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::settings());
    EXPECT_EQ(events("shell://route").back(), R"(shell {"route":"settings"})");
}

TEST_F(Tray, quit_ends_the_run_with_status_zero_and_other_ids_do_nothing) {
    ASSERT_TRUE(create_tray(*host.services().tray, palette_host(host, shell), shell, "alt+space"));
    const auto before = host.journal();
    // Ids are compared exactly, so case, trailing spaces and the separator's name all miss. An
    // unchanged journal shows that no host call was made.
    for (const char* id : {"", "Quit", "quit ", "separator", "OPEN"}) {
        tray().choose(TRAY_ID, id);
    }
    EXPECT_EQ(host.journal(), before);
    EXPECT_EQ(host.quit_status(), std::nullopt);
    tray().choose(TRAY_ID, "quit");
    // quit_status stays empty until "quit" is chosen.
    EXPECT_EQ(host.quit_status(), 0);
}

// ---- the capture shortcut ---------------------------------------------------------------------

TEST_F(Tray, a_press_of_the_shortcut_toggles_the_palette_and_a_release_does_nothing) {
    sign_in();
    register_capture_shortcut(*host.services().shortcuts, "alt+space");
    EXPECT_TRUE(shortcuts().press("alt+space"));
    EXPECT_TRUE(palette_visible());
    // A release is accepted but leaves the palette as it was, so only presses toggle it; the two
    // toggling presses together give one focus event.
    EXPECT_TRUE(shortcuts().press("alt+space", host::ShortcutState::Released));
    EXPECT_TRUE(palette_visible());
    EXPECT_TRUE(shortcuts().press("alt+space"));
    EXPECT_FALSE(palette_visible());
    EXPECT_EQ(events("palette://focus").size(), 1u);
}

TEST_F(Tray, the_shortcut_without_a_workspace_shows_the_connect_page_and_the_notice) {
    // There is no sign_in here, so the press shows the main window on the workspace page with one
    // notice and leaves the palette hidden.
    register_capture_shortcut(*host.services().shortcuts, "alt+space");
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    EXPECT_TRUE(shortcuts().press("alt+space"));
    EXPECT_FALSE(palette_visible());
    EXPECT_TRUE(host.window(MAIN_WINDOW)->visible);
    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::workspace());
    EXPECT_EQ(notifier().posted().size(), 1u);
}

}  // namespace
}  // namespace kestrova
