// The palette window on the fake host: how it is made, when it shows and hides, what its page
// hears, and when its place and size are saved.

#include "src/desktop/palette_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/app/host_parts.h"
#include "src/desktop/page_scripts.h"
#include "tests/unit/commands/command_host.h"

namespace kestrova {
namespace {

using host::WindowEventKind;
using nlohmann::json;
using testing::CommandHost;

constexpr std::string_view WORKSPACE = "https://ws.example";
const std::string TOKEN = "header.claims.signature";

// The fixture starts from a CommandHost, which already owns a palette window, so the tests
// recreate, move or close that window as needed.
class PaletteWindow : public ::testing::Test, public CommandHost {
protected:
    // A workspace, a stored session and a site view that has loaded, so that opening the main
    // window starts no recovery.
    void sign_in() {
        ShellConfig config = this->config();
        config.workspace_url = std::string(WORKSPACE);
        set_config(config);
        store_token(TOKEN);
        // With a workspace, a stored token and a site view marked loaded, the fixture is signed
        // in, and opening the palette takes the session path.
        ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
        app_state(shell).site_loaded.replace(true);
    }

    // Makes the palette anew, as at start-up with these settings.
    void recreate(const ShellConfig& config) {
        set_config(config);
        // Closing first is what makes ensure_palette_window build a fresh window; it leaves an
        // existing one untouched.
        ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
        ASSERT_TRUE(ensure_palette_window(host, host, host, shell));
    }

    host::fake::FakeWindow palette() const { return host.window(PALETTE_WINDOW).value(); }
    // A palette that does not exist counts as not visible, so this check never calls value() on an
    // empty window.
    bool palette_visible() const { return host.window(PALETTE_WINDOW) && palette().visible; }

    // Journal entries about the palette window since `from`.
    std::vector<std::string> palette_steps(std::size_t from = 0) const {
        std::vector<std::string> steps;
        const auto journal = host.journal();
        for (std::size_t i = from; i < journal.size(); ++i) {
            // Journal entries read "<operation> <window>". Queries (has_… and is_window_visible)
            // are skipped so that only the steps that change the window are compared.
            if (journal[i].ends_with(" palette") && !journal[i].starts_with("has_") &&
                !journal[i].starts_with("is_window_visible")) {
                // Strips the " palette" suffix, so "centre_window palette" becomes
                // "centre_window".
                steps.push_back(journal[i].substr(0, journal[i].size() - std::string(" palette").size()));
            }
        }
        return steps;
    }

    void move_palette(host::PhysicalPosition position, host::PhysicalSize size) {
        ASSERT_TRUE(host.set_outer_position(PALETTE_WINDOW, position));
        ASSERT_TRUE(host.set_inner_size(PALETTE_WINDOW, size));
    }
};

// ---- making the window ----------------------------------------------------------------------

TEST_F(PaletteWindow, start_up_makes_it_hidden_frameless_transparent_on_top_everywhere_and_centred) {
    ShellConfig config;
    config.theme_mode = ThemeMode::Dark;
    // The theme script given to the view comes from the active theme mode, checked below as
    // theme_script("dark").
    app_state(shell).active_theme_mode.replace(ThemeMode::Dark);
    const auto before = host.journal().size();
    recreate(config);

    const auto window = palette();
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.options.title, "Quick Capture");
    EXPECT_EQ(window.options.inner_size.width, 660);
    EXPECT_EQ(window.options.inner_size.height, 460);
    ASSERT_TRUE(window.options.min_size);
    EXPECT_EQ(window.options.min_size->width, 520);
    EXPECT_EQ(window.options.min_size->height, 320);
    EXPECT_TRUE(window.options.resizable);
    EXPECT_TRUE(window.options.transparent);
    EXPECT_FALSE(window.options.decorations);
    EXPECT_TRUE(window.options.skip_taskbar);
    EXPECT_TRUE(window.always_on_top);
    EXPECT_TRUE(window.visible_on_all_workspaces);

    const auto view = host.view(PALETTE_VIEW).value();
    EXPECT_EQ(view.options.window, "palette");
    EXPECT_EQ(view.url, "kestrova-app://localhost/index.html");
    EXPECT_TRUE(view.options.transparent);
    EXPECT_FALSE(view.options.gpu_drawing);
    EXPECT_EQ(view.options.initialization_scripts, std::vector<std::string>{theme_script("dark")});

    // Starting at before + 1 skips the close_window entry that recreate logs first. With nothing
    // saved, centre_window comes right after the view is created.
    EXPECT_EQ(palette_steps(before + 1),
              (std::vector<std::string>{"create_window", "create_view", "centre_window", "set_always_on_top",
                                        "set_visible_on_all_workspaces", "set_window_event_handler",
                                        "set_page_load_handler"}));
}

// Each row runs on the same window, so paints_after is a running total. Only a Finished load while
// the window is hidden paints unseen: 0, then 1, still 1 after Failed, 2, and 2 again once the
// window is shown.
TEST_F(PaletteWindow, its_page_is_painted_unseen_whenever_it_has_loaded_while_hidden) {
    struct Step {
        const char* name;
        host::PageLoadStage stage;
        bool shown;
        int paints_after;
    };
    const Step steps[] = {
        {"a load that starts", host::PageLoadStage::Started, false, 0},
        {"the first load ends", host::PageLoadStage::Finished, false, 1},
        {"a load that fails", host::PageLoadStage::Failed, false, 1},
        {"a reload ends while hidden", host::PageLoadStage::Finished, false, 2},
        {"a reload ends while shown", host::PageLoadStage::Finished, true, 2},
    };
    for (const auto& step : steps) {
        if (step.shown) {
            ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
        }
        host.fire_page_load(PALETTE_VIEW, step.stage, "kestrova-app://localhost/index.html");
        EXPECT_EQ(palette().unseen_paints, step.paints_after) << step.name;
        EXPECT_EQ(palette().visible, step.shown) << step.name;
    }
}

TEST_F(PaletteWindow, the_saved_size_and_place_are_applied_instead_of_centring) {
    ShellConfig config;
    config.palette_position = PalettePosition{-40, 600};
    config.palette_size = PaletteSize{900, 700};
    recreate(config);
    EXPECT_EQ(palette().position, (host::PhysicalPosition{-40, 600}));
    EXPECT_EQ(palette().size, (host::PhysicalSize{900, 700}));
    const auto steps = palette_steps();
    // The single centring comes from the window the fixture built at start-up with no saved
    // geometry. The recreate with a saved place and size does not centre.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "centre_window"), 1) << "only the first, unsaved start";

    // A saved size alone still centres.
    config.palette_position.reset();
    const auto before = host.journal().size();
    // Only a saved position stops the centring, so a size alone is applied and the window is still
    // centred.
    recreate(config);
    const auto again = palette_steps(before);
    EXPECT_NE(std::find(again.begin(), again.end(), "set_inner_size"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "centre_window"), again.end());
}

TEST_F(PaletteWindow, a_place_or_size_off_every_monitor_is_brought_onto_the_one_it_shows_on) {
    // Two monitors side by side; the palette shows on the right one, under its top panel.
    const host::ScreenArea left{{0, 0}, {1920, 1080}};
    const host::ScreenArea right{{1920, 0}, {1280, 1024}};
    const host::ScreenArea right_work{{1920, 32}, {1280, 992}};
    const host::ScreenLayout screen{{left, right}, right_work};
    struct Case {
        const char* name;
        PaletteGeometry saved;
        PaletteGeometry shown;
    };
    // A saved place is kept if the rectangle shares at least one pixel with any monitor. Otherwise
    // it is clamped into the work area, using 660x460 when no size is saved. For example, beyond
    // the right edge gives x = 1920+1280-660 = 2540 and y = 32+992-460 = 564.
    const Case cases[] = {
        // kept
        {"nothing saved", {}, {}},
        {"on a monitor",
         {PalettePosition{100, 80}, PaletteSize{660, 460}},
         {PalettePosition{100, 80}, PaletteSize{660, 460}}},
        {"partly on a monitor",
         {PalettePosition{-300, 900}, PaletteSize{660, 460}},
         {PalettePosition{-300, 900}, PaletteSize{660, 460}}},
        {"on the other monitor",
         {PalettePosition{2000, 500}, std::nullopt},
         {PalettePosition{2000, 500}, std::nullopt}},
        {"one pixel on a monitor",
         {PalettePosition{-659, 100}, PaletteSize{660, 460}},
         {PalettePosition{-659, 100}, PaletteSize{660, 460}}},
        // brought back; a place that only shares an edge with a monitor shows none of the palette
        {"exactly left of the left monitor",
         {PalettePosition{-660, 100}, PaletteSize{660, 460}},
         {PalettePosition{1920, 100}, PaletteSize{660, 460}}},
        {"exactly below the right monitor",
         {PalettePosition{2000, 1024}, PaletteSize{660, 460}},
         {PalettePosition{2000, 564}, PaletteSize{660, 460}}},
        {"beyond the right edge",
         {PalettePosition{5000, 3000}, PaletteSize{660, 460}},
         {PalettePosition{2540, 564}, PaletteSize{660, 460}}},
        {"above and left of all",
         {PalettePosition{-5000, -3000}, PaletteSize{660, 460}},
         {PalettePosition{1920, 32}, PaletteSize{660, 460}}},
        {"a place alone, default size",
         {PalettePosition{10000, 8000}, std::nullopt},
         {PalettePosition{2540, 564}, std::nullopt}},
        {"larger than the work area",
         {PalettePosition{100, 80}, PaletteSize{10000, 8000}},
         {PalettePosition{100, 80}, PaletteSize{1280, 992}}},
        {"both",
         {PalettePosition{10000, 8000}, PaletteSize{10000, 8000}},
         {PalettePosition{1920, 32}, PaletteSize{1280, 992}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_on_screen(c.saved, screen), c.shown) << c.name;
    }
    // Without a work area to go by, the saved values stand.
    const PaletteGeometry far{PalettePosition{5000, 3000}, PaletteSize{10000, 8000}};
    // With no work area in the layout, nothing is clamped, even for a place and size that lie off
    // every monitor.
    EXPECT_EQ(fit_on_screen(far, host::ScreenLayout{{left}, std::nullopt}), far);
}

TEST_F(PaletteWindow, a_palette_saved_off_screen_is_made_where_it_can_be_seen_and_the_settings_stay) {
    ShellConfig config;
    config.palette_position = PalettePosition{5000, 3000};
    config.palette_size = PaletteSize{10000, 8000};
    recreate(config);
    // The expected result matches the fake host's screen, where the oversized window is capped to
    // 1920x1080 and placed at the origin.
    EXPECT_EQ(palette().position, (host::PhysicalPosition{0, 0}));
    EXPECT_EQ(palette().size, (host::PhysicalSize{1920, 1080}));
    // The correction applies only to the window; the stored settings keep the off-screen values.
    EXPECT_EQ(this->config().palette_position, (PalettePosition{5000, 3000}));
    EXPECT_EQ(this->config().palette_size, (PaletteSize{10000, 8000}));
}

TEST_F(PaletteWindow, a_window_that_exists_is_left_as_it_is) {
    move_palette({5, 6}, {700, 500});
    ShellConfig config;
    config.palette_position = PalettePosition{100, 100};
    set_config(config);
    const auto before = host.journal().size();
    ASSERT_TRUE(ensure_palette_window(host, host, host, shell));
    // No steps are logged for an existing window, so the saved place is not applied to it.
    EXPECT_TRUE(palette_steps(before).empty());
    EXPECT_EQ(palette().position, (host::PhysicalPosition{5, 6}));
}

TEST_F(PaletteWindow, creation_failures_are_reported_and_leave_no_half_made_window) {
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    for (const char* operation : {"create_window", "create_view"}) {
        host.fail(operation, "no display");
        EXPECT_EQ(ensure_palette_window(host, host, host, shell).error(), "could not create palette window: no display")
            << operation;
        host.clear_failures();
        // After a failed create_view, no palette window remains from the successful create_window.
        EXPECT_FALSE(host.has_window(PALETTE_WINDOW)) << operation;
    }
}

TEST_F(PaletteWindow, each_later_step_is_tried_whatever_the_one_before_did) {
    ShellConfig config;
    config.palette_position = PalettePosition{10, 20};
    config.palette_size = PaletteSize{600, 400};
    set_config(config);
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    for (const char* operation :
         {"set_inner_size", "set_outer_position", "set_always_on_top", "set_visible_on_all_workspaces"}) {
        host.fail(operation, "refused");
    }
    const auto before = host.journal().size();
    ASSERT_TRUE(ensure_palette_window(host, host, host, shell));
    host.clear_failures();
    // The saved place replaces centring, so set_inner_size and set_outer_position appear where
    // centre_window would be.
    EXPECT_EQ(palette_steps(before),
              (std::vector<std::string>{"create_window", "create_view", "set_inner_size", "set_outer_position",
                                        "set_always_on_top", "set_visible_on_all_workspaces",
                                        "set_window_event_handler", "set_page_load_handler"}));
    // The handler is in place: losing the focus hides the window.
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    host.fire_window_event(PALETTE_WINDOW, WindowEventKind::FocusLost);
    EXPECT_FALSE(palette_visible());
}

// ---- opening ---------------------------------------------------------------------------------

TEST_F(PaletteWindow, with_a_session_it_shows_takes_the_focus_and_tells_the_page) {
    sign_in();
    auto opened = open_palette(palette_host(host, shell), shell);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(palette().visible);
    EXPECT_TRUE(palette().focused);
    EXPECT_EQ(events("palette://focus"), std::vector<std::string>{"* "});
    // Nothing is posted when the session is there.
    EXPECT_TRUE(notifier().posted().empty());
}

TEST_F(PaletteWindow, without_a_session_the_main_window_and_the_notice_come_instead) {
    struct Case {
        const char* name;
        bool workspace;
        bool token;
        bool store_fails;
    };
    for (const Case& c : {Case{"no workspace", false, true, false}, Case{"no token", true, false, false},
                          Case{"store unreadable", true, true, true}}) {
        // Each case uses its own CommandHost, so state from one case does not leak into the next.
        CommandHost fresh;
        ShellConfig config;
        if (c.workspace) {
            config.workspace_url = std::string(WORKSPACE);
            fresh.set_config(config);
            ASSERT_TRUE(show_site_view(main_window_host(fresh.host, fresh.shell), fresh.shell));
            app_state(fresh.shell).site_loaded.replace(true);
        }
        if (c.token) {
            fresh.store_token(TOKEN);
        }
        if (c.store_fails) {
            // The token exists, but an unavailable keyring is treated like a missing session.
            fresh.keyring().fail_all(host::CredentialError{host::CredentialFault::Unavailable, "locked"});
        }
        // Hiding the main window first shows that the signed-out path brings it back.
        ASSERT_TRUE(fresh.host.hide_window(MAIN_WINDOW));

        auto opened = open_palette(palette_host(fresh.host, fresh.shell), fresh.shell);
        ASSERT_TRUE(opened) << c.name;
        // The call succeeds but returns false, meaning the palette was not shown.
        EXPECT_FALSE(*opened) << c.name;
        EXPECT_FALSE(fresh.host.window(PALETTE_WINDOW)->visible) << c.name;
        EXPECT_TRUE(fresh.host.window(MAIN_WINDOW)->visible) << c.name;
        EXPECT_TRUE(fresh.host.window(MAIN_WINDOW)->focused) << c.name;
        EXPECT_EQ(fresh.notifier().posted(),
                  (std::vector<host::fake::PostedNotification>{
                      {"Kestrova", "Sign in to Kestrova first - quick capture uses your workspace session."}}))
            << c.name;
        EXPECT_TRUE(fresh.events("palette://focus").empty()) << c.name;
    }
}

TEST_F(PaletteWindow, without_a_session_the_connect_page_shows_even_when_the_notice_fails) {
    notifier().fail("no notification server");
    ASSERT_TRUE(host.hide_window(MAIN_WINDOW));
    auto opened = open_palette(palette_host(host, shell), shell);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(*opened);
    EXPECT_TRUE(host.window(MAIN_WINDOW)->visible);
    // A failed notification does not stop the switch to the workspace view.
    EXPECT_EQ(app_state(shell).shell_view.get(), ShellView::workspace());
}

TEST_F(PaletteWindow, a_missing_window_is_made_again_and_its_failure_passed_on) {
    sign_in();
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    EXPECT_TRUE(palette().visible);

    // A second closed window, with creation failing, turns the creation error into the open's
    // error, and no notice is posted.
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    host.fail("create_window", "no display");
    EXPECT_EQ(open_palette(palette_host(host, shell), shell).error(), "could not create palette window: no display");
    EXPECT_TRUE(notifier().posted().empty());
}

TEST_F(PaletteWindow, show_focus_and_emit_failures_do_not_fail_the_opening) {
    sign_in();
    host.fail("show_window", "refused");
    host.fail("focus_window", "refused");
    auto opened = open_palette(palette_host(host, shell), shell);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened);
    // A refused show or focus is ignored, and the page is still told.
    EXPECT_EQ(events("palette://focus").size(), 1u);
}

TEST_F(PaletteWindow, the_saved_place_is_not_applied_again_on_later_showings) {
    sign_in();
    move_palette({300, 200}, {700, 500});
    ShellConfig config = this->config();
    config.palette_position = PalettePosition{1, 2};
    set_config(config);
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    // An existing window keeps its current place; the saved 1,2 is applied only when the window is
    // made.
    EXPECT_EQ(palette().position, (host::PhysicalPosition{300, 200}));
}

// ---- toggling ---------------------------------------------------------------------------------

TEST_F(PaletteWindow, toggling_shows_a_hidden_palette_and_hides_a_visible_one) {
    sign_in();
    toggle_palette(palette_host(host, shell), shell);
    EXPECT_TRUE(palette_visible());
    toggle_palette(palette_host(host, shell), shell);
    EXPECT_FALSE(palette_visible());
    // The hiding toggle emits nothing, so only one focus event is seen.
    EXPECT_EQ(events("palette://focus").size(), 1u);
}

TEST_F(PaletteWindow, toggling_prints_why_the_palette_could_not_show) {
    sign_in();
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    host.fail("create_window", "no display");
    ::testing::internal::CaptureStderr();
    toggle_palette(palette_host(host, shell), shell);
    // toggle_palette returns nothing, so its error shows up only on standard error, prefixed with
    // the reason chain.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[kestrova] could not show palette: could not create palette window: no display\n");
}

TEST_F(PaletteWindow, an_unreadable_visibility_counts_as_hidden) {
    sign_in();
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    host.fail("is_window_visible", "gone");
    // is_window_visible fails, so the palette is treated as hidden, and toggling opens it again
    // instead of hiding it.
    toggle_palette(palette_host(host, shell), shell);
    host.clear_failures();
    EXPECT_TRUE(palette_visible());
    EXPECT_EQ(events("palette://focus").size(), 1u);
}

// ---- capture links ----------------------------------------------------------------------------

TEST_F(PaletteWindow, a_capture_link_fills_the_form_with_only_a_well_formed_board) {
    sign_in();
    const struct {
        std::optional<std::string> board;
        std::string expected;
    } cases[] = {
        {"brd_01-X", R"("brd_01-X")"},
        {std::string(40, 'b'), "\"" + std::string(40, 'b') + "\""},
        {std::string(41, 'b'), "null"},
        {"board.x", "null"},
        {"", "null"},
        {"b\xc3\xa9", "null"},
        {std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        open_palette_prefilled(palette_host(host, shell), shell,
                               link::CaptureLink{"Title \"q\"", std::nullopt, c.board, "https://x.example/?a=1"});
        // The payload keys come out in sorted order, as nlohmann::json's default object sorts
        // them. The quote in the title is JSON-escaped.
        EXPECT_EQ(events("palette://prefill").back(),
                  R"(* {"board":)" + c.expected +
                      R"(,"description":null,"title":"Title \"q\"","url":"https://x.example/?a=1"})");
        EXPECT_TRUE(palette_visible());
    }
    EXPECT_EQ(events("palette://prefill").size(), std::size(cases));
    // The page hears the focus first, then the fields.
    const auto emitted = host.emitted();
    // The last event is the prefill, so the one before it must be the focus.
    EXPECT_EQ(emitted[emitted.size() - 2].event, "palette://focus");
}

TEST_F(PaletteWindow, a_capture_link_while_signed_out_fills_nothing) {
    // Signed out, the palette does not open, no prefill is sent, and the sign-in notice is posted
    // once.
    open_palette_prefilled(palette_host(host, shell), shell, link::CaptureLink{"t", "d", "b", "u"});
    EXPECT_TRUE(events("palette://prefill").empty());
    EXPECT_EQ(notifier().posted().size(), 1u);
}

// ---- hiding and the saved geometry ------------------------------------------------------------

TEST_F(PaletteWindow, hiding_saves_the_place_and_size_only_when_they_changed) {
    sign_in();
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    move_palette({120, -40}, {720, 480});
    hide_palette_window(host, shell);
    EXPECT_FALSE(palette_visible());
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->palette_position, (PalettePosition{120, -40}));
    EXPECT_EQ(saved()->palette_size, (PaletteSize{720, 480}));
    EXPECT_EQ(config().palette_position, (PalettePosition{120, -40}));
    EXPECT_EQ(events("desktop://config").size(), 1u);

    // Shown and hidden where it was: nothing to save.
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    hide_palette_window(host, shell);
    // The geometry matches what was stored, so there is no write and no extra event.
    EXPECT_EQ(events("desktop://config").size(), 1u);

    // Resized only: saved again.
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    // A 1-pixel change in width is enough to count as a change.
    move_palette({120, -40}, {721, 480});
    hide_palette_window(host, shell);
    EXPECT_EQ(events("desktop://config").size(), 2u);
    EXPECT_EQ(saved()->palette_size, (PaletteSize{721, 480}));
}

TEST_F(PaletteWindow, hiding_a_hidden_palette_leaves_the_settings_alone) {
    move_palette({9, 9}, {600, 400});
    hide_palette_window(host, shell);
    EXPECT_FALSE(palette_visible());
    // A hidden palette is not measured, so moving it while hidden saves nothing.
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_EQ(config().palette_position, std::nullopt);
}

TEST_F(PaletteWindow, unreadable_geometry_is_not_saved_but_the_palette_still_hides) {
    // Failing to read the position, the size or the visibility each skips the save, and the window
    // is hidden anyway.
    for (const char* operation : {"outer_position", "inner_size", "is_window_visible"}) {
        ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
        host.fail(operation, "gone");
        hide_palette_window(host, shell);
        host.clear_failures();
        EXPECT_FALSE(palette_visible()) << operation;
        EXPECT_EQ(saved(), std::nullopt) << operation;
    }
}

TEST_F(PaletteWindow, a_failed_save_keeps_the_geometry_in_memory_and_still_hides) {
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    move_palette({1, 2}, {600, 400});
    fail_saves("disk gone");
    hide_palette_window(host, shell);
    EXPECT_FALSE(palette_visible());
    // The in-memory config takes the new place even though the write failed, and no config event
    // is sent.
    EXPECT_EQ(config().palette_position, (PalettePosition{1, 2}));
    EXPECT_TRUE(events("desktop://config").empty());
}

TEST_F(PaletteWindow, hiding_without_a_window_does_nothing) {
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    const auto before = host.journal().size();
    hide_palette_window(host, shell);
    // Without a window, not even a hide step is logged.
    EXPECT_TRUE(palette_steps(before).empty());
}

TEST_F(PaletteWindow, only_losing_the_focus_hides_it) {
    for (auto kind : {WindowEventKind::FocusGained, WindowEventKind::CloseRequested, WindowEventKind::FocusLost}) {
        ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
        host::WindowEvent event{kind, std::string(PALETTE_WINDOW)};
        // The handler is called directly. It must not set prevent_close for any kind,
        // CloseRequested included.
        on_palette_window_event(host, shell, event);
        EXPECT_EQ(palette_visible(), kind != WindowEventKind::FocusLost);
        EXPECT_FALSE(event.prevent_close);
    }
}

// ---- closing the main window -------------------------------------------------------------------

// Without "keep running" the palette, shown or not, does not keep the program alive once the
// main window has closed; a shown one is hidden first and keeps its place.
TEST_F(PaletteWindow, without_keep_running_closing_the_main_window_hides_the_palette_and_ends_the_program) {
    struct Case {
        const char* name;
        bool shown;
    };
    for (const Case& c : {Case{"hidden palette", false}, Case{"shown palette", true}}) {
        CommandHost run;
        ShellConfig config = run.config();
        // close_keeps_running is turned off, so closing the main window lets the close go ahead.
        config.close_keeps_running = false;
        run.set_config(config);
        if (c.shown) {
            ASSERT_TRUE(run.host.show_window(PALETTE_WINDOW));
            ASSERT_TRUE(run.host.set_outer_position(PALETTE_WINDOW, {70, 30}));
        }

        const auto event = run.host.fire_window_event(MAIN_WINDOW, WindowEventKind::CloseRequested);
        EXPECT_FALSE(event.prevent_close) << c.name;
        EXPECT_FALSE(run.host.has_window(MAIN_WINDOW)) << c.name;
        // The palette window itself survives, but hidden.
        EXPECT_FALSE(run.host.window(PALETTE_WINDOW).value().visible) << c.name;
        if (c.shown) {
            ASSERT_TRUE(run.saved()) << c.name;
            EXPECT_EQ(run.saved()->palette_position, (PalettePosition{70, 30})) << c.name;
            EXPECT_FALSE(run.saved()->close_keeps_running) << c.name;
        } else {
            // A hidden palette has nothing new to save, so no config is written.
            EXPECT_EQ(run.saved(), std::nullopt) << c.name << ": nothing changed, nothing to save";
        }
        // The program ends after the close, not in the middle of it.
        EXPECT_EQ(run.host.quit_status(), std::nullopt) << c.name;
        // The quit is posted as a task rather than done during the close; running posted tasks
        // sets exit status 0.
        run.host.run_posted();
        EXPECT_EQ(run.host.quit_status(), 0) << c.name;
    }
}

TEST_F(PaletteWindow, with_keep_running_closing_the_main_window_only_hides_it) {
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    const auto event = host.fire_window_event(MAIN_WINDOW, WindowEventKind::CloseRequested);
    // The default fixture config keeps running, so the close is vetoed and the main window is
    // hidden instead.
    EXPECT_TRUE(event.prevent_close);
    EXPECT_FALSE(host.window(MAIN_WINDOW).value().visible);
    EXPECT_TRUE(palette_visible());
    host.run_posted();
    EXPECT_EQ(host.quit_status(), std::nullopt);
}

// A moved palette hidden by losing the focus comes back at the same place in the next run.
TEST_F(PaletteWindow, the_place_it_was_left_at_is_where_the_next_run_shows_it) {
    sign_in();
    ASSERT_TRUE(open_palette(palette_host(host, shell), shell));
    move_palette({321, 123}, {640, 420});
    // Losing the focus goes through the same hide-and-save path as hide_palette_window.
    host.fire_window_event(PALETTE_WINDOW, WindowEventKind::FocusLost);
    ASSERT_TRUE(saved());

    // The next run starts from the config written by the first, so the window is made at the saved
    // place and size.
    CommandHost next(*saved());
    next.store_token(TOKEN);
    app_state(next.shell).site_loaded.replace(true);
    ASSERT_TRUE(open_palette(palette_host(next.host, next.shell), next.shell));
    const auto window = next.host.window(PALETTE_WINDOW).value();
    EXPECT_EQ(window.position, (host::PhysicalPosition{321, 123}));
    EXPECT_EQ(window.size, (host::PhysicalSize{640, 420}));
    EXPECT_TRUE(window.visible);
}

}  // namespace
}  // namespace kestrova
