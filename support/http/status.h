#pragma once

// HTTP status codes as they appear in error texts: "404 Not Found".

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::http {

// The reason phrase registered for the code, or nullopt for a code without one (also the
// codes registered only as "(Unused)").
std::optional<std::string_view> reason_phrase(int code);

// The three digits, a blank and the reason phrase; "<unknown status code>" stands in for
// a missing phrase.
std::string status_text(int code);

// The success rule of every workspace request.
constexpr bool is_success(int code) { return code >= 200 && code <= 299; }

}  // namespace kestrova::http
