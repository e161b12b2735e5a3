#include "src/desktop/links.h"
#include "src/core/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/credential_store.h"
#include "host/fake/fake_dialogs.h"
#include "host/fake/fake_host.h"
#include "src/app/host_parts.h"
#include "src/core/state.h"
#include "src/core/token_store.h"
#include "src/desktop/palette_window.h"
#include "src/desktop/windows.h"
#include "support/runtime/runtime.h"
#include "tests/unit/eventually.h"

namespace kestrova {
namespace {

using host::fake::FakeDialogs;
using host::fake::FakeHost;
using kestrova::testing::eventually;

constexpr std::string_view PROGRAM = "/opt/kestrova/kestrova";
const std::string NOWHERE_TEXT = "Invalid Kestrova link: URL must target kestrova://open or kestrova://capture";

// The Shell uses the runtime without owning it, so the runtime can be stopped first.
void lend_runtime(Shell& shell, runtime::Runtime& runtime) {
    shell.runtime.set(std::shared_ptr<runtime::Runtime>(&runtime, [](runtime::Runtime*) {}));
}

// Joins the workers while the host they use is still whole, and its loop still runs for those
// waiting on it.
void stop(FakeHost& host, std::unique_ptr<runtime::Runtime>& runtime) {
    host.run_posted_while([&runtime] { runtime.reset(); });
}

// Link handling as the setup step leaves it: the scheme's service configured, the listener in
// place, and one worker, so link tasks run in the order they were dispatched.
class Links : public ::testing::Test {
protected:
    Links() {
        shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        lend_runtime(shell, *runtime);
        host.url_schemes().configure({"kestrova"}, {std::string(PROGRAM)});
        listen_for_links(*host.services().url_schemes, link_host(host, shell), shell);
    }
    ~Links() override { stop(host, runtime); }

    FakeDialogs& dialogs() { return static_cast<FakeDialogs&>(*host.services().dialogs); }

    void set_workspace(std::string url) {
        app_state(shell).config.update([&url](ShellConfig& config) { config.workspace_url = url; });
    }

    // Waits until the one worker has run every task dispatched so far.
    void settle() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        task_runtime(shell).spawn([done] { *done = true; });
        ASSERT_TRUE(eventually([&] { return done->load(); }));
    }

    // The texts of the messages shown from the `first`-th on; every open one is then closed.
    std::vector<std::string> texts_from(std::size_t first) {
        std::vector<std::string> texts;
        const auto shown = dialogs().messages();
        for (std::size_t i = first; i < shown.size(); ++i) {
            texts.push_back(shown[i].text);
        }
        while (dialogs().dismiss_message()) {
        }
        return texts;
    }

    bool main_window_shown() const {
        auto journal = host.journal();
        return std::find(journal.begin(), journal.end(), "show_window main") != journal.end();
    }

    // Declared before the host, so it outlives it.
    Shell shell;
    FakeHost host;
    std::unique_ptr<runtime::Runtime> runtime = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{1, 1});
};

// ---- later starts ------------------------------------------------------------------------

TEST_F(Links, a_later_start_hands_its_link_on_and_shows_the_main_window_only_without_one) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> link;  // the URL-scheme service's current link afterwards
        bool shows_main_window;
    };
    const std::string program(PROGRAM);
    const Case cases[] = {
        {{program}, std::nullopt, true},
        {{program, "/home/user/notes.txt"}, std::nullopt, true},
        {{program, "kestrova://capture?title=Buy%20milk"}, "kestrova://capture?title=Buy%20milk", false},
        // The service lower-cases the scheme, but the prefix test is exact.
        {{program, "KESTROVA://capture"}, "kestrova://capture", true},
        // Only one argument after the program counts as a link; the prefix still holds it back.
        {{program, "kestrova://capture", "--extra"}, std::nullopt, false},
        {{program, "https://example.com/page"}, std::nullopt, true},
        // The program path is looked at too.
        {{"kestrova://odd-program-path"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Shell fresh_shell;
        FakeHost fresh;
        fresh_shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
        auto worker = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{1, 1});
        lend_runtime(fresh_shell, *worker);
        fresh.url_schemes().configure({"kestrova"}, {program});
        listen_for_links(*fresh.services().url_schemes, link_host(fresh, fresh_shell), fresh_shell);

        on_second_instance(*fresh.services().url_schemes, main_window_host(fresh, fresh_shell), fresh_shell,
                           c.arguments, "/home/user");

        auto current = fresh.url_schemes().current_links();
        ASSERT_TRUE(current);
        if (c.link) {
            EXPECT_EQ(*current, std::optional<std::vector<std::string>>(std::vector<std::string>{*c.link}))
                << c.arguments.back();
        } else {
            EXPECT_FALSE(*current) << c.arguments.back();
        }
        auto journal = fresh.journal();
        EXPECT_EQ(std::find(journal.begin(), journal.end(), "show_window main") != journal.end(), c.shows_main_window)
            << c.arguments.back();
        stop(fresh, worker);
    }
}

TEST_F(Links, a_later_start_with_an_invalid_link_shows_the_parsers_text) {
    on_second_instance(*host.services().url_schemes, main_window_host(host, shell), shell,
                       {std::string(PROGRAM), "kestrova://nowhere"}, "/");
    ASSERT_TRUE(dialogs().wait_for_message());
    const auto shown = dialogs().messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Kestrova");
    EXPECT_EQ(shown[0].text, NOWHERE_TEXT);
    EXPECT_FALSE(main_window_shown());
}

// ---- the new-link event ------------------------------------------------------------------

TEST_F(Links, a_new_link_event_dispatches_every_url_or_none) {
    struct Case {
        std::string_view payload;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {R"(["kestrova://nowhere"])", {NOWHERE_TEXT}},
        // Each invalid link gets its own dialog, in the order they were sent (one worker here).
        {R"(["kestrova://a","kestrova://open"])",
         {NOWHERE_TEXT, "Invalid Kestrova link: missing required parameter: tool"}},
        // One bad element drops the whole event.
        {R"(["kestrova://nowhere","not a url"])", {}},
        {R"(["kestrova://nowhere",7])", {}},
        {R"([])", {}},
        {R"("kestrova://nowhere")", {}},
        {R"({"url":"kestrova://nowhere"})", {}},
        {"[\"kestrova://nowhere\"", {}},
    };
    for (const auto& c : cases) {
        const std::size_t before = dialogs().messages().size();
        on_deep_link_urls(link_host(host, shell), shell, c.payload);
        settle();
        EXPECT_EQ(texts_from(before), c.shown) << c.payload;
    }
}

// ---- what a link does --------------------------------------------------------------------

TEST_F(Links, each_kind_of_link_gives_its_outcome_text) {
    const std::string too_long = "kestrova://capture?title=" + std::string(8200, 'a');
    struct Case {
        std::string link;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"kestrova://nowhere", NOWHERE_TEXT},
        {"kestrova://open?tool=codex_cli&repo=https://github.com/acme/app", std::string(OPEN_LINK_NOTICE)},
        {too_long, "Invalid Kestrova link: open URL is too long"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handle_deep_link(palette_host(host, shell), shell, c.link), c.text) << c.link.substr(0, 40);
    }
    // None of them opened a window of the shell's own.
    EXPECT_FALSE(main_window_shown());
}

TEST_F(Links, a_capture_link_from_a_later_start_prefills_the_palette_and_shows_nothing_else) {
    set_workspace("https://ws.example");
    ASSERT_TRUE(write_session_token(*host.services().credentials, "header.claims.signature", ""));
    ASSERT_TRUE(ensure_palette_window(host, host, host, shell));
    on_second_instance(*host.services().url_schemes, main_window_host(host, shell), shell,
                       {std::string(PROGRAM), "kestrova://capture?title=Buy%20milk&board=b1"}, "/");
    // The link's task shows the palette through the main loop.
    std::vector<std::string> prefills;
    ASSERT_TRUE(eventually([&] {
        host.run_posted();
        prefills.clear();
        for (const auto& event : host.emitted()) {
            if (event.event == "palette://prefill") {
                prefills.push_back(event.payload);
            }
        }
        return !prefills.empty();
    }));
    EXPECT_EQ(prefills, std::vector<std::string>{R"({"board":"b1","description":null,"title":"Buy milk","url":null})"});
    EXPECT_TRUE(host.window(PALETTE_WINDOW)->visible);
    EXPECT_FALSE(main_window_shown());
    EXPECT_TRUE(dialogs().messages().empty());
}

TEST_F(Links, a_coding_tools_link_opens_the_workspaces_integrations) {
    set_workspace("https://ws.example");
    EXPECT_EQ(handle_deep_link(palette_host(host, shell), shell, "kestrova://coding-tools"), std::nullopt);
    EXPECT_TRUE(main_window_shown());
    // The new site view's first page is still loading, so the integrations load in full.
    auto site = host.view(SITE_VIEW);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->navigations, std::vector<std::string>{"https://ws.example/?integrations=helpers"});

    // Once a workspace page shows, the page itself is told to go there.
    host.fire_page_load(SITE_VIEW, host::PageLoadStage::Finished, "https://ws.example/?integrations=helpers");
    EXPECT_EQ(handle_deep_link(palette_host(host, shell), shell, "kestrova://coding-tools"), std::nullopt);
    std::vector<std::string> told;
    for (const auto& event : host.emitted()) {
        if (event.event == "desktop-navigate") {
            told.push_back(event.payload);
        }
    }
    EXPECT_EQ(told, std::vector<std::string>{R"("/?integrations=helpers")"});
}

TEST_F(Links, a_coding_tools_link_without_a_workspace_shows_the_connect_page_and_says_so) {
    EXPECT_EQ(handle_deep_link(palette_host(host, shell), shell, "kestrova://coding-tools"),
              std::optional<std::string>("no workspace configured"));
    EXPECT_TRUE(main_window_shown());
    EXPECT_TRUE(host.has_view(SHELL_VIEW));
    EXPECT_FALSE(host.has_view(SITE_VIEW));
}

TEST_F(Links, a_coding_tools_link_stops_when_the_main_window_cannot_open) {
    host.fail("create_window", "no display");
    auto text = handle_deep_link(palette_host(host, shell), shell, "kestrova://coding-tools");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("no display"), std::string::npos) << *text;
    EXPECT_FALSE(host.has_view(SITE_VIEW));
}

// ---- dialogs -----------------------------------------------------------------------------

TEST(DialogText, long_texts_are_cut_after_500_characters_and_bad_bytes_replaced) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string five_hundred_cyrillic = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "\u0436";
        return s;
    }();
    const Case cases[] = {
        {"", ""},
        {std::string(500, 'x'), std::string(500, 'x')},
        {std::string(501, 'x'), std::string(500, 'x') + "\u2026"},
        // Characters, not bytes, are counted, and a cut never splits one.
        {five_hundred_cyrillic, five_hundred_cyrillic},
        {five_hundred_cyrillic + "z", five_hundred_cyrillic + "\u2026"},
        {"bad \xff byte", "bad \uFFFD byte"},
        // Markup is plain text to the dialog service; nothing here changes it.
        {"<b>bold</b> &amp;", "<b>bold</b> &amp;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialog_text(c.text), c.shown) << c.text.substr(0, 20);
    }
}

TEST_F(Links, a_link_message_shows_the_first_500_characters_of_a_long_text) {
    const std::string tool(3000, 'q');
    dispatch_deep_link(link_host(host, shell), shell,
                       "kestrova://open?tool=" + tool + "&repo=https://github.com/acme/app");
    ASSERT_TRUE(dialogs().wait_for_message());
    const std::string text = dialogs().messages()[0].text;
    const std::string start = "Invalid Kestrova link: ";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.size(), 500 + std::string("\u2026").size());
    EXPECT_EQ(text.substr(text.size() - 3), "\u2026");
}

TEST_F(Links, at_most_four_link_dialogs_are_open_at_once) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i) {
        dispatch_deep_link(link_host(host, shell), shell, "kestrova://nowhere");
    }
    settle();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialogs().open_messages(), 4u);
    EXPECT_EQ(printed,
              "[kestrova] a link's message was not shown: 4 link dialogs are open already\n"
              "[kestrova] a link's message was not shown: 4 link dialogs are open already\n");
}

TEST_F(Links, a_closed_link_dialog_makes_room_for_the_next) {
    for (int i = 0; i < 4; ++i) {
        dispatch_deep_link(link_host(host, shell), shell, "kestrova://nowhere");
    }
    ASSERT_TRUE(dialogs().wait_for_message(4));
    ASSERT_TRUE(dialogs().dismiss_message());
    dispatch_deep_link(link_host(host, shell), shell, "kestrova://open?tool=zed&repo=https://github.com/acme/app");
    ASSERT_TRUE(dialogs().wait_for_message(5));
    EXPECT_EQ(dialogs().messages()[4].text, OPEN_LINK_NOTICE);
    EXPECT_EQ(dialogs().open_messages(), 4u);
}

// ---- the workspace page ------------------------------------------------------------------

TEST_F(Links, a_link_met_in_the_workspace_page_is_cancelled_and_handled) {
    set_workspace("https://ws.example");
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    host.report_user_gesture(SITE_VIEW);
    EXPECT_FALSE(host.request_navigation(SITE_VIEW, "kestrova://nowhere"));
    ASSERT_TRUE(dialogs().wait_for_message());
    EXPECT_EQ(dialogs().messages()[0].text, NOWHERE_TEXT);
    EXPECT_EQ(host.view(SITE_VIEW)->url, "https://ws.example");
    EXPECT_TRUE(host.opened().empty());
}

// The page's own script (or a frame of it) cannot make the shell handle links for it.
TEST_F(Links, a_link_the_workspace_page_follows_without_the_user_is_dropped) {
    set_workspace("https://ws.example");
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(host.request_navigation(SITE_VIEW, "kestrova://nowhere"));
    }
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dialogs().wait_for_message(1, std::chrono::milliseconds(500)));
    EXPECT_TRUE(dialogs().messages().empty());
}

}  // namespace
}  // namespace kestrova
