/*
 * Tests how links of the registered schemes are found in a program's arguments. command_line_link
 * picks the link out of one argument list. The fake host's url_schemes object is configured first
 * with the schemes and the start's arguments, and answers current_links from those. Later command
 * lines go to handle_command_line, which passes a link on to listeners as a JSON array and makes
 * it the current one.
 */
#include "host/url_schemes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/fake/fake_host.h"

namespace kestrova::host {
namespace {

// The one scheme both tests register; command_line_link compares URLs against this list.
const std::vector<std::string> SCHEMES = {"kestrova"};

// A link comes back only when exactly one argument follows the program and it is a URL of a listed
// scheme. The link comes back in normal form: surrounding spaces trimmed, scheme lower-cased and a
// space escaped as %20, while "Capture" keeps its case. An empty list, a repeated link, another
// scheme, plain text or a file path all give nullopt, but a bare "kestrova:" is still a link.
TEST(UrlSchemes, a_command_line_is_a_link_only_with_one_url_of_the_scheme_after_the_program) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {{"/usr/bin/kestrova", "kestrova://capture?title=x"}, "kestrova://capture?title=x"},
        // The normal form: scheme lower-cased, characters outside the URL set escaped.
        {{"/usr/bin/kestrova", "KESTROVA://Capture?title=a b"}, "kestrova://Capture?title=a%20b"},
        {{"/usr/bin/kestrova", "  kestrova://open  "}, "kestrova://open"},
        {{"/usr/bin/kestrova"}, std::nullopt},
        {{}, std::nullopt},
        {{"/usr/bin/kestrova", "kestrova://open", "kestrova://open"}, std::nullopt},
        {{"/usr/bin/kestrova", "https://kestrova.app/"}, std::nullopt},
        {{"/usr/bin/kestrova", "kestrova:"}, "kestrova:"},
        {{"/usr/bin/kestrova", "not a url"}, std::nullopt},
        {{"/usr/bin/kestrova", "/home/user/file.txt"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The message names the argument after the program only when there is one, so an empty
        // list is never indexed.
        EXPECT_EQ(command_line_link(c.arguments, SCHEMES), c.link) << (c.arguments.size() > 1 ? c.arguments[1] : "");
    }
}

TEST(UrlSchemes, the_start_link_is_current_until_a_later_one_is_handled) {
    fake::FakeHost host;
    auto& schemes = host.url_schemes();
    schemes.configure(SCHEMES, {"/usr/bin/kestrova", "kestrova://capture"});
    std::vector<std::string> heard;
    schemes.listen([&](std::string_view payload) { heard.emplace_back(payload); });

    auto current = schemes.current_links();
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, std::optional<std::vector<std::string>>({"kestrova://capture"}));
    // Configuring tells nobody: the setup step reads the start's link itself.
    EXPECT_TRUE(heard.empty());

    // Two plain words after the program are no link, so no listener is called.
    schemes.handle_command_line({"/usr/bin/kestrova", "a", "b"});
    EXPECT_TRUE(heard.empty());
    schemes.handle_command_line({"/usr/bin/kestrova", "kestrova://open?x=\"quoted\""});
    // The payload is a JSON array holding the normalised link; the quotes were already escaped to
    // %22, so the JSON needs no backslashes.
    EXPECT_EQ(heard, std::vector<std::string>{R"(["kestrova://open?x=%22quoted%22"])"});
    // The handled link replaces the start link as the current one.
    current = schemes.current_links();
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, std::optional<std::vector<std::string>>({"kestrova://open?x=%22quoted%22"}));
}

TEST(UrlSchemes, a_start_without_a_link_has_none) {
    fake::FakeHost host;
    host.url_schemes().configure(SCHEMES, {"/usr/bin/kestrova"});
    auto current = host.url_schemes().current_links();
    ASSERT_TRUE(current);
    // current_links succeeds but holds no list; an outer failure would be a different result.
    EXPECT_FALSE(*current);
}

}  // namespace
}  // namespace kestrova::host
