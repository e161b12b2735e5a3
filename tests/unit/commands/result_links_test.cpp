// Routes of palette results and the two commands on top of them, on the in-memory host.

#include "src/commands/result_links.h"
#include "src/core/shell.h"

#include "host/fake/fake_host.h"
#include "src/app/host_parts.h"
#include "src/core/state.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using host::fake::FakeHost;

// ID_40 is 40 characters of letters, digits, '_' and '-'; ID_41 adds one more, and the cases show
// 40 is accepted and 41 refused.
constexpr const char* ID_40 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0_-9";
constexpr const char* ID_41 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0_-9x";

TEST(SearchResultPath, routes_by_kind_after_checking_both_ids) {
    struct Case {
        SearchResultRef result;
        std::string expected;  // route or error text
    };
    // The board is checked even for "inbox_card", whose route does not use it; kinds are compared
    // exactly, and "list" with an empty board fails on the reference, so ids are judged before the
    // kind.
    const std::vector<Case> cases = {
        // valid
        {{"board", "b1", "b1"}, "/board/b1"},
        {{"card", "c1", "b1"}, "/board/b1?cards=c1"},
        {{"note", "n1", "b1"}, "/board/b1?note=n1"},
        {{"inbox_card", "c1", "inbox"}, "/tasks?inbox=c1"},
        {{"card", ID_40, "B-_9"}, "/board/B-_9?cards=" + std::string(ID_40)},
        // the board is checked for every kind
        {{"board", "b1", ""}, "invalid result reference"},
        {{"inbox_card", "c1", ""}, "invalid result reference"},
        // bad ids
        {{"card", "", "b1"}, "invalid result reference"},
        {{"card", ID_41, "b1"}, "invalid result reference"},
        {{"card", "c 1", "b1"}, "invalid result reference"},
        {{"card", "c.1", "b1"}, "invalid result reference"},
        {{"card", "c1", "b/1"}, "invalid result reference"},
        {{"card", "caf\xC3\xA9", "b1"}, "invalid result reference"},
        {{"note", "n1", "b1?x=1"}, "invalid result reference"},
        // kinds
        {{"Card", "c1", "b1"}, "unknown result kind"},
        {{"cards", "c1", "b1"}, "unknown result kind"},
        {{"", "c1", "b1"}, "unknown result kind"},
        {{"list", "c1", ""}, "invalid result reference"},
    };
    for (const auto& c : cases) {
        const auto route = search_result_path(c.result);
        // A failing case prints its kind, id and board to show which row broke.
        EXPECT_EQ(route ? *route : route.error(), c.expected)
            << c.result.kind << " " << c.result.id << " " << c.result.board;
    }
}

class ResultLinks : public ::testing::Test {
protected:
    // Each test starts with empty state, a config store saving into the temporary folder, and a
    // visible palette window.
    ResultLinks() {
        shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        // Hiding the palette saves where it was.
        shell.config_store.set(
            std::make_shared<ConfigStore>([this]() -> Result<std::filesystem::path> { return m_folder.path(); }, host));
        EXPECT_TRUE(host.create_window(PALETTE_WINDOW, host::WindowOptions{}));
        EXPECT_TRUE(host.show_window(PALETTE_WINDOW));
    }

    // Changes workspace_url in the live config, as a saved setting would.
    void with_workspace(std::string url) {
        app_state(shell).config.update([&url](ShellConfig& config) { config.workspace_url = url; });
    }

    // Position of the first journal entry equal to `entry`, or the journal's length when there is
    // none, so an absent entry sorts after every present one.
    std::size_t position_in_journal(std::string_view entry) const {
        const auto journal = host.journal();
        return static_cast<std::size_t>(std::find(journal.begin(), journal.end(), entry) - journal.begin());
    }

    testing::TempFolder m_folder;
    // Declared before the host, so it outlives it.
    Shell shell;
    FakeHost host;
};

TEST_F(ResultLinks, result_url_is_the_origin_followed_by_the_route) {
    // Without a workspace the URL fails; with one, the route is appended to the workspace text as
    // it stands.
    EXPECT_EQ(palette_result_url(shell, {"card", "c1", "b1"}).error(), "no workspace configured");
    with_workspace("http://127.0.0.1:8090");
    EXPECT_EQ(palette_result_url(shell, {"card", "c1", "b1"}).value(), "http://127.0.0.1:8090/board/b1?cards=c1");
    EXPECT_EQ(palette_result_url(shell, {"inbox_card", "c1", "b1"}).value(), "http://127.0.0.1:8090/tasks?inbox=c1");
    // The reference is judged before the workspace is looked at.
    EXPECT_EQ(palette_result_url(shell, {"card", "c1", ""}).error(), "invalid result reference");
}

TEST_F(ResultLinks, a_bad_reference_leaves_the_palette_showing) {
    with_workspace("https://ws.example");
    // An unknown kind fails before the palette is hidden or the main window is created.
    EXPECT_EQ(open_search_result(main_window_host(host, shell), shell, {"bogus", "c1", "b1"}).error(),
              "unknown result kind");
    EXPECT_TRUE(host.window(PALETTE_WINDOW)->visible);
    EXPECT_FALSE(host.has_window(MAIN_WINDOW));
}

TEST_F(ResultLinks, opening_hides_the_palette_before_the_main_window_comes_up) {
    with_workspace("https://ws.example");
    ASSERT_TRUE(open_search_result(main_window_host(host, shell), shell, {"card", "c1", "b1"}));
    EXPECT_FALSE(host.window(PALETTE_WINDOW)->visible);
    EXPECT_TRUE(host.window(MAIN_WINDOW)->focused);
    EXPECT_LT(position_in_journal("hide_window palette"), position_in_journal("focus_window main"));
    // The fresh site view has no page yet to route inside, so the card is loaded in full.
    EXPECT_EQ(host.view(SITE_VIEW)->navigations, std::vector<std::string>{"https://ws.example/board/b1?cards=c1"});
    // Once a workspace page has loaded, the next card is routed inside it.
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "https://ws.example/board/b1?cards=c1");
    // After a workspace page has started and finished loading, the next card is sent as a
    // desktop-navigate event whose payload is the route as a JSON string, with no new navigation.
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/board/b1?cards=c1");
    // The first open hid the palette, so it is shown again to open the second result the same way.
    ASSERT_TRUE(host.show_window(PALETTE_WINDOW));
    ASSERT_TRUE(open_search_result(main_window_host(host, shell), shell, {"card", "c2", "b1"}));
    const auto sent = host.emitted();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().event, "desktop-navigate");
    EXPECT_EQ(sent.back().payload, R"("/board/b1?cards=c2")");
    EXPECT_EQ(host.view(SITE_VIEW)->navigations.size(), 1u);
}

TEST_F(ResultLinks, a_note_loads_in_full_even_on_its_board) {
    with_workspace("https://ws.example");
    ASSERT_TRUE(open_search_result(main_window_host(host, shell), shell, {"card", "c1", "b1"}));
    // Even with the site marked loaded and a page started on the same board, a note is opened with
    // a new navigation rather than an event.
    app_state(shell).site_loaded.replace(true);
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Started, "https://ws.example/board/b1");
    const auto before = host.view(SITE_VIEW)->navigations.size();
    ASSERT_TRUE(open_search_result(main_window_host(host, shell), shell, {"note", "n1", "b1"}));
    const auto navigations = host.view(SITE_VIEW)->navigations;
    ASSERT_EQ(navigations.size(), before + 1);
    EXPECT_EQ(navigations.back(), "https://ws.example/board/b1?note=n1");
}

TEST_F(ResultLinks, a_failed_navigation_is_reported_with_the_palette_already_hidden) {
    // With no workspace the palette is still hidden before the navigation fails, unlike a bad
    // reference, which fails before anything is hidden.
    EXPECT_EQ(open_search_result(main_window_host(host, shell), shell, {"board", "b1", "b1"}).error(),
              "no workspace configured");
    EXPECT_FALSE(host.window(PALETTE_WINDOW)->visible);
}

TEST_F(ResultLinks, hiding_without_a_palette_window_is_no_error) {
    // hide_palette_window returns nothing, so the test only shows that neither a closed palette
    // window nor a failing hide_window call stops it.
    ASSERT_TRUE(host.close_window(PALETTE_WINDOW));
    hide_palette_window(host, shell);
    host.fail("hide_window", "gone");
    ASSERT_TRUE(host.create_window(PALETTE_WINDOW, host::WindowOptions{}));
    hide_palette_window(host, shell);
}

}  // namespace
}  // namespace kestrova
