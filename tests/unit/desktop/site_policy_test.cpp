#include "src/desktop/site_policy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/fake/fake_host.h"

namespace kestrova {
namespace {

using host::Origin;
using V = NavigationVerdict;

url::Url must_parse(std::string_view text) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(url::Url{});
}

struct PolicyCase {
    std::string_view url;
    V navigation;
    V new_window;
};

void expect_verdicts(const Origin& workspace, std::initializer_list<PolicyCase> cases) {
    for (const auto& c : cases) {
        url::Url url = must_parse(c.url);
        EXPECT_EQ(classify_navigation(url, workspace), c.navigation) << c.url;
        EXPECT_EQ(classify_new_window(url, workspace), c.new_window) << c.url;
    }
}

TEST(SitePolicy, WorkspaceOnTheDefaultPort) {
    const Origin workspace{"https", "ws.example", 443};
    expect_verdicts(workspace, {
        // The workspace's own pages load in place, but never in a window of their own.
        {"https://ws.example/", V::allow, V::open_externally},
        {"https://ws.example/board/b1?cards=c1#top", V::allow, V::open_externally},
        {"https://ws.example:443/tasks", V::allow, V::open_externally},
        {"HTTPS://WS.EXAMPLE/Board", V::allow, V::open_externally},
        {"https://user:pw@ws.example/", V::allow, V::open_externally},
        // Same host elsewhere, or another host: the default browser.
        {"http://ws.example/", V::open_externally, V::open_externally},
        {"https://ws.example:8443/", V::open_externally, V::open_externally},
        {"https://sub.ws.example/", V::open_externally, V::open_externally},
        {"https://ws.example.evil.test/", V::open_externally, V::open_externally},
        {"https://elsewhere.example/ws.example", V::open_externally, V::open_externally},
        // Our own links go to link handling, whatever asks for them.
        {"kestrova://capture?title=x", V::deep_link, V::deep_link},
        {"kestrova://open", V::deep_link, V::deep_link},
        // Mail and phone go to their handlers.
        {"mailto:someone@example.com", V::open_externally, V::open_externally},
        {"tel:+4930123456", V::open_externally, V::open_externally},
        // The blank page loads in place, but no window is opened for it.
        {"about:blank", V::allow, V::deny},
        {"about:srcdoc", V::allow, V::deny},
        // Everything else is refused without a word.
        {"file:///etc/passwd", V::deny, V::deny},
        {"data:text/html,<script>alert(1)</script>", V::deny, V::deny},
        {"javascript:alert(1)", V::deny, V::deny},
        {"blob:https://ws.example/0b7f1c2e", V::deny, V::deny},
        {"ftp://ws.example/", V::deny, V::deny},
        {"wss://ws.example/socket", V::deny, V::deny},
        {"ms-settings:privacy", V::deny, V::deny},
    });
}

TEST(SitePolicy, WorkspaceOnALoopbackPort) {
    const Origin workspace{"http", "127.0.0.1", 8090};
    expect_verdicts(workspace, {
        {"http://127.0.0.1:8090/auth/login", V::allow, V::open_externally},
        {"http://127.0.0.1/", V::open_externally, V::open_externally},
        {"http://127.0.0.1:80/", V::open_externally, V::open_externally},
        {"http://localhost:8090/", V::open_externally, V::open_externally},
        {"https://127.0.0.1:8090/", V::open_externally, V::open_externally},
        {"http://0x7f.0.0.1:8090/", V::allow, V::open_externally},
    });
}

TEST(SitePolicy, CapabilityIdentifierKeepsLettersAndDigitsAndDashesTheRest) {
    struct Case {
        std::string_view url, id;
    };
    const Case cases[] = {
        {"https://ws.example", "workspace-bridge-https---ws-example"},
        {"http://127.0.0.1:8090", "workspace-bridge-http---127-0-0-1-8090"},
        {"https://Team.Example.COM", "workspace-bridge-https---Team-Example-COM"},
        {"https://my-team_x.example", "workspace-bridge-https---my-team-x-example"},
        // One dash per character, also for a character of several bytes.
        {"https://b\xC3\xBC" "cher.example", "workspace-bridge-https---b-cher-example"},
        {"https://\xF0\x9F\x98\x80.example", "workspace-bridge-https-----example"},
        {"", "workspace-bridge-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workspace_capability_identifier(c.url), c.id) << c.url;
    }
}

// The desktop's default handler gets the URL's full text; its failure is one diagnostic line
// and the navigation stays cancelled.
TEST(SitePolicy, OpeningElsewhereGoesThroughTheHostsOpener) {
    host::fake::FakeHost host;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_url_policy(host, "mailto:someone@example.com", NavigationVerdict::open_externally));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host.opened(), std::vector<std::string>{"mailto:someone@example.com"});

    host.fail("open_url", "tel:+4930123456: Operation not supported");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_url_policy(host, "tel:+4930123456", NavigationVerdict::open_externally));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[kestrova] could not open external URL: tel:+4930123456: Operation not supported\n");
    EXPECT_EQ(host.opened().size(), 1u);
}

TEST(SitePolicy, OnlyAllowLetsTheViewLoad) {
    host::fake::FakeHost host;
    EXPECT_TRUE(apply_url_policy(host, "https://ws.example/", NavigationVerdict::allow));
    EXPECT_FALSE(apply_url_policy(host, "file:///etc/passwd", NavigationVerdict::deny));
    EXPECT_TRUE(host.opened().empty());
}

}  // namespace
}  // namespace kestrova
