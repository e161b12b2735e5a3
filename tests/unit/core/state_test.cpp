#include "src/core/state.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/shell.h"

namespace kestrova {
namespace {

ShellConfig dark_config() {
    ShellConfig config;
    config.workspace_url = "https://tasks.example.com";
    config.theme_mode = ThemeMode::Dark;
    return config;
}

TEST(AppState, starts_from_the_loaded_settings) {
    AppState state(nullptr, dark_config());
    EXPECT_EQ(state.config.get(), dark_config());
    EXPECT_EQ(state.active_theme_mode.get(), ThemeMode::Dark);
    EXPECT_EQ(state.shell_view.get(), ShellView::workspace());
    EXPECT_EQ(state.shell_view.get().reason, std::nullopt);
    EXPECT_FALSE(state.site_in_front.get());
    EXPECT_FALSE(state.site_loaded.get());
    EXPECT_TRUE(state.granted_origins.get().empty());
}

TEST(AppState, keeps_its_own_copy_of_the_loaded_settings) {
    ShellConfig loaded = dark_config();
    AppState state(nullptr, loaded);
    loaded.favorite_boards.push_back("b1");
    EXPECT_TRUE(state.config.get().favorite_boards.empty());
}

TEST(Guarded, replace_if_changed_reports_whether_anything_changed) {
    Guarded<ThemeMode> mode(ThemeMode::System);
    EXPECT_FALSE(mode.replace_if_changed(ThemeMode::System));
    EXPECT_TRUE(mode.replace_if_changed(ThemeMode::Light));
    EXPECT_EQ(mode.get(), ThemeMode::Light);
    EXPECT_EQ(mode.replace(ThemeMode::Dark), ThemeMode::Light);
}

TEST(Guarded, update_changes_in_place_and_returns_a_copy_from_the_same_section) {
    Guarded<ShellConfig> config{ShellConfig{}};
    ShellConfig copy = config.update([](ShellConfig& c) {
        c.last_board = "board-1";
        return c;
    });
    EXPECT_EQ(copy.last_board, "board-1");
    EXPECT_EQ(config.get().last_board, "board-1");
}

// Taking fields one after the other is the allowed pattern; the lock flag must be cleared
// after each section, or the second one would abort.
TEST(Guarded, sections_in_sequence_are_allowed) {
    AppState state(nullptr, ShellConfig{});
    const bool changed = state.active_theme_mode.replace_if_changed(ThemeMode::Light);
    state.config.update([&](ShellConfig& c) { c.theme_mode = ThemeMode::Light; });
    EXPECT_TRUE(changed);
    EXPECT_EQ(state.config.get().theme_mode, ThemeMode::Light);
}

TEST(GuardedDeathTest, holding_two_field_locks_at_once_aborts) {
    AppState state(nullptr, ShellConfig{});
    EXPECT_DEATH(state.config.update([&](ShellConfig&) { return state.site_loaded.get(); }),
                 "two application state locks held at once");
    // A read is a lock section as well.
    EXPECT_DEATH(state.config.read([&](const ShellConfig&) { return state.site_loaded.get(); }),
                 "two application state locks held at once");
    EXPECT_DEATH(state.site_loaded.read([&](const bool&) { return state.config.get(); }),
                 "two application state locks held at once");
}

TEST(Guarded, concurrent_updates_are_not_lost) {
    Guarded<std::set<std::string>> origins{{}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                origins.update([&](auto& set) { set.insert(std::to_string(t) + ":" + std::to_string(i)); });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(origins.get().size(), 8u * 200u);
}

TEST(AppState, is_found_through_the_shell_from_any_thread) {
    Shell shell;
    auto state = std::make_shared<AppState>(nullptr, dark_config());
    shell.state.set(state);
    EXPECT_EQ(&app_state(shell), state.get());
    std::thread worker([&] { EXPECT_EQ(&app_state(shell), state.get()); });
    worker.join();
}

}  // namespace
}  // namespace kestrova
