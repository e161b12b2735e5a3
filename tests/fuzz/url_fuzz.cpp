// Properties: a parsed URL serialises to text that parses back to the same URL; form data
// survives serialising and parsing; a normalised workspace address normalises to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/core/workspace_url.h"
#include "support/url/url.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto url = kestrova::url::parse(input)) {
        const std::string href = url->href();
        const auto again = kestrova::url::parse(href);
        require(again.has_value());
        require(*again == *url);
        require(again->href() == href);
    }

    const auto pairs = kestrova::url::form_urlencoded_parse(input);
    require(kestrova::url::form_urlencoded_parse(kestrova::url::form_urlencoded_serialize(pairs)) == pairs);

    if (const auto origin = kestrova::normalize_workspace_url(input)) {
        const auto again = kestrova::normalize_workspace_url(*origin);
        require(again.has_value() && *again == *origin);
    }
    return 0;
}
