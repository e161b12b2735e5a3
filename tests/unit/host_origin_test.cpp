#include "host/origin.h"

#include <gtest/gtest.h>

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
