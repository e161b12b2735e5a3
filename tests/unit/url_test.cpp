#include "support/url/url.h"

#include <gtest/gtest.h>

#include "tests/unit/printable.h"

#include <optional>
#include <string>

namespace kestrova::url {
namespace {

struct HrefCase {
    const char* input;
    const char* href;  // nullptr: the parser must fail
};

void PrintTo(const HrefCase& c, std::ostream* os) { *os << '"' << test_log::printable(c.input) << '"'; }

class ParseHref : public testing::TestWithParam<HrefCase> {};

TEST_P(ParseHref, serialises_as_expected) {
    const auto& c = GetParam();
    const auto url = parse(c.input);
    if (c.href == nullptr) {
        EXPECT_FALSE(url.has_value()) << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    // A serialised URL parses back to the same record.
    const auto again = parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(Preprocessing, ParseHref,
                         testing::Values(HrefCase{" \x01https://example.com/ \x1f", "https://example.com/"},
                                         HrefCase{"ht\ttp://exa\nmple.com/p\rath", "http://example.com/path"},
                                         HrefCase{"HTTPS://EXAMPLE.COM", "https://example.com/"}, HrefCase{"", nullptr},
                                         HrefCase{"   ", nullptr}, HrefCase{"no-colon", nullptr},
                                         HrefCase{"1http://x", nullptr}, HrefCase{"/relative", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    SpecialAuthority, ParseHref,
    testing::Values(
        // Any number of slashes or backslashes after a special scheme.
        HrefCase{"http:example.com/a", "http://example.com/a"},
        HrefCase{"https:\\\\\\example.com\\a\\b", "https://example.com/a/b"},
        // The last "@" ends the credentials; the first ":" starts the password.
        HrefCase{"https://us er:pa:ss@w@example.com/", "https://us%20er:pa%3Ass%40w@example.com/"},
        HrefCase{"https://:@example.com/", "https://example.com/"}, HrefCase{"https://@/", nullptr},
        HrefCase{"https://user@/", nullptr}, HrefCase{"http://", nullptr}, HrefCase{"http:///", nullptr},
        // Ports: default ports drop, leading zeros go, the range stops at 65535.
        HrefCase{"http://example.com:80/", "http://example.com/"},
        HrefCase{"https://example.com:0443/", "https://example.com/"},
        HrefCase{"ws://example.com:443/", "ws://example.com:443/"},
        HrefCase{"wss://example.com:443/", "wss://example.com/"},
        HrefCase{"ftp://example.com:21/", "ftp://example.com/"},
        HrefCase{"http://example.com:65535/", "http://example.com:65535/"},
        HrefCase{"http://example.com:65536/", nullptr}, HrefCase{"http://example.com:99999999999999999999/", nullptr},
        HrefCase{"http://example.com:8a/", nullptr}, HrefCase{"http://example.com:/", "http://example.com/"},
        HrefCase{"http://:8080/", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Hosts, ParseHref,
    testing::Values(
        // Domains: lower-cased ASCII, IDNA for the rest, percent-escapes decoded first.
        HrefCase{"https://Ex%41mple.com/", "https://example.com/"},
        HrefCase{"https://b\xC3\xBC"
                 "cher.example/",
                 "https://xn--bcher-kva.example/"},
        HrefCase{"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/"},
        HrefCase{"https://\xEF\xBC\xA5xample.com/", "https://example.com/"},  // fullwidth E maps to e
        HrefCase{"https://example.com./", "https://example.com./"}, HrefCase{"https://a..b/", "https://a..b/"},
        HrefCase{"https://xn--a.example/", nullptr},  // bad Punycode
        HrefCase{"https://%C2%AD/", nullptr},         // maps to nothing
        HrefCase{"https://exa mple.com/", nullptr}, HrefCase{"https://exa%20mple.com/", nullptr},
        HrefCase{"https://exa%mple.com/", nullptr}, HrefCase{"https://exa<mple.com/", nullptr},
        HrefCase{"https://a\xE2\x80\x8D"
                 "b/",
                 nullptr},                  // a joiner outside its context
        HrefCase{"https://%FF/", nullptr},  // not UTF-8 once decoded
        // IPv4 in every number form; a domain ending in a number must be an address.
        HrefCase{"http://192.168.1.10:8090/", "http://192.168.1.10:8090/"},
        HrefCase{"http://0x7F.1/", "http://127.0.0.1/"}, HrefCase{"http://0177.0.0.01/", "http://127.0.0.1/"},
        HrefCase{"http://2130706433/", "http://127.0.0.1/"}, HrefCase{"http://127.1/", "http://127.0.0.1/"},
        HrefCase{"http://127.0.1/", "http://127.0.0.1/"}, HrefCase{"http://1.2.3.4./", "http://1.2.3.4/"},
        HrefCase{"http://0x/", "http://0.0.0.0/"}, HrefCase{"http://4294967295/", "http://255.255.255.255/"},
        HrefCase{"http://4294967296/", nullptr}, HrefCase{"http://256.0.0.1/", nullptr},
        HrefCase{"http://1.2.3.4.5/", nullptr}, HrefCase{"http://1.2.3.09/", nullptr},
        HrefCase{"http://foo.09/", nullptr}, HrefCase{"http://foo.0x4/", nullptr},
        HrefCase{"http://0x100000000/", nullptr}, HrefCase{"http://09.example/", "http://09.example/"},
        // IPv6: shortest form, first longest zero run compressed, embedded IPv4.
        HrefCase{"http://[0:0:0:0:0:0:0:1]:8090/", "http://[::1]:8090/"},
        HrefCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        HrefCase{"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
        HrefCase{"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
        HrefCase{"http://[ABCD::]/", "http://[abcd::]/"},
        HrefCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"}, HrefCase{"http://[::]/", "http://[::]/"},
        HrefCase{"http://[:::1]/", nullptr}, HrefCase{"http://[1::2::3]/", nullptr},
        HrefCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr}, HrefCase{"http://[1:2:3:4:5:6:7]/", nullptr},
        HrefCase{"http://[::1.2.3]/", nullptr}, HrefCase{"http://[::1.2.3.04]/", nullptr},
        HrefCase{"http://[::1.2.3.256]/", nullptr}, HrefCase{"http://[1:]/", nullptr},
        HrefCase{"http://[::1/", nullptr}, HrefCase{"http://[::1]x/", nullptr}, HrefCase{"http://[12345::]/", nullptr},
        // Opaque hosts of non-special schemes keep case and escape only controls and non-ASCII.
        HrefCase{"foo://Ex%41mple\xC3\xA9/", "foo://Ex%41mple%C3%A9/"}, HrefCase{"foo://a b/", nullptr},
        HrefCase{"foo://[::1]/", "foo://[::1]/"}, HrefCase{"foo://", "foo://"},
        HrefCase{"foo://host:99/", "foo://host:99/"}, HrefCase{"foo://:99/", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Paths, ParseHref,
    testing::Values(HrefCase{"https://example.com", "https://example.com/"},
                    HrefCase{"https://example.com/a/./b/../c", "https://example.com/a/c"},
                    HrefCase{"https://example.com/a/%2e/b/%2E%2e/c/.%2E", "https://example.com/a/"},
                    HrefCase{"https://example.com/a/..", "https://example.com/"},
                    HrefCase{"https://example.com/../../x", "https://example.com/x"},
                    HrefCase{"https://example.com/a/.?q", "https://example.com/a/?q"},
                    HrefCase{"https://example.com/.../x", "https://example.com/.../x"},
                    HrefCase{"https://example.com/%2e%2e%2e", "https://example.com/%2e%2e%2e"},
                    HrefCase{"https://example.com/a b/\"<>`{}^?", "https://example.com/a%20b/%22%3C%3E%60%7B%7D%5E?"},
                    HrefCase{"https://example.com/\xC3\xA9%zz%41", "https://example.com/%C3%A9%zz%41"},
                    HrefCase{"foo://h/a\\b", "foo://h/a\\b"},
                    // Without a host a path that starts with an empty segment gets "/." in front.
                    HrefCase{"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
                    HrefCase{"web+demo:/..//x", "web+demo:/.//x"},
                    // File URLs: empty host, "localhost" dropped, drive letters kept above "..".
                    HrefCase{"file:///home/u/f.txt", "file:///home/u/f.txt"},
                    HrefCase{"file://localhost/etc", "file:///etc"}, HrefCase{"file://LOCALHOST/etc", "file:///etc"},
                    HrefCase{"file://server/share", "file://server/share"}, HrefCase{"file:c:/x/../..", "file:///c:/"},
                    HrefCase{"file:///C|/a", "file:///C:/a"}, HrefCase{"file://C:/a", "file:///C:/a"},
                    HrefCase{"file:/x", "file:///x"}, HrefCase{"file:", "file:///"}));

INSTANTIATE_TEST_SUITE_P(
    OpaquePathsQueriesFragments, ParseHref,
    testing::Values(HrefCase{"about:blank", "about:blank"},
                    HrefCase{"mailto:a@b.example?subject=x y", "mailto:a@b.example?subject=x%20y"},
                    HrefCase{"kestrova:capture", "kestrova:capture"},
                    HrefCase{"javascript:alert(1) ", "javascript:alert(1)"},
                    HrefCase{"data:text/plain,a b\x7F\xC3\xA9", "data:text/plain,a b%7F%C3%A9"},
                    // A space right before "?" or "#" is escaped so the path cannot end in a space.
                    HrefCase{"sc:a  ?q", "sc:a %20?q"}, HrefCase{"sc:a #f", "sc:a%20#f"},
                    // The query escapes "'" only for special schemes.
                    HrefCase{"https://h/?a='b c'&d=\"<>#x", "https://h/?a=%27b%20c%27&d=%22%3C%3E#x"},
                    HrefCase{"foo://h/?a='b", "foo://h/?a='b"},
                    // A backslash separates path segments of special URLs only, never in a query or fragment.
                    HrefCase{"https://h\\a\\b?c\\d#e\\f", "https://h/a/b?c\\d#e\\f"}, HrefCase{"foo://h\\a/b", nullptr},
                    HrefCase{"https://h/?", "https://h/?"}, HrefCase{"https://h/#", "https://h/#"},
                    HrefCase{"https://h/#a b`<>#\"", "https://h/#a%20b%60%3C%3E#%22"},
                    HrefCase{"https://h/?\xC3\xA9#\xC3\xA9", "https://h/?%C3%A9#%C3%A9"},
                    // Ill-formed UTF-8 is decoded with replacement characters first.
                    HrefCase{"https://h/\xFF", "https://h/%EF%BF%BD"},
                    HrefCase{"https://h/\xE2\x82", "https://h/%EF%BF%BD"},
                    HrefCase{"https://h/\xF0\x80\x80\x80", "https://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"}));

// The URL API's getters, which the shell reads when it compares origins or routes.
TEST(UrlGetters, split_a_full_url_into_its_parts) {
    const auto url = parse("HTTPS://user:pw@Example.com:8443/board/abc?cards=x#top");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username, "user");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host_port(), "example.com:8443");
    EXPECT_EQ(url->hostname(), "example.com");
    EXPECT_EQ(url->port_string(), "8443");
    EXPECT_EQ(url->pathname(), "/board/abc");
    EXPECT_EQ(url->search(), "?cards=x");
    EXPECT_EQ(url->hash(), "#top");
    EXPECT_EQ(url->origin(), "https://example.com:8443");
    EXPECT_TRUE(url->is_special());
}

TEST(UrlGetters, empty_query_and_fragment_read_as_empty_but_stay_in_href) {
    const auto url = parse("https://h/p?#");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->search(), "");
    EXPECT_EQ(url->hash(), "");
    EXPECT_EQ(url->query, std::optional<std::string>(""));
    EXPECT_EQ(url->href(), "https://h/p?#");
}

TEST(UrlGetters, hostless_and_opaque_urls_have_empty_host_fields) {
    const auto mail = parse("mailto:someone@example.com");
    ASSERT_TRUE(mail.has_value());
    EXPECT_TRUE(mail->has_opaque_path);
    EXPECT_FALSE(mail->host.has_value());
    EXPECT_EQ(mail->host_port(), "");
    EXPECT_EQ(mail->pathname(), "someone@example.com");
    EXPECT_FALSE(mail->is_special());

    const auto file = parse("file:///tmp/x");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->host, std::optional<std::string>(""));
    EXPECT_EQ(file->path, (std::vector<std::string>{"tmp", "x"}));
}

struct OriginCase {
    const char* input;
    const char* origin;
};

class UrlOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigin, serialises_the_origin) {
    const auto url = parse(GetParam().input);
    ASSERT_TRUE(url.has_value()) << GetParam().input;
    EXPECT_EQ(url->origin(), GetParam().origin) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(TupleAndOpaque, UrlOrigin,
                         testing::Values(OriginCase{"https://example.com:443/x", "https://example.com"},
                                         OriginCase{"http://example.com:443/x", "http://example.com:443"},
                                         OriginCase{"ws://[::1]:80/", "ws://[::1]"}, OriginCase{"ftp://a/", "ftp://a"},
                                         OriginCase{"blob:https://example.com:8443/uuid", "https://example.com:8443"},
                                         OriginCase{"blob:ftp://example.com/uuid", "null"},
                                         OriginCase{"blob:uuid", "null"}, OriginCase{"about:blank", "null"},
                                         OriginCase{"file:///etc", "null"},
                                         OriginCase{"kestrova://capture?title=x", "null"},
                                         OriginCase{"javascript:1", "null"}));

TEST(UrlDefaultPort, covers_the_special_schemes_with_ports) {
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_EQ(default_port("ws"), 80);
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("file"), std::nullopt);
    EXPECT_EQ(default_port("HTTP"), std::nullopt);  // schemes are compared after lower-casing
}

}  // namespace
}  // namespace kestrova::url
