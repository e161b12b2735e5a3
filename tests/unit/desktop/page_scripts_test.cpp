/*
 * Checks the fixed page scripts and their templates: each template carries its slot exactly once,
 * and filling the slots leaves no slot text behind. Values that could break out of a quoted string
 * are rejected or replaced by a fallback. The tests call the script builders directly and search
 * the text they return, so they depend on no host.
 */
#include "src/desktop/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/shell_names.h"
#include "kestrova/build_info.h"

namespace kestrova {
namespace {

// Counts matches that do not overlap, since each search resumes just past the last match; for
// example, "aa" in "aaa" counts 1.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(PageScripts, templates_carry_their_slots_and_the_fixed_scripts_none) {
    EXPECT_EQ(occurrences(THEME_SCRIPT, "__KV_THEME_MODE__"), 1u);
    EXPECT_EQ(occurrences(BRIDGE_SCRIPT, "__KV_PLATFORM__"), 1u);
    EXPECT_EQ(occurrences(SESSION_SEED_SCRIPT, "__KV_SESSION_TOKEN__"), 1u);
    for (std::string_view fixed : {KEEPALIVE_SCRIPT, SIGN_OUT_SCRIPT}) {
        // The shared slot prefix must not appear in the scripts that are used without filling.
        EXPECT_EQ(fixed.find("__KV_"), std::string_view::npos);
    }
}

TEST(PageScripts, sign_out_script_is_the_exact_snippet) {
    EXPECT_EQ(SIGN_OUT_SCRIPT,
              "try { localStorage.removeItem('pocketbase_auth'); } catch (e) {} "
              "window.location.href = '/auth/login';");
}

TEST(PageScripts, fill_replaces_every_occurrence_and_nothing_else) {
    struct Case {
        std::string_view text, slot, value, expected;
    };
    const Case cases[] = {
        {"a $ b $ c", "$", "xy", "a xy b xy c"},
        {"$$", "$", "", ""},
        {"no slot", "$", "x", "no slot"},
        {"", "$", "x", ""},
        // The value is put in as it is and never searched again.
        {"[$]", "$", "$$", "[$$]"},
        {"text", "", "x", "text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fill_template(c.text, c.slot, c.value), c.expected) << c.text;
    }
}

TEST(PageScripts, theme_script_takes_the_mode_or_falls_back_to_system) {
    for (std::string_view mode : {"light", "dark", "system"}) {
        std::string script = theme_script(mode);
        EXPECT_NE(script.find("'" + std::string(mode) + "'"), std::string::npos) << mode;
        EXPECT_EQ(script.find("__KV_"), std::string::npos);
    }
    // The mode is matched exactly and case-sensitively, so "Dark", the empty string and a
    // quote-breaking value all fall back to 'system'. None of the input text reaches the script.
    for (std::string_view odd : {"", "Dark", "dark'; alert(1); '"}) {
        std::string script = theme_script(odd);
        EXPECT_NE(script.find("var mode = 'system';"), std::string::npos) << odd;
        EXPECT_EQ(script.find("alert"), std::string::npos);
    }
}

TEST(PageScripts, bridge_reports_this_platform) {
    EXPECT_EQ(BRIDGE_PLATFORM, "linux");
    std::string script = bridge_script(BRIDGE_PLATFORM);
    EXPECT_NE(script.find("var platform = 'linux';"), std::string::npos);
    EXPECT_NE(bridge_script("macos").find("var platform = 'macos';"), std::string::npos);
    // A platform name outside the accepted set is dropped, and the script reports 'linux' in its
    // place.
    EXPECT_NE(bridge_script("x'; evil(); '").find("var platform = 'linux';"), std::string::npos);
    EXPECT_NE(script.find("version: '" + std::string(APP_VERSION) + "'"), std::string::npos);
}

// The bridge listens for the navigation event under the name the shell sends it by, and no
// slot filled at build time is left over.
TEST(PageScripts, bridge_listens_for_the_shells_navigation_event) {
    EXPECT_EQ(occurrences(BRIDGE_SCRIPT, "ipc.listen('" + std::string(NAVIGATE_EVENT) + "',"), 1u);
    EXPECT_EQ(BRIDGE_SCRIPT.find("__KV_NAVIGATE_EVENT__"), std::string_view::npos);
    EXPECT_EQ(BRIDGE_SCRIPT.find("__KV_VERSION__"), std::string_view::npos);
}

TEST(PageScripts, seeding_takes_only_token_shaped_text) {
    const std::string_view token = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6IjEyMyJ9.c2ln-_";
    auto script = session_seed_script(token, "https://ws.example");
    ASSERT_TRUE(script.has_value());
    // Accepted tokens here use only letters, digits, '.', '-' and '_', and are placed verbatim
    // inside single quotes.
    EXPECT_NE(script->find("token: '" + std::string(token) + "'"), std::string::npos);
    EXPECT_NE(script->find(R"(window.location.origin !== "https://ws.example")"), std::string::npos);

    // Anything that could end the quoted text, or carry script, never reaches a page.
    for (std::string_view bad :
         {"", "abc'+alert(1)+'", "a b", "abc\\", "</script>", "a\"b", "a\nb", "ab;c", "tok\xC3\xA9n"}) {
        EXPECT_FALSE(session_seed_script(bad, "https://ws.example").has_value()) << bad;
    }
    // The origin stays one JSON string whatever it holds, and a token that spells the origin's
    // slot is taken as it is.
    const std::string spelled = "eyJ__KV_WORKSPACE_ORIGIN__.a.b";
    auto odd = session_seed_script(spelled, "http://a'b\\\"c");
    ASSERT_TRUE(odd.has_value());
    EXPECT_NE(odd->find(R"(!== "http://a'b\\\"c")"), std::string::npos) << *odd;
    // The token is inserted as it stands, even though it spells the origin's slot name, so the
    // origin is not substituted inside it.
    EXPECT_NE(odd->find("token: '" + spelled + "'"), std::string::npos) << *odd;
}

TEST(PageScripts, site_user_agent_is_a_desktop_browser_with_the_product_token_last) {
    std::string_view agent = SITE_USER_AGENT;
    EXPECT_EQ(agent.substr(0, std::string_view("Mozilla/5.0 (X11; Linux ").size()), "Mozilla/5.0 (X11; Linux ");
    const std::string tail = ") AppleWebKit/537.36 (KHTML, like Gecko) KestrovaDesktop/" + std::string(APP_VERSION);
    ASSERT_GT(agent.size(), tail.size());
    // The version must be the very end of the agent string, after the WebKit and Gecko tokens.
    EXPECT_EQ(agent.substr(agent.size() - tail.size()), tail);
}

}  // namespace
}  // namespace kestrova
