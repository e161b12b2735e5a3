#pragma once

// Page origins as the permission check compares them.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::host {

// "scheme://host[:port]" of an http(s) or ws(s) URL, lower-cased, without credentials and
// without the scheme's default port; nothing for any other URL (its origin is opaque and
// equals no other). Enough for the URLs the web view reports, which it has already parsed.
std::optional<std::string> tuple_origin(std::string_view url);

// True when `url` is a page of the local origin.
bool is_local_page(std::string_view url);

}  // namespace kestrova::host
