#pragma once

// Page origins as the permission check and the site view's policy compare them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.h"

namespace kestrova::host {

// A tuple origin with the default port made explicit, so "https://h" and "https://h:443"
// compare equal.
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const Origin&) const = default;
};

// The tuple origin of an http(s) or ws(s) URL; nothing for any other URL (its origin is
// opaque, about:blank, data:, file: and the rest, and equals no other, not even another
// opaque one).
std::optional<Origin> origin_of(const url::Url& url);
// Both origins are tuple origins and equal.
bool same_origin(const url::Url& a, const url::Url& b);

// The serialised origin (url::Url::origin) of a URL that origin_of gives a tuple origin:
// "scheme://host[:port]", the host as the URL parser writes it (lower case, IDNA, IPv4 in
// dotted decimal), without credentials and without the scheme's default port; nothing for a
// URL that does not parse or that origin_of refuses.
std::optional<std::string> tuple_origin(std::string_view url);

// True when `url` is a page of the local origin.
bool is_local_page(std::string_view url);

}  // namespace kestrova::host
