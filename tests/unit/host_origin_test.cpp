#include "host/origin.h"

#include <gtest/gtest.h>

#include "src/core/workspace_url.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::host {
namespace {

// The origin the permission check and the site view's policy both compare: the URL as the
// parser reads it, so a page and its grant agree however either was spelt.
TEST(HostOrigin, tuple_origins_of_urls_as_the_parser_reads_them) {
    struct Case {
        std::string_view url;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"https://ws.example", "https://ws.example"},
        {"https://ws.example:443/path?q#f", "https://ws.example"},
        {"HTTPS://WS.Example:8443/", "https://ws.example:8443"},
        {"http://user:pw@ws.example:80/", "http://ws.example"},
        {"https://user:p@ss@ws.example/", "https://ws.example"},
        {"http://ws.example:080/", "http://ws.example"},
        {"ws://ws.example:80/socket", "ws://ws.example"},
        {"wss://ws.example:8443", "wss://ws.example:8443"},
        {"http://[::1]:8090/api", "http://[::1]:8090"},
        {"http://[0:0::1]/", "http://[::1]"},
        {"http://127.0.0.1:8090", "http://127.0.0.1:8090"},
        {"https://ws.example\\path", "https://ws.example"},
        // What a split of the text would keep apart and the web view would not.
        {"http://0x7f.1:8090/", "http://127.0.0.1:8090"},
        {"https://B\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example"},
        {"https://ws%2Eexample/", "https://ws.example"},
        {" https://ws.example/ ", "https://ws.example"},
        {"https:ws.example/x", "https://ws.example"},
        // Opaque origins, and text that is no URL.
        {"about:blank", std::nullopt},
        {"data:,x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"blob:https://ws.example/1", std::nullopt},
        {"ftp://ws.example/", std::nullopt},
        {"kestrova-app://localhost/index.html", std::nullopt},
        {"https://", std::nullopt},
        {"https://ws.example:80a/", std::nullopt},
        {"https://ws.example:65536/", std::nullopt},
        {"https://ws example/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tuple_origin(c.url), c.origin) << c.url;
        // The parsed form says the same, with the default port spelt out.
        auto parsed = url::parse(c.url);
        auto origin = parsed ? origin_of(*parsed) : std::nullopt;
        EXPECT_EQ(origin.has_value(), c.origin.has_value()) << c.url;
        if (origin && c.origin) {
            EXPECT_EQ(c.origin->rfind(origin->scheme + "://" + origin->host, 0), 0u) << c.url;
        }
    }
    EXPECT_EQ(origin_of(*url::parse("http://ws.example/x")), (Origin{"http", "ws.example", 80}));
    EXPECT_EQ(origin_of(*url::parse("wss://ws.example/x")), (Origin{"wss", "ws.example", 443}));
    EXPECT_EQ(origin_of(*url::parse("https://ws.example:8443/")), (Origin{"https", "ws.example", 8443}));
}

// The three readers of an origin (the URL's own, the permission check's and the stored workspace
// address) write a tuple origin alike; they differ only in which URLs they take.
TEST(HostOrigin, every_reader_writes_an_origin_as_the_url_does) {
    struct Case {
        std::string_view url;
        std::string_view url_origin;             // url::Url::origin()
        std::optional<std::string> page_origin;  // tuple_origin()
        std::string_view workspace;              // normalize_workspace_url(): the origin or the error
    };
    const std::string_view SCHEME = "workspace URL must use http or https";
    const std::string_view INVALID = "workspace URL is not valid";
    const Case cases[] = {
        // Taken by all three.
        {"https://ws.example:443/p", "https://ws.example", "https://ws.example", "https://ws.example"},
        {"http://ws.example:443", "http://ws.example:443", "http://ws.example:443", "http://ws.example:443"},
        {"HTTPS://WS.Example:8443/", "https://ws.example:8443", "https://ws.example:8443", "https://ws.example:8443"},
        {"https://[0:0::1]:8090/", "https://[::1]:8090", "https://[::1]:8090", "https://[::1]:8090"},
        {"https://0x7f.1/", "https://127.0.0.1", "https://127.0.0.1", "https://127.0.0.1"},
        {"https://ws%2Eexample./", "https://ws.example.", "https://ws.example.", "https://ws.example."},
        {"http://ws.example:0/", "http://ws.example:0", "http://ws.example:0", "http://ws.example:0"},
        {"https://@ws.example/", "https://ws.example", "https://ws.example", "https://ws.example"},
        // Credentials: dropped from a page's origin, refused in a workspace address.
        {"http://user:pw@ws.example/", "http://ws.example", "http://ws.example",
         "workspace URL must not contain credentials"},
        // Socket schemes: origins of pages, never a workspace.
        {"wss://ws.example:443/", "wss://ws.example", "wss://ws.example", SCHEME},
        // Tuple origins by the URL Standard that no page of the shell ever has.
        {"ftp://ws.example:21/", "ftp://ws.example", std::nullopt, SCHEME},
        {"blob:https://ws.example/1", "https://ws.example", std::nullopt, SCHEME},
        // Opaque origins.
        {"file:///etc/passwd", "null", std::nullopt, SCHEME},
        {"kestrova-app://localhost/x", "null", std::nullopt, SCHEME},
        // Without "://" a workspace address is taken as a host name.
        {"https:ws.example", "https://ws.example", "https://ws.example", INVALID},
        {"about:blank", "null", std::nullopt, INVALID},
        {"data:,x", "null", std::nullopt, INVALID},
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.url);
        ASSERT_TRUE(parsed) << c.url;
        EXPECT_EQ(parsed->origin(), c.url_origin) << c.url;
        EXPECT_EQ(tuple_origin(c.url), c.page_origin) << c.url;
        const auto workspace = normalize_workspace_url(c.url);
        EXPECT_EQ(workspace ? *workspace : workspace.error(), c.workspace) << c.url;
    }
}

TEST(HostOrigin, origins_compare_by_tuple_and_opaque_ones_never_match) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"https://ws.example/a", "https://ws.example:443/b?x#y", true},
        {"https://WS.example/a", "https://user@ws.example./b", false},
        {"https://WS.example/a", "https://user@ws.example/b", true},
        {"http://ws.example/", "https://ws.example/", false},
        {"https://ws.example/", "https://ws.example:444/", false},
        {"about:blank", "about:blank", false},
        {"data:,x", "data:,x", false},
        {"file:///a", "file:///a", false},
        {"ftp://ws.example/", "ftp://ws.example/", false},
    };
    for (const auto& c : cases) {
        auto a = url::parse(c.a);
        auto b = url::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " vs " << c.b;
        EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace kestrova::host
