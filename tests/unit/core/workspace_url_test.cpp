#include "src/core/workspace_url.h"

#include <gtest/gtest.h>

#include "tests/unit/printable.h"

namespace kestrova {
namespace {

struct Case {
    const char* typed;
    const char* origin;  // nullptr when `error` is expected
    const char* error;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << test_log::printable(c.typed) << '"'; }

class NormalizeWorkspaceUrl : public testing::TestWithParam<Case> {};

TEST_P(NormalizeWorkspaceUrl, gives_the_origin_or_the_error) {
    const auto& c = GetParam();
    const auto result = normalize_workspace_url(c.typed);
    if (c.origin != nullptr) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.origin);
    } else {
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error(), c.error);
    }
}

constexpr const char* EMPTY = "workspace URL is empty";
constexpr const char* INVALID = "workspace URL is not valid";
constexpr const char* SCHEME = "workspace URL must use http or https";
constexpr const char* CREDENTIALS = "workspace URL must not contain credentials";

INSTANTIATE_TEST_SUITE_P(TypedForms, NormalizeWorkspaceUrl,
                         testing::Values(Case{"  Example.COM \t", "https://example.com", nullptr},
                                         Case{"localhost:8090", "https://localhost:8090", nullptr},
                                         Case{"192.168.1.10:8090", "https://192.168.1.10:8090", nullptr},
                                         Case{"HTTP://Example.com:80/some/path?q=1#top", "http://example.com", nullptr},
                                         Case{"https://example.com:443/", "https://example.com", nullptr},
                                         Case{"https://example.com:8443/board/abc", "https://example.com:8443",
                                              nullptr},
                                         Case{"http://example.com:443", "http://example.com:443", nullptr},
                                         Case{"http://[0:0:0:0:0:0:0:1]:8090/", "http://[::1]:8090", nullptr},
                                         Case{"b\xC3\xBC"
                                              "cher.example",
                                              "https://xn--bcher-kva.example", nullptr},
                                         Case{"example.com.", "https://example.com.", nullptr},
                                         Case{"exa\tmple.com", "https://example.com", nullptr},
                                         Case{"0x7f.1:8090", "https://127.0.0.1:8090", nullptr},
                                         // No "://", so "https://" goes in front and "http" becomes the host.
                                         Case{"http:/example.com", "https://http", nullptr},
                                         // A user name, or only a password, after the prefix is added.
                                         Case{"user@example.com", nullptr, CREDENTIALS},
                                         Case{"https://:secret@example.com", nullptr, CREDENTIALS},
                                         // Empty credentials serialise away, so they are no credentials.
                                         Case{"https://@example.com", "https://example.com", nullptr},
                                         Case{"https://:@example.com/", "https://example.com", nullptr}));

INSTANTIATE_TEST_SUITE_P(WhiteSpace, NormalizeWorkspaceUrl,
                         testing::Values(Case{"", nullptr, EMPTY}, Case{" \t\n\r\v\f", nullptr, EMPTY},
                                         // NEL, no-break space, ideographic space, line separator: all trimmed.
                                         Case{"\xC2\x85\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", nullptr, EMPTY},
                                         Case{"\xE2\x80\x83"
                                              "example.com\xE2\x80\xAF",
                                              "https://example.com", nullptr},
                                         // Zero-width space is not White_Space: it stays, and IDNA maps it away.
                                         Case{"\xE2\x80\x8B", nullptr, INVALID},
                                         // A stray byte that only looks like the start of NEL is not white space.
                                         Case{"\xC2\x05", nullptr, INVALID}, Case{"exa mple.com", nullptr, INVALID}));

INSTANTIATE_TEST_SUITE_P(
    Failures, NormalizeWorkspaceUrl,
    testing::Values(Case{"example.com/path?next=https://other.example", nullptr, INVALID},
                    Case{"https://example.com:99999", nullptr, INVALID}, Case{"https://", nullptr, INVALID},
                    Case{"://example.com", nullptr, INVALID}, Case{"https://[::1", nullptr, INVALID},
                    Case{"ftp://example.com", nullptr, SCHEME}, Case{"ws://example.com", nullptr, SCHEME},
                    Case{"file:///etc/passwd", nullptr, SCHEME}, Case{"javascript://alert(1)", nullptr, SCHEME},
                    // The scheme check comes before the credentials check.
                    Case{"ftp://user@example.com", nullptr, SCHEME}));

}  // namespace
}  // namespace kestrova
