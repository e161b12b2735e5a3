/*
 * Checks how the desktop sorts a URL against the workspace origin, and what the app then does with
 * that verdict. One verdict covers loading in place and one covers a request for a new window.
 * expect_verdicts runs both classifiers over a table of URLs, and each row gives the two expected
 * verdicts. Separate tests check the capability identifier made from a workspace URL, and
 * apply_url_policy. That function returns whether the view may load, passes OpenExternally URLs to
 * the host's opener and passes DeepLink URLs to the link callback.
 */
#include "src/desktop/site_policy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/fake/fake_host.h"
#include "src/core/shell.h"

namespace kestrova {
namespace {

using host::Origin;
using V = NavigationVerdict;

// A parse failure is recorded without stopping the test, naming the text, and a default Url is
// returned so the rest of the table still runs.
url::Url must_parse(std::string_view text) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(url::Url{});
}

// One table row: a URL plus the expected verdict from each classifier, since the same URL may be
// loaded in place yet refused a window of its own.
struct PolicyCase {
    std::string_view url;
    V navigation;
    V new_window;
};

// Each URL is parsed once and checked against both classifiers, and every expectation streams the
// URL text so a failure names its row.
void expect_verdicts(const Origin& workspace, std::initializer_list<PolicyCase> cases) {
    for (const auto& c : cases) {
        url::Url url = must_parse(c.url);
        EXPECT_EQ(classify_navigation(url, workspace), c.navigation) << c.url;
        EXPECT_EQ(classify_new_window(url, workspace), c.new_window) << c.url;
    }
}

TEST(SitePolicy, workspace_on_the_default_port) {
    // The origin gives 443 explicitly, and the ":443" row shows that a URL spelling out the
    // default port still matches it. Scheme and host are matched without regard to case, and user
    // info is ignored, while another scheme, port or subdomain goes outside.
    const Origin workspace{"https", "ws.example", 443};
    expect_verdicts(workspace, {
                                   // The workspace's own pages load in place, but never in a window of their own.
                                   {"https://ws.example/", V::Allow, V::OpenExternally},
                                   {"https://ws.example/board/b1?cards=c1#top", V::Allow, V::OpenExternally},
                                   {"https://ws.example:443/tasks", V::Allow, V::OpenExternally},
                                   {"HTTPS://WS.EXAMPLE/Board", V::Allow, V::OpenExternally},
                                   {"https://user:pw@ws.example/", V::Allow, V::OpenExternally},
                                   // Same host elsewhere, or another host: the default browser.
                                   {"http://ws.example/", V::OpenExternally, V::OpenExternally},
                                   {"https://ws.example:8443/", V::OpenExternally, V::OpenExternally},
                                   {"https://sub.ws.example/", V::OpenExternally, V::OpenExternally},
                                   {"https://ws.example.evil.test/", V::OpenExternally, V::OpenExternally},
                                   {"https://elsewhere.example/ws.example", V::OpenExternally, V::OpenExternally},
                                   // Our own links go to link handling, whatever asks for them.
                                   {"kestrova://capture?title=x", V::DeepLink, V::DeepLink},
                                   {"kestrova://open", V::DeepLink, V::DeepLink},
                                   // Mail and phone go to their handlers.
                                   {"mailto:someone@example.com", V::OpenExternally, V::OpenExternally},
                                   {"tel:+4930123456", V::OpenExternally, V::OpenExternally},
                                   // The blank page loads in place, but no window is opened for it.
                                   {"about:blank", V::Allow, V::Deny},
                                   {"about:srcdoc", V::Allow, V::Deny},
                                   // Everything else is refused without a word.
                                   {"file:///etc/passwd", V::Deny, V::Deny},
                                   {"data:text/html,<script>alert(1)</script>", V::Deny, V::Deny},
                                   {"javascript:alert(1)", V::Deny, V::Deny},
                                   {"blob:https://ws.example/0b7f1c2e", V::Deny, V::Deny},
                                   {"ftp://ws.example/", V::Deny, V::Deny},
                                   {"wss://ws.example/socket", V::Deny, V::Deny},
                                   {"ms-settings:privacy", V::Deny, V::Deny},
                               });
}

TEST(SitePolicy, workspace_on_a_loopback_port) {
    const Origin workspace{"http", "127.0.0.1", 8090};
    expect_verdicts(workspace, {
                                   {"http://127.0.0.1:8090/auth/login", V::Allow, V::OpenExternally},
                                   {"http://127.0.0.1/", V::OpenExternally, V::OpenExternally},
                                   {"http://127.0.0.1:80/", V::OpenExternally, V::OpenExternally},
                                   {"http://localhost:8090/", V::OpenExternally, V::OpenExternally},
                                   {"https://127.0.0.1:8090/", V::OpenExternally, V::OpenExternally},
                                   {"http://0x7f.0.0.1:8090/", V::Allow, V::OpenExternally},
                               });
}

TEST(SitePolicy, capability_identifier_keeps_letters_and_digits_and_dashes_the_rest) {
    struct Case {
        std::string_view url, id;
    };
    // Dashes are counted per character, not per byte: in the last non-empty row, "://" gives three
    // dashes, the multi-byte character one and the dot one, five in all.
    const Case cases[] = {
        {"https://ws.example", "workspace-bridge-https---ws-example"},
        {"http://127.0.0.1:8090", "workspace-bridge-http---127-0-0-1-8090"},
        {"https://Team.Example.COM", "workspace-bridge-https---Team-Example-COM"},
        {"https://my-team_x.example", "workspace-bridge-https---my-team-x-example"},
        // One dash per character, also for a character of several bytes.
        {"https://b\xC3\xBC"
         "cher.example",
         "workspace-bridge-https---b-cher-example"},
        {"https://\xF0\x9F\x98\x80.example", "workspace-bridge-https-----example"},
        {"", "workspace-bridge-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspace_capability_identifier(c.url), c.id) << c.url;
    }
}

// The desktop's default handler gets the URL's full text; its failure is one diagnostic line
// and the navigation stays cancelled.
TEST(SitePolicy, opening_elsewhere_goes_through_the_hosts_opener) {
    host::fake::FakeHost host;
    // The opener comes from the fake host, and the link handler is empty because no DeepLink
    // verdict is applied here.
    const SiteExits exits{host.opener(), {}};
    testing::internal::CaptureStderr();
    // OpenExternally returns false even when opening succeeds, so the view never loads the URL
    // itself.
    EXPECT_FALSE(apply_url_policy(exits, "mailto:someone@example.com", NavigationVerdict::OpenExternally));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host.opened(), std::vector<std::string>{"mailto:someone@example.com"});

    // The injected failure message appears verbatim after the diagnostic prefix, and the failed
    // open is not added to opened(), which stays at one entry.
    host.fail("open_url", "tel:+4930123456: Operation not supported");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_url_policy(exits, "tel:+4930123456", NavigationVerdict::OpenExternally));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] could not open external URL: tel:+4930123456: Operation not supported\n");
    EXPECT_EQ(host.opened().size(), 1u);
}

TEST(SitePolicy, only_allow_lets_the_view_load) {
    host::fake::FakeHost host;
    std::vector<std::string> links;
    // The callback collects every URL handed to link handling, so the test can check there was
    // exactly one.
    const SiteExits exits{host.opener(), [&links](std::string link) { links.push_back(std::move(link)); }};
    EXPECT_TRUE(apply_url_policy(exits, "https://ws.example/", NavigationVerdict::Allow));
    EXPECT_FALSE(apply_url_policy(exits, "file:///etc/passwd", NavigationVerdict::Deny));
    EXPECT_FALSE(apply_url_policy(exits, "kestrova://open", NavigationVerdict::DeepLink));
    // Neither Allow, Deny nor DeepLink reaches the opener.
    EXPECT_TRUE(host.opened().empty());
    EXPECT_EQ(links, std::vector<std::string>{"kestrova://open"}) << "a link goes to link handling, once";
}

}  // namespace
}  // namespace kestrova
